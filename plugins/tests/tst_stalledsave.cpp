// A save of each kind of medium (book, movie, disc, track) that fails while
// the database server stalls, loses the session or refuses a conflict: the
// user is told, the medium stays as the user left it, and the next save,
// once the server answers, stores it without a question. A save waits for
// a stalled server once: nothing of it goes back to the server after the
// statement it left unanswered, and nothing asks the user for what may only
// be unread. The catalogue editors tell a stalled server alike. The test
// runs a server of its own, so that it can stop it (SIGSTOP) and end its
// sessions.

#include "allkinds.h"

#include <dialoganswerer.h>
#include <querythreads.h>
#include <sessionkiller.h>

#include "editor/editmedium.h"
#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "model/medium.h"
#include <vmodulelistwidgetitem.h>
#include "model/vpluginloader.h"
#include "testpaths.h"
#include "widgets/editgenres.h"
#include "widgets/editmanufacturers.h"
#include "widgets/editmaterialpersons.h"
#include "widgets/editmintypes.h"
#include "widgets/editroles.h"
#include "widgets/edituser.h"
#include <vpartmainwindow.h>
#include <vquerythread.h>
#include <vsqldatabase.h>
#include <vunsurecommit.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QMessageBox>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const unsigned Me = 7;
// Every timeout of the connections is cut to this where the test is about
// what happens after the wait, not about how long it is.
constexpr int timeoutCap = 2;
// Where a session is killed while its statement waits: room for the killer.
constexpr int killedSessionCap = 10;
// Where the test is about how long an editor stays frozen: the timeouts
// long enough that one wait more stands out from the work around it.
constexpr int editorCap = 4;
// What an editor's save may take beside its one wait for the server.
constexpr int frozenMarginMs = 2000;
// A hang, not a speed: far above what the capped timeouts allow.
constexpr int boundMs = 15000;

enum class Failure { Stalled, StalledNew, SessionKilled, Conflict };

// Everything of a medium that a store could change in memory.
QStringList state(Medium* medium)
{
    // A type still to be looked up is left so: asking for it would look it up.
    const QString type = medium->typeToLookUp().isNull() ? QString::number(medium->type())
                                                         : QStringLiteral("to look up: ") + medium->typeToLookUp();
    QStringList values{ QString::number(medium->id()),         QString::number(medium->user()),
                        type,
                        QString::number(medium->manufacturer()), medium->manufacturerName(),
                        QString::number(medium->genre()),      medium->genreName(),
                        medium->title(),                       medium->description() };
    for (const QString& key : medium->supportedAttributes())
        values << key + QLatin1Char('=') + medium->value(key, 0).toString();
    return values;
}

// Stores the medium as the editor's Ok does: the medium's thread set aside
// meanwhile.
bool storeAsOkDoes(Medium* medium, bool adding)
{
    medium->disableThread();
    const bool stored = medium->store(adding, true);
    medium->enableThread();
    return stored;
}

}

Q_DECLARE_METATYPE(Failure)

class TestStalledSave : public QObject, private SorvTest::AllKinds
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void failedSaveLeavesMediumAsUserLeftIt_data();
    void failedSaveLeavesMediumAsUserLeftIt();
    void incompleteMediumOnStalledServer_data();
    void incompleteMediumOnStalledServer();
    void questionWaitsWithoutTransaction_data();
    void questionWaitsWithoutTransaction();
    void stalledEditorSave_data();
    void stalledEditorSave();
    void discardAfterStalledSave_data();
    void discardAfterStalledSave();
    void stalledCatalogueEditorSave_data();
    void stalledCatalogueEditorSave();

private:
    // A new medium of the type with every key a store needs, never stored,
    // as the editor's New gives it.
    std::unique_ptr<Medium> unsavedMedium(const QString& type) const;
    // A stored medium of the type, loaded anew by a search on the query
    // thread, as the result list holds it; owned by the search's model.
    Medium* storedMedium(const QString& type, const QString& title);
    QString storedTitle(unsigned id) const;
    // The default connection opened anew, with the timeouts that hold now.
    bool reconnect();
    // How many connections the server has been asked for since it started,
    // this look's own included. Asked on a connection of its own, which the
    // server takes after every one that waits before it.
    int connectionsSoFar() const;

    VQueryThread* thread = nullptr;
    std::unique_ptr<MediaModel> results;
};

