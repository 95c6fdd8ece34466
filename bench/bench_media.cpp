// Searching a large catalogue through the media model and storing media one
// by one, each against the same statements run directly with QSqlQuery, on
// the server's socket and over a link with a LAN's latency (linkrelay.h).
// Needs the private server (SORVANITE_TEST_SOCKET); see bench/run.sh.

#include "benchsupport.h"
#include "linkrelay.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/sqlconstraint.h"

#include "../tests/support/querythreads.h"
#include "../tests/support/testdatabase.h"
#include "../sorvanite/part/dbinit.h"

#include <vsqldatabase.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QtTest>

#include <malloc.h>

#include <algorithm>
#include <memory>

using namespace BenchSupport;

namespace {

const int CatalogueSize = 100000;

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
const int StoreCount = 1000;

}

class BenchMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void searchCatalogue_data();
    void searchCatalogue();
    void storeMedia_data();
    void storeMedia();
    void cleanupTestCase();

private:

    // The figures of the last run of each benchmark and link, for the
    // closing summary.
    QMap<QString, QString> m_summary;
    // The first search of the process: QtTest runs a benchmark once to warm
    // up before the run it measures, and a user's first search is like it.
    QString m_coldSearch;

    std::unique_ptr<SorvTest::TestDatabase> m_db;
    unsigned m_type = 0;
    unsigned m_manufacturer = 0;
    unsigned m_genre = 0;
};

void BenchMedia::initTestCase()
{
    BENCH_CORE_DATABASE(m_db, "benchmedia");
    QSqlDatabase db = QSqlDatabase::database();
    const QString me = db.userName();
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_users (name, userName) VALUES ('Me', '%1'), ('Other', 'other')")
                     .arg(me)));
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialtypes (name) VALUES ('generic')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_manufacturers (name) VALUES ('Bench Records')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_genres (name) VALUES ('Bench')")));
    m_type = number(QStringLiteral("SELECT id FROM sorvanite_materialtypes"));
    m_manufacturer = number(QStringLiteral("SELECT id FROM sorvanite_manufacturers"));
    m_genre = number(QStringLiteral("SELECT id FROM sorvanite_genres"));
    const unsigned other = number(QStringLiteral("SELECT id FROM sorvanite_users WHERE userName='other'"));

    // The whole catalogue belongs to another user, so the search runs its
    // first step empty and its second step over every row.
    const int batch = 1000;
    for (int start = 0; start < CatalogueSize; start += batch) {
        QStringList rows;
        for (int i = start; i < start + batch; ++i)
            rows << QStringLiteral("(%1, %2, %3, 'Title %4', 9.99, 1, 'Bench medium')")
                        .arg(m_type).arg(m_manufacturer).arg(m_genre).arg(i, 6, 10, QLatin1Char('0'));
        QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materials (materialtypesId, manufacturersId, genresId, "
                                    "title, listPrice, listPriceCurrenciesId, description) VALUES ")
                     + rows.join(QLatin1Char(','))));
    }
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                                "boughtPriceCurrenciesId, evaluation, wish, giftOnly, literatureOnly) "
                                "SELECT id, %1, 0, 1, 0, 0, 0, 0 FROM sorvanite_materials").arg(other)));
    // Statistics of the filled tables, not of the first rows of the bulk insert.
    QVERIFY(exec(QStringLiteral("ANALYZE TABLE sorvanite_materials, sorvanite_userownmaterials")));
    qInfo("an empty exchange with the server on its socket: %.0f µs", medianExchangeMicroseconds());
    db.close();
}

void BenchMedia::searchCatalogue_data()
{
    addLinkRows();
}

