/*
 * Starts the editor widgets disabled, until a subclass enables them for a medium, and keeps their
 * modified flag.
 */
#include "editor/mediumeditwidget.h"

MediumEditWidget::MediumEditWidget(QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
{
    setEnabled(false);
}

QString MediumEditWidget::ownRowsName() const
{
    return QString();
}

void MediumEditWidget::setModified(bool modified)
{
    m_modified = modified;
}

// Goes through the virtual setter, so a subclass that overrides it sees these calls too.
void MediumEditWidget::setModified()
{
    setModified(true);
}
