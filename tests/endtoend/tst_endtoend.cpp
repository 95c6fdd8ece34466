// The program as a user meets it: the launcher with the real part, plug-ins,
// validators and database, started three times on one fresh database and one
// fresh settings folder. The first start runs the set-up wizard, shows the
// window, adds a borrower and a book, lends and exports it, changes the loan
// in the overview and closes the window; the second start finds all that
// again and searches the (fake) shop; the third unloads the shop and makes
// sure nothing asks it any more; a further start has a shop reply refused,
// searches again and ends cleanly. Each start is this test run again as a child
// process, whose driver plays the user (driver.cpp).

#include "driver.h"
#include "testpaths.h"

#include <hostilereplies.h>
#include <httpserver.h>
#include <testcertificate.h>
#include <testdatabase.h>

#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

const QString RuntimeDir = SorvTest::runtimePath();
// Generous: a start loads every plug-in and, the first time, the schemas.
const int PhaseTimeoutMs = 150000;

QByteArray shopReply()
{
    const QByteArray title = EndToEnd::ShopItemTitle.toUtf8();
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<ItemSearchResponse xmlns=\"http://webservices.amazon.com/AWSECommerceService/2009-06-01\">"
                             "<Items><Request><IsValid>True</IsValid></Request>"
                             "<TotalResults>1</TotalResults><TotalPages>1</TotalPages>"
                             "<Item><ASIN>B0E2E00001</ASIN><ItemAttributes><Title>")
        + title + QByteArrayLiteral("</Title></ItemAttributes></Item></Items></ItemSearchResponse>");
}

}

// The lines in which the child found the page beside the docks cramped.
QString crampedLines(const QString& out)
{
    QStringList lines;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(EndToEnd::CrampedMarker))
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstStart();
    void secondStart();
    void shopUnloaded();
    void refusedShopReplyThenEnd_data();
    void refusedShopReplyThenEnd();
    void defaultsKept_data();
    void defaultsKept();

private:
    struct Run
    {
        bool finished = false;
        QProcess::ExitStatus status = QProcess::CrashExit;
        int exitCode = -1;
        QString out;
        QString err;
        int shopRequestsAtUnload = -1;
        // The child's failure first: QtTest cuts long messages.
        QString log() const
        {
            QStringList failures;
            QStringList rest;
            bool inFailure = false;
            for (const QString& line : err.split(QLatin1Char('\n'))) {
                if (line.contains(QLatin1String("propagateSizeHints")))
                    continue;
                inFailure = line.startsWith(QLatin1String("E2E FAIL")) || (inFailure && line.startsWith(QLatin1String("  ")));
                (inFailure ? failures : rest) << line;
            }
            return QStringLiteral("exit %1 (%2)\n%3\n--- stdout\n%4\n--- stderr\n%5")
                .arg(exitCode)
                .arg(status == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crashed"))
                .arg(failures.join(QLatin1Char('\n')), out, rest.join(QLatin1Char('\n')));
        }
    };

    // A start of the program under its own folders (home) and locale, with
    // the database named.
    struct Start
    {
        QString home;
        QString database;
        QString locale = QStringLiteral("C.UTF-8");
        QString state;
        // When the window closes in the start after a refused shop reply.
        QString close;
    };
    Run runPhase(int phase);
    Run runPhase(int phase, const Start& start);
    QString scalar(const QString& sql) const { return db->scalar(sql).toString(); }
    QStringList column(const QString& sql) const;

    std::unique_ptr<SorvTest::TestDatabase> db;
    QTemporaryDir home;
    SorvTest::TestCertificate certificate;
    std::unique_ptr<SorvTest::HttpServer> shop;
    // Given by the shop, one a request, before its usual reply.
    QList<SorvTest::HttpResponse> shopAnswersFirst;
    // The shop answers one more request, then none.
    bool shopStallsAfterNext = false;
    bool firstStarted = false;
    bool secondStarted = false;
};

