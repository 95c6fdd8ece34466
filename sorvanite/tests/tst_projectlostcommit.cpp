// A project's save whose COMMIT goes unanswered, through a relay that spoils
// the COMMIT or with the server stopped within it: whether the server stored
// it is found out before anything is stored again, the user is told which,
// and the project and each of its media are stored once. The test runs a
// server of its own, so that it can stop it (SIGSTOP).

#include "projectsfixture.h"
#include "settingssandbox.h"

#include "part/project.h"
#include "part/projects.h"

#include "model/mediamodel.h"
#include "model/medium.h"

#include <commitproxy.h>
#include <privateserver.h>
#include <signaltexts.h>

#include <vormak.h>
#include <vpartmainwindow.h>
#include <vsqldatabase.h>
#include <vstoreattempt.h>

#include <QSignalSpy>

#include <memory>
#include <mutex>
#include <hangbound.h>

using namespace ProjectsTest;
using SorvTest::CommitProxy;
using SorvTest::signalTexts;

namespace {

// Every connection the program opens now waits this long to read; the relay
// holds a COMMIT back for longer.
const int ReadTimeout = 2;
const int HeldLongerThanReadTimeout = 3500;

enum Start { New, NewWithMedium, Edited };

// How the spoiled save ends for the server: committed or not, and whether
// the server answers again before the next save.
struct Spoiled
{
    int fault = CommitProxy::Pass;
    bool stalled = false;
    bool committed = false;
};

}

Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(Spoiled)

class TestProjectLostCommit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unansweredCommit_data();
    void unansweredCommit();
    void otherProgramsChange_data();
    void otherProgramsChange();
    void windowSavesOnce_data();
    void windowSavesOnce();
    void stalledWindowSaveAtShippedTimeouts();

private:
    // Spoils the next COMMIT as the case asks; a stall stops the server as
    // the COMMIT comes, until release().
    void spoil(const Spoiled& how);
    void release();
    // "name|description" of every project row, by id, read by a connection
    // of the test's own.
    QStringList projectRows() const;

    Database m_data;
    SorvTest::PrivateServer m_server;
    std::unique_ptr<SorvTest::ProxiedDefaultConnection> m_relay;
    std::mutex m_stopping;
    std::unique_ptr<SorvTest::StoppedServer> m_stopped;
};

void TestProjectLostCommit::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    qputenv("SORVANITE_TEST_SOCKET", m_server.socket().toLocal8Bit());
}

void TestProjectLostCommit::init()
{
    // A test that failed in the middle leaves neither a stopped server nor
    // the relay of a database that is gone.
    release();
    m_relay.reset();
    // Where the program gave up on the server, it tries anew from the event loop.
    QCoreApplication::processEvents();
    m_data.setUp();
    m_relay = std::make_unique<SorvTest::ProxiedDefaultConnection>(*m_data.db);
    QString error;
    QVERIFY2(m_relay->start(&error), qPrintable(error));
    VSqlDatabase::setTimeoutCapForTesting(ReadTimeout);
}

void TestProjectLostCommit::cleanup()
{
    release();
    VSqlDatabase::database().close();
    VSqlDatabase::setTimeoutCapForTesting(0);
    m_relay.reset();
    m_data.tearDown();
}

void TestProjectLostCommit::spoil(const Spoiled& how)
{
    std::function<void()> seen;
    if (how.stalled) {
        const qint64 pid = m_server.pid();
        seen = [this, pid]() {
            std::lock_guard<std::mutex> lock(m_stopping);
            m_stopped = std::make_unique<SorvTest::StoppedServer>(pid, 60000);
        };
    }
    m_relay->proxy().spoilNextCommit(CommitProxy::Fault(how.fault), HeldLongerThanReadTimeout, seen);
}

void TestProjectLostCommit::release()
{
    std::lock_guard<std::mutex> lock(m_stopping);
    m_stopped.reset();
}

QStringList TestProjectLostCommit::projectRows() const
{
    return m_data.db->column(QStringLiteral("SELECT CONCAT(name, '|', description) FROM sorvanite_projects ORDER BY id"));
}

