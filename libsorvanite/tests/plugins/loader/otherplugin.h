#ifndef LOADERTEST_OTHERPLUGIN_H
#define LOADERTEST_OTHERPLUGIN_H

#include <vobject.h>

// A framework object exported as a plug-in of some other interface.
class LoaderTestOtherPlugin : public VObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Sorvanite.LoaderTestOther/1.0")
public:
    explicit LoaderTestOtherPlugin(QObject* parent = nullptr) : VObject(parent) {}
};

#endif
