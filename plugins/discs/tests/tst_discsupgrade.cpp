// Disc databases of older versions brought up to the current one: media keep
// their material-type and device ids while the rows get the current names.

#include <catalogue.h>
#include <pluginfixture.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include "model/mediaplugin.h"
#include "model/medium.h"
#include "model/vpluginloader.h"
#include "testpaths.h"

#include <vsetupwizarddb.h>
#include <vsqldatabase.h>
#include <vsqlinit.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

namespace {

// Builds small disc databases in the shape of versions 4 and 6, runs the plugin's schema step over
// them and compares the rows that result. The plugin is loaded once for the whole run, while each
// test has a TestDatabase that ends with the test function. A test calls buildOld(), may add rows
// of its own, then calls apply() and reads the outcome through rowsOf() or scalar(). Two tests
// also load a medium through the plugin, which shows that the upgraded rows can still be read as
// media.
const QString PluginFile = SorvTest::runtimePath("/plugins/libdiscs.so");

// Flattens each row into one string so that a whole result fits one QCOMPARE: id 2 with name LP
// becomes "2|LP". A NULL field comes out empty, just like an empty string. Without ORDER BY in the
// query the order of the list is up to the server.
QStringList rowsOf(const SorvTest::TestDatabase& db, const QString& sql)
{
    QStringList out;
    QSqlQuery query(db.admin());
    // The server's message is returned as the single row, so the comparison fails and prints it.
    // An empty list would look like a table without rows.
    if (!query.exec(sql))
        return { query.lastError().text() };
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << query.value(i).toString();
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

}

class TestDiscsUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fromVersion4();
    void fromVersion6();
    void fromVersion6WithoutNewLPRow();
    void fromVersion6WithoutRecordFails();
    void fromVersion6WithTypesRenamedAlready();

private:
    // The core schema of today with a disc module of the given version:
    // devices "CD" (1) and "Record" (2), a disc (material 1) on the record
    // and a track (material 2).
    bool buildOld(SorvTest::TestDatabase& db, int version, bool withRecord, QString discType = QString(),
                  const QString& trackType = QStringLiteral("Track"));
    // Takes no database, so the test must have built its old one before. On false, error holds the
    // reason.
    bool apply(QString& error) { return fixture.applyPluginSchema(error); }

    // Shared by the tests: what initTestCase() loads stays in place until cleanupTestCase().
    SorvTest::PluginFixture fixture;
};

void TestDiscsUpgrade::initTestCase()
{
    // The sandbox comes first so that entering the tree and loading the plugin already run with it
    // in place.
    fixture.settings = std::make_unique<SorvTest::SettingsSandbox>();
    QString error;
    QVERIFY2(fixture.enterTree(PluginFile, error), qPrintable(error));
    QVERIFY2(fixture.loadPlugin(error), qPrintable(error));
}

void TestDiscsUpgrade::cleanupTestCase()
{
    fixture.tearDown();
}

