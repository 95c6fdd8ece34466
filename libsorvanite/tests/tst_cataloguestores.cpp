// The Save of every catalogue editor (genres, roles, persons, manufacturers,
// MIN types, carrier devices, users) in a catalogue that several users share,
// through a connection that may lose the answer to its COMMIT:
//
// - Two logins: this user begins editing an entry, the other user changes
//   another field of it, the same field, or removes it; this user saves. What
//   only the other changed stays theirs and is shown; a field both changed
//   and a removed entry refuse the save, naming the entry and the field, and
//   the input stays in the pane.
// - A relay spoils the COMMIT of a Save (its answer lost, the COMMIT lost,
//   the server stopped within it): the user is told whether it was stored,
//   and Save again in the same window leaves one row for the one entry.
//
// - Two programs save one new MIN type name at once, the first one's COMMIT
//   answered late or held on its way: the catalogue keeps one row of the
//   name, and the second Save is refused with the editor's own message. The test binary
//   starts itself as that other program ("--child <database> <login>
//   <connect options> <name>").
//
// - A backup holds the server at each of its stages while a save of each kind
//   runs: a stage that holds the save is told as the server being locked,
//   not as another user's rows, and Save again after the backup stores once;
//   a search meanwhile answers.
// - Another program's set-up holds rows a new medium needs: the user is told
//   who set up since when, where its claim on the catalogue is live.
//
// The test runs a server of its own, so that it can stop it (SIGSTOP) or
// lock it as a backup does.

#include "tst_catalogueeditorhelpers.h"
#include <catalogue.h>
#include <commitproxy.h>
#include <dialoganswerer.h>
#include <privateserver.h>
#include <settingssandbox.h>
#include <signaltexts.h>
#include <storerefusals.h>
#include <testdatabase.h>

#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/sqlconstraint.h"
#include "widgets/detailswidget.h"

#include <vsqldatabase.h>
#include <vstoreattempt.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <hangbound.h>

using namespace CatalogueEditorTest;
using SorvTest::CommitProxy;
using SorvTest::signalTexts;

namespace {

// One catalogue editor: its table, and the field besides the name that the
// tests change, with the widget and the label the pane shows it with.
struct Kind
{
    const char* name;
    const char* table;
    const char* column;
    const char* edit;
    const char* label;
};

const Kind Kinds[] = {
    { "genres", "sorvanite_genres", "description", "descriptionEdit", "Description" },
    { "roles", "sorvanite_materialpersonsroles", "description", "descriptionEdit", "Description" },
    { "persons", "sorvanite_materialpersons", "givenName", "givenNameEdit", "Given Name" },
    { "manufacturers", "sorvanite_manufacturers", "city", "cityEdit", "City" },
    { "MIN types", "sorvanite_mintypes", "description", "descriptionEdit", "Description" },
    { "devices", "cds_devices", "description", "descriptionEdit", "Description" },
    { "users", "sorvanite_users", "email", "emailEdit", "E-Mail" },
};

// The entry each test edits: "Entry", its field "Before". Rows of the tests
// have ids from here on; the rows below are the schema's and the user's own.
const unsigned EntryId = 100;

const Kind& kindNamed(const QString& name)
{
    for (const Kind& kind : Kinds) {
        if (name == QLatin1String(kind.name))
            return kind;
    }
    qFatal("no editor %s", qPrintable(name));
    return Kinds[0];
}

DetailsWidget* pane(QWidget* dialog)
{
    return dialog->findChild<DetailsWidget*>();
}

// The pane as the user sees it: enabled or not, the name, the changed field.
QString paneShows(QWidget* dialog, const Kind& kind)
{
    return QStringLiteral("%1 %2|%3")
        .arg(QLatin1String(pane(dialog)->isEnabled() && button(dialog, "saveButton")->isEnabled() ? "editing"
                                                                                                   : "showing"),
             textOf(dialog, QStringLiteral("nameEdit")), textOf(dialog, QLatin1String(kind.edit)));
}

// The tests' rows after a first Save of "Mine" into the entry (`edit`) or a
// new one named "Fresh", stored or not: the entry stays as it was but where
// the Save changed it.
QStringList rowsAfterFirstSave(bool edit, bool stored)
{
    QStringList rows;
    if (!edit || !stored)
        rows << QStringLiteral("Entry|Before");
    if (stored)
        rows << QLatin1String(edit ? "Entry" : "Fresh") + QLatin1String("|Mine");
    return rows;
}

// Every connection the program opens through the relay waits this long to
// read; the relay holds a COMMIT back for longer.
const int ReadTimeout = 2;
const int HeldLongerThanReadTimeout = 3500;

// The other program: opens the MIN type editor as the given login over the
// given socket, saves a new type of the name and prints "stored" or what it
// was told.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 6)
        return 2;
    SorvTest::SettingsSandbox settings(QStringLiteral("tst_cataloguestores_child"));
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, QString::fromLocal8Bit(argv[2]),
                                             QString::fromLocal8Bit(argv[3]), QString(),
                                             QString::fromLocal8Bit(argv[4]));
    std::unique_ptr<EditDialog> dialog = openEditor("MIN types", QString::fromLocal8Bit(argv[5]));
    QStringList told;
    QObject::connect(dialog.get(), &VDialog::error, [&told](const QString& message) { told << message; });
    click(dialog.get(), "newButton");
    click(dialog.get(), "saveButton");
    std::printf("%s\n", told.isEmpty() ? "stored" : qPrintable(told.join(QLatin1Char('\n'))));
    return told.isEmpty() ? 0 : 1;
}

}

