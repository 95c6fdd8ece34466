#include "editor/mediummanufacturerwidget.h"

#include "widgets/editmanufacturers.h"

#include <vobject.h>

#include <QLineEdit>

#include <memory>

MediumManufacturerWidget::MediumManufacturerWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(LineEdit, tr("Manufacturer"), "manufacturer", parent, flags)
    , m_lineEdit(qobject_cast<QLineEdit*>(editWidget()))
{
    addSearchButton(SLOT(searchManufacturer()));
    loadCompleter();
}

void MediumManufacturerWidget::loadCompleter()
{
    loadLineCompleter(m_completerModel, QStringLiteral("SELECT name FROM sorvanite_manufacturers ORDER BY name"));
}

void MediumManufacturerWidget::searchManufacturer()
{
    std::unique_ptr<EditManufacturers> dialog(new EditManufacturers(m_lineEdit->text(), this));
    VObject::connectByPass(this, dialog.get());
    if (dialog->exec() != QDialog::Accepted)
        return;
    // A manufacturer added in the dialog completes from now on.
    loadCompleter();
    m_lineEdit->setText(dialog->selectedName());
    // Picking is a choice even when the name stays the same.
    setModified();
}
