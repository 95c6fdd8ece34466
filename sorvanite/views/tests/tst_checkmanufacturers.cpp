/*
 * Tests the check that derives common MIN prefixes for each manufacturer and type, stores them in
 * the database and, with consent, posts them to a server. The check is driven at three levels: a
 * worker on the test's own thread, the CheckManufacturers thread around it, and the status dialog
 * on top. A typical case fills the tables, tells the validator plugins through the environment
 * which prefixes to give, runs the job, then compares the recorded signals with the stored rows,
 * the held ranges and the XML the local TLS server received. Database, server, certificate and
 * plugin tree are built once and shared; init() empties the tables, settings and recorded requests
 * before each data row, so a case has to set up all it relies on.
 */
#include "views/checkmanufacturers.h"
#include "views/checkmanufacturersstatusdialog.h"
#include "views/checkmanufacturerworker.h"

#include "min/manufacturermodel.h"

#include <catalogue.h>
#include <dialoganswerer.h>
#include <httpserver.h>
#include <runtimetree.h>
#include <servedschema.h>
#include <settingssandbox.h>
#include <testcertificate.h>
#include <testdatabase.h>

#include "vsqldatabase.h"
#include "testpaths.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSemaphore>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>
#include <hangbound.h>

namespace {

// Detail lines in the log are indented by exactly this much. The tests compare whole lines, so a
// change of the indent in the worker shows up here.
const QString Blanks34(34, QLatin1Char(' '));

// Everything a check reports, in order, one line per signal.
class Recorder : public QObject
{
public:
    // Takes the worker as well as the thread object, because both have signals of the same names.
    // The recorder is the context of each connection: the lambdas run in the recorder's thread,
    // and the connections end with the recorder, so a second one can follow on the same worker
    // without the first still listening.
    template <class Source>
    explicit Recorder(Source* source)
    {
        connect(source, &Source::setStep, this, [this](QString t) { events << QStringLiteral("step:") + t; });
        connect(source, &Source::setOverallRange, this,
                [this](int m) { events << QStringLiteral("overallRange:%1").arg(m); });
        connect(source, &Source::overallIncrease, this, [this] { events << QStringLiteral("overall+"); });
        connect(source, &Source::setMINType, this, [this](QString t) { events << QStringLiteral("type:") + t; });
        connect(source, &Source::setMINTypeRange, this,
                [this](int m) { events << QStringLiteral("typeRange:%1").arg(m); });
        connect(source, &Source::minTypeIncrease, this, [this] { events << QStringLiteral("type+"); });
        connect(source, &Source::log, this, [this](QString t) { events << QStringLiteral("log:") + t; });
        connect(source, &Source::finished, this, [this](bool r) {
            events << QStringLiteral("finished:%1").arg(r ? QStringLiteral("true") : QStringLiteral("false"));
        });
    }

    // Entries are a tag with its value, such as "typeRange:3" or "finished:true"; the two increase
    // signals carry no value and become "overall+" and "type+".
    QStringList events;

    // Compares beginnings only, so "finished:" counts both outcomes, while "type+" leaves "type:"
    // and "typeRange:" out.
    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& e : events)
            n += e.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Filters without reordering, so that the relative order of different signals can still be
    // compared. With "overall" and "type" it keeps the ranges, the type names and the increases of
    // both bars.
    QStringList only(const QStringList& prefixes) const
    {
        QStringList out;
        for (const QString& e : events)
            for (const QString& p : prefixes)
                if (e.startsWith(p)) {
                    out << e;
                    // An event that fits two of the prefixes is still listed once.
                    break;
                }
        return out;
    }
    bool hasFinished() const { return count(QStringLiteral("finished:")) > 0; }
    // The value of the overall bar as a receiver shows it.
    int overallValue() const
    {
        // A new range starts the bar again from 0 and each increase adds one: "overallRange:3",
        // "overall+", "overall+" gives 2.
        int value = 0;
        for (const QString& e : events) {
            if (e.startsWith(QLatin1String("overallRange:")))
                value = 0;
            else if (e == QLatin1String("overall+"))
                ++value;
        }
        return value;
    }
};


// Builds the server's reply to a submission. The base is part of the XML namespace, so it has to
// be the URL the program was given as its server base. The message goes in unescaped and must hold
// no markup characters. All three values are filled in by one arg() call, so a percent sign in one
// is not taken for a place marker.
QByteArray answer(const QString& base, bool result, const QString& message)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manuserver xmlns=\"%1/manuserver\">"
                          "<response><result>%2</result><message>%3</message></response></manuserver>")
        .arg(base, result ? QStringLiteral("true") : QStringLiteral("false"), message)
        .toUtf8();
}

// Tells the validator plugin of one type which prefixes to report: either a comma-separated list,
// or "@n" for the first n characters the numbers share, as "@4" gives 4001 for 40012345 and
// 40012399. The environment belongs to the whole process, so it also reaches a worker in another
// thread, but it must be set before the check starts.
void setPrefixes(const char* type, const QString& prefixes)
{
    qputenv((QByteArray("SORV_TEST_PREFIXES_") + type).constData(), prefixes.toUtf8());
}

// Ends a thread of the test also when a check fails half-way.
struct QuitAndWait
{
    // Only a reference: the guard has to be declared after the thread, so that it is destroyed
    // first. Qt aborts the program when a QThread object is destroyed while still running.
    QThread& thread;
    ~QuitAndWait()
    {
        // quit() ends an event loop. A thread whose run() has none, such as LockHolder, is simply
        // waited for until run() returns.
        thread.quit();
        thread.wait();
    }
};

