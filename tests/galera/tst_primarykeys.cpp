// Every table of the schema, the media plug-ins' included, has a primary key:
// a Galera cluster replicates rows by it and refuses tables without one
// (scripts/galera-cluster.sh starts its nodes so). Checked here on the
// private server, so that the normal run guards it too.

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

#include <QSqlQuery>
#include <QtTest>

#include <memory>

class TestPrimaryKeys : public QObject
{
    Q_OBJECT

private slots:
    void everyTableHasOne()
    {
        SorvTest::SettingsSandbox settings;
        SorvTest::TestDatabase db;
        SORV_REQUIRE_DATABASE(db);
        SorvTest::RuntimeTree tree;
        QVERIFY(tree.isValid());
        for (const char* file : { "libdiscs.so", "libfilms.so", "libvolumes.so" })
            QVERIFY2(!tree.addPlugin(QStringLiteral(SORV_RUNTIME_DIR "/plugins/") + QLatin1String(file)).isEmpty(), file);
        SorvTest::RuntimeTree::ChdirScope inTree(tree);
        QVERIFY(inTree.isValid());

        QString error;
        {
            DBInit core(nullptr, QString(), QString(), QString(), QString(), QString());
            QVERIFY2(core.apply(error), qPrintable(error));
        }
        QList<VModuleListWidgetItem*> protocol;
        const QList<MediaPlugin*> plugins = VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
        qDeleteAll(protocol);
        QCOMPARE(plugins.size(), 3);
        for (MediaPlugin* plugin : plugins) {
            std::unique_ptr<VSetupWizardObject> wizard(plugin->wizardObject());
            auto* step = qobject_cast<VSetupWizardDB*>(wizard.get());
            QVERIFY(step && step->schema());
            QVERIFY2(step->schema()->apply(error), qPrintable(error));
        }
        VSqlDatabase::database().close();

        QStringList tables;
        QStringList withoutKey;
        QSqlQuery query(db.admin());
        QVERIFY(query.exec(QStringLiteral(
            "SELECT t.TABLE_NAME, c.CONSTRAINT_NAME FROM information_schema.TABLES t"
            " LEFT JOIN information_schema.TABLE_CONSTRAINTS c ON c.TABLE_SCHEMA = t.TABLE_SCHEMA"
            "  AND c.TABLE_NAME = t.TABLE_NAME AND c.CONSTRAINT_TYPE = 'PRIMARY KEY'"
            " WHERE t.TABLE_SCHEMA = '%1' AND t.TABLE_TYPE = 'BASE TABLE'").arg(db.name())));
        while (query.next()) {
            tables << query.value(0).toString();
            if (query.value(1).isNull())
                withoutKey << query.value(0).toString();
        }
        // The core's 22 tables, the module versions and the plug-ins' own.
        QVERIFY2(tables.size() > 23, qPrintable(tables.join(QLatin1Char(' '))));
        QVERIFY(tables.contains(QStringLiteral("dbmoduleversions")));
        QCOMPARE(withoutKey, QStringList());
    }
};

QTEST_MAIN(TestPrimaryKeys)
#include "tst_primarykeys.moc"
