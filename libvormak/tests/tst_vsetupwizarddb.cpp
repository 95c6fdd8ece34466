/*
 * Drives VSetupWizardDB and its pages against a database server and checks what ends up in the
 * tables, the settings, the default connection and on the pages. Small VSqlInit subclasses play
 * the modules; the version they declare, set against the one stored, decides whether a step
 * creates, upgrades, does nothing or refuses. The wizard tests set the part's wizardObjects,
 * register their answer with a DialogAnswerer and then call runSetupWizard(), during which the
 * callback clicks through the pages. The default connection and the settings are shared by the
 * whole process, so init() sets up a new sandbox and database before each test.
 */
#include "commitproxy.h"
#include "dialoganswerer.h"
#include "settingssandbox.h"
#include "testdatabase.h"
#include "windowtestpart.h"

#include "vdbsettings.h"
#include "vpartmainwindow.h"
#include "vsetupwizarddb.h"
#include "vsetupwizardobject.h"
#include "vsetupwizardwidget.h"
#include "vsqldatabase.h"
#include "vsqlinit.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlRecord>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWizard>

#include <memory>

namespace {

// Beginning of the message for a failed connect; the reason follows after the line break.
// shownMessage() and connectTest() recognise the message by it.
const QString ConnectFailure = QStringLiteral("Could not connect to the database:\n");

// A one-table module: prefix_things (name).
class WizardSchema : public VSqlInit
{
    Q_OBJECT
public:
    // The presets are connection values the schema brings along, and the defaults mean none. The
    // base constructor takes them in another order than this one: user, then database, then
    // password, with two places between them left without a preset.
    WizardSchema(const QString& prefix, const QString& displayName, int version, QObject* parent = nullptr,
                 const QString& presetDatabase = QString(), const QString& presetUser = QString(),
                 const QString& presetPassword = QString())
        : VSqlInit(parent, presetUser, QString(), presetDatabase, QString(), presetPassword)
        , m_prefix(prefix), m_displayName(displayName), m_version(version) {}
    void scheme() override
    {
        // The prefix given here goes in front of the table's name: "wz" and "things" make the
        // table wz_things.
        setup(m_prefix, m_displayName, m_version);
        addTable(QStringLiteral("things"))->appendField(QStringLiteral("name"), VSqlField::String)->setLength(40);
    }

private:
    QString m_prefix;
    QString m_displayName;
    int m_version;
};

// Version 1 holds prefix_things (name); version 2 adds a column to it, the
// table prefix_labels, a view, and an update routine.
class GrowingSchema : public VSqlInit
{
    Q_OBJECT
public:
    // One class describes both states: applying GrowingSchema(1) makes the old database, and
    // GrowingSchema(2) then describes the upgrade from it. The prefix and the module name have to
    // stay the same for both, or the second would count as another module.
    GrowingSchema(int version, QObject* parent = nullptr) : VSqlInit(parent), m_version(version) {}
    void scheme() override
    {
        setup(QStringLiteral("wz"), QStringLiteral("Growing Module"), m_version);
        VSqlTable* things = addTable(QStringLiteral("things"));
        things->appendField(QStringLiteral("name"), VSqlField::String)->setLength(40);
        // What follows belongs to version 2. Returning here leaves version 1 with the one table
        // and the one column.
        if (m_version < 2)
            return;
        things->appendField(QStringLiteral("note"), VSqlField::String)->setLength(40);
        addTable(QStringLiteral("labels"))->appendField(QStringLiteral("text"), VSqlField::String)->setLength(40);
        addView(QStringLiteral("names"), QStringLiteral("SELECT name FROM wz_things"), true);
        // The routine changes no data. Its line "Copying notes" is known only while the work runs,
        // so reportPageTellsTheUpdates() expects it in the progress but not in the report shown
        // beforehand.
        addUpdateRoutine(2, [](VSqlInit* schema, QList<VSqlTable*>, QString&) {
            schema->addInformation(QStringLiteral("Copying notes"));
            return true;
        });
    }

private:
    int m_version;
};

// What the update routine of the upgrade below saw of where it ran.
struct RoutineSeen
{
    // Compared as an address with the test's own thread and not to be followed, since the thread
    // of the upgrade may have ended by then.
    QThread* thread = nullptr;
    int readTimeout = 0;
    QString error;
};
// A global, because slowRoutine() is a plain function and has no object to write to. The test
// resets it before the run and reads it after runSetupWizard() has returned, when the routine is
// done.
RoutineSeen routineSeen;

// An update routine that keeps the server busy for a second.
bool slowRoutine(VSqlInit*, QList<VSqlTable*>, QString& error)
{
    routineSeen.thread = QThread::currentThread();
    // Asked for inside the routine, so the timeout recorded is that of the connection the running
    // thread is given.
    const VSqlDatabase db = VSqlDatabase::database();
    routineSeen.readTimeout = VSqlDatabase::readTimeout(db);
    QSqlQuery query(db);
    // The server sleeps for one second and this thread waits for it. A failure goes to the caller
    // and also to routineSeen, so that the test can print the server's reason.
    if (query.exec(QStringLiteral("SELECT SLEEP(1)")))
        return true;
    error = routineSeen.error = query.lastError().text();
    return false;
}

// The module of WizardSchema "wu" at version 2, reached through the slow routine.
class SlowUpgradeSchema : public VSqlInit
{
    Q_OBJECT
public:
    SlowUpgradeSchema() : VSqlInit(nullptr) {}
    void scheme() override
    {
        setup(QStringLiteral("wu"), QStringLiteral("Upgrade Module"), 2);
        addTable(QStringLiteral("things"))->appendField(QStringLiteral("name"), VSqlField::String)->setLength(40);
        // The table above is the one that version 1 already made, so the routine is what makes
        // this upgrade take time.
        addUpdateRoutine(2, &slowRoutine);
    }
};

// A later step ("the user page"): records what the default connection looks
// like when it is saved.
class RecordingPage : public VSetupWizardWidget
{
    Q_OBJECT
public:
    RecordingPage(VSetupWizardObject* group, QStringList* log) : VSetupWizardWidget(group), m_log(log)
    {
        setName(QStringLiteral("Create your user"));
    }
    // Asks for the default connection at the moment of saving, not when the page is built. The
    // logged line therefore shows whether the login typed on the earlier database page has reached
    // the connection by then.
    bool saveSettings(QString&) override
    {
        const QSqlDatabase db = VSqlDatabase::database();
        m_log->append(QStringLiteral("save as %1 on %2").arg(db.userName(), db.databaseName()));
        return true;
    }

private:
    QStringList* m_log;
};

// Uses the plain VSetupWizardObject with its own needed(); the automatic runs below that finish
// expect this step's page to appear. The log is the caller's and has to outlive the page.
VSetupWizardObject* userStep(QStringList* log, QObject* parent)
{
    auto* object = new VSetupWizardObject(parent);
    object->setTitle(QStringLiteral("User"));
    object->addWidget(new RecordingPage(object, log));
    return object;
}

QString pageName(QWizard* wizard)
{
    // Gives "step title/page name", such as "Database/Database update" for the report page of a
    // step titled Database.
    return wizard->currentPage()->title() + QLatin1Char('/') + wizard->currentPage()->subTitle();
}

QString shownMessage(QWizardPage* page)
{
    for (QLabel* label : page->findChildren<QLabel*>()) {
        // isVisibleTo(page) asks whether the label would show if the page did, so a label counts
        // even when the page itself is hidden at the moment. A page without such a message gives
        // an empty string.
        if (label->isVisibleTo(page) && label->text().startsWith(ConnectFailure))
            return label->text();
    }
    return QString();
}

// The wizard's next page named in `steps`, and Finish there; a wizard that
// does not finish is noted and closed.
void finishOnNextPage(QWizard* wizard, QStringList& steps)
{
    wizard->next();
    steps.append(pageName(wizard));
    wizard->accept();
    // accept() leaves the wizard open when the last page refuses. It is then closed by hand, so
    // that the run can end and the test can report the extra "not finished" entry.
    if (wizard->isVisible()) {
        steps.append(QStringLiteral("not finished"));
        wizard->reject();
    }
}

// How often the page shows `text`, in its log and its messages.
int timesShown(QWizardPage* page, const QString& text)
{
    int times = 0;
    // The database page has no such log, so there the labels alone are counted.
    if (auto* log = page->findChild<QPlainTextEdit*>(QStringLiteral("dbUpdateLog")))
        times += log->toPlainText().count(text);
    // The page's messages, not the labels of the fields.
    for (QLabel* label : page->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A hidden label may still hold a text, which the user does not see and which must not
        // count as told.
        if (label->isVisibleTo(page))
            times += label->text().count(text);
    }
    return times;
}

// What the page tells, its log and its messages.
QString pageText(QWizardPage* page)
{
    // Looks in the same places as timesShown(), the log first and then the visible labels, one
    // below the other. Tests compare the result as a whole, so a second message on the page makes
    // them fail as well.
    QStringList texts;
    if (auto* log = page->findChild<QPlainTextEdit*>(QStringLiteral("dbUpdateLog")))
        texts.append(log->toPlainText());
    for (QLabel* label : page->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->isVisibleTo(page))
            texts.append(label->text());
    }
    return texts.join(QLatin1Char('\n'));
}

