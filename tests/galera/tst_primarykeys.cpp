// Every table of the schema, the media plug-ins' included, has a primary key:
// a Galera cluster replicates rows by it and refuses tables without one
// (scripts/galera-cluster.sh starts its nodes so). Checked here on the
// private server, so that the normal run guards it too.

#include "fullschema.h"

#include <settingssandbox.h>
#include <testdatabase.h>

#include <vsqldatabase.h>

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
        QString error;
        QVERIFY2(SorvTest::applyFullSchema(error), qPrintable(error));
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
