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

}

// Creates the database with the core schema, or fails the calling test
// function with the reason.
#define SORV_REQUIRE_CATALOGUE(db) \
    do { \
        QString catalogueError; \
        QVERIFY2(SorvTest::createCatalogue((db), catalogueError), qPrintable(catalogueError)); \
    } while (false)

#endif
