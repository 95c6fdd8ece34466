/*
 * Hands the parent on to VObject and adds nothing else.
 */
#include "vpart.h"

VPart::VPart(QObject* parent)
    : VObject(parent)
{
}