class TestCatalogueStores : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void twoWriters_data();
    void twoWriters();
    void commitAnswerLost_data();
    void commitAnswerLost();
    void serverStalledWithinCommit_data();
    void serverStalledWithinCommit();
    void stalledCommitAtShippedTimeouts();
    void unknownSaveThenAnotherEntry_data();
    void unknownSaveThenAnotherEntry();
    void pickerOfMediumStore();
    void sameNameFromTwoPrograms_data();
    void sameNameFromTwoPrograms();
    void backupStages_data();
    void backupStages();
    void setupHoldsRows_data();
    void setupHoldsRows();

private:
    // The program's default connection as this user, straight to the server
    // or through the relay with the read timeout capped (0: as shipped).
    void direct();
    void throughProxy(int readTimeout = ReadTimeout);
    // A statement of the other user, on a connection of that login.
    bool asOther(const QString& statement);
    // "name|field" of the tests' rows, read by a connection of its own.
    QStringList rows(const Kind& kind) const;
    // Begins editing the entry (or a new one named "Fresh") and types "Mine"
    // into the field.
    std::unique_ptr<EditDialog> beginEditing(const Kind& kind, bool edit);
    // Runs Save on a server stopped within its COMMIT (or with the COMMIT cut
    // off as well), lets it go on, and waits for the rows it leaves.
    void saveWhileStalled(EditDialog* dialog, int fault, const Kind& kind, const QStringList& rowsAfter);
    // The new entry's Save within a stalled COMMIT that the server then
    // commits: it is stored, and the user is told that nobody knows.
    void newEntryLeftUnknown(EditDialog* dialog, const QSignalSpy& errors, const Kind& kind);

    SorvTest::PrivateServer m_server;
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
    std::unique_ptr<CommitProxy> m_proxy;
    QString m_me;
    QString m_other;
};

void TestCatalogueStores::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    qputenv("SORVANITE_TEST_SOCKET", m_server.socket().toLocal8Bit());
    m_settings = std::make_unique<SorvTest::SettingsSandbox>(QStringLiteral("tst_cataloguestores"));
    // The manufacturers editor asks nothing about the manufacturer server.
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);
    m_db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("cataloguestores"));
    SORV_REQUIRE_CATALOGUE(*m_db);
    // The carrier devices of the disc plug-in, as its schema makes them.
    QVERIFY(m_db->exec(QStringLiteral("CREATE TABLE cds_devices (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY "
                                      "KEY, name VARCHAR(50) NOT NULL, description VARCHAR(500))")));
    m_me = m_db->addAccount(QStringLiteral("me"));
    m_other = m_db->addAccount(QStringLiteral("other"));
    QVERIFY(!m_me.isEmpty() && !m_other.isEmpty());
    // What the medium of the picker's test needs besides its genre.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO sorvanite_materialtypes (id, name) VALUES (1, 'generic')")));
    QVERIFY(SorvTest::seedManufacturers(*m_db));
    QVERIFY(SorvTest::seedUser(*m_db, m_me));
    m_proxy = std::make_unique<CommitProxy>(m_server.socket());
    QVERIFY2(m_proxy->start(&error), qPrintable(error));
}

void TestCatalogueStores::cleanupTestCase()
{
    VSqlDatabase::setTimeoutCapForTesting(0);
    VSqlDatabase::database().close();
    if (QSqlDatabase::contains(QStringLiteral("other"))) {
        QSqlDatabase::database(QStringLiteral("other"), false).close();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }
    m_db.reset();
    m_proxy.reset();
    m_settings.reset();
    m_server.stop();
}

void TestCatalogueStores::init()
{
    // What the last test left for the event loop's next turn, and a spoilt
    // COMMIT that a failed test did not send.
    QCoreApplication::processEvents();
    m_proxy->spoilNextCommit(CommitProxy::Pass);
    for (const Kind& kind : Kinds) {
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM %1 WHERE id>=%2").arg(QLatin1String(kind.table)).arg(EntryId)));
        // A user's row needs a login.
        const bool user = QLatin1String(kind.table) == QLatin1String("sorvanite_users");
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO %1 (id, name, %2%3) VALUES (%4, 'Entry', 'Before'%5)")
                               .arg(QLatin1String(kind.table), QLatin1String(kind.column),
                                    QLatin1String(user ? ", userName" : ""))
                               .arg(EntryId)
                               .arg(QLatin1String(user ? ", 'entry'" : ""))));
    }
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM sorvanite_userownmaterials")));
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM sorvanite_materials")));
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM sorvanite_genres WHERE name='Blues'")));
}

