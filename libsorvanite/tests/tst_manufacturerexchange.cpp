#include "hostilereplies.h"
#include "httpserver.h"
#include "servedschema.h"

#include "min/manufacturer.h"
#include "min/manufacturermodel.h"
#include "min/manufacturerprefix.h"

#include <vnetworkaccessmanager.h>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(ManufacturerModel*)

namespace {


QByteArray reply(const QByteArray& inner)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><manuserver><response>") + inner
        + QByteArrayLiteral("</response></manuserver>");
}

ManufacturerModel* buildRequest(const QString& tag)
{
    auto* model = new ManufacturerModel;
    auto* root = new ManufacturerModelRootItem(QStringLiteral("manuserver"));
    model->setRootItem(root);
    auto* request = new ManufacturerModelRootItem(tag);
    root->addChild(root->rowCount(), request);
    request->setName(QStringLiteral("Sound & Vision"));
    request->setPrefix(QStringLiteral("4006381"));
    if (tag == QLatin1String("submitprefixes")) {
        // A zip with a leading zero goes as it is; one with letters, which
        // the schema would refuse, stays out.
        for (const char* name : { "First", "Second" }) {
            auto* m = new Manufacturer;
            m->setName(QLatin1String(name));
            m->setStreet(QStringLiteral("Elm"));
            m->setZIP(qstrcmp(name, "First") == 0 ? QStringLiteral("01234") : QStringLiteral("SW1A 1AA"));
            m->setWebsite(QStringLiteral("example.org"));
            auto* p = new ManufacturerPrefix;
            p->setType(QStringLiteral("EAN"));
            p->setPrefix(QStringLiteral("4006381"));
            m->addChild(m->rowCount(), p);
            request->addChild(request->rowCount(), m);
        }
    }
    return model;
}

}

class TestManufacturerExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestsAreValidOnTheWire_data();
    void requestsAreValidOnTheWire();
    void replies_data();
    void replies();
    void failedExchanges_data();
    void failedExchanges();
    void silentServerEndsWithinTimeout();
    void hostileReplies_data();
    void hostileReplies();
    void eachSendPostsAgain();
    void replyModelIsNeverSent();

private:
    // Sends and waits for the one sendFinished; the reply model or null.
    std::unique_ptr<ManufacturerModel> exchange(ManufacturerModel& request, bool* finished = nullptr);

    std::unique_ptr<SorvTest::HttpServer> server;
    QByteArray schemaTemplate;
    SorvTest::HttpResponse answer;
};

