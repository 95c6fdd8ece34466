/*
 * Declares the disc count editor; loading and storing are left to the base class.
 */
#ifndef CDDISCSEDITWIDGET_H
#define CDDISCSEDITWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

class CDDiscsEditWidget : public MediumSimpleEditWidget
{
    Q_OBJECT

public:
    explicit CDDiscsEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