void TestCatalogueStores::direct()
{
    VSqlDatabase::setTimeoutCapForTesting(0);
    m_db->configureDefault(m_me);
}

void TestCatalogueStores::throughProxy(int readTimeout)
{
    VSqlDatabase::database().close();
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, m_db->name(), m_me, QString(),
                                             m_proxy->connectOptions());
    VSqlDatabase::setTimeoutCapForTesting(readTimeout);
}

bool TestCatalogueStores::asOther(const QString& statement)
{
    const QString name = QStringLiteral("other");
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        other.setUserName(m_other);
        other.setDatabaseName(m_db->name());
        other.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + m_server.socket());
    }
    QSqlDatabase other = QSqlDatabase::database(name, false);
    if (!other.isOpen() && !other.open()) {
        qWarning("%s", qPrintable(other.lastError().text()));
        return false;
    }
    QSqlQuery query(other);
    if (query.exec(statement))
        return true;
    qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    return false;
}

QStringList TestCatalogueStores::rows(const Kind& kind) const
{
    return m_db->column(QStringLiteral("SELECT CONCAT(name, '|', COALESCE(%1, 'NULL')) FROM %2 WHERE id>=%3 ORDER BY id")
                            .arg(QLatin1String(kind.column), QLatin1String(kind.table))
                            .arg(EntryId));
}

std::unique_ptr<EditDialog> TestCatalogueStores::beginEditing(const Kind& kind, bool edit)
{
    // The picker's preset selects the one entry of that name; a new entry
    // takes the filter's text as its name.
    std::unique_ptr<EditDialog> dialog = openEditor(kind.name, QLatin1String(edit ? "Entry" : "Fresh"));
    click(dialog.get(), edit ? "editButton" : "newButton");
    type(dialog.get(), QLatin1String(kind.edit), QStringLiteral("Mine"));
    return dialog;
}

void TestCatalogueStores::twoWriters_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("other");  // what the other user does meanwhile
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("refusal");  // empty: stored
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("pane");

    for (const Kind& kind : Kinds) {
        const QString table = QLatin1String(kind.table);
        const QString label = QLatin1String(kind.label);
        QTest::addRow("%s, another field", kind.name)
            << kind.name << QStringLiteral("UPDATE %1 SET name='Entry renamed' WHERE id=%2").arg(table).arg(EntryId)
            << QStringList { "Entry renamed|Mine" } << "" << QStringList { "Entry renamed" }
            << "showing Entry renamed|Mine";
        QTest::addRow("%s, the same field", kind.name)
            << kind.name
            << QStringLiteral("UPDATE %1 SET %2='Theirs' WHERE id=%3").arg(table, QLatin1String(kind.column)).arg(EntryId)
            << QStringList { "Entry|Theirs" } << SorvTest::changedEntryRefusal(QStringLiteral("Entry"), label)
            << QStringList { "Entry" } << "editing Entry|Mine";
        QTest::addRow("%s, removed", kind.name)
            << kind.name << QStringLiteral("DELETE FROM %1 WHERE id=%2").arg(table).arg(EntryId) << QStringList()
            << SorvTest::removedEntryRefusal(QStringLiteral("Entry")) << QStringList() << "editing Entry|Mine";
    }
}

void TestCatalogueStores::twoWriters()
{
    QFETCH(QString, kind);
    QFETCH(QString, other);
    QFETCH(QStringList, stored);
    QFETCH(QString, refusal);
    QFETCH(QStringList, list);
    QFETCH(QString, pane);
    const Kind& editor = kindNamed(kind);

    direct();
    std::unique_ptr<EditDialog> dialog = beginEditing(editor, true);
    QCOMPARE(paneShows(dialog.get(), editor), QStringLiteral("editing Entry|Mine"));
    QSignalSpy errors(dialog.get(), &VDialog::error);
    QSignalSpy information(dialog.get(), &VDialog::information);
    QVERIFY(asOther(other));

    click(dialog.get(), "saveButton");
    QCOMPARE(signalTexts(errors), refusal.isEmpty() ? QStringList() : QStringList { refusal });
    QCOMPARE(signalTexts(information), QStringList());
    QCOMPARE(rows(editor), stored);
    // Stored, the list is read anew and the pane shows the row as stored;
    // refused, the list shows the catalogue as it is and the input stays.
    QCOMPARE(listed(dialog.get()), list);
    QCOMPARE(paneShows(dialog.get(), editor), pane);

    if (refusal.isEmpty())
        return;
    // Saved again as it stands, it is refused again: nothing is written over
    // the other user's change, nor is a removed entry made anew.
    click(dialog.get(), "saveButton");
    QCOMPARE(signalTexts(errors), (QStringList { refusal, refusal }));
    QCOMPARE(rows(editor), stored);
}

