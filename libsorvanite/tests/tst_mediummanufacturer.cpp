/*
 * Checks how a medium comes by its manufacturer and its cover picture. Setting a number is
 * expected to search the prefixes in the test database first and, where those settle nothing and
 * the setting allows it, to ask a manufacturer server, played by a local HTTP server. Several
 * candidates lead to a dialog that the test answers itself. Covers come from a second local
 * server, a chosen file or the catalogue. The database, server and settings are shared, and init()
 * resets them before each data row, so a test makes its changes before it calls setMIN() or
 * setImage().
 */
#include "editor/mediumimagewidget.h"
#include "min/manufacturermodel.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "min/minvalidator.h"
#include "testpaths.h"

#include <catalogue.h>
#include <dialoganswerer.h>
#include <httpserver.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include <vfiledialog.h>
#include <vnetworkaccessmanager.h>
#include <vquerythread.h>
#include <vscaledimage.h>
#include <vsearchbutton.h>
#include <vsqldatabase.h>

#include <QBuffer>
#include <QInputDialog>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The prefixes in the test rows are matched against this number: "4006381" and "4006381333" begin
// it, "4006381339" differs from it in the tenth digit.
const char* const Ean = "4006381333931";

// The reply of the manufacturer server: entries "name:score:prefix count".
QByteArray reply(const QString& base, const QStringList& entries)
{
    // The server's own address is part of the XML namespace, so the reply has to be built with the
    // base the program was given. Names go in unescaped and must hold neither markup nor a colon.
    QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manuserver xmlns=\"%1/manuserver\">"
                                  "<response><result>true</result><message>ok</message>").arg(base);
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        body += QStringLiteral("<manufacturer><name>%1</name><relevance>%2</relevance>").arg(parts.at(0), parts.at(1));
        // Without a third part an entry gets one prefix, 4006380. "Beta:40:2" gets two, 4006380
        // and 4006381.
        for (int i = 0; i < parts.value(2, QStringLiteral("1")).toInt(); ++i)
            body += QStringLiteral("<prefix type=\"EAN\">400638%1</prefix>").arg(i);
        body += QStringLiteral("</manufacturer>");
    }
    body += QStringLiteral("</response></manuserver>");
    return body.toUtf8();
}

QImage coverPicture()
{
    // The tests recognise this picture by its size, 40 x 30, which also survives the lossy JPEG
    // encoding where a comparison of pixels would not.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    return picture;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A JPEG brought to `size` bytes by what follows its end marker, which
// readers skip: a cover as large as a camera's.
QByteArray padded(const QByteArray& jpeg, qint64 size)
{
    // The picture itself stays readable, only the byte count grows. A size below that of the JPEG
    // adds nothing and returns it as it is.
    return jpeg + QByteArray(int(size - jpeg.size()), '\0');
}

// The body in pieces without a Content-Length: ended by closing the
// connection, or in chunks.
SorvTest::HttpResponse streamedCover(int status, const QByteArray& body, const QByteArray& contentType, bool chunked)
{
    // The position and the end flag are shared pointers because the lambda outlives this call and
    // may be copied: all copies must go on from the same place. Each call of streamedCover() makes
    // a new pair, so every response starts at the first byte.
    auto sent = std::make_shared<int>(0);
    auto ended = std::make_shared<bool>(false);
    auto next = [body, chunked, sent, ended]() -> QByteArray {
        if (*ended)
            return QByteArray();
        // Past the end mid() gives an empty array. Unchunked, that empty piece is itself the end
        // of the body.
        const QByteArray data = body.mid(*sent, 64 * 1024);
        *sent += data.size();
        if (!chunked)
            return data;
        if (data.isEmpty()) {
            *ended = true;
            // A chunk of size zero ends a chunked body. The flag set before it makes the next call
            // return nothing, otherwise this end mark would be sent over and over.
            return QByteArrayLiteral("0\r\n\r\n");
        }
        // Chunk sizes are hexadecimal: a full piece of 65536 bytes goes out as "10000", line end,
        // data, line end.
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    };
    SorvTest::HttpResponse response = SorvTest::HttpResponse::streamed(status, next, 0, contentType);
    // The client needs this header to take the chunk sizes out again; without it they would count
    // as part of the picture.
    if (chunked)
        response.setHeader("Transfer-Encoding", "chunked");
    return response;
}

}