void BenchMedia::searchCatalogue()
{
    QFETCH(bool, linked);
    std::unique_ptr<LinkedDefaultConnection> link;
    QVERIFY(routeOverLink(*m_db, linked, link));
    SqlConstraint title;
    title.setConstraint(QStringLiteral("title LIKE ?"));
    title.addBindValue(QStringLiteral("Title%"));

    // Kept open, as the running program keeps it: each row's medium reads
    // its lists over it.
    QVERIFY(QSqlDatabase::database().open());
    Timing model;
    qint64 bytesPerRow = 0;
    qint64 completeMs = -1;
    qint64 completePause = -1;
    QBENCHMARK_ONCE {
        // What the found media hold: a fresh process pays for every new page
        // of it while the rows come in.
        const size_t heapBefore = heapInUse();
        MediaModel results(nullptr, nullptr);
        QElapsedTimer clock;
        QEventLoop loop;
        connect(&results, &QAbstractItemModel::layoutChanged, &loop, [&] {
            if (model.firstMs < 0 && results.rowCount() > 0)
                model.firstMs = clock.elapsed();
            if (results.rowCount() >= CatalogueSize)
                loop.quit();
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(600000);
        clock.start();
        const PauseWatch pauses;
        QVERIFY(results.load({ title }, {}, 0, nullptr));
        loop.exec();
        model.lastMs = clock.elapsed();
        model.longestStallMs = pauses.longestMs();
        model.rows = results.rowCount();
        bytesPerRow = (qint64(heapInUse()) - qint64(heapBefore)) / qMax(1, model.rows);
        // The lists of each medium come after the rows, and the window has
        // to go on turning until they are in too.
        QTRY_VERIFY_WITH_TIMEOUT(!results.isLoading(), 60000);
        bool flushed = false;
        for (int round = 0; round < 40 && !flushed; ++round)
            flushed = SorvTest::flushThread(results.queryThread(), 3);
        QVERIFY(flushed);
        completeMs = clock.elapsed();
        completePause = pauses.longestMs();
    }
    QCOMPARE(model.rows, CatalogueSize);

    // The second step's statement, straight through the driver, three
    // times: the server's own time for it varies by half from one run to
    // the next, so the median of three stands for it.
    Timing direct;
    QList<Timing> directRuns;
    {
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(db.open());
        const unsigned me = number(QStringLiteral("SELECT id FROM sorvanite_users WHERE userName='%1'").arg(db.userName()));
        for (int run = 0; run < 3; ++run) {
            Timing timing;
            QElapsedTimer clock;
            clock.start();
            QSqlQuery query(db);
            // The very statement of the search's second step, unowned media included.
            query.prepare(QStringLiteral(
                "SELECT * FROM viewmaterials WHERE title LIKE ? AND  (usersId<>? OR usersId IS NULL) ORDER BY title"));
            query.addBindValue(QStringLiteral("Title%"));
            query.addBindValue(me);
            QVERIFY(query.exec());
            readTimed(query, clock, timing);
            QCOMPARE(timing.rows, CatalogueSize);
            directRuns << timing;
        }
        db.close();
    }
    auto median = [&directRuns](qint64 Timing::*field) {
        QList<qint64> values;
        for (const Timing& run : qAsConst(directRuns))
            values << run.*field;
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    };
    direct.firstMs = median(&Timing::firstMs);
    direct.lastMs = median(&Timing::lastMs);
    qInfo("direct runs, first / last row: %lld / %lld, %lld / %lld, %lld / %lld ms", directRuns[0].firstMs,
          directRuns[0].lastMs, directRuns[1].firstMs, directRuns[1].lastMs, directRuns[2].firstMs,
          directRuns[2].lastMs);

    qInfo("search over %d media: model first rows %lld ms, last %lld ms, longest pause of the event loop %lld ms; "
          "direct first %lld ms, last %lld ms; ratio first %s, last %s",
          CatalogueSize, model.firstMs, model.lastMs, model.longestStallMs, direct.firstMs, direct.lastMs,
          qPrintable(ratio(model.firstMs, direct.firstMs)), qPrintable(ratio(model.lastMs, direct.lastMs)));
    qInfo("memory held per found medium at the last row: %lld bytes", bytesPerRow);
    qInfo("every medium complete (its lists) after %lld ms; longest pause of the event loop until then %lld ms",
          completeMs, completePause);
    const QString figures = QStringLiteral("search first rows ratio %1, search last row ratio %2, longest pause of "
                                           "the event loop %3 ms (%4 ms until every medium is complete)")
                                .arg(ratio(model.firstMs, direct.firstMs), ratio(model.lastMs, direct.lastMs))
                                .arg(model.longestStallMs)
                                .arg(completePause);
    if (m_coldSearch.isEmpty())
        m_coldSearch = figures;
    m_summary[QStringLiteral("search, ") + QLatin1String(QTest::currentDataTag())] = figures;
}

void BenchMedia::storeMedia_data()
{
    addLinkRows();
}

void BenchMedia::storeMedia()
{
    QFETCH(bool, linked);
    std::unique_ptr<LinkedDefaultConnection> link;
    QVERIFY(routeOverLink(*m_db, linked, link));
    // Kept open, as the running program keeps it.
    QVERIFY(QSqlDatabase::database().open());
    qint64 mediaMs = 0;
    qint64 directMs = 0;
    // QtTest may call a benchmark function more than once.
    static int runs = 0;
    ++runs;
    const QString pattern = QStringLiteral("Stored %1-%").arg(runs);
    QSqlDatabase db = QSqlDatabase::database();
    const unsigned me = number(QStringLiteral("SELECT id FROM sorvanite_users WHERE userName='%1'").arg(db.userName()));
    // The same two rows per medium, each medium in a transaction of its own.
    QSqlQuery material(db);
    QSqlQuery owner(db);
    QVERIFY(material.prepare(directMaterialInsert()));
    QVERIFY(owner.prepare(directOwnerInsert()));
    // The program's stores and the direct ones take turns in blocks, so that
    // both meet the server in the same state.
    const int block = StoreCount / 10;
    CpuTime mediaCpu;
    CpuTime directCpu;
    QBENCHMARK_ONCE {
        for (int start = 0; start < StoreCount; start += block) {
            QElapsedTimer clock;
            CpuTime cpu = CpuTime::start();
            clock.start();
            for (int i = start; i < start + block; ++i) {
                Medium medium;
                medium.setTitle(QStringLiteral("Stored %1-%2").arg(runs).arg(i));
                medium.setType(m_type, false);
                medium.setManufacturer(m_manufacturer, false);
                medium.setGenre(m_genre, false);
                medium.setListPrice(12.5);
                QVERIFY(medium.store(true, true));
            }
            mediaMs += clock.elapsed();
            mediaCpu.add(cpu);

            cpu = CpuTime::start();
            clock.restart();
            for (int i = start; i < start + block; ++i) {
                db.transaction();
                material.bindValue(QStringLiteral(":materialtypesId"), m_type);
                material.bindValue(QStringLiteral(":manufacturersId"), m_manufacturer);
                material.bindValue(QStringLiteral(":genresId"), m_genre);
                material.bindValue(QStringLiteral(":title"), QStringLiteral("Direct %1").arg(i));
                material.bindValue(QStringLiteral(":listPrice"), 12.5);
                material.bindValue(QStringLiteral(":listPriceCurrenciesId"), 1u);
                material.bindValue(QStringLiteral(":description"), QString(""));
                material.bindValue(QStringLiteral(":image"), QByteArray());
                QVERIFY2(material.exec(), qPrintable(material.lastError().text()));
                owner.bindValue(QStringLiteral(":materialsId"), material.lastInsertId());
                owner.bindValue(QStringLiteral(":usersId"), me);
                QVERIFY2(owner.exec(), qPrintable(owner.lastError().text()));
                QVERIFY(db.commit());
            }
            directMs += clock.elapsed();
            directCpu.add(cpu);
        }
    }
    QCOMPARE(number(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title LIKE '%1'").arg(pattern)),
             unsigned(StoreCount));

    qInfo("storing %d media: Medium::store %lld ms, direct INSERTs %lld ms, ratio %s", StoreCount, mediaMs, directMs,
          qPrintable(ratio(mediaMs, directMs)));
    qInfo("processor time per medium: Medium::store %s; direct %s", qPrintable(mediaCpu.per(StoreCount)),
          qPrintable(directCpu.per(StoreCount)));
    m_summary[QStringLiteral("store, ") + QLatin1String(QTest::currentDataTag())] =
        QStringLiteral("store of %1 media ratio %2").arg(StoreCount).arg(ratio(mediaMs, directMs));
}

void BenchMedia::cleanupTestCase()
{
    // The figures of the last run of each benchmark, one line a link.
    for (const QString& link : { QStringLiteral("socket"), linkTag() }) {
        qInfo("summary on the %s, model against raw statements: %s; %s", qPrintable(link),
              qPrintable(m_summary.value(QStringLiteral("search, ") + link, QStringLiteral("search not run"))),
              qPrintable(m_summary.value(QStringLiteral("store, ") + link, QStringLiteral("store not run"))));
    }
    if (!m_coldSearch.isEmpty())
        qInfo("first search of the process (before any memory is reused): %s", qPrintable(m_coldSearch));
}

QTEST_MAIN(BenchMedia)
#include "bench_media.moc"