// A second session that locks the prefix table against inserts until the
// transaction waiting behind it has given up, then lets go: the store lost
// its first try, and its next one gets the table.
class LockHolder : public QThread
{
public:
    // Released once on either path, when the lock is held or when getting it failed, so the test
    // does not wait in vain. The error has to be looked at after acquiring it.
    QSemaphore locked;
    // Written long after the semaphore is released, so it may be read only after wait() on this
    // thread has returned.
    bool sawWait = false;
    QString error;

protected:
    // Works in four steps: lock the table, tell the test, poll until some transaction waits on a
    // lock, then hold on until that one is gone before committing.
    void run() override
    {
        const QString name = QStringLiteral("lock-holder");
        {
            // A Qt database connection may be used only in the thread that opened it, hence a
            // clone opened here. The inner block makes the connection and its query go out of
            // scope before removeDatabase(), which must not be called while either is still in
            // use.
            QSqlDatabase db = QSqlDatabase::cloneDatabase(QLatin1String(QSqlDatabase::defaultConnection), name);
            if (!db.open()) {
                error = db.lastError().text();
                locked.release();
                return;
            }
            // BEGIN, the locking SELECT and the COMMIT all run on this one session. Without the
            // BEGIN, autocommit would give the row locks back as soon as the SELECT had ended.
            QSqlQuery query(db);
            // On the empty table this locks the gap every insert needs.
            if (!query.exec(QStringLiteral("BEGIN"))
                || !query.exec(QStringLiteral("SELECT * FROM sorvanite_manufacturersmins FOR UPDATE")))
                error = query.lastError().text();
            locked.release();
            // The transaction waiting on the lock, or empty.
            auto waiting = [&query]() -> QString {
                // A failed query counts as "nobody waits": the first loop then polls on until the
                // deadline, and sawWait stays false.
                if (!query.exec(QStringLiteral("SELECT trx_state, trx_id FROM information_schema.innodb_trx")))
                    return QString();
                while (query.next()) {
                    if (query.value(0).toString() == QLatin1String("LOCK WAIT"))
                        return query.value(1).toString();
                }
                return QString();
            };
            // The server renews that table only when it has not been read
            // for a tenth of a second.
            const unsigned long poll = 150;
            // One limit for both loops together, so the lock is let go after some twenty seconds
            // even if no other transaction shows up.
            QDeadlineTimer deadline(20000);
            QString first;
            // An error from taking the lock skips the loop, since there would be nothing to wait
            // behind.
            while (error.isEmpty() && (first = waiting()).isEmpty() && !deadline.hasExpired())
                QThread::msleep(poll);
            sawWait = !first.isEmpty();
            // Let go once that try has given up and the next one waits.
            while (sawWait && waiting() == first && !deadline.hasExpired())
                QThread::msleep(poll);
            // Ends the transaction and with it the locks, so that the waiting insert can go on.
            query.exec(QStringLiteral("COMMIT"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

// Makes ranges comparable as text, in the order they are held: "1/2/60012" is prefix 60012 of
// manufacturer 1 and type 2.
QStringList prefixesOf(const QList<ManufacturerRange>& ranges)
{
    QStringList out;
    for (const ManufacturerRange& r : ranges)
        out << QStringLiteral("%1/%2/%3").arg(r.manufacturerId()).arg(r.mintypesId()).arg(r.prefix());
    return out;
}

}

// Qt Test runs the private slots in the order declared and calls init() before each data row.
// Slots ending in _data are not tests; they supply the rows for the test of the same name.
class TestCheckManufacturers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void derivation_data();
    void derivation();
    void derivationEnds_data();
    void derivationEnds();
    void heldRangesAndConsent_data();
    void heldRangesAndConsent();
    void progressThroughThread();
    void checkAndSubmissionShareTheWorker_data();
    void checkAndSubmissionShareTheWorker();
    void connectionName();

    void requestsBeforeWorkerIsConnected();
    void stopReachesRunningCheck();
    void dialogStopAndDestroyDuringCheck_data();
    void dialogStopAndDestroyDuringCheck();
    void dialogClosedDuringExchange();
    void manyDialogsEachFinish();

    void submission_data();
    void submission();
    void submissionRefused_data();
    void submissionRefused();
    void silentServer();
    void failedSubmissionOfferedAgain_data();
    void storeWaitsOutAnotherWriter();
    void failedSubmissionOfferedAgain();

    void dialogConsent_data();
    void dialogConsent();
    void dialogSecondExec();

private:
    void exec(const QString& sql);
    void addType(int id, const QString& name);
    void addManufacturer(int id, const QString& name, const QString& street = QString(),
                         const QString& number = QString());
    void addMins(int manufacturerId, int typeId, const QStringList& mins);
    void addStored(int manufacturerId, int typeId, const QStringList& prefixes);
    QStringList stored(int manufacturerId, int typeId) const;
    // Two manufacturers, A (id 1) with MINs of TESTA and TESTB, B (id 2) with
    // MINs of TESTA: a check holds A/TESTA, B/TESTA, A/TESTB in that order.
    void twoManufacturersThreeRanges();
    // Runs one check on a worker of this thread; the recorder holds what it reported.
    void check(CheckManufacturerWorker& worker, Recorder& recorder);
    // Runs a status dialog until its step line begins with "Finished", then
    // closes it with Cancel; false when that never came.
    bool runDialog(CheckManufacturersStatusDialog& dialog, SorvTest::DialogAnswerer& answerer, int timeoutMs = 30000);
    static void closeWhenFinished(QDialog* dialog, bool* ended, int timeoutMs);
    QString base() const { return server->url(QStringLiteral("/manu")).toString(); }
    QStringList postedManufacturers(const QByteArray& body, QString* error);

    // The members from here on live for the whole run. They are destroyed in reverse order, so the
    // directory scope ends before the tree it points into.
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::RuntimeTree> tree;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> inTree;
    std::unique_ptr<SorvTest::TestDatabase> db;
    std::unique_ptr<SorvTest::TestCertificate> certificate;
    std::unique_ptr<SorvTest::HttpServer> server;
    // The POST route reads this anew for each request, so a test can change the server's answer at
    // any time before the submission.
    SorvTest::HttpResponse reply;
    // The served schema with the server's own base filled in; posted documents are validated
    // against it.
    QByteArray schema;
};

// The order matters: the settings sandbox before anything reads or writes QSettings, the plugins
// before the working directory moves into their tree, the certificate before the server that
// presents it, and the running server before its URL is handed to ManufacturerModel.
void TestCheckManufacturers::initTestCase()
{
    settings = std::make_unique<SorvTest::SettingsSandbox>();
    tree = std::make_unique<SorvTest::RuntimeTree>();
    QVERIFY(tree->isValid());
    // These names serve three times: in the file name of the plugin, as the MIN type's name in the
    // database and in the environment variable that setPrefixes() writes. They have to agree for a
    // type to find its validator.
    for (const char* kind : { "TESTA", "TESTB", "NOPREFIX" }) {
        const QString file = SorvTest::testPluginPath("/prefixcheck/libprefixcheck_min_%1.so")
                                 .arg(QLatin1String(kind));
        QVERIFY2(!tree->addPlugin(file, QStringLiteral("plugins/minvalidator")).isEmpty(), qPrintable(file));
    }
    inTree = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(*tree);
    QVERIFY(inTree->isValid());

    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("prefixcheck"));
    SORV_REQUIRE_CATALOGUE(*db);

    certificate = std::make_unique<SorvTest::TestCertificate>();
    QVERIFY2(certificate->generate(), qPrintable(certificate->error()));
    // The client side checks the certificate as it would any other, so the default TLS
    // configuration must trust it before the first submission. cleanupTestCase() takes this back.
    certificate->trustInDefaultConfiguration();
    server = std::make_unique<SorvTest::HttpServer>();
    server->setTls(certificate->serverCertificate(), certificate->serverKey());
    QVERIFY(server->start());
    // base() asks the server for its URL, so this can only follow a successful start().
    ManufacturerModel::setServerBase(base());
    QFile file(QStringLiteral(":/xsd/manuserver.xsd"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Puts the same base into the schema that answer() puts into its namespace, so that both sides
    // of the exchange speak of one namespace.
    schema = file.readAll().replace("%BASE%", base().toUtf8());
    server->route("GET", QStringLiteral("/manu/manuserver.xsd"), SorvTest::HttpResponse(200, schema, "application/xml"));
    // Captures the fixture, not the current reply; copying the reply here would freeze the first
    // answer for all tests.
    server->route("POST", QStringLiteral("/manu/submit.php"), [this](const SorvTest::HttpRequest&) { return reply; });
}

// Undoes the process-wide changes: server base, network timeout and TLS defaults. The program's
// own connection is closed before the test database goes away.
void TestCheckManufacturers::cleanupTestCase()
{
    ManufacturerModel::setServerBase(QString());
    ManufacturerModel::setNetworkTimeout(0);
    server.reset();
    SorvTest::TestCertificate::restoreDefaultConfiguration();
    VSqlDatabase::database().close();
    db.reset();
}

// Runs before each row, so it also clears up after a case that left early through a failed check.
void TestCheckManufacturers::init()
{
    db->configureDefault();
    // The server refuses to truncate a table that a foreign key refers to while these checks are
    // on. The setting belongs to the session, so switching it off, truncating and switching it on
    // again must all go through the same connection.
    exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0"));
    for (const char* table : { "sorvanite_manufacturersmins", "sorvanite_materialhasmins", "sorvanite_materials",
                               "sorvanite_manufacturers", "sorvanite_mintypes" })
        exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table)));
    exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1"));
    // Otherwise the prefixes of the previous case would still reach the plugins.
    for (const char* kind : { "TESTA", "TESTB", "NOPREFIX" })
        setPrefixes(kind, QString());
    // Removes sendMINRanges altogether, so a case starts with the consent neither given nor
    // refused.
    settings->clear();
    // Some cases leave the server silent or closing its connections.
    server->setMode(SorvTest::HttpServer::Normal);
    server->clearRequests();
    // Acceptance is the default; a case that needs a refusal or a broken answer sets its own.
    reply = SorvTest::HttpResponse(200, answer(base(), true, QStringLiteral("stored")), "text/xml; charset=UTF-8");
    ManufacturerModel::setNetworkTimeout(0);
}

// QFAIL marks the running test as failed but returns only from this helper, so the calling test
// goes on to its next statement.
void TestCheckManufacturers::exec(const QString& sql)
{
    QString error;
    if (!db->exec(sql, &error))
        QFAIL(qPrintable(sql + QStringLiteral(": ") + error));
}

// The id is chosen by the caller, since the expected ranges name it. Values go into the SQL text
// as they stand and must not contain quotes.
void TestCheckManufacturers::addType(int id, const QString& name)
{
    exec(QStringLiteral("INSERT INTO sorvanite_mintypes (id, name) VALUES (%1, '%2')").arg(id).arg(name));
}

// Street and number left out are stored as empty strings, not as NULL.
void TestCheckManufacturers::addManufacturer(int id, const QString& name, const QString& street,
                                             const QString& number)
{
    exec(QStringLiteral("INSERT INTO sorvanite_manufacturers (id, name, street, number) VALUES (%1, '%2', '%3', '%4')")
             .arg(id)
             .arg(name, street, number));
}

// Gives each MIN a material of its own, because a manufacturer is linked to its numbers only
// through its materials.
void TestCheckManufacturers::addMins(int manufacturerId, int typeId, const QStringList& mins)
{
    for (const QString& min : mins) {
        exec(QStringLiteral("INSERT INTO sorvanite_materials (manufacturersId, title) VALUES (%1, 'm')")
                 .arg(manufacturerId));
        // MAX(id) is the material inserted just before. That holds as long as ids grow and nobody
        // else inserts materials meanwhile.
        exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) "
                            "VALUES ((SELECT MAX(id) FROM sorvanite_materials), %1, '%2')")
                 .arg(typeId)
                 .arg(min));
    }
}

