/*
 * Runs a Project through store() and load() against a real test database and checks the rows left
 * behind, the error text and the object's own state. Each test builds its Project from the small
 * helpers at the top, saves it over the default connection, then reads the tables back through the
 * fixture. Failures are forced with triggers, a second thread or a second login, so that rollback,
 * retry and conflict handling can be told apart. The fixture is shared by the tests but set up
 * anew around each data row, so no test relies on rows of another.
 */
#include "projectsfixture.h"

#include "part/project.h"

#include "model/mediamodel.h"
#include "model/medium.h"

#include <vtransactionscope.h>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

using namespace ProjectsTest;

namespace {

// The medium gets nothing but an id. Messages that quote a medium's title therefore show "" for
// it, as mediumRemovedDuringSave expects.
Medium* mediumWithId(unsigned id)
{
    Medium* medium = new Medium;
    medium->setId(id);
    return medium;
}

// Returns the medium so that the test can change its comment or mark it later. The comment is set
// only after the medium belongs to the project.
Medium* addMedium(Project& project, unsigned id, const QString& comment = QString())
{
    Medium* medium = mediumWithId(id);
    project.addMaterial(medium);
    // A null comment means setComment is not called at all, which is how missingTextsStoreEmpty
    // gets a medium whose comment was never set. An empty but non-null string would still be set.
    if (!comment.isNull())
        project.setComment(medium, comment);
    return medium;
}

// Another session that deletes rows and holds them until a transaction
// waits for them, then commits the deletion.
class Remover : public QThread
{
public:
    explicit Remover(const QString& statement)
        : m_statement(statement)
    {
    }

    // Released once, after the statement has been tried. The test acquires it before saving, so
    // the row locks are already held when its own save starts.
    QSemaphore deleted;
    // Written by the thread and read by the test only after wait(), which is why it needs no lock.
    // The same holds for error.
    bool sawWait = false;
    // Stays empty when the connection, BEGIN and the statement all succeeded.
    QString error;

protected:
    // The connection is cloned, used and removed inside run() because Qt allows a database
    // connection to be used only in the thread that created it.
    void run() override
    {
        const QString name = QStringLiteral("remover");
        {
            // db and query live in an inner block so that both are gone before removeDatabase
            // below. Qt complains about a connection still in use if a copy of it survives that
            // call.
            QSqlDatabase db = QSqlDatabase::cloneDatabase(QLatin1String(QSqlDatabase::defaultConnection), name);
            QSqlQuery query(db);
            // The order matters: BEGIN comes before the statement, so its row locks last until the
            // COMMIT below. Under autocommit they would be released at once and nobody would have
            // to wait.
            if (!db.open() || !query.exec(QStringLiteral("BEGIN")) || !query.exec(m_statement))
                error = db.lastError().text() + query.lastError().text();
            // Released after a failure too, otherwise the test would block forever in acquire()
            // instead of reporting the error.
            deleted.release();
            // The server renews its transaction table only when it has not
            // been read for a tenth of a second.
            QDeadlineTimer deadline(20000);
            // Ends as soon as a waiting transaction is seen, at once if the start failed, and
            // after 20 seconds at the latest, so a save that never waits makes the test fail
            // rather than hang.
            while (error.isEmpty() && !sawWait && !deadline.hasExpired()) {
                QThread::msleep(150);
                // A query that fails counts as "no wait seen" and is tried again until the
                // deadline. Reading this table needs the PROCESS privilege on the server.
                sawWait = query.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.innodb_trx "
                                                    "WHERE trx_state='LOCK WAIT'"))
                    && query.first() && query.value(0).toInt() > 0;
            }
            // Ends the transaction and frees the rows, which lets the waiting save go on and find
            // them deleted.
            query.exec(QStringLiteral("COMMIT"));
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    const QString m_statement;
};

// Reads the row through the fixture's admin connection, not the default one that Project uses. If
// there is no such row the record is empty, and its values read as null.
QSqlRecord projectRow(SorvTest::TestDatabase& db, unsigned id)
{
    QSqlQuery query(db.admin());
    query.exec(QStringLiteral("SELECT * FROM sorvanite_projects WHERE id=%1").arg(id));
    return query.next() ? query.record() : QSqlRecord();
}

// Searches the project's own list, since setComment and the removal mark have to act on the object
// loaded there, not on another medium of the same id. Gives nullptr if the id is not listed, so
// edits passed to change() must name a listed medium.
Medium* listedMedium(Project& project, unsigned id)
{
    MediaModel* materials = project.materials();
    for (int row = 0; row < materials->rowCount(); ++row) {
        Medium* medium = materials->mediumFromIndex(materials->index(row, 0));
        if (medium && medium->id() == id)
            return medium;
    }
    return nullptr;
}

// One change as a user makes it in the projects window: "name=…",
// "description=…", "result=<medium id>", "comment<medium id>=…" or
// "out<medium id>" (taken out of the project).
void change(Project& project, const QString& edit)
{
    // Only the first "=" separates key and value; later ones stay in the value. "comment1=white"
    // gives the key "comment1" and the value "white", and mid(7) leaves the id 1. "out1" has no
    // "=", so its value is empty and mid(3) leaves 1.
    const QString key = edit.section(QLatin1Char('='), 0, 0);
    const QString value = edit.section(QLatin1Char('='), 1);
    if (key == QLatin1String("name"))
        project.setName(value);
    else if (key == QLatin1String("description"))
        project.setDescription(value);
    else if (key == QLatin1String("result"))
        project.setResultMedium(mediumWithId(value.toUInt()));
    else if (key.startsWith(QLatin1String("comment")))
        project.setComment(listedMedium(project, key.mid(7).toUInt()), value);
    else if (key.startsWith(QLatin1String("out")))
        listedMedium(project, key.mid(3).toUInt())->setMarkForRemovel();
    else
        QFAIL(qPrintable(edit));
}

// "name|description|result" of the project row, NULL as "-".
QString storedProject(SorvTest::TestDatabase& db, unsigned id)
{
    // CONCAT_WS skips NULL arguments together with their separator. Without COALESCE a project
    // with no result would read "Garden|beds" instead of "Garden|beds|-", and the expected strings
    // would not match.
    return db.scalar(QStringLiteral("SELECT CONCAT_WS('|', name, description, COALESCE(resultId, '-')) "
                                    "FROM sorvanite_projects WHERE id=%1")
                         .arg(id))
        .toString();
}

}

