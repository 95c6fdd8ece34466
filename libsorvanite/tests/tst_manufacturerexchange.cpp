/*
 * Runs a ManufacturerModel against HTTP servers on the local machine and checks both directions:
 * the XML it posts, and what it makes of answers that are valid, broken, silent, slow or hostile.
 * A row builds a request model, sends it and waits for sendFinished, which carries the reply
 * model, or null when the exchange failed. Server base, stall timeout and deadline are static
 * settings, so init() and cleanup() set them around each row, and a test that needs other values
 * sets them before send(). Most rows use the routed test server; the transfers that must crawl use
 * a small TCP server that shares the test's event loop.
 */
#include "hostilereplies.h"
#include "httpserver.h"
#include "manufacturerreplies.h"
#include "servedschema.h"

#include "min/manufacturer.h"
#include "min/manufacturermodel.h"
#include "min/manufacturerprefix.h"

#include <vnetworkaccessmanager.h>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <hangbound.h>

// The spies keep sendFinished's argument in a QVariant, and value<ManufacturerModel*>() can take
// it out again only if the pointer is a known metatype.
Q_DECLARE_METATYPE(ManufacturerModel*)

namespace {


// Puts the content of a response element into the envelope the client expects. Rows that test a
// wrong root or a second response write their whole document themselves instead.
QByteArray reply(const QByteArray& inner)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><manuserver><response>") + inner
        + QByteArrayLiteral("</response></manuserver>");
}

// A server on 127.0.0.1 behind a slow line: it takes a request's bytes a
// few at a time and sends its answer the same way once it has the whole
// body. It can stop reading, or stop sending, for good half-way.
class SlowServer : public QTcpServer
{
public:
    // The header goes into m_answer together with the body, so the sending position and the
    // sending limit count header bytes too. A sendPerTick of 0 means the whole answer in one
    // write.
    SlowServer(int readPerTick, int sendPerTick, int tickMs, QByteArray answer)
        : m_readPerTick(readPerTick)
        , m_sendPerTick(sendPerTick)
        , m_answer("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                   + QByteArray::number(answer.size()) + "\r\n\r\n" + answer)
    {
        // Only the interval is set here; the timer starts with the first connection. It runs in
        // the test's own event loop, so bytes move only while the test waits for a signal.
        m_tick.setInterval(tickMs);
        connect(&m_tick, &QTimer::timeout, this, &SlowServer::tick);
    }
    // As on a real line, the kernels hold little ahead of the reader, so
    // the sender moves only as fast as the reader takes: a small receive
    // buffer, and a segment size whose few segments are all the sender's
    // kernel takes on at first (loopback's 64 kB segments would let it take
    // a megabyte and more at once).
    bool start()
    {
        // Opened by hand because both options have to be set before listen(): accepted connections
        // take them over from the listening socket, and the segment size is agreed in the
        // handshake. QTcpServer::listen() would open its own socket and leave no moment for that.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const int buffer = 16 * 1024;
        const int segment = 1400;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        // The port stays zero, so the kernel picks a free one; serverPort() knows it once the
        // descriptor has been handed over.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The order matters: setSocketDescriptor() expects a socket that is already listening.
        // When it succeeds, the QTcpServer owns the descriptor and closes it.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
            || !setSocketDescriptor(fd)) {
            ::close(fd);
            return false;
        }
        return true;
    }
    QUrl url(const QString& path) const
    {
        // Usable only after start() has succeeded, since the port is not known before.
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }
    // Both limits are looked at when a tick begins, so the last piece may overshoot them by up to
    // one tick's bytes. A negative limit means none. The reading limit counts the request's header
    // as well as its body.
    void stopReadingAfter(qint64 bytes) { m_stopReading = bytes; }
    void stopSendingAfter(qint64 bytes) { m_stopSending = bytes; }
    // Zero until the blank line after the header has been seen; from then on it includes body
    // bytes that arrived in the same piece as the end of the header.
    qint64 bodyBytes() const { return m_headerEnd < 0 ? 0 : m_read - m_headerEnd; }

protected:
    // Takes the descriptor itself instead of leaving it to Qt's queue of pending connections. The
    // counters are not reset here, so one SlowServer serves one exchange.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        // Without this limit QTcpSocket would empty the kernel's buffer as fast as bytes come in,
        // and the sender would never feel the slow reader. With it the kernel's buffer fills up
        // and TCP holds the sender back.
        socket->setReadBufferSize(m_readPerTick);
        m_socket = socket;
        m_tick.start();
    }

