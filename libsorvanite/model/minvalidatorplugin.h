#ifndef MINVALIDATORPLUGIN_H
#define MINVALIDATORPLUGIN_H

#include <QObject>
#include <QStringList>

// A validator for one kind of medium identification number. Implementations
// are Qt plug-ins that answer the interface id below; this class has no
// meta-object of its own.
class MINValidatorPlugin : public QObject
{
public:
    virtual ~MINValidatorPlugin() {}

    virtual QString type() const = 0;
    virtual QString description() const = 0;
    virtual bool canConvert(QString toType) const = 0;
    virtual QString convert(QString min, QString toType) const = 0;
    virtual bool isValid(QString min) const = 0;
    virtual QString validate(QString min) const = 0;
    virtual bool isType(QString text) const = 0;
    virtual bool mayType(QString text) const = 0;
    virtual QString strip(QString text) const = 0;
    virtual QStringList commonPrefixes(QStringList mins) const = 0;
    virtual QStringList minMaxPrefixes(QString min) const = 0;
    virtual bool operator==(const MINValidatorPlugin& other) const = 0;
    virtual bool operator!=(const MINValidatorPlugin& other) const = 0;
};

#define MINValidatorPlugin_iid "Sorvanite.MINValidatorPlugin/0.5.0"
Q_DECLARE_INTERFACE(MINValidatorPlugin, MINValidatorPlugin_iid)

#endif
