#include "editor/mediumgenrewidget.h"

MediumGenreWidget::MediumGenreWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(LineEdit, tr("Genre"), "genre", parent, flags)
{
}