private:
    // One step of the line, in one of two phases: m_sent is negative while the request is being
    // read, and is the position in m_answer from the moment the body is complete. Both stops just
    // return and leave the connection open, so the client sees silence and not a closed socket.
    void tick()
    {
        if (!m_socket)
            return;
        if (m_sent >= 0) {
            if (m_stopSending >= 0 && m_sent >= m_stopSending)
                return;
            // With 250 bytes every 20 ms the answer leaves at 12.5 kB/s.
            const QByteArray piece = m_sendPerTick > 0 ? m_answer.mid(int(m_sent), m_sendPerTick) : m_answer;
            m_socket->write(piece);
            m_sent += piece.size();
            // disconnectFromHost() first sends what is still waiting in the socket's buffer, so
            // the last piece is not lost.
            if (m_sent >= m_answer.size())
                m_socket->disconnectFromHost();
            return;
        }
        if (m_stopReading >= 0 && m_read >= m_stopReading)
            return;
        // Gives an empty array when nothing has arrived yet, which leaves the count as it is. With
        // 3 * 1024 bytes every 20 ms the reader takes at most 153,600 bytes a second.
        const QByteArray bytes = m_socket->read(m_readPerTick);
        m_read += bytes.size();
        // The header may come spread over several ticks, so it is collected until its blank line
        // shows up. If that line starts at byte 296 and 1000 bytes have been read, m_headerEnd
        // becomes 300 and bodyBytes() gives 700.
        if (m_headerEnd < 0) {
            m_head += bytes;
            const int end = m_head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_headerEnd = end + 4;
            // Splitting at the line feed leaves a carriage return at the end of each line, which
            // trimmed() removes before the number is read. The 15 is the length of
            // "content-length:".
            for (const QByteArray& line : m_head.left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    m_length = line.mid(15).trimmed().toLongLong();
            }
            m_head.clear();
        }
        // From the next tick on the answer is sent. A request without a Content-Length leaves
        // m_length at 0 and is answered as soon as its header is complete.
        if (bodyBytes() >= m_length)
            m_sent = 0;
    }

    int m_readPerTick;
    int m_sendPerTick;
    QByteArray m_answer;
    QTimer m_tick;
    // Turns null if the socket is deleted, and tick() then does nothing.
    QPointer<QTcpSocket> m_socket;
    QByteArray m_head;
    // Counts every byte taken from the socket, header included; bodyBytes() subtracts the header.
    qint64 m_read = 0;
    qint64 m_headerEnd = -1;
    qint64 m_length = 0;
    // Doubles as the phase: -1 while reading, 0 or more while sending.
    qint64 m_sent = -1;
    qint64 m_stopReading = -1;
    qint64 m_stopSending = -1;
};

// A submission of `count` publishers with an address and a prefix each, some
// 420 bytes apiece on the wire.
ManufacturerModel* bigSubmission(int count)
{
    // The caller owns the model. Every publisher differs in name, website, email and prefix, and
    // all zips are five digits without letters, so that the schema accepts them.
    auto* model = new ManufacturerModel;
    auto* root = new ManufacturerModelRootItem(QStringLiteral("manuserver"));
    model->setRootItem(root);
    auto* submit = new ManufacturerModelRootItem(QStringLiteral("submitprefixes"));
    root->addChild(0, submit);
    for (int i = 0; i < count; ++i) {
        auto* m = new Manufacturer;
        m->setName(QStringLiteral("Publishing House Number %1 and Sons Limited").arg(i));
        m->setStreet(QStringLiteral("Long Industrial Estate Road"));
        m->setNumber(QString::number(i % 500));
        m->setZIP(QString::number(10000 + i % 80000));
        m->setCity(QStringLiteral("Somewhere upon Thames"));
        m->setCountry(QStringLiteral("United Kingdom"));
        m->setWebsite(QStringLiteral("www.publisher%1.example.com").arg(i));
        m->setEmail(QStringLiteral("orders@publisher%1.example.com").arg(i));
        // Padded with zeros to four digits: publisher 7 gets 0007, and publisher 10007 gets it
        // again.
        m->setPhone(QStringLiteral("+44 20 7946 %1").arg(i % 10000, 4, 10, QLatin1Char('0')));
        auto* p = new ManufacturerPrefix;
        p->setType(QStringLiteral("EAN"));
        p->setPrefix(QString::number(9780000 + i));
        m->addChild(0, p);
        // Inserting at rowCount() appends, so the publishers keep the order of i.
        submit->addChild(submit->rowCount(), m);
    }
    return model;
}