// Qt Test calls the private slots as tests. A slot ending in _data supplies the rows for the slot
// of the same name, and init() and cleanup() run around each row, not just once per slot.
class TestProject : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusedBeforeWriting_data();
    void refusedBeforeWriting();
    void sameNameProjectsKeepTheirMedia();
    void missingTextsStoreEmpty();
    void namesAndDescriptionsAreCut_data();
    void namesAndDescriptionsAreCut();
    void removalMark_data();
    void removalMark();
    void unchangedCommentSendsNoUpdate();
    void sameMediumTwiceKeepsOneRow();
    void failureRollsBack_data();
    void failureRollsBack();
    void lostTriesAndFailedCommit_data();
    void lostTriesAndFailedCommit();
    void removedElsewhere_data();
    void removedElsewhere();
    void mediumRemovedDuringSave();
    void savedFromTwoPrograms_data();
    void savedFromTwoPrograms();
    void loadReadsProjectBack();
    void loadOfRowWithoutId();
    void equality_data();
    void equality();

private:
    // Besides the connection settings it offers count() and collection(). The latter lists the
    // media rows as "project id:medium id:comment", for example "3:1:red", the form the expected
    // lists are written in.
    Database m_data;
};

void TestProject::init()
{
    m_data.setUp();
}

// Qt Test also calls this after a failed check, so a test that returns early needs no clean-up of
// its own for what lies in the database.
void TestProject::cleanup()
{
    m_data.tearDown();
}

// The first row keeps the database reachable so that only the missing owner can be the cause; the
// second gives a valid owner so that only the connection can be.
void TestProject::refusedBeforeWriting_data()
{
    QTest::addColumn<unsigned>("owner");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("message");

    QTest::newRow("no owner") << 0u << true << "No owner given!";
    QTest::newRow("no connection") << Me << false << "Could not connect to database!";
}

void TestProject::refusedBeforeWriting()
{
    QFETCH(unsigned, owner);
    QFETCH(bool, reachable);
    QFETCH(QString, message);

    // Naming a database that does not exist makes opening the default connection fail, while the
    // fixture can still count rows over its own connection.
    if (!reachable)
        defaultConnection().setDatabaseName(QStringLiteral("sorvanite_no_such_database"));
    Project project;
    project.setUsersId(owner);
    project.setName(QStringLiteral("Garden"));
    addMedium(project, 1, QStringLiteral("red"));

    // The text starts non-empty to show that store() appends to it and does not replace it. Tests
    // that save again after a failure must therefore clear it first.
    QString error = QStringLiteral("earlier|");
    QVERIFY(!project.store(&error));
    QCOMPARE(error, QStringLiteral("earlier|") + message);
    QCOMPARE(project.id(), 0u);
    QVERIFY(!defaultConnection().isOpen());
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects")), 0);
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projectscollection")), 0);
}

