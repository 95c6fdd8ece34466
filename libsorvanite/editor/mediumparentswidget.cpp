#include "editor/mediumparentswidget.h"

MediumParentsWidget::MediumParentsWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumParentsWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumParentsWidget::store(bool)
{
    return true;
}