void TestManufacturerExchange::initTestCase()
{
    qRegisterMetaType<ManufacturerModel*>();
    QFile file(QStringLiteral(":/xsd/manuserver.xsd"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    schemaTemplate = file.readAll();
}

void TestManufacturerExchange::init()
{
    server = std::make_unique<SorvTest::HttpServer>();
    QVERIFY(server->start());
    const QString base = server->url(QStringLiteral("/manu")).toString();
    ManufacturerModel::setServerBase(base);
    QByteArray served = schemaTemplate;
    served.replace("%BASE%", base.toUtf8());
    server->route("GET", QStringLiteral("/manu/manuserver.xsd"),
                  SorvTest::HttpResponse(200, served, "application/xml"));
    answer = SorvTest::HttpResponse(200, reply("<result>true</result><message>ok</message>"), "text/xml");
    server->route("POST", QStringLiteral("/manu/submit.php"), [this](const SorvTest::HttpRequest&) { return answer; });
}

void TestManufacturerExchange::cleanup()
{
    server.reset();
    ManufacturerModel::setServerBase(QString());
    ManufacturerModel::setNetworkTimeout(0);
    VNetworkAccessManager::setDeadlineForTesting(0);
}

std::unique_ptr<ManufacturerModel> TestManufacturerExchange::exchange(ManufacturerModel& request, bool* finished)
{
    QSignalSpy spy(&request, &ManufacturerModel::sendFinished);
    if (!request.send() || !spy.wait(20000)) {
        if (finished)
            *finished = false;
        return nullptr;
    }
    if (finished)
        *finished = spy.count() == 1;
    return std::unique_ptr<ManufacturerModel>(spy.at(0).at(0).value<ManufacturerModel*>());
}

void TestManufacturerExchange::requestsAreValidOnTheWire_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("content");
    QTest::newRow("by name") << "getmanufacturersbyname" << "Sound & Vision";
    QTest::newRow("by prefix") << "getmanufacturersbyprefix" << "4006381";
    QTest::newRow("submission") << "submitprefixes" << "Second";
    QTest::newRow("submission, zip with its zero") << "submitprefixes" << "01234";
}

void TestManufacturerExchange::requestsAreValidOnTheWire()
{
    QFETCH(QString, tag);
    QFETCH(QString, content);

    std::unique_ptr<ManufacturerModel> request(buildRequest(tag));
    QVERIFY2(request->isValidXML(), qPrintable(request->validationError()));
    bool finished = false;
    std::unique_ptr<ManufacturerModel> result = exchange(*request, &finished);
    QVERIFY(finished);
    QVERIFY(result);

    const QList<SorvTest::HttpRequest> posted = server->requests();
    QCOMPARE(posted.size(), 1);
    const SorvTest::HttpRequest& post = posted.at(0);
    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(post.header("Content-Type"), QByteArray("text/xml; charset=UTF-8"));
    QVERIFY(post.body.contains(content.toHtmlEscaped().toUtf8()));
    // The root's attributes in their documented order, on every run.
    const QString base = ManufacturerModel::serverBase();
    QVERIFY2(post.body.contains(QStringLiteral("<manuserver xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                               "xmlns=\"%1/manuserver\" xsi:schemaLocation=\"%1/manuserver "
                                               "%1/manuserver.xsd\">").arg(base).toUtf8()),
             post.body.constData());
    // Valid against the schema as the server publishes it.
    QString complaint;
    QVERIFY2(SorvTest::validAgainstServedSchema(base, post.body, &complaint), qPrintable(complaint));
}

void TestManufacturerExchange::replies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("message");
    // name/score/street/number/prefixes per manufacturer
    QTest::addColumn<QStringList>("manufacturers");

    QTest::newRow("one manufacturer")
        << reply("<result>true</result><message>found</message><manufacturer><name>EMI</name><id>4</id>"
                 "<relevance>90</relevance><street><name>Abbey Road</name><number>3</number></street><zip>800</zip>"
                 "<city>London</city><website>https://emi.example</website>"
                 "<prefix type=\"EAN\">5099</prefix></manufacturer>")
        << true << "found" << QStringList{ "EMI/90/Abbey Road/3/EAN:5099" };
    QTest::newRow("several, fields in between")
        << reply("<manufacturer><name>A</name><relevance>40</relevance></manufacturer><message>three</message>"
                 "<manufacturer><name>B</name><relevance>90</relevance></manufacturer><result>TRUE</result>"
                 "<manufacturer><name>C</name></manufacturer>")
        << true << "three" << QStringList{ "A/40///", "B/90///", "C/0///" };
    QTest::newRow("street without number")
        << reply("<result>true</result><message/><manufacturer><name>A</name><street><name>Elm</name></street>"
                 "<city>X</city></manufacturer>")
        << true << "" << QStringList{ "A/0/Elm//" };
    QTest::newRow("refusal") << reply("<result>false</result><message>Unkown prefix</message>") << false
                             << "Unkown prefix" << QStringList();
    QTest::newRow("no result element") << reply("<message>hm</message>") << false << "hm" << QStringList();
}

