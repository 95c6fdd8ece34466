#ifndef BOOKFIXTURE_H
#define BOOKFIXTURE_H

// A runtime tree holding only the book plug-in, and a database with the core
// schema and the books' part applied.

#include <dbinit.h>
#include <mediaplugin.h>
#include <runtimetree.h>
#include <testdatabase.h>
#include <vpluginloader.h>
#include <vsetupwizarddb.h>
#include <vsqldatabase.h>
#include <vquerythread.h>
#include <vsqlinit.h>

#include <QtTest>

#include <memory>

namespace BookTest {

const QString PluginFile = QStringLiteral(SORV_RUNTIME_DIR "/plugins/libvolumes.so");

class Fixture
{
public:
    std::unique_ptr<SorvTest::RuntimeTree> tree;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> chdir;
    std::unique_ptr<SorvTest::TestDatabase> db;
    MediaPlugin* plugin = nullptr;

    // Call from initTestCase through QVERIFY(fixture.loadPlugin()).
    bool loadPlugin()
    {
        tree = std::make_unique<SorvTest::RuntimeTree>();
        if (!tree->isValid() || tree->addPlugin(PluginFile).isEmpty())
            return false;
        chdir = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(*tree);
        plugin = VPluginLoader<MediaPlugin>::doLoadPlugin(QStringLiteral("plugins/libvolumes.so"), nullptr);
        return plugin != nullptr;
    }

    // The books' schema as the set-up wizard gets it; owned by the caller.
    VSetupWizardDB* wizard() const { return qobject_cast<VSetupWizardDB*>(plugin->wizardObject()); }

    // An empty database (configured as the default connection) with the core
    // schema; with books also the books' part.
    bool createDatabase(const QString& tag, bool books, QString& error)
    {
        db = std::make_unique<SorvTest::TestDatabase>(tag);
        if (!db->create()) {
            error = db->error();
            return false;
        }
        DBInit core(nullptr, QString(), QString(), QString(), QString(), QString());
        if (!core.apply(error))
            return false;
        if (!books)
            return true;
        std::unique_ptr<VSetupWizardDB> w(wizard());
        return w && w->schema() && w->schema()->apply(error);
    }

    void tearDown()
    {
        VSqlDatabase::database().close();
        db.reset();
        chdir.reset();
        tree.reset();
    }
};

// A started query thread on the default connection's database.
inline VQueryThread* startedThread()
{
    auto* thread = new VQueryThread;
    thread->start();
    if (!thread->waitForStart())
        return thread;
    const VSqlDatabase def = VSqlDatabase::database();
    thread->dbSetup(def.databaseName(), def.userName(), def.password(), def.hostName(), def.driverName());
    return thread;
}

inline void stopThread(VQueryThread* thread)
{
    if (!thread)
        return;
    thread->cancelQuery();
    thread->quit();
    thread->wait();
    delete thread;
}

// Waits until every statement queued on the thread so far has delivered its
// signals; each round covers statements queued by the round before.
inline bool flush(VQueryThread* thread, int rounds = 2)
{
    for (int round = 0; round < rounds; ++round) {
        QObject marker;
        bool done = false;
        QObject::connect(thread, QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished), &marker,
                         [&](QObject* receiver, const QVariant&, bool) {
                             if (receiver == &marker)
                                 done = true;
                         });
        thread->execQuery(&marker, QStringLiteral("flush"), QStringLiteral("SELECT 1"));
        if (!QTest::qWaitFor([&] { return done; }, 15000))
            return false;
    }
    return true;
}

}

#endif
