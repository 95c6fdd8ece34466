/*
 * Copies the TEST_MIN_TYPE text into a new string on each call.
 */
#include "testminplugin.h"

QString TestMinPlugin::type() const
{
    return QString::fromLatin1(TEST_MIN_TYPE);
}