// Name and owner do not identify a project. If store() looked up its new id by these two, the
// second save could land on the older row and mix the media of both.
void TestProject::sameNameProjectsKeepTheirMedia()
{
    Project older;
    older.setUsersId(Me);
    older.setName(QStringLiteral("Garden"));
    addMedium(older, 1, QStringLiteral("older"));
    QString error;
    QVERIFY2(older.store(&error), qPrintable(error));

    Project newer;
    newer.setUsersId(Me);
    newer.setName(QStringLiteral("Garden"));
    addMedium(newer, 2, QStringLiteral("newer"));
    // Created after the setters have run, so the signals it records come from store() alone.
    QSignalSpy changed(&newer, &Project::changed);
    QVERIFY2(newer.store(&error), qPrintable(error));

    QVERIFY(older.id() != 0);
    QVERIFY(newer.id() != 0);
    QVERIFY(older.id() != newer.id());
    QVERIFY(!changed.isEmpty());
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects WHERE name='Garden' AND usersId=7")), 2);
    QCOMPARE(m_data.collection(), (QStringList { QStringLiteral("%1:1:older").arg(older.id()),
                                                 QStringLiteral("%1:2:newer").arg(newer.id()) }));

    // Saving the newer one again leaves the older one alone.
    newer.setDescription(QStringLiteral("beds"));
    // This save updates by id. An UPDATE by name would also write "beds" into the older project,
    // which the next check would show.
    QVERIFY2(newer.store(&error), qPrintable(error));
    QCOMPARE(projectRow(*m_data.db, older.id()).value(QStringLiteral("description")).toString(), QString());
    QCOMPARE(projectRow(*m_data.db, newer.id()).value(QStringLiteral("description")).toString(),
             QStringLiteral("beds"));
}

// Texts never set are null in memory but must reach the table as empty strings, whereas a missing
// result medium must stay NULL.
void TestProject::missingTextsStoreEmpty()
{
    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    Medium* untouched = addMedium(project, 3);
    QVERIFY(project.comment(untouched).isNull());

    QString error;
    QVERIFY2(project.store(&error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QVERIFY(!defaultConnection().isOpen());
    // Nothing follows the last colon: the row for medium 3 exists and its comment is empty.
    QCOMPARE(m_data.collection(), QStringList { QStringLiteral("%1:3:").arg(project.id()) });
    const QSqlRecord row = projectRow(*m_data.db, project.id());
    QVERIFY(!row.value(QStringLiteral("description")).isNull());
    QCOMPARE(row.value(QStringLiteral("description")).toString(), QString());
    QVERIFY(row.value(QStringLiteral("resultId")).isNull());

    // A result medium is stored by its id.
    project.setResultMedium(mediumWithId(4));
    QVERIFY2(project.store(&error), qPrintable(error));
    QCOMPARE(projectRow(*m_data.db, project.id()).value(QStringLiteral("resultId")).toUInt(), 4u);
}

void TestProject::namesAndDescriptionsAreCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("storedDescription");

    // The tail of x characters shows where the cut falls: if even one is kept, the comparison
    // fails.
    const QString long130 = QString(120, QLatin1Char('n')) + QString(10, QLatin1Char('x'));
    const QString long510 = QString(500, QLatin1Char('d')) + QString(10, QLatin1Char('x'));
    // The blanks show that trimming comes before cutting. Cut first, the name would keep two
    // blanks and 118 letters and end up as 118 instead of 120; the description would end up with
    // 498 instead of 500.
    QTest::newRow("too long, in blanks") << "  " + long130 + "  " << " \n" + long510 + "\t"
                                         << QString(120, QLatin1Char('n')) << QString(500, QLatin1Char('d'));
    QTest::newRow("exactly at the limits") << QString(120, QLatin1Char('n')) << QString(500, QLatin1Char('d'))
                                           << QString(120, QLatin1Char('n')) << QString(500, QLatin1Char('d'));
    // A name of nothing but blanks becomes empty and is still stored; store() does not refuse it.
    QTest::newRow("blanks only") << "   " << "  " << "" << "";
}

void TestProject::namesAndDescriptionsAreCut()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, storedName);
    QFETCH(QString, storedDescription);

    Project project;
    project.setUsersId(Me);
    project.setName(name);
    project.setDescription(description);
    // Checked before the save as well, because the setters already trim and cut. The object and
    // its row then hold the same text.
    QCOMPARE(project.name(), storedName);
    QCOMPARE(project.description(), storedDescription);

    QString error;
    QVERIFY2(project.store(&error), qPrintable(error));
    const QSqlRecord row = projectRow(*m_data.db, project.id());
    QCOMPARE(row.value(QStringLiteral("name")).toString(), storedName);
    QCOMPARE(row.value(QStringLiteral("description")).toString(), storedDescription);
}

// A marked medium needs a DELETE in the first case, while in the second it has no row yet and must
// simply not be inserted.
void TestProject::removalMark_data()
{
    QTest::addColumn<bool>("storedBefore");

    QTest::newRow("stored, then marked") << true;
    QTest::newRow("marked before the first save") << false;
}

