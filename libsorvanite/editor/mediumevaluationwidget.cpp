#include "editor/mediumevaluationwidget.h"

MediumEvaluationWidget::MediumEvaluationWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumEvaluationWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumEvaluationWidget::store(bool)
{
    return true;
}