void TestEndToEnd::initTestCase()
{
    for (const char* file : { "launcher", "parts/sorvanite.so", "plugins/libshopsearch.so" })
        QVERIFY2(QFileInfo::exists(RuntimeDir + QLatin1Char('/') + QLatin1String(file)), file);
    QVERIFY(home.isValid());
    for (const char* dir : { "config", "data", "cache", "home" })
        QVERIFY(QDir(home.path()).mkpath(QLatin1String(dir)));

    // The child gets the run command's arguments, not a prepared connection.
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("endtoend"));
    QVERIFY2(db->create(false), qPrintable(db->error()));

    QVERIFY2(certificate.generate(), qPrintable(certificate.error()));
    shop = std::make_unique<SorvTest::HttpServer>();
    shop->setTls(certificate.serverCertificate(), certificate.serverKey());
    shop->route("POST", QStringLiteral("/onca/soap"), [this](const SorvTest::HttpRequest&) {
        if (!shopAnswersFirst.isEmpty())
            return shopAnswersFirst.takeFirst();
        if (shopStallsAfterNext)
            shop->setMode(SorvTest::HttpServer::NeverAnswer);
        return SorvTest::HttpResponse(200, shopReply(), "text/xml");
    });
    QVERIFY(shop->start());
}

void TestEndToEnd::cleanupTestCase()
{
    shop.reset();
    db.reset();
}

QStringList TestEndToEnd::column(const QString& sql) const
{
    return db->column(sql);
}

TestEndToEnd::Run TestEndToEnd::runPhase(int phase)
{
    Start start;
    start.home = home.path();
    start.database = db->name();
    return runPhase(phase, start);
}

TestEndToEnd::Run TestEndToEnd::runPhase(int phase, const Start& start)
{
    Run run;
    const QDir folders(start.home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folders.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folders.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("HOME"), folders.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("LANG"), start.locale);
    env.insert(QStringLiteral("LC_ALL"), start.locale);
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("SORVANITE_E2E_STATE"), start.state);
    env.insert(QStringLiteral("SORVANITE_E2E_CLOSE"), start.close);
    env.insert(QStringLiteral("MYSQL_UNIX_PORT"), SorvTest::socketPath());
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SORVANITE_TEST_SHOP_HOSTS"), QStringLiteral("DE=127.0.0.1:%1").arg(shop->serverPort()));
    env.insert(QStringLiteral("SORVANITE_E2E_CA"), certificate.caCertificateFile());
    env.insert(QStringLiteral("SORVANITE_E2E_EXPORT"), folders.filePath(QStringLiteral("export-%1.html").arg(phase)));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(RuntimeDir);
    QByteArray pendingLine;
    connect(&child, &QProcess::readyReadStandardOutput, this, [&] {
        const QByteArray bytes = child.readAllStandardOutput();
        run.out += QString::fromLocal8Bit(bytes);
        pendingLine += bytes;
        int end;
        while ((end = pendingLine.indexOf('\n')) >= 0) {
            // The shop has answered everything asked before the unload.
            if (QString::fromLocal8Bit(pendingLine.left(end)) == EndToEnd::UnloadedMarker)
                run.shopRequestsAtUnload = shop->requestCount();
            pendingLine.remove(0, end + 1);
        }
    });
    connect(&child, &QProcess::readyReadStandardError, this,
            [&] { run.err += QString::fromLocal8Bit(child.readAllStandardError()); });

    child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--phase"), QString::number(phase), QStringLiteral("-h"), QStringLiteral("localhost"),
                  QStringLiteral("-u"), QStringLiteral("root"), QStringLiteral("-d"), start.database,
                  QStringLiteral("sorvanite") });
    if (!child.waitForStarted(30000)) {
        run.err = child.errorString();
        return run;
    }
    // The event loop runs meanwhile: the fake shop answers the child.
    run.finished = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, PhaseTimeoutMs);
    if (!run.finished) {
        child.kill();
        child.waitForFinished(10000);
        run.err += QStringLiteral("\n(killed after %1 s)").arg(PhaseTimeoutMs / 1000);
    }
    run.out += QString::fromLocal8Bit(child.readAllStandardOutput());
    run.err += QString::fromLocal8Bit(child.readAllStandardError());
    run.status = child.exitStatus();
    run.exitCode = child.exitCode();
    // What the user did, for the test's log.
    for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        qInfo("phase %d: %s", phase, qPrintable(line));
    return run;
}