void TestCatalogueStores::commitAnswerLost_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("fault");

    for (const Kind& kind : Kinds) {
        QTest::addRow("%s, new, answer cut off", kind.name) << kind.name << false << int(CommitProxy::DropAnswer);
        QTest::addRow("%s, new, server slower than the read timeout", kind.name)
            << kind.name << false << int(CommitProxy::HoldCommit);
        QTest::addRow("%s, new, commit cut off", kind.name) << kind.name << false << int(CommitProxy::DropCommit);
        QTest::addRow("%s, edit, answer cut off", kind.name) << kind.name << true << int(CommitProxy::DropAnswer);
        QTest::addRow("%s, edit, commit cut off", kind.name) << kind.name << true << int(CommitProxy::DropCommit);
    }
}

void TestCatalogueStores::commitAnswerLost()
{
    QFETCH(QString, kind);
    QFETCH(bool, edit);
    QFETCH(int, fault);
    const Kind& editor = kindNamed(kind);
    const bool stored = fault != CommitProxy::DropCommit;
    const QString name = QLatin1String(edit ? "Entry" : "Fresh");
    const QStringList before = edit ? QStringList() : QStringList { QStringLiteral("Entry|Before") };

    throughProxy();
    std::unique_ptr<EditDialog> dialog = beginEditing(editor, edit);
    QSignalSpy errors(dialog.get(), &VDialog::error);
    QSignalSpy information(dialog.get(), &VDialog::information);
    m_proxy->spoilNextCommit(CommitProxy::Fault(fault), HeldLongerThanReadTimeout);
    const int commits = m_proxy->commits();
    click(dialog.get(), "saveButton");
    QCOMPARE(m_proxy->commits(), commits + 1);

    // Joined, so that a failure shows the text the user was given.
    QCOMPARE(signalTexts(errors).join(QLatin1Char('\n')), stored ? QString() : VStoreAttempt::connectionLostText());
    QCOMPARE(signalTexts(information).join(QLatin1Char('\n')), stored ? VStoreAttempt::storedAfterAllText() : QString());
    QCOMPARE(rows(editor), rowsAfterFirstSave(edit, stored));
    if (stored) {
        QCOMPARE(listed(dialog.get()), QStringList { name });
        QCOMPARE(paneShows(dialog.get(), editor), QStringLiteral("showing %1|Mine").arg(name));
    } else {
        QCOMPARE(paneShows(dialog.get(), editor), QStringLiteral("editing %1|Mine").arg(name));
    }

    // Saved again in the same window, with a change made meanwhile: one row
    // for the one entry, and nothing more to tell.
    if (stored)
        click(dialog.get(), "editButton");
    type(dialog.get(), QLatin1String(editor.edit), QStringLiteral("Again"));
    click(dialog.get(), "saveButton");
    QCOMPARE(signalTexts(errors).size(), stored ? 0 : 1);
    QCOMPARE(signalTexts(information).size(), stored ? 1 : 0);
    QCOMPARE(rows(editor), before + QStringList { name + QLatin1String("|Again") });
    QCOMPARE(paneShows(dialog.get(), editor), QStringLiteral("showing %1|Again").arg(name));
}

void TestCatalogueStores::saveWhileStalled(EditDialog* dialog, int fault, const Kind& kind, const QStringList& rowsAfter)
{
    std::unique_ptr<SorvTest::StoppedServer> stopped;
    std::mutex stopping;
    const qint64 pid = m_server.pid();
    m_proxy->spoilNextCommit(CommitProxy::Fault(fault), 0, [&]() {
        std::lock_guard<std::mutex> lock(stopping);
        stopped = std::make_unique<SorvTest::StoppedServer>(pid, 90000);
    });
    QElapsedTimer clock;
    clock.start();
    click(dialog, "saveButton");
    qInfo("Save within a stalled commit returned after %lld ms", clock.elapsed());
    {
        std::lock_guard<std::mutex> lock(stopping);
        QVERIFY(stopped);
        stopped->release();
    }
    QTRY_COMPARE_WITH_TIMEOUT(rows(kind), rowsAfter, SorvTest::hangBound(20000));
}

void TestCatalogueStores::newEntryLeftUnknown(EditDialog* dialog, const QSignalSpy& errors, const Kind& kind)
{
    saveWhileStalled(dialog, CommitProxy::Pass, kind, rowsAfterFirstSave(false, true));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(signalTexts(errors), QStringList { VStoreAttempt::commitUnknownText() });
}

