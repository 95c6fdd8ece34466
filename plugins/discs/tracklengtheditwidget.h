/*
 * An edit field preset for track lengths; callers choose just the parent and window flags.
 */
#ifndef TRACKLENGTHEDITWIDGET_H
#define TRACKLENGTHEDITWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

class TrackLengthEditWidget : public MediumSimpleEditWidget
{
    Q_OBJECT

public:
    explicit TrackLengthEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