void TestEndToEnd::firstStart()
{
    const Run run = runPhase(1);
    QVERIFY2(run.finished && run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.log()));
    QVERIFY2(run.out.contains(EndToEnd::StepsDoneMarker), qPrintable(run.log()));
    firstStarted = true;

    // The wizard brought every schema to its version.
    const QList<QPair<QString, QString>> versions{ { "sorvanite", "17" }, { "cds", "10" }, { "movies", "5" }, { "books", "9" } };
    for (const auto& version : versions)
        QCOMPARE(scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module='%1'").arg(version.first)),
                 version.second);
    QStringList tables = column(QStringLiteral("SHOW FULL TABLES WHERE Table_type='BASE TABLE'"));
    tables.sort();
    QStringList expected{ "dbmoduleversions", "dbsetuplock", "dbstoremarks" };
    for (const char* core : { "currencies", "genres", "gifts", "keywords", "loanedmaterials", "loanstati",
                              "manufacturers", "manufacturersmins", "materialhasfiles", "materialhaskeywords",
                              "materialhasmaterials", "materialhasmins", "materialhaspersons", "materialpersons",
                              "materialpersonsroles", "materials", "materialtypes", "mintypes", "projects",
                              "projectscollection", "userownmaterials", "users" })
        expected << QStringLiteral("sorvanite_") + QLatin1String(core);
    expected << "cds_cds" << "cds_devices" << "cds_ondisc" << "cds_trackhastracks" << "cds_tracks"
             << "movies_devices" << "movies_movies" << "books_books";
    expected.sort();
    QCOMPARE(tables, expected);
    QVERIFY(column(QStringLiteral("SELECT name FROM sorvanite_materialtypes")).contains(QStringLiteral("book")));

    // The login's own row, and the borrower.
    QCOMPARE(column(QStringLiteral("SELECT CONCAT_WS('|', userName, name, givenName) FROM sorvanite_users ORDER BY id")),
             (QStringList{ QStringLiteral("root|%1|%2").arg(EndToEnd::OwnerName, EndToEnd::OwnerGivenName),
                           QStringLiteral("bea|%1|%2").arg(EndToEnd::BorrowerName, EndToEnd::BorrowerGivenName) }));

    // The book with its ISBN and author, owned by the login.
    const QString title = EndToEnd::BookTitle;
    QCOMPARE(column(QStringLiteral("SELECT CONCAT_WS('|', t.name, u.userName) FROM sorvanite_materials m "
                                   "JOIN sorvanite_materialtypes t ON t.id=m.materialtypesId "
                                   "JOIN sorvanite_userownmaterials o ON o.materialsId=m.id "
                                   "JOIN sorvanite_users u ON u.id=o.usersId WHERE m.title='%1'").arg(title)),
             QStringList{ QStringLiteral("book|root") });
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM books_books b JOIN sorvanite_materials m ON m.id=b.materialsId "
                                   "WHERE m.title='%1'").arg(title)),
             QStringList{ "1" });
    QCOMPARE(column(QStringLiteral("SELECT CONCAT_WS('|', t.name, h.min) FROM sorvanite_materialhasmins h "
                                   "JOIN sorvanite_mintypes t ON t.id=h.mintypesId "
                                   "JOIN sorvanite_materials m ON m.id=h.materialsId WHERE m.title='%1'").arg(title)),
             QStringList{ QStringLiteral("ISBN-10|") + EndToEnd::BookIsbn });
    QCOMPARE(column(QStringLiteral("SELECT CONCAT_WS('|', p.name, p.givenName, r.name) FROM sorvanite_materialhaspersons h "
                                   "JOIN sorvanite_materialpersons p ON p.id=h.materialPersonsId "
                                   "JOIN sorvanite_materialpersonsroles r ON r.id=h.materialPersonsRolesId "
                                   "JOIN sorvanite_materials m ON m.id=h.materialsId WHERE m.title='%1'").arg(title)),
             QStringList{ QStringLiteral("%1|%2|Author").arg(EndToEnd::AuthorName, EndToEnd::AuthorGivenName) });

    // Lent to the borrower, then changed in the overview: the change was
    // stored when the window closed.
    QCOMPARE(column(QStringLiteral("SELECT CONCAT_WS('|', m.title, o.userName, r.userName, s.name) "
                                   "FROM sorvanite_loanedmaterials l JOIN sorvanite_materials m ON m.id=l.materialsId "
                                   "JOIN sorvanite_users o ON o.id=l.ownerId JOIN sorvanite_users r ON r.id=l.recipientId "
                                   "JOIN sorvanite_loanstati s ON s.id=l.status")),
             QStringList{ QStringLiteral("%1|root|bea|Return Requested").arg(title) });

    QVERIFY2(run.out.contains(QLatin1String("E2E connections left: \n")), qPrintable(run.log()));
    // A first start opens a window with room for the dock and the page.
    QVERIFY2(crampedLines(run.out).isEmpty(), qPrintable(crampedLines(run.out)));
    QVERIFY2(!run.err.contains(QLatin1String("still in use")), qPrintable(run.log()));
}