// Qt Test runs init() before every row of a test with a _data() slot, so rows do not see each
// other's prefixes, requests or settings.
class TestMediumManufacturer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> inRuntime;
    std::unique_ptr<SorvTest::TestDatabase> db;
    std::unique_ptr<SorvTest::HttpServer> server;
    // Read by the server's handler when a request arrives, not when the route is set up: a test
    // changes it before setMIN() and the next reply follows.
    QStringList replyEntries;

    // Needs a server that is already listening, since the port is part of the address.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort()); }
    void addPrefixes(const QStringList& prefixes);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void lookUpByPrefix_data();
    void lookUpByPrefix();
    void typeIdOfThreadedMedium();
    void silentServer();
    void choiceOfSeveral_data();
    void choiceOfSeveral();
    void noValidatorOutlivesLookUp();
    void coverFromAddress_data();
    void coverFromAddress();
    void largeCoversNotFetched_data();
    void largeCoversNotFetched();
};

void TestMediumManufacturer::initTestCase()
{
    // Set up before anything else here, because the tests write the sendMINRanges setting, which
    // must land in the sandbox.
    settings = std::make_unique<SorvTest::SettingsSandbox>();
    // The validator plug-ins that give the prefix bounds.
    inRuntime = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(SorvTest::runtimePath());
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("mediummanu"));
    SORV_REQUIRE_CATALOGUE(*db);

    server = std::make_unique<SorvTest::HttpServer>();
    // The handler captures this and builds the reply anew for each request, so it picks up the
    // replyEntries of the running test.
    server->route("POST", QStringLiteral("/submit.php"), [this](const SorvTest::HttpRequest&) {
        return SorvTest::HttpResponse(200, reply(base(), replyEntries), "text/xml; charset=UTF-8");
    });
    QVERIFY(server->start());
    // Possible only after start(), when the port is known. The base is static and holds for all
    // models until cleanupTestCase() clears it.
    ManufacturerModel::setServerBase(base());
}

void TestMediumManufacturer::cleanupTestCase()
{
    // Server base and timeout are static in ManufacturerModel, so they are put back by hand. The
    // default connection is closed before the test database object it was configured from is
    // destroyed.
    ManufacturerModel::setServerBase(QString());
    ManufacturerModel::setNetworkTimeout(0);
    VSqlDatabase::database().close();
    db.reset();
}

void TestMediumManufacturer::init()
{
    db->configureDefault();
    // MySQL refuses to truncate a table that a foreign key refers to while the checks are on. The
    // switch belongs to the session, so it has to be set on the connection that truncates.
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    // TRUNCATE also starts the id counter again, which a DELETE would not do. The tests name
    // manufacturers by fixed ids, such as 1 for Acme.
    for (const char* table : { "sorvanite_manufacturersmins", "sorvanite_manufacturers" })
        QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    QVERIFY(SorvTest::seedManufacturers(*db, { QStringLiteral("Beta"), QStringLiteral("Gamma") }));
    // Undoes silentServer(), which leaves the server mute and the network timeout at 300.
    server->setMode(SorvTest::HttpServer::Normal);
    // The tests compare exact request counts, so each row has to start from zero.
    server->clearRequests();
    // The usual answer is one manufacturer, which is taken without a dialog. Tests that want a
    // choice replace the list.
    replyEntries = QStringList{ QStringLiteral("Beta:70") };
    QSettings().setValue(QStringLiteral("sendMINRanges"), true);
    ManufacturerModel::setNetworkTimeout(0);
}

