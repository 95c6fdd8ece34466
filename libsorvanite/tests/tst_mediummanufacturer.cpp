#include "min/manufacturermodel.h"
#include "model/medium.h"
#include "min/minvalidator.h"
#include "testpaths.h"

#include <catalogue.h>
#include <dialoganswerer.h>
#include <httpserver.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include <vnetworkaccessmanager.h>
#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QBuffer>
#include <QInputDialog>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const char* const Ean = "4006381333931";

// The reply of the manufacturer server: entries "name:score:prefix count".
QByteArray reply(const QString& base, const QStringList& entries)
{
    QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manuserver xmlns=\"%1/manuserver\">"
                                  "<response><result>true</result><message>ok</message>").arg(base);
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        body += QStringLiteral("<manufacturer><name>%1</name><relevance>%2</relevance>").arg(parts.at(0), parts.at(1));
        for (int i = 0; i < parts.value(2, QStringLiteral("1")).toInt(); ++i)
            body += QStringLiteral("<prefix type=\"EAN\">400638%1</prefix>").arg(i);
        body += QStringLiteral("</manufacturer>");
    }
    body += QStringLiteral("</response></manuserver>");
    return body.toUtf8();
}

}

class TestMediumManufacturer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> inRuntime;
    std::unique_ptr<SorvTest::TestDatabase> db;
    std::unique_ptr<SorvTest::HttpServer> server;
    QStringList replyEntries;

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
};

void TestMediumManufacturer::initTestCase()
{
    settings = std::make_unique<SorvTest::SettingsSandbox>();
    // The validator plug-ins that give the prefix bounds.
    inRuntime = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(SorvTest::runtimePath());
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("mediummanu"));
    SORV_REQUIRE_CATALOGUE(*db);

    server = std::make_unique<SorvTest::HttpServer>();
    server->route("POST", QStringLiteral("/submit.php"), [this](const SorvTest::HttpRequest&) {
        return SorvTest::HttpResponse(200, reply(base(), replyEntries), "text/xml; charset=UTF-8");
    });
    QVERIFY(server->start());
    ManufacturerModel::setServerBase(base());
}

void TestMediumManufacturer::cleanupTestCase()
{
    ManufacturerModel::setServerBase(QString());
    ManufacturerModel::setNetworkTimeout(0);
    VSqlDatabase::database().close();
    db.reset();
}

void TestMediumManufacturer::init()
{
    db->configureDefault();
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    for (const char* table : { "sorvanite_manufacturersmins", "sorvanite_manufacturers" })
        QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    QVERIFY(SorvTest::seedManufacturers(*db, { QStringLiteral("Beta"), QStringLiteral("Gamma") }));
    server->setMode(SorvTest::HttpServer::Normal);
    server->clearRequests();
    replyEntries = QStringList{ QStringLiteral("Beta:70") };
    QSettings().setValue(QStringLiteral("sendMINRanges"), true);
    ManufacturerModel::setNetworkTimeout(0);
}

void TestMediumManufacturer::addPrefixes(const QStringList& prefixes)
{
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
    QTest::addColumn<int>("requests");

    QTest::newRow("seven digits found at the shortest length")
        << QStringList{ "1:4006381" } << Ean << "EAN" << true << false << "Acme" << 0;
    QTest::newRow("two rows at every length: the server answers")
        << QStringList{ "1:4006381333", "3:4006381339" } << Ean << "EAN" << true << false << "Beta" << 1;
    QTest::newRow("two rows at every length, no consent")
        << QStringList{ "1:4006381333", "3:4006381339" } << Ean << "EAN" << false << false << "" << 0;
    QTest::newRow("a type without prefix bounds")
        << QStringList{ "1:4006381" } << "349913599X" << "ISBN-10" << true << false << "" << 0;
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
    if (presetManufacturer)
        medium.setManufacturer(QStringLiteral("Gamma"), true);
    medium.setMIN(min, type);
    if (requests > 0)
        QTRY_COMPARE(medium.manufacturerName(), expected);
    QCOMPARE(medium.manufacturerName(), expected);
    QCOMPARE(medium.manufacturer() != 0, !expected.isEmpty());
    QCOMPARE(server->requestCount(), requests);
    if (requests > 0)
        QVERIFY(server->requests().at(0).body.contains(QByteArray("<prefix>") + Ean + "</prefix>"));
}

