/*
 * Shows and edits one row's name and description in a small form. setup() must supply the model
 * and both columns before setItem() can fill anything; the accessors and fields() read what stands
 * in the form, not what the model holds.
 */
#include "widgets/detailswidgetnamedesc.h"
#include "widgets/detailswidgetnamedescform.h"
#include "model/sqlsupport_p.h"
#include "widgets/catalogueentry.h"

#include <QAbstractItemModel>

DetailsWidgetNameDesc::DetailsWidgetNameDesc(QWidget* parent, Qt::WindowFlags f)
    : DetailsWidget(parent, f)
    , ui(new Ui_DetailsWidgetNameDesc)
{
    ui->setupUi(this);
}

DetailsWidgetNameDesc::~DetailsWidgetNameDesc()
{
    delete ui;
}

void DetailsWidgetNameDesc::setup(QAbstractItemModel* newModel, int newNameColumn, int newDescriptionColumn)
{
    model = newModel;
    nameColumn = newNameColumn;
    descriptionColumn = newDescriptionColumn;
}

QString DetailsWidgetNameDesc::name() const
{
    return ui->nameEdit->text();
}

QString DetailsWidgetNameDesc::description() const
{
    return ui->descriptionEdit->toPlainText();
}

QList<RowField> DetailsWidgetNameDesc::fields() const
{
    return { CatalogueEntry::field(QStringLiteral("name"), boundText(name()), ui->nameLabel),
             CatalogueEntry::field(QStringLiteral("description"), boundText(description()), ui->descriptionLabel) };
}

void DetailsWidgetNameDesc::setEnabled(bool show, QString defaultString)
{
    clear();
    if (!defaultString.isEmpty())
        ui->nameEdit->setText(defaultString);
    // The qualified call matters: the inherited one-argument overload calls this method again and
    // would recurse without end.
    QWidget::setEnabled(show);
    ui->nameEdit->setFocus(Qt::OtherFocusReason);
}

void DetailsWidgetNameDesc::setItem(QModelIndex index)
{
    // Emptied first, so an unusable index, model or column leaves a blank pane and not the row
    // shown before.
    clear();
    if (!model || index.row() < 0 || index.column() < 0 || !index.model())
        return;
    const int columns = model->columnCount();
    if (nameColumn < 0 || nameColumn >= columns || descriptionColumn < 0 || descriptionColumn >= columns)
        return;
    // Only the row of the index counts; the columns come from setup().
    ui->nameEdit->setText(model->data(model->index(index.row(), nameColumn)).toString());
    ui->descriptionEdit->setPlainText(model->data(model->index(index.row(), descriptionColumn)).toString());
}

void DetailsWidgetNameDesc::clear()
{
    ui->nameEdit->setText(QString());
    ui->descriptionEdit->setPlainText(QString());
}
