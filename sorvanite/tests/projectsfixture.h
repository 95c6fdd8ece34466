/*
 * Gives project tests a fresh database with known rows and reads back what the tested code stored.
 * setUp() fills the pointer that count() and collection() go through, so it has to run before
 * them; tearDown() releases the database again.
 */
#ifndef PROJECTSFIXTURE_H
#define PROJECTSFIXTURE_H

// A database with the core schema for the project tests: the logged-in user
// (id 7), another user (id 5) and the media 1 to 4 of one type.

#include "testdatabase.h"

#include <catalogue.h>

#include <vsqldatabase.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace ProjectsTest {

const unsigned Me = 7;
const unsigned Other = 5;

inline QSqlDatabase defaultConnection()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

class Database
{
public:
    // Call from init.
    void setUp()
    {
        db = std::make_unique<SorvTest::TestDatabase>();
        SORV_REQUIRE_CATALOGUE(*db);
        defaultConnection().close();
        // User 7 gets the login of the connection itself, which makes it the logged-in user; user
        // 5 has the fixed login "other".
        const QString login = VSqlDatabase::database().userName();
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES"
                                        " (%1, 'Me', 'I', '%2', ''), (%3, 'Other', 'O', 'other', '')")
                             .arg(Me).arg(login).arg(Other)));
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materialtypes (id, name) VALUES (1, 'book')")));
        // The switch holds for the session, so it is set back to 1 after the insert; otherwise
        // later statements there could store dangling references.
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, title) VALUES"
                                        " (1, 1, 'Roses'), (2, 1, 'Tulips'), (3, 1, 'Spades'), (4, 1, 'Hedges')")));
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    }
    void tearDown() { db.reset(); }

    int count(const QString& sql) const { return db->scalar(sql).toInt(); }

    // "projectsId:materialsId:comment" of every collection row, by row id.
    QStringList collection() const
    {
        QStringList rows;
        QSqlQuery query(db->admin());
        query.exec(QStringLiteral("SELECT projectsId, materialsId, comment FROM sorvanite_projectscollection ORDER BY id"));
        // A NULL comment is spelled out to tell it from an empty one: "3:2:NULL" against "3:2:".
        while (query.next())
            rows << QStringLiteral("%1:%2:%3").arg(query.value(0).toString(), query.value(1).toString(),
                                                   query.value(2).isNull() ? QStringLiteral("NULL")
                                                                           : query.value(2).toString());
        return rows;
    }

    std::unique_ptr<SorvTest::TestDatabase> db;
};

}

#endif
