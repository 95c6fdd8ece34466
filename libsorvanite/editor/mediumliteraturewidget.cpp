/*
 * Binds a check box captioned "Literature" to "literatureOnly" through the base class.
 */
#include "editor/mediumliteraturewidget.h"

MediumLiteratureWidget::MediumLiteratureWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(CheckBox, tr("Literature"), "literatureOnly", parent, flags)
{
}
