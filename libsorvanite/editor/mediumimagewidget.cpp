#include "editor/mediumimagewidget.h"

MediumImageWidget::MediumImageWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumImageWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumImageWidget::store(bool)
{
    return true;
}
