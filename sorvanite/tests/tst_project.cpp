#include "projectsfixture.h"

#include "part/project.h"

#include "model/mediamodel.h"
#include "model/medium.h"

#include <vtransactionscope.h>

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

using namespace ProjectsTest;

namespace {

Medium* mediumWithId(unsigned id)
{
    Medium* medium = new Medium;
    medium->setId(id);
    return medium;
}

Medium* addMedium(Project& project, unsigned id, const QString& comment = QString())
{
    Medium* medium = mediumWithId(id);
    project.addMaterial(medium);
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

    QSemaphore deleted;
    bool sawWait = false;
    QString error;

protected:
    void run() override
    {
        const QString name = QStringLiteral("remover");
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(QLatin1String(QSqlDatabase::defaultConnection), name);
            QSqlQuery query(db);
            if (!db.open() || !query.exec(QStringLiteral("BEGIN")) || !query.exec(m_statement))
                error = db.lastError().text() + query.lastError().text();
            deleted.release();
            // The server renews its transaction table only when it has not
            // been read for a tenth of a second.
            QDeadlineTimer deadline(20000);
            while (error.isEmpty() && !sawWait && !deadline.hasExpired()) {
                QThread::msleep(150);
                sawWait = query.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.innodb_trx "
                                                    "WHERE trx_state='LOCK WAIT'"))
                    && query.first() && query.value(0).toInt() > 0;
            }
            query.exec(QStringLiteral("COMMIT"));
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    const QString m_statement;
};

QSqlRecord projectRow(SorvTest::TestDatabase& db, unsigned id)
{
    QSqlQuery query(db.admin());
    query.exec(QStringLiteral("SELECT * FROM sorvanite_projects WHERE id=%1").arg(id));
    return query.next() ? query.record() : QSqlRecord();
}

}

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
    void loadReadsProjectBack();
    void loadOfRowWithoutId();
    void equality_data();
    void equality();

private:
    Database m_data;
};

void TestProject::init()
{
    m_data.setUp();
}

void TestProject::cleanup()
{
    m_data.tearDown();
}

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

    if (!reachable)
        defaultConnection().setDatabaseName(QStringLiteral("sorvanite_no_such_database"));
    Project project;
    project.setUsersId(owner);
    project.setName(QStringLiteral("Garden"));
    addMedium(project, 1, QStringLiteral("red"));

    QString error = QStringLiteral("earlier|");
    QVERIFY(!project.store(&error));
    QCOMPARE(error, QStringLiteral("earlier|") + message);
    QCOMPARE(project.id(), 0u);
    QVERIFY(!defaultConnection().isOpen());
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects")), 0);
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projectscollection")), 0);
}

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
    QVERIFY2(newer.store(&error), qPrintable(error));
    QCOMPARE(projectRow(*m_data.db, older.id()).value(QStringLiteral("description")).toString(), QString());
    QCOMPARE(projectRow(*m_data.db, newer.id()).value(QStringLiteral("description")).toString(),
             QStringLiteral("beds"));
}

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

    const QString long130 = QString(120, QLatin1Char('n')) + QString(10, QLatin1Char('x'));
    const QString long510 = QString(500, QLatin1Char('d')) + QString(10, QLatin1Char('x'));
    QTest::newRow("too long, in blanks") << "  " + long130 + "  " << " \n" + long510 + "\t"
                                         << QString(120, QLatin1Char('n')) << QString(500, QLatin1Char('d'));
    QTest::newRow("exactly at the limits") << QString(120, QLatin1Char('n')) << QString(500, QLatin1Char('d'))
                                           << QString(120, QLatin1Char('n')) << QString(500, QLatin1Char('d'));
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
    QCOMPARE(project.name(), storedName);
    QCOMPARE(project.description(), storedDescription);

    QString error;
    QVERIFY2(project.store(&error), qPrintable(error));
    const QSqlRecord row = projectRow(*m_data.db, project.id());
    QCOMPARE(row.value(QStringLiteral("name")).toString(), storedName);
    QCOMPARE(row.value(QStringLiteral("description")).toString(), storedDescription);
}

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
    QCOMPARE(project.materials()->rowCount(), 2);
}

void TestProject::unchangedCommentSendsNoUpdate()
{
    QVERIFY(m_data.db->exec(QStringLiteral("CREATE TABLE updates (n INT NOT NULL)")));
    QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO updates VALUES (0)")));
    QVERIFY(m_data.db->exec(QStringLiteral("CREATE TRIGGER countUpdates BEFORE UPDATE ON sorvanite_projectscollection"
                                           " FOR EACH ROW UPDATE updates SET n=n+1")));
    const QString updates = QStringLiteral("SELECT n FROM updates");

    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    Medium* commented = addMedium(project, 1, QStringLiteral("red"));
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
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects")), storedBefore ? 1 : 0);
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects WHERE name='Orchard'")), 0);

    // Once the server accepts again, the same project saves in full.
    QVERIFY(m_data.db->exec(QStringLiteral("DROP TRIGGER refuse")));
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
    const QString when = failures < 0 ? QStringLiteral("TRUE")
                                      : QStringLiteral("(SELECT COUNT(*) FROM store_tries) <= %1").arg(failures);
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
    const QString told = QStringLiteral("Could not store the project \"%1\": it no longer exists in the catalogue; it "
                                        "has been removed elsewhere since it was loaded here. Nothing of this save "
                                        "was stored. To keep it, create it again with \"New\".")
                             .arg(project.name());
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
// for its row: the save stores what the user sees, never success for a
// comment it did not write.
void TestProject::mediumRemovedDuringSave()
{
    Project project;
    project.setUsersId(Me);
    project.setName(QStringLiteral("Garden"));
    Medium* rose = addMedium(project, 1, QStringLiteral("red"));
    QString error;
    QVERIFY2(project.store(&error), qPrintable(error));
    project.setComment(rose, QStringLiteral("white"));

    Remover remover(QStringLiteral("DELETE FROM sorvanite_projectscollection WHERE projectsId=%1").arg(project.id()));
    remover.start();
    remover.deleted.acquire();
    const bool stored = project.store(&error);
    remover.wait();
    QVERIFY2(remover.error.isEmpty(), qPrintable(remover.error));
    QVERIFY(remover.sawWait);
    QVERIFY2(stored, qPrintable(error));
    QCOMPARE(m_data.collection(), QStringList { QStringLiteral("%1:1:white").arg(project.id()) });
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
    row.setValue(QStringLiteral("id"), 0);

    Project project;
    QVERIFY(!project.load(row));
    QCOMPARE(project.name(), QStringLiteral("Garden"));
    QCOMPARE(project.materials()->rowCount(), 0);
    QVERIFY(!project.addMaterials());
}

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
    QCOMPARE(left != right, !equal);
    QCOMPARE(right == left, equal);
}

QTEST_MAIN(TestProject)
#include "tst_project.moc"