std::unique_ptr<Medium> TestStalledSave::unsavedMedium(const QString& type) const
{
    MediaPlugin* owner = plugin(type);
    std::unique_ptr<Medium> made(owner ? owner->newMedium(type, nullptr) : nullptr);
    if (!made)
        return nullptr;
    made->setManufacturer(1, true);
    made->setGenre(1, true);
    if (type == QLatin1String("movie"))
        made->setValue(QStringLiteral("device"), QStringLiteral("DVD"));
    else if (type == QLatin1String("musicdevice"))
        made->setValue(QStringLiteral("device"), QStringLiteral("CD"));
    return made;
}

Medium* TestStalledSave::storedMedium(const QString& type, const QString& title)
{
    MediaPlugin* owner = plugin(type);
    std::unique_ptr<Medium> made = unsavedMedium(type);
    if (!made)
        return nullptr;
    made->setTitle(title);
    if (!made->store(true, true) || made->id() == 0)
        return nullptr;
    results.reset(owner->newModel(type, thread));
    if (!results || !results->load({}, {}, -1, nullptr))
        return nullptr;
    if (!QTest::qWaitFor([this] { return !results->isLoading(); }, boundMs) || !SorvTest::flushThread(thread, 3))
        return nullptr;
    for (int row = 0; row < results->rowCount(); ++row) {
        Medium* found = results->mediumFromIndex(results->index(row, 0));
        if (found && found->id() == made->id())
            return found;
    }
    return nullptr;
}

QString TestStalledSave::storedTitle(unsigned id) const
{
    return db->scalar(QStringLiteral("SELECT title FROM sorvanite_materials WHERE id=%1").arg(id)).toString();
}

bool TestStalledSave::reconnect()
{
    VSqlDatabase::database().close();
    return VSqlDatabase::database().open();
}

