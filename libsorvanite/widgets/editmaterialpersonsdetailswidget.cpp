/*
 * Shows and edits the name and given name of one person. Text comes in from a row of the shared
 * model through setItem(), or from a default name or a person through the setEnabled() overloads,
 * and goes out through fields() as values ready for binding. The pane neither writes to the
 * database nor remembers which row it shows; its caller has to keep track of that.
 */
#include "widgets/editmaterialpersonsdetailswidget.h"

#include "model/materialperson.h"
#include "model/sqlsupport_p.h"
#include "widgets/catalogueentry.h"

#include <QSqlQueryModel>
#include <QSqlRecord>

EditMaterialPersonsDetailsWidget::EditMaterialPersonsDetailsWidget(QSqlQueryModel* newModel, QWidget* parent,
                                                                   Qt::WindowFlags f)
    : DetailsWidget(parent, f)
    , model(newModel)
{
    ui.setupUi(this);
}

QString EditMaterialPersonsDetailsWidget::name() const
{
    return ui.nameEdit->text();
}

QString EditMaterialPersonsDetailsWidget::givenName() const
{
    return ui.givenNameEdit->text();
}

QList<RowField> EditMaterialPersonsDetailsWidget::fields() const
{
    return { CatalogueEntry::field(QStringLiteral("name"), boundText(name()), ui.nameLabel),
             CatalogueEntry::field(QStringLiteral("givenName"), boundText(givenName()), ui.givenNameLabel) };
}

void EditMaterialPersonsDetailsWidget::clear()
{
    ui.nameEdit->setText(QString());
    ui.givenNameEdit->setText(QString());
}

void EditMaterialPersonsDetailsWidget::setItem(QModelIndex index)
{
    // An unusable index leaves the present texts alone. The row number is applied to model
    // directly, so a row of a sorted or filtered proxy must be mapped to the source before it gets
    // here.
    if (!model || index.row() < 0 || index.column() < 0 || !index.model())
        return;
    clear();
    const QSqlRecord record = model->record(index.row());
    ui.nameEdit->setText(record.value(QStringLiteral("name")).toString());
    ui.givenNameEdit->setText(record.value(QStringLiteral("givenName")).toString());
}

void EditMaterialPersonsDetailsWidget::setEnabled(bool show, QString defaultString)
{
    clear();
    if (!defaultString.isEmpty())
        ui.nameEdit->setText(defaultString);
    // The qualified call reaches the real enabling code; a plain setEnabled(show) would pick the
    // one-argument overload below and recurse without end. Enabling precedes setFocus(), which has
    // no effect on a disabled widget.
    QWidget::setEnabled(show);
    ui.nameEdit->setFocus(Qt::OtherFocusReason);
}

void EditMaterialPersonsDetailsWidget::setEnabled(bool show)
{
    // Passing an empty default means that the one-argument form also empties both fields, even
    // when it disables the pane.
    setEnabled(show, QString());
}

void EditMaterialPersonsDetailsWidget::setEnabled(bool show, MaterialPerson* person)
{
    clear();
    if (!person)
        return;
    ui.nameEdit->setText(person->name());
    ui.givenNameEdit->setText(person->givenName());
    QWidget::setEnabled(show);
    ui.nameEdit->setFocus(Qt::OtherFocusReason);
}
