#include "editor/mediumloanwidget.h"

MediumLoanWidget::MediumLoanWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumLoanWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumLoanWidget::store(bool)
{
    return true;
}