void TestProject::removalMark()
{
    QFETCH(bool, storedBefore);

    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    addMedium(project, 1, QStringLiteral("keep"));
    Medium* leaving = addMedium(project, 2, QStringLiteral("leave"));
    QString error;
    if (storedBefore) {
        QVERIFY2(project.store(&error), qPrintable(error));
        QCOMPARE(m_data.collection().size(), 2);
    }

    leaving->setMarkForRemovel();
    QVERIFY2(project.store(&error), qPrintable(error));
    QCOMPARE(m_data.collection(), QStringList { QStringLiteral("%1:1:keep").arg(project.id()) });
    // The mark acts on the table only. The medium stays in the project's list after the save, so
    // the list still has two entries while the table has one row.
    QCOMPARE(project.materials()->rowCount(), 2);
}

// A trigger counts the updates, since the rows themselves look the same whether or not an equal
// comment was written again.
void TestProject::unchangedCommentSendsNoUpdate()
{
    QVERIFY(m_data.db->exec(QStringLiteral("CREATE TABLE updates (n INT NOT NULL)")));
    // The trigger only adds to an existing row. Without this one the counter query would find
    // nothing to read.
    QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO updates VALUES (0)")));
    QVERIFY(m_data.db->exec(QStringLiteral("CREATE TRIGGER countUpdates BEFORE UPDATE ON sorvanite_projectscollection"
                                           " FOR EACH ROW UPDATE updates SET n=n+1")));
    const QString updates = QStringLiteral("SELECT n FROM updates");

    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    Medium* commented = addMedium(project, 1, QStringLiteral("red"));
    // The medium without a comment covers the other comparison: null in memory against the empty
    // string in the table must also count as unchanged.
    addMedium(project, 2);
    QString error;
    QVERIFY2(project.store(&error), qPrintable(error));
    QVERIFY2(project.store(&error), qPrintable(error));
    QCOMPARE(m_data.count(updates), 0);

    // The same text set again is still no change; a new text is one UPDATE.
    project.setComment(commented, QStringLiteral("red"));
    QVERIFY2(project.store(&error), qPrintable(error));
    QCOMPARE(m_data.count(updates), 0);
    project.setComment(commented, QStringLiteral("white"));
    QVERIFY2(project.store(&error), qPrintable(error));
    QCOMPARE(m_data.count(updates), 1);
    QCOMPARE(m_data.collection(), (QStringList { QStringLiteral("%1:1:white").arg(project.id()),
                                                 QStringLiteral("%1:2:").arg(project.id()) }));
}

// Two separate objects share the id 1. The one added later decides the comment, and the pair of
// project and medium still gives a single row.
void TestProject::sameMediumTwiceKeepsOneRow()
{
    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    addMedium(project, 1, QStringLiteral("first"));
    addMedium(project, 1, QStringLiteral("second"));
    QString error;
    QVERIFY2(project.store(&error), qPrintable(error));
    QCOMPARE(m_data.collection(), QStringList { QStringLiteral("%1:1:second").arg(project.id()) });
}

void TestProject::failureRollsBack_data()
{
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("message");

    // %1 is the statement to refuse and %2 the end of the table name. SQLSTATE 45000 is the
    // general state for errors raised by a user, so it does not look like a deadlock that would be
    // worth another try.
    const QString refuse = QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON sorvanite_%2 FOR EACH ROW"
                                          " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'");
    QTest::newRow("medium insert of a new project")
        << false << refuse.arg("INSERT", "projectscollection") << "Could not insert material!";
    QTest::newRow("medium insert of a stored project")
        << true << refuse.arg("INSERT", "projectscollection") << "Could not insert material!";
    QTest::newRow("comment update") << true << refuse.arg("UPDATE", "projectscollection")
                                    << "Could not update material!";
    QTest::newRow("removal") << true << refuse.arg("DELETE", "projectscollection") << "Could not store materials";
    QTest::newRow("project insert") << false << refuse.arg("INSERT", "projects")
                                    << "Could not update or insert project!";
    QTest::newRow("project update") << true << refuse.arg("UPDATE", "projects")
                                    << "Could not update or insert project!";
}

