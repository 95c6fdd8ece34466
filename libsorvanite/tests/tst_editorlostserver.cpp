// The medium editor and a search when the database server goes away under a
// running program: restarted, its session killed, or stopped past the read
// timeout. The test runs a server of its own, so the shared one is never
// touched.

#include <mediamodelfixture.h>

#include <editor/editmedium.h>
#include <model/mediamodel.h>
#include <model/medium.h>

#include <commitproxy.h>
#include <dialoganswerer.h>
#include <privateserver.h>
#include <sessionkiller.h>

#include <vpartmainwindow.h>
#include <vquerythread.h>
#include <vstoreattempt.h>
#include <vwidget.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>


using namespace MediaTest;

namespace {

// Every timeout of the connections is cut to this for the test.
constexpr int timeoutCap = 2;
// Where a session is killed while its statement waits: room for the killer.
constexpr int killedSessionCap = 10;
// A hang, not a speed: far above what the timeouts allow.
constexpr int boundMs = 15000;

QLineEdit* titleEdit(EditMedium* editor)
{
    return editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
}

void clickOk(EditMedium* editor)
{
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
}

QStringList titles(MediaModel* model)
{
    QStringList list;
    for (int row = 0; row < model->rowCount(); ++row)
        list.append(model->mediumFromIndex(model->index(row, 0))->title());
    return list;
}

// The main window and a medium's editor in it, the title typed over as a
// user does before Ok.
struct TypedOver
{
    VPartMainWindow window;
    EditMedium editor;

    explicit TypedOver(Medium* medium)
    {
        VObject::connectByPass(&window, medium);
        VObject::connectByPass(&window, &editor);
        editor.setEditMode(medium, true);
        editor.show();
        titleEdit(&editor)->setText(QStringLiteral("Let It Be"));
    }
};

}

class TestEditorLostServer : public QObject
{
    Q_OBJECT

    SorvTest::PrivateServer server;
    Catalogue cat;

    // A stored medium of type 1 owned by the current user, with the keys a
    // store needs, loaded as a result table holds it.
    Medium* storedMedium(unsigned id, const QString& title)
    {
        if (!cat.addMaterial(id, Book, title, Me))
            return nullptr;
        cat.completeMaterial(id);
        auto* medium = new Medium(nullptr, nullptr);
        if (!medium->load(id, Me)) {
            delete medium;
            return nullptr;
        }
        return medium;
    }