int TestStalledSave::connectionsSoFar() const
{
    const QString name = QStringLiteral("stalledsave-status");
    int count = -1;
    {
        QSqlDatabase status = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        status.setUserName(QStringLiteral("root"));
        status.setConnectOptions(server.connectOptions());
        if (status.open()) {
            QSqlQuery query(status);
            if (query.exec(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Connections'")) && query.next())
                count = query.value(1).toInt();
            status.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

void TestStalledSave::initTestCase()
{
    QString error;
    QVERIFY2(startAllKinds(QStringLiteral("stalledsave"), Me, {}, error), qPrintable(error));
    thread = SorvTest::startedThread();
    QVERIFY(thread);
}

void TestStalledSave::cleanupTestCase()
{
    results.reset();
    if (thread)
        SorvTest::stopThread(thread);
    VSqlDatabase::setTimeoutCapForTesting(0);
    stopAllKinds();
}

void TestStalledSave::init()
{
    // What the last test left for the event loop's next turn.
    QCoreApplication::processEvents();
    VSqlDatabase::setTimeoutCapForTesting(timeoutCap);
    // As in the program, the session keeps its connection open.
    QVERIFY(reconnect());
}

void TestStalledSave::cleanup()
{
    db->exec(QStringLiteral("ROLLBACK"));
}

void TestStalledSave::failedSaveLeavesMediumAsUserLeftIt_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<Failure>("failure");

    const struct
    {
        const char* name;
        Failure failure;
    } failures[] = { { "stalled server", Failure::Stalled },
                     { "new, stalled server", Failure::StalledNew },
                     { "session killed", Failure::SessionKilled },
                     { "refused conflict", Failure::Conflict } };
    for (const char* type : { "book", "movie", "musicdevice", "track" }) {
        for (const auto& each : failures)
            QTest::addRow("%s, %s", type, each.name) << QString::fromLatin1(type) << each.failure;
    }
}

void TestStalledSave::failedSaveLeavesMediumAsUserLeftIt()
{
    QFETCH(QString, type);
    QFETCH(Failure, failure);

    // A new medium, never stored, as the editor's New gives it.
    std::unique_ptr<Medium> made;
    if (failure == Failure::StalledNew)
        made = unsavedMedium(type);
    Medium* medium = made ? made.get() : storedMedium(type, QStringLiteral("Before"));
    QVERIFY(medium);
    const unsigned id = medium->id();
    const bool adding = id == 0;
    const QString rowsOfMine = QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title='Mine'");
    const int mine = db->scalar(rowsOfMine).toInt();
    VPartMainWindow window;
    VObject::connectByPass(&window, medium);
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);

    auto save = [medium, adding] { return storeAsOkDoes(medium, adding); };
    // What the editor's Ok puts into the medium before it stores.
    medium->setTitle(QStringLiteral("Mine"));
    const QStringList before = state(medium);

    bool stored = true;
    if (failure == Failure::Stalled || failure == Failure::StalledNew) {
        SorvTest::StoppedServer stopped(server.pid());
        QVERIFY(stopped.halted());
        stored = save();
    } else if (failure == Failure::SessionKilled) {
        // The killer must see the wait before a read timeout ends it, which
        // a capped one may do first on a loaded machine.
        VSqlDatabase::setTimeoutCapForTesting(killedSessionCap);
        QVERIFY(reconnect());
        QSqlQuery session(VSqlDatabase::database());
        QVERIFY(session.exec(QStringLiteral("SELECT CONNECTION_ID()")) && session.next());
        // The store waits for this lock until its session is ended.
        QVERIFY(db->exec(QStringLiteral("BEGIN")));
        QVERIFY(db->exec(QStringLiteral("SELECT id FROM sorvanite_materials WHERE id=%1 FOR UPDATE").arg(id)));
        SorvTest::SessionKiller killer(server.connectOptions(), session.value(0).toULongLong());
        QVERIFY(QTest::qWaitFor([&killer] { return killer.ready(); }, boundMs));
        stored = save();
        QVERIFY(db->exec(QStringLiteral("ROLLBACK")));
        QVERIFY(killer.killed());
    } else {
        QVERIFY(db->exec(QStringLiteral("UPDATE sorvanite_materials SET title='Theirs' WHERE id=%1").arg(id)));
        stored = save();
        // The other user takes the change back: nothing stands in the way.
        QVERIFY(db->exec(QStringLiteral("UPDATE sorvanite_materials SET title='Before' WHERE id=%1").arg(id)));
    }

    QVERIFY(!stored);
    QVERIFY(QTest::qWaitFor([&] { return !window.messages().isEmpty(); }, boundMs));
    const QString told = window.messages().first().second;
    // The sentence a user reads, never a statement.
    QVERIFY2(!told.contains(QLatin1String("sorvanite_")) && !told.contains(QLatin1String(":title")), qPrintable(told));
    if (failure == Failure::Stalled || failure == Failure::StalledNew)
        QVERIFY2(told.contains(VSqlDatabase::serverUnreachableText()), qPrintable(told));
    QCOMPARE(state(medium), before);
    if (adding)
        QCOMPARE(db->scalar(rowsOfMine).toInt(), mine);
    else
        QCOMPARE(storedTitle(id), QStringLiteral("Before"));

    // Once the server answers, the same medium's next save asks nothing.
    // The user's next Ok comes in a later turn of the event loop.
    const int reported = window.messages().size();
    QCoreApplication::processEvents();
    QVERIFY2(save(), qPrintable(window.messages().last().second));
    QVERIFY(medium->id() != 0);
    QCOMPARE(storedTitle(medium->id()), QStringLiteral("Mine"));
    QCOMPARE(window.messages().size(), reported);
    QVERIFY(answerer.answered().isEmpty());
}

// A medium that lacks a key its store must look up or ask for, saved while
// the server stalls: the look-up goes unanswered, and with it the store
// ends. No picker or editor asks the user for what may only be unread, the
// user reads that the server does not answer, nothing is stored, and
// nothing of the store comes after the failed look-up: no further look-up,
// no reading the medium again, no transaction, which would each have to
// connect to the server anew. Once the server answers, the next save looks
// the key up, or asks for it, and stores.
void TestStalledSave::incompleteMediumOnStalledServer_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("lacking");
    QTest::addColumn<QString>("asked"); // the picker the save after asks with, answered "Drama"

    QTest::newRow("book, genre by its name only") << "book" << "genre name" << QString();
    QTest::newRow("disc, label by its name only") << "musicdevice" << "label name" << QString();
    // The type is looked up first: the genre is asked for only then.
    QTest::newRow("new movie without a genre") << "movie" << "new, no genre" << "EditGenres";
    QTest::newRow("new track") << "track" << "new" << QString();
    QTest::newRow("disc with a new track") << "musicdevice" << "new track" << QString();
}

void TestStalledSave::incompleteMediumOnStalledServer()
{
    QFETCH(QString, type);
    QFETCH(QString, lacking);
    QFETCH(QString, asked);

    const QString title = QStringLiteral("Incomplete %1").arg(QTest::currentDataTag());
    std::unique_ptr<Medium> made;
    Medium* medium = nullptr;
    if (lacking.startsWith(QLatin1String("new,")) || lacking == QLatin1String("new")) {
        made = unsavedMedium(type);
        medium = made.get();
        QVERIFY(medium && !medium->typeToLookUp().isEmpty());
        medium->setTitle(title);
        if (lacking == QLatin1String("new, no genre"))
            medium->setGenre(0u, true);
    } else {
        medium = storedMedium(type, title);
        QVERIFY(medium);
    }
    // As a search or an import leaves them: the name known, the row not.
    if (lacking == QLatin1String("genre name")) {
        medium->setGenre(0u, false);
        medium->setGenre(QStringLiteral("Drama"), false);
    } else if (lacking == QLatin1String("label name")) {
        medium->setManufacturer(0u, false);
        medium->setManufacturer(QStringLiteral("Acme"), false);
    } else if (lacking == QLatin1String("new track")) {
        Medium* track = medium->childs()->addEmptyMedium();
        QVERIFY(track);
        track->setTitle(title + QStringLiteral(", track"));
        track->setManufacturer(1, true);
        track->setGenre(1, true);
        track->setValue(QStringLiteral("nr"), 1);
        QCOMPARE(track->typeToLookUp(), QStringLiteral("track"));
    }
    const bool adding = medium->id() == 0;
    const QString rows = QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title LIKE '%1%'").arg(title);
    const int before = db->scalar(rows).toInt();
    VPartMainWindow window;
    VObject::connectByPass(&window, medium);
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    auto save = [medium, adding] { return storeAsOkDoes(medium, adding); };
    const QStringList unsaved = state(medium);
    // What the search's thread was asked for the medium (a new track's names)
    // is read before the server stops: only the store is to meet the stall.
    QVERIFY(SorvTest::flushThread(thread, 3));

    const int connectionsBefore = connectionsSoFar();
    QVERIFY(connectionsBefore > 0);
    bool stored = true;
    {
        SorvTest::StoppedServer stopped(server.pid());
        QVERIFY(stopped.halted());
        stored = save();
    }
    QVERIFY(!stored);
    QVERIFY(QTest::qWaitFor([&] { return !window.messages().isEmpty(); }, boundMs));
    QCOMPARE(window.messages().size(), 1);
    QVERIFY2(window.messages().first().second.contains(VSqlDatabase::serverUnreachableText()),
             qPrintable(window.messages().first().second));
    QVERIFY(answerer.answered().isEmpty());
    QCOMPARE(state(medium), unsaved);
    QCOMPARE(db->scalar(rows).toInt(), before);
    // Only this look's own connection: the store never came back to the
    // server once it had failed to answer.
    QCOMPARE(connectionsSoFar(), connectionsBefore + 1);

    // The user's next Ok, once the server answers.
    QCoreApplication::processEvents();
    if (!asked.isEmpty()) {
        answerer.answerWith([](QWidget* dialog) {
            auto* view = dialog->findChild<QListView*>();
            const QModelIndexList drama =
                view->model()->match(view->model()->index(0, view->modelColumn()), Qt::DisplayRole,
                                     QStringLiteral("Drama"), 1, Qt::MatchExactly);
            if (drama.size() == 1)
                QMetaObject::invokeMethod(view, "clicked", Q_ARG(QModelIndex, drama.first()));
            else
                qobject_cast<QDialog*>(dialog)->reject();
            dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
    }
    QVERIFY2(save(), qPrintable(window.messages().last().second));
    QStringList met;
    for (const SorvTest::DialogAnswerer::Record& record : answerer.answered())
        met << record.className;
    QCOMPARE(met, asked.isEmpty() ? QStringList() : QStringList { asked });
    QCOMPARE(window.messages().size(), 1);
    QVERIFY(medium->id() != 0);
    QCOMPARE(storedTitle(medium->id()), title);
    QCOMPARE(db->scalar(QStringLiteral("SELECT CONCAT(manufacturersId, '/', genresId) FROM sorvanite_materials WHERE "
                                       "id=%1")
                            .arg(medium->id()))
                 .toString(),
             QStringLiteral("1/1"));
    if (lacking == QLatin1String("new track"))
        QCOMPARE(db->scalar(rows).toInt(), before + 1);
}

// What a store must ask the user is asked while no transaction of it stands
// open on the server: a question can wait for minutes.
void TestStalledSave::questionWaitsWithoutTransaction_data()
{
    QTest::addColumn<QString>("type");

    QTest::newRow("book without a genre") << "book";
    QTest::newRow("disc with a new track without a genre") << "musicdevice";
}

void TestStalledSave::questionWaitsWithoutTransaction()
{
    QFETCH(QString, type);

    MediaPlugin* owner = plugin(type);
    QVERIFY(owner);
    std::unique_ptr<Medium> medium(owner->newMedium(type, nullptr));
    medium->setTitle(QStringLiteral("Asking"));
    medium->setManufacturer(1, true);
    if (type == QLatin1String("book")) {
        medium->setValue(QStringLiteral("pages"), 12);
    } else {
        medium->setGenre(1, true);
        medium->setValue(QStringLiteral("device"), QStringLiteral("CD"));
        Medium* track = medium->childs()->addEmptyMedium();
        track->setTitle(QStringLiteral("Untold"));
        track->setManufacturer(1, true);
        track->setValue(QStringLiteral("nr"), 1);
    }

    // For each question: transactions open on the server, and whether the
    // program's own session is inside one.
    QList<QPair<int, int>> asked;
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    for (int question = 0; question < 5; ++question) {
        answerer.answerWith([&](QWidget* dialog) {
            const int open = db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.innodb_trx")).toInt();
            QSqlQuery session(VSqlDatabase::database());
            const int inTransaction =
                session.exec(QStringLiteral("SELECT @@in_transaction")) && session.next() ? session.value(0).toInt() : -1;
            asked.append(qMakePair(open, inTransaction));
            qobject_cast<QDialog*>(dialog)->reject();
        });
    }
    medium->store(true, true);
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.size(), answerer.answered().size());
    for (const auto& question : qAsConst(asked)) {
        QCOMPARE(question.first, 0);
        QCOMPARE(question.second, 0);
    }
}

// An editor's Ok while the server stalls: the window is told once the one
// statement that went unanswered has waited for its read timeout, and is
// free again then. Nothing of the save goes back to the server after that,
// neither a look-up nor the store (a second wait, to connect again, would
// freeze it for the connect timeout more). The input stays in the editor,
// and its next Ok stores it. The rows reach the server first at each step
// of a save that may meet the silence: the store's transaction, a new
// medium's type, a new track's type, a genre typed in the editor. Two rows
// at the timeouts the program ships with: the user's half minute.
void TestStalledSave::stalledEditorSave_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("cap"); // seconds of every timeout; 0: as shipped

    for (const char* type : { "book", "musicdevice", "track", "movie" })
        QTest::addRow("%s", type) << QString::fromLatin1(type) << "stored" << editorCap;
    for (const char* type : { "book", "musicdevice", "movie" })
        QTest::addRow("new %s", type) << QString::fromLatin1(type) << "new" << editorCap;
    QTest::newRow("musicdevice with a new track") << "musicdevice" << "new track" << editorCap;
    QTest::newRow("book, genre typed") << "book" << "typed genre" << editorCap;
    QTest::newRow("book, first store of the session") << "book" << "new session" << editorCap;
    QTest::newRow("book, first store of the session, client reconnects") << "book" << "reconnecting" << editorCap;
    // The session's look was taken already (a settle takes it), so that the
    // tidying of old marks is the first to meet the silence.
    QTest::newRow("book, first store of a looked-at session, client reconnects")
        << "book" << "looked-at session" << editorCap;
    QTest::newRow("book, shipped timeouts") << "book" << "stored" << 0;
    QTest::newRow("new musicdevice, shipped timeouts") << "musicdevice" << "new" << 0;
}

void TestStalledSave::stalledEditorSave()
{
    QFETCH(QString, type);
    QFETCH(QString, setup);
    QFETCH(int, cap);

    VSqlDatabase::setTimeoutCapForTesting(cap);
    // A client library told to reconnect by itself, an option of the
    // connection that the program keeps, would answer a statement sent after
    // the silence with a new session, and wait for the server once more.
    const QString options = VSqlDatabase::database().connectOptions();
    auto restoreOptions = qScopeGuard([options] { VSqlDatabase::database().setConnectOptions(options); });
    const bool reconnecting = setup == QLatin1String("reconnecting") || setup == QLatin1String("looked-at session");
    if (reconnecting)
        VSqlDatabase::database().setConnectOptions(options + QStringLiteral(";MYSQL_OPT_RECONNECT=1"));
    QVERIFY(reconnect());
    const int readSeconds = cap > 0 ? cap : int(VSqlDatabase::defaultReadWriteTimeout);
    QCOMPARE(VSqlDatabase::readTimeout(VSqlDatabase::database()), readSeconds);

    // A new medium goes to the list of the editor's New; its type is still
    // to be looked up by its name.
    const bool adding = setup == QLatin1String("new");
    std::unique_ptr<MediaModel> list;
    std::unique_ptr<Medium> made;
    Medium* medium = nullptr;
    if (adding) {
        list.reset(plugin(type)->newModel(type, nullptr));
        QVERIFY(list);
        list->setParent(nullptr);
        made = unsavedMedium(type);
        medium = made.get();
        QVERIFY(medium && !medium->typeToLookUp().isEmpty());
    } else {
        medium = storedMedium(type, QStringLiteral("Before"));
    }
    QVERIFY(medium);
    // The first store of a session also tidies what earlier sessions left.
    if (setup == QLatin1String("new session") || reconnecting)
        QVERIFY(reconnect());
    if (setup == QLatin1String("looked-at session"))
        QVERIFY(VUnsureCommit::sessionOf(VSqlDatabase::database()).known());
    if (setup == QLatin1String("new track")) {
        Medium* track = medium->childs()->addEmptyMedium();
        QVERIFY(track);
        track->setTitle(QStringLiteral("New track"));
        track->setManufacturer(1, true);
        track->setGenre(1, true);
        track->setValue(QStringLiteral("nr"), 1);
        QVERIFY(track->typeToLookUp() == QLatin1String("track"));
    }
    const unsigned id = medium->id();
    VPartMainWindow window;
    VObject::connectByPass(&window, medium);
    std::unique_ptr<EditMedium> editor(medium->editWidget(nullptr));
    QVERIFY(editor);
    VObject::connectByPass(&window, editor.get());
    if (adding)
        editor->setNewMode(list.get(), made.release(), true);
    else
        editor->setEditMode(medium, true);
    editor->show();
    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    auto* ok = editor->findChild<QPushButton*>(QStringLiteral("okButton"));
    QVERIFY(title && ok);
    title->setText(QStringLiteral("Mine"));
    if (setup == QLatin1String("typed genre")) {
        auto* genre = editor->findChild<QLineEdit*>(QStringLiteral("genreEdit"));
        QVERIFY(genre);
        genre->setText(QStringLiteral("Jazz"));
    }
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    const QString rowsOfMine = QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title='Mine'");
    const int mine = db->scalar(rowsOfMine).toInt();

    const int connections = connectionsSoFar();
    qint64 frozen = 0;
    {
        SorvTest::StoppedServer stopped(server.pid(), 90000);
        QVERIFY(stopped.halted());
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !window.messages().isEmpty(); }, 1000));
        frozen = clock.elapsed();
    }
    qInfo("Ok on a stalled server: told and free again after %lld ms", frozen);
    QVERIFY2(frozen <= readSeconds * 1000 + frozenMarginMs,
             qPrintable(QStringLiteral("the window was frozen %1 ms, more than the read timeout of %2 s and %3 ms")
                            .arg(frozen)
                            .arg(readSeconds)
                            .arg(frozenMarginMs)));
    QCOMPARE(window.messages().size(), 1);
    QCOMPARE(window.messages().first().first, int(Vormak::Error));
    QVERIFY2(window.messages().first().second.contains(VSqlDatabase::serverUnreachableText()),
             qPrintable(window.messages().first().second));
    QVERIFY(editor->isVisible());
    // No session was asked for after the silence: only this look's own.
    QCOMPARE(connectionsSoFar(), connections + 1);
    QCOMPARE(title->text(), QStringLiteral("Mine"));
    QCOMPARE(db->scalar(rowsOfMine).toInt(), mine);
    if (!adding)
        QCOMPARE(storedTitle(id), QStringLiteral("Before"));
    QVERIFY(answerer.answered().isEmpty());

    QCoreApplication::processEvents();
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!editor->isVisible());
    QCOMPARE(editor->result(), int(QDialog::Accepted));
    QVERIFY(medium->id() != 0);
    QCOMPARE(storedTitle(medium->id()), QStringLiteral("Mine"));
    if (setup == QLatin1String("new track"))
        QCOMPARE(db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title='New track'")).toInt(), 1);
    if (setup == QLatin1String("typed genre"))
        QCOMPARE(db->scalar(QStringLiteral("SELECT genresId FROM sorvanite_materials WHERE id=%1").arg(medium->id())).toUInt(),
                 2u);
    QCOMPARE(window.messages().size(), 1);
    QVERIFY(answerer.answered().isEmpty());
}

