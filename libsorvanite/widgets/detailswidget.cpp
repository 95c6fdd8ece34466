/*
 * Gives panes a one-argument enable call that passes on an empty preset name.
 */
#include "widgets/detailswidget.h"

DetailsWidget::DetailsWidget(QWidget* parent, Qt::WindowFlags f)
    : VWidget(parent, f)
{
}

void DetailsWidget::setEnabled(bool show)
{
    setEnabled(show, QString());
}
