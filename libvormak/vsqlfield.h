#ifndef VSQLFIELD_H
#define VSQLFIELD_H

#include "vormak_global.h"

#include <QString>
#include <QVariant>

// One declared column of a VSqlTable. Plain class, owned by its table.
class LIBVORMAK_EXPORT VSqlField
{
public:
    // The codes are stored in declarations of their own; 7 is unused.
    enum Type { Integer = 1, LongText = 2, String = 3, Boolean = 4, Date = 5, Time = 6,
                Float = 8, DateTime = 9, Blob = 10 };

    VSqlField(const QString& name, Type type, bool notNull = false, bool unique = false);

    void setLength(int n);
    void setIsUnsigned(bool isUnsigned);
    void setDefaultValue(const QVariant& value);

    QString name() const;
    Type type() const;
    int length() const;
    bool isUnsigned() const;
    bool isNotNull() const;
    bool isUnique() const;
    QVariant defaultValue() const;

    // True for the codes whose empty default-row value is "" rather than NULL.
    bool isText() const;
    // True for the codes whose index needs a prefix length.
    bool needsIndexPrefix() const;

    // The column definition, e.g. `title` VARCHAR(120) NOT NULL. dbType 0 is
    // MariaDB/MySQL, the only one.
    QString sqlDefinition(int dbType = 0) const;
    // The type alone, e.g. INT(3) UNSIGNED.
    QString sqlType(int dbType = 0) const;

private:
    QString defaultClause() const;

    QString m_name;
    Type m_type;
    int m_length = 0;
    bool m_unsigned = false;
    bool m_notNull = false;
    bool m_unique = false;
    QVariant m_default;
};

#endif
