#include "editor/mediumfileswidget.h"

MediumFilesWidget::MediumFilesWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
}

void MediumFilesWidget::setMedium(Medium* medium)
{
    Q_UNUSED(medium)
    setModified(false);
}

bool MediumFilesWidget::store(bool)
{
    return true;
}
