#ifndef EDITGENRES_H
#define EDITGENRES_H

#include "widgets/namedesceditor.h"

// Editor and picker of the genres catalogue ("sorvanite_genres").
class LIBSORVANITE_EXPORT EditGenres : public NameDescEditor
{
    Q_OBJECT
public:
    explicit EditGenres(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    // A picker whose list starts filtered by name.
    explicit EditGenres(QString name, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

private:
    Catalogue catalogue() const;
};

#endif
