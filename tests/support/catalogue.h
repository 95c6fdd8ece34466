#ifndef SORVTEST_CATALOGUE_H
#define SORVTEST_CATALOGUE_H

// A test database holding the catalogue's schema as the set-up wizard applies
// it: the core's first, then each media plug-in's. For test executables that
// link the core and its schema part (sorvanite_partcore).

#include "part/dbinit.h"
#include <testdatabase.h>

#include "model/mediaplugin.h"
#include <vsetupwizarddb.h>
#include <vsqlinit.h>

#include <QString>
#include <QStringList>
#include <QtTest>

#include <memory>

namespace SorvTest {

// The core schema on the default connection.
inline bool applyCoreSchema(QString& error)
{
    DBInit core(nullptr, QString(), QString(), QString(), QString(), QString());
    return core.apply(error);
}

// A media plug-in's schema on the default connection, from its set-up step.
inline bool applyPluginSchema(MediaPlugin* plugin, QString& error)
{
    std::unique_ptr<VSetupWizardObject> wizard(plugin->wizardObject());
    auto* step = qobject_cast<VSetupWizardDB*>(wizard.get());
    if (!step || !step->schema()) {
        error = plugin->name() + QStringLiteral(" has no database step");
        return false;
    }
    return step->schema()->apply(error);
}

// Creates the database, which becomes the default connection, and applies the
// core schema to it.
inline bool createCatalogue(TestDatabase& db, QString& error)
{
    if (!db.create()) {
        error = QStringLiteral("No private database server: ") + db.error();
        return false;
    }
    return applyCoreSchema(error);
}

// The statement seeding the manufacturer the tests' media name, 1 "Acme";
// further names follow as 2, 3, ... For servers reached without a
// TestDatabase.
inline QString manufacturersSeed(const QStringList& more = QStringList())
{
    QString sql = QStringLiteral("INSERT INTO sorvanite_manufacturers (id, name) VALUES (1, 'Acme')");
    int id = 2;
    for (const QString& name : more)
        sql += QStringLiteral(", (%1, '%2')").arg(id++).arg(name);
    return sql;
}

// Seeds manufacturer 1 "Acme" (and any further names as 2, 3, ...).
inline bool seedManufacturers(const TestDatabase& db, const QStringList& more = QStringList())
{
    return db.exec(manufacturersSeed(more));
}

// Seeds the user "Me" of `login` under `id`: the catalogue's user of the
// program's own connection.
inline bool seedUser(const TestDatabase& db, const QString& login, int id = 1)
{
    return db.exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) "
                                  "VALUES (%1, 'Me', 'M', '%2', '')")
                       .arg(id)
                       .arg(login));
}

}

// Creates the database with the core schema, or fails the calling test
// function with the reason.
#define SORV_REQUIRE_CATALOGUE(db) \
    do { \
        QString catalogueError; \
        QVERIFY2(SorvTest::createCatalogue((db), catalogueError), qPrintable(catalogueError)); \
    } while (false)

#endif
