#ifndef DETAILSWIDGETNAMEDESC_H
#define DETAILSWIDGETNAMEDESC_H

#include "model/storedrow.h"
#include "widgets/detailswidget.h"

#include <QList>

class QAbstractItemModel;
class Ui_DetailsWidgetNameDesc;

// The details pane for catalogue rows that have a name and a description.
class LIBSORVANITE_EXPORT DetailsWidgetNameDesc : public DetailsWidget
{
    Q_OBJECT
public:
    explicit DetailsWidgetNameDesc(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~DetailsWidgetNameDesc() override;

    // The model and the two columns that setItem() reads; not owned.
    void setup(QAbstractItemModel* model, int nameColumn, int descriptionColumn);
    QString name() const;
    QString description() const;
    // Both fields as a store binds them, labelled as the pane shows them.
    QList<RowField> fields() const;

    using DetailsWidget::setEnabled;

public slots:
    void setEnabled(bool show, QString defaultString) override;
    void setItem(QModelIndex index) override;
    void clear() override;

private:
    QAbstractItemModel* model = nullptr;
    int nameColumn = -1;
    int descriptionColumn = -1;
    Ui_DetailsWidgetNameDesc* ui = nullptr;
};

#endif