void TestMediumManufacturer::addPrefixes(const QStringList& prefixes)
{
    // An entry is "manufacturer id:prefix": "1:4006381" stores the prefix 4006381 for manufacturer
    // 1. The id of the EAN type is looked up by name within the INSERT, so no number for it is
    // fixed here.
    for (const QString& entry : prefixes) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_manufacturersmins (manufacturersId, mintypesId, "
                                        "characteristic) SELECT %1, id, '%2' FROM sorvanite_mintypes WHERE name='EAN'")
                             .arg(parts.at(0), parts.at(1))));
    }
}

void TestMediumManufacturer::lookUpByPrefix_data()
{
    QTest::addColumn<QStringList>("prefixes");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("consent");
    QTest::addColumn<bool>("presetManufacturer");
    QTest::addColumn<QString>("expected");
    // How many requests the server must have seen: 0 proves that the answer came from the
    // database, or that nothing was asked at all.
    QTest::addColumn<int>("requests");

    QTest::newRow("seven digits found at the shortest length")
        << QStringList{ "1:4006381" } << Ean << "EAN" << true << false << "Acme" << 0;
    // Both prefixes share their first nine digits, 400638133, so a search by these or fewer finds
    // two manufacturers and cannot decide. Beta comes from the reply that init() prepared, and has
    // no prefix row of its own here.
    QTest::newRow("two rows at every length: the server answers")
        << QStringList{ "1:4006381333", "3:4006381339" } << Ean << "EAN" << true << false << "Beta" << 1;
    // The same undecided prefixes as above, but the user does not allow sending: no request goes
    // out and the manufacturer stays empty.
    QTest::newRow("two rows at every length, no consent")
        << QStringList{ "1:4006381333", "3:4006381339" } << Ean << "EAN" << false << false << "" << 0;
    QTest::newRow("a type without prefix bounds")
        << QStringList{ "1:4006381" } << "349913599X" << "ISBN-10" << true << false << "" << 0;
    // The prefix points to Acme, so Gamma can only remain if the manufacturer already set is left
    // alone.
    QTest::newRow("a medium with a manufacturer asks nothing")
        << QStringList{ "1:4006381" } << Ean << "EAN" << true << true << "Gamma" << 0;
}

void TestMediumManufacturer::lookUpByPrefix()
{
    QFETCH(QStringList, prefixes);
    QFETCH(QString, min);
    QFETCH(QString, type);
    QFETCH(bool, consent);
    QFETCH(bool, presetManufacturer);
    QFETCH(QString, expected);
    QFETCH(int, requests);

    addPrefixes(prefixes);
    QSettings().setValue(QStringLiteral("sendMINRanges"), consent);
    Medium medium;
    // Has to come before setMIN(), which starts the look-up.
    if (presetManufacturer)
        medium.setManufacturer(QStringLiteral("Gamma"), true);
    medium.setMIN(min, type);
    // Only a server's answer needs the event loop. In the other rows the comparison below runs
    // right after setMIN(), so a result from the database must be there when the call returns.
    if (requests > 0)
        QTRY_COMPARE(medium.manufacturerName(), expected);
    QCOMPARE(medium.manufacturerName(), expected);
    // Id and name have to agree: an id other than 0 exactly where a name is expected.
    QCOMPARE(medium.manufacturer() != 0, !expected.isEmpty());
    QCOMPARE(server->requestCount(), requests);
    // The request carries the whole number, not just one of the prefixes tried in the database.
    if (requests > 0)
        QVERIFY(server->requests().at(0).body.contains(QByteArray("<prefix>") + Ean + "</prefix>"));
}

