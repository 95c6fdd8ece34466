/*
 * A VPushButton that differs only in what its constructor sets.
 */
#ifndef VSEARCHBUTTON_H
#define VSEARCHBUTTON_H

#include "vpushbutton.h"

class LIBVORMAK_EXPORT VSearchButton : public VPushButton
{
    Q_OBJECT
public:
    explicit VSearchButton(QWidget* parent = nullptr);
};

#endif