// Builds a request with the given element under the root; the caller owns it. Name and prefix are
// set whatever the tag is, and the tests look for the one that belongs to their tag. The ampersand
// in the name shows whether text is escaped on its way out.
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

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first to get its rows. init() and cleanup() run around every single row, so no row sees the
// server or the settings of another.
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
    void silentServerEndsWithinTimeout_data();
    void silentServerEndsWithinTimeout();
    void slowTransfers_data();
    void slowTransfers();
    void uploadOutlastsHalfAMinute();
    void largestValidReply();
    void replyReadInSlices();
    void hostileReplies_data();
    void hostileReplies();
    void eachSendPostsAgain();
    void replyModelIsNeverSent();

private:
    // Sends and waits for the one sendFinished; the reply model or null.
    std::unique_ptr<ManufacturerModel> exchange(ManufacturerModel& request, bool* finished = nullptr);

    // New for each row, so its request count starts at zero and its base address may change.
    std::unique_ptr<SorvTest::HttpServer> server;
    QByteArray schemaTemplate;
    // The POST handler copies this when a request arrives, so a test can still change it after
    // init() has set up the route.
    SorvTest::HttpResponse answer;
};

void TestManufacturerExchange::initTestCase()
{
    qRegisterMetaType<ManufacturerModel*>();
    QFile file(QStringLiteral(":/xsd/manuserver.xsd"));
    // The schema is read once and keeps its %BASE% placeholder; init() fills in the address on a
    // copy.
    QVERIFY(file.open(QIODevice::ReadOnly));
    schemaTemplate = file.readAll();
}

void TestManufacturerExchange::init()
{
    server = std::make_unique<SorvTest::HttpServer>();
    QVERIFY(server->start());
    const QString base = server->url(QStringLiteral("/manu")).toString();
    ManufacturerModel::setServerBase(base);
    // The schema names the server's own address, which is known only once this row's server has
    // started.
    QByteArray served = schemaTemplate;
    served.replace("%BASE%", base.toUtf8());
    server->route("GET", QStringLiteral("/manu/manuserver.xsd"),
                  SorvTest::HttpResponse(200, served, "application/xml"));
    // The default answer, for tests that do not care about its content: a success without
    // manufacturers.
    answer = SorvTest::HttpResponse(200, reply("<result>true</result><message>ok</message>"), "text/xml");
    server->route("POST", QStringLiteral("/manu/submit.php"), [this](const SorvTest::HttpRequest&) { return answer; });
}

void TestManufacturerExchange::cleanup()
{
    server.reset();
    ManufacturerModel::setServerBase(QString());
    // Zero brings back the shipped stall timeout of 30 seconds, as the "shipped" row of the silent
    // server test checks. Left alone, a shortened value would reach into the next row.
    ManufacturerModel::setNetworkTimeout(0);
    VNetworkAccessManager::setDeadlineForTesting(0);
}

// A null result has two meanings, which `finished` tells apart: false when send() refused or no
// signal came within 20 seconds, true when exactly one sendFinished arrived. So true with null is
// an exchange that ended in failure.
std::unique_ptr<ManufacturerModel> TestManufacturerExchange::exchange(ManufacturerModel& request, bool* finished)
{
    // Has to exist before send(), since a spy records only what is emitted after its construction.
    QSignalSpy spy(&request, &ManufacturerModel::sendFinished);
    if (!request.send() || !spy.wait(20000)) {
        if (finished)
            *finished = false;
        return nullptr;
    }
    if (finished)
        *finished = spy.count() == 1;
    // The receiver of sendFinished owns the reply model, so it goes into a unique_ptr at once.
    return std::unique_ptr<ManufacturerModel>(spy.at(0).at(0).value<ManufacturerModel*>());
}