void TestMediumManufacturer::typeIdOfThreadedMedium()
{
    addPrefixes(QStringList{ QStringLiteral("1:4006381") });
    VQueryThread thread;
    thread.start();
    QVERIFY(thread.waitForStart());
    // The thread needs a connection of its own, as a Qt SQL connection may be used only in the
    // thread that created it. It is given the settings of the default one.
    const VSqlDatabase main = VSqlDatabase::database();
    thread.dbSetup(main.databaseName(), main.userName(), main.password(), main.hostName(), main.driverName());
    QObject blocker;
    // The MIN's own type look-up waits behind this on the thread.
    thread.execQuery(&blocker, QStringLiteral("sleep"), QStringLiteral("SELECT SLEEP(1)"));

    // Declared after the thread, so the medium is destroyed first and does not outlive the thread
    // it was given.
    Medium medium(&thread);
    medium.setMIN(QString::fromLatin1(Ean), QStringLiteral("EAN"));
    // Compared without waiting: the thread still sleeps for a second, so the manufacturer must be
    // found without the type id that is queued behind the sleep.
    QCOMPARE(medium.manufacturer(), 1u);
    QCOMPARE(medium.manufacturerName(), QStringLiteral("Acme"));
    QCOMPARE(server->requestCount(), 0);
}

void TestMediumManufacturer::silentServer()
{
    server->setMode(SorvTest::HttpServer::NeverAnswer);
    // Set before setMIN(), so that the request made there gives up after 300 ms, well within the
    // five seconds waited below.
    ManufacturerModel::setNetworkTimeout(300);
    Medium medium;
    medium.setMIN(QString::fromLatin1(Ean), QStringLiteral("EAN"));
    // init() left no prefixes, so setMIN() has to ask the server. The request is a child of the
    // medium as soon as the call returns, and the spy is in place before the event loop can
    // deliver its end.
    auto* request = medium.findChild<ManufacturerModel*>();
    QVERIFY(request);
    QSignalSpy finished(request, &ManufacturerModel::sendFinished);
    QVERIFY(finished.wait(5000));
    // A null model in the signal stands for "no manufacturer found". The cast gives both sides the
    // same type, as QCOMPARE requires.
    QCOMPARE(finished.at(0).at(0).value<ManufacturerModel*>(), static_cast<ManufacturerModel*>(nullptr));
    QCOMPARE(medium.manufacturer(), 0u);
    QCOMPARE(medium.manufacturerName(), QString());
    // The spent request goes with the event loop.
    QTRY_VERIFY(!medium.findChild<ManufacturerModel*>());
}

void TestMediumManufacturer::choiceOfSeveral_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("expected");

    // Highest score first, and equal scores by name: Beta and Gamma both have 40, so Beta stands
    // at index 1 and is the one chosen.
    QTest::newRow("by score, then by name") << QStringList{ "Beta:40", "Acme:90", "Gamma:40" } << 1
                                            << QStringList{ "Acme (90%)", "Beta (40%)", "Gamma (40%)" } << "Beta";
    // Acme comes with 90 and again with 10. Only the later entry is offered, which moves Acme
    // behind Beta to index 1.
    QTest::newRow("a later entry of the same name wins")
        << QStringList{ "Acme:90", "Beta:40", "Acme:10" } << 1 << QStringList{ "Beta (40%)", "Acme (10%)" } << "Acme";
    // A choice of -1 makes the handler reject the dialog, which must leave the medium without a
    // manufacturer.
    QTest::newRow("cancelled") << QStringList{ "Beta:40", "Acme:90" } << -1
                               << QStringList{ "Acme (90%)", "Beta (40%)" } << "";
    // The third part gives Beta two prefixes. It is still offered, at index 1, but choosing it
    // sets nothing.
    QTest::newRow("a manufacturer with two prefixes is not taken")
        << QStringList{ "Beta:40:2", "Acme:90" } << 1 << QStringList{ "Acme (90%)", "Beta (40%)" } << "";
}

