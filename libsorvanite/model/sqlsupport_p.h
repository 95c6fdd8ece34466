#ifndef SQLSUPPORT_P_H
#define SQLSUPPORT_P_H

#include <vconnectionscope.h>

#include <QList>
#include <QSqlError>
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

// What a look-up came to: a row, none, or no answer at all (the connection
// could not be opened, or the statement failed). A key whose look-up failed
// is not known to be missing: it is looked up again, and nobody is asked to
// choose another.
enum class LookUp { Found, NotFound, Failed };

// Runs a look-up at once on the default connection; with onlyWhenSingle,
// only a result of exactly one row is found. The first row goes to row; the
// failure, where there is one, to failure.
inline LookUp lookUpRecord(const QString& statement, const QList<QVariant>& values, bool onlyWhenSingle,
                           QSqlRecord* row, QSqlError* failure = nullptr)
{
    VConnectionScope connection;
    if (!connection.isOpen()) {
        if (failure)
            *failure = connection.db().lastError();
        return LookUp::Failed;
    }
    QSqlQuery query(connection.db());
    query.prepare(statement);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        if (failure)
            *failure = query.lastError();
        return LookUp::Failed;
    }
    if (!query.first() || (onlyWhenSingle && query.size() != 1))
        return LookUp::NotFound;
    if (row)
        *row = query.record();
    return LookUp::Found;
}

// The same, where nothing found and no answer count alike: the first row,
// or an empty one.
inline QSqlRecord selectRecord(const QString& statement, const QList<QVariant>& values, bool onlyWhenSingle)
{
    QSqlRecord row;
    lookUpRecord(statement, values, onlyWhenSingle, &row);
    return row;
}

#endif
