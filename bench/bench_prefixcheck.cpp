// The manufacturer-prefix check over a large catalogue, through its own thread
// and worker connection, against the same SELECTs run directly with QSqlQuery
// in the same run. Needs the private server (SORVANITE_TEST_SOCKET) and the
// runtime tree as working directory for the validator plug-ins; see
// bench/run.sh.

#include "benchsupport.h"

#include "views/checkmanufacturers.h"

#include "../tests/support/settingssandbox.h"
#include "../tests/support/testdatabase.h"
#include "../sorvanite/part/dbinit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace BenchSupport;

namespace {

// 100,000 media over 300 manufacturers gives each of them 333 or 334 EANs, well above the two
// numbers a pair needs before directRound sends its second SELECT for it.
const int MediaCount = 100000;
const int ManufacturerCount = 300;
const int Rounds = 5;

// A valid EAN-13: the manufacturer's company prefix, an item number, the check digit.
QString ean(int manufacturer, int item)
{
    // The base must be exactly 12 digits, as the loop below reads 12. The field width 5 is only a
    // minimum, so the manufacturer has to stay below 100000; the item is cut to five digits by the
    // modulo, which turns item 100000 into 00000.
    const QString base = QStringLiteral("40%1%2").arg(manufacturer, 5, 10, QLatin1Char('0')).arg(item % 100000, 5, 10,
                                                                                                 QLatin1Char('0'));
    // Weights run 1, 3, 1, 3 from the left. Manufacturer 2 with item 1 gives 400000200001, the sum
    // 4 + 2 + 3*1 = 9 and the check digit 1, so 4000002000011.
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += base.at(i).digitValue() * (i % 2 ? 3 : 1);
    // The outer modulo turns 10 into 0 when the sum is a multiple of ten, which keeps the check
    // digit a single character.
    return base + QString::number((10 - sum % 10) % 10);
}

// Takes a copy, so sorting leaves the caller's rounds in order. An empty list gives 0, an even
// count the upper of the two middle values; with five rounds it is the third smallest, so one slow
// round does not move it.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}

// initTestCase fills the catalogue once, and prefixCheck then runs one check that stores the
// prefixes, followed by rounds that time a threaded check and the plain SELECTs in turn. The later
// rounds depend on the rows the first check left in sorvanite_manufacturersmins.
class BenchPrefixCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void prefixCheck();

private:
    // One check through the thread; its time in ms, or -1 when it failed.
    double threadedRound();
    // The check's SELECTs, one after the other on the default connection.
    double directRound(int* statements);

    // Members, so that both outlast initTestCase and still hold while prefixCheck runs. Being
    // declared last, the database is destroyed first.
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
};

void BenchPrefixCheck::initTestCase()
{
    // The path is relative to the working directory. A failure here ends initTestCase, and QtTest
    // then does not run prefixCheck.
    if (!QDir(QStringLiteral("plugins/minvalidator")).exists())
        QFAIL("Run from the runtime tree (build/runtime), which holds plugins/minvalidator.");
    m_settings = std::make_unique<SorvTest::SettingsSandbox>();
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);
    BENCH_CORE_DATABASE(m_db, "benchprefix");
    QSqlDatabase db = QSqlDatabase::database();
    const unsigned eanType = number(QStringLiteral("SELECT id FROM sorvanite_mintypes WHERE name='EAN'"));
    QVERIFY2(eanType != 0, "No EAN type: the validator plug-ins were not found.");

    QElapsedTimer fill;
    fill.start();
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialtypes (name) VALUES ('generic')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_manufacturers (name) "
                                "SELECT CONCAT('Manufacturer ', LPAD(seq, 4, '0')) FROM seq_1_to_%1")
                     .arg(ManufacturerCount)));
    // The ids are given explicitly so that the EAN rows below can be worked out from the id alone.
    // MOD binds tighter than the plus, as % does in C++: medium 299 belongs to manufacturer 300,
    // medium 300 to manufacturer 1. This counts on the manufacturers being numbered from 1 without
    // gaps.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, manufacturersId, title) "
                                "SELECT seq, 1, 1 + seq MOD %1, CONCAT('Title ', seq) FROM seq_1_to_%2")
                     .arg(ManufacturerCount)
                     .arg(MediaCount)));
    // Every medium one EAN of its manufacturer's company prefix.
    const int batch = 5000;
    // Twenty INSERTs of 5000 rows, the last starting at id 95001. The second condition of the
    // inner loop matters only if MediaCount stops being a multiple of the batch.
    for (int start = 1; start <= MediaCount; start += batch) {
        QStringList rows;
        for (int id = start; id < start + batch && id <= MediaCount; ++id)
            rows << QStringLiteral("(%1, %2, '%3')").arg(id).arg(eanType).arg(ean(1 + id % ManufacturerCount, id));
        QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) VALUES ")
                     + rows.join(QLatin1Char(','))));
    }
    db.close();
    qInfo("catalogue of %d media with one EAN each, %d manufacturers, %u MIN types, filled in %lld ms", MediaCount,
          ManufacturerCount, number(QStringLiteral("SELECT COUNT(*) FROM sorvanite_mintypes")), fill.elapsed());
}