void setField(QWizard* wizard, const char* name, const QString& value)
{
    // Looks on the current page, so the wizard has to stand on the database page when this is
    // called. A failed check leaves just this function: the test is marked as failed, but the
    // calling callback goes on.
    auto* edit = wizard->currentPage()->findChild<QLineEdit*>(QLatin1String(name));
    QVERIFY2(edit, name);
    edit->setText(value);
}

}

class TestVSetupWizardDB : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newDatabaseRunsEachStep_data();
    void newDatabaseRunsEachStep();
    void changedLoginReachesConnectionBeforeApply();
    void upgradeRunsBesideTheWindow();
    void newerDatabaseStopsBeforeAnyPage_data();
    void newerDatabaseStopsBeforeAnyPage();
    void failedConnectKeepsPage_data();
    void failedConnectKeepsPage();
    void connectTest_data();
    void connectTest();
    void savesDatabaseGroupOwnerOnly();
    void neededFollowsStatus_data();
    void neededFollowsStatus();
    void schemaOwnership();
    void reportPageTellsTheUpdates_data();
    void reportPageTellsTheUpdates();
    void rowRightsReachTheUserPage();
    void rowRightsOnAMissingDatabaseToldOnce();
    void refusedLoginToldAndTypedPasswordUsed();
    void readsCutToldOnThePage_data();
    void readsCutToldOnThePage();

private:
    // A login with a password that may use only the database `database`;
    // with rowsOnly, only its rows, as the README grants them.
    bool createLogin(const QString& database, bool rowsOnly = false);
    QStringList tableNames(const QString& database) const;
    QString snapshot() const;
    // The tables of the test's own database, as opposed to those of m_otherDatabase.
    QStringList tables() const { return tableNames(m_db->name()); }

    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
    QPointer<VPartMainWindow> m_window;
    QPointer<WindowTestPart> m_part;
    // Written by the page of userStep(). An empty log proves that the user page was not saved.
    QStringList m_log;
    QString m_login;
    QString m_password;
    QString m_otherDatabase;
};

void TestVSetupWizardDB::init()
{
    m_settings.reset(new SorvTest::SettingsSandbox(QStringLiteral("tst_vsetupwizarddb")));
    m_db.reset(new SorvTest::TestDatabase);
    SORV_REQUIRE_DATABASE(*m_db);
    m_log.clear();
    // Logins belong to the whole server and not to one database. The process number keeps two runs
    // of the test on the same server from using the same name.
    m_login = QStringLiteral("wzuser_%1").arg(QCoreApplication::applicationPid());
    // Has a space and a single quote in it. createLogin() spells the same password out in its SQL
    // with the quote doubled, so the two places have to be changed together.
    m_password = QStringLiteral("pa ss'w0rd");
    // Just a name at this point: init() creates no such database. Some tests type it into the
    // wizard to see the database created, others to see that it is not.
    m_otherDatabase = m_db->name() + QStringLiteral("_other");
    m_window = new VPartMainWindow;
    m_part = new WindowTestPart;
    QCOMPARE(m_window->init(m_part, nullptr), 2);
}

void TestVSetupWizardDB::cleanup()
{
    delete m_window.data();
    delete m_part.data();
    if (m_db) {
        // The login and the second database are not removed with the TestDatabase, so they are
        // dropped by name while its connection is still there. IF EXISTS covers the tests that
        // made neither.
        m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'localhost'").arg(m_login));
        m_db->exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_otherDatabase));
    }
    m_db.reset();
    m_settings.reset();
}

bool TestVSetupWizardDB::createLogin(const QString& database, bool rowsOnly)
{
    // The grant is sent only if the login could be created. The server accepts a grant on a
    // database that does not exist yet, which the tests with m_otherDatabase depend on. In the SQL
    // text, two single quotes stand for one.
    return m_db->exec(QStringLiteral("CREATE USER '%1'@'localhost' IDENTIFIED BY 'pa ss''w0rd'").arg(m_login))
        && m_db->exec(QStringLiteral("GRANT %1 ON `%2`.* TO '%3'@'localhost'")
                          .arg(rowsOnly ? QStringLiteral("SELECT, INSERT, UPDATE, DELETE") : QStringLiteral("ALL"),
                               database, m_login));
}