void TestProject::failureRollsBack()
{
    QFETCH(bool, storedBefore);
    QFETCH(QString, trigger);
    QFETCH(QString, message);

    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    Medium* first = addMedium(project, 1, QStringLiteral("red"));
    Medium* second = addMedium(project, 2, QStringLiteral("blue"));
    QString error;
    if (storedBefore)
        QVERIFY2(project.store(&error), qPrintable(error));
    // This is 0 for a project never saved. A failed first save must return to 0 even if the
    // project row had already been inserted within the transaction.
    const unsigned idBefore = project.id();
    const QStringList collectionBefore = m_data.collection();

    // Every kind of statement is due: a rename, a comment, a removal, a new medium.
    QVERIFY(m_data.db->exec(trigger));
    project.setName(QStringLiteral("Orchard"));
    project.setComment(first, QStringLiteral("white"));
    second->setMarkForRemovel();
    addMedium(project, 3, QStringLiteral("new"));

    QVERIFY(!project.store(&error));
    QCOMPARE(error, message);
    QCOMPARE(project.id(), idBefore);
    QVERIFY(!defaultConnection().isOpen());
    QCOMPARE(m_data.collection(), collectionBefore);
    // With a refused medium insert the project row may already have been written, so a count of 0
    // or 1 as before shows that it was rolled back too.
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects")), storedBefore ? 1 : 0);
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects WHERE name='Orchard'")), 0);

    // Once the server accepts again, the same project saves in full.
    QVERIFY(m_data.db->exec(QStringLiteral("DROP TRIGGER refuse")));
    // Saving again with no further edits shows that the failed save did not tick off any change as
    // stored: the rename, the new comment, the removal and medium 3 are all still due.
    error.clear();
    QVERIFY2(project.store(&error), qPrintable(error));
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects WHERE name='Orchard'")), 1);
    QCOMPARE(m_data.collection(), (QStringList { QStringLiteral("%1:1:white").arg(project.id()),
                                                 QStringLiteral("%1:3:new").arg(project.id()) }));
}

void TestProject::lostTriesAndFailedCommit_data()
{
    QTest::addColumn<int>("failures"); // inserts of a medium that lose against another writer; negative: all
    QTest::addColumn<bool>("failCommit");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("tries");

    // One lost insert means a second try that succeeds. If every insert loses, store() gives up
    // after the third try and reports the last error. A failed commit is not tried again, hence
    // one try.
    QTest::newRow("deadlock once") << 1 << false << QString() << 2;
    QTest::newRow("deadlock on every try") << -1 << false << "Could not insert material!" << 3;
    QTest::newRow("commit fails") << 0 << true << "Could not commit changes!" << 1;
}