void TestManufacturerExchange::requestsAreValidOnTheWire_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("content");
    QTest::newRow("by name") << "getmanufacturersbyname" << "Sound & Vision";
    QTest::newRow("by prefix") << "getmanufacturersbyprefix" << "4006381";
    // Looks for the second publisher, the one whose zip has letters: leaving out the zip must not
    // leave out the publisher.
    QTest::newRow("submission") << "submitprefixes" << "Second";
    // Would fail if the zip were turned into a number on the way, as 01234 would become 1234.
    QTest::newRow("submission, zip with its zero") << "submitprefixes" << "01234";
}

void TestManufacturerExchange::requestsAreValidOnTheWire()
{
    QFETCH(QString, tag);
    QFETCH(QString, content);

    std::unique_ptr<ManufacturerModel> request(buildRequest(tag));
    // The model's own check comes first, so a request that is wrong from the start is not mistaken
    // for a fault in sending.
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
    // The body holds the text as XML, so the expected text is escaped too: "Sound & Vision" is
    // looked for as "Sound &amp; Vision".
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
    // Result and message may stand between the manufacturers, the result is read whatever its
    // case, and a manufacturer without a relevance scores 0.
    QTest::newRow("several, fields in between")
        << reply("<manufacturer><name>A</name><relevance>40</relevance></manufacturer><message>three</message>"
                 "<manufacturer><name>B</name><relevance>90</relevance></manufacturer><result>TRUE</result>"
                 "<manufacturer><name>C</name></manufacturer>")
        << true << "three" << QStringList{ "A/40///", "B/90///", "C/0///" };
    QTest::newRow("street without number")
        << reply("<result>true</result><message/><manufacturer><name>A</name><street><name>Elm</name></street>"
                 "<city>X</city></manufacturer>")
        << true << "" << QStringList{ "A/0/Elm//" };
    // A refusal is still a completed exchange: the reply model arrives, and only its result is
    // false.
    QTest::newRow("refusal") << reply("<result>false</result><message>Unkown prefix</message>") << false
                             << "Unkown prefix" << QStringList();
    // A missing result element counts as false, not as a broken reply.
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
        // Manufacturers are the only children of the response; result and message are read through
        // the model and take up no row.
        auto* m = dynamic_cast<Manufacturer*>(model->response()->child(row));
        QVERIFY(m);
        QStringList prefixes;
        for (int i = 0; i < m->rowCount(); ++i) {
            auto* p = dynamic_cast<ManufacturerPrefix*>(m->child(i));
            QVERIFY(p);
            prefixes << p->type() + QLatin1Char(':') + p->prefix();
        }
        // Joined into one string per manufacturer, so a mismatch shows all fields at once. For the
        // first row this gives EMI/90/Abbey Road/3/EAN:5099.
        found << QStringList{ m->name(), QString::number(m->score()), m->street(), m->number(), prefixes.join(',') }
                     .join(QLatin1Char('/'));
    }
    QCOMPARE(found, manufacturers);
    // The reply's prefixes are what the prefix table of a manufacturer shows.
    if (!manufacturers.isEmpty()) {
        // Asks the same question through the model's index interface, which is what a view uses,
        // and through the item itself.
        const QModelIndex first = model->indexFromItem(model->response()->child(0));
        QCOMPARE(model->rowCount(first), model->response()->child(0)->rowCount());
    }
}

