#ifndef BOOKFIXTURE_H
#define BOOKFIXTURE_H

// A runtime tree holding only the book plug-in, and a database with the core
// schema and the books' part applied.

#include <pluginfixture.h>
#include <querythreads.h>

#include "model/vpluginloader.h"
#include "testpaths.h"
#include <vsetupwizarddb.h>

#include <QtTest>

#include <memory>

namespace BookTest {

const QString PluginFile = SorvTest::runtimePath("/plugins/libvolumes.so");

class Fixture : public SorvTest::PluginFixture
{
public:
    // Call from initTestCase through QVERIFY(fixture.loadPlugin()).
    bool loadPlugin()
    {
        QString error;
        if (!enterTree(PluginFile, error))
            return false;
        plugin = VPluginLoader<MediaPlugin>::doLoadPlugin(QStringLiteral("plugins/libvolumes.so"), nullptr);
        return plugin != nullptr;
    }

    // The books' schema as the set-up wizard gets it; owned by the caller.
    VSetupWizardDB* wizard() const { return qobject_cast<VSetupWizardDB*>(plugin->wizardObject()); }

    // An empty database (configured as the default connection) with the core
    // schema; with books also the books' part.
    bool createDatabase(const QString& tag, bool books, QString& error)
    {
        if (!createCoreDatabase(tag, error))
            return false;
        return !books || applyPluginSchema(error);
    }

    // The logged-in user (id 7), publisher 1 "Acme" and genre 1 "Novel".
    bool addCatalogue() const
    {
        return addLoggedInUser(7)
            && SorvTest::seedManufacturers(*db)
            && db->exec(QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Novel')"));
    }
};

using SorvTest::startedThread;
using SorvTest::stopThread;

// Two rounds cover statements queued by the results of the first.
inline bool flush(VQueryThread* thread, int rounds = 2)
{
    return SorvTest::flushThread(thread, rounds);
}

}

#endif