QStringList TestVSetupWizardDB::tableNames(const QString& database) const
{
    QStringList names;
    // Reads over the admin connection, so the answer does not depend on the login or database a
    // test has put into the default connection.
    QSqlQuery q(m_db->admin());
    // A database that does not exist has no rows here and gives an empty list, which the tests use
    // to show that nothing was created. The order by name lets them compare with a fixed list.
    q.prepare(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME"));
    q.addBindValue(database);
    if (q.exec()) {
        while (q.next())
            names.append(q.value(0).toString());
    }
    return names;
}

// Text to compare before and after a run: the names of the tables, then the rows of the module
// versions. A table added or a version raised changes it; the rows of the modules' own tables do
// not enter into it.
QString TestVSetupWizardDB::snapshot() const
{
    QStringList lines = tables();
    QSqlQuery q(m_db->admin());
    if (q.exec(QStringLiteral("SELECT * FROM dbmoduleversions ORDER BY id"))) {
        while (q.next()) {
            QStringList row;
            // A row becomes one line such as "1|wz|Wizard Module|99". In a database without the
            // versions table the query fails and these lines are left out.
            for (int i = 0; i < q.record().count(); ++i)
                row.append(q.value(i).toString());
            lines.append(row.join(QLatin1Char('|')));
        }
    }
    lines.append(m_db->scalar(QStringLiteral("CHECKSUM TABLE dbmoduleversions")).toString());
    return lines.join(QLatin1Char('\n'));
}

void TestVSetupWizardDB::newDatabaseRunsEachStep_data()
{
    // Each module becomes one step, titled "Step " and its prefix, which is the first half of the
    // expected page names.
    QTest::addColumn<QStringList>("modules");
    QTest::addColumn<QStringList>("pages");

    QTest::newRow("one schema") << QStringList{ "wz" }
                                << QStringList{ "Step wz/Database", "Step wz/Database update" };
    // The second schema reuses the login of the first.
    QTest::newRow("two schemas") << QStringList{ "wz", "wy" }
                                 << QStringList{ "Step wz/Database", "Step wz/Database update", "Step wy/Database update" };
}

void TestVSetupWizardDB::newDatabaseRunsEachStep()
{
    QFETCH(QStringList, modules);
    QFETCH(QStringList, pages);

    // Follows the steps and their schemas. The window has to delete the steps, and with them go
    // the schemas, which were made without a parent.
    QList<QPointer<QObject>> made;
    m_part->wizardObjects = [&](QObject* parent) {
        QList<VSetupWizardObject*> objects;
        for (const QString& prefix : modules) {
            auto* step = new VSetupWizardDB(QStringLiteral("Step ") + prefix,
                                            new WizardSchema(prefix, QStringLiteral("Module ") + prefix, 1),
                                            { QStringLiteral("QMYSQL") }, parent);
            objects.append(step);
            made.append(step);
            made.append(step->schema());
        }
        return objects;
    };

    SorvTest::DialogAnswerer answerer;
    QStringList seen;
    QString report;
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        // Notes each page before leaving it and stops on the last one without pressing Finish, so
        // that the log can be looked up first. A page that stays is noted together with its
        // message and ends the run, which would otherwise go round without end.
        for (;;) {
            seen.append(pageName(wizard));
            if (wizard->nextId() == -1)
                break;
            QWizardPage* page = wizard->currentPage();
            wizard->next();
            if (wizard->currentPage() == page) {
                seen.append(QStringLiteral("stuck: ") + shownMessage(page));
                wizard->reject();
                return;
            }
        }
        auto* log = wizard->currentPage()->findChild<QPlainTextEdit*>(QStringLiteral("dbUpdateLog"));
        QVERIFY(log);
        // Finish does the last page's work before accept() returns, so the text read next is the
        // finished progress and no longer the report.
        wizard->accept();
        report = log->toPlainText();
        if (wizard->isVisible())
            wizard->reject();
    });

    QVERIFY(m_window->runSetupWizard(true));
    QCOMPARE(seen, pages);
    QVERIFY(m_window->messages().isEmpty());

    for (const QString& prefix : modules) {
        QVERIFY2(tables().contains(prefix + QStringLiteral("_things")), qPrintable(tables().join(' ')));
        // A new database goes straight to the version the schema declares, and each module has its
        // own row.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module = '%1'").arg(prefix)).toInt(), 1);
    }
    // The last report page logged its own schema's work.
    QVERIFY2(report.contains(QStringLiteral("Creating table %1_things").arg(modules.last())), qPrintable(report));
    QCOMPARE(QSettings().value(QStringLiteral("database/name")).toString(), m_db->name());

    for (const QPointer<QObject>& o : made)
        QTRY_VERIFY(o.isNull());
}

void TestVSetupWizardDB::changedLoginReachesConnectionBeforeApply()
{
    // The login gets its rights before the database exists; with ALL it may then create the
    // database itself.
    QVERIFY(createLogin(m_otherDatabase));
    m_part->wizardObjects = [&](QObject* parent) {
        auto* step = new VSetupWizardDB(QStringLiteral("Database"), new WizardSchema(QStringLiteral("wz"), QStringLiteral("Wizard Module"), 1),
                                        { QStringLiteral("QMYSQL") }, parent);
        return QList<VSetupWizardObject*>{ step, userStep(&m_log, parent) };
    };

    SorvTest::DialogAnswerer answerer;
    QStringList steps;
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        QCOMPARE(pageName(wizard), QStringLiteral("Database/Database"));
        setField(wizard, "dbUser", m_login);
        setField(wizard, "dbPassword", m_password);
        // Not there yet: the report page creates it.
        setField(wizard, "dbName", m_otherDatabase);
        wizard->next();
        // Read after the first Next, while the wizard is still open: the report page and the steps
        // after it work with this connection, so waiting for Finish would be too late.
        const QSqlDatabase db = VSqlDatabase::database();
        steps.append(pageName(wizard));
        steps.append(QStringLiteral("connection %1 %2 %3").arg(db.userName(), db.password(), db.databaseName()));
        finishOnNextPage(wizard, steps);
    });

    QVERIFY(m_window->runSetupWizard(true));
    QCOMPARE(steps, QStringList({ "Database/Database update",
                                  QStringLiteral("connection %1 %2 %3").arg(m_login, m_password, m_otherDatabase),
                                  "User/Create your user" }));
    QCOMPARE(m_log, QStringList({ QStringLiteral("save as %1 on %2").arg(m_login, m_otherDatabase) }));
    // Besides wz_things, the set-up makes three tables of its own for its records. They have to be
    // in the database that was typed, and the database the connection pointed to at first has to
    // stay empty.
    QCOMPARE(tableNames(m_otherDatabase), QStringList({ "dbmoduleversions", "dbsetuplock", "dbstoremarks", "wz_things" }));
    QVERIFY(tables().isEmpty());
    QVERIFY(m_window->messages().isEmpty());

    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("database/user")).toString(), m_login);
    QCOMPARE(settings.value(QStringLiteral("database/password")).toString(), m_password);
    QCOMPARE(settings.value(QStringLiteral("database/name")).toString(), m_otherDatabase);
}