void TestManufacturerExchange::failedExchanges_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("mode");
    // The mode travels as an int column and is cast back to the enum in the test.
    const int normal = SorvTest::HttpServer::Normal;
    QTest::newRow("empty body") << 200 << QByteArray() << normal;
    QTest::newRow("not XML") << 200 << QByteArray("<html><body>Oops</b") << normal;
    QTest::newRow("plain text") << 200 << QByteArray("result=true") << normal;
    // From here on several rows are well-formed XML of the wrong shape, which must fail just like
    // text that is no XML.
    QTest::newRow("unknown element") << 200 << reply("<result>true</result><note>x</note>") << normal;
    QTest::newRow("response as root")
        << 200 << QByteArray("<response><result>true</result><message/></response>") << normal;
    QTest::newRow("manufacturer first")
        << 200 << QByteArray("<manuserver><manufacturer><name>A</name></manufacturer></manuserver>") << normal;
    QTest::newRow("two responses")
        << 200 << QByteArray("<manuserver><response><result>true</result></response><response/></manuserver>") << normal;
    // The counterpart of the accepted "street without number" reply: a street needs its name but
    // not its number.
    QTest::newRow("street without name")
        << 200 << reply("<result>true</result><manufacturer><name>A</name><street/></manufacturer>") << normal;
    // The status decides before the body does, even if the body alone would be a fine reply.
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
    // A failure must also be reported by sendFinished; a caller waiting for it would otherwise
    // wait for ever.
    QVERIFY(finished);
    QVERIFY(!model);
}

void TestManufacturerExchange::silentServerEndsWithinTimeout_data()
{
    QTest::addColumn<int>("set"); // 0: none, the shipped value holds
    QTest::addColumn<int>("stall");
    QTest::newRow("shortened") << 300 << 300;
    // Half a minute without a byte moving, as shipped: a real transfer at
    // that value, not only the number.
    QTest::newRow("shipped") << 0 << 30000;
}

void TestManufacturerExchange::silentServerEndsWithinTimeout()
{
    QFETCH(int, set);
    QFETCH(int, stall);
    server->setMode(SorvTest::HttpServer::NeverAnswer);
    ManufacturerModel::setNetworkTimeout(set);
    // For the row with 0 this proves that zero selects the shipped 30000 ms.
    QCOMPARE(ManufacturerModel::networkTimeout(), stall);

    std::unique_ptr<ManufacturerModel> request(buildRequest(QStringLiteral("getmanufacturersbyname")));
    QSignalSpy spy(request.get(), &ManufacturerModel::sendFinished);
    QSignalSpy errors(request.get(), &ManufacturerModel::error);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(request->send());
    QVERIFY(spy.wait(stall + 10000));
    // For the shortened row a time from 285 ms to just under 10300 ms passes, for the shipped one
    // from 28500 ms to just under 40000 ms.
    const qint64 took = clock.elapsed();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<ManufacturerModel*>(), nullptr);
    // A stalled transfer reads as a timeout, not as a cancelled operation.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("The manufacturer server did not answer in time."));
    // The timeout ends the exchange; the request is not quietly posted a second time.
    QCOMPARE(server->requestCount(), 1);
    // Ended by that stall timeout, not by a shorter or a longer one. (A
    // timer may fire up to a twentieth early.)
    QVERIFY2(took >= stall * 19 / 20 && took < stall + 10000, qPrintable(QString::number(took)));
}

void TestManufacturerExchange::slowTransfers_data()
{
    QTest::addColumn<bool>("slowAnswer"); // else the request is read slowly
    QTest::addColumn<bool>("stops");
    QTest::addColumn<int>("stall");
    // The last upload progress comes when the sender hands its last bytes to
    // the kernels, which then hold about a megabyte that the slow reader
    // takes some 0.6 s to drain: nothing moves meanwhile. The stall timeout
    // of these rows is well above that, so a busy machine does not reach it.
    QTest::newRow("request read slowly") << false << false << 2500;
    QTest::newRow("request no longer read") << false << true << 2500;
    // A smaller timeout will do here, because a piece of the answer arrives every 20 ms until the
    // server stops.
    QTest::newRow("answer sent slowly") << true << false << 800;
    QTest::newRow("answer stops half-way") << true << true << 800;
}

