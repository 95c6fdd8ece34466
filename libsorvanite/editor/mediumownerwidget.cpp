#include "editor/mediumownerwidget.h"

MediumOwnerWidget::MediumOwnerWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumOwnerWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumOwnerWidget::store(bool)
{
    return true;
}