double BenchPrefixCheck::threadedRound()
{
    CheckManufacturers thread;
    // Connection and spy have to be in place before start(), or the start or the result could be
    // missed.
    connect(&thread, &QThread::started, &thread, &CheckManufacturers::runChecks);
    QSignalSpy finished(&thread, &CheckManufacturers::finished);
    QElapsedTimer clock;
    clock.start();
    thread.start();
    // Runs the event loop of the calling thread until the signal arrives, for ten minutes at most.
    const bool ended = finished.wait(600000);
    // Read before quit() and wait(), so the time includes starting the thread but not winding it
    // down.
    const double ms = clock.nsecsElapsed() / 1e6;
    thread.quit();
    // A QThread must not be destroyed while it is still running, and this one is a local object.
    thread.wait();
    // After a timeout the spy may be empty; testing ended first keeps at(0) from reaching into an
    // empty list. The signal's bool argument decides whether the time counts.
    return ended && finished.at(0).at(0).toBool() ? ms : -1;
}

double BenchPrefixCheck::directRound(int* statements)
{
    // The caller opens the connection beforehand, so connecting is not part of the measured time.
    QSqlDatabase db = QSqlDatabase::database();
    QElapsedTimer clock;
    clock.start();
    *statements = 0;
    QSqlQuery query(db);
    QMap<unsigned, QString> types;
    QMap<unsigned, QString> manufacturers;
    query.exec(QStringLiteral("SELECT id, name FROM sorvanite_mintypes ORDER BY id"));
    while (query.next())
        types.insert(query.value(0).toUInt(), query.value(1).toString());
    query.exec(QStringLiteral("SELECT id, name FROM sorvanite_manufacturers ORDER BY id"));
    while (query.next())
        manufacturers.insert(query.value(0).toUInt(), query.value(1).toString());
    *statements += 2;
    // One SELECT for each pair of type and manufacturer, including pairs without any number. With
    // T types and 300 manufacturers, of which each has numbers of the EAN type only, the count
    // comes to 2 + 300*T + 300.
    for (auto type = types.cbegin(); type != types.cend(); ++type) {
        for (auto m = manufacturers.cbegin(); m != manufacturers.cend(); ++m) {
            query.exec(QStringLiteral("SELECT mins.min   FROM sorvanite_materialhasmins mins,    sorvanite_materials "
                                      "mats  WHERE mins.materialsId=mats.id    AND mats.manufacturersId=%1    "
                                      "AND mins.mintypesId=%2")
                           .arg(m.key())
                           .arg(type.key()));
            QStringList numbers;
            while (query.next())
                numbers << query.value(0).toString();
            ++*statements;
            // A pair with fewer than two numbers gets no second SELECT and adds only one to the
            // count.
            if (numbers.size() < 2)
                continue;
            query.exec(QStringLiteral("SELECT characteristic FROM sorvanite_manufacturersmins  "
                                      "WHERE manufacturersId=%1 AND mintypesId=%2")
                           .arg(m.key())
                           .arg(type.key()));
            // The rows are fetched to the end so that reading them is timed too; the list itself
            // is dropped with the iteration.
            while (query.next())
                numbers << query.value(0).toString();
            ++*statements;
        }
    }
    return clock.nsecsElapsed() / 1e6;
}

void BenchPrefixCheck::prefixCheck()
{
    // The first check stores every manufacturer's prefixes; the later ones
    // find them stored, as a check after a single edit does.
    const double first = threadedRound();
    QVERIFY2(first >= 0, "the first check failed");
    const unsigned prefixes = number(QStringLiteral("SELECT COUNT(*) FROM sorvanite_manufacturersmins"));
    // Expects on average at least one stored prefix per manufacturer, so the repeated rounds do
    // not run against an empty table.
    QVERIFY(prefixes >= unsigned(ManufacturerCount));

    std::vector<double> threaded;
    std::vector<double> direct;
    // Set anew by each directRound, so the figure printed at the end is the count of the last
    // round, not a sum.
    int statements = 0;
    QSqlDatabase db = QSqlDatabase::database();
    // Threaded and direct rounds alternate, so a slow spell of the server is likelier to touch
    // both medians than just one.
    for (int round = 0; round < Rounds; ++round) {
        const double t = threadedRound();
        QVERIFY2(t >= 0, "a check failed");
        threaded.push_back(t);
        QVERIFY(db.open());
        direct.push_back(directRound(&statements));
        db.close();
    }
    // The repeated checks must leave the number of stored prefixes as it was; otherwise they would
    // have been timed doing different work from round to round.
    QCOMPARE(number(QStringLiteral("SELECT COUNT(*) FROM sorvanite_manufacturersmins")), prefixes);

    const double t = median(threaded);
    const double d = median(direct);
    qInfo("prefix check over %d media, %d manufacturers: first check (stores %u prefixes) %.1f ms", MediaCount,
          ManufacturerCount, prefixes, first);
    qInfo("  repeated check through the thread: median %.1f ms over %d rounds; its %d SELECTs directly: median "
          "%.1f ms; ratio %s",
          t, Rounds, statements, d, qPrintable(ratio(t, d)));
}

QTEST_MAIN(BenchPrefixCheck)
#include "bench_prefixcheck.moc"