// However long a transfer takes, it ends only when nothing has moved for the
// stall timeout, upwards or downwards.
void TestManufacturerExchange::slowTransfers()
{
    QFETCH(bool, slowAnswer);
    QFETCH(bool, stops);
    QFETCH(int, stall);
    ManufacturerModel::setNetworkTimeout(stall);

    // A thousand prefixes of 35 bytes each make an answer of some 35 kB, which takes about 2.8 s
    // at 250 bytes a tick. That is more than twice the 800 ms stall timeout.
    QByteArray prefixes;
    for (int i = 0; i < 1000; ++i)
        prefixes += "<prefix type=\"EAN\">" + QByteArray::number(4000000 + i) + "</prefix>";
    const QByteArray body = reply("<result>true</result><message>stored</message><manufacturer><name>A</name>"
                                  + prefixes + "</manufacturer>");
    // When the answer is the slow part, the request is taken in pieces of up to 1 MB and hardly
    // counts. Otherwise it is read at 32 kB a tick, some 1.6 MB/s; the answer is sent slowly in
    // both cases and adds its 2.8 s to the total.
    SlowServer slow(slowAnswer ? 1024 * 1024 : 32 * 1024, 250, 20, body);
    QVERIFY(slow.start());
    ManufacturerModel::setServerBase(slow.url(QStringLiteral("/manu")).toString());
    // The answer stops at 20000 of its 35000 or so bytes, after about 1.6 s, so the transfer has
    // already outlived one stall timeout of 800 ms when the silence begins. The request stops at
    // 300000 bytes of several megabytes.
    const qint64 stopAt = slowAnswer ? 20000 : 300000;
    if (stops && slowAnswer)
        slow.stopSendingAfter(stopAt);
    else if (stops)
        slow.stopReadingAfter(stopAt);

    std::unique_ptr<ManufacturerModel> request(slowAnswer ? buildRequest(QStringLiteral("getmanufacturersbyname"))
                                                          : bigSubmission(10000));
    QSignalSpy finished(request.get(), &ManufacturerModel::sendFinished);
    QSignalSpy errors(request.get(), &ManufacturerModel::error);
    QVERIFY(request->send());
    // From the request's start: send() writes the document first.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(finished.wait(60000));
    const qint64 took = clock.elapsed();
    // Taken into ownership before the checks, because a failing check returns from the test at
    // once.
    std::unique_ptr<ManufacturerModel> model(finished.at(0).at(0).value<ManufacturerModel*>());
    if (stops) {
        QVERIFY(!model);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("The manufacturer server did not answer in time."));
        // The time before the stop counts too, so the bound leaves five seconds on top of the
        // stall timeout.
        QVERIFY2(took < stall + 5000, qPrintable(QString::number(took)));
        return;
    }
    QVERIFY2(model, qPrintable(errors.isEmpty() ? QString() : errors.at(0).at(0).toString()));
    QVERIFY(model->result());
    QCOMPARE(model->response()->child(0)->rowCount(), 1000);
    // Moving all the time, it lasted more than twice the stall timeout.
    QVERIFY2(took > 2 * stall, qPrintable(QString::number(took)));
}

// The submission that was cut: 11,000 publishers, some 5.2 MB, to a server
// taking 150 kB/s, move for over half a minute. The stall timeout is
// shortened, but not below the time the kernels take to pass on what they
// had taken from the sender before its last byte: the sender sees no
// progress meanwhile.
void TestManufacturerExchange::uploadOutlastsHalfAMinute()
{
    ManufacturerModel::setNetworkTimeout(12000);
    // At 153,600 bytes a second the 5.2 MB take about 34 s. The 0 sends the short answer in one
    // go, so the time is spent on the upload alone.
    SlowServer slow(3 * 1024, 0, 20, reply("<result>true</result><message>stored</message>"));
    QVERIFY(slow.start());
    ManufacturerModel::setServerBase(slow.url(QStringLiteral("/manu")).toString());
    std::unique_ptr<ManufacturerModel> request(bigSubmission(11000));
    QSignalSpy finished(request.get(), &ManufacturerModel::sendFinished);
    QSignalSpy errors(request.get(), &ManufacturerModel::error);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(request->send());
    QVERIFY(finished.wait(120000));
    std::unique_ptr<ManufacturerModel> model(finished.at(0).at(0).value<ManufacturerModel*>());
    QVERIFY2(model, qPrintable(errors.isEmpty() ? QString() : errors.at(0).at(0).toString()));
    QVERIFY(model->result());
    // Set above 30 s, so that a limit of half a minute on the whole transfer, as opposed to one on
    // silence, could not pass.
    QVERIFY2(clock.elapsed() > 31000, qPrintable(QString::number(clock.elapsed())));
}

