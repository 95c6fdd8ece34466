#ifndef EDITROLES_H
#define EDITROLES_H

#include "editdialog.h"

class DetailsWidgetNameDesc;
class QSqlQueryModel;

// Editor and picker of the roles catalogue ("sorvanite_materialpersonsroles").
class LIBSORVANITE_EXPORT EditRoles : public EditDialog
{
    Q_OBJECT
public:
    explicit EditRoles(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    // A picker whose list starts filtered by name.
    explicit EditRoles(QString name, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~EditRoles() override;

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
