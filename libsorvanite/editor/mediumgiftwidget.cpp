#include "editor/mediumgiftwidget.h"

MediumGiftWidget::MediumGiftWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumGiftWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumGiftWidget::store(bool)
{
    return true;
}