// The limits that keep a hostile reply small leave room for the largest real
// one: 400,000 prefixes, some 16.4 MB.
void TestManufacturerExchange::largestValidReply()
{
    const int prefixes = 400000;
    // The prefixes come a hundred to a manufacturer, which makes 4000 manufacturers. The 16.4 MB
    // stay below the 20 MB at which a reply is refused.
    answer = SorvTest::HttpResponse(200, SorvTest::prefixReply(prefixes), "text/xml");
    std::unique_ptr<ManufacturerModel> request(buildRequest(QStringLiteral("getmanufacturersbyprefix")));
    QSignalSpy errors(request.get(), &ManufacturerModel::error);
    std::unique_ptr<ManufacturerModel> model = exchange(*request);
    QVERIFY2(model, qPrintable(errors.isEmpty() ? QString() : errors.at(0).at(0).toString()));
    QVERIFY(model->result());
    const VXmlItem* response = model->response();
    QCOMPARE(response->rowCount(), prefixes / 100);
    int found = 0;
    for (int row = 0; row < response->rowCount(); ++row)
        found += response->child(row)->rowCount();
    QCOMPARE(found, prefixes);
    // The very last prefix, at index 99 of the last manufacturer, shows that the end of the
    // document was read and not only the right number of elements.
    auto* last = dynamic_cast<ManufacturerPrefix*>(response->child(response->rowCount() - 1)->child(99));
    QVERIFY(last);
    // The LL is needed because 9780000000 does not fit into 32 bits. The last number is 9780000000
    // + 400000 - 1 = 9780399999.
    QCOMPARE(last->prefix(), QString::number(9780000000LL + prefixes - 1));
    QCOMPARE(last->type(), QStringLiteral("EAN"));
}