// Stops at the first statement that fails and leaves the earlier ones applied, so a caller has to
// check the result before going on. An empty discType means the name that fits the version.
bool TestDiscsUpgrade::buildOld(SorvTest::TestDatabase& db, int version, bool withRecord, QString discType,
                                const QString& trackType)
{
    QString err;
    if (!SorvTest::createCatalogue(db, err))
        return false;
    // Version 4 gets "Audio CD", version 6 gets "Music Device". A caller that passes a name skips
    // this choice.
    if (discType.isEmpty())
        discType = version < 5 ? QStringLiteral("Audio CD") : QStringLiteral("Music Device");
    // The statements run in list order: tables before their rows, and types, genres and
    // manufacturers before the materials that refer to them. The ids are written out because the
    // tests look for them afterwards: disc type 5, track type 6, materials 1 and 2.
    QStringList sql{
        "INSERT INTO dbmoduleversions (module, name, version) VALUES ('cds', 'Music', " + QString::number(version) + ")",
        "CREATE TABLE cds_devices (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(50) NOT NULL, "
        "description VARCHAR(500) NULL) ENGINE=InnoDB",
        "INSERT INTO cds_devices (id, name, description) VALUES (1, 'CD', 'Compact Disc')",
        "INSERT INTO sorvanite_materialtypes (id, name) VALUES (5, '" + discType + "'), (6, '" + trackType + "')",
        "INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Jazz')",
        SorvTest::manufacturersSeed(),
        "INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES (7, 'Me', 'I', '"
            + VSqlDatabase::database().userName() + "', '')",
        "INSERT INTO sorvanite_materials (id, materialtypesId, manufacturersId, genresId, title) VALUES "
        "(1, 5, 1, 1, 'Kind of Blue'), (2, 6, 1, 1, 'So What')",
        "INSERT INTO sorvanite_userownmaterials (materialsId, usersId) VALUES (1, 7), (2, 7)",
        "CREATE TABLE cds_tracks (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, materialsId INT UNSIGNED NOT NULL, "
        "length TIME NULL) ENGINE=InnoDB",
        "INSERT INTO cds_tracks (materialsId, length) VALUES (2, '00:09:22')",
    };
    if (withRecord)
        sql << "INSERT INTO cds_devices (id, name, description) VALUES (2, 'Record', 'Record Description')";
    if (version < 5) {
        // The carrier came from the material type; there was no device column.
        sql << "CREATE TABLE cds_cds (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, materialsId INT UNSIGNED "
               "NOT NULL, discs INT UNSIGNED NULL, publicationDate DATE NULL) ENGINE=InnoDB"
            << "INSERT INTO cds_cds (materialsId, discs, publicationDate) VALUES (1, 1, '1959-08-17')";
    } else {
        // isLP is 1 in both cases, but devicesId follows withRecord: 2 with the record row,
        // otherwise 1, so the disc never names a device that was not inserted.
        sql << "CREATE TABLE cds_cds (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, materialsId INT UNSIGNED "
               "NOT NULL, discs INT UNSIGNED NULL, publicationDate DATE NULL, devicesId INT UNSIGNED NULL, "
               "isLP TINYINT(1) NOT NULL DEFAULT 0) ENGINE=InnoDB"
            << QStringLiteral("INSERT INTO cds_cds (materialsId, discs, publicationDate, devicesId, isLP) "
                              "VALUES (1, 1, '1959-08-17', %1, 1)").arg(withRecord ? 2 : 1);
    }
    for (const QString& statement : qAsConst(sql)) {
        QString error;
        // QVERIFY returns without a value and cannot be used in a bool function, so the failing
        // statement is logged here and the caller's QVERIFY ends the test.
        if (!db.exec(statement, &error)) {
            qWarning() << statement << error;
            return false;
        }
    }
    return true;
}

void TestDiscsUpgrade::fromVersion4()
{
    SorvTest::TestDatabase db;
    QVERIFY(buildOld(db, 4, true));
    QString error;
    QVERIFY2(apply(error), qPrintable(error));

    // The expected 10 is the plugin's current schema version; raising that means changing it here
    // and in fromVersion6().
    QCOMPARE(db.scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module='cds'")).toInt(), 10);
    // The old types carry the keys; the rows the declaration added are gone.
    QCOMPARE(rowsOf(db, QStringLiteral("SELECT id, name FROM sorvanite_materialtypes ORDER BY id")),
             (QStringList{ "5|musicdevice", "6|track" }));
    QCOMPARE(rowsOf(db, QStringLiteral("SELECT materialtypesId FROM sorvanite_materials ORDER BY id")),
             (QStringList{ "5", "6" }));
    // The disc got the CD device; the record became the LP row.
    QCOMPARE(rowsOf(db, QStringLiteral("SELECT devicesId, isLP FROM cds_cds")), QStringList{ "1|0" });
    // The ids are part of the check: the record keeps 2 under its new name, and DVD is 4 with no
    // row 3. A change in which device rows the upgrade inserts, or in their order, can shift that
    // 4.
    QCOMPARE(rowsOf(db, QStringLiteral("SELECT id, name FROM cds_devices ORDER BY id")),
             (QStringList{ "1|CD", "2|LP", "4|DVD" }));

    // The upgraded disc loads as a disc with its device.
    std::unique_ptr<Medium> disc(fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr));
    QVERIFY(disc->load(1, 0));
    QCOMPARE(disc->title(), QStringLiteral("Kind of Blue"));
    // The medium gives the device's name, not its id, so this also covers the way from devicesId 1
    // to the row "CD".
    QCOMPARE(disc->value(QStringLiteral("device"), 0).toString(), QStringLiteral("CD"));
}