    QString storedTitle() const
    {
        return cat.db->scalar(QStringLiteral("SELECT title FROM sorvanite_materials WHERE id=1")).toString();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void saveAndSearchAfterRestart();
    void lostStoreIsReportedAndRetried_data();
    void lostStoreIsReportedAndRetried();
    void stoppedServerEndsSearchWithMessage_data();
    void stoppedServerEndsSearchWithMessage();
    void newMediumCommitAnswerLost_data();
    void newMediumCommitAnswerLost();
};

void TestEditorLostServer::initTestCase()
{
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // The catalogue and the program go to this server.
    qputenv("SORVANITE_TEST_SOCKET", server.socket().toLocal8Bit());
    VSqlDatabase::setTimeoutCapForTesting(timeoutCap);
    cat.setUp(QStringLiteral("editorlostserver"));
}

void TestEditorLostServer::cleanupTestCase()
{
    cat.tearDown();
    VSqlDatabase::setTimeoutCapForTesting(0);
    server.stop();
}

void TestEditorLostServer::init()
{
    VSqlDatabase::setTimeoutCapForTesting(timeoutCap);
    cat.reset();
    cat.resetEditorTables();
    // As in the program, the session keeps its connection open.
    QVERIFY(VSqlDatabase::database().open());
}

void TestEditorLostServer::cleanup()
{
    cat.db->exec(QStringLiteral("ROLLBACK"));
}

void TestEditorLostServer::saveAndSearchAfterRestart()
{
    std::unique_ptr<VQueryThread, void (*)(VQueryThread*)> started(startedThread(), stopThread);
    VQueryThread* thread = started.get();
    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Abbey Road")));
    QVERIFY(medium);
    MediaPlugin* plugin = Catalogue::mediaPlugin();
    QVERIFY(plugin);
    {
        // The search's thread has its connection from before the restart.
        std::unique_ptr<MediaModel> warm(plugin->newModel(QStringLiteral("testbook"), thread));
        QVERIFY(warm->load({ constraint(QStringLiteral("title LIKE ?"), { "%Road%" }) }, {}, 0, nullptr));
        QVERIFY(flush(thread, 3));
        QCOMPARE(titles(warm.get()), QStringList{ "Abbey Road" });
    }

    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    TypedOver typed(medium.get());
    VPartMainWindow& window = typed.window;
    EditMedium& editor = typed.editor;

    QString error;
    QVERIFY2(server.restart(&error), qPrintable(error));
    // The test's own connection for its checks is made anew.
    cat.db->admin().close();

    clickOk(&editor);
    QVERIFY2(window.messages().isEmpty(), qPrintable(window.messages().value(0).second));
    QVERIFY(!editor.isVisible());
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(storedTitle(), QStringLiteral("Let It Be"));

    std::unique_ptr<MediaModel> model(plugin->newModel(QStringLiteral("testbook"), thread));
    VAbstractItemModel::connectByPass(&window, model.get());
    QVERIFY(model->load({ constraint(QStringLiteral("title LIKE ?"), { "%Let%" }) }, {}, 0, nullptr));
    QVERIFY(flush(thread, 3));
    QCOMPARE(titles(model.get()), QStringList{ "Let It Be" });
    QVERIFY2(window.messages().isEmpty(), qPrintable(window.messages().value(0).second));
    QVERIFY(answerer.answered().isEmpty());
}

void TestEditorLostServer::lostStoreIsReportedAndRetried_data()
{
    QTest::addColumn<bool>("stopServer");

    QTest::newRow("session killed during the store") << false;
    QTest::newRow("server stopped past the read timeout") << true;
}

void TestEditorLostServer::lostStoreIsReportedAndRetried()
{
    QFETCH(bool, stopServer);

    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Abbey Road")));
    QVERIFY(medium);
    TypedOver typed(medium.get());
    VPartMainWindow& window = typed.window;
    EditMedium& editor = typed.editor;

    if (stopServer) {
        SorvTest::StoppedServer stopped(server.pid());
        QVERIFY(stopped.halted());
        QElapsedTimer clock;
        clock.start();
        clickOk(&editor);
        QVERIFY2(clock.elapsed() < boundMs, qPrintable(QStringLiteral("the save took %1 ms").arg(clock.elapsed())));
    } else {
        // The killer must see the wait before a read timeout ends it, which
        // a capped one may do first on a loaded machine.
        VSqlDatabase::setTimeoutCapForTesting(killedSessionCap);
        VSqlDatabase::database().close();
        QVERIFY(VSqlDatabase::database().open());
        QSqlQuery session(VSqlDatabase::database());
        QVERIFY(session.exec(QStringLiteral("SELECT CONNECTION_ID()")) && session.next());
        // The store waits for this lock until its session is ended.
        QVERIFY(cat.db->exec(QStringLiteral("BEGIN")));
        QVERIFY(cat.db->exec(QStringLiteral("SELECT id FROM sorvanite_materials WHERE id=1 FOR UPDATE")));
        SorvTest::SessionKiller killer(server.connectOptions(), session.value(0).toULongLong());
        // Connected before the store starts: on a loaded machine the store's
        // lock wait ends by its read timeout before a late killer looks.
        QVERIFY(QTest::qWaitFor([&killer] { return killer.ready(); }, boundMs));
        clickOk(&editor);
        QVERIFY(cat.db->exec(QStringLiteral("ROLLBACK")));
        QVERIFY(killer.killed());
    }

    // Reported, and the input is still there to be stored.
    QVERIFY(QTest::qWaitFor([&] { return !window.messages().isEmpty(); }, boundMs));
    QCOMPARE(window.messages().first().first, int(Vormak::Error));
    QVERIFY2(window.messages().first().second.contains(VSqlDatabase::serverUnreachableText()),
             qPrintable(window.messages().first().second));
    QVERIFY(editor.isVisible());
    QCOMPARE(titleEdit(&editor)->text(), QStringLiteral("Let It Be"));
    QCOMPARE(storedTitle(), QStringLiteral("Abbey Road"));

    // The same editor's Ok stores once the server answers again.
    const int reported = window.messages().size();
    QCoreApplication::processEvents();
    clickOk(&editor);
    QVERIFY(!editor.isVisible());
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(storedTitle(), QStringLiteral("Let It Be"));
    QCOMPARE(window.messages().size(), reported);
}

// A search (the own media of a given user, all media, or the current user's,
// whom the window's connection looks up first) tells the user when the server
// stops answering, once, what failed first, and the next search after the
// server is back finds its media.
void TestEditorLostServer::stoppedServerEndsSearchWithMessage_data()
{
    QTest::addColumn<int>("user");

    QTest::newRow("one user's media") << int(Me);
    QTest::newRow("all media") << -1;
    // The current user is looked up first, on the window's own connection.
    QTest::newRow("the current user's media") << 0;
}

void TestEditorLostServer::stoppedServerEndsSearchWithMessage()
{
    QFETCH(int, user);

    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Abbey Road"), Me));
    std::unique_ptr<VQueryThread, void (*)(VQueryThread*)> started(startedThread(), stopThread);
    VQueryThread* thread = started.get();
    MediaPlugin* plugin = Catalogue::mediaPlugin();
    QVERIFY(plugin);
    const SqlConstraint byTitle = constraint(QStringLiteral("title LIKE ?"), { "%Road%" });
    {
        // The thread holds its connection when the server stops.
        std::unique_ptr<MediaModel> warm(plugin->newModel(QStringLiteral("testbook"), thread));
        QVERIFY(warm->load({ byTitle }, {}, user, nullptr));
        QVERIFY(flush(thread, 3));
        QCOMPARE(titles(warm.get()), QStringList{ "Abbey Road" });
    }

    VPartMainWindow window;
    std::unique_ptr<MediaModel> model(plugin->newModel(QStringLiteral("testbook"), thread));
    VAbstractItemModel::connectByPass(&window, model.get());
    {
        SorvTest::StoppedServer stopped(server.pid());
        QVERIFY(stopped.halted());
        QVERIFY(model->load({ byTitle }, {}, user, nullptr));
        QVERIFY(QTest::qWaitFor([&] { return !window.messages().isEmpty(); }, boundMs));
    }
    QVERIFY(flush(thread, 3));
    QCOMPARE(window.messages().size(), 1);
    QCOMPARE(window.messages().first().first, int(Vormak::Error));
    const QString told = window.messages().first().second;
    QVERIFY2(told.startsWith(QStringLiteral("Could not search for media.\n")), qPrintable(told));
    QVERIFY2(told.contains(VSqlDatabase::serverUnreachableText()), qPrintable(told));
    QVERIFY(!model->isLoading());

    std::unique_ptr<MediaModel> again(plugin->newModel(QStringLiteral("testbook"), thread));
    VAbstractItemModel::connectByPass(&window, again.get());
    QVERIFY(again->load({ byTitle }, {}, user, nullptr));
    QVERIFY(flush(thread, 3));
    QCOMPARE(titles(again.get()), QStringList{ "Abbey Road" });
    QCOMPARE(window.messages().size(), 1);
}

void TestEditorLostServer::newMediumCommitAnswerLost_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("messageType");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("closed");

