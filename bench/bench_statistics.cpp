// The statistics panel of the overview page over a large catalogue (counting
// and drawing both charts) against its two counting statements run directly.
// Needs the private server (SORVANITE_TEST_SOCKET); see bench/run.sh.

#include "benchsupport.h"

#include "model/mediaplugin.h"
#include "views/statisticssummary.h"

#include "../sorvanite/views/tests/tst_summaryfixture.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace BenchSupport;

namespace {

// A multiple of the batch size below, so the filling loop writes exactly this many media.
const int CatalogueSize = 100000;
const int Types = 5;
const int Users = 20;

// The join leaves out a type that has no media, so a full result has one row per type only because
// each type is given some.
const char* const TypeCount = "SELECT COUNT(mats.id), types.name   FROM viewmaterials mats, sorvanite_materialtypes types  "
                              "WHERE mats.materialtypesId=types.id  GROUP BY materialtypesId  "
                              "ORDER BY COUNT(mats.id) DESC, types.name ASC";
// Counts ownerships by user; a user who owns nothing yields no row, which is why the data has to
// give each of the 20 users a medium.
const char* const UserCount = "SELECT COUNT(mats.id), users.name, users.givenName  FROM viewmaterials mats, "
                              "sorvanite_users users  WHERE mats.usersId=users.id  GROUP BY mats.usersId  "
                              "ORDER BY COUNT(mats.id) DESC, users.name ASC";

// Both counts, every row read; the number of rows.
int countDirectly()
{
    int rows = 0;
    for (const char* sql : { TypeCount, UserCount }) {
        QSqlQuery query(QSqlDatabase::database());
        if (!query.exec(QString::fromLatin1(sql)))
            return -1;
        // The values are converted and dropped so that the direct side also pays for fetching
        // them. A failed statement returns -1, which can't equal the expected count.
        while (query.next()) {
            query.value(0).toInt();
            query.value(1).toString();
            ++rows;
        }
    }
    return rows;
}

}

class BenchStatistics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buildPanel();

private:
    std::unique_ptr<SorvTest::TestDatabase> m_db;
};

void BenchStatistics::initTestCase()
{
    BENCH_CORE_DATABASE(m_db, "benchstatistics");
    QSqlDatabase db = QSqlDatabase::database();
    for (int type = 1; type <= Types; ++type)
        QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialtypes (id, name) VALUES (%1, 'type%1')").arg(type)));
    for (int user = 1; user <= Users; ++user)
        QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName) VALUES"
                                    " (%1, 'User %1', 'Given', 'user%1')").arg(user)));

    const int batch = 1000;
    for (int start = 0; start < CatalogueSize; start += batch) {
        QStringList rows;
        // Ids start at 1 and types go round: i = 0 and i = 5 both get type 1, so each of the 5
        // types ends up with 20,000 media.
        for (int i = start; i < start + batch; ++i)
            rows << QStringLiteral("(%1, %2, 'Title %3')").arg(i + 1).arg(i % Types + 1).arg(i);
        QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, title) VALUES ")
                     + rows.join(QLatin1Char(','))));
    }
    // Every tenth medium belongs to nobody; every seventh has a second owner.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                                "boughtPriceCurrenciesId, evaluation, wish, giftOnly, literatureOnly) "
                                "SELECT id, MOD(id, %1) + 1, 0, 1, 0, 0, 0, 0 FROM sorvanite_materials WHERE MOD(id, 10) <> 0")
                     .arg(Users)));
    // This insert also completes the users. The first one skips ids ending in 0, so MOD(id, 20) +
    // 1 never gives users 1 and 11. Here id 119 gives MOD(120, 20) + 1 = 1 and id 49 gives MOD(50,
    // 20) + 1 = 11. Without these rows the count below would be two short.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                                "boughtPriceCurrenciesId, evaluation, wish, giftOnly, literatureOnly) "
                                "SELECT id, MOD(id + 1, %1) + 1, 0, 1, 0, 0, 0, 0 FROM sorvanite_materials "
                                "WHERE MOD(id, 10) <> 0 AND MOD(id, 7) = 0")
                     .arg(Users)));
    // Once untimed, so that neither side pays for a cold server.
    QCOMPARE(countDirectly(), Types + Users);
    // Closes the default connection that the macro opened; buildPanel() opens it again for itself.
    db.close();
}

void BenchStatistics::buildPanel()
{
    // Kept open, as the running program keeps it.
    QVERIFY(QSqlDatabase::database().open());
    QMap<QString, QStringList> names;
    // The keys repeat the type names stored by initTestCase().
    for (int type = 1; type <= Types; ++type)
        names.insert(QStringLiteral("type%1").arg(type), { QStringLiteral("Type %1").arg(type), QString() });
    SummaryTest::Labeller naming(names);
    qint64 panelMs = -1;
    // One run only, and the clock is read before the panel leaves its scope, so its destruction
    // isn't counted.
    QBENCHMARK_ONCE {
        QElapsedTimer clock;
        clock.start();
        StatisticsSummary panel({ &naming });
        panelMs = clock.elapsed();
    }

    qint64 directMs = -1;
    {
        QElapsedTimer clock;
        clock.start();
        // A wrong count returns from the test here, before any figures are printed.
        QCOMPARE(countDirectly(), Types + Users);
        directMs = clock.elapsed();
    }

    // With a direct time of 0 ms the ratio is printed as n/a.
    qInfo("statistics over %d media: panel (two counts, two charts) %lld ms, direct counts %lld ms, ratio %s",
          CatalogueSize, panelMs, directMs, qPrintable(ratio(panelMs, directMs)));
}

QTEST_MAIN(BenchStatistics)
#include "bench_statistics.moc"
