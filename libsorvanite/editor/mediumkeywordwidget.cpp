#include "editor/mediumkeywordwidget.h"

MediumKeywordWidget::MediumKeywordWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumKeywordWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumKeywordWidget::store(bool)
{
    return true;
}
