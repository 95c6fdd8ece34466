#ifndef MEDIUMMANUFACTURERWIDGET_H
#define MEDIUMMANUFACTURERWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

// Placeholder until the field gets its completer and picker.
class LIBSORVANITE_EXPORT MediumManufacturerWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit MediumManufacturerWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