void TestProject::lostTriesAndFailedCommit()
{
    QFETCH(int, failures);
    QFETCH(bool, failCommit);
    QFETCH(QString, message);
    QFETCH(int, tries);

    // The tries are counted where no rollback takes them back.
    QVERIFY(m_data.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS lose")));
    QVERIFY(m_data.db->exec(QStringLiteral("CREATE OR REPLACE TABLE store_tries (n INT) ENGINE=Aria")));
    // The trigger records its try before it counts, so the count includes the current one. With
    // failures = 1 the first try sees 1 <= 1 and loses, the second sees 2 <= 1 and passes. With 0
    // no try loses.
    const QString when = failures < 0 ? QStringLiteral("TRUE")
                                      : QStringLiteral("(SELECT COUNT(*) FROM store_tries) <= %1").arg(failures);
    // State 40001 with error number 1213 is what the server reports for a real deadlock, so
    // store() takes its retry path without a second writer. The project has a single medium, so
    // one recorded row stands for one try.
    QVERIFY(m_data.db->exec(QStringLiteral("CREATE TRIGGER lose BEFORE INSERT ON sorvanite_projectscollection "
                                           "FOR EACH ROW BEGIN INSERT INTO store_tries VALUES (1); IF %1 THEN "
                                           "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, "
                                           "MESSAGE_TEXT = 'lost against another writer'; END IF; END")
                                .arg(when)));
    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    addMedium(project, 1, QStringLiteral("red"));

    QString error;
    // The switch is static and holds for the whole process. It is turned off straight after
    // store() and before any check, because a failing QCOMPARE returns at once and would leave
    // later commits failing.
    VTransactionScope::failCommitsForTesting(failCommit);
    const bool stored = project.store(&error);
    VTransactionScope::failCommitsForTesting(false);
    QCOMPARE(error, message);
    QCOMPARE(stored, message.isEmpty());
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM store_tries")), tries);
    QVERIFY(!defaultConnection().isOpen());
    if (stored) {
        QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects")), 1);
        QCOMPARE(m_data.collection(), QStringList{ QStringLiteral("%1:1:red").arg(project.id()) });
    } else {
        QCOMPARE(m_data.collection(), QStringList());
        QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects")), 0);
        // Nothing was stored, so the project is new again, after a failed
        // commit as after a lost try.
        QCOMPARE(project.id(), 0u);
    }
    QVERIFY(m_data.db->exec(QStringLiteral("DROP TRIGGER lose")));
    QVERIFY(m_data.db->exec(QStringLiteral("DROP TABLE store_tries")));
}

// The unchanged rows matter most: even with nothing of its own to write, a save must notice that
// the project is gone and must not report success.
void TestProject::removedElsewhere_data()
{
    QTest::addColumn<bool>("withMedium");
    QTest::addColumn<bool>("changed");

    QTest::newRow("unchanged, without media") << false << false;
    QTest::newRow("renamed, without media") << false << true;
    QTest::newRow("unchanged, with a medium") << true << false;
    QTest::newRow("renamed, comment changed, a medium added") << true << true;
}

// Another session removes the stored project; saving it here stores nothing
// and says why, however often.
void TestProject::removedElsewhere()
{
    QFETCH(bool, withMedium);
    QFETCH(bool, changed);

    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    Medium* rose = withMedium ? addMedium(project, 1, QStringLiteral("red")) : nullptr;
    QString error;
    QVERIFY2(project.store(&error), qPrintable(error));
    const unsigned id = project.id();
    QVERIFY(m_data.db->exec(QStringLiteral("DELETE FROM sorvanite_projectscollection WHERE projectsId=%1").arg(id)));
    QVERIFY(m_data.db->exec(QStringLiteral("DELETE FROM sorvanite_projects WHERE id=%1").arg(id)));

    if (changed) {
        project.setName(QStringLiteral("Orchard"));
        if (rose) {
            project.setComment(rose, QStringLiteral("white"));
            addMedium(project, 2, QStringLiteral("new"));
        }
    }
    // The message quotes the name as it is here now, so after the rename it says "Orchard"
    // although the catalogue only ever held "Garden".
    const QString told = QStringLiteral("Could not store the project \"%1\": it no longer exists in the catalogue; it "
                                        "has been removed elsewhere since it was loaded here. Nothing of this save "
                                        "was stored. To keep it, create it again with \"New\".")
                             .arg(project.name());
    // The second round shows that the first refusal does not turn the project into a new one. It
    // keeps its old id, and the next save is refused in the same way instead of inserting a fresh
    // row.
    for (int save = 1; save <= 2; ++save) {
        error.clear();
        QVERIFY(!project.store(&error));
        QCOMPARE(error, told);
        QCOMPARE(project.id(), id);
        QVERIFY(!defaultConnection().isOpen());
        QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects")), 0);
        QCOMPARE(m_data.collection(), QStringList());
    }
}

// Another session takes a medium out of the project while this save waits
// for its row to change its comment: the save is refused, never success for
// a comment it did not write, and the medium is not brought back.
void TestProject::mediumRemovedDuringSave()
{
    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    Medium* rose = addMedium(project, 1, QStringLiteral("red"));
    QString error;
    QVERIFY2(project.store(&error), qPrintable(error));
    // Gives the save a reason to touch the row: the changed comment needs an UPDATE, and that has
    // to wait for the lock held by the other session.
    project.setComment(rose, QStringLiteral("white"));

    Remover remover(QStringLiteral("DELETE FROM sorvanite_projectscollection WHERE projectsId=%1").arg(project.id()));
    remover.start();
    // Without this the save could finish before the deletion has begun, and the two would not
    // overlap.
    remover.deleted.acquire();
    // Blocks inside the UPDATE until the other session commits, which it does once it has seen
    // this wait.
    const bool stored = project.store(&error);
    // The thread must have ended before its error and sawWait are read.
    remover.wait();
    QVERIFY2(remover.error.isEmpty(), qPrintable(remover.error));
    // Shows that the save really waited on a lock. Otherwise the deletion might have come before
    // or after it, which is a different case.
    QVERIFY(remover.sawWait);
    QVERIFY(!stored);
    QCOMPARE(error, QStringLiteral("Could not store the project \"Garden\": \"\" has been taken out of it elsewhere "
                                   "since it was loaded here. Nothing of this save was stored."));
    QCOMPARE(m_data.collection(), QStringList());
}

void TestProject::savedFromTwoPrograms_data()
{
    QTest::addColumn<QStringList>("there");  // saved first, by the other program
    QTest::addColumn<QStringList>("here");
    QTest::addColumn<QString>("refusal");    // empty: stored
    QTest::addColumn<QString>("project");    // the row after this save
    QTest::addColumn<QStringList>("collection");

    const QStringList both{ "1:red", "2:" };
    // The name defaults to "Garden" but must be the one this program holds after its own edits, so
    // the row that renames to "Park" passes that.
    auto refused = [](const QString& what, const QString& name = QStringLiteral("Garden")) {
        return QStringLiteral("Could not store the project \"%1\": %2 elsewhere since it was loaded here. Nothing "
                              "of this save was stored.")
            .arg(name, what);
    };
    QTest::newRow("renamed there, description here")
        << QStringList{ "name=Orchard" } << QStringList{ "description=trees" } << QString() << "Orchard|trees|-" << both;
    QTest::newRow("description there, renamed here")
        << QStringList{ "description=trees" } << QStringList{ "name=Orchard" } << QString() << "Orchard|trees|-" << both;
    QTest::newRow("result there, description here")
        << QStringList{ "result=3" } << QStringList{ "description=trees" } << QString() << "Garden|trees|3" << both;
    // The same value on both sides is no conflict, so the description still gets through.
    QTest::newRow("renamed alike on both")
        << QStringList{ "name=Orchard" } << QStringList{ "name=Orchard", "description=trees" } << QString()
        << "Orchard|trees|-" << both;
    // A single conflict refuses the whole save: "trees" clashes with nothing, yet the description
    // stays "beds".
    QTest::newRow("renamed differently")
        << QStringList{ "name=Orchard" } << QStringList{ "name=Park", "description=trees" }
        << refused(QStringLiteral("its field \"Name\" has been changed"), QStringLiteral("Park")) << "Orchard|beds|-"
        << both;
    QTest::newRow("another result on each")
        << QStringList{ "result=3" } << QStringList{ "result=4" }
        << refused(QStringLiteral("its field \"Result Material\" has been changed")) << "Garden|beds|3" << both;
    // Comments are compared per medium, so edits to two different media of one project both
    // survive.
    QTest::newRow("comments of two media")
        << QStringList{ "comment1=white" } << QStringList{ "comment2=tall" } << QString() << "Garden|beds|-"
        << QStringList{ "1:white", "2:tall" };
    QTest::newRow("one comment, differently")
        << QStringList{ "comment1=white" } << QStringList{ "comment1=pink" }
        << refused(QStringLiteral("the comment on \"Roses\" has been changed")) << "Garden|beds|-"
        << QStringList{ "1:white", "2:" };
    QTest::newRow("taken out there, commented here")
        << QStringList{ "out1" } << QStringList{ "comment1=pink" }
        << refused(QStringLiteral("\"Roses\" has been taken out of it")) << "Garden|beds|-" << QStringList{ "2:" };
    // Taking a medium out also counts as a change to it. It would discard the comment "white" that
    // this program has never seen, so it is refused.
    QTest::newRow("commented there, taken out here")
        << QStringList{ "comment1=white" } << QStringList{ "out1" }
        << refused(QStringLiteral("the comment on \"Roses\" has been changed")) << "Garden|beds|-"
        << QStringList{ "1:white", "2:" };
    // A medium that was not touched here may disappear without a conflict, and this save must not
    // insert it again.
    QTest::newRow("taken out there, renamed here")
        << QStringList{ "out1" } << QStringList{ "name=Orchard" } << QString() << "Orchard|beds|-" << QStringList{ "2:" };
}

// One person at two machines: both programs load the project, the other one
// saves first (under a login of its own), then this one. What only the
// other changed stays and is taken here; what both changed differently, or
// what one changed and the other took out, refuses this save whole.
void TestProject::savedFromTwoPrograms()
{
    QFETCH(QStringList, there);
    QFETCH(QStringList, here);
    QFETCH(QString, refusal);
    QFETCH(QString, project);
    QFETCH(QStringList, collection);

    // The fixed id 3 gives each media row the known prefix "3:", which is stripped before
    // comparing. This is also the state every data row starts from: "Garden|beds|-" with "1:red"
    // and "2:".
    QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO sorvanite_projects (id, name, usersId, description)"
                                           " VALUES (3, 'Garden', 7, 'beds')")));
    QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO sorvanite_projectscollection (projectsId, materialsId, comment)"
                                           " VALUES (3, 1, 'red'), (3, 2, '')")));
    const QString otherLogin = m_data.db->addAccount(QStringLiteral("elsewhere"));
    QVERIFY(!otherLogin.isEmpty());
    Project mine;
    Project theirs;
    // Both load before either saves, so both start from the same values and the later save has
    // something to compare the changed row with.
    QVERIFY(mine.load(projectRow(*m_data.db, 3)));
    QVERIFY(theirs.load(projectRow(*m_data.db, 3)));

    QString error;
    for (const QString& edit : qAsConst(there))
        change(theirs, edit);
    // store() works on the default connection, so the other program is played by pointing that
    // connection at another login. It is closed and set back before this program saves.
    m_data.db->configureDefault(otherLogin);
    QVERIFY2(theirs.store(&error), qPrintable(error));
    defaultConnection().close();
    m_data.db->configureDefault();

    for (const QString& edit : qAsConst(here))
        change(mine, edit);
    const bool stored = mine.store(&error);
    QCOMPARE(error, refusal);
    QCOMPARE(stored, refusal.isEmpty());
    QCOMPARE(storedProject(*m_data.db, 3), project);
    QStringList rows = m_data.collection();
    QCOMPARE(rows.replaceInStrings(QRegularExpression(QStringLiteral("^3:")), QString()), collection);
    if (!stored)
        return;

    // What was taken stays taken: saved again, nothing goes back.
    QCOMPARE(QStringLiteral("%1|%2").arg(mine.name(), mine.description()), project.section(QLatin1Char('|'), 0, 1));
    // If the object still held the old values, this second save would write them over the other
    // program's change or bring back a medium taken out there.
    QVERIFY2(mine.store(&error), qPrintable(error));
    QCOMPARE(storedProject(*m_data.db, 3), project);
    rows = m_data.collection();
    QCOMPARE(rows.replaceInStrings(QRegularExpression(QStringLiteral("^3:")), QString()), collection);
}

