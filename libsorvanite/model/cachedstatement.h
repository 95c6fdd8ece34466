#ifndef CACHEDSTATEMENT_H
#define CACHEDSTATEMENT_H

#include "model/sorvanite_global.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

// A statement that every store runs, prepared once per session of a MySQL
// connection and kept for the next calls: each fresh preparation is one more
// exchange with the server. Only the application's thread keeps statements;
// elsewhere, and for other drivers, every object prepares its own.
//
// Borrowed for one use: while it is borrowed, another object for the same
// statement (a child medium stored inside its parent's store) prepares a
// query of its own.
class LIBSORVANITE_EXPORT CachedStatement
{
public:
    CachedStatement(const QSqlDatabase& db, const QString& statement);
    ~CachedStatement();
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    void bindValue(const QString& placeholder, const QVariant& value);
    // Runs the statement with the values bound since the last run. A kept
    // statement of an earlier session (the connection was closed and opened
    // again, or lost and opened anew) fails before anything reaches the
    // server: every statement of that session is dropped, and this one is
    // prepared on the session of now and run once more.
    bool exec();
    // Results, lastQuery() and lastError() of the last run.
    QSqlQuery& query() { return *m_query; }

    // A number for the session of db's connection that the kept statements
    // belong to; it changes when they are dropped for a new session. 0 where
    // nothing is kept. Values that hold for one session are keyed to it.
    static quint64 session(const QSqlDatabase& db);
    // How many statements db's connection keeps now.
    static int keptCount(const QSqlDatabase& db);

    struct Kept;

private:
    void prepareOwn();

    QSqlDatabase m_db;
    QString m_statement;
    std::shared_ptr<Kept> m_kept;
    std::unique_ptr<QSqlQuery> m_own;
    QSqlQuery* m_query = nullptr;
    QVector<QPair<QString, QVariant>> m_values;
};

#endif
