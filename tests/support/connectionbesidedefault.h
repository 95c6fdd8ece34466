#ifndef SORVTEST_CONNECTIONBESIDEDEFAULT_H
#define SORVTEST_CONNECTIONBESIDEDEFAULT_H

// A connection of its own to the test database, cloned from the default
// connection, while the default connection is pointed at a database that
// does not exist: a store told to run on the named connection fails where
// one of its statements slips onto the default one. The named connection
// goes with this; TestDatabase::configureDefault() sets the default up again.

#include "testdatabase.h"

#include <vsqldatabase.h>

#include <QSqlDatabase>
#include <QString>

namespace SorvTest {

class ConnectionBesideDefault
{
public:
    ConnectionBesideDefault(const TestDatabase& db, const QString& name)
        : m_name(name)
    {
        QSqlDatabase::cloneDatabase(VSqlDatabase::database(), m_name);
        VSqlDatabase elsewhere = VSqlDatabase::database();
        elsewhere.close();
        elsewhere.setDatabaseName(db.name() + QStringLiteral("_missing"));
    }
    ~ConnectionBesideDefault() { QSqlDatabase::removeDatabase(m_name); }
    ConnectionBesideDefault(const ConnectionBesideDefault&) = delete;
    ConnectionBesideDefault& operator=(const ConnectionBesideDefault&) = delete;

    QString name() const { return m_name; }

private:
    QString m_name;
};

}

#endif