void TestProject::loadReadsProjectBack()
{
    unsigned id = 0;
    {
        Project stored;
        stored.setUsersId(Me);
        stored.setName(QStringLiteral("Garden"));
        stored.setDescription(QStringLiteral("beds"));
        addMedium(stored, 1, QStringLiteral("red"));
        addMedium(stored, 2);
        QString error;
        QVERIFY2(stored.store(&error), qPrintable(error));
        id = stored.id();
    }

    Project project;
    QVERIFY(project.load(projectRow(*m_data.db, id)));
    QVERIFY(!defaultConnection().isOpen());
    QCOMPARE(project.id(), id);
    QCOMPARE(project.usersId(), Me);
    QCOMPARE(project.name(), QStringLiteral("Garden"));
    QCOMPARE(project.description(), QStringLiteral("beds"));
    QVERIFY(!project.resultMedium());
    QMap<unsigned, QString> comments;
    MediaModel* materials = project.materials();
    QCOMPARE(materials->rowCount(), 2);
    for (int row = 0; row < materials->rowCount(); ++row) {
        Medium* medium = materials->mediumFromIndex(materials->index(row, 0));
        QVERIFY(medium);
        comments.insert(medium->id(), project.comment(medium));
    }
    QCOMPARE(comments.value(1), QStringLiteral("red"));
    QCOMPARE(comments.value(2), QString());
    // value(2) gives an empty string for a missing key as well, so it is this line that proves
    // medium 2 was read. QMap sorts its keys, which makes the order of the rows irrelevant.
    QCOMPARE(comments.keys(), (QList<unsigned> { 1, 2 }));

    // Reading the media again appends them once more.
    QVERIFY(project.addMaterials());
    QCOMPARE(materials->rowCount(), 4);
}

