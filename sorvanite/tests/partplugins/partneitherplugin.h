/*
 * Exports PartNeitherBase as a plug-in under the common id only.
 */
#ifndef PARTTEST_PARTNEITHERPLUGIN_H
#define PARTTEST_PARTNEITHERPLUGIN_H

#include "partplugin.h"

class PartNeitherPlugin : public PartNeitherBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SorvanitePlugin_iid)
};

#endif
