#ifndef VCMDLINEOPTION_H
#define VCMDLINEOPTION_H

#include "vormak_global.h"

#include <QString>

// One option a part declares. The long name may carry markup:
// "[user] <argument>" is the option "user" that takes a value.
class LIBVORMAK_EXPORT VCmdLineOption
{
public:
    VCmdLineOption(const QString& longName, const QString& shortName,
                   const QString& description, const QString& defaultValue = QString());

    QString longName() const;
    // The first word of the long name without brackets.
    QString name() const;
    QString shortName() const;
    QString description() const;
    QString defaultValue() const;
    bool takesValue() const;

private:
    QString m_longName;
    QString m_name;
    QString m_shortName;
    QString m_description;
    QString m_defaultValue;
};

#endif
