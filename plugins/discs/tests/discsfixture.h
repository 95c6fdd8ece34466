#ifndef DISCSFIXTURE_H
#define DISCSFIXTURE_H

// A database with the core and the disc schema, the logged-in user (id 7),
// genre 1 "Rock", manufacturer 1 "Acme", and the disc plug-in loaded from a
// runtime tree.

#include <dbinit.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include <mediaplugin.h>
#include <vpluginloader.h>

#include <vsetupwizarddb.h>
#include <vsqldatabase.h>
#include <vsqlinit.h>

#include <QtTest>

#include <memory>

namespace DiscsTest {

const QString PluginFile = QStringLiteral(SORV_RUNTIME_DIR "/plugins/libdiscs.so");

class Fixture
{
public:
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::TestDatabase> db;
    std::unique_ptr<SorvTest::RuntimeTree> tree;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> chdir;
    MediaPlugin* plugin = nullptr;

    void setUp(const QString& tag)
    {
        settings = std::make_unique<SorvTest::SettingsSandbox>();
        tree = std::make_unique<SorvTest::RuntimeTree>();
        QVERIFY(tree->isValid());
        QVERIFY(!tree->addPlugin(PluginFile).isEmpty());
        chdir = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(*tree);
        QVERIFY(chdir->isValid());
        db = std::make_unique<SorvTest::TestDatabase>(tag);
        SORV_REQUIRE_DATABASE(*db);
        DBInit core(nullptr, QString(), QString(), QString(), QString(), QString());
        QString err;
        QVERIFY2(core.apply(err), qPrintable(err));

        QList<VModuleListWidgetItem*> protocol;
        const QList<MediaPlugin*> plugins =
            VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
        qDeleteAll(protocol);
        QCOMPARE(plugins.size(), 1);
        plugin = plugins.first();
        std::unique_ptr<VSetupWizardObject> wizard(plugin->wizardObject());
        VSetupWizardDB* step = qobject_cast<VSetupWizardDB*>(wizard.get());
        QVERIFY(step && step->schema());
        QVERIFY2(step->schema()->apply(err), qPrintable(err));

        const QString me = VSqlDatabase::database().userName();
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES"
                                        " (7, 'Me', 'I', '%1', '')").arg(me)));
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Rock')")));
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_manufacturers (id, name) VALUES (1, 'Acme')")));
    }

    void tearDown()
    {
        chdir.reset();
        VSqlDatabase::database().close();
        db.reset();
        settings.reset();
    }

    // Empties the media and their link tables.
    void clearMedia()
    {
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
        for (const char* table : { "cds_ondisc", "cds_trackhastracks", "cds_cds", "cds_tracks",
                                   "sorvanite_materialhasmaterials", "sorvanite_materialhaspersons",
                                   "sorvanite_materialpersons", "sorvanite_userownmaterials", "sorvanite_materials" })
            QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    }

    int count(const QString& table) const
    {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    }
};

}

#endif
