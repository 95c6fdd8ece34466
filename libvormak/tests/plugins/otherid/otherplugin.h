#ifndef OTHERPLUGIN_H
#define OTHERPLUGIN_H

#include <vobject.h>

class TestOtherInterface
{
public:
    virtual ~TestOtherInterface() {}
    virtual int answer() const = 0;
};

#define TestOtherInterface_iid "LibVormak.TestOther/1.0"
Q_DECLARE_INTERFACE(TestOtherInterface, TestOtherInterface_iid)

// A framework object that is a plug-in of another interface, not a part.
class OtherPlugin : public VObject, public TestOtherInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TestOtherInterface_iid)
    Q_INTERFACES(TestOtherInterface)
public:
    explicit OtherPlugin(QObject* parent = nullptr) : VObject(parent) {}
    int answer() const override { return 42; }
};

#endif