// An upgrade may run for minutes: it runs on a thread of its own with the
// long timeouts, and the window goes on meanwhile.
void TestVSetupWizardDB::upgradeRunsBesideTheWindow()
{
    {
        // Brings the module to version 1 in a block of its own, so that this schema is gone before
        // the wizard makes the one for version 2.
        WizardSchema old(QStringLiteral("wu"), QStringLiteral("Upgrade Module"), 1);
        QString error;
        QVERIFY2(old.apply(error), qPrintable(error));
    }
    routineSeen = RoutineSeen();
    m_part->wizardObjects = [&](QObject* parent) {
        return QList<VSetupWizardObject*>{ new VSetupWizardDB(QStringLiteral("Upgrade"), new SlowUpgradeSchema,
                                                              { QStringLiteral("QMYSQL") }, parent) };
    };

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // The timer belongs to the test's thread and fires only when its event loop turns. At one tick
    // in 50 ms, the one second of server work allows about 20 ticks; the test asks for 10, which
    // leaves room for a slow machine.
    ticker.start(50);
    // Keeps -1 if the callback does not get as far as Finish, which then fails the check on the
    // ticks.
    int ticksDuringUpgrade = -1;
    bool busyShown = false;
    SorvTest::DialogAnswerer answerer;
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        while (wizard->nextId() != -1)
            wizard->next();
        auto* busy = wizard->currentPage()->findChild<QProgressBar*>(QStringLiteral("dbUpdateProgress"));
        QVERIFY(busy);
        // Fires 300 ms into the accept() below, while the server is still sleeping, and so sees
        // the progress bar in the middle of the work. It uses variables of this callback by
        // reference, which works because accept() does not return before the second is over.
        QTimer::singleShot(300, [&] { busyShown = busy->isVisible(); });
        const int before = ticks;
        wizard->accept();
        // The difference counts just the ticks that came during accept(). It would be 0 if the
        // upgrade blocked the window's thread.
        ticksDuringUpgrade = ticks - before;
        if (wizard->isVisible())
            wizard->reject();
    });

    QVERIFY(m_window->runSetupWizard(true));
    QVERIFY2(routineSeen.error.isEmpty(), qPrintable(routineSeen.error));
    // A null thread would mean that the routine did not run at all, which the check for another
    // thread alone would let pass.
    QVERIFY(routineSeen.thread && routineSeen.thread != QThread::currentThread());
    QCOMPARE(routineSeen.readTimeout, VSqlDatabase::longReadWriteTimeout);
    // A second of the server's work, and the event loop turned all along.
    QVERIFY2(ticksDuringUpgrade >= 10, qPrintable(QString::number(ticksDuringUpgrade)));
    QVERIFY(busyShown);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module = 'wu'")).toInt(), 2);
    QVERIFY(m_window->messages().isEmpty());
}

void TestVSetupWizardDB::newerDatabaseStopsBeforeAnyPage_data()
{
    // A newer database has to stop both kinds of run, the one that asks for needed steps and the
    // one that shows them all.
    QTest::addColumn<bool>("onlyNeeded");
    QTest::newRow("automatic run") << true;
    QTest::newRow("run from the menu") << false;
}

void TestVSetupWizardDB::newerDatabaseStopsBeforeAnyPage()
{
    QFETCH(bool, onlyNeeded);

    // The versions table is made by hand and holds a single row, which puts the module wz at
    // version 99. The steps below know version 1 of it.
    QVERIFY(m_db->exec(QStringLiteral(
        "CREATE TABLE `dbmoduleversions` (`id` INT UNSIGNED NOT NULL AUTO_INCREMENT, `module` VARCHAR(64) NOT NULL, "
        "`name` VARCHAR(120) NULL, `version` INT UNSIGNED NOT NULL, PRIMARY KEY (`id`), UNIQUE KEY `idx_module` (`module`)) "
        "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO dbmoduleversions (module, name, version) VALUES ('wz', 'Wizard Module', 99)")));
    const QString before = snapshot();

    // The newer module comes last: the steps before it must not run either.
    m_part->wizardObjects = [&](QObject* parent) {
        auto* core = new VSetupWizardDB(QStringLiteral("Core"), new WizardSchema(QStringLiteral("wy"), QStringLiteral("Core Module"), 1),
                                        { QStringLiteral("QMYSQL") }, parent);
        auto* newer = new VSetupWizardDB(QStringLiteral("Plug-in"), new WizardSchema(QStringLiteral("wz"), QStringLiteral("Wizard Module"), 1),
                                         { QStringLiteral("QMYSQL") }, parent);
        return QList<VSetupWizardObject*>{ core, userStep(&m_log, parent), newer };
    };

    const QString refusal = QStringLiteral("The database holds version 99 of the module Wizard Module, but this program knows only version 1. Please install a newer program.");
    SorvTest::DialogAnswerer answerer;
    // The answer is registered before the run, since the message box may open while
    // runSetupWizard() is still at work.
    answerer.answer(QMessageBox::Ok);
    answerer.setRejectUnexpected(true);

    // Outside the start the window is up; a hidden one holds its boxes
    // until it is shown.
    m_window->show();
    QVERIFY(!m_window->runSetupWizard(onlyNeeded));
    // The run may return before the box has been answered, so the test waits for the answer before
    // it counts the dialogs.
    QVERIFY(answerer.waitForAnswered(1));
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().at(0).className, QStringLiteral("QMessageBox"));
    QCOMPARE(answerer.answered().at(0).text, refusal);
    const QList<QPair<int, QString>> expected{ { int(Vormak::Error), refusal } };
    QCOMPARE(m_window->messages(), expected);

    // Three traces have to be missing: the Core module, which could have been set up, the saved
    // user page, and the settings a database page would have written.
    QCOMPARE(snapshot(), before);
    QVERIFY(m_log.isEmpty());
    QVERIFY(!QSettings().childGroups().contains(QStringLiteral("database")));
}

void TestVSetupWizardDB::failedConnectKeepsPage_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason"); // %1: the login

    // The two rows fail at different points: here a server answers and refuses the login, in the
    // next row no server is reached. The page has to tell them apart in its words.
    QTest::newRow("unknown login") << QByteArray("dbUser") << QStringLiteral("nobody_%1").arg(QCoreApplication::applicationPid())
                                   << QStringLiteral("the database server refused the user name %1 or its password");
    QTest::newRow("no server at the socket") << QByteArray("dbOptions") << QStringLiteral("UNIX_SOCKET=/nonexistent/sorv/mysqld.sock")
                                             << QStringLiteral("no database server answered at the host, port or socket given");
}

void TestVSetupWizardDB::failedConnectKeepsPage()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, value);
    QFETCH(QString, reason);

    m_part->wizardObjects = [&](QObject* parent) {
        auto* step = new VSetupWizardDB(QStringLiteral("Database"), new WizardSchema(QStringLiteral("wz"), QStringLiteral("Wizard Module"), 1),
                                        { QStringLiteral("QMYSQL") }, parent);
        return QList<VSetupWizardObject*>{ step, userStep(&m_log, parent) };
    };

    SorvTest::DialogAnswerer answerer;
    QStringList steps;
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        // Kept from before Next, so that the text is read from the database page even if the
        // wizard should move on.
        QWizardPage* page = wizard->currentPage();
        setField(wizard, field.constData(), value);
        wizard->next();
        steps.append(wizard->currentPage() == page ? QStringLiteral("stayed") : QStringLiteral("moved"));
        steps.append(pageText(page));
        wizard->reject();
    });

    QVERIFY(!m_window->runSetupWizard(true));
    // The reason has a place for the login only in the first row. With the value nobody_123 it
    // reads "refused the user name nobody_123 or its password"; the other reason goes in as it
    // stands, since QString::arg() warns when it finds no marker.
    const QString told = QStringLiteral("Could not connect to the database %1: %2. The values are kept as they were "
                                        "typed; please check them and try again.")
                             .arg(m_db->name(), reason.contains(QLatin1String("%1")) ? reason.arg(value) : reason);
    QCOMPARE(steps, QStringList({ "stayed", told }));
    const QList<QPair<int, QString>> expected{ { int(Vormak::Warning), QStringLiteral("The set-up was not finished.") } };
    QCOMPARE(m_window->messages(), expected);
    QVERIFY(m_log.isEmpty());
    // A connect that fails leaves the test database without a table, and the step after it is not
    // saved either.
    QVERIFY(tables().isEmpty());
    // The values stay saved for the next try.
    const QString key = field == "dbUser" ? QStringLiteral("database/user") : QStringLiteral("database/options");
    QCOMPARE(QSettings().value(key).toString(), value);
}

