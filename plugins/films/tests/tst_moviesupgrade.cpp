// A movie database of version 1, built by hand, brought up to the current
// version: the old type row, under its display name, becomes the key.

#include "moviefixture.h"

#include <schemachecks.h>
#include <vsqltable.h>

#include <QScopeGuard>
#include <QSqlQuery>

using namespace SchemaChecks;

class TestMoviesUpgrade : public QObject
{
    Q_OBJECT

private:
    MovieTest::Fixture fixture;
    QSqlDatabase db() const { return fixture.db->admin(); }
    // Version 1: the plug-in's tables, the type stored as `typeName` with
    // id 5, a movie of that type, and the module's version row.
    void buildVersionOne(const QString& typeName);

private slots:
    void initTestCase() { fixture.setUp(QStringLiteral("moviesupgrade"), false); }
    void init();
    void cleanupTestCase() { fixture.tearDown(); }

    void oldTypeRowBecomesKey();
    void typeUnderOtherLanguageStops();
    void routineStoredWithItsVersion();
};

void TestMoviesUpgrade::init()
{
    fixture.db->configureDefault();
    QSqlQuery query(db());
    QVERIFY(query.exec(QStringLiteral("DROP VIEW IF EXISTS movies_viewmovies")));
    QVERIFY(query.exec(QStringLiteral("DROP TABLE IF EXISTS movies_movies, movies_devices")));
    QVERIFY(query.exec(QStringLiteral("DELETE FROM dbmoduleversions WHERE module='movies'")));
    QVERIFY(query.exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    for (const char* table : { "sorvanite_materials", "sorvanite_materialtypes", "sorvanite_materialpersonsroles" })
        QVERIFY(query.exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
    QVERIFY(query.exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
}

void TestMoviesUpgrade::buildVersionOne(const QString& typeName)
{
    std::unique_ptr<VSetupWizardObject> wizard(fixture.plugin->wizardObject());
    VSqlInit* schema = qobject_cast<VSetupWizardDB*>(wizard.get())->schema();
    QSqlQuery query(db());
    for (const VSqlTable* table : schema->tables()) {
        if (table->isPrefixed())
            QVERIFY2(query.exec(table->sqlCreateStatement(0)), qPrintable(query.lastError().text()));
    }
    const QStringList sql{
        "INSERT INTO sorvanite_materialtypes (id, name) VALUES (3, 'book'), (5, '" + typeName + "')",
        "INSERT INTO sorvanite_materials (id, materialtypesId, title) VALUES (1, 5, 'Nosferatu'), (2, 3, 'A book')",
        "INSERT INTO movies_devices (id, name, description) VALUES (1, 'DVD', 'Digital Versatile Disc'), "
        "(2, 'VHS', 'Video tape')",
        "INSERT INTO movies_movies (materialsId, publicationDate, devicesId) VALUES (1, '1922-03-04', 2)",
        "INSERT INTO dbmoduleversions (module, name, version) VALUES ('movies', 'Movie', 1)",
    };
    for (const QString& statement : sql)
        QVERIFY2(query.exec(statement), qPrintable(query.lastError().text() + '\n' + statement));
}

void TestMoviesUpgrade::oldTypeRowBecomesKey()
{
    buildVersionOne(QStringLiteral("Movie"));
    QString error;
    QVERIFY2(fixture.applyPluginSchema(error), qPrintable(error));

    QCOMPARE(joined(rows(db(), QStringLiteral("SELECT id, name FROM sorvanite_materialtypes ORDER BY id"))),
             (QStringList{ "3|book", "5|movie" }));
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT materialtypesId FROM sorvanite_materials WHERE id=1")).toInt(), 5);
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module='movies'")).toInt(), 5);
    // The user's own devices stay; the missing declared one is added.
    QCOMPARE(joined(rows(db(), QStringLiteral("SELECT name FROM movies_devices ORDER BY name"))),
             (QStringList{ "DVD", "File", "VHS" }));
    QCOMPARE(joined(rows(db(), QStringLiteral("SELECT title, publicationDate, devicesId FROM movies_viewmovies"))),
             QStringList{ "Nosferatu|1922-03-04|2" });
    QCOMPARE(column(db(), QStringLiteral("SELECT name FROM sorvanite_materialpersonsroles ORDER BY id")),
             (QStringList{ "Actor", "Director" }));

    // A medium of the old row loads as a movie.
    std::unique_ptr<Medium> movie(fixture.plugin->newMedium(QStringLiteral("movie"), nullptr));
    QCOMPARE(movie->type(), 5u);
}

void TestMoviesUpgrade::typeUnderOtherLanguageStops()
{
    // Written under another language than the current one: the routine
    // cannot find the row and gives no reason of its own.
    buildVersionOne(QStringLiteral("Film"));
    QString error;
    QVERIFY(!fixture.applyPluginSchema(error));
    QVERIFY2(!error.contains(QLatin1String("movie entry")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("version 2")), qPrintable(error));
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module='movies'")).toInt(), 1);
    QCOMPARE(joined(rows(db(), QStringLiteral("SELECT id, name FROM sorvanite_materialtypes ORDER BY id"))),
             (QStringList{ "3|book", "5|Film", "6|movie" }));
}

// The routine's rows and its version are stored together: where its version
// cannot be stored, nothing of it is, and the next start runs it once more and
// ends as one run. Run again after its rows alone were stored, it would find
// no old type row and stop every start.
void TestMoviesUpgrade::routineStoredWithItsVersion()
{
    buildVersionOne(QStringLiteral("Movie"));
    QVERIFY(fixture.db->exec(QStringLiteral(
        "CREATE TRIGGER hold_version BEFORE UPDATE ON dbmoduleversions FOR EACH ROW "
        "IF NEW.module = 'movies' AND NEW.version = 2 THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'version held'; END IF")));
    const auto dropTrigger = qScopeGuard([&] { fixture.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS hold_version")); });
    const QString types = QStringLiteral("SELECT id, name FROM sorvanite_materialtypes WHERE id < 6 ORDER BY id");
    QString error;
    QVERIFY(!fixture.applyPluginSchema(error));
    QVERIFY2(error.contains(QLatin1String("version held")), qPrintable(error));
    QCOMPARE(joined(rows(db(), types)), (QStringList{ "3|book", "5|Movie" }));
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module='movies'")).toInt(), 1);

    QVERIFY(fixture.db->exec(QStringLiteral("DROP TRIGGER hold_version")));
    QVERIFY2(fixture.applyPluginSchema(error), qPrintable(error));
    QCOMPARE(joined(rows(db(), QStringLiteral("SELECT id, name FROM sorvanite_materialtypes ORDER BY id"))),
             (QStringList{ "3|book", "5|movie" }));
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module='movies'")).toInt(), 5);
}

QTEST_MAIN(TestMoviesUpgrade)
#include "tst_moviesupgrade.moc"
