#include "editor/mediumeditwidget.h"

MediumEditWidget::MediumEditWidget(QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
{
    setEnabled(false);
}

void MediumEditWidget::setModified(bool modified)
{
    m_modified = modified;
}

void MediumEditWidget::setModified()
{
    setModified(true);
}
