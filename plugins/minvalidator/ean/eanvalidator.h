#ifndef EANVALIDATOR_H
#define EANVALIDATOR_H

#include "model/minvalidatorplugin.h"

// EAN-8 and EAN-13 (an ISBN-13 is an EAN-13). The only number type that
// knows manufacturer prefixes: 7 to 9 leading digits.
class EANValidator : public MINValidatorPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MINValidatorPlugin_iid)
    Q_INTERFACES(MINValidatorPlugin)
    Q_PROPERTY(QString name READ type)
    Q_PROPERTY(QString description READ description)

public:
    QString type() const override;
    QString description() const override;
    bool canConvert(QString toType) const override;
    QString convert(QString min, QString toType) const override;
    bool isValid(QString min) const override;
    QString validate(QString min) const override;
    bool isType(QString min) const override;
    bool mayType(QString min) const override;
    QString strip(QString min) const override;
    QStringList commonPrefixes(QStringList mins) const override;
    QStringList minMaxPrefixes(QString min) const override;
    bool operator==(const MINValidatorPlugin& other) const override;
    bool operator!=(const MINValidatorPlugin& other) const override;

    // Invokable so that code holding only the loaded instance can reach them.
    Q_INVOKABLE int checksum(const QString& ean) const;
    Q_INVOKABLE QString commonPrefix(const QString& a, const QString& b) const;
    Q_INVOKABLE QString commonPrefix(const QStringList& list) const;
};

#endif