void TestMediumManufacturer::typeIdOfThreadedMedium()
{
    addPrefixes(QStringList{ QStringLiteral("1:4006381") });
    VQueryThread thread;
    thread.start();
    QVERIFY(thread.waitForStart());
    const VSqlDatabase main = VSqlDatabase::database();
    thread.dbSetup(main.databaseName(), main.userName(), main.password(), main.hostName(), main.driverName());
    QObject blocker;
    // The MIN's own type look-up waits behind this on the thread.
    thread.execQuery(&blocker, QStringLiteral("sleep"), QStringLiteral("SELECT SLEEP(1)"));

    Medium medium(&thread);
    medium.setMIN(QString::fromLatin1(Ean), QStringLiteral("EAN"));
    QCOMPARE(medium.manufacturer(), 1u);
    QCOMPARE(medium.manufacturerName(), QStringLiteral("Acme"));
    QCOMPARE(server->requestCount(), 0);
}

void TestMediumManufacturer::silentServer()
{
    server->setMode(SorvTest::HttpServer::NeverAnswer);
    ManufacturerModel::setNetworkTimeout(300);
    Medium medium;
    medium.setMIN(QString::fromLatin1(Ean), QStringLiteral("EAN"));
    auto* request = medium.findChild<ManufacturerModel*>();
    QVERIFY(request);
    QSignalSpy finished(request, &ManufacturerModel::sendFinished);
    QVERIFY(finished.wait(5000));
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

    QTest::newRow("by score, then by name") << QStringList{ "Beta:40", "Acme:90", "Gamma:40" } << 1
                                            << QStringList{ "Acme (90%)", "Beta (40%)", "Gamma (40%)" } << "Beta";
    QTest::newRow("a later entry of the same name wins")
        << QStringList{ "Acme:90", "Beta:40", "Acme:10" } << 1 << QStringList{ "Beta (40%)", "Acme (10%)" } << "Acme";
    QTest::newRow("cancelled") << QStringList{ "Beta:40", "Acme:90" } << -1
                               << QStringList{ "Acme (90%)", "Beta (40%)" } << "";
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
    QTRY_VERIFY(!medium.findChild<ManufacturerModel*>());
    QCOMPARE(medium.manufacturerName(), expected);
    QCOMPARE(medium.manufacturer() != 0, !expected.isEmpty());
}

void TestMediumManufacturer::noValidatorOutlivesLookUp()
{
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);
    Medium medium;
    for (int i = 0; i < 200; ++i)
        medium.setMIN(QString::fromLatin1(Ean), QStringLiteral("EAN"));
    QCOMPARE(medium.manufacturer(), 0u);
    QCOMPARE(MINValidator::instanceCount(), 0);
}

void TestMediumManufacturer::coverFromAddress_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("answered");

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QTest::newRow("an image") << png << QByteArray("image/png") << true << true;
    QTest::newRow("a page") << QByteArray("<html><body>No cover</body></html>") << QByteArray("text/html") << false
                            << true;
    QTest::newRow("a server that never answers") << png << QByteArray("image/png") << false << false;
}

void TestMediumManufacturer::coverFromAddress()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, taken);
    QFETCH(bool, answered);

    SorvTest::HttpServer covers;
    covers.route("GET", QStringLiteral("/cover"), answered ? SorvTest::HttpResponse(200, body, contentType)
                                                           : SorvTest::HttpResponse::neverAnswer());
    QVERIFY(covers.start());
    // Without a transfer timeout a silent server keeps the fetch open for good.
    VNetworkAccessManager::setTransferTimeoutForTesting(answered ? 0 : 300);
    const auto restore = qScopeGuard([] { VNetworkAccessManager::setTransferTimeoutForTesting(0); });
    Medium medium;
    QSignalSpy changed(&medium, &Medium::changed);
    medium.setImage(covers.url(QStringLiteral("/cover")).toString());
    auto* reply = medium.findChild<QNetworkReply*>();
    QVERIFY(reply);
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(5000));
    QCOMPARE(reply->error() == QNetworkReply::NoError, answered);
    QCOMPARE(covers.requestCount(), 1);
    QCOMPARE(changed.size(), taken ? 1 : 0);
    QCOMPARE(medium.image().isNull(), !taken);
    if (taken) {
        QCOMPARE(medium.image().size(), QSize(40, 30));
        // Not JPEG: stored as one fresh JPEG encoding.
        QVERIFY(medium.imageToByteArray().startsWith("\xFF\xD8\xFF"));
    }
}

QTEST_MAIN(TestMediumManufacturer)
#include "tst_mediummanufacturer.moc"
