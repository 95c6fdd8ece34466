// A medium's cover and description of any size that the server's packet
// limit lets through are stored, byte for byte, whichever form the statement
// takes; what the server cannot take in one statement is told as too large,
// with its size and the limit, and the connection stays; once the
// administrator raised the limit, Save again stores it without a restart.
// The test runs a server of its own, whose max_allowed_packet it sets.

#include "model/medium.h"

#include <catalogue.h>
#include <privateserver.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>
#include "testpaths.h"

#include <vfileservice.h>
#include <vsqldatabase.h>
#include <vstoreattempt.h>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

const char* const SeedStatements[] = {
    "INSERT INTO sorvanite_materialtypes (id, name) VALUES (1, 'generic')",
    "INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Rock')",
};

// A square of random pixels, which no encoding makes small.
QImage noiseImage(int side, quint32 seed)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    return image;
}

// A cover whose bytes, as the store writes them, lie between least and most.
QImage coverOf(qint64 least, qint64 most)
{
    int small = 16;
    int large = 4096;
    while (small < large) {
        const int side = (small + large) / 2;
        Medium probe;
        probe.setImage(noiseImage(side, 3));
        const qint64 bytes = probe.imageToByteArray().size();
        if (bytes < least)
            small = side + 1;
        else if (bytes > most)
            large = side - 1;
        else
            return noiseImage(side, 3);
    }
    return QImage();
}

// ASCII of some variety, a byte a character.
QString descriptionOf(int characters)
{
    QString text;
    text.reserve(characters);
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog; 0123456789. ");
    while (text.size() < characters)
        text += words;
    text.truncate(characters);
    return text;
}

QString md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

}

class TestLargeValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void newMediumOfAnySize_data();
    void newMediumOfAnySize();
    void changedCoverTooLarge();
    void limitRaisedBetweenSaves_data();
    void limitRaisedBetweenSaves();

private:
    // The server's limit for the sessions opened from now on, and the
    // program's connection opened anew under it.
    bool limitTo(qint64 bytes);
    void fill(Medium* medium, const QString& title);
    QString storedDigests(unsigned id) const;
    int count(const QString& sql) const { return db->scalar(sql).toInt(); }

    SorvTest::PrivateServer server;
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> inRuntime;
    std::unique_ptr<SorvTest::TestDatabase> db;
};

void TestLargeValues::initTestCase()
{
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    qputenv("SORVANITE_TEST_SOCKET", server.socket().toLocal8Bit());
    settings = std::make_unique<SorvTest::SettingsSandbox>();
    // The schema's MIN types and the file service come from the runtime tree.
    inRuntime = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(SorvTest::runtimePath());
    VFileService::setPluginDirectory(SorvTest::runtimePath("/plugins/fileservice"));
    VFileService::reloadServices();
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("largevalues"));
    SORV_REQUIRE_CATALOGUE(*db);
    for (const char* sql : SeedStatements)
        QVERIFY(db->exec(QString::fromUtf8(sql)));
    QVERIFY(SorvTest::seedManufacturers(*db));
    QVERIFY(SorvTest::seedUser(*db, VSqlDatabase::database().userName()));
}

void TestLargeValues::cleanupTestCase()
{
    VSqlDatabase::database().close();
    db.reset();
    inRuntime.reset();
    settings.reset();
    server.stop();
}

void TestLargeValues::init()
{
    QVERIFY(limitTo(16 * MiB));
}

bool TestLargeValues::limitTo(qint64 bytes)
{
    if (!db->exec(QStringLiteral("SET GLOBAL max_allowed_packet = %1").arg(bytes)))
        return false;
    VSqlDatabase::database().close();
    if (!VSqlDatabase::database().open())
        return false;
    QSqlQuery query(VSqlDatabase::database());
    return query.exec(QStringLiteral("SELECT @@SESSION.max_allowed_packet")) && query.next()
        && query.value(0).toLongLong() == bytes;
}

void TestLargeValues::fill(Medium* medium, const QString& title)
{
    medium->setTitle(title);
    medium->setType(1u, false);
    medium->setManufacturer(1u, false);
    medium->setGenre(1u, false);
}

QString TestLargeValues::storedDigests(unsigned id) const
{
    return db->scalar(QStringLiteral("SELECT CONCAT(MD5(description), ':', MD5(image)) FROM sorvanite_materials "
                                     "WHERE id=%1")
                          .arg(id))
        .toString();
}

void TestLargeValues::newMediumOfAnySize_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("coverLeast");
    QTest::addColumn<qint64>("coverMost");
    QTest::addColumn<int>("description");
    QTest::addColumn<bool>("fits");

    // As hexadecimal in a plain statement each of these takes twice its
    // size, more than the limit; bound, it fits.
    QTest::newRow("700,000-byte cover at 1 MiB") << MiB << qint64(650000) << qint64(750000) << 0 << true;
    QTest::newRow("cover of 1 MiB at 2 MiB") << 2 * MiB << MiB << MiB + 200 * KiB << 0 << true;
    QTest::newRow("600,000-character description at 1 MiB") << MiB << qint64(0) << qint64(0) << 600000 << true;
    QTest::newRow("8.5 MB description at 16 MiB") << 16 * MiB << qint64(0) << qint64(0) << 8500000 << true;
    QTest::newRow("cover just below 1 MiB at 1 MiB") << MiB << MiB - 40 * KiB << MiB - 8 * KiB << 0 << true;
    QTest::newRow("small values at 1 MiB") << MiB << qint64(1000) << qint64(20000) << 500 << true;
    // Larger than the server takes in any form.
    QTest::newRow("1.5 MiB cover at 1 MiB") << MiB << MiB + 400 * KiB << MiB + 600 * KiB << 0 << false;
    QTest::newRow("cover and description together above 1 MiB")
        << MiB << qint64(560000) << qint64(620000) << 560000 << false;
}

