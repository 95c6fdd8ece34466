#include "editor/mediumminwidget.h"

MediumMinWidget::MediumMinWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumMinWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumMinWidget::store(bool)
{
    return true;
}
