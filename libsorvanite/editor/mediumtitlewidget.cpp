#include "editor/mediumtitlewidget.h"

MediumTitleWidget::MediumTitleWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(LineEdit, tr("Title"), "title", parent, flags)
{
}
