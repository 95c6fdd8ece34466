/*
 * Exports PartSearchBase as a Qt plug-in under the search id.
 */
#ifndef PARTTEST_PARTSEARCHPLUGIN_H
#define PARTTEST_PARTSEARCHPLUGIN_H

#include "partplugin.h"

class PartSearchPlugin : public PartSearchBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SearchPlugin_iid)
};

#endif