namespace {

void addCases(Start start, const QString& name)
{
    const auto row = [&](const char* what, int fault, bool stalled, bool committed) {
        QTest::newRow(qPrintable(name + QLatin1String(", ") + QLatin1String(what)))
            << start << Spoiled{ fault, stalled, committed };
    };
    row("answer cut off", CommitProxy::DropAnswer, false, true);
    row("commit cut off", CommitProxy::DropCommit, false, false);
    row("server slower than the read timeout", CommitProxy::HoldCommit, false, true);
    row("server stalled, then committed", CommitProxy::Pass, true, true);
    row("server stalled, commit cut off", CommitProxy::DropCommit, true, false);
}

Medium* addMedium(Project& project, unsigned id, const QString& comment)
{
    auto* medium = new Medium;
    medium->setId(id);
    project.addMaterial(medium);
    project.setComment(medium, comment);
    return medium;
}

}

void TestProjectLostCommit::unansweredCommit_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<Spoiled>("spoiled");

    addCases(New, QStringLiteral("new"));
    addCases(NewWithMedium, QStringLiteral("new with a medium"));
    addCases(Edited, QStringLiteral("stored, then edited"));
}

// The project is saved three times, the first save spoiled, each with a
// change of its own; after each, the catalogue holds what was told stored.
void TestProjectLostCommit::unansweredCommit()
{
    QFETCH(Start, start);
    QFETCH(Spoiled, spoiled);

    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    QSignalSpy information(&project, &Project::information);
    Medium* rose = start == New ? nullptr : addMedium(project, 1, QStringLiteral("red"));
    QString error;
    if (start == Edited) {
        QVERIFY2(project.store(&error), qPrintable(error));
        addMedium(project, 2, QStringLiteral("tulips"));
    }
    // The rows of the project as it stands, stored.
    const auto mine = [&]() {
        QStringList rows;
        if (rose)
            rows << QStringLiteral("%1:1:%2").arg(project.id()).arg(project.comment(rose));
        if (start == Edited)
            rows << QStringLiteral("%1:2:tulips").arg(project.id());
        return rows;
    };
    const QStringList collectionBefore = m_data.collection();
    const QStringList rowsBefore = projectRows();
    const unsigned idBefore = project.id();

    // First save, spoiled.
    project.setDescription(QStringLiteral("first"));
    if (rose)
        project.setComment(rose, QStringLiteral("white"));
    spoil(spoiled);
    const int commitsBefore = m_relay->proxy().commits();
    const bool first = project.store(&error);
    QCOMPARE(m_relay->proxy().commits(), commitsBefore + 1);
    if (!spoiled.stalled && spoiled.committed) {
        // Known at once: stored, and the project holds its row as after any save.
        QVERIFY(first);
        QCOMPARE(error, QString());
        QCOMPARE(signalTexts(information), QStringList { VStoreAttempt::storedAfterAllText() });
        QCOMPARE(projectRows(), QStringList { QStringLiteral("Garden|first") });
        QVERIFY(project.id() != 0);
        QCOMPARE(m_data.collection(), mine());
    } else {
        QVERIFY(!first);
        QCOMPARE(error, spoiled.stalled ? VStoreAttempt::commitUnknownText() : VStoreAttempt::connectionLostText());
        QCOMPARE(signalTexts(information), QStringList());
        // The project is as before the save.
        QCOMPARE(project.id(), idBefore);
        if (!spoiled.stalled) {
            QCOMPARE(projectRows(), rowsBefore);
            QCOMPARE(m_data.collection(), collectionBefore);
        }
    }

    // Second save. A server still stalled is asked first, and nothing is
    // stored before it answers.
    error.clear();
    information.clear();
    project.setDescription(QStringLiteral("second"));
    if (spoiled.stalled) {
        QVERIFY(!project.store(&error));
        QCOMPARE(error, VStoreAttempt::commitUnknownText());
        QCOMPARE(signalTexts(information), QStringList());
        QCOMPARE(project.id(), idBefore);
        release();
        const QStringList settled = spoiled.committed ? QStringList { QStringLiteral("Garden|first") } : rowsBefore;
        QTRY_COMPARE_WITH_TIMEOUT(projectRows(), settled, SorvTest::hangBound(20000));
        // The user saves again from the event loop, where the program tries
        // the server anew.
        QCoreApplication::processEvents();
        error.clear();
        project.setDescription(QStringLiteral("third"));
        QVERIFY2(project.store(&error), qPrintable(error));
        QCOMPARE(error, QString());
        QCOMPARE(signalTexts(information), QStringList { spoiled.committed ? VStoreAttempt::earlierStoredText()
                                                                            : VStoreAttempt::earlierNotStoredText() });
        QCOMPARE(projectRows(), QStringList { QStringLiteral("Garden|third") });
    } else {
        QVERIFY2(project.store(&error), qPrintable(error));
        QCOMPARE(error, QString());
        QCOMPARE(signalTexts(information), QStringList());
        QCOMPARE(projectRows(), QStringList { QStringLiteral("Garden|second") });
    }
    QVERIFY(project.id() != 0);
    if (start == Edited)
        QCOMPARE(project.id(), idBefore);
    QCOMPARE(m_data.collection(), mine());
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects WHERE id=%1").arg(project.id())), 1);

    // Once more, with a new comment: still one row of each.
    information.clear();
    project.setDescription(QStringLiteral("last"));
    if (rose)
        project.setComment(rose, QStringLiteral("pink"));
    QVERIFY2(project.store(&error), qPrintable(error));
    QCOMPARE(error, QString());
    QCOMPARE(signalTexts(information), QStringList());
    QCOMPARE(projectRows(), QStringList { QStringLiteral("Garden|last") });
    QCOMPARE(m_data.collection(), mine());
}