void TestCatalogueStores::serverStalledWithinCommit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("fault");

    for (const Kind& kind : Kinds) {
        // Stopped before it reads the COMMIT: the server commits when it goes on.
        QTest::addRow("%s, new, stalled, then committed", kind.name) << kind.name << false << int(CommitProxy::Pass);
        QTest::addRow("%s, edit, stalled, then committed", kind.name) << kind.name << true << int(CommitProxy::Pass);
        // The connection is cut before the COMMIT got there: the server
        // takes the transaction back when it goes on.
        QTest::addRow("%s, new, cut off, not committed", kind.name)
            << kind.name << false << int(CommitProxy::DropCommit);
    }
}

// While the server does not answer, nothing tells whether the Save was
// stored: the next Save finds it out first, says which, and stores once.
void TestCatalogueStores::serverStalledWithinCommit()
{
    QFETCH(QString, kind);
    QFETCH(bool, edit);
    QFETCH(int, fault);
    const Kind& editor = kindNamed(kind);
    const bool committed = fault == CommitProxy::Pass;
    const QString name = QLatin1String(edit ? "Entry" : "Fresh");
    const QStringList before = edit ? QStringList() : QStringList { QStringLiteral("Entry|Before") };

    throughProxy();
    std::unique_ptr<EditDialog> dialog = beginEditing(editor, edit);
    QSignalSpy errors(dialog.get(), &VDialog::error);
    QSignalSpy information(dialog.get(), &VDialog::information);
    saveWhileStalled(dialog.get(), fault, editor, rowsAfterFirstSave(edit, committed));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(signalTexts(errors), QStringList { VStoreAttempt::commitUnknownText() });
    QCOMPARE(signalTexts(information), QStringList());
    QCOMPARE(paneShows(dialog.get(), editor), QStringLiteral("editing %1|Mine").arg(name));

    // The user saves again once the server answers, from the event loop,
    // where the program tries the server anew.
    QCoreApplication::processEvents();
    type(dialog.get(), QLatin1String(editor.edit), QStringLiteral("Again"));
    click(dialog.get(), "saveButton");
    QCOMPARE(signalTexts(errors), QStringList { VStoreAttempt::commitUnknownText() });
    QCOMPARE(signalTexts(information),
             QStringList { committed ? VStoreAttempt::earlierStoredText() : VStoreAttempt::earlierNotStoredText() });
    QCOMPARE(rows(editor), before + QStringList { name + QLatin1String("|Again") });
    QCOMPARE(listed(dialog.get()), QStringList { name });
    QCOMPARE(paneShows(dialog.get(), editor), QStringLiteral("showing %1|Again").arg(name));
}

// The same at the timeouts the program ships with, with the window that
// passes the dialog's messages on.
void TestCatalogueStores::stalledCommitAtShippedTimeouts()
{
    const Kind& editor = kindNamed(QStringLiteral("genres"));
    throughProxy(0);
    // As in the program, the session keeps its connection open.
    QVERIFY(VSqlDatabase::database().open());
    QCOMPARE(VSqlDatabase::readTimeout(VSqlDatabase::database()), VSqlDatabase::defaultReadWriteTimeout);
    std::unique_ptr<EditDialog> dialog = beginEditing(editor, false);
    QSignalSpy errors(dialog.get(), &VDialog::error);
    QSignalSpy information(dialog.get(), &VDialog::information);
    newEntryLeftUnknown(dialog.get(), errors, editor);
    if (QTest::currentTestFailed())
        return;

    QCoreApplication::processEvents();
    click(dialog.get(), "saveButton");
    QCOMPARE(signalTexts(errors).size(), 1);
    QCOMPARE(signalTexts(information), QStringList { VStoreAttempt::earlierStoredText() });
    QCOMPARE(rows(editor), (QStringList { QStringLiteral("Entry|Before"), QStringLiteral("Fresh|Mine") }));
}

void TestCatalogueStores::unknownSaveThenAnotherEntry_data()
{
    QTest::addColumn<QString>("kind");
    // The editors whose dialog or whose pane stores.
    QTest::newRow("genres") << "genres";
    QTest::newRow("manufacturers") << "manufacturers";
    QTest::newRow("users") << "users";
}

// A new entry whose Save is not known to be stored, then left for another
// entry: that it was stored after all is told, and makes the new row no
// target of the other entry's Save.
void TestCatalogueStores::unknownSaveThenAnotherEntry()
{
    QFETCH(QString, kind);
    const Kind& editor = kindNamed(kind);

    throughProxy();
    std::unique_ptr<EditDialog> dialog = beginEditing(editor, false);
    QSignalSpy errors(dialog.get(), &VDialog::error);
    QSignalSpy information(dialog.get(), &VDialog::information);
    newEntryLeftUnknown(dialog.get(), errors, editor);
    if (QTest::currentTestFailed())
        return;

    QCoreApplication::processEvents();
    dialog->findChild<QLineEdit*>(QStringLiteral("filterEdit"))->setText(QStringLiteral("Entry"));
    click(dialog.get(), "editButton");
    type(dialog.get(), QLatin1String(editor.edit), QStringLiteral("Other"));
    click(dialog.get(), "saveButton");
    QCOMPARE(signalTexts(errors).size(), 1);
    QCOMPARE(signalTexts(information), QStringList { VStoreAttempt::earlierStoredText() });
    QCOMPARE(rows(editor), (QStringList { QStringLiteral("Entry|Other"), QStringLiteral("Fresh|Mine") }));
    QCOMPARE(paneShows(dialog.get(), editor), QStringLiteral("showing Entry|Other"));
}