// Puts prefixes into the table as if an earlier check had stored them, so that the next one has
// something to keep, cover or remove.
void TestCheckManufacturers::addStored(int manufacturerId, int typeId, const QStringList& prefixes)
{
    for (const QString& p : prefixes)
        exec(QStringLiteral("INSERT INTO sorvanite_manufacturersmins (manufacturersId, mintypesId, characteristic) "
                            "VALUES (%1, %2, '%3')")
                 .arg(manufacturerId)
                 .arg(typeId)
                 .arg(p));
}

// Reads through the admin connection, independent of the one the worker writes with, so only
// committed rows are seen. The result is sorted as text, and expected lists have to be in that
// order: "12" before "123".
QStringList TestCheckManufacturers::stored(int manufacturerId, int typeId) const
{
    QSqlQuery q(db->admin());
    q.exec(QStringLiteral("SELECT characteristic FROM sorvanite_manufacturersmins WHERE manufacturersId=%1 "
                          "AND mintypesId=%2 ORDER BY characteristic")
               .arg(manufacturerId)
               .arg(typeId));
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// With these numbers the three ranges are 4001 for Alpha and 5001 for Beta under TESTA, and 60012
// for Alpha under TESTB.
void TestCheckManufacturers::twoManufacturersThreeRanges()
{
    addType(1, QStringLiteral("TESTA"));
    addType(2, QStringLiteral("TESTB"));
    addManufacturer(1, QStringLiteral("Alpha"), QStringLiteral("Main Street"), QStringLiteral("5"));
    // Full contact data for Alpha, so that each optional element appears in the posted XML. The
    // website is stored without a scheme; the submission is expected to add one.
    exec(QStringLiteral("UPDATE sorvanite_manufacturers SET postalCode=12345, city='Springfield', "
                        "website='alpha.example', email='info@alpha.example' WHERE id=1"));
    // A house number without a street: the posted document is expected to leave out the whole
    // street element.
    addManufacturer(2, QStringLiteral("Beta"), QString(), QStringLiteral("7"));
    addMins(1, 1, { QStringLiteral("40012345"), QStringLiteral("40012399") });
    addMins(2, 1, { QStringLiteral("50012345"), QStringLiteral("50012399") });
    addMins(1, 2, { QStringLiteral("60012345"), QStringLiteral("60012399") });
    setPrefixes("TESTA", QStringLiteral("@4"));
    setPrefixes("TESTB", QStringLiteral("@5"));
}

// Passing false asks for the check alone, without a submission. On this thread the call returns
// only after the check has ended, so the result can be looked at without running an event loop.
void TestCheckManufacturers::check(CheckManufacturerWorker& worker, Recorder& recorder)
{
    worker.runChecks(false);
    QVERIFY(recorder.hasFinished());
}

// The answer must be queued before exec(), which blocks until the dialog is closed. The flag may
// be a local because the polling timer only writes to it while exec() runs.
bool TestCheckManufacturers::runDialog(CheckManufacturersStatusDialog& dialog, SorvTest::DialogAnswerer& answerer,
                                       int timeoutMs)
{
    bool ended = false;
    answerer.answerWith([&](QWidget* shown) { closeWhenFinished(static_cast<QDialog*>(shown), &ended, timeoutMs); });
    dialog.exec();
    return ended;
}

// Rejects the status dialog once its last line says the job has finished, or
// after the time is up. Polls from a timer rather than waiting inside the
// answer, so that a question the dialog asks meanwhile is answered as well.
void TestCheckManufacturers::closeWhenFinished(QDialog* dialog, bool* ended, int timeoutMs)
{
    // Found by object name, so renaming the label in the dialog breaks the tests that use this
    // helper.
    auto* step = dialog->findChild<QLabel*>(QStringLiteral("stepLabel"));
    auto* poll = new QTimer(dialog);
    auto* clock = new QElapsedTimer;
    clock->start();
    // The lambda copies the pointers, since this function returns long before the first tick. The
    // timer is a child of the dialog and cannot outlive it.
    connect(poll, &QTimer::timeout, dialog, [=] {
        *ended = step->text().startsWith(QLatin1String("Finished"));
        if (*ended || clock->elapsed() > timeoutMs) {
            // The timer is stopped before the clock is deleted, so no later tick reads it.
            poll->stop();
            delete clock;
            dialog->reject();
        }
    });
    poll->start(10);
}

// Turns a posted body into short lines that can be compared. A body that does not fit the schema
// gives an empty list and a filled error, so callers check the error as well.
QStringList TestCheckManufacturers::postedManufacturers(const QByteArray& body, QString* error)
{
    // Valid against the schema as the server publishes it.
    if (!SorvTest::validAgainstServedSchema(base(), body, error))
        return {};

    // One line per manufacturer: its child elements, prefixes as type:prefix.
    QDomDocument doc;
    doc.setContent(body, true);
    QStringList out;
    const QDomElement submit = doc.documentElement().firstChildElement(QStringLiteral("submitprefixes"));
    for (QDomElement m = submit.firstChildElement(); !m.isNull(); m = m.nextSiblingElement()) {
        QStringList parts;
        // Children are taken in document order, so the comparison also fixes the order in which
        // the elements are written.
        for (QDomElement c = m.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            // A prefix becomes "TESTA:4001", a street with its two parts becomes "street=Main
            // Street/5", and other elements become name=text.
            if (c.tagName() == QLatin1String("prefix"))
                parts << c.attribute(QStringLiteral("type")) + QLatin1Char(':') + c.text();
            else if (c.tagName() == QLatin1String("street"))
                parts << QStringLiteral("street=") + c.firstChildElement(QStringLiteral("name")).text() + QLatin1Char('/')
                        + c.firstChildElement(QStringLiteral("number")).text();
            else
                parts << c.tagName() + QLatin1Char('=') + c.text();
        }
        out << m.tagName() + QLatin1Char(' ') + parts.join(QLatin1Char(' '));
    }
    return out;
}

// ---- derivation -------------------------------------------------------------

void TestCheckManufacturers::derivation_data()
{
    // "before" and "after" are the stored rows, "newPrefixes" is what the validator reports, and
    // "held" lists the ranges kept for a later submission, which are only those newly added.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("newPrefixes");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QString>("summary");

    // 123 covers both stored prefixes, so they give way to one row: one added, two removed.
    QTest::newRow("covered ones rewritten, then deleted")
        << QStringList{ "1234", "1235" } << "123" << QStringList{ "123" } << QStringList{ "1/1/123" }
        << "Added: 1, Removed: 2";
    // 123 is stored already and so is neither added nor held; 1234 lies under it and goes.
    QTest::newRow("equal kept, longer deleted")
        << QStringList{ "123", "1234" } << "123" << QStringList{ "123" } << QStringList() << "Added: 0, Removed: 1";
    QTest::newRow("unrelated stored one stays") << QStringList{ "123" } << "456" << QStringList{ "123", "456" }
                                                << QStringList{ "1/1/456" } << "Added: 1, Removed: 0";
    // Covering works in one direction only. 12 would cover 123, yet the stored 12 stays and 123 is
    // added beside it.
    QTest::newRow("shorter stored one is never replaced")
        << QStringList{ "12" } << "123" << QStringList{ "12", "123" } << QStringList{ "1/1/123" }
        << "Added: 1, Removed: 0";
    // There is just one stored row, but 2 removed: 1234 begins with 12 and with 123, and it counts
    // once for each of them.
    QTest::newRow("one stored prefix under two new ones")
        << QStringList{ "1234" } << "12,123" << QStringList{ "12", "123" } << QStringList{ "1/1/12", "1/1/123" }
        << "Added: 2, Removed: 2";
    QTest::newRow("nothing stored yet") << QStringList() << "77,78" << QStringList{ "77", "78" }
                                        << QStringList{ "1/1/77", "1/1/78" } << "Added: 2, Removed: 0";
    // Nothing to add is still a successful check; it merely holds nothing.
    QTest::newRow("all stored already") << QStringList{ "77" } << "77" << QStringList{ "77" } << QStringList()
                                        << "Added: 0, Removed: 0";
}

// The two MINs are there because a check needs at least two numbers to go on. Their digits play no
// part, since the plugin is given a fixed list: the row with 77 and 78 passes with the same
// numbers.
void TestCheckManufacturers::derivation()
{
    QFETCH(QStringList, before);
    QFETCH(QString, newPrefixes);
    QFETCH(QStringList, after);
    QFETCH(QStringList, held);
    QFETCH(QString, summary);

    addType(1, QStringLiteral("TESTA"));
    addManufacturer(1, QStringLiteral("Acme"));
    addMins(1, 1, { QStringLiteral("1234567"), QStringLiteral("1234568") });
    addStored(1, 1, before);
    setPrefixes("TESTA", newPrefixes);

    CheckManufacturerWorker worker;
    Recorder recorder(&worker);
    check(worker, recorder);
    QVERIFY2(recorder.events.last() == QLatin1String("finished:true"), qPrintable(recorder.events.join('\n')));
    QCOMPARE(stored(1, 1), after);
    QCOMPARE(prefixesOf(worker.heldRanges()), held);
    // Compares the complete log, so an extra line would fail too. With nothing stored before, the
    // "Existing: " line ends after its blank.
    const QStringList lines = recorder.only({ QStringLiteral("log:") });
    QCOMPARE(lines, (QStringList{ QStringLiteral("log:  Acme"),
                                  QStringLiteral("log:") + Blanks34 + QStringLiteral("New: ")
                                      + newPrefixes.split(',').join(QStringLiteral(", ")),
                                  QStringLiteral("log:") + Blanks34 + QStringLiteral("Existing: ")
                                      + before.join(QStringLiteral(", ")),
                                  QStringLiteral("log:") + Blanks34 + summary }));
}

// Ways in which a check ends without finding a prefix. Missing types or manufacturers make it
// fail; too few numbers or no common prefix are normal outcomes and it succeeds.
void TestCheckManufacturers::derivationEnds_data()
{
    QTest::addColumn<int>("types");          // 0 none, 1 TESTA, 2 NOPREFIX
    QTest::addColumn<int>("manufacturers");
    QTest::addColumn<int>("mins");           // per manufacturer
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("manufacturersRead");

    // The types are looked at first, so in this case the manufacturers are not even fetched.
    QTest::newRow("no MIN types") << 0 << 1 << 2 << "No MIN types found" << false << false;
    QTest::newRow("no manufacturers") << 1 << 0 << 0 << "No manufacturers found!" << false << true;
    QTest::newRow("one number") << 1 << 1 << 1 << Blanks34 + "Not enough numbers" << true << true;
    QTest::newRow("no prefix from the validator")
        << 2 << 1 << 2 << Blanks34 + "No common prefix found!" << true << true;
}

void TestCheckManufacturers::derivationEnds()
{
    QFETCH(int, types);
    QFETCH(int, manufacturers);
    QFETCH(int, mins);
    QFETCH(QString, line);
    QFETCH(bool, result);
    QFETCH(bool, manufacturersRead);

    // Whichever type is used gets id 1, so the numbers below can be added in the same way for
    // both.
    if (types)
        addType(1, QLatin1String(types == 1 ? "TESTA" : "NOPREFIX"));
    // TESTA would report 99 if it were asked. That makes the missing "New:" line meaningful: the
    // check stopped at the count of numbers, not for lack of a prefix.
    setPrefixes("TESTA", QStringLiteral("99"));
    for (int m = 1; m <= manufacturers; ++m) {
        addManufacturer(m, QStringLiteral("M%1").arg(m));
        QStringList numbers;
        // Manufacturer 1 gets 9910 and 9911.
        for (int i = 0; i < mins; ++i)
            numbers << QStringLiteral("99%1%2").arg(m).arg(i);
        if (types)
            addMins(m, 1, numbers);
    }

    CheckManufacturerWorker worker;
    Recorder recorder(&worker);
    check(worker, recorder);
    QVERIFY2(recorder.events.contains(QStringLiteral("log:") + line), qPrintable(recorder.events.join('\n')));
    QCOMPARE(recorder.events.last(), QStringLiteral("finished:%1").arg(result ? "true" : "false"));
    QCOMPARE(recorder.count(QStringLiteral("finished:")), 1);
    QCOMPARE(recorder.events.contains(QStringLiteral("step:Fetching all manufacturers")), manufacturersRead);
    QCOMPARE(recorder.count(QStringLiteral("log:") + Blanks34 + QStringLiteral("New:")), 0);
    // The bar of a type moves once for each manufacturer, also when that one gave no prefix.
    if (result)
        QCOMPARE(recorder.count(QStringLiteral("type+")), manufacturers);
    QVERIFY(worker.heldRanges().isEmpty());
    QCOMPARE(stored(1, 1), QStringList());
}

void TestCheckManufacturers::heldRangesAndConsent_data()
{
    QTest::addColumn<bool>("consent");
    QTest::newRow("consent: the check refuses to run") << true;
    QTest::newRow("no consent: held ranges are dropped") << false;
}

// Runs two checks on one worker. Ranges held from the first are still due to be sent when consent
// is given, so a second check must not replace them; without consent they are of no use and are
// dropped.
void TestCheckManufacturers::heldRangesAndConsent()
{
    QFETCH(bool, consent);
    addType(1, QStringLiteral("TESTA"));
    addManufacturer(1, QStringLiteral("Acme"));
    addMins(1, 1, { QStringLiteral("1234567"), QStringLiteral("1234568") });
    setPrefixes("TESTA", QStringLiteral("123"));

    CheckManufacturerWorker worker;
    {
        // The inner block ends this recorder before the second check, so each recorder sees one
        // run.
        Recorder first(&worker);
        check(worker, first);
    }
    QCOMPARE(prefixesOf(worker.heldRanges()), QStringList{ "1/1/123" });

    QSettings().setValue(QStringLiteral("sendMINRanges"), consent);
    // 12 covers the stored 123, so a second check that did run would visibly change both the table
    // and the held ranges.
    setPrefixes("TESTA", QStringLiteral("12"));
    Recorder second(&worker);
    check(worker, second);
    if (consent) {
        // The worker reports the end before it logs the reason; the comparison fixes that order.
        QCOMPARE(second.events, (QStringList{ "finished:false", "log:New prefixes are not send" }));
        QCOMPARE(stored(1, 1), QStringList{ "123" });
        QCOMPARE(prefixesOf(worker.heldRanges()), QStringList{ "1/1/123" });
    } else {
        // Only the range of the second check is held; 1/1/123 is gone together with its row.
        QCOMPARE(second.events.last(), QStringLiteral("finished:true"));
        QCOMPARE(stored(1, 1), QStringList{ "12" });
        QCOMPARE(prefixesOf(worker.heldRanges()), QStringList{ "1/1/12" });
    }
}

void TestCheckManufacturers::progressThroughThread()
{
    // Mixes the cases under two types: One has two numbers, Two a single one, and Three has
    // numbers only for the type that yields no prefix.
    addType(1, QStringLiteral("TESTA"));
    addType(2, QStringLiteral("NOPREFIX"));
    addManufacturer(1, QStringLiteral("One"));
    addManufacturer(2, QStringLiteral("Two"));
    addManufacturer(3, QStringLiteral("Three"));
    addMins(1, 1, { QStringLiteral("1111"), QStringLiteral("1112") });
    addMins(2, 1, { QStringLiteral("2221") });
    addMins(3, 2, { QStringLiteral("3331"), QStringLiteral("3332") });
    setPrefixes("TESTA", QStringLiteral("@3"));

    CheckManufacturers thread;
    Recorder recorder(&thread);
    // The request is made once the thread has started; the thread object passes it on to its
    // worker.
    connect(&thread, &QThread::started, &thread, &CheckManufacturers::runChecks);
    // This is the class's own signal with a result, sent at the end of a job. The thread itself
    // goes on running and can take the next job.
    QSignalSpy finished(&thread, &CheckManufacturers::finished);
    QuitAndWait end{ thread };
    thread.start();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!thread.isBusy());
    QVERIFY(thread.waitForIdle());

    // The overall range is 3: one step for fetching the manufacturers and one for each of the two
    // types. Both types count all three manufacturers, including those with no numbers of that
    // type.
    QCOMPARE(recorder.only({ "overall", "type" }),
             (QStringList{ "overallRange:3", "overall+",
                           "type:TESTA", "typeRange:3", "type+", "type+", "type+", "overall+",
                           "type:NOPREFIX", "typeRange:3", "type+", "type+", "type+", "overall+" }));
    QCOMPARE(recorder.only({ "step:" }),
             (QStringList{ "step:Fetching all manufacturers", "step:Analyzing TESTA's...",
                           "step:Analyzing NOPREFIX's..." }));
    QCOMPARE(stored(1, 1), QStringList{ "111" });

    // Stopping with no job running must do no harm; the thread still ends when told to quit.
    thread.cancel();
    thread.quit();
    QVERIFY(thread.wait(10000));
}

