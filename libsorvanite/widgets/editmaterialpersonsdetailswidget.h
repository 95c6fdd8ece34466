#ifndef EDITMATERIALPERSONSDETAILSWIDGET_H
#define EDITMATERIALPERSONSDETAILSWIDGET_H

#include "model/storedrow.h"
#include "widgets/detailswidget.h"
#include "widgets/editmaterialpersonsdetailswidgetform.h"

#include <QList>

class MaterialPerson;
class QSqlQueryModel;

// The details pane of the persons editor: name and given name of one row.
class LIBSORVANITE_EXPORT EditMaterialPersonsDetailsWidget : public DetailsWidget
{
    Q_OBJECT
public:
    // The model that setItem() reads; not owned.
    explicit EditMaterialPersonsDetailsWidget(QSqlQueryModel* model, QWidget* parent = nullptr,
                                              Qt::WindowFlags f = Qt::WindowFlags());

    QString name() const;
    QString givenName() const;
    // Both fields as a store binds them, labelled as the pane shows them.
    QList<RowField> fields() const;

public slots:
    void setEnabled(bool show, QString defaultString) override;
    void setItem(QModelIndex index) override;
    void clear() override;
    void setEnabled(bool show);
    // Fills both fields from the person; a null person only empties them.
    void setEnabled(bool show, MaterialPerson* person);

private:
    Ui_EditMaterialPersonsDetailsWidget ui;
    QSqlQueryModel* model = nullptr;
};

#endif
