/*
 * A push button showing the "list-remove" icon, or "-" without one.
 */
#ifndef VLISTREMOVEBUTTON_H
#define VLISTREMOVEBUTTON_H

#include "vpushbutton.h"

class LIBVORMAK_EXPORT VListRemoveButton : public VPushButton
{
    Q_OBJECT
public:
    explicit VListRemoveButton(QWidget* parent = nullptr);
};

#endif