void TestCheckManufacturers::checkAndSubmissionShareTheWorker_data()
{
    QTest::addColumn<bool>("oneJob");
    QTest::newRow("check, then submission") << false;
    QTest::newRow("check with submission") << true;
}

// Held ranges live in the worker, so a submission asked for as a second job can only work if the
// thread keeps the same worker for both. The other row does both in one job, with a single
// finished signal at its end.
void TestCheckManufacturers::checkAndSubmissionShareTheWorker()
{
    QFETCH(bool, oneJob);
    twoManufacturersThreeRanges();
    QSettings().setValue(QStringLiteral("sendMINRanges"), true);
    CheckManufacturers thread;
    Recorder recorder(&thread);
    connect(&thread, &QThread::started, &thread,
            oneJob ? &CheckManufacturers::runChecksAndSendData : &CheckManufacturers::runChecks);
    QSignalSpy finished(&thread, &CheckManufacturers::finished);
    QuitAndWait end{ thread };
    thread.start();
    QVERIFY(finished.wait(20000));
    if (!oneJob) {
        // The second job sends what the first one held.
        QCOMPARE(finished.takeFirst().at(0).toBool(), true);
        // The consent is stored, yet a plain check sends nothing by itself.
        QCOMPARE(server->requestCount(), 0);
        thread.sendData();
        // The thread counts as busy as soon as the job is asked for, before the worker has had
        // time to begin.
        QVERIFY(thread.isBusy());
        QVERIFY(finished.wait(20000));
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(recorder.count(QStringLiteral("finished:")), oneJob ? 1 : 2);
    QCOMPARE(server->requestCount(), 1);
    QVERIFY(recorder.events.contains(QStringLiteral("log:    Finished successfull")));
    QVERIFY(!thread.isBusy());
}

// Each worker needs a connection name of its own, because Qt replaces an existing connection when
// another is added under the same name. The form is a fixed prefix followed by exactly 15 digits.
void TestCheckManufacturers::connectionName()
{
    CheckManufacturerWorker first;
    CheckManufacturerWorker second;
    VSqlDatabase a;
    VSqlDatabase b;
    first.prepareDB(a);
    second.prepareDB(b);
    const QRegularExpression form(QStringLiteral("^CheckManufacturer-\\d{15}$"));
    QVERIFY2(form.match(first.connectionName()).hasMatch(), qPrintable(first.connectionName()));
    QVERIFY2(form.match(second.connectionName()).hasMatch(), qPrintable(second.connectionName()));
    // Made within the same millisecond, they must not take each other's place.
    QVERIFY(first.connectionName() != second.connectionName());
    // Also opens the prepared connection, to see that it leads to the test database.
    QVERIFY(VSqlDatabase::openConnection(a));
    QCOMPARE(a.databaseName(), db->name());
    a.close();
}

// ---- stopping and threads --------------------------------------------------

namespace {
// 500 manufacturers with two numbers of each of two types.
void bigCatalogue(SorvTest::TestDatabase& db)
{
    // Large enough for a stop to arrive while the check is still at work: a full run moves the
    // type bar 1000 times, 500 for each type.
    QSqlDatabase admin = db.admin();
    QSqlQuery q(admin);
    q.exec(QStringLiteral("INSERT INTO sorvanite_mintypes (id, name) VALUES (1, 'TESTA'), (2, 'NOPREFIX')"));
    QStringList manufacturers, materials, mins;
    int material = 0;
    // 10000 + m has five digits for each of the 500, so with "@5" a maker's prefix is exactly this
    // part: maker 1 has 100010 and 100011, which give 10001.
    for (int m = 1; m <= 500; ++m) {
        manufacturers << QStringLiteral("(%1, 'Maker %1')").arg(m);
        for (int type = 1; type <= 2; ++type)
            for (int i = 0; i < 2; ++i) {
                // Ids are given explicitly, so that the numbers can name their material although
                // all rows are collected first and inserted with one statement per table.
                ++material;
                materials << QStringLiteral("(%1, %2, 't')").arg(material).arg(m);
                mins << QStringLiteral("(%1, %2, '%3%4')").arg(material).arg(type).arg(10000 + m).arg(i);
            }
    }
    q.exec(QStringLiteral("INSERT INTO sorvanite_manufacturers (id, name) VALUES ") + manufacturers.join(','));
    q.exec(QStringLiteral("INSERT INTO sorvanite_materials (id, manufacturersId, title) VALUES ") + materials.join(','));
    q.exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) VALUES ")
           + mins.join(','));
}
}

