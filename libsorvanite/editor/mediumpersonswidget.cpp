#include "editor/mediumpersonswidget.h"

MediumPersonsWidget::MediumPersonsWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumPersonsWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumPersonsWidget::store(bool)
{
    return true;
}
