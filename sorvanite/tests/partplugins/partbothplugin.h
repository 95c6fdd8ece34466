/*
 * Exports PartBothBase as a Qt plug-in under the search id.
 */
#ifndef PARTTEST_PARTBOTHPLUGIN_H
#define PARTTEST_PARTBOTHPLUGIN_H

#include "partplugin.h"

class PartBothPlugin : public PartBothBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SearchPlugin_iid)
};

#endif