void TestMediumManufacturer::choiceOfSeveral()
{
    QFETCH(QStringList, entries);
    QFETCH(int, choice);
    QFETCH(QStringList, offered);
    QFETCH(QString, expected);

    replyEntries = entries;
    QStringList shown;
    SorvTest::DialogAnswerer answerer;
    // Runs while the dialog is open and keeps the offered entries for the comparison below. The
    // locals are captured by reference, and as answerer is declared after shown, it is gone before
    // the list is.
    answerer.answerWith([&](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        if (!input)
            return;
        shown = input->comboBoxItems();
        if (choice < 0) {
            input->reject();
            return;
        }
        input->setTextValue(shown.value(choice));
        input->accept();
    });
    Medium medium;
    medium.setMIN(QString::fromLatin1(Ean), QStringLiteral("EAN"));
    QVERIFY(answerer.waitForAnswered(1, 10000));
    QCOMPARE(answerer.answered().at(0).title, QStringLiteral("Found more than one manufacturer."));
    QCOMPARE(shown, offered);
    // The request disappears once the answer has been dealt with. Without this wait the rows that
    // expect no name could pass before the choice had any effect.
    QTRY_VERIFY(!medium.findChild<ManufacturerModel*>());
    QCOMPARE(medium.manufacturerName(), expected);
    QCOMPARE(medium.manufacturer() != 0, !expected.isEmpty());
}

void TestMediumManufacturer::noValidatorOutlivesLookUp()
{
    // Without consent no request is started, so the 200 look-ups end in the database, where init()
    // left no prefix to match.
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);
    Medium medium;
    for (int i = 0; i < 200; ++i)
        medium.setMIN(QString::fromLatin1(Ean), QStringLiteral("EAN"));
    QCOMPARE(medium.manufacturer(), 0u);
    // Counted while the medium still lives and without running the event loop here, so a validator
    // kept by the medium would show up.
    QCOMPARE(MINValidator::instanceCount(), 0);
}

void TestMediumManufacturer::coverFromAddress_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");
    // "length": Content-Length sent; "closed": none, the connection closes
    // after the body; "chunked"; "silent": accepted, never answered;
    // "unreachable": nothing listens; "none": no address at all.
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<QSize>("taken");    // the cover's size; empty: the cover stays as it was
    QTest::addColumn<QString>("message"); // %1: the address; empty: none

    const QByteArray png = encoded(coverPicture(), "PNG");
    const QByteArray jpeg = encoded(coverPicture(), "JPG");
    // The sizes keep clear of the 8 MB limit, 8388608 bytes: 7.5 MB are 7864320 bytes and must
    // pass, 9.2 MB are 9646899 and must not.
    const qint64 megabyte = 1024 * 1024;
    // The %1 is kept through the joining of the texts and filled in by coverFromAddress(), as the
    // port is known only there.
    const QString fetchFailed = QStringLiteral("The cover image at %1 could not be fetched:\n");
    const QString tooLarge = fetchFailed + QStringLiteral("It is larger than 8 MB.");

    QTest::newRow("an image") << png << QByteArray("image/png") << 200 << "length" << QSize(40, 30) << "";
    QTest::newRow("an image without length") << png << QByteArray("image/png") << 200 << "closed" << QSize(40, 30)
                                             << "";
    QTest::newRow("an image in chunks") << png << QByteArray("image/png") << 200 << "chunked" << QSize(40, 30) << "";
    // Far above any real cover, still within the reply limit.
    QTest::newRow("7.5 MB") << padded(jpeg, qint64(7.5 * megabyte)) << QByteArray("image/jpeg") << 200 << "length"
                            << QSize(40, 30) << "";
    QTest::newRow("9.2 MB, length announced") << padded(jpeg, qint64(9.2 * megabyte)) << QByteArray("image/jpeg")
                                              << 200 << "length" << QSize() << tooLarge;
    // With no length announced, the size shows only as the data arrives, so the limit has to hold
    // during the transfer too.
    QTest::newRow("9.2 MB, connection closed") << padded(jpeg, qint64(9.2 * megabyte)) << QByteArray("image/jpeg")
                                               << 200 << "closed" << QSize() << tooLarge;
    QTest::newRow("13.4 MB, length announced") << padded(jpeg, qint64(13.4 * megabyte)) << QByteArray("image/jpeg")
                                               << 200 << "length" << QSize() << tooLarge;
    QTest::newRow("13.4 MB, chunked") << padded(jpeg, qint64(13.4 * megabyte)) << QByteArray("image/jpeg") << 200
                                      << "chunked" << QSize() << tooLarge;
    QTest::newRow("not found") << QByteArray("<html><body>Not here</body></html>") << QByteArray("text/html")
                               << 404 << "length" << QSize() << fetchFailed + QStringLiteral("The server answered 404 Not Found.");
    QTest::newRow("unreachable") << QByteArray() << QByteArray() << 0 << "unreachable" << QSize()
                                 << fetchFailed + QStringLiteral("Connection refused");
    QTest::newRow("a server that never answers") << png << QByteArray("image/png") << 200 << "silent" << QSize()
                                                 << fetchFailed + QStringLiteral("The server did not answer in time.");
    // The fetch itself succeeds with status 200. The failure comes later, in reading the body as a
    // picture, and has its own message.
    QTest::newRow("a page") << QByteArray("<html><body>No cover</body></html>") << QByteArray("text/html") << 200
                            << "length" << QSize() << QStringLiteral("The cover image at %1 could not be read as an image.");
    QTest::newRow("no address") << QByteArray() << QByteArray() << 0 << "none" << QSize() << "";
}