void TestProjectLostCommit::otherProgramsChange_data()
{
    QTest::addColumn<Spoiled>("spoiled");

    QTest::newRow("answer cut off") << Spoiled { CommitProxy::DropAnswer, false, true };
    QTest::newRow("commit cut off") << Spoiled { CommitProxy::DropCommit, false, false };
    QTest::newRow("server slower than the read timeout") << Spoiled { CommitProxy::HoldCommit, false, true };
    QTest::newRow("server stalled, then committed") << Spoiled { CommitProxy::Pass, true, true };
    QTest::newRow("server stalled, commit cut off") << Spoiled { CommitProxy::DropCommit, true, false };
}

// Another program changes the description and a medium's comment; this one
// renames the project, and that save's COMMIT is spoiled. What the other
// program changed is taken here only once this save is known stored. Then
// the other program puts its values back: after this program's next save,
// which settles the spoiled one first, this program shows what the
// catalogue holds, and the catalogue what the other program left.
void TestProjectLostCommit::otherProgramsChange()
{
    QFETCH(Spoiled, spoiled);

    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    project.setDescription(QStringLiteral("plain"));
    Medium* rose = addMedium(project, 1, QStringLiteral("red"));
    QString error;
    QVERIFY2(project.store(&error), qPrintable(error));
    const unsigned id = project.id();
    const auto shows = [&]() {
        return QStringLiteral("%1|%2|%3").arg(project.name(), project.description(), project.comment(rose));
    };
    const auto otherProgram = [&](const QString& description, const QString& comment) {
        return m_data.db->exec(QStringLiteral("UPDATE sorvanite_projects SET description='%1' WHERE id=%2")
                                   .arg(description)
                                   .arg(id))
            && m_data.db->exec(QStringLiteral("UPDATE sorvanite_projectscollection SET comment='%1'"
                                              " WHERE projectsId=%2 AND materialsId=1")
                                   .arg(comment)
                                   .arg(id));
    };
    QVERIFY(otherProgram(QStringLiteral("theirs"), QStringLiteral("white")));

    project.setName(QStringLiteral("Orchard"));
    spoil(spoiled);
    const bool knownStored = !spoiled.stalled && spoiled.committed;
    QCOMPARE(project.store(&error), knownStored);
    QCOMPARE(shows(), QLatin1String(knownStored ? "Orchard|theirs|white" : "Orchard|plain|red"));
    if (spoiled.stalled) {
        release();
        QTRY_COMPARE_WITH_TIMEOUT(projectRows(),
                                  QStringList { QLatin1String(spoiled.committed ? "Orchard|theirs" : "Garden|theirs") },
                                  SorvTest::hangBound(20000));
        QCoreApplication::processEvents();
        // Stored on the server, but not known here before the next save.
        QCOMPARE(shows(), QStringLiteral("Orchard|plain|red"));
    }

    QVERIFY(otherProgram(QStringLiteral("plain"), QStringLiteral("red")));
    error.clear();
    QVERIFY2(project.store(&error), qPrintable(error));
    QCOMPARE(projectRows(), QStringList { QStringLiteral("Orchard|plain") });
    QCOMPARE(m_data.collection(), QStringList { QStringLiteral("%1:1:red").arg(id) });
    QCOMPARE(shows(), QStringLiteral("Orchard|plain|red"));
}

