/*
 * A push button showing the "list-add" icon, or "+" without one.
 */
#ifndef VLISTADDBUTTON_H
#define VLISTADDBUTTON_H

#include "vpushbutton.h"

class LIBVORMAK_EXPORT VListAddButton : public VPushButton
{
    Q_OBJECT
public:
    explicit VListAddButton(QWidget* parent = nullptr);
};

#endif