namespace {
// Holds run() back until the test lets it go, so that the owner's requests
// surely come before the worker exists.
class GatedThread : public CheckManufacturers
{
public:
    // Starts at zero, so run() blocks until the test releases it once.
    QSemaphore gate;

protected:
    // QThread sends started() before it calls run(), so slots connected to that signal can make
    // their requests while this is still waiting.
    void run() override
    {
        gate.acquire();
        CheckManufacturers::run();
    }
};
}

// Jobs asked for before there is a worker must be kept and run later in the same order, neither
// lost nor merged.
void TestCheckManufacturers::requestsBeforeWorkerIsConnected()
{
    GatedThread thread;
    // The cast makes the recorder work with the class that declares the signals instead of the
    // derived one.
    Recorder recorder(static_cast<CheckManufacturers*>(&thread));
    // Slots connected to one signal are called in the order of connecting, so the check is asked
    // for before the submission.
    connect(&thread, &QThread::started, &thread, &CheckManufacturers::runChecks);
    connect(&thread, &QThread::started, &thread, &CheckManufacturers::sendData);
    QSignalSpy finished(&thread, &CheckManufacturers::finished);
    QuitAndWait end{ thread };
    thread.start();
    QVERIFY(QTest::qWaitFor([&] { return thread.isStarted(); }, SorvTest::hangBound(10000)));
    // Waiting requests count as busy, even with no worker to run them yet.
    QVERIFY(thread.isBusy());
    // A stop before the worker exists reaches nothing.
    thread.cancel();
    thread.gate.release();

    // Both jobs run, in the order asked: the check finds no MIN types, the
    // submission nothing to send.
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 2; }, SorvTest::hangBound(20000)));
    // The failed check does not keep the submission from running, and having nothing to send is a
    // success.
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    QCOMPARE(recorder.only({ "log:", "finished:" }),
             (QStringList{ "log:No MIN types found", "finished:false",
                           "log:Sending MIN ranges and related manufacturers", "log:  No ranges to send",
                           "finished:true" }));
    QVERIFY(!thread.isBusy());
    thread.quit();
    QVERIFY(thread.wait(10000));
}

