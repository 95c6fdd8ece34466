#ifndef MEDIUMWISHWIDGET_H
#define MEDIUMWISHWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

// Whether the owner only wishes to have the medium.
class LIBSORVANITE_EXPORT MediumWishWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit MediumWishWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
