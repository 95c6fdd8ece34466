/*
 * Sets up the simple edit widget as a plain text editor with an empty label for "description".
 */
#include "editor/mediumdescriptionwidget.h"

MediumDescriptionWidget::MediumDescriptionWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(PlainTextEdit, QString(), "description", parent, flags)
{
}
