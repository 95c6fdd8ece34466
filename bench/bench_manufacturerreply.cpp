// A manufacturer server reply of 30,000, 200,000 and 400,000 prefixes read
// by the model that asked for it, on the thread that runs the window: the
// longest the event loop stood still, the time from sending to the finished
// reply model, and how far the process's peak memory grew meanwhile. Needs
// no database; the server runs on 127.0.0.1 in the same process.

#include "benchsupport.h"

#include "min/manufacturermodel.h"
#include "min/manufacturerprefix.h"

#include "../tests/support/hostilereplies.h"
#include "../tests/support/httpserver.h"
#include "../tests/support/manufacturerreplies.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace BenchSupport;

Q_DECLARE_METATYPE(ManufacturerModel*)

class BenchManufacturerReply : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reply_data();
    void reply();

private:
    QThread serverThread;
    std::unique_ptr<SorvTest::HttpServer> server;
    QByteArray body;
};

void BenchManufacturerReply::initTestCase()
{
    qRegisterMetaType<ManufacturerModel*>();
    // The server works on a thread of its own, as a real one does elsewhere:
    // what it costs to send is not laid on the window's thread.
    server = std::make_unique<SorvTest::HttpServer>();
    server->route("POST", QStringLiteral("/manu/submit.php"),
                  [this](const SorvTest::HttpRequest&) { return SorvTest::HttpResponse(200, body, "text/xml"); });
    serverThread.start();
    server->moveToThread(&serverThread);
    bool started = false;
    QMetaObject::invokeMethod(server.get(), [this, &started] { started = server->start(); },
                              Qt::BlockingQueuedConnection);
    QVERIFY(started);
    ManufacturerModel::setServerBase(server->url(QStringLiteral("/manu")).toString());
}

void BenchManufacturerReply::cleanupTestCase()
{
    ManufacturerModel::setServerBase(QString());
    QMetaObject::invokeMethod(server.get(), [this] { server.reset(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
}

void BenchManufacturerReply::reply_data()
{
    QTest::addColumn<int>("prefixes");
    QTest::newRow("30,000") << 30000;
    QTest::newRow("200,000") << 200000;
    QTest::newRow("400,000") << 400000;
}

void BenchManufacturerReply::reply()
{
    QFETCH(int, prefixes);
    body = SorvTest::prefixReply(prefixes);

    auto* request = new ManufacturerModel;
    auto* root = new ManufacturerModelRootItem(QStringLiteral("manuserver"));
    request->setRootItem(root);
    auto* ask = new ManufacturerModelRootItem(QStringLiteral("getmanufacturersbyprefix"), root);
    ask->setPrefix(QStringLiteral("9780000000123"));
    root->addChild(root->rowCount(), ask);
    std::unique_ptr<ManufacturerModel> owner(request);

    QSignalSpy finished(request, &ManufacturerModel::sendFinished);
    QSignalSpy errors(request, &ManufacturerModel::error);
    const SorvTest::PeakMemory memory;
    const PauseWatch pauses;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(request->send());
    QVERIFY(finished.wait(120000));
    const qint64 took = clock.elapsed();
    // A pause that ends with the reply model is counted by the next tick.
    QTest::qWait(20);
    const qint64 longest = pauses.longestMs();
    const qint64 grown = memory.grownBytes();
    std::unique_ptr<ManufacturerModel> model(finished.at(0).at(0).value<ManufacturerModel*>());
    QVERIFY2(model, qPrintable(errors.isEmpty() ? QString() : errors.at(0).at(0).toString()));
    int found = 0;
    for (int row = 0; row < model->response()->rowCount(); ++row)
        found += model->response()->child(row)->rowCount();
    QCOMPARE(found, prefixes);

    qInfo("reply of %d prefixes (%.2f MB): longest pause of the event loop %lld ms, sent to reply model %lld ms, "
          "peak memory grown %.1f MB",
          prefixes, body.size() / 1e6, longest, took, grown < 0 ? -1.0 : grown / 1e6);
}

QTEST_GUILESS_MAIN(BenchManufacturerReply)
#include "bench_manufacturerreply.moc"
