#include "vlistremovebutton.h"

VListRemoveButton::VListRemoveButton(QWidget* parent)
    : VPushButton(parent)
{
    setIcon(QStringLiteral("list-remove"), QString());
    // Without a theme icon the button would be blank.
    if (icon().isNull())
        setText(QStringLiteral("-"));
    setToolTip(tr("Remove"));
}