// Discard after an editor's Ok met a stalled server, the server still
// silent: putting back what the user had asks the server nothing, so the
// window is free within a second of the message, at the timeouts the
// program ships with, and no connection is opened. A medium of the result
// list then reads itself again on its thread, once the server answers; one
// without a thread (an editor opened elsewhere) says that it could not.
void TestStalledSave::discardAfterStalledSave_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("listed"); // from a search's list, with its thread

    for (const char* type : { "book", "musicdevice", "movie", "track" })
        QTest::addRow("%s", type) << QString::fromLatin1(type) << false;
    QTest::newRow("musicdevice of the result list") << "musicdevice" << true;
}

void TestStalledSave::discardAfterStalledSave()
{
    QFETCH(QString, type);
    QFETCH(bool, listed);

    VSqlDatabase::setTimeoutCapForTesting(0);
    QVERIFY(reconnect());
    Medium* found = storedMedium(type, QStringLiteral("Before"));
    QVERIFY(found);
    std::unique_ptr<Medium> alone;
    if (!listed) {
        alone.reset(plugin(type)->newMedium(type, nullptr));
        QVERIFY(alone && alone->load(found->id(), Me));
    }
    Medium* medium = listed ? found : alone.get();
    const QStringList loaded = state(medium);
    VPartMainWindow window;
    VObject::connectByPass(&window, medium);
    std::unique_ptr<EditMedium> editor(medium->editWidget(nullptr));
    QVERIFY(editor);
    VObject::connectByPass(&window, editor.get());
    editor->setEditMode(medium, true);
    editor->show();
    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    auto* ok = editor->findChild<QPushButton*>(QStringLiteral("okButton"));
    auto* cancel = editor->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    QVERIFY(title && ok && cancel);
    title->setText(QStringLiteral("Mine"));
    // What the editor's fields asked for is read before the server stops.
    QVERIFY(SorvTest::flushThread(thread, 3));
    const int connectionsBefore = connectionsSoFar();
    QVERIFY(connectionsBefore > 0);
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);

    qint64 free = -1;
    {
        SorvTest::StoppedServer stopped(server.pid(), 90000);
        QVERIFY(stopped.halted());
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !window.messages().isEmpty(); }, 1000));
        QVERIFY(window.messages().first().second.contains(VSqlDatabase::serverUnreachableText()));
        QElapsedTimer clock;
        clock.start();
        answerer.answer(QMessageBox::Discard);
        QTest::mouseClick(cancel, Qt::LeftButton);
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        QVERIFY(QTest::qWaitFor([&fired] { return fired; }, boundMs));
        free = clock.elapsed();
        QVERIFY(!editor->isVisible());
    }
    qInfo("Discard on a stalled server: free again %lld ms after the message", free);
    QVERIFY2(free < 1000, qPrintable(QStringLiteral("the window was frozen %1 ms after the message").arg(free)));
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().first().pressed, QStringLiteral("Discard"));

    // Once the server answers: the medium as loaded, and nothing of the
    // discard connected to the server, only the count's own connection.
    QVERIFY(SorvTest::flushThread(thread, 3));
    QCOMPARE(connectionsSoFar(), connectionsBefore + 1);
    QCOMPARE(state(medium), loaded);
    QCOMPARE(storedTitle(medium->id()), QStringLiteral("Before"));
    QCOMPARE(window.messages().size(), listed ? 1 : 2);
    if (!listed)
        QVERIFY2(window.messages().last().second.contains(QLatin1String("shows what it showed before")),
                 qPrintable(window.messages().last().second));
}

