#ifndef TESTMINPLUGIN_H
#define TESTMINPLUGIN_H

#include "model/minvalidatorplugin.h"

// A validator that only names its type; built once per type for the loader tests.
class TestMinPlugin : public MINValidatorPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MINValidatorPlugin_iid)
    Q_INTERFACES(MINValidatorPlugin)
    Q_PROPERTY(QString name READ type CONSTANT)
public:
    // Out of line and without QStringLiteral: the copies of this class in the
    // other builds must not share its text.
    QString type() const override;
    QString description() const override { return QString(); }
    bool canConvert(QString) const override { return false; }
    QString convert(QString, QString) const override { return QString(); }
    bool isValid(QString) const override { return false; }
    QString validate(QString) const override { return QString(); }
    bool isType(QString) const override { return false; }
    bool mayType(QString) const override { return false; }
    QString strip(QString text) const override { return text; }
    QStringList commonPrefixes(QStringList) const override { return {}; }
    QStringList minMaxPrefixes(QString) const override { return {}; }
    bool operator==(const MINValidatorPlugin& other) const override { return type() == other.type(); }
    bool operator!=(const MINValidatorPlugin& other) const override { return !(*this == other); }
};

#endif
