#include "vlistaddbutton.h"

VListAddButton::VListAddButton(QWidget* parent)
    : VPushButton(parent)
{
    setIcon(QStringLiteral("list-add"), QString());
    // Without a theme icon the button would be blank.
    if (icon().isNull())
        setText(QStringLiteral("+"));
    setToolTip(tr("Add"));
}