// The genre picker that a medium's store opens for a genre the catalogue
// lacks has nobody to pass its messages on: it says itself that its Save was
// stored after all, and the medium takes the one new genre.
void TestCatalogueStores::pickerOfMediumStore()
{
    throughProxy();
    Medium medium;
    medium.setTitle(QStringLiteral("Picked"));
    medium.setType(1u, false);
    medium.setManufacturer(1u, false);
    medium.setGenre(QStringLiteral("Blues"), false);

    SorvTest::DialogAnswerer answerer;
    QString className;
    QString told;
    answerer.answerWith([&](QWidget* picker) {
        className = QLatin1String(picker->metaObject()->className());
        click(picker, "newButton");
        m_proxy->spoilNextCommit(CommitProxy::DropAnswer);
        click(picker, "saveButton");
        auto* hint = picker->findChild<QLabel*>(QStringLiteral("hintLabel"));
        told = hint && hint->isVisible() ? hint->text() : QString();
        click(picker, "okButton");
    });
    answerer.setRejectUnexpected(true);
    QSignalSpy errors(&medium, &Medium::error);
    QVERIFY2(medium.store(true, true), qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));

    QCOMPARE(className, QStringLiteral("EditGenres"));
    QCOMPARE(told, VStoreAttempt::storedAfterAllText());
    QCOMPARE(m_db->column(QStringLiteral("SELECT g.name FROM sorvanite_materials m JOIN sorvanite_genres g "
                                         "ON g.id=m.genresId")),
             QStringList { QStringLiteral("Blues") });
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_genres WHERE name='Blues'")).toInt(), 1);
}

void TestCatalogueStores::backupStages_data()
{
    QTest::addColumn<QString>("stages"); // what the backup's session has run, apart by ';'
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("store");

    const QString start = QStringLiteral("BACKUP STAGE START");
    const QList<std::pair<const char*, QString>> stages = {
        { "START", start },
        { "FLUSH", start + QStringLiteral(";BACKUP STAGE FLUSH") },
        { "BLOCK_DDL", start + QStringLiteral(";BACKUP STAGE FLUSH;BACKUP STAGE BLOCK_DDL") },
        // mariadb-backup's last stage: every commit that wrote waits.
        { "BLOCK_COMMIT", start + QStringLiteral(";BACKUP STAGE FLUSH;BACKUP STAGE BLOCK_DDL;BACKUP STAGE BLOCK_COMMIT") },
    };
    for (const auto& stage : stages) {
        const bool held = QLatin1String(stage.first) == QLatin1String("BLOCK_COMMIT");
        for (const char* store : { "new medium", "edited medium", "genres", "manufacturers", "users" })
            QTest::addRow("%s, %s", stage.first, store) << stage.second << held << QString::fromLatin1(store);
    }
}

