#ifndef MOVIEFIXTURE_H
#define MOVIEFIXTURE_H

// A database with the core schema and the movie plug-in's schema, and a
// runtime tree whose "./plugins" holds the built movie plug-in.

#include <dbinit.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include <mediaplugin.h>
#include <vmodulelistwidgetitem.h>
#include <vpluginloader.h>
#include <vsetupwizarddb.h>
#include <vsqldatabase.h>
#include <vsqlinit.h>

#include <QtTest>

#include <memory>

namespace MovieTest {

const QString PluginFile = QStringLiteral(SORV_RUNTIME_DIR "/plugins/libfilms.so");

class Fixture
{
public:
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::TestDatabase> db;
    std::unique_ptr<SorvTest::RuntimeTree> tree;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> chdir;
    MediaPlugin* plugin = nullptr;

    // From initTestCase; withMovieSchema false leaves only the core schema.
    void setUp(const QString& tag, bool withMovieSchema = true)
    {
        settings = std::make_unique<SorvTest::SettingsSandbox>();
        db = std::make_unique<SorvTest::TestDatabase>(tag);
        SORV_REQUIRE_DATABASE(*db);
        DBInit core(nullptr, QString(), QString(), QString(), QString(), QString());
        QString error;
        QVERIFY2(core.apply(error), qPrintable(error));
        tree = std::make_unique<SorvTest::RuntimeTree>();
        QVERIFY(tree->isValid());
        QVERIFY(!tree->addPlugin(PluginFile).isEmpty());
        chdir = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(*tree);
        QVERIFY(chdir->isValid());
        QList<VModuleListWidgetItem*> protocol;
        const QList<MediaPlugin*> plugins = VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
        qDeleteAll(protocol);
        QCOMPARE(plugins.size(), 1);
        plugin = plugins.first();
        if (withMovieSchema)
            QVERIFY2(applyMovieSchema(error), qPrintable(error));
    }

    void tearDown()
    {
        chdir.reset();
        tree.reset();
        VSqlDatabase::database().close();
        db.reset();
        settings.reset();
    }

    // The schema the set-up wizard would apply.
    bool applyMovieSchema(QString& error) const
    {
        std::unique_ptr<VSetupWizardObject> wizard(plugin->wizardObject());
        auto* step = qobject_cast<VSetupWizardDB*>(wizard.get());
        if (!step || !step->schema()) {
            error = QStringLiteral("no database step");
            return false;
        }
        return step->schema()->apply(error);
    }

    int count(const QString& sql) const { return db->scalar(sql).toInt(); }
};

}

#endif