void TestEndToEnd::secondStart()
{
    if (!firstStarted)
        QSKIP("the first start failed");
    const int asked = shop->requestCount();
    const Run run = runPhase(2);
    QVERIFY2(run.finished && run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.log()));
    QVERIFY2(run.out.contains(EndToEnd::StepsDoneMarker), qPrintable(run.log()));
    secondStarted = true;

    // The search reached the shop over HTTPS and named the title.
    QVERIFY2(shop->requestCount() > asked, qPrintable(run.log()));
    const QString body = QString::fromUtf8(shop->requests().constLast().body);
    QVERIFY2(body.contains(EndToEnd::ShopOnlyTitle), qPrintable(body));
    QVERIFY(shop->requests().constLast().tls);
    QVERIFY2(shop->tlsErrors().isEmpty(), qPrintable(shop->tlsErrors().join(QLatin1Char('\n'))));
    // Nothing found in the shop is stored by a search.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), QStringLiteral("1"));
    // A restored window state keeps the room beside the dock for the results.
    QVERIFY2(crampedLines(run.out).isEmpty(), qPrintable(crampedLines(run.out)));
}

void TestEndToEnd::shopUnloaded()
{
    if (!secondStarted)
        QSKIP("the second start failed");
    const int before = shop->requestCount();
    QVERIFY(before > 0);
    const Run run = runPhase(3);
    QVERIFY2(run.finished && run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.log()));
    QVERIFY2(run.out.contains(EndToEnd::StepsDoneMarker), qPrintable(run.log()));
    QVERIFY2(run.shopRequestsAtUnload >= 0, qPrintable(run.log()));
    QCOMPARE(shop->requestCount(), run.shopRequestsAtUnload);
    // A restored window state keeps the room beside the dock for the results.
    QVERIFY2(crampedLines(run.out).isEmpty(), qPrintable(crampedLines(run.out)));
}

