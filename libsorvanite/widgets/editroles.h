#ifndef EDITROLES_H
#define EDITROLES_H

#include "widgets/namedesceditor.h"

// Editor and picker of the roles catalogue ("sorvanite_materialpersonsroles").
class LIBSORVANITE_EXPORT EditRoles : public NameDescEditor
{
    Q_OBJECT
public:
    explicit EditRoles(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    // A picker whose list starts filtered by name.
    explicit EditRoles(QString name, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

private:
    Catalogue catalogue() const;
};

#endif