void TestLargeValues::newMediumOfAnySize()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, coverLeast);
    QFETCH(qint64, coverMost);
    QFETCH(int, description);
    QFETCH(bool, fits);

    Medium medium;
    fill(&medium, QStringLiteral("Large"));
    if (coverMost > 0) {
        const QImage cover = coverOf(coverLeast, coverMost);
        QVERIFY(!cover.isNull());
        medium.setImage(cover);
    }
    medium.setPlainDescription(descriptionOf(description));
    const QByteArray cover = medium.imageToByteArray();
    QVERIFY(limitTo(limit));
    const int before = count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials"));
    QSignalSpy errors(&medium, &Medium::error);

    const bool stored = medium.store(true, true);
    if (fits) {
        QVERIFY2(stored, qPrintable(errors.value(0).value(0).toString()));
        QCOMPARE(storedDigests(medium.id()),
                 md5(medium.description().toUtf8()) + QLatin1Char(':') + md5(cover.isNull() ? QByteArray("") : cover));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE materialsId=%1 AND "
                                      "usersId=1")
                           .arg(medium.id())),
                 1);
        return;
    }
    QVERIFY(!stored);
    QCOMPARE(errors.size(), 1);
    const QString told = errors.first().first().toString();
    // In words, with the size and the limit; the connection was not lost.
    QVERIFY2(told.contains(QStringLiteral("max_allowed_packet")) && told.contains(QStringLiteral("1.00 MiB"))
                 && !told.contains(VStoreAttempt::connectionLostText()),
             qPrintable(told));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), before);
    QCOMPARE(medium.id(), 0u);
    // Save again: told the same, never a lost connection.
    QVERIFY(!medium.store(true, true));
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors.last().first().toString(), told);
    // The same session stores what fits.
    Medium small;
    fill(&small, QStringLiteral("Small"));
    QSignalSpy smallErrors(&small, &Medium::error);
    QVERIFY2(small.store(true, true), qPrintable(smallErrors.value(0).value(0).toString()));
}

// A stored medium whose cover is changed to one the server cannot take:
// told as too large, the stored cover stays; a change that fits is stored.
void TestLargeValues::changedCoverTooLarge()
{
    QVERIFY(limitTo(MiB));
    Medium medium;
    fill(&medium, QStringLiteral("Changed"));
    medium.setImage(coverOf(600000, 700000));
    QSignalSpy errors(&medium, &Medium::error);
    QVERIFY2(medium.store(true, true), qPrintable(errors.value(0).value(0).toString()));
    const QString digests = storedDigests(medium.id());

    medium.setImage(coverOf(MiB + 400 * KiB, MiB + 600 * KiB));
    QVERIFY(!medium.store(false, true));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().first().toString().contains(QStringLiteral("max_allowed_packet")),
             qPrintable(errors.first().first().toString()));
    QCOMPARE(storedDigests(medium.id()), digests);

    medium.setImage(coverOf(800000, 900000));
    medium.setTitle(QStringLiteral("Changed again"));
    QVERIFY2(medium.store(false, true), qPrintable(errors.last().first().toString()));
    QCOMPARE(db->scalar(QStringLiteral("SELECT CONCAT(title, ':', MD5(image)) FROM sorvanite_materials WHERE id=%1")
                            .arg(medium.id()))
                 .toString(),
             QStringLiteral("Changed again:") + md5(medium.imageToByteArray()));
}

void TestLargeValues::limitRaisedBetweenSaves_data()
{
    QTest::addColumn<bool>("stored"); // a stored medium whose cover changes

    QTest::newRow("new medium") << false;
    QTest::newRow("stored medium, cover changed") << true;
}

// The administrator raises the server's limit while the program runs (its
// session keeps the old one): Save again stores the medium as it is, byte
// for byte, and the refusal before said that no restart is needed.
void TestLargeValues::limitRaisedBetweenSaves()
{
    QFETCH(bool, stored);

    QVERIFY(limitTo(MiB));
    Medium medium;
    fill(&medium, QStringLiteral("Raised"));
    QSignalSpy errors(&medium, &Medium::error);
    if (stored) {
        medium.setImage(coverOf(600000, 700000));
        QVERIFY2(medium.store(true, true), qPrintable(errors.value(0).value(0).toString()));
    }
    medium.setImage(coverOf(MiB + 400 * KiB, MiB + 600 * KiB));
    medium.setPlainDescription(descriptionOf(300000));
    const int before = count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials"));

    QVERIFY(!medium.store(!stored, true));
    QCOMPARE(errors.size(), 1);
    const QString told = errors.first().first().toString();
    QVERIFY2(told.contains(QStringLiteral("more than the 1.00 MiB")) && told.contains(QStringLiteral("max_allowed_packet"))
                 && told.contains(QStringLiteral("need not be restarted")),
             qPrintable(told));

    QVERIFY(db->exec(QStringLiteral("SET GLOBAL max_allowed_packet = %1").arg(16 * MiB)));
    QVERIFY2(medium.store(!stored, true), qPrintable(errors.last().first().toString()));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), before + (stored ? 0 : 1));
    QCOMPARE(storedDigests(medium.id()),
             md5(medium.description().toUtf8()) + QLatin1Char(':') + md5(medium.imageToByteArray()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE materialsId=%1").arg(medium.id())), 1);
}

QTEST_MAIN(TestLargeValues)
#include "tst_largevalues.moc"
