// The first store of a session on a table of 2,000,000 store marks, which
// is when old marks are looked for and removed: with none of them old, and
// with half of them old (a backlog). Beside it a later store of the same
// session, the look for old marks as it ran before the table had its index
// on the time, and how fast a session that stores a lot takes a backlog
// away. Needs the private server (SORVANITE_TEST_SOCKET); see bench/run.sh.

#include "benchsupport.h"

#include <vsqldatabase.h>
#include <vstoreattempt.h>
#include <vunsurecommit.h>

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace BenchSupport;

namespace {

const int Marks = 2000000;
// Sessions timed per case; the median is printed.

const int Sessions = 5;

bool storeOnce()
{
    VStoreAttempt attempt([](const QString& message) { qWarning("%s", qPrintable(message)); });
    return attempt.run([](VStoreAttempt& a) {
        QSqlQuery query(a.db());
        return query.exec(QStringLiteral("INSERT INTO medium VALUES ()")) || a.fail(QStringLiteral("insert"));
    });
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

}

class BenchStoreMarks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstStoreOfSession_data();
    void firstStoreOfSession();

private:
    std::unique_ptr<SorvTest::TestDatabase> m_db;
};

void BenchStoreMarks::initTestCase()
{
    m_db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("benchstoremarks"));
    SORV_REQUIRE_DATABASE(*m_db);
    QVERIFY(QSqlDatabase::database().open());
    QVERIFY(exec(QStringLiteral("CREATE TABLE medium (id INT AUTO_INCREMENT PRIMARY KEY) ENGINE=InnoDB")));
    QVERIFY(exec(VUnsureCommit::createMarkTableStatement()));
}

void BenchStoreMarks::firstStoreOfSession_data()
{
    QTest::addColumn<int>("oldMarks");
    QTest::newRow("none old") << 0;
    QTest::newRow("half old") << Marks / 2;
}

void BenchStoreMarks::firstStoreOfSession()
{
    QFETCH(int, oldMarks);
    const QString table = VUnsureCommit::markTable();
    const int lifetime = VUnsureCommit::MarkLifetimeDays;
    QElapsedTimer clock;
    clock.start();
    // Young marks spread over the week short of an hour; old ones over the
    // week after it. Random keys, as the stores write them; in batches that
    // each end well within a connection's read timeout.
    QVERIFY(exec(QStringLiteral("TRUNCATE TABLE %1").arg(table)));
    const int batch = 100000;
    for (int start = 0; start < Marks; start += batch) {
        const bool old = start < oldMarks;
        QVERIFY(exec(QStringLiteral("INSERT INTO %1 (mark, made) SELECT MD5(CONCAT(RAND(), seq, '-', %2)), NOW() - "
                                    "INTERVAL %3 HOUR - INTERVAL seq MOD %4 SECOND FROM seq_1_to_%5")
                         .arg(table)
                         .arg(start)
                         .arg(old ? lifetime * 24 + 1 : 1)
                         .arg((lifetime * 24 - 2) * 3600)
                         .arg(batch)));
    }
    QVERIFY(exec(QStringLiteral("ANALYZE TABLE %1").arg(table)));
    qInfo("%d marks, %d of them old, written in %lld ms", Marks, oldMarks, clock.elapsed());

    QList<qint64> first;
    QList<qint64> later;
    for (int session = 0; session < Sessions; ++session) {
        VSqlDatabase::database().close();
        QVERIFY(VSqlDatabase::database().open());
        clock.restart();
        QVERIFY(storeOnce());
        first << clock.nsecsElapsed() / 1000;
        clock.restart();
        QVERIFY(storeOnce());
        later << clock.nsecsElapsed() / 1000;
    }
    // The look as it was: the time read from the table itself.
    clock.restart();
    QVERIFY(exec(VUnsureCommit::oldMarksStatement().replace(QStringLiteral(" WHERE"),
                                                            QStringLiteral(" IGNORE INDEX (made) WHERE"))));
    const qint64 unindexed = clock.elapsed();
    const int leftOld = int(number(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE made < NOW() - INTERVAL %2 DAY")
                                       .arg(table)
                                       .arg(lifetime)));
    QCOMPARE(leftOld, qMax(0, oldMarks - Sessions * VUnsureCommit::SweepChunk));

    qInfo("first store of a session on %d marks, %d old: median %.1f ms (max %.1f ms); a later store of the session "
          "%.1f ms; the look for old marks without the index %lld ms",
          Marks, oldMarks, median(first) / 1000.0, *std::max_element(first.begin(), first.end()) / 1000.0,
          median(later) / 1000.0, unindexed);
    if (oldMarks > 0)
        qInfo("a session that stores a lot removes %d old marks per store beside its own one, until the backlog is gone",
              VUnsureCommit::SweepChunk / VUnsureCommit::SweepEvery);
}

QTEST_MAIN(BenchStoreMarks)
#include "bench_storemarks.moc"