void TestVSetupWizardDB::connectTest_data()
{
    // A missing database is fine in the wizard, where a later page creates it, and an error on the
    // settings tab, where nothing would. In both cases the connection ends up closed, so "saved"
    // and "open" are separate columns.
    QTest::addColumn<bool>("inWizard");
    QTest::addColumn<bool>("missingDatabase");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("open");

    QTest::newRow("settings tab, good values") << false << false << true << true;
    QTest::newRow("wizard, good values") << true << false << true << true;
    // The report page creates it.
    QTest::newRow("wizard, unknown database") << true << true << true << false;
    QTest::newRow("settings tab, unknown database") << false << true << false << false;
}

void TestVSetupWizardDB::connectTest()
{
    QFETCH(bool, inWizard);
    QFETCH(bool, missingDatabase);
    QFETCH(bool, saved);
    QFETCH(bool, open);

    // Starts from a closed connection, so that an open one at the end is the work of
    // saveSettings().
    VSqlDatabase::database().close();
    VSetupWizardObject group;
    // The group is what tells the page that it stands in a wizard; without one it acts as a
    // settings tab. The group is declared first so that it is destroyed after the page that refers
    // to it.
    VDBSettings page({ QStringLiteral("QMYSQL") }, inWizard ? &group : nullptr);
    QCOMPARE(page.name(), QStringLiteral("Database"));
    // The page starts out with the database of the present connection, so the rows with good
    // values need not type anything.
    QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("dbName"))->text(), m_db->name());
    if (missingDatabase)
        page.findChild<QLineEdit*>(QStringLiteral("dbName"))->setText(m_otherDatabase);

    QString error;
    QCOMPARE(page.saveSettings(error), saved);
    QCOMPARE(VSqlDatabase::database().isOpen(), open);
    if (saved) {
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY2(error.startsWith(ConnectFailure), qPrintable(error));
        // The message has to name the database that was tried, not just say that the connect
        // failed.
        QVERIFY2(error.contains(m_otherDatabase), qPrintable(error));
    }
    // Testing the login never creates anything.
    QVERIFY(tableNames(m_otherDatabase).isEmpty());
    QVERIFY(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'")
                             .arg(m_otherDatabase)).toInt() == 0);
}