// The largest real reply is read on the window's thread a slice at a time:
// between the end of its transfer and the reply model the event loop turns
// again and again (some fifty times here, more on a busier machine). Read in
// one go, it would not turn once.
void TestManufacturerExchange::replyReadInSlices()
{
    const int prefixes = 400000;
    answer = SorvTest::HttpResponse(200, SorvTest::prefixReply(prefixes), "text/xml");
    std::unique_ptr<ManufacturerModel> request(buildRequest(QStringLiteral("getmanufacturersbyprefix")));
    QSignalSpy finished(request.get(), &ManufacturerModel::sendFinished);
    QSignalSpy errors(request.get(), &ManufacturerModel::error);
    QVERIFY(request->send());
    // The network reply is found as a child of the request model right after send(), before the
    // event loop has run and anything can have finished.
    auto* reply = request->findChild<QNetworkReply*>();
    QVERIFY(reply);

    // Counted from the end of the transfer (after the model's own slot, which
    // reads the first slice) to the reply model.
    bool reading = false;
    bool ended = false;
    int turns = 0;
    // Slots run in the order they were connected, and the model connected its own during send(),
    // so it comes first. If it read everything in that one call, `ended` is already true here,
    // counting never starts and the check on the turns fails.
    connect(reply, &QNetworkReply::finished, this, [&] { reading = !ended; });
    connect(request.get(), &ManufacturerModel::sendFinished, this, [&] {
        reading = false;
        ended = true;
    });
    QTimer tick;
    // A timer with interval zero fires once each time the event loop comes round, which makes it a
    // counter of turns.
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (reading)
            ++turns;
    });
    tick.start();
    QVERIFY(finished.wait(60000));

    std::unique_ptr<ManufacturerModel> model(finished.at(0).at(0).value<ManufacturerModel*>());
    QVERIFY2(model, qPrintable(errors.isEmpty() ? QString() : errors.at(0).at(0).toString()));
    int found = 0;
    for (int row = 0; row < model->response()->rowCount(); ++row)
        found += model->response()->child(row)->rowCount();
    QCOMPARE(found, prefixes);
    // Ten is far below the usual fifty, so the check does not hang on the machine's speed, yet a
    // reply read in one piece gives 0.
    QVERIFY2(turns >= 10, qPrintable(QStringLiteral("the event loop turned %1 times while the reply was read").arg(turns)));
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
    // Replaces the route that init() set up. The reply is captured by value, since the handler
    // stays in the server after this function has returned.
    server->route("POST", QStringLiteral("/manu/submit.php"), [reply](const SorvTest::HttpRequest&) { return reply.make(); });
    VNetworkAccessManager::setDeadlineForTesting(reply.deadlineMs);

    std::unique_ptr<ManufacturerModel> request(buildRequest(QStringLiteral("getmanufacturersbyname")));
    QSignalSpy errors(request.get(), &ManufacturerModel::error);
    QSignalSpy finished(request.get(), &ManufacturerModel::sendFinished);
    // Created before send(), so the growth covers the whole exchange, from receiving the reply to
    // refusing it.
    SorvTest::PeakMemory memory;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(request->send());
    QVERIFY(finished.wait(30000));
    const qint64 took = clock.elapsed();

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<ManufacturerModel*>(), nullptr);
    // One error and one sendFinished, even if several limits are hit by the same reply.
    QCOMPARE(errors.count(), 1);
    const QString message = errors.at(0).at(0).toString();
    const QString refused = QStringLiteral("The answer of the manufacturer server was refused:\n");
    switch (kind) {
    case SorvTest::TooDeep:
        QCOMPARE(message, refused + QStringLiteral("The document is nested deeper than 256 levels."));
        break;
    case SorvTest::TooLarge:
        QCOMPARE(message, refused + QStringLiteral("The document is larger than 20 MB."));
        break;
    // Bytes keep coming here, so the stall timeout does not end it; the deadline on the whole
    // request does, and it reads as the same timeout message.
    case SorvTest::Trickle:
        QCOMPARE(message, QStringLiteral("The manufacturer server did not answer in time."));
        break;
    default:
        // The parser's own complaint, with its place.
        QVERIFY2(message.startsWith(refused + QStringLiteral("Line ")), qPrintable(message));
    }
    // Within the request's deadline, whatever the server does.
    QVERIFY2(took < reply.deadlineMs + 2000, qPrintable(QString::number(took)));
    // AddressSanitizer adds memory of its own, so the bound means something only without it.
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
    // Sent again before the event loop has run, so both exchanges are under way together and
    // neither may replace the other.
    QVERIFY(request->send());
    // Polls the count, because the spy's wait() returns after the first signal while two are
    // needed.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, SorvTest::hangBound(20000));
    QCOMPARE(server->requestCount(), 2);
    for (const QList<QVariant>& signal : qAsConst(spy)) {
        std::unique_ptr<ManufacturerModel> model(signal.at(0).value<ManufacturerModel*>());
        QVERIFY(model);
        QVERIFY(model->result());
        // With a parent, the reply model would have a second owner besides the unique_ptr.
        QVERIFY(model->QObject::parent() == nullptr);
    }
}

void TestManufacturerExchange::replyModelIsNeverSent()
{
    std::unique_ptr<ManufacturerModel> request(buildRequest(QStringLiteral("getmanufacturersbyname")));
    std::unique_ptr<ManufacturerModel> model = exchange(*request);
    QVERIFY(model);
    QSignalSpy spy(model.get(), &ManufacturerModel::sendFinished);
    // A model that came from a reply has a root as well, but it holds a response and not a
    // request, so send() refuses it.
    QVERIFY(!model->send());

    // A model without a root item has nothing to post.
    ManufacturerModel empty;
    QVERIFY(!empty.send());

    // A later request is the only other one the server sees.
    std::unique_ptr<ManufacturerModel> again = exchange(*request);
    QVERIFY(again);
    // One for the first exchange and one for the repeated one; a post from either refused send()
    // would make it three.
    QCOMPARE(server->requestCount(), 2);
    // A refused send() reports through its return value alone and emits no sendFinished.
    QCOMPARE(spy.count(), 0);
}

// Sets up a QCoreApplication only: the tests need an event loop but no display.
QTEST_GUILESS_MAIN(TestManufacturerExchange)
#include "tst_manufacturerexchange.moc"