void TestDiscsUpgrade::fromVersion6()
{
    SorvTest::TestDatabase db;
    QVERIFY(buildOld(db, 6, true));
    QString error;
    QVERIFY2(apply(error), qPrintable(error));

    QCOMPARE(db.scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module='cds'")).toInt(), 10);
    QCOMPARE(rowsOf(db, QStringLiteral("SELECT id, name FROM sorvanite_materialtypes ORDER BY id")),
             (QStringList{ "5|musicdevice", "6|track" }));
    QCOMPARE(rowsOf(db, QStringLiteral("SELECT name, description FROM cds_devices WHERE id=2")),
             QStringList{ "LP|Long-Playing record" });
    // One LP row among three devices means the record was renamed in place, with no second LP left
    // beside it.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM cds_devices WHERE name='LP'")).toInt(), 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM cds_devices")).toInt(), 3);
    // Unlike a version 4 disc, this one already had a device, and both its columns must come
    // through untouched.
    QCOMPARE(rowsOf(db, QStringLiteral("SELECT devicesId, isLP FROM cds_cds")), QStringList{ "2|1" });

    std::unique_ptr<Medium> track(fixture.plugin->newMedium(QStringLiteral("track"), nullptr));
    QVERIFY(track->load(2, 0));
    QCOMPARE(track->value(QStringLiteral("length"), 0).toString(), QStringLiteral("00:09:22"));

    // Applying again changes nothing.
    const QStringList before = rowsOf(db, QStringLiteral("SELECT id, name FROM cds_devices ORDER BY id"));
    // This second run starts from a database already at version 10.
    QVERIFY2(apply(error), qPrintable(error));
    QCOMPARE(rowsOf(db, QStringLiteral("SELECT id, name FROM cds_devices ORDER BY id")), before);
}

void TestDiscsUpgrade::fromVersion6WithoutNewLPRow()
{
    // An LP row of its own already there: the record row takes the name,
    // and the other one, not added by this upgrade, stays.
    SorvTest::TestDatabase db;
    QVERIFY(buildOld(db, 6, true));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO cds_devices (id, name, description) VALUES (3, 'LP', 'Mine'), "
                                   "(4, 'LP', 'Theirs')")));
    QString error;
    QVERIFY2(apply(error), qPrintable(error));
    // Rows 3 and 4 from above plus the renamed row 2 make three; a cleanup that deleted by name
    // alone would leave fewer.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM cds_devices WHERE name='LP'")).toInt(), 3);
    QCOMPARE(rowsOf(db, QStringLiteral("SELECT id, name FROM sorvanite_materialtypes ORDER BY id")),
             (QStringList{ "5|musicdevice", "6|track" }));
}

void TestDiscsUpgrade::fromVersion6WithoutRecordFails()
{
    SorvTest::TestDatabase db;
    QVERIFY(buildOld(db, 6, false));
    QString error;
    QVERIFY(!apply(error));
    QVERIFY2(error.contains(QStringLiteral("Could not find old record description entry")), qPrintable(error));
    // The version must stay at 6 after the failure, so the database still counts as not upgraded.
    QCOMPARE(db.scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module='cds'")).toInt(), 6);
    // The routine renamed nothing.
    QCOMPARE(db.scalar(QStringLiteral("SELECT name FROM sorvanite_materialtypes WHERE id=5")).toString(),
             QStringLiteral("Music Device"));
}

void TestDiscsUpgrade::fromVersion6WithTypesRenamedAlready()
{
    // Only the devices are left to do: the type rows carry their keys.
    SorvTest::TestDatabase db;
    // Both names are given in their final form, so the upgrade meets types it has nothing to
    // rename in. Rows 5 and 6 must remain the whole table, without duplicates.
    QVERIFY(buildOld(db, 6, true, QStringLiteral("musicdevice"), QStringLiteral("track")));
    QString error;
    QVERIFY2(apply(error), qPrintable(error));
    QCOMPARE(rowsOf(db, QStringLiteral("SELECT id, name FROM sorvanite_materialtypes ORDER BY id")),
             (QStringList{ "5|musicdevice", "6|track" }));
    QCOMPARE(rowsOf(db, QStringLiteral("SELECT id, name FROM cds_devices WHERE id=2")), QStringList{ "2|LP" });
}

QTEST_MAIN(TestDiscsUpgrade)
#include "tst_discsupgrade.moc"