void TestVSetupWizardDB::savesDatabaseGroupOwnerOnly()
{
    QVERIFY(createLogin(m_db->name()));
    const QString options = QStringLiteral("UNIX_SOCKET=") + SorvTest::socketPath();
    {
        VDBSettings page({ QStringLiteral("QMYSQL") }, nullptr);
        page.findChild<QLineEdit*>(QStringLiteral("dbUser"))->setText(m_login);
        // Only the user and the password are typed. The host, database name and options checked
        // below have to be the values the page already had.
        page.findChild<QLineEdit*>(QStringLiteral("dbPassword"))->setText(m_password);
        QString error;
        QVERIFY2(page.saveSettings(error), qPrintable(error));
        QVERIFY(VSqlDatabase::database().isOpen());
        // Counts the login's connections on the server. There has to be exactly one, so the page's
        // test of the login must not leave a second one open beside the default connection.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '%1'").arg(m_login)).toInt(), 1);
    }

    QSettings settings;
    settings.beginGroup(QStringLiteral("database"));
    QCOMPARE(settings.value(QStringLiteral("driver")).toString(), QStringLiteral("QMYSQL"));
    QCOMPARE(settings.value(QStringLiteral("host")).toString(), QStringLiteral("localhost"));
    QCOMPARE(settings.value(QStringLiteral("name")).toString(), m_db->name());
    QCOMPARE(settings.value(QStringLiteral("user")).toString(), m_login);
    QCOMPARE(settings.value(QStringLiteral("password")).toString(), m_password);
    QCOMPARE(settings.value(QStringLiteral("options")).toString(), options);
    settings.endGroup();
    // The settings file holds the password as plain text, so no right may be left for the group or
    // for others. Mode 0600 gives 0 under this mask; 0640 would leave ReadGroup and fail.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QVERIFY(QFile::exists(settings.fileName()));
    QCOMPARE(int(QFile::permissions(settings.fileName()) & others), 0);

    // Without a connection, the page and the next start read the same group.
    {
        // The handle lives in a block of its own because Qt wants no copy of a connection left
        // when removeDatabase() is called. The argument false keeps this call from opening the
        // connection just to close it.
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    // With the connection removed, the page can take its values only from the settings saved
    // above.
    VDBSettings reloaded({ QStringLiteral("QMYSQL") }, nullptr);
    QCOMPARE(reloaded.findChild<QLineEdit*>(QStringLiteral("dbUser"))->text(), m_login);
    QCOMPARE(reloaded.findChild<QLineEdit*>(QStringLiteral("dbPassword"))->text(), m_password);
    QCOMPARE(reloaded.findChild<QLineEdit*>(QStringLiteral("dbOptions"))->text(), options);
    QCOMPARE(reloaded.findChild<QSpinBox*>(QStringLiteral("dbPort"))->value(), 0);
    // Builds the default connection anew from the saved group, as a program start would. That
    // open() succeeds proves that the values came back complete, the quote in the password
    // included.
    QVERIFY(VSqlDatabase::setupDefaultConnection());
    VSqlDatabase db = VSqlDatabase::database();
    QCOMPARE(db.userName(), m_login);
    QCOMPARE(db.password(), m_password);
    QVERIFY(db.open());
}

void TestVSetupWizardDB::neededFollowsStatus_data()
{
    // The version the database already holds, where 0 stands for a database in which the module
    // was not set up.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("preset");
    QTest::addColumn<bool>("needed");

    QTest::newRow("new database") << 0 << 1 << false << true;
    QTest::newRow("older") << 1 << 2 << false << true;
    QTest::newRow("current") << 2 << 2 << false << false;
    // A newer database also counts as needed, although this program cannot work on it, so an
    // automatic run does not pass over the step.
    QTest::newRow("newer") << 3 << 2 << false << true;
    // The connection points elsewhere until the preset reaches it.
    QTest::newRow("current, database preset") << 1 << 1 << true << false;
}

void TestVSetupWizardDB::neededFollowsStatus()
{
    QFETCH(int, stored);
    QFETCH(int, version);
    QFETCH(bool, preset);
    QFETCH(bool, needed);

    if (stored > 0) {
        WizardSchema earlier(QStringLiteral("wz"), QStringLiteral("Wizard Module"), stored);
        QString error;
        QVERIFY2(earlier.apply(error), qPrintable(error));
    }
    // Points the connection at a database that does not exist. The step can then find its module
    // to be current only if the preset database is put into the connection before the server is
    // asked.
    if (preset) {
        const QSqlDatabase now = VSqlDatabase::database();
        VSqlDatabase::configureDefaultConnection(now.driverName(), now.hostName(), now.port(), m_otherDatabase,
                                                 now.userName(), now.password(), now.connectOptions());
    }

    VSetupWizardDB step(QStringLiteral("Database"),
                        new WizardSchema(QStringLiteral("wz"), QStringLiteral("Wizard Module"), version, nullptr,
                                         preset ? m_db->name() : QString()),
                        { QStringLiteral("QMYSQL") });
    const QString before = snapshot();
    QCOMPARE(step.needed(), needed);
    // Holds for the preset row as well, where the connection named the other database a moment
    // ago. The steps that follow would otherwise work on the wrong one.
    QCOMPARE(VSqlDatabase::database().databaseName(), m_db->name());
    // Asking whether a step is needed may read from the database but not write to it.
    QCOMPARE(snapshot(), before);
    // The database page shows the values the wizard goes on with, presets included.
    auto* page = qobject_cast<VDBSettings*>(step.widgets().first());
    QVERIFY(page);
    auto* shown = page->findChild<QLineEdit*>(QStringLiteral("dbName"));
    QVERIFY(shown);
    QCOMPARE(shown->text(), m_db->name());
}

// A schema without a parent becomes the step's child and is deleted with it. One that has a parent
// keeps it and outlives the step, so a caller may go on using it.
void TestVSetupWizardDB::schemaOwnership()
{
    QObject owner;
    QPointer<VSqlInit> own = new WizardSchema(QStringLiteral("wz"), QStringLiteral("Wizard Module"), 1);
    QPointer<VSqlInit> kept = new WizardSchema(QStringLiteral("wy"), QStringLiteral("Other"), 1, &owner);
    {
        VSetupWizardDB first(QStringLiteral("One"), own, {});
        VSetupWizardDB second(QStringLiteral("Two"), kept, {});
        QCOMPARE(own->parent(), &first);
        QCOMPARE(kept->parent(), &owner);
        // Even with an empty list of drivers a step has two pages, the database page and then the
        // report page.
        QCOMPARE(first.widgets().size(), 2);
        QCOMPARE(first.widgets().at(1)->name(), QStringLiteral("Database update"));
    }
    QVERIFY(own.isNull());
    QVERIFY(!kept.isNull());
}

void TestVSetupWizardDB::reportPageTellsTheUpdates_data()
{
    QTest::addColumn<int>("stored");           // 0: nothing yet, -1: no database at all
    QTest::addColumn<QStringList>("changes");  // %1: the database

    // The lines stand in the order of the work: the database, changed tables, new tables, the
    // update routine, and the view last.
    QTest::newRow("no database") << -1
                                 << QStringList{ "Creating database %1", "Creating table wz_things",
                                                 "Creating table wz_labels", "Creating view wz_names" };
    QTest::newRow("empty database") << 0
                                    << QStringList{ "Creating table wz_things", "Creating table wz_labels",
                                                    "Creating view wz_names" };
    QTest::newRow("older version") << 1
                                   << QStringList{ "Adding column wz_things.note", "Creating table wz_labels",
                                                   "Running update to version 2", "Creating view wz_names" };
    // What stands as this version makes it is not made again.
    QTest::newRow("current version") << 2 << QStringList();
}

// Before anything is written, the report page says what going on will do;
// the work then does just that.
void TestVSetupWizardDB::reportPageTellsTheUpdates()
{
    QFETCH(int, stored);
    QFETCH(QStringList, changes);

    if (stored > 0) {
        GrowingSchema earlier(stored);
        QString error;
        QVERIFY2(earlier.apply(error), qPrintable(error));
    }
    // The row without a database works on m_otherDatabase, which nothing has created; the others
    // work on the test's own database.
    const QString database = stored < 0 ? m_otherDatabase : m_db->name();
    if (stored < 0) {
        const QSqlDatabase now = VSqlDatabase::database();
        // Keeps the server and the login and changes just the database name, so the wizard finds a
        // server that answers and no database behind the name.
        VSqlDatabase::configureDefaultConnection(now.driverName(), now.hostName(), now.port(), m_otherDatabase,
                                                 now.userName(), now.password(), now.connectOptions());
    }
    for (QString& line : changes)
        line = line.arg(database);
    const QString before = snapshot();

    m_part->wizardObjects = [&](QObject* parent) {
        return QList<VSetupWizardObject*>{ new VSetupWizardDB(QStringLiteral("Database"), new GrowingSchema(2),
                                                              { QStringLiteral("QMYSQL") }, parent) };
    };
    SorvTest::DialogAnswerer answerer;
    QString shown;
    QString unchanged;
    QString done;
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        wizard->next();
        QCOMPARE(pageName(wizard), QStringLiteral("Database/Database update"));
        auto* log = wizard->currentPage()->findChild<QPlainTextEdit*>(QStringLiteral("dbUpdateLog"));
        QVERIFY(log);
        QVERIFY(log->isVisible());
        // Read before Finish, together with a snapshot taken at the same moment, which proves that
        // showing the report has not written anything.
        shown = log->toPlainText();
        unchanged = snapshot();
        wizard->accept();
        // Finish replaces the report in the same log with the progress of the work, so the second
        // reading shows what was really done.
        done = log->toPlainText();
        if (wizard->isVisible())
            wizard->reject();
    });
    // Run as from the menu, because an automatic run would leave out the step in the row where the
    // database is current.
    QVERIFY(m_window->runSetupWizard(false));

    // The report begins with a heading, and the changes follow indented by two spaces. With no
    // changes a single sentence takes the place of both.
    QStringList expected{ QStringLiteral("These changes will be made to the database %1:").arg(database) };
    for (const QString& line : qAsConst(changes))
        expected << QStringLiteral("  ") + line;
    if (changes.isEmpty())
        expected = QStringList{ QStringLiteral("The database is up to date. Nothing will be changed.") };
    QCOMPARE(shown.split(QLatin1Char('\n')), expected);
    QCOMPARE(unchanged, before);
    if (changes.isEmpty()) {
        // With nothing to do, the log is empty after Finish and the database is as it was.
        QCOMPARE(done, QString());
        QCOMPARE(snapshot(), before);
        QVERIFY(m_window->messages().isEmpty());
        return;
    }
    // The work told in its own progress lines, with what the routine adds.
    QStringList progress = changes;
    // In the row of the older version the routine's line has index 2, so "Copying notes" goes in
    // at index 3 and the view moves to 4. A database set up from nothing does not run the routine:
    // indexOf() gives -1 and the list stays as it is.
    const int routine = progress.indexOf(QStringLiteral("Running update to version 2"));
    if (routine >= 0)
        progress.insert(routine + 1, QStringLiteral("Copying notes"));
    QCOMPARE(done.split(QLatin1Char('\n')), progress);
    QVERIFY(m_window->messages().isEmpty());
}

