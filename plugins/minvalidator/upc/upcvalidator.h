/*
 * Declares the UPC-A validator as a Qt plug-in behind the MINValidatorPlugin interface; its
 * methods are const and the class adds no fields, so calls do not depend on each other.
 */
#ifndef UPCVALIDATOR_H
#define UPCVALIDATOR_H

#include "model/minvalidatorplugin.h"

// UPC-A: eleven digits and a check digit.
class UPCValidator : public MINValidatorPlugin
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

    // Not an override: code that holds only a MINValidatorPlugin can reach it by name through the
    // meta-object system. The result is -1 unless 11 or 12 characters remain after stripping.
    Q_INVOKABLE int checksum(const QString& min) const;
};

#endif
