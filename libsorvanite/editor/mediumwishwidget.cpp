/*
 * Sets up the base editor as a check box for "wish".
 */
#include "editor/mediumwishwidget.h"

MediumWishWidget::MediumWishWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(CheckBox, tr("Wish"), "wish", parent, flags)
{
}
