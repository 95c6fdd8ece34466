/*
 * Edits the "discs" attribute in a spin box that accepts 0 to 99.
 */
#include "cddiscseditwidget.h"

#include <QSpinBox>

CDDiscsEditWidget::CDDiscsEditWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(SpinBox, tr("Discs"), "discs", parent, flags)
{
    if (QSpinBox* spin = qobject_cast<QSpinBox*>(editWidget()))
        spin->setRange(0, 99);
}
