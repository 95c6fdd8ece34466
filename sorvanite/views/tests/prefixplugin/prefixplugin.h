#ifndef PREFIXPLUGIN_H
#define PREFIXPLUGIN_H

#include "model/minvalidatorplugin.h"

// A validator whose prefixes the test chooses: the environment variable
// SORV_TEST_PREFIXES_<type> holds them separated by commas, or "@n" for the
// first n digits of the first number; unset or empty gives none.
class PrefixPlugin : public MINValidatorPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MINValidatorPlugin_iid)
    Q_INTERFACES(MINValidatorPlugin)
public:
    QString type() const override;
    QString description() const override { return QStringLiteral("Prefixes chosen by the test"); }
    bool canConvert(QString) const override { return false; }
    QString convert(QString, QString) const override { return QString(); }
    bool isValid(QString min) const override { return !min.isEmpty(); }
    QString validate(QString) const override { return QString(); }
    bool isType(QString) const override { return false; }
    bool mayType(QString) const override { return false; }
    QString strip(QString text) const override { return text; }
    QStringList commonPrefixes(QStringList mins) const override;
    QStringList minMaxPrefixes(QString) const override { return {}; }
    bool operator==(const MINValidatorPlugin& other) const override { return type() == other.type(); }
    bool operator!=(const MINValidatorPlugin& other) const override { return !(*this == other); }
};

#endif
