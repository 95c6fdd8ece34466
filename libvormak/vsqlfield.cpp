/*
 * Turns one declared column into the SQL text that creates it. The constructor and setters only
 * store values. sqlDefinition() then joins the quoted name, sqlType(), the NULL rule and
 * defaultClause(), in the order the server's column syntax expects. Text defaults go through
 * quoted(), which uses the default connection's driver when that connection is open, so the same
 * column can be escaped differently before and after connecting. Uniqueness is kept here as a flag
 * and is not part of the generated text.
 */
#include "vsqlfield.h"

#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>

VSqlField::VSqlField(const QString& name, Type type, bool notNull, bool unique)
    : m_name(name), m_type(type), m_notNull(notNull), m_unique(unique)
{
}

void VSqlField::setLength(int n) { m_length = n; }
void VSqlField::setIsUnsigned(bool isUnsigned) { m_unsigned = isUnsigned; }
void VSqlField::setDefaultValue(const QVariant& value) { m_default = value; }

QString VSqlField::name() const { return m_name; }
VSqlField::Type VSqlField::type() const { return m_type; }
int VSqlField::length() const { return m_length; }
bool VSqlField::isUnsigned() const { return m_unsigned; }
bool VSqlField::isNotNull() const { return m_notNull; }
bool VSqlField::isUnique() const { return m_unique; }
QVariant VSqlField::defaultValue() const { return m_default; }

bool VSqlField::isText() const
{
    return m_type == LongText || m_type == String;
}

bool VSqlField::needsIndexPrefix() const
{
    return m_type == LongText || m_type == Blob;
}

// Maps the type code to the server's type name. Only Integer and Float look at the unsigned flag,
// and only Integer and String at the length; for the other types both are ignored.
QString VSqlField::sqlType(int dbType) const
{
    Q_UNUSED(dbType)
    QString t;
    switch (m_type) {
    case Integer:
        // A length of 0 means none was set: length 3 with the unsigned flag gives INT(3) UNSIGNED,
        // length 0 without it plain INT.
        t = m_length > 0 ? QStringLiteral("INT(%1)").arg(m_length) : QStringLiteral("INT");
        if (m_unsigned)
            t += QLatin1String(" UNSIGNED");
        break;
    case LongText:
        t = QStringLiteral("LONGTEXT");
        break;
    case String:
        t = QStringLiteral("VARCHAR(%1)").arg(m_length);
        break;
    case Boolean:
        t = QStringLiteral("TINYINT(1)");
        break;
    case Date:
        t = QStringLiteral("DATE");
        break;
    case Time:
        t = QStringLiteral("TIME");
        break;
    case Float:
        // Not FLOAT: prices must keep their cents.
        t = QStringLiteral("DOUBLE");
        if (m_unsigned)
            t += QLatin1String(" UNSIGNED");
        break;
    case DateTime:
        t = QStringLiteral("DATETIME");
        break;
    case Blob:
        // BLOB stops at 64 KiB, which covers exceed.
        t = QStringLiteral("LONGBLOB");
        break;
    }
    return t;
}

static QString quoted(const QString& text)
{
    // The false keeps this lookup from opening the connection, so a definition can be built
    // without a server.
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    if (db.isOpen() && db.driver()) {
        // The open driver escapes as the server's sql_mode wants.
        QSqlField f(QString(), QVariant::String);
        f.setValue(text);
        return db.driver()->formatValue(f);
    }
    // Without an open driver both special characters are doubled by hand: O'Neil becomes
    // 'O''Neil', and one backslash becomes two.
    QString s = text;
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Gives the clause with a leading space, or nothing when no default was set, so that
// sqlDefinition() can append it unconditionally. The variant's own type decides the form: booleans
// become 1 or 0, numbers stay unquoted, and the rest is taken as text.
QString VSqlField::defaultClause() const
{
    if (!m_default.isValid() || m_default.isNull())
        return QString();
    switch (m_default.userType()) {
    case QMetaType::Bool:
        return QStringLiteral(" DEFAULT %1").arg(m_default.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // Only a whole-number zero is translated for date and time columns. A zero on an INT
        // column falls through and gives DEFAULT 0.
        if (m_default.toLongLong() == 0) {
            // Zero dates stand for "not set" in the schema (the server must allow them).
            if (m_type == Date)
                return QStringLiteral(" DEFAULT '0000-00-00'");
            if (m_type == Time)
                return QStringLiteral(" DEFAULT '00:00:00'");
            if (m_type == DateTime)
                return QStringLiteral(" DEFAULT '0000-00-00 00:00:00'");
        }
        return QLatin1String(" DEFAULT ") + m_default.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest form that reads back as the same double is written, so 0.1 stays 0.1 and
        // does not grow a tail of digits.
        return QLatin1String(" DEFAULT ")
            + QString::number(m_default.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        break;
    }
    const QString text = m_default.toString();
    // "CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP" is an expression, not a text.
    if (text.startsWith(QLatin1String("CURRENT_TIMESTAMP"), Qt::CaseInsensitive))
        return QLatin1String(" DEFAULT ") + text;
    return QLatin1String(" DEFAULT ") + quoted(text);
}

// A Float named price, unsigned, not null and with the integer default 0, gives `price` DOUBLE
// UNSIGNED NOT NULL DEFAULT 0.
QString VSqlField::sqlDefinition(int dbType) const
{
    QString def = QLatin1Char('`') + m_name + QLatin1String("` ") + sqlType(dbType);
    def += m_notNull ? QLatin1String(" NOT NULL") : QLatin1String(" NULL");
    def += defaultClause();
    return def;
}