void TestStalledSave::stalledCatalogueEditorSave_data()
{
    QTest::addColumn<QString>("table");

    QTest::newRow("genres") << "sorvanite_genres";
    QTest::newRow("roles") << "sorvanite_materialpersonsroles";
    QTest::newRow("persons") << "sorvanite_materialpersons";
    QTest::newRow("manufacturers") << "sorvanite_manufacturers";
    QTest::newRow("MIN types") << "sorvanite_mintypes";
    QTest::newRow("users") << "sorvanite_users";
}

void TestStalledSave::stalledCatalogueEditorSave()
{
    QFETCH(QString, table);

    std::unique_ptr<EditDialog> editor;
    if (table == QLatin1String("sorvanite_genres"))
        editor = std::make_unique<EditGenres>();
    else if (table == QLatin1String("sorvanite_materialpersonsroles"))
        editor = std::make_unique<EditRoles>();
    else if (table == QLatin1String("sorvanite_materialpersons"))
        editor = std::make_unique<EditMaterialPersons>();
    else if (table == QLatin1String("sorvanite_mintypes"))
        editor = std::make_unique<EditMinTypes>();
    else if (table == QLatin1String("sorvanite_users"))
        editor = std::make_unique<EditUser>();
    else
        editor = std::make_unique<EditManufacturers>();
    VPartMainWindow window;
    VObject::connectByPass(&window, editor.get());
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("saveButton"));
    QVERIFY(save);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("newButton")), Qt::LeftButton);
    editor->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Stalled"));
    const QString stored = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE name='Stalled'").arg(table);

    {
        SorvTest::StoppedServer stopped(server.pid());
        QVERIFY(stopped.halted());
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !window.messages().isEmpty(); }, boundMs));
    }
    const QString told = window.messages().first().second;
    QVERIFY2(told.contains(VSqlDatabase::serverUnreachableText()), qPrintable(told));
    QVERIFY2(!told.contains(table), qPrintable(told));
    QCOMPARE(db->scalar(stored).toInt(), 0);

    // Saved again once the server answers.
    const int reported = window.messages().size();
    QCoreApplication::processEvents();
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(db->scalar(stored).toInt(), 1);
    QCOMPARE(window.messages().size(), reported);
}

QTEST_MAIN(TestStalledSave)
#include "tst_stalledsave.moc"
