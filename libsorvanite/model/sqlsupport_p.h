#ifndef SQLSUPPORT_P_H
#define SQLSUPPORT_P_H

#include <vconnectionscope.h>

#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

// Texts are bound as typed, but an untouched field must not become SQL NULL,
// or it could never be matched again.
inline QString boundText(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Runs a look-up at once on the default connection and gives its first row;
// with onlyWhenSingle, only a result of exactly one row counts. Empty when
// nothing was found or the statement could not run.
inline QSqlRecord selectRecord(const QString& statement, const QList<QVariant>& values, bool onlyWhenSingle)
{
    VConnectionScope connection;
    if (!connection.isOpen())
        return QSqlRecord();
    QSqlQuery query(connection.db());
    query.prepare(statement);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec() || !query.first())
        return QSqlRecord();
    if (onlyWhenSingle && query.size() != 1)
        return QSqlRecord();
    return query.record();
}

#endif