void TestManufacturerExchange::replies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    QFETCH(QString, message);
    QFETCH(QStringList, manufacturers);
    answer = SorvTest::HttpResponse(200, body, "text/xml");

    std::unique_ptr<ManufacturerModel> request(buildRequest(QStringLiteral("getmanufacturersbyprefix")));
    std::unique_ptr<ManufacturerModel> model = exchange(*request);
    QVERIFY(model);
    QVERIFY(model->response());
    QCOMPARE(model->result(), result);
    QCOMPARE(model->message(), message);
    QStringList found;
    for (int row = 0; row < model->response()->rowCount(); ++row) {
        auto* m = dynamic_cast<Manufacturer*>(model->response()->child(row));
        QVERIFY(m);
        QStringList prefixes;
        for (int i = 0; i < m->rowCount(); ++i) {
            auto* p = dynamic_cast<ManufacturerPrefix*>(m->child(i));
            QVERIFY(p);
            prefixes << p->type() + QLatin1Char(':') + p->prefix();
        }
        found << QStringList{ m->name(), QString::number(m->score()), m->street(), m->number(), prefixes.join(',') }
                     .join(QLatin1Char('/'));
    }
    QCOMPARE(found, manufacturers);
    // The reply's prefixes are what the prefix table of a manufacturer shows.
    if (!manufacturers.isEmpty()) {
        const QModelIndex first = model->indexFromItem(model->response()->child(0));
        QCOMPARE(model->rowCount(first), model->response()->child(0)->rowCount());
    }
}

void TestManufacturerExchange::failedExchanges_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("mode");
    const int normal = SorvTest::HttpServer::Normal;
    QTest::newRow("empty body") << 200 << QByteArray() << normal;
    QTest::newRow("not XML") << 200 << QByteArray("<html><body>Oops</b") << normal;
    QTest::newRow("plain text") << 200 << QByteArray("result=true") << normal;
    QTest::newRow("unknown element") << 200 << reply("<result>true</result><note>x</note>") << normal;
    QTest::newRow("response as root")
        << 200 << QByteArray("<response><result>true</result><message/></response>") << normal;
    QTest::newRow("manufacturer first")
        << 200 << QByteArray("<manuserver><manufacturer><name>A</name></manufacturer></manuserver>") << normal;
    QTest::newRow("two responses")
        << 200 << QByteArray("<manuserver><response><result>true</result></response><response/></manuserver>") << normal;
    QTest::newRow("street without name")
        << 200 << reply("<result>true</result><manufacturer><name>A</name><street/></manufacturer>") << normal;
    QTest::newRow("server error with a valid body")
        << 500 << reply("<result>true</result><message>ok</message>") << normal;
    QTest::newRow("not found") << 404 << QByteArray() << normal;
    QTest::newRow("connection closed") << 200 << QByteArray() << int(SorvTest::HttpServer::CloseConnection);
}

void TestManufacturerExchange::failedExchanges()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, mode);
    answer = SorvTest::HttpResponse(status, body, "text/xml");
    server->setMode(SorvTest::HttpServer::Mode(mode));

    std::unique_ptr<ManufacturerModel> request(buildRequest(QStringLiteral("getmanufacturersbyname")));
    bool finished = false;
    std::unique_ptr<ManufacturerModel> model = exchange(*request, &finished);
    QVERIFY(finished);
    QVERIFY(!model);
}

