#ifndef MEDIUMPUBDATEEDITWIDGET_H
#define MEDIUMPUBDATEEDITWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

// The publication date, month and year; only the media plug-ins' kinds have one.
class LIBSORVANITE_EXPORT MediumPubDateEditWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit MediumPubDateEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