void TestProject::loadOfRowWithoutId()
{
    QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO sorvanite_projects (id, name, usersId, description)"
                                           " VALUES (1, 'Garden', 7, '')")));
    QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO sorvanite_projectscollection (projectsId, materialsId, comment)"
                                           " VALUES (1, 1, 'red')")));
    QSqlRecord row = projectRow(*m_data.db, 1);
    // Only this copy of the record loses its id. The row and its medium stay in the database, so
    // the empty list below shows that nothing was read for them.
    row.setValue(QStringLiteral("id"), 0);

    Project project;
    QVERIFY(!project.load(row));
    // load() returns false but has already taken the name, so a failed load does not leave the
    // object untouched.
    QCOMPARE(project.name(), QStringLiteral("Garden"));
    QCOMPARE(project.materials()->rowCount(), 0);
    QVERIFY(!project.addMaterials());
}

// Two stored projects are equal if their ids match, whatever their names and owners. Two new ones,
// both with id 0, compare name and owner, with case counting. A stored and a new one are never
// equal, even with the same name and owner.
void TestProject::equality_data()
{
    QTest::addColumn<unsigned>("leftId");
    QTest::addColumn<QString>("leftName");
    QTest::addColumn<unsigned>("leftOwner");
    QTest::addColumn<unsigned>("rightId");
    QTest::addColumn<QString>("rightName");
    QTest::addColumn<unsigned>("rightOwner");
    QTest::addColumn<bool>("equal");

    QTest::newRow("new, same name and owner") << 0u << "Garden" << Me << 0u << "Garden" << Me << true;
    QTest::newRow("new, name differs in case") << 0u << "Garden" << Me << 0u << "garden" << Me << false;
    QTest::newRow("new, other owner") << 0u << "Garden" << Me << 0u << "Garden" << Other << false;
    QTest::newRow("stored, same id") << 3u << "Garden" << Me << 3u << "Orchard" << Other << true;
    QTest::newRow("stored, other id") << 3u << "Garden" << Me << 4u << "Garden" << Me << false;
    QTest::newRow("stored and new") << 3u << "Garden" << Me << 0u << "Garden" << Me << false;
}

void TestProject::equality()
{
    QFETCH(unsigned, leftId);
    QFETCH(QString, leftName);
    QFETCH(unsigned, leftOwner);
    QFETCH(unsigned, rightId);
    QFETCH(QString, rightName);
    QFETCH(unsigned, rightOwner);
    QFETCH(bool, equal);

    Project left;
    left.setId(leftId);
    left.setName(leftName);
    left.setUsersId(leftOwner);
    Project right;
    right.setId(rightId);
    right.setName(rightName);
    right.setUsersId(rightOwner);
    QCOMPARE(left == right, equal);
    // Compared along with the swapped order, so that the operators cannot contradict each other or
    // depend on which side is the stored project.
    QCOMPARE(left != right, !equal);
    QCOMPARE(right == left, equal);
}

// Supplies main() with an application object and runs the slots. As the Q_OBJECT class is defined
// in a source file, its moc output has to be included below it, or the class would not link.
QTEST_MAIN(TestProject)
#include "tst_project.moc"