void TestProjectLostCommit::windowSavesOnce_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<Spoiled>("spoiled");

    QTest::newRow("new, answer cut off") << false << Spoiled { CommitProxy::DropAnswer, false, true };
    QTest::newRow("new, commit cut off") << false << Spoiled { CommitProxy::DropCommit, false, false };
    QTest::newRow("new, server stalled, then committed") << false << Spoiled { CommitProxy::Pass, true, true };
    QTest::newRow("new, server stalled, commit cut off") << false << Spoiled { CommitProxy::DropCommit, true, false };
    QTest::newRow("edited, answer cut off") << true << Spoiled { CommitProxy::DropAnswer, false, true };
    QTest::newRow("edited, commit cut off") << true << Spoiled { CommitProxy::DropCommit, false, false };
    QTest::newRow("edited, server stalled, then committed") << true << Spoiled { CommitProxy::Pass, true, true };
}

// Through the projects window, as the user saves: the messages the main
// window shows, the list, and the rows.
void TestProjectLostCommit::windowSavesOnce()
{
    QFETCH(bool, edit);
    QFETCH(Spoiled, spoiled);

    SorvTest::SettingsSandbox settings(QStringLiteral("tst_projectlostcommit"));
    if (edit) {
        QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO sorvanite_projects (id, name, usersId, description)"
                                               " VALUES (3, 'Pond', 7, 'before')")));
        QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO sorvanite_projectscollection (projectsId, materialsId,"
                                               " comment) VALUES (3, 1, 'red')")));
    }
    VPartMainWindow main;
    Projects window;
    VObject::connectByPass(&main, &window);
    window.show();
    const auto messages = [&main]() {
        QStringList shown;
        for (const QPair<int, QString>& message : main.messages())
            shown << (message.first == Vormak::Information ? QStringLiteral("information: ")
                                                           : QStringLiteral("error: "))
                    + message.second;
        return shown;
    };
    const auto listed = [&window]() {
        QStringList names;
        QAbstractItemModel* model = window.projectsList->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    };
    const auto save = [&](const QString& description) {
        window.descriptionEdit->setPlainText(description);
        QTest::mouseClick(window.saveButton, Qt::LeftButton);
    };

    if (edit) {
        QTest::keyClicks(window.filterEdit, QStringLiteral("Pond"));
        QCOMPARE(window.nameEdit->text(), QStringLiteral("Pond"));
    } else {
        QTest::mouseClick(window.newButton, Qt::LeftButton);
        window.nameEdit->setText(QStringLiteral("Pond"));
    }
    const QStringList rowsBefore = projectRows();

    spoil(spoiled);
    save(QStringLiteral("first"));
    const QString told = QStringLiteral("Could not store project!\n");
    if (!spoiled.stalled && spoiled.committed) {
        QCOMPARE(messages(), QStringList { QStringLiteral("information: ") + VStoreAttempt::storedAfterAllText() });
        QCOMPARE(projectRows(), QStringList { QStringLiteral("Pond|first") });
        // Reloaded and selected again, as after any save.
        QCOMPARE(window.projectsList->currentIndex().data().toString(), QStringLiteral("Pond"));
    } else {
        const QString text = spoiled.stalled ? VStoreAttempt::commitUnknownText() : VStoreAttempt::connectionLostText();
        QCOMPARE(messages().size(), 1);
        QVERIFY2(messages().first().startsWith(QStringLiteral("error: ") + told + text), qPrintable(messages().first()));
        // The form keeps what the user typed.
        QCOMPARE(window.nameEdit->text(), QStringLiteral("Pond"));
        QCOMPARE(window.descriptionEdit->toPlainText(), QStringLiteral("first"));
        if (!spoiled.stalled)
            QCOMPARE(projectRows(), rowsBefore);
    }

    if (spoiled.stalled) {
        // Still stalled: told again, nothing stored.
        save(QStringLiteral("second"));
        QCOMPARE(messages().size(), 2);
        QVERIFY2(messages().last().startsWith(QStringLiteral("error: ") + told + VStoreAttempt::commitUnknownText()),
                 qPrintable(messages().last()));
        release();
        QTRY_COMPARE_WITH_TIMEOUT(projectRows(),
                                  spoiled.committed ? QStringList { QStringLiteral("Pond|first") } : rowsBefore, SorvTest::hangBound(20000));
        QCoreApplication::processEvents();
        save(QStringLiteral("third"));
        QCOMPARE(messages().size(), 3);
        QCOMPARE(messages().last(), QStringLiteral("information: ")
                                        + (spoiled.committed ? VStoreAttempt::earlierStoredText()
                                                             : VStoreAttempt::earlierNotStoredText()));
        QCOMPARE(projectRows(), QStringList { QStringLiteral("Pond|third") });
    } else {
        const int shown = messages().size();
        save(QStringLiteral("second"));
        QCOMPARE(messages().size(), shown);
        QCOMPARE(projectRows(), QStringList { QStringLiteral("Pond|second") });
    }
    QCOMPARE(listed().count(QStringLiteral("Pond")), 1);
    QCOMPARE(window.projectsList->currentIndex().data().toString(), QStringLiteral("Pond"));

    // Once more: the same row.
    const int shown = messages().size();
    save(QStringLiteral("last"));
    QCOMPARE(messages().size(), shown);
    QCOMPARE(projectRows(), QStringList { QStringLiteral("Pond|last") });
    QCOMPARE(listed().count(QStringLiteral("Pond")), 1);
    if (edit)
        QCOMPARE(m_data.collection(), QStringList { QStringLiteral("3:1:red") });
}