    QTest::newRow("answer cut off") << int(SorvTest::CommitProxy::DropAnswer) << int(Vormak::Information)
                                    << VStoreAttempt::storedAfterAllText() << true;
    QTest::newRow("commit cut off") << int(SorvTest::CommitProxy::DropCommit) << int(Vormak::Error)
                                    << VStoreAttempt::connectionLostText() << false;
}

// The user adds a medium and presses Ok; the server's answer to the COMMIT
// never comes. The window says whether it was stored, and pressing Ok again
// never adds it twice.
void TestEditorLostServer::newMediumCommitAnswerLost()
{
    QFETCH(int, fault);
    QFETCH(int, messageType);
    QFETCH(QString, message);
    QFETCH(bool, closed);

    SorvTest::CommitProxy proxy(server.socket());
    QString error;
    QVERIFY2(proxy.start(&error), qPrintable(error));
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, cat.db->name(),
                                             QStringLiteral("root"), QString(), proxy.connectOptions());
    QVERIFY(VSqlDatabase::database().open());

    auto medium = std::make_unique<Medium>(nullptr, nullptr);
    medium->setType(unsigned(Book), false);
    medium->setManufacturer(1u, false);
    medium->setGenre(1u, false);
    VPartMainWindow window;
    EditMedium editor;
    VObject::connectByPass(&window, medium.get());
    VObject::connectByPass(&window, &editor);
    editor.setAddMode(medium.get(), true);
    editor.show();
    titleEdit(&editor)->setText(QStringLiteral("Let It Be"));

    proxy.spoilNextCommit(SorvTest::CommitProxy::Fault(fault));
    clickOk(&editor);
    QCOMPARE(proxy.commits(), 1);
    QCOMPARE(window.messages(), (QList<QPair<int, QString>>{ qMakePair(messageType, message) }));
    QCOMPARE(editor.isVisible(), !closed);
    QCOMPARE(cat.db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")).toInt(), closed ? 1 : 0);
    if (!closed) {
        clickOk(&editor);
        QVERIFY(!editor.isVisible());
        QCOMPARE(window.messages().size(), 1);
    }
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(cat.db->column(QStringLiteral("SELECT CONCAT(id, ' ', title) FROM sorvanite_materials")),
             QStringList { QStringLiteral("%1 Let It Be").arg(medium->id()) });
    QCOMPARE(cat.db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials")).toInt(), 1);
}

QTEST_MAIN(TestEditorLostServer)
#include "tst_editorlostserver.moc"