// The worker is busy in its own thread, so a stop has to reach it while it computes, not as an
// event it would see only after the check.
void TestCheckManufacturers::stopReachesRunningCheck()
{
    bigCatalogue(*db);
    setPrefixes("TESTA", QStringLiteral("@5"));
    CheckManufacturers thread;
    Recorder recorder(&thread);
    connect(&thread, &QThread::started, &thread, &CheckManufacturers::runChecks);
    // Asks for the stop at the first sign of progress, and again at each further one until the
    // check has ended.
    connect(&thread, &CheckManufacturers::minTypeIncrease, &thread, &CheckManufacturers::cancel);
    QSignalSpy finished(&thread, &CheckManufacturers::finished);
    QuitAndWait end{ thread };
    thread.start();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // It ended at a test point: far from the last manufacturer, and silently.
    QVERIFY2(recorder.count(QStringLiteral("type+")) < 1000, qPrintable(QString::number(recorder.count("type+"))));
    // The check did not reach the second type at all.
    QVERIFY(!recorder.events.contains(QStringLiteral("step:Analyzing NOPREFIX's...")));
    QCOMPARE(recorder.events.mid(recorder.events.size() - 2), (QStringList{ "type+", "finished:false" }));
    QVERIFY(!thread.isBusy());

    // The next check clears the stop and runs to its end.
    disconnect(&thread, &CheckManufacturers::minTypeIncrease, &thread, &CheckManufacturers::cancel);
    thread.runChecks();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    thread.quit();
    QVERIFY(thread.wait(10000));
}

void TestCheckManufacturers::dialogStopAndDestroyDuringCheck_data()
{
    QTest::addColumn<bool>("pressStop");
    QTest::newRow("Stop pressed") << true;
    QTest::newRow("closed while checking") << false;
}

void TestCheckManufacturers::dialogStopAndDestroyDuringCheck()
{
    QFETCH(bool, pressStop);
    bigCatalogue(*db);
    setPrefixes("TESTA", QStringLiteral("@5"));
    // A stored refusal keeps the dialog from asking its question, so its own window is the only
    // one to answer, and no submission follows.
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);

    // Created on the heap because deleting it is part of the test. The thread is a child of the
    // dialog, and the QPointer turns null once it has been destroyed.
    auto* dialog = new CheckManufacturersStatusDialog(nullptr);
    QPointer<CheckManufacturers> thread = dialog->findChild<CheckManufacturers*>();
    QVERIFY(thread);
    Recorder recorder(thread.data());
    auto* step = dialog->findChild<QLabel*>(QStringLiteral("stepLabel"));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
    auto* stop = dialog->findChild<QPushButton*>(QStringLiteral("stopButton"));

    SorvTest::DialogAnswerer answerer;
    bool running = false;
    bool ended = false;
    answerer.answerWith([&](QWidget* shown) {
        // Waits for real progress first, so that the stop or the closing surely hits a running
        // check.
        running = QTest::qWaitFor([&] { return recorder.count(QStringLiteral("type+")) > 0; }, SorvTest::hangBound(30000));
        if (pressStop) {
            stop->click();
            ended = QTest::qWaitFor([&] { return step->text().startsWith(QLatin1String("Finished")); }, SorvTest::hangBound(30000));
        }
        static_cast<QDialog*>(shown)->reject();
    });
    dialog->exec();
    QVERIFY(running);
    if (pressStop) {
        QVERIFY(ended);
        QCOMPARE(step->text(), QStringLiteral("Finished Failed"));
        // OK is for a successful run only; after a stop the dialog can just be cancelled.
        QVERIFY(!ok->isEnabled());
        QCOMPARE(recorder.count(QStringLiteral("finished:")), 1);
        QVERIFY(recorder.count(QStringLiteral("type+")) < 1000);
    } else {
        // Closing alone neither waits for the check nor reports its end; that is left to the
        // destructor.
        QVERIFY(!recorder.hasFinished());
    }
    // Returns once the thread has ended, whatever the check was doing.
    delete dialog;
    QVERIFY(!thread);
}

void TestCheckManufacturers::dialogClosedDuringExchange()
{
    twoManufacturersThreeRanges();
    // With the consent stored, the dialog goes from the check straight to the submission without
    // asking.
    QSettings().setValue(QStringLiteral("sendMINRanges"), true);
    server->setMode(SorvTest::HttpServer::NeverAnswer);

    auto* dialog = new CheckManufacturersStatusDialog(nullptr);
    QPointer<CheckManufacturers> thread = dialog->findChild<CheckManufacturers*>();
    SorvTest::DialogAnswerer answerer;
    bool posted = false;
    answerer.answerWith([&](QWidget* shown) {
        // The server has received the request and will not answer, so from here on the exchange is
        // pending.
        posted = QTest::qWaitFor([&] { return server->requestCount() == 1; }, SorvTest::hangBound(30000));
        static_cast<QDialog*>(shown)->reject();
    });
    dialog->exec();
    QVERIFY(posted);
    // Closing the window does not end the job; only deleting the dialog does.
    QVERIFY(thread->isBusy());
    // The pending exchange goes with the thread's event loop.
    delete dialog;
    QVERIFY(!thread);
}

// Starts and ends a thread fifty times in a row, to catch an end signal that gets lost only now
// and then. The first dialog stores 123; the others find it stored, and that counts as success
// too.
void TestCheckManufacturers::manyDialogsEachFinish()
{
    addType(1, QStringLiteral("TESTA"));
    addManufacturer(1, QStringLiteral("Acme"));
    addMins(1, 1, { QStringLiteral("1234567"), QStringLiteral("1234568") });
    setPrefixes("TESTA", QStringLiteral("123"));
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);

    SorvTest::DialogAnswerer answerer;
    for (int i = 0; i < 50; ++i) {
        CheckManufacturersStatusDialog dialog(nullptr);
        auto* thread = dialog.findChild<CheckManufacturers*>();
        QSignalSpy finished(thread, &CheckManufacturers::finished);
        QVERIFY2(runDialog(dialog, answerer, 10000), qPrintable(QStringLiteral("dialog %1").arg(i)));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("stepLabel"))->text(),
                 QStringLiteral("Finished Successfully"));
    }
    // One window per dialog, so none of them asked for consent.
    QCOMPARE(answerer.answered().size(), 50);
}

// ---- submission -------------------------------------------------------------

void TestCheckManufacturers::submission_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("server accepts") << true;
    QTest::newRow("server refuses") << false;
}

// Follows one submission from the held ranges to the posted document and the server's verdict. The
// worker lives on this thread, so the network only moves while the spy waits.
void TestCheckManufacturers::submission()
{
    QFETCH(bool, accepted);
    twoManufacturersThreeRanges();
    reply = SorvTest::HttpResponse(200, answer(base(), accepted, QStringLiteral("Prefix 4001 belongs to someone else")),
                                   "text/xml; charset=UTF-8");

    CheckManufacturerWorker worker;
    Recorder recorder(&worker);
    check(worker, recorder);
    // Held type by type: both manufacturers of TESTA come before Alpha's range of TESTB.
    QCOMPARE(prefixesOf(worker.heldRanges()), (QStringList{ "1/1/4001", "2/1/5001", "1/2/60012" }));

    QSettings().setValue(QStringLiteral("sendMINRanges"), true);
    // From here on the recorder contains only what the submission reports.
    recorder.events.clear();
    QSignalSpy finished(&worker, &CheckManufacturerWorker::finished);
    worker.sendData();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), accepted);
    // Emptied after a refusal too: the server has seen the ranges and given its answer.
    QVERIFY(worker.heldRanges().isEmpty());

    QCOMPARE(server->requestCount(), 1);
    const SorvTest::HttpRequest post = server->requests().at(0);
    QVERIFY(post.tls);
    QString error;
    const QStringList manufacturers = postedManufacturers(post.body, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The document is grouped by manufacturer. Alpha's two prefixes stand in one element, although
    // Beta's range lies between them in the held list.
    QCOMPARE(manufacturers,
             (QStringList{ "manufacturer name=Alpha street=Main Street/5 zip=12345 city=Springfield "
                           "website=http://alpha.example email=info@alpha.example TESTA:4001 TESTB:60012",
                           "manufacturer name=Beta TESTA:5001" }));

    const QStringList lines = recorder.only({ "log:", "finished:" });
    if (accepted) {
        QCOMPARE(lines.mid(lines.size() - 3),
                 (QStringList{ "log:  Processing answer", "log:    Finished successfull", "finished:true" }));
        // The last of the three overall steps is counted only after a refusal, so the bar stops at
        // 2 here and reaches 3 in the other branch.
        QCOMPARE(recorder.overallValue(), 2);
    } else {
        QCOMPARE(lines.mid(lines.size() - 3), (QStringList{ "log:  Processing answer",
                                                            "log:    Prefix 4001 belongs to someone else",
                                                            "finished:false" }));
        QCOMPARE(recorder.overallValue(), 3);
    }
    // The type bar is used again while the document is prepared. Its range of 2 is the number of
    // manufacturers, not of the three ranges.
    QCOMPARE(recorder.only({ "overallRange:", "typeRange:", "type:" }),
             (QStringList{ "overallRange:3", "type:  Preparing XML", "typeRange:2" }));
    QCOMPARE(recorder.count(QStringLiteral("type+")), 2);
}

