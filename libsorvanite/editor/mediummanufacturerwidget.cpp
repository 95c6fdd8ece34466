#include "editor/mediummanufacturerwidget.h"

MediumManufacturerWidget::MediumManufacturerWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(LineEdit, tr("Manufacturer"), "manufacturer", parent, flags)
{
}
