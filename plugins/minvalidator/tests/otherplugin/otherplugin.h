/*
 * Provides a Qt plug-in that implements OtherInterface while its name property reads "EAN", the
 * same text the EAN validator reports, so the name alone cannot tell the two apart.
 */
#ifndef OTHERPLUGIN_H
#define OTHERPLUGIN_H

#include <QObject>

// A plug-in of an interface that is not a number validator.
class OtherInterface
{
public:
    virtual ~OtherInterface() {}
    virtual QString greeting() const = 0;
};

#define OtherInterface_iid "Sorvanite.Test.OtherInterface/1.0"
Q_DECLARE_INTERFACE(OtherInterface, OtherInterface_iid)

class OtherPlugin : public QObject, public OtherInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OtherInterface_iid)
    Q_INTERFACES(OtherInterface)
    Q_PROPERTY(QString name READ greeting)

public:
    QString greeting() const override { return QStringLiteral("EAN"); }
};

#endif