// At the shipped timeouts: the user is told within the half minute that a
// save may take. A medium is stored with its owner (the user's own row).
void TestCatalogueStores::backupStages()
{
    QFETCH(QString, stages);
    QFETCH(bool, held);
    QFETCH(QString, store);
    const bool medium = store.endsWith(QLatin1String("medium"));

    direct();
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    std::unique_ptr<Medium> book;
    std::unique_ptr<EditDialog> dialog;
    std::unique_ptr<QSignalSpy> errors;
    if (medium) {
        book = std::make_unique<Medium>();
        book->setTitle(QStringLiteral("Before"));
        book->setType(1u, false);
        book->setManufacturer(1u, false);
        book->setGenre(EntryId, false);
        if (store == QLatin1String("edited medium"))
            QVERIFY(book->store(true, true));
        book->setTitle(QStringLiteral("Mine"));
        errors = std::make_unique<QSignalSpy>(book.get(), &Medium::error);
    } else {
        dialog = beginEditing(kindNamed(store), store == QLatin1String("users"));
        errors = std::make_unique<QSignalSpy>(dialog.get(), &VDialog::error);
    }
    auto save = [&]() {
        if (medium)
            book->store(true, true);
        else
            click(dialog.get(), "saveButton");
    };
    auto stored = [&]() -> QStringList {
        if (medium)
            return m_db->column(QStringLiteral("SELECT m.title FROM sorvanite_materials m JOIN sorvanite_userownmaterials o "
                                               "ON o.materialsId=m.id ORDER BY m.id"));
        return rows(kindNamed(store));
    };
    const QStringList before = stored();
    const QStringList after = medium ? QStringList{ QStringLiteral("Mine") }
                                     : rowsAfterFirstSave(store == QLatin1String("users"), true);

    const QString name = QStringLiteral("backup");
    const auto removed = qScopeGuard([&] {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    });
    {
        QSqlDatabase backup = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        backup.setUserName(QStringLiteral("root"));
        backup.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + m_server.socket());
        QVERIFY2(backup.open(), qPrintable(backup.lastError().text()));
        for (const QString& stage : stages.split(QLatin1Char(';'))) {
            QSqlQuery query(backup);
            QVERIFY2(query.exec(stage), qPrintable(query.lastError().text()));
        }
    }
    auto endBackup = [&]() { QVERIFY(QSqlQuery(QSqlDatabase::database(name, false)).exec(QStringLiteral("BACKUP STAGE END"))); };
    const auto ended = qScopeGuard([&] { QSqlQuery(QSqlDatabase::database(name, false)).exec(QStringLiteral("BACKUP STAGE END")); });

    QElapsedTimer clock;
    clock.start();
    save();
    const qint64 took = clock.elapsed();
    if (!held) {
        QCOMPARE(signalTexts(*errors), QStringList());
        QCOMPARE(stored(), after);
        endBackup();
        return;
    }
    qInfo("a save (%s) held by a backup was told after %lld ms", qPrintable(store), took);
    QCOMPARE(signalTexts(*errors), QStringList{ VStoreAttempt::serverLockedText() });
    QVERIFY2(took < 30000, qPrintable(QString::number(took)));
    QCOMPARE(stored(), before);

    // A search while the backup holds every commit.
    MediaModel model(static_cast<VQueryThread*>(nullptr));
    SqlConstraint any;
    any.setConstraint(QStringLiteral("title LIKE ?"));
    any.addBindValue(QStringLiteral("%"));
    clock.restart();
    QVERIFY(model.load({ any }, {}, -1, nullptr));
    QVERIFY(QTest::qWaitFor([&] { return !model.isLoading(); }, SorvTest::hangBound(10000)));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(model.rowCount(), store == QLatin1String("edited medium") ? 1 : 0);
    if (model.rowCount() == 1)
        QCOMPARE(model.mediumFromIndex(model.index(0, 0))->title(), QStringLiteral("Before"));

    endBackup();
    errors->clear();
    save();
    QCOMPARE(signalTexts(*errors), QStringList());
    QCOMPARE(stored(), after);
}

void TestCatalogueStores::setupHoldsRows_data()
{
    QTest::addColumn<QString>("claim"); // the claim's row; empty: none
    QTest::addColumn<bool>("live");

    const QString claim = QStringLiteral("INSERT INTO dbsetuplock (id, token, holder, since, renewed) VALUES (1, %1, "
                                         "'setup@build-host (4711)', UTC_TIMESTAMP() - INTERVAL 5 MINUTE, %2)");
    QTest::newRow("a live claim") << claim.arg(QStringLiteral("UUID()"), QStringLiteral("UTC_TIMESTAMP()")) << true;
    QTest::newRow("no claim") << QString() << false;
    QTest::newRow("a claim given back")
        << claim.arg(QStringLiteral("NULL"), QStringLiteral("UTC_TIMESTAMP()")) << false;
    // Its holder gone a minute ago: whoever holds the rows, it is not that set-up.
    QTest::newRow("a claim no longer renewed")
        << claim.arg(QStringLiteral("UUID()"), QStringLiteral("UTC_TIMESTAMP() - INTERVAL 1 MINUTE")) << false;
}

// A set-up's repair holds the media types for a long transaction; a new
// medium of another user waits for the row its type names. At the shipped
// timeouts.
void TestCatalogueStores::setupHoldsRows()
{
    QFETCH(QString, claim);
    QFETCH(bool, live);

    QVERIFY(m_db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS dbsetuplock (id TINYINT UNSIGNED NOT NULL PRIMARY KEY) "
                                      "ENGINE=InnoDB")));
    QVERIFY(m_db->exec(QStringLiteral("ALTER TABLE dbsetuplock ADD COLUMN IF NOT EXISTS token CHAR(36) NULL, "
                                      "ADD COLUMN IF NOT EXISTS holder VARCHAR(255) NULL, "
                                      "ADD COLUMN IF NOT EXISTS since DATETIME NULL, "
                                      "ADD COLUMN IF NOT EXISTS renewed DATETIME NULL")));
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM dbsetuplock")));
    const auto released = qScopeGuard([&] {
        m_db->exec(QStringLiteral("DELETE FROM dbsetuplock"));
        asOther(QStringLiteral("ROLLBACK"));
    });
    if (!claim.isEmpty())
        QVERIFY(m_db->exec(claim));
    QVERIFY(asOther(QStringLiteral("START TRANSACTION")));
    QVERIFY(asOther(QStringLiteral("SELECT id FROM sorvanite_materialtypes WHERE id = 1 FOR UPDATE")));

    direct();
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Medium medium;
    medium.setTitle(QStringLiteral("Mine"));
    medium.setType(1u, false);
    medium.setManufacturer(1u, false);
    medium.setGenre(EntryId, false);
    QSignalSpy errors(&medium, &Medium::error);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!medium.store(true, true));
    qInfo("told after %lld ms", clock.elapsed());
    if (live) {
        QDateTime since = m_db->scalar(QStringLiteral("SELECT since FROM dbsetuplock")).toDateTime();
        since.setTimeSpec(Qt::UTC);
        QCOMPARE(signalTexts(errors),
                 QStringList{ VStoreAttempt::setupHoldsRowsText(QStringLiteral("setup@build-host (4711)"), since) });
        QVERIFY(signalTexts(errors).value(0).contains(QLatin1String("setup@build-host (4711)")));
    } else {
        QCOMPARE(signalTexts(errors), QStringList{ VStoreAttempt::lockHeldText() });
    }
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")).toInt(), 0);

    // The set-up done, Save again stores the medium.
    QVERIFY(asOther(QStringLiteral("ROLLBACK")));
    errors.clear();
    QVERIFY(medium.store(true, true));
    QCOMPARE(m_db->column(QStringLiteral("SELECT title FROM sorvanite_materials")), QStringList{ QStringLiteral("Mine") });
}