void TestEndToEnd::refusedShopReplyThenEnd_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("closed");

    const QList<QPair<const char*, QByteArray>> replies{
        { "nested 300 deep", SorvTest::nested(300) },
        { "9 MB", "<ItemSearchResponse><Items><Item><ASIN>" + QByteArray(9 * 1024 * 1024, 'x')
                      + "</ASIN></Item></Items></ItemSearchResponse>" },
        { "half a reply", shopReply().left(shopReply().size() / 2) },
    };
    for (const auto& reply : replies) {
        for (const char* closed : { "reading", "asking" })
            QTest::addRow("%s, closed while %s", reply.first, closed) << reply.second << QString::fromLatin1(closed);
    }
}

// The shop refuses a reply, answers the next search, and the program ends as
// it should, whether its window closes while that answer is still read (the
// part unloads the shop from inside the shop's own reading) or while the shop
// is asked once more.
void TestEndToEnd::refusedShopReplyThenEnd()
{
    if (!secondStarted)
        QSKIP("the second start failed");
    QFETCH(QByteArray, reply);
    QFETCH(QString, closed);
    shopAnswersFirst = { SorvTest::HttpResponse(200, reply, "text/xml") };
    shopStallsAfterNext = closed == QLatin1String("asking");
    Start start;
    start.home = home.path();
    start.database = db->name();
    start.close = closed;
    const Run run = runPhase(6, start);
    shopAnswersFirst.clear();
    shopStallsAfterNext = false;
    shop->setMode(SorvTest::HttpServer::Normal);
    QVERIFY2(run.finished && run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.log()));
    QVERIFY2(run.out.contains(EndToEnd::StepsDoneMarker), qPrintable(run.log()));
    if (closed == QLatin1String("reading"))
        QVERIFY2(run.out.contains(QLatin1String("E2E closed while reading")), qPrintable(run.log()));
}

void TestEndToEnd::defaultsKept_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("state");

    QTest::newRow("en_US") << "en_US.UTF-8" << "US";
    QTest::newRow("en_GB") << "en_GB.UTF-8" << "UK";
    QTest::newRow("ja_JP") << "ja_JP.UTF-8" << "JP";
    QTest::newRow("de_DE") << "de_DE.UTF-8" << "DE";
    // No State of the shop: the page asks, the user picks one.
    QTest::newRow("C") << "C.UTF-8" << "";
}

// A user who keeps the defaults of the set-up and, at first, forgets the
// given name: the wizard asks for it, finishes, and the next start opens
// the window without asking again.
void TestEndToEnd::defaultsKept()
{
    QFETCH(QString, locale);
    QFETCH(QString, state);

    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    for (const char* dir : { "config", "data", "cache", "home" })
        QVERIFY(QDir(folders.path()).mkpath(QLatin1String(dir)));
    SorvTest::TestDatabase fresh(QStringLiteral("endtoend_defaults"));
    QVERIFY2(fresh.create(false), qPrintable(fresh.error()));

    Start start;
    start.home = folders.path();
    start.database = fresh.name();
    start.locale = locale;
    start.state = state;
    const Run first = runPhase(4, start);
    QVERIFY2(first.finished && first.status == QProcess::NormalExit && first.exitCode == 0, qPrintable(first.log()));
    QVERIFY2(first.out.contains(EndToEnd::StepsDoneMarker), qPrintable(first.log()));
    QCOMPARE(fresh.scalar(QStringLiteral("SELECT CONCAT_WS('|', userName, name, givenName) FROM sorvanite_users")).toString(),
             QStringLiteral("root|%1|%2").arg(EndToEnd::OwnerName, EndToEnd::OwnerGivenName));

    const Run second = runPhase(5, start);
    QVERIFY2(second.finished && second.status == QProcess::NormalExit && second.exitCode == 0, qPrintable(second.log()));
    QVERIFY2(second.out.contains(EndToEnd::StepsDoneMarker), qPrintable(second.log()));
}

int main(int argc, char** argv)
{
    // A child: the program itself, driven for one phase.
    if (argc >= 3 && qstrcmp(argv[1], "--phase") == 0)
        return EndToEnd::runChild(argc, argv);
    QApplication app(argc, argv);
    TestEndToEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
