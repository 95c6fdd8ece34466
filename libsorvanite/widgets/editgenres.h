#ifndef EDITGENRES_H
#define EDITGENRES_H

#include "editdialog.h"

class DetailsWidgetNameDesc;
class QSqlQueryModel;

// Editor and picker of the genres catalogue ("sorvanite_genres").
class LIBSORVANITE_EXPORT EditGenres : public EditDialog
{
    Q_OBJECT
public:
    explicit EditGenres(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    // A picker whose list starts filtered by name.
    explicit EditGenres(QString name, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~EditGenres() override;

    // The chosen row; 0 and empty while none is selected.
    unsigned int selectedId() const;
    QString selectedName() const;

private slots:
    void store() override;

private:
    void init(QString preset);

    QSqlQueryModel* queryModel = nullptr;
    DetailsWidgetNameDesc* pane = nullptr;
};

#endif