void TestCatalogueStores::sameNameFromTwoPrograms_data()
{
    QTest::addColumn<bool>("rename");
    QTest::addColumn<int>("fault");

    // The other's row is stored when this Save checks the name: the check
    // finds it.
    QTest::newRow("a new type, the other's answer held") << false << int(CommitProxy::HoldCommit);
    QTest::newRow("a type renamed, the other's answer held") << true << int(CommitProxy::HoldCommit);
    // The other's COMMIT is still on its way: the check finds the name free,
    // and this Save's write meets the other's uncommitted row on the key.
    QTest::newRow("a new type, the other's commit on its way") << false << int(CommitProxy::DelayCommit);
    QTest::newRow("a type renamed, the other's commit on its way") << true << int(CommitProxy::DelayCommit);
}

// Each program checks the name first, and neither check can see the other's
// new row before it is committed: the catalogue itself keeps the name once.
// The other program's COMMIT takes seconds, at the timeouts the program
// ships with, either as an answer held back or as the COMMIT itself held
// back on its way to the server.
void TestCatalogueStores::sameNameFromTwoPrograms()
{
    QFETCH(bool, rename);
    QFETCH(int, fault);
    const QString name = QStringLiteral("Twin");
    const QString names = QStringLiteral("SELECT name FROM sorvanite_mintypes WHERE id>=%1 ORDER BY id").arg(EntryId);
    const QString twins = QStringLiteral("SELECT COUNT(*) FROM sorvanite_mintypes WHERE name='Twin'");

    direct();
    std::atomic<bool> held { false };
    // A COMMIT held back on its way must arrive within this Save's tries at
    // the shipped lock wait, however slow the build: past the first try's
    // wait, before the last one ends.
    const int holdMs = fault == CommitProxy::DelayCommit
        ? VSqlDatabase::lockWaitTimeout(VSqlDatabase::defaultReadWriteTimeout) * 1000 * 3 / 2
        : SorvTest::hangBound(4000);
    m_proxy->spoilNextCommit(CommitProxy::Fault(fault), holdMs, [&held]() { held = true; });
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--child"), m_db->name(), m_other, m_proxy->connectOptions(), name });
    QTRY_VERIFY_WITH_TIMEOUT(held, SorvTest::hangBound(30000));

    std::unique_ptr<EditDialog> dialog = openEditor("MIN types", QLatin1String(rename ? "Entry" : "Twin"));
    click(dialog.get(), rename ? "editButton" : "newButton");
    if (rename)
        type(dialog.get(), QStringLiteral("nameEdit"), name);
    QSignalSpy errors(dialog.get(), &VDialog::error);
    // The row this Save must meet: stored, or still uncommitted and unseen.
    if (fault == CommitProxy::HoldCommit)
        QTRY_COMPARE_WITH_TIMEOUT(m_db->scalar(twins).toInt(), 1, SorvTest::hangBound(30000));
    else
        QVERIFY2(m_db->scalar(twins).toInt() == 0, "the other program's COMMIT went through before this Save began");
    click(dialog.get(), "saveButton");
    QVERIFY(other.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(other.readAllStandardOutput()).trimmed(), QStringLiteral("stored"));

    QCOMPARE(signalTexts(errors), QStringList { QStringLiteral("A MIN type named Twin already exists!") });
    QCOMPARE(m_db->column(names), (QStringList { QStringLiteral("Entry"), name }));
    QCOMPARE(paneShows(dialog.get(), kindNamed(QStringLiteral("MIN types"))),
             QStringLiteral("editing %1|%2").arg(name, QLatin1String(rename ? "Before" : "")));
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestCatalogueStores test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cataloguestores.moc"