// "kind" picks what goes wrong: 0 no consent, 1 a deleted type, 2 a deleted manufacturer, 3 no
// check before. "tail" is the end of the event list, and its order matters, since some refusals
// report the end before they log the reason.
void TestCheckManufacturers::submissionRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("tail");
    QTest::addColumn<QStringList>("heldAfter");

    QTest::newRow("no consent")
        << 0
        << QStringList{ "finished:false", "log:  Sending and recieving MINs and manufacturers is not enabled!" }
        << QStringList{ "1/1/4001", "2/1/5001", "1/2/60012" };
    // Alpha's first range is in the document before its second fails.
    QTest::newRow("MIN type deleted meanwhile")
        << 1 << QStringList{ "finished:false", "log:    Could not find MIN type!" }
        << QStringList{ "2/1/5001", "1/2/60012" };
    // Alpha comes first and cannot be read, so no range has left the held list yet.
    QTest::newRow("manufacturer deleted meanwhile")
        << 2 << QStringList{ "log:    Could not select manufacturer", "finished:false" }
        << QStringList{ "1/1/4001", "2/1/5001", "1/2/60012" };
    QTest::newRow("nothing held") << 3 << QStringList{ "log:  No ranges to send", "finished:true" } << QStringList();
}

void TestCheckManufacturers::submissionRefused()
{
    QFETCH(int, kind);
    QFETCH(QStringList, tail);
    QFETCH(QStringList, heldAfter);
    twoManufacturersThreeRanges();

    CheckManufacturerWorker worker;
    Recorder recorder(&worker);
    // Without a check the worker holds nothing, which is the whole set-up of the last kind.
    if (kind != 3)
        check(worker, recorder);
    QSettings().setValue(QStringLiteral("sendMINRanges"), kind != 0);
    // Lets a row be deleted that others still refer to, which is the state the worker has to cope
    // with.
    exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0"));
    if (kind == 1)
        exec(QStringLiteral("DELETE FROM sorvanite_mintypes WHERE id=2"));
    if (kind == 2)
        exec(QStringLiteral("DELETE FROM sorvanite_manufacturers WHERE id=1"));
    exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1"));

    recorder.events.clear();
    // These outcomes are reached before any network access, so the end is reported within the call
    // and no waiting is needed.
    worker.sendData();
    QCOMPARE(recorder.events.mid(recorder.events.size() - tail.size()), tail);
    QCOMPARE(recorder.count(QStringLiteral("finished:")), 1);
    QCOMPARE(prefixesOf(worker.heldRanges()), heldAfter);
    QVERIFY(!recorder.events.contains(QStringLiteral("step:  Sending data")));
}

// The network timeout alone must end an exchange with a server that takes the request and says
// nothing.
void TestCheckManufacturers::silentServer()
{
    twoManufacturersThreeRanges();
    server->setMode(SorvTest::HttpServer::NeverAnswer);
    ManufacturerModel::setNetworkTimeout(500);

    CheckManufacturerWorker worker;
    Recorder recorder(&worker);
    check(worker, recorder);
    QSettings().setValue(QStringLiteral("sendMINRanges"), true);
    recorder.events.clear();
    QSignalSpy finished(&worker, &CheckManufacturerWorker::finished);
    QElapsedTimer clock;
    clock.start();
    worker.sendData();
    QVERIFY(finished.wait(20000));
    // Far more than the half second set above, to allow for a slow machine, but short enough to
    // tell the program's own timeout from a hang.
    QVERIFY(clock.elapsed() < 15000);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // A timeout adds no message of its own to the log; only the result tells of it.
    QCOMPARE(recorder.events.mid(recorder.events.size() - 2),
             (QStringList{ "log:  Processing answer", "finished:false" }));
    QCOMPARE(server->requestCount(), 1);
}

// The check's store runs on the worker's own connection; a try that loses
// against another session is run again, not reported as a failed check.
void TestCheckManufacturers::storeWaitsOutAnotherWriter()
{
    twoManufacturersThreeRanges();
    // This program's sessions opened from now on give up a lock wait after a
    // second; the server's own setting, which other tests' sessions on the
    // shared server take too, stays as it is.
    VSqlDatabase::setTimeoutCapForTesting(4);
    // The cap holds for the whole process, so it is taken back however the test ends.
    const auto uncapped = qScopeGuard([] { VSqlDatabase::setTimeoutCapForTesting(0); });
    // Confirms that the cap of 4 leads to a lock wait of one second; with a longer one, the first
    // try might still be waiting when the holder's time runs out.
    QCOMPARE(VSqlDatabase::lockWaitTimeout(4), 1);

    LockHolder holder;
    holder.start();
    QuitAndWait ending{ holder };
    // The check may start only when the table is locked, or it would store its prefixes
    // unhindered.
    QVERIFY(holder.locked.tryAcquire(1, 20000));
    QVERIFY2(holder.error.isEmpty(), qPrintable(holder.error));

    CheckManufacturerWorker worker;
    Recorder recorder(&worker);
    // Blocks this thread until the store has succeeded, which is why the lock is watched and
    // released from another one.
    check(worker, recorder);
    // Longer than the holder's own limit of twenty seconds, and needed before sawWait may be read.
    QVERIFY(holder.wait(30000));
    // Without this, a run in which the two sessions did not meet would pass as well.
    QVERIFY(holder.sawWait);
    QCOMPARE(recorder.events.last(), QStringLiteral("finished:true"));
    QCOMPARE(stored(1, 1), QStringList{ "4001" });
    QCOMPARE(stored(2, 1), QStringList{ "5001" });
    QCOMPARE(stored(1, 2), QStringList{ "60012" });
    // Each once, though the first try had held one before it lost.
    QCOMPARE(prefixesOf(worker.heldRanges()), (QStringList{ "1/1/4001", "2/1/5001", "1/2/60012" }));
}

// The first three failures leave open whether the server took the ranges, so they are offered
// again. A refusal is an answer and settles the matter.
void TestCheckManufacturers::failedSubmissionOfferedAgain_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("offeredAgain");
    QTest::newRow("connection closed") << 0 << true;
    QTest::newRow("server silent") << 1 << true;
    QTest::newRow("answer unreadable") << 2 << true;
    // The server has seen them; sending them again would be refused again.
    QTest::newRow("server refuses") << 3 << false;
}