// A search plug-in gives the address; the user sees the cover or reads why
// there is none, through the list the medium is shown in.
void TestMediumManufacturer::coverFromAddress()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    QFETCH(QString, delivery);
    QFETCH(QSize, taken);
    QFETCH(QString, message);

    // A server for each row, apart from the shared one, so its request count starts at zero.
    SorvTest::HttpServer covers;
    covers.route("GET", QStringLiteral("/cover"), [=](const SorvTest::HttpRequest&) {
        if (delivery == QLatin1String("silent"))
            return SorvTest::HttpResponse::neverAnswer();
        if (delivery == QLatin1String("length"))
            return SorvTest::HttpResponse(status, body, contentType);
        return streamedCover(status, body, contentType, delivery == QLatin1String("chunked"));
    });
    QVERIFY(covers.start());
    QString address = covers.url(QStringLiteral("/cover")).toString();
    if (delivery == QLatin1String("unreachable")) {
        // A port that was free a moment ago: nothing listens there now.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The port is read while the probe still listens. The probe closes at the end of this
        // block, before the fetch starts, and the connection is then refused.
        address = QStringLiteral("http://127.0.0.1:%1/cover").arg(probe.serverPort());
    } else if (delivery == QLatin1String("none")) {
        address.clear();
    }
    // Without a transfer timeout a silent server keeps the fetch open for good.
    VNetworkAccessManager::setTransferTimeoutForTesting(delivery == QLatin1String("silent") ? 300 : 0);
    // A failing QVERIFY or QCOMPARE returns from the test early. The guard takes the static
    // timeout back even then, so that later rows do not run with 300 ms.
    const auto restore = qScopeGuard([] { VNetworkAccessManager::setTransferTimeoutForTesting(0); });

    MediaModel listing(static_cast<VQueryThread*>(nullptr));
    auto* medium = new Medium;
    // 4 x 3 pixels, so the old cover cannot be mistaken for the fetched one of 40 x 30.
    const QImage before = coverPicture().scaled(4, 3);
    medium->setImage(before);
    listing.addMedium(medium);
    // Both spies start after the first cover is set and the medium is in the list, so they record
    // only what the address brings about.
    QSignalSpy changed(medium, &Medium::changed);
    QSignalSpy told(&listing, &VAbstractItemModel::information);
    medium->setImage(address);
    auto* reply = medium->findChild<QNetworkReply*>();
    if (delivery == QLatin1String("none")) {
        QVERIFY(!reply);
    } else {
        QVERIFY(reply);
        QSignalSpy done(reply, &QNetworkReply::finished);
        // A reply that has already finished sends no further signal, and waiting for one would run
        // into the 20 seconds. Nothing is waited for after this: message and picture must be in
        // place once the reply has finished.
        QVERIFY(reply->isFinished() || done.wait(20000));
        QCOMPARE(covers.requestCount(), delivery == QLatin1String("unreachable") ? 0 : 1);
    }

    // The texts are taken from the list, not from the medium, so a message counts only if the list
    // passes it on.
    QStringList texts;
    for (const QList<QVariant>& signal : qAsConst(told))
        texts << signal.at(0).toString();
    QCOMPARE(texts, message.isEmpty() ? QStringList() : QStringList { message.arg(address) });
    // A cover that is taken is announced exactly once, and a failed fetch not at all. QSize() is
    // -1 x -1 and so counts as empty.
    QCOMPARE(changed.size(), taken.isEmpty() ? 0 : 1);
    if (taken.isEmpty()) {
        QCOMPARE(medium->image(), before);
        return;
    }
    QCOMPARE(medium->image().size(), taken);
    // JPEG is stored as it came, anything else as one fresh JPEG encoding.
    if (contentType == "image/jpeg")
        QCOMPARE(medium->imageToByteArray(), body);
    else
        QVERIFY(medium->imageToByteArray().startsWith("\xFF\xD8\xFF"));
}