// The README's second person, with the rights on rows it grants, goes
// through the wizard from the menu on a database this version set up: the
// database page, a report that nothing is to be done, and on to the user.
void TestVSetupWizardDB::rowRightsReachTheUserPage()
{
    {
        // Set up with the test's own login, before the limited one exists. That login has no right
        // to create or alter tables and gets through only if no such work is left.
        GrowingSchema current(2);
        QString error;
        QVERIFY2(current.apply(error), qPrintable(error));
    }
    QVERIFY(createLogin(m_db->name(), true));
    const QString before = snapshot();
    m_part->wizardObjects = [&](QObject* parent) {
        auto* step = new VSetupWizardDB(QStringLiteral("Database"), new GrowingSchema(2), { QStringLiteral("QMYSQL") }, parent);
        return QList<VSetupWizardObject*>{ step, userStep(&m_log, parent) };
    };

    SorvTest::DialogAnswerer answerer;
    QStringList steps;
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        setField(wizard, "dbUser", m_login);
        setField(wizard, "dbPassword", m_password);
        wizard->next();
        steps.append(pageName(wizard));
        auto* log = wizard->currentPage()->findChild<QPlainTextEdit*>(QStringLiteral("dbUpdateLog"));
        QVERIFY(log);
        // The text of the report page is taken before going on, since finishOnNextPage() leaves
        // that page.
        steps.append(log->toPlainText());
        finishOnNextPage(wizard, steps);
    });

    QVERIFY(m_window->runSetupWizard(false));
    QCOMPARE(steps, QStringList({ "Database/Database update", "The database is up to date. Nothing will be changed.",
                                  "User/Create your user" }));
    // The user page was saved over the limited login's connection, so the wizard did not go back
    // to the one it started with.
    QCOMPARE(m_log, QStringList({ QStringLiteral("save as %1 on %2").arg(m_login, m_db->name()) }));
    QVERIFY(m_window->messages().isEmpty());
    QCOMPARE(snapshot(), before);
}

// The same login on a database that does not exist yet learns once, in
// words, that a login allowed to create it must set it up; nothing is made.
void TestVSetupWizardDB::rowRightsOnAMissingDatabaseToldOnce()
{
    // The rights are on the rows of a database that does not exist, so the login can connect to
    // the server but may not create the database.
    QVERIFY(createLogin(m_otherDatabase, true));
    m_part->wizardObjects = [&](QObject* parent) {
        auto* step = new VSetupWizardDB(QStringLiteral("Database"), new GrowingSchema(2), { QStringLiteral("QMYSQL") }, parent);
        return QList<VSetupWizardObject*>{ step, userStep(&m_log, parent) };
    };
    const QString refusal = QStringLiteral("The database %1 must first be set up for this program by a login that is "
                                           "allowed to create it and its tables; the login %2 is not, so nothing was "
                                           "changed.")
                                .arg(m_otherDatabase, m_login);

    SorvTest::DialogAnswerer answerer;
    QStringList steps;
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        setField(wizard, "dbUser", m_login);
        setField(wizard, "dbPassword", m_password);
        setField(wizard, "dbName", m_otherDatabase);
        wizard->next();
        steps.append(pageName(wizard));
        QWizardPage* page = wizard->currentPage();
        // What the page shows, its log and its messages, in so many words.
        auto told = [page, &refusal] {
            // Counts the full sentence in the log and in the visible labels at any depth of the
            // page, while timesShown() takes just the page's direct children.
            int times = page->findChild<QPlainTextEdit*>(QStringLiteral("dbUpdateLog"))->toPlainText().count(refusal);
            for (QLabel* label : page->findChildren<QLabel*>()) {
                if (label->isVisibleTo(page))
                    times += label->text().count(refusal);
            }
            return times;
        };
        steps.append(QStringLiteral("before: %1").arg(told()));
        // The report already said that the login may not do this. Next has to keep the page and
        // leave the count at 1, not add the same sentence a second time.
        wizard->next();
        steps.append(wizard->currentPage() == page ? QStringLiteral("stayed") : pageName(wizard));
        steps.append(QStringLiteral("after: %1").arg(told()));
        wizard->reject();
    });

    QVERIFY(!m_window->runSetupWizard(false));
    QCOMPARE(steps, QStringList({ "Database/Database update", "before: 1", "stayed", "after: 1" }));
    const QList<QPair<int, QString>> expected{ { int(Vormak::Warning), QStringLiteral("The set-up was not finished.") } };
    QCOMPARE(m_window->messages(), expected);
    QVERIFY(m_log.isEmpty());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'")
                              .arg(m_otherDatabase))
                 .toInt(),
             0);
}

// Started with a password the server refuses, as a command line gives it:
// the database page says so once; each Next tries the login the page holds,
// once; the right password typed there goes on, and stays the one used when
// the wizard runs again with the same command line.
void TestVSetupWizardDB::refusedLoginToldAndTypedPasswordUsed()
{
    QVERIFY(createLogin(m_db->name()));
    const QString wrong = QStringLiteral("WRONG");
    m_part->wizardObjects = [&](QObject* parent) {
        auto* step = new VSetupWizardDB(QStringLiteral("Database"),
                                        new WizardSchema(QStringLiteral("wz"), QStringLiteral("Wizard Module"), 1,
                                                         nullptr, m_db->name(), m_login, wrong),
                                        { QStringLiteral("QMYSQL") }, parent);
        return QList<VSetupWizardObject*>{ step, userStep(&m_log, parent) };
    };
    // Before the wizard the set-up says it, on Next the page.
    const QString atStart = QStringLiteral("Could not connect to the database %1: the database server refused the "
                                           "user name %2 or its password. Nothing was changed; please check the "
                                           "connection's values and try again.")
                                .arg(m_db->name(), m_login);
    const QString onNext = QStringLiteral("Could not connect to the database %1: the database server refused the user "
                                          "name %2 or its password. The values are kept as they were typed; please "
                                          "check them and try again.")
                               .arg(m_db->name(), m_login);
    const QString refused = QStringLiteral("refused the user name %1 or its password").arg(m_login);
    // Reads the server's count of refused logins. It goes up for the whole server and is not reset
    // here, so the test works with the difference between two readings.
    auto denied = [this] {
        return m_db->scalar(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                           "WHERE VARIABLE_NAME = 'ACCESS_DENIED_ERRORS'"))
            .toInt();
    };
    auto field = [](QWizard* wizard, const char* name) {
        auto* edit = wizard->currentPage()->findChild<QLineEdit*>(QLatin1String(name));
        // A missing field gives a text of its own, so the comparison of the steps shows the
        // problem where a null pointer would end the test.
        return edit ? edit->text() : QStringLiteral("(no field)");
    };

    SorvTest::DialogAnswerer answerer;
    QStringList steps;
    // Holds the plain reading of the counter at first; the callback turns it into the number of
    // refusals before the first page.
    int startRefusals = denied();
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        startRefusals = denied() - startRefusals;
        QWizardPage* page = wizard->currentPage();
        // For the first page this notes its name, the password it shows, which is the refused
        // preset, how often the refusal is told, and the whole text.
        steps << pageName(wizard) << field(wizard, "dbPassword") << QStringLiteral("told %1").arg(timesShown(page, refused))
              << pageText(page);

        setField(wizard, "dbPassword", QStringLiteral("still wrong"));
        int before = denied();
        // One click may cost one refused login. A second try with the same password would show up
        // here as "refused 2 more".
        wizard->next();
        steps << (wizard->currentPage() == page ? QStringLiteral("stayed") : pageName(wizard))
              << QStringLiteral("told %1").arg(timesShown(page, refused)) << pageText(page)
              << QStringLiteral("refused %1 more").arg(denied() - before);

        setField(wizard, "dbPassword", m_password);
        // Read anew, since the click above has already raised the counter.
        before = denied();
        wizard->next();
        const QSqlDatabase db = VSqlDatabase::database();
        steps << pageName(wizard) << QStringLiteral("refused %1 more").arg(denied() - before)
              << QStringLiteral("connection %1 %2").arg(db.userName(), db.password());
        finishOnNextPage(wizard, steps);
    });
    // The result is kept and checked after the steps, so that a wizard that went wrong is first
    // reported with the point where it did.
    const bool finished = m_window->runSetupWizard(true);
    QCOMPARE(steps, QStringList({ "Database/Database", wrong, "told 1", atStart,
                                  "stayed", "told 1", onNext, "refused 1 more",
                                  "Database/Database update", "refused 0 more",
                                  QStringLiteral("connection %1 %2").arg(m_login, m_password),
                                  "User/Create your user" }));
    QVERIFY(finished);
    // The step asks the server whether it is needed, and the wizard whether
    // any module is newer, before the first page.
    QVERIFY2(startRefusals <= 2, qPrintable(QString::number(startRefusals)));
    QCOMPARE(tables(), QStringList({ "dbmoduleversions", "dbsetuplock", "dbstoremarks", "wz_things" }));
    QCOMPARE(QSettings().value(QStringLiteral("database/password")).toString(), m_password);
    QCOMPARE(m_log, QStringList({ QStringLiteral("save as %1 on %2").arg(m_login, m_db->name()) }));
    QVERIFY(m_window->messages().isEmpty());

    // From the menu, with the same command line's presets.
    steps.clear();
    // The second run builds the step with the same wrong preset, yet the page has to show the
    // password that was typed and saved in the first run. No refusal may be added, so the preset
    // is not even tried.
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        steps << field(wizard, "dbPassword");
        const int before = denied();
        wizard->next();
        steps << pageName(wizard) << QStringLiteral("refused %1 more").arg(denied() - before);
        wizard->reject();
    });
    // False because the callback cancels on the report page; the password typed in the first run
    // has to stay in the connection regardless.
    QVERIFY(!m_window->runSetupWizard(false));
    QCOMPARE(steps, QStringList({ m_password, "Database/Database update", "refused 0 more" }));
    QCOMPARE(VSqlDatabase::database().password(), m_password);
}