// Each owner makes a new worker for each check, and a check holds only the
// prefixes it stores itself: the ranges of a failed submission go with the
// next one all the same.
void TestCheckManufacturers::failedSubmissionOfferedAgain()
{
    QFETCH(int, failure);
    QFETCH(bool, offeredAgain);
    twoManufacturersThreeRanges();
    QSettings().setValue(QStringLiteral("sendMINRanges"), true);
    // Keeps the row with the silent server short.
    ManufacturerModel::setNetworkTimeout(500);
    if (failure == 0)
        server->setMode(SorvTest::HttpServer::CloseConnection);
    else if (failure == 1)
        server->setMode(SorvTest::HttpServer::NeverAnswer);
    else if (failure == 2)
        reply = SorvTest::HttpResponse(200, "<html><body>Proxy error</body></html>", "text/html");
    else
        reply = SorvTest::HttpResponse(200, answer(base(), false, QStringLiteral("not now")), "text/xml; charset=UTF-8");

    // Checks and submits in one job with a worker that lives only for this call, so whatever
    // reaches the next exchange must have been kept outside the worker.
    auto exchange = [](QStringList* lines) {
        CheckManufacturerWorker worker;
        Recorder recorder(&worker);
        worker.runChecks(true);
        // Runs the event loop until the end is reported, since the network replies arrive on this
        // thread.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.hasFinished(), SorvTest::hangBound(20000));
        *lines = recorder.only({ "log:", "finished:" });
    };
    // Counts submissions only; reading the schema is a GET to the same server and would otherwise
    // be counted too.
    auto posted = [this] {
        QList<QByteArray> bodies;
        for (const SorvTest::HttpRequest& request : server->requests()) {
            if (request.method == "POST")
                bodies << request.body;
        }
        return bodies;
    };
    QStringList lines;
    // Stores all three prefixes and then fails to send them. Later checks find them stored and add
    // nothing, so whatever is posted afterwards comes from this failure.
    exchange(&lines);
    QCOMPARE(lines.last(), QStringLiteral("finished:false"));
    // Qt posts once more on a connection closed without an answer.
    QVERIFY(!posted().isEmpty());

    // Beta's prefix and the MINs it came from are gone meanwhile: it is not
    // offered again.
    exec(QStringLiteral("DELETE FROM sorvanite_materialhasmins WHERE min LIKE '5001%'"));
    exec(QStringLiteral("DELETE FROM sorvanite_manufacturersmins WHERE characteristic='5001'"));
    server->setMode(SorvTest::HttpServer::Normal);
    server->clearRequests();
    reply = SorvTest::HttpResponse(200, answer(base(), true, QStringLiteral("stored")), "text/xml; charset=UTF-8");

    exchange(&lines);
    QCOMPARE(lines.last(), QStringLiteral("finished:true"));
    if (!offeredAgain) {
        // After a refusal the next exchange has nothing to send, and that counts as success.
        QVERIFY(lines.contains(QStringLiteral("log:  No ranges to send")));
        QCOMPARE(posted().size(), 0);
        return;
    }
    QCOMPARE(posted().size(), 1);
    QString error;
    // Both of Alpha's ranges are sent although the check before added nothing; Beta is missing
    // because its prefix was deleted.
    QCOMPARE(postedManufacturers(posted().at(0), &error),
             (QStringList{ "manufacturer name=Alpha street=Main Street/5 zip=12345 city=Springfield "
                           "website=http://alpha.example email=info@alpha.example TESTA:4001 TESTB:60012" }));
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Once the server has them, they are not sent again.
    exchange(&lines);
    QVERIFY(lines.contains(QStringLiteral("log:  No ranges to send")));
    // Still the one request from the exchange before.
    QCOMPARE(posted().size(), 1);
}

// ---- status dialog ----------------------------------------------------------

void TestCheckManufacturers::dialogConsent_data()
{
    QTest::addColumn<QVariant>("storedConsent"); // invalid: key absent
    QTest::addColumn<int>("answer");             // QMessageBox button, 0 when no question
    QTest::addColumn<bool>("serverAccepts");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("asked, yes") << QVariant() << int(QMessageBox::Yes) << true << true << "Successfully";
    // Declining is not a failure: the check alone decides the outcome.
    QTest::newRow("asked, no") << QVariant() << int(QMessageBox::No) << true << false << "Successfully";
    QTest::newRow("stored no") << QVariant(false) << 0 << true << false << "Successfully";
    QTest::newRow("stored yes") << QVariant(true) << 0 << true << true << "Successfully";
    QTest::newRow("stored yes, server refuses") << QVariant(true) << 0 << false << true << "Failed";
}

void TestCheckManufacturers::dialogConsent()
{
    QFETCH(QVariant, storedConsent);
    QFETCH(int, answer);
    QFETCH(bool, serverAccepts);
    QFETCH(bool, sent);
    QFETCH(QString, outcome);
    twoManufacturersThreeRanges();
    // An invalid value leaves the key absent, which is what makes the dialog ask.
    if (storedConsent.isValid())
        QSettings().setValue(QStringLiteral("sendMINRanges"), storedConsent);
    // The leading colons are needed because the local variable of the same name hides the
    // function.
    reply = SorvTest::HttpResponse(200, ::answer(base(), serverAccepts, QStringLiteral("not today")),
                                   "text/xml; charset=UTF-8");

    CheckManufacturersStatusDialog dialog(nullptr);
    auto* step = dialog.findChild<QLabel*>(QStringLiteral("stepLabel"));
    auto* logEdit = dialog.findChild<QPlainTextEdit*>(QStringLiteral("logEdit"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
    auto* overall = dialog.findChild<QProgressBar*>(QStringLiteral("overallProgress"));
    QVERIFY(step && logEdit && ok && overall);
    QVERIFY(!ok->isEnabled());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Checking Manufacturers"));

    SorvTest::DialogAnswerer answerer;
    auto* thread = dialog.findChild<CheckManufacturers*>();
    QSignalSpy finished(thread, &CheckManufacturers::finished);
    bool ended = false;
    QStringList question;
    // A fast check can ask before the dialog itself is seen, so each answer
    // looks at what it got.
    auto respond = [&](QWidget* shown) {
        if (auto* box = qobject_cast<QMessageBox*>(shown)) {
            question << box->windowTitle() << box->text();
            box->button(QMessageBox::StandardButton(answer))->click();
            return;
        }
        closeWhenFinished(static_cast<QDialog*>(shown), &ended, 30000);
    };
    answerer.answerWith(respond);
    // When a question is expected two windows appear, so two answers are queued. Both are the same
    // function, as either window may come first.
    if (answer)
        answerer.answerWith(respond);
    dialog.exec();
    QVERIFY(ended);

    QCOMPARE(answerer.answered().size(), answer ? 2 : 1);
    if (answer) {
        QCOMPARE(question.value(0), QStringLiteral("Send and load MIN ranges"));
        QCOMPARE(question.value(1),
                 QStringLiteral("Should the calculated MIN ranges and the related manufacturer data be send to the "
                                "central database at 127.0.0.1?\n If you say yes here, you also recieve those data "
                                "to make adding new media faster and more easy.\n You can revoke your approval at "
                                "the settings dialog at any time."));
        // The choice is remembered in the settings, so the next dialog does not ask again.
        QCOMPARE(QSettings().value(QStringLiteral("sendMINRanges")), QVariant(answer == QMessageBox::Yes));
    } else {
        // Without a question the stored value stays as it was.
        QCOMPARE(QSettings().value(QStringLiteral("sendMINRanges")), storedConsent);
    }

    QCOMPARE(server->requestCount(), sent ? 1 : 0);
    // The dialog runs check and submission as two jobs, each with its own end. The step line shows
    // the outcome of the last one.
    QCOMPARE(finished.count(), sent ? 2 : 1);
    QCOMPARE(step->text(), QStringLiteral("Finished ") + outcome);
    QCOMPARE(ok->isEnabled(), outcome == QLatin1String("Successfully"));
    const QStringList log = logEdit->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(log.first(), QStringLiteral("Starting thread"));
    QCOMPARE(log.last(), QStringLiteral("Finished ") + outcome);
    // The server's message is the last thing logged before the outcome, and the bar is full, as in
    // submission().
    if (!serverAccepts) {
        QCOMPARE(log.at(log.size() - 2), QStringLiteral("    not today"));
        QCOMPARE(overall->value(), 3);
        QCOMPARE(overall->maximum(), 3);
    } else if (sent) {
        QCOMPARE(overall->value(), 2);
    }
}

// One dialog object runs its job once. The catalogue is empty here, so the first run ends quickly
// and fails for lack of MIN types.
void TestCheckManufacturers::dialogSecondExec()
{
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);
    CheckManufacturersStatusDialog dialog(nullptr);
    auto* thread = dialog.findChild<CheckManufacturers*>();
    QSignalSpy finished(thread, &CheckManufacturers::finished);
    SorvTest::DialogAnswerer answerer;
    QVERIFY(runDialog(dialog, answerer));
    auto* logEdit = dialog.findChild<QPlainTextEdit*>(QStringLiteral("logEdit"));
    const QString before = logEdit->toPlainText();

    // Shown again: nothing starts.
    SorvTest::DialogAnswerer again;
    // Closes the window at once; with no job running there is no end to wait for.
    again.reject();
    dialog.exec();
    QCOMPARE(again.answered().size(), 1);
    // An unchanged log and a single end signal together show that showing the dialog again started
    // no job.
    QCOMPARE(logEdit->toPlainText(), before);
    QCOMPARE(finished.count(), 1);
    QVERIFY(before.endsWith(QLatin1String("No MIN types found\nFinished Failed")));
}

QTEST_MAIN(TestCheckManufacturers)
#include "tst_checkmanufacturers.moc"
