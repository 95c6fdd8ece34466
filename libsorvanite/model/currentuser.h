#ifndef CURRENTUSER_H
#define CURRENTUSER_H

#include "model/sorvanite_global.h"

#include <QString>

class QSqlDatabase;
class QSqlQuery;

// The user the catalogue acts for: the row of "sorvanite_users" whose
// userName is the login name of the default connection. Every id here is 0
// when there is no such row or the look-up cannot run.
namespace CurrentUser {

// The first matching row, read over the default connection, which is opened
// for the look-up and closed again only when it was closed.
LIBSORVANITE_EXPORT unsigned int id();

// The id as an SQL expression (NULL when no row matches), for a statement
// that looks it up itself on a connection of the same login, such as a
// query thread's, so that the window never waits for it.
LIBSORVANITE_EXPORT QString idExpression();

// Like id(), but 0 unless exactly one row matches.
LIBSORVANITE_EXPORT unsigned int soleId();

// The first matching row for the login of db, read with query, a query on
// db, which the caller holds open. After a failure the query keeps its
// statement and error for the caller's message.
LIBSORVANITE_EXPORT unsigned int id(const QSqlDatabase& db, QSqlQuery& query);

// The id that the last look-up through id(db, query) found for the same
// login, database and session of db's connection (as far as the kept
// statements tell sessions apart, see CachedStatement::session); 0 when there
// was none or it found no row. The users table may have changed since: a
// caller confirms the id in the statement that uses it.
LIBSORVANITE_EXPORT unsigned int knownId(const QSqlDatabase& db);

}

#endif