// As the program ships: the save waits for the server's answer as long as
// any statement does, and then says that the outcome is not known yet.
void TestProjectLostCommit::stalledWindowSaveAtShippedTimeouts()
{
    VSqlDatabase::setTimeoutCapForTesting(0);
    SorvTest::SettingsSandbox settings(QStringLiteral("tst_projectlostcommit"));
    VPartMainWindow main;
    Projects window;
    VObject::connectByPass(&main, &window);
    window.show();
    QVERIFY(VSqlDatabase::database().open());
    QCOMPARE(VSqlDatabase::readTimeout(VSqlDatabase::database()), VSqlDatabase::defaultReadWriteTimeout);
    VSqlDatabase::database().close();
    QTest::mouseClick(window.newButton, Qt::LeftButton);
    window.nameEdit->setText(QStringLiteral("Pond"));
    window.descriptionEdit->setPlainText(QStringLiteral("first"));

    spoil(Spoiled { CommitProxy::Pass, true, true });
    QTest::mouseClick(window.saveButton, Qt::LeftButton);
    QCOMPARE(main.messages().size(), 1);
    QCOMPARE(main.messages().first().first, int(Vormak::Error));
    QVERIFY2(main.messages().first().second.startsWith(QStringLiteral("Could not store project!\n")
                                                       + VStoreAttempt::commitUnknownText()),
             qPrintable(main.messages().first().second));
    release();
    QTRY_COMPARE_WITH_TIMEOUT(projectRows(), QStringList { QStringLiteral("Pond|first") }, SorvTest::hangBound(20000));

    QCoreApplication::processEvents();
    window.descriptionEdit->setPlainText(QStringLiteral("second"));
    QTest::mouseClick(window.saveButton, Qt::LeftButton);
    QCOMPARE(main.messages().size(), 2);
    QCOMPARE(main.messages().last(), qMakePair(int(Vormak::Information), VStoreAttempt::earlierStoredText()));
    QCOMPARE(projectRows(), QStringList { QStringLiteral("Pond|second") });
    QCOMPARE(window.projectsList->currentIndex().data().toString(), QStringLiteral("Pond"));
}

QTEST_MAIN(TestProjectLostCommit)
#include "tst_projectlostcommit.moc"