void TestMediumManufacturer::largeCoversNotFetched_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("chosen file") << "file";
    QTest::newRow("stored in the catalogue") << "catalogue";
}

// The reply limit holds a fetch only: a cover as large from a file or from
// the catalogue is shown as before.
void TestMediumManufacturer::largeCoversNotFetched()
{
    QFETCH(QString, source);
    // The same 9646899 bytes that the rows of coverFromAddress() refuse, so only the source makes
    // the difference.
    const QByteArray cover = padded(encoded(coverPicture(), "JPG"), qint64(9.2 * 1024 * 1024));

    Medium medium;
    QSignalSpy errors(&medium, &Medium::error);
    if (source == QLatin1String("file")) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("cover.jpg"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(cover), qint64(cover.size()));
        // Closing writes out what is still buffered, so the widget reads the complete file.
        out.close();
        // Stands in for the file dialog, which would otherwise wait for a user. The handler is
        // static, and the guard after it removes it however the block is left.
        VFileDialog::setHandler([file](bool, const QString&, const QString&, const QString&) { return file; });
        const auto restore = qScopeGuard([] { VFileDialog::setHandler(VFileDialog::Handler()); });
        MediumImageWidget field(&medium);
        QSignalSpy fieldErrors(&field, &VWidget::error);
        field.findChild<VSearchButton*>()->click();
        QVERIFY(fieldErrors.isEmpty());
        QCOMPARE(field.findChild<VScaledImage*>(QStringLiteral("scaledImage"))->image().size(), QSize(40, 30));
        // Hands the picture over from the widget to the medium, whose size is checked at the end
        // for both sources.
        QVERIFY(field.store(false));
    } else {
        // The row is written directly, past the program's own saving, so only load() is tested.
        // The bound value carries the zero bytes of the padding without any quoting.
        QSqlQuery insert(db->admin());
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO sorvanite_materials (title, image) VALUES ('Large cover', ?)")));
        insert.addBindValue(cover);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        QVERIFY(medium.load(insert.lastInsertId().toUInt(), 0));
        // Stored again as it came.
        QCOMPARE(medium.imageToByteArray(), cover);
    }
    QVERIFY(errors.isEmpty());
    QCOMPARE(medium.image().size(), QSize(40, 30));
}

// The class with Q_OBJECT stands in a .cpp, so the code that moc generates for it has to be
// included after its definition.
QTEST_MAIN(TestMediumManufacturer)
#include "tst_mediummanufacturer.moc"
