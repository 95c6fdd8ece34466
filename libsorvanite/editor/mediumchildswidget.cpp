#include "editor/mediumchildswidget.h"

MediumChildsWidget::MediumChildsWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumChildsWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumChildsWidget::store(bool)
{
    return true;
}
