#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

// Statements on the default connection and the figures the benchmarks print.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace BenchSupport {

inline bool exec(const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(sql)) {
        qWarning("%s: %s", qPrintable(sql.left(300)), qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

// The first column of the first row; invalid when there is none.
inline QVariant value(const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(sql) || !query.next())
        return QVariant();
    return query.value(0);
}

inline unsigned number(const QString& sql)
{
    return value(sql).toUInt();
}

inline QString ratio(double a, double b)
{
    if (b <= 0)
        return QStringLiteral("n/a");
    return QString::number(a / b, 'f', 2);
}

}

#endif