void TestVSetupWizardDB::readsCutToldOnThePage_data()
{
    // Chooses which click is cut: Next on the database page, which reads for the report, or Finish
    // on the report page, which reads again before it writes.
    QTest::addColumn<bool>("atFinish");
    QTest::newRow("the report's reads") << false;
    QTest::newRow("the update's reads") << true;
}

// The wizard on an older catalogue, the connection cut at each statement of
// the reads before the report or before the update writes: the page tells
// the lost connection in words, once, and nothing is changed.
void TestVSetupWizardDB::readsCutToldOnThePage()
{
    QFETCH(bool, atFinish);

    {
        // Leaves the module at version 1, so that each run below has an upgrade to report and to
        // do.
        GrowingSchema earlier(1);
        QString error;
        QVERIFY2(earlier.apply(error), qPrintable(error));
    }
    const QString before = snapshot();
    // Sends the default connection through a proxy that counts the statements and can cut the
    // connection at a chosen one.
    SorvTest::ProxiedDefaultConnection relay(*m_db);
    QString started;
    QVERIFY2(relay.start(&started), qPrintable(started));
    m_part->wizardObjects = [&](QObject* parent) {
        return QList<VSetupWizardObject*>{ new VSetupWizardDB(QStringLiteral("Database"), new GrowingSchema(2),
                                                              { QStringLiteral("QMYSQL") }, parent) };
    };
    const QString lost = QStringLiteral("the connection to the database server was lost. Nothing was changed; the "
                                        "set-up will be tried again at the next start.");

    // The reads from the database page's Next to the report: the connection
    // opened, the survey, the rights; the update reads as much before it writes.
    int reads = 0;
    SorvTest::DialogAnswerer answerer;
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        // A first run without a cut measures how many statements one Next sends. That number sets
        // how many rounds the loop below makes.
        const int first = relay.proxy().statements();
        wizard->next();
        reads = relay.proxy().statements() - first;
        QCOMPARE(pageName(wizard), QStringLiteral("Database/Database update"));
        wizard->reject();
    });
    QVERIFY(!m_window->runSetupWizard(true));
    // With too few statements counted the loop would prove little, or nothing at all if there were
    // none.
    QVERIFY2(reads >= 5, qPrintable(QString::number(reads)));

    QStringList wrong;
    int told = 0;
    for (int at = 1; at <= reads; ++at) {
        // Each round starts from a closed connection, so that opening it belongs to the statements
        // that can be cut.
        VSqlDatabase::database().close();
        // The number of cuts so far; exactly one more has to be there at the end of the round.
        const int cuts = relay.proxy().cuts();
        QString shown;
        answerer.answerWith([&](QWidget* w) {
            auto* wizard = qobject_cast<QWizard*>(w);
            QVERIFY(wizard);
            if (atFinish)
                wizard->next();
            // The proxy counts from its start, so the round's number is added to the count so far:
            // after 40 statements, round 3 cuts at statement 43. With atFinish the Next before
            // this line goes through uncut, and the count begins at Finish.
            relay.proxy().cutAtStatementNumber(relay.proxy().statements() + at);
            if (atFinish)
                wizard->accept();
            else
                wizard->next();
            // Switches the cutting off again, so that what the wizard sends while it closes is not
            // hit.
            relay.proxy().cutAtStatementNumber(0);
            QWizardPage* page = wizard->currentPage();
            shown = pageText(page);
            // A cut while the connection is being opened is mended by
            // opening it again: the report then stands in full.
            const bool reported = !atFinish && shown.startsWith(QLatin1String("These changes will be made"));
            const bool lostTold = timesShown(page, lost) == 1;
            told += lostTold ? 1 : 0;
            // A round is good if the full report stands or the loss is told exactly once. The text
            // may not name the driver, nor call something missing just because the reads that look
            // for it broke off.
            if (!(reported || lostTold) || shown.contains(QLatin1String("QMYSQL"))
                || shown.contains(QLatin1String("missing")))
                wrong.append(QStringLiteral("statement %1: %2").arg(at).arg(shown));
            if (wizard->isVisible())
                wizard->reject();
        });
        m_window->runSetupWizard(true);
        // Proves that the chosen statement was really reached and the connection cut there once; a
        // round without a cut would say nothing about the message.
        QVERIFY2(relay.proxy().cuts() == cuts + 1, qPrintable(QStringLiteral("statement %1: %2").arg(at).arg(shown)));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    // Some cuts are mended by connecting again, so not every round tells the loss. At least a
    // third have to, for example 3 of 9, or the loop could pass with the message hardly seen.
    QVERIFY2(told >= reads / 3, qPrintable(QStringLiteral("%1 of %2").arg(told).arg(reads)));
    // Compared after the last round, so it covers every cut made, those at Finish included: the
    // module still has to stand at version 1.
    QCOMPARE(snapshot(), before);
}

QTEST_MAIN(TestVSetupWizardDB)
#include "tst_vsetupwizarddb.moc"
