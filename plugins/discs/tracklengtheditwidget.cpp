/*
 * A time field for the "length" key, which Track::setValue() understands.
 */
#include "tracklengtheditwidget.h"

TrackLengthEditWidget::TrackLengthEditWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(TimeEdit, tr("Length"), "length", parent, flags)
{
}
