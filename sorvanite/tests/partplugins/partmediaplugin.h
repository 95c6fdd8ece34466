/*
 * Exports PartMediaBase as a Qt plug-in under the media id.
 */
#ifndef PARTTEST_PARTMEDIAPLUGIN_H
#define PARTTEST_PARTMEDIAPLUGIN_H

#include "partplugin.h"

class PartMediaPlugin : public PartMediaBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MediaPlugin_iid)
};

#endif