void TestManufacturerExchange::silentServerEndsWithinTimeout()
{
    server->setMode(SorvTest::HttpServer::NeverAnswer);
    ManufacturerModel::setNetworkTimeout(300);
    QCOMPARE(ManufacturerModel::networkTimeout(), 300);

    std::unique_ptr<ManufacturerModel> request(buildRequest(QStringLiteral("getmanufacturersbyname")));
    QSignalSpy spy(request.get(), &ManufacturerModel::sendFinished);
    QSignalSpy errors(request.get(), &ManufacturerModel::error);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(request->send());
    QVERIFY(spy.wait(10000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<ManufacturerModel*>(), nullptr);
    // A stalled transfer reads as a timeout, not as a cancelled operation.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("The manufacturer server did not answer in time."));
    QCOMPARE(server->requestCount(), 1);
    // It was the shortened timeout that ended it, not the default one.
    QVERIFY(clock.elapsed() < 10000);

    ManufacturerModel::setNetworkTimeout(0);
    QVERIFY(ManufacturerModel::networkTimeout() > 300);
}

void TestManufacturerExchange::hostileReplies_data()
{
    SorvTest::hostileReplyRows();
}

// The server speaks plain HTTP, so anyone on the way can answer like this.
void TestManufacturerExchange::hostileReplies()
{
    QFETCH(int, kind);
    QFETCH(SorvTest::HostileReply, reply);
    server->route("POST", QStringLiteral("/manu/submit.php"), [reply](const SorvTest::HttpRequest&) { return reply.make(); });
    VNetworkAccessManager::setDeadlineForTesting(reply.deadlineMs);

    std::unique_ptr<ManufacturerModel> request(buildRequest(QStringLiteral("getmanufacturersbyname")));
    QSignalSpy errors(request.get(), &ManufacturerModel::error);
    QSignalSpy finished(request.get(), &ManufacturerModel::sendFinished);
    SorvTest::PeakMemory memory;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(request->send());
    QVERIFY(finished.wait(30000));
    const qint64 took = clock.elapsed();

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<ManufacturerModel*>(), nullptr);
    QCOMPARE(errors.count(), 1);
    const QString message = errors.at(0).at(0).toString();
    const QString refused = QStringLiteral("The answer of the manufacturer server was refused:\n");
    switch (kind) {
    case SorvTest::TooDeep:
        QCOMPARE(message, refused + QStringLiteral("The document is nested deeper than 256 levels."));
        break;
    case SorvTest::TooLarge:
        QCOMPARE(message, refused + QStringLiteral("The document is larger than 8 MB."));
        break;
    case SorvTest::Trickle:
        QCOMPARE(message, QStringLiteral("The manufacturer server did not answer in time."));
        break;
    default:
        // The parser's own complaint, with its place.
        QVERIFY2(message.startsWith(refused + QStringLiteral("Line ")), qPrintable(message));
    }
    // Within the request's deadline, whatever the server does.
    QVERIFY2(took < reply.deadlineMs + 2000, qPrintable(QString::number(took)));
    if (!SorvTest::underAddressSanitizer()) {
        const qint64 grown = memory.grownBytes();
        QVERIFY2(grown >= 0 && grown < 32 * 1024 * 1024, qPrintable(QString::number(grown)));
    }
}

void TestManufacturerExchange::eachSendPostsAgain()
{
    std::unique_ptr<ManufacturerModel> request(buildRequest(QStringLiteral("getmanufacturersbyname")));
    QSignalSpy spy(request.get(), &ManufacturerModel::sendFinished);
    QVERIFY(request->send());
    QVERIFY(request->send());
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 20000);
    QCOMPARE(server->requestCount(), 2);
    for (const QList<QVariant>& signal : qAsConst(spy)) {
        std::unique_ptr<ManufacturerModel> model(signal.at(0).value<ManufacturerModel*>());
        QVERIFY(model);
        QVERIFY(model->result());
        QVERIFY(model->QObject::parent() == nullptr);
    }
}

void TestManufacturerExchange::replyModelIsNeverSent()
{
    std::unique_ptr<ManufacturerModel> request(buildRequest(QStringLiteral("getmanufacturersbyname")));
    std::unique_ptr<ManufacturerModel> model = exchange(*request);
    QVERIFY(model);
    QSignalSpy spy(model.get(), &ManufacturerModel::sendFinished);
    QVERIFY(!model->send());

    ManufacturerModel empty;
    QVERIFY(!empty.send());

    // A later request is the only other one the server sees.
    std::unique_ptr<ManufacturerModel> again = exchange(*request);
    QVERIFY(again);
    QCOMPARE(server->requestCount(), 2);
    QCOMPARE(spy.count(), 0);
}

QTEST_GUILESS_MAIN(TestManufacturerExchange)
#include "tst_manufacturerexchange.moc"
