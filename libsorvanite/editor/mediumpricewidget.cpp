#include "editor/mediumpricewidget.h"

MediumPriceWidget::MediumPriceWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumPriceWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumPriceWidget::store(bool)
{
    return true;
}
