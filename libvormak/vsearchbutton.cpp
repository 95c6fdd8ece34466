/*
 * Sets the icon and the translated caption once, at construction.
 */
#include "vsearchbutton.h"

VSearchButton::VSearchButton(QWidget* parent)
    : VPushButton(parent)
{
    setIcon(QStringLiteral("edit-find"), QString());
    setText(tr("Search"));
}
