/*
 * Tests how a medium's MINs are resolved, stored, loaded, shown and edited, against a real
 * database and the real validator plug-ins. initTestCase() links the plug-ins before it applies
 * the schema, because the schema declares a type row for them; init() then brings the tables back
 * to a known state and starts a fresh query thread before a test, and cleanup() stops it. With a
 * null thread a model or MIN answers at once; with the shared thread results arrive through the
 * event loop, so such tests call flush() before they compare. Expected rows are read over the
 * admin connection, apart from the default connection that the tested code uses.
 */
#include "min/delegatemin.h"
#include "widgets/detailswidgetnamedesc.h"
#include "widgets/editmintypes.h"
#include "min/mediummin.h"
#include "min/minmodel.h"
#include "min/minvalidator.h"
#include "testpaths.h"

#include <catalogue.h>
#include <dialoganswerer.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include <vdelegateforeignkey.h>
#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <vunsurecommit.h>

#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <hangbound.h>

namespace {

// Fills the library names in initTestCase(). The four entries are also what the checks there and
// in init() count on, so another kind means changing those numbers too.
const char* const Kinds[] = { "ean", "isbn", "issn", "upc" };

// MIN texts the validator plug-ins know.
const QString Ean = QStringLiteral("9783161484100");
// The same number as the EAN above in its ten-character form. Dropping the X and putting 978 in
// front gives 978316148410, whose weighted digits add up to 100, so the check digit of the EAN is
// 0. The conversion tests rely on this pair.
const QString Isbn = QStringLiteral("316148410X");

// One row of a medium's MINs as read from the table. The medium is left out of it, since rows()
// already selects by medium.
struct MinRow
{
    unsigned id;
    unsigned type;
    QString min;
    bool operator==(const MinRow& other) const { return id == other.id && type == other.type && min == other.min; }
};

// QCOMPARE finds this through the argument's namespace when it reports a mismatch, and frees the
// returned array itself. The text therefore has to be allocated the way QTest::toString() does it.
char* toString(const MinRow& row)
{
    return QTest::toString(QStringLiteral("{%1, %2, %3}").arg(row.id).arg(row.type).arg(row.min));
}

// Searches the dialog's children at all depths for one that has both the type and the object name,
// and yields null if there is none. Callers use the result directly, so the names given here have
// to match those in the dialog.
template <typename T>
T* part(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QLatin1String(name));
}

// Begins a new type in the type editor (`edited` empty) or editing the type
// the editor was opened on.
void beginEditing(EditMinTypes* dialog, const QString& edited)
{
    if (edited.isEmpty()) {
        part<QPushButton>(dialog, "newButton")->click();
        return;
    }
    // A failed comparison leaves only this helper, not the test that called it. Callers therefore
    // ask QTest::currentTestFailed() before they go on.
    QCOMPARE(dialog->selectedName(), edited);
    part<QPushButton>(dialog, "editButton")->click();
}

}

// Needed so that QList<MinRow> can be a column of test data. The macro specialises a template of
// Qt and has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(MinRow)

// Runs inside a runtime tree that holds the four validator plug-ins, so the
// core schema declares their types and conversions use the real plug-ins.
class TestMinModel : public QObject
{
    Q_OBJECT

private:
    // Declared first and thus destroyed last, after the scope below that was built from it.
    SorvTest::RuntimeTree runtime;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> inRuntime;
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::TestDatabase> db;
    // Lives for one test: made in init(), deleted and set to null in cleanup().
    VQueryThread* thread = nullptr;
    // The ids of the plug-in types as a comma-separated list, ready to be put into the NOT IN
    // clause with which init() removes the other types.
    QString pluginTypeIds;

    unsigned typeId(const QString& name) const;
    QList<MinRow> rows(unsigned materialsId) const;
    bool flush();
    void applySchema();
    static void chooseType(SorvTest::DialogAnswerer& answerer, const QString& name);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void typeLookUp_data();
    void typeLookUp();
    void detachedMinIgnoresLateAnswers();
    void modelHandsItsThread();
    void equality_data();
    void equality();

    void storeKeepsOneRowPerMin();
    void storeRowsAsFound_data();
    void storeRowsAsFound();
    void storeAsksForMissingType_data();
    void storeAsksForMissingType();
    void storeJudgesCheckDigit_data();
    void storeJudgesCheckDigit();
    void storeGoesOnAfterFailure();
    void storeWithoutConnection();

    void loadAllMINs_data();
    void loadAllMINs();
    void loadFailures_data();
    void loadFailures();

    void itemModel();
    void editTypeColumn_data();
    void editTypeColumn();
    void removeMIN();
    void lookUps();
    void mins_data();
    void mins();
    void minsLeakNoValidator();
    void combineMINs_data();
    void combineMINs();
    void copyModel();
    void setupView();

    void delegateCompletesNewMin_data();
    void delegateCompletesNewMin();
    void delegateCommitsOnce_data();
    void delegateCommitsOnce();

    void typeEditorRefusesDuplicateName_data();
    void typeEditorRefusesDuplicateName();
    void typeEditorTellsServerError_data();
    void typeEditorTellsServerError();
    void typeEditorKeepsPluginTypes();
    void typeEditorPickerHint();
};

// The order matters: the plug-ins are linked first, then the runtime tree is entered, and the
// schema comes last because it declares the types of the plug-ins it finds.
void TestMinModel::initTestCase()
{
    QVERIFY(runtime.isValid());
    for (const char* kind : Kinds) {
        const QString file = SorvTest::runtimePath("/plugins/minvalidator/lib%1check.so").arg(QLatin1String(kind));
        QVERIFY(!runtime.addPlugin(file, "plugins/minvalidator", SorvTest::RuntimeTree::Symlink).isEmpty());
    }
    inRuntime = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(runtime);
    QVERIFY(inRuntime->isValid());
    settings = std::make_unique<SorvTest::SettingsSandbox>(QStringLiteral("tst_minmodel"));

    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("minmodel"));
    SORV_REQUIRE_DATABASE(*db);
    applySchema();
    pluginTypeIds = db->scalar(QStringLiteral("SELECT GROUP_CONCAT(id) FROM sorvanite_mintypes")).toString();
    // Four ids joined by commas contain three of them. Fewer would mean that a plug-in was not
    // found and its type not declared.
    QCOMPARE(pluginTypeIds.count(QLatin1Char(',')), 3);
}

// Undoes the set-up in reverse: the database goes first, while settings and runtime tree are still
// in place.
void TestMinModel::cleanupTestCase()
{
    db.reset();
    settings.reset();
    inRuntime.reset();
}

// A failure ends only this helper. init() asks QTest::currentTestFailed() afterwards so as not to
// go on with a missing table.
void TestMinModel::applySchema()
{
    QString err;
    QVERIFY2(SorvTest::applyCoreSchema(err), qPrintable(err));
}

void TestMinModel::init()
{
    QVERIFY(db);
    // Points the default connection at the test database again, in case the test before ended
    // early while it was set to another database or account.
    db->configureDefault();
    // A test may have renamed a table; the schema brings it back.
    if (!db->scalar(QStringLiteral("SHOW TABLES LIKE 'sorvanite_materialhasmins'")).isValid()) {
        // loadFailures() leaves the table under this name if one of its checks ends it early.
        // Dropping it also frees the name for the next rename.
        QVERIFY(db->exec(QStringLiteral("DROP TABLE IF EXISTS broken")));
        applySchema();
        if (QTest::currentTestFailed())
            return;
    }
    // The server refuses to truncate a table that a foreign key refers to, so the checks are off
    // while the tables are emptied and on again before new rows go in.
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE sorvanite_materialhasmins")));
    QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE sorvanite_materials")));
    // Only the rows the schema declared for the plug-ins stay.
    QVERIFY(db->exec(QStringLiteral("DELETE FROM sorvanite_mintypes WHERE id NOT IN (%1)").arg(pluginTypeIds)));
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    // Guards the starting point: the four plug-in types and nothing else. The three rows added
    // below make seven, the number typeEditorPickerHint() expects in its list.
    QCOMPARE(db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_mintypes")).toInt(), 4);
    // A type of the user's own, and a name that two rows carry: the schema's
    // key keeps names unique, but the look-ups must not trust that a
    // catalogue changed by hand does.
    QVERIFY(db->exec(QStringLiteral("ALTER TABLE sorvanite_mintypes DROP INDEX IF EXISTS uq_name")));
    // Own is the type that no plug-in provides. Twice gets two ids, so a look-up by that name has
    // no single answer.
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_mintypes (name, description) VALUES"
                                    " ('Own', 'mine'), ('Twice', ''), ('Twice', '')")));
    // The MIN rows the tests insert belong to medium 1 or 2, and with the foreign keys back on
    // these have to exist.
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materials (id, title) VALUES (1, 'First'), (2, 'Second')")));

    thread = new VQueryThread;
    thread->start();
    QVERIFY(thread->waitForStart());
    // Qt allows a connection to be used only in the thread that created it. The thread is
    // therefore given the parameters of the default connection, not the connection itself.
    const VSqlDatabase def = VSqlDatabase::database();
    thread->dbSetup(def.databaseName(), def.userName(), def.password(), def.hostName(), def.driverName());
}

void TestMinModel::cleanup()
{
    // The thread is null when init() failed before creating it. Otherwise wait() has to return
    // before the delete, so that the object is not destroyed while it still runs.
    if (thread) {
        thread->cancelQuery();
        thread->quit();
        thread->wait();
        delete thread;
        thread = nullptr;
    }
    VSqlDatabase::database().close();
}

unsigned TestMinModel::typeId(const QString& name) const
{
    // MIN here is the SQL function: for the name Twice it picks the lower of the two ids. With no
    // such name the result is NULL, which toUInt() turns into 0, the value that stands for no
    // type.
    return db->scalar(QStringLiteral("SELECT MIN(id) FROM sorvanite_mintypes WHERE name='%1'").arg(name)).toUInt();
}

// Reads past the model, over the admin connection, so the outcome depends neither on the state of
// the default connection nor on what the model believes it has stored. Sorting by id gives the
// comparisons a fixed order.
QList<MinRow> TestMinModel::rows(unsigned materialsId) const
{
    QList<MinRow> list;
    QSqlQuery query(db->admin());
    query.prepare(QStringLiteral("SELECT id, mintypesId, min FROM sorvanite_materialhasmins WHERE materialsId=? ORDER BY id"));
    query.addBindValue(materialsId);
    if (query.exec()) {
        while (query.next())
            list << MinRow { query.value(0).toUInt(), query.value(1).toUInt(), query.value(2).toString() };
    }
    return list;
}

// Waits until every statement queued so far, and the look-ups its rows
// queued in turn, have delivered.
bool TestMinModel::flush()
{
    // The first round ends once what was queued before it has been delivered. Handling those rows
    // may have queued look-ups, which stand behind the first marker; the second round waits for
    // them.
    for (int round = 0; round < 2; ++round) {
        QObject marker;
        bool done = false;
        // The marker is the context of the connection, so the lambda is disconnected when the
        // round ends and cannot touch a dead flag. The signal is emitted for other receivers too,
        // hence the comparison with the marker.
        connect(thread, QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished), &marker,
                [&](QObject* receiver, const QVariant&, bool) {
                    if (receiver == &marker)
                        done = true;
                });
        thread->execQuery(&marker, QStringLiteral("flush"), QStringLiteral("SELECT 1"));
        // Waiting this way keeps the event loop running, without which the answers of the thread
        // would not be delivered at all.
        if (!QTest::qWaitFor([&] { return done; }, SorvTest::hangBound(10000)))
            return false;
    }
    return true;
}

// Picks the type of that name in the type editor the store opens.
void TestMinModel::chooseType(SorvTest::DialogAnswerer& answerer, const QString& name)
{
    // The lambda runs later, when the dialog opens within store(). It therefore holds its own copy
    // of the name.
    answerer.answerWith([name](QWidget* dialog) {
        part<QLineEdit>(dialog, "filterEdit")->setText(name);
        part<QPushButton>(dialog, "okButton")->click();
    });
}

// ---------------------------------------------------------------- MediumMIN

void TestMinModel::typeLookUp_data()
{
    QTest::addColumn<bool>("threaded");
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("idOfType"); // the type whose id is given or expected
    QTest::addColumn<QString>("expectedName");

    // The same cases run with and without the thread, since both ways have to end in the same
    // result. An empty idOfType means that no type is found: the id then stays 0 when looked up by
    // name.
    for (bool threaded : { false, true }) {
        const char* mode = threaded ? "thread" : "direct";
        QTest::addRow("%s: id of EAN", mode) << threaded << false << "" << "EAN" << "EAN";
        QTest::addRow("%s: id of own type", mode) << threaded << false << "" << "Own" << "Own";
        QTest::addRow("%s: unknown id", mode) << threaded << false << "" << "" << "";
        QTest::addRow("%s: name EAN", mode) << threaded << true << "EAN" << "EAN" << "EAN";
        QTest::addRow("%s: name ISBN-10", mode) << threaded << true << "ISBN-10" << "ISBN-10" << "ISBN-10";
        QTest::addRow("%s: unknown name", mode) << threaded << true << "Nope" << "" << "Nope";
        QTest::addRow("%s: name of two rows", mode) << threaded << true << "Twice" << "" << "Twice";
        // Surrounding blanks are expected to be gone from the name shown, yet the look-up finds
        // nothing and the id stays 0.
        QTest::addRow("%s: name with blanks", mode) << threaded << true << " EAN " << "" << "EAN";
        QTest::addRow("%s: blanks only", mode) << threaded << true << "   " << "" << "";
    }
}

void TestMinModel::typeLookUp()
{
    QFETCH(bool, threaded);
    QFETCH(bool, byName);
    QFETCH(QString, name);
    QFETCH(QString, idOfType);
    QFETCH(QString, expectedName);

    const unsigned expectedId = idOfType.isEmpty() ? 0 : typeId(idOfType);
    VQueryThread* use = threaded ? thread : nullptr;
    // 999 serves as an id without a type row. Such an id is kept as given, with an empty name,
    // which is why the line below expects it back instead of 0.
    const unsigned givenId = byName ? 0 : (expectedId ? expectedId : 999);
    const unsigned shownId = byName ? expectedId : givenId;

    // Goes through both ways to make a MIN, its own constructor and the model's addMIN(), and
    // holds them to the same result below.
    std::unique_ptr<MediumMIN> min(byName ? new MediumMIN(Ean, name, 7, use, nullptr)
                                          : new MediumMIN(Ean, givenId, 7, use, nullptr));
    MINModel model(use);
    MediumMIN* added = byName ? model.addMIN(Ean, name) : model.addMIN(Ean, givenId);
    // With the thread, ids and names are still open at this point. The direct variant has resolved
    // them already and needs no waiting.
    QVERIFY(!threaded || flush());

    for (const MediumMIN* m : { static_cast<const MediumMIN*>(min.get()), static_cast<const MediumMIN*>(added) }) {
        QCOMPARE(m->type(), shownId);
        QCOMPARE(m->typeName(), expectedName);
        QCOMPARE(m->min(), Ean);
    }
    QCOMPARE(min->rowId(), 7u);
    // The model is the parent of the MIN it adds and so deletes it; the pointer must not be used
    // longer than the model.
    QCOMPARE(added->parent(), &model);
    QCOMPARE(added->queryThread(), use);
}

void TestMinModel::detachedMinIgnoresLateAnswers()
{
    // Detached while its look-up is under way, a MIN resolves on its own and
    // the late answer of the thread does not overwrite that.
    MediumMIN min(thread, nullptr);
    min.setMIN(Ean);
    // Passing true asks for the missing half, here the id that belongs to the name. The answer is
    // on its way while the next line takes the thread away.
    min.setType(QStringLiteral("ISSN"), true);
    min.setThread(nullptr);
    QCOMPARE(min.type(), 0u);
    min.setType(QStringLiteral("EAN"), true);
    QCOMPARE(min.type(), typeId("EAN"));
    // Gives the late answer for ISSN its chance to arrive. If it were still taken, the checks
    // below would find the ISSN type instead of EAN.
    QVERIFY(flush());
    QCOMPARE(min.type(), typeId("EAN"));
    QCOMPARE(min.typeName(), QStringLiteral("EAN"));
}

// Giving a model a thread reaches the MINs it already holds as well as those added later. Taking
// it away is not passed on, so a caller that wants its MINs detached has to do that for them one
// by one.
void TestMinModel::modelHandsItsThread()
{
    MINModel model(nullptr);
    MediumMIN* first = model.addMIN();
    model.setThread(thread);
    MediumMIN* second = model.addMIN();
    QCOMPARE(first->queryThread(), thread);
    QCOMPARE(second->queryThread(), thread);

    // Detaching the model leaves its MINs on the thread.
    model.setThread(nullptr);
    QCOMPARE(first->queryThread(), thread);
    QCOMPARE(model.addMIN()->queryThread(), static_cast<VQueryThread*>(nullptr));
}

void TestMinModel::equality_data()
{
    QTest::addColumn<QString>("leftMin");
    QTest::addColumn<unsigned>("leftType");
    QTest::addColumn<QString>("leftName");
    QTest::addColumn<QString>("rightMin");
    QTest::addColumn<unsigned>("rightType");
    QTest::addColumn<QString>("rightName");
    QTest::addColumn<bool>("equal");

    // If both sides have an id, the ids decide and the names are ignored. If one id is 0, the
    // names decide. The number itself has to match exactly, upper and lower case included.
    QTest::newRow("same id") << "123" << 5u << "A" << "123" << 5u << "B" << true;
    QTest::newRow("other id") << "123" << 5u << "A" << "123" << 6u << "A" << false;
    QTest::newRow("one id missing, same name") << "123" << 5u << "A" << "123" << 0u << "A" << true;
    QTest::newRow("one id missing, other name") << "123" << 5u << "A" << "123" << 0u << "B" << false;
    QTest::newRow("other text") << "123" << 5u << "A" << "124" << 5u << "A" << false;
    QTest::newRow("case of text") << "12x" << 5u << "A" << "12X" << 5u << "A" << false;
}

void TestMinModel::equality()
{
    QFETCH(QString, leftMin);
    QFETCH(unsigned, leftType);
    QFETCH(QString, leftName);
    QFETCH(QString, rightMin);
    QFETCH(unsigned, rightType);
    QFETCH(QString, rightName);
    QFETCH(bool, equal);

    MediumMIN left(nullptr, nullptr);
    left.setMIN(leftMin);
    // With false nothing is looked up, so id and name can be set to values that do not belong
    // together, as the rows need it.
    left.setType(leftType, false);
    left.setType(leftName, false);
    left.setRowId(1);
    MediumMIN right(nullptr, nullptr);
    right.setMIN(rightMin);
    right.setType(rightType, false);
    right.setType(rightName, false);
    // The row id on the left and this mark on the right are set on one side alone, which shows
    // that neither counts for equality.
    right.setMarkForRemovel(true);
    QCOMPARE(left == right, equal);
    QCOMPARE(left != right, !equal);
}

// ---------------------------------------------------------------- storing

void TestMinModel::storeKeepsOneRowPerMin()
{
    // Covers the life of a row: the first store inserts it and notes its id in the MIN, a later
    // one updates the row with that id, and an id set back to 0 makes the store insert again.
    const unsigned ean = typeId("EAN");
    MINModel model(nullptr);
    MediumMIN* min = model.addMIN(QStringLiteral("4006381333931"), ean);
    QVERIFY(model.store(1));
    QList<MinRow> stored = rows(1);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(min->rowId(), stored.at(0).id);

    // A changed text updates the row the MIN was stored in.
    min->setMIN(Ean);
    QVERIFY(model.store(1));
    // Comparing the whole list shows two things at once: the id is the old one, and no second row
    // was added.
    QCOMPARE(rows(1), QList<MinRow>({ { stored.at(0).id, ean, Ean } }));

    // A store that was rolled back resets the row id; the next one inserts.
    db->exec(QStringLiteral("DELETE FROM sorvanite_materialhasmins"));
    // A row id of 0 means not stored. Left at the old id, the MIN would refer to a row that was
    // just deleted.
    min->setRowId(0);
    QVERIFY(model.store(1));
    stored = rows(1);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(min->rowId(), stored.at(0).id);
    QCOMPARE(stored.at(0).min, Ean);
}

void TestMinModel::storeRowsAsFound_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QList<MinRow>>("expected"); // id 0: any new id

    // The types 1 and 3 in these rows are placeholders. Real ids are known only once init() has
    // run, so the test replaces 1 by the id of EAN and the other by that of ISBN-10.
    QTest::newRow("unchanged writes nothing") << "unchanged" << QList<MinRow> { { 1, 1, Ean } };
    QTest::newRow("type changed") << "type" << QList<MinRow> { { 1, 3, Ean } };
    QTest::newRow("marked, by row id") << "marked" << QList<MinRow> {};
    // Without a row id the stored row can be found only by its content, the same text and type for
    // the same medium.
    QTest::newRow("marked, no row id") << "markedNoRow" << QList<MinRow> {};
    // Row 5, whose text is empty, is expected to go, while row 1 of the same medium and type
    // stays. That shows the delete is not made by type alone.
    QTest::newRow("emptied, no row id") << "empty" << QList<MinRow> { { 1, 1, Ean } };
    QTest::newRow("new beside stored") << "new" << QList<MinRow> { { 1, 1, Ean }, { 0, 3, Isbn } };
}

void TestMinModel::storeRowsAsFound()
{
    QFETCH(QString, scenario);
    QFETCH(QList<MinRow>, expected);

    // Type ids as the test expects them: EAN and ISBN-10 by the row order.
    const unsigned ean = typeId("EAN");
    const unsigned isbn = typeId("ISBN-10");
    for (MinRow& row : expected)
        row.type = row.type == 1 ? ean : isbn;

    // Both media get a row with the same type and text, so a statement that left out the medium
    // would show up in the check of medium 2 below.
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (id, materialsId, mintypesId, min) VALUES"
                                    " (1, 1, %1, '%2'), (2, 2, %1, '%2')").arg(ean).arg(Ean)));
    if (scenario == QLatin1String("empty"))
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (id, materialsId, mintypesId, min) VALUES"
                                        " (5, 1, %1, '')").arg(ean)));

    MINModel model(nullptr);
    if (scenario == QLatin1String("empty")) {
        model.addMIN(QString(), ean);
    } else if (scenario == QLatin1String("markedNoRow")) {
        // Added instead of loaded, so this MIN has no row id although a row with its content
        // exists.
        model.addMIN(Ean, ean)->setMarkForRemovel(true);
    } else {
        // The remaining scenarios start from the stored row, so the MIN knows its row id before it
        // is changed, marked or joined by a new one.
        QVERIFY(model.loadAllMINs(1));
        QCOMPARE(model.rowCount(), 1);
        MediumMIN* loaded = model.minFromIndex(model.index(0, 0));
        if (scenario == QLatin1String("type"))
            loaded->setType(isbn, true);
        if (scenario == QLatin1String("marked"))
            loaded->setMarkForRemovel(true);
        if (scenario == QLatin1String("new"))
            model.addMIN(Isbn, QStringLiteral("ISBN-10"));
    }
    QVERIFY(model.store(1));

    QList<MinRow> found = rows(1);
    // An expected id of 0 accepts whatever id the database gave. The loop stops at the shorter
    // list; a difference in length is left for the comparison after it.
    for (int i = 0; i < found.size() && i < expected.size(); ++i) {
        if (expected.at(i).id == 0)
            found[i].id = 0;
    }
    QCOMPARE(found, expected);
    // The other medium's row is never touched.
    QCOMPARE(rows(2), QList<MinRow>({ { 2, ean, Ean } }));
    // An empty MIN is not stored but treated as one to remove, and it carries the mark afterwards.
    if (scenario == QLatin1String("empty"))
        QVERIFY(model.minFromIndex(model.index(0, 0))->markForRemovel());
}

void TestMinModel::storeAsksForMissingType_data()
{
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QString>("choice"); // empty: the user cancels
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("rowsAfter");

    QTest::newRow("chosen") << false << "Own" << true << 1;
    QTest::newRow("cancelled") << false << "" << false << 0;
    // Cancelling is no failure for a marked MIN: it was going to be removed, so nothing remains
    // unwritten.
    QTest::newRow("marked, cancelled") << true << "" << true << 0;
}

void TestMinModel::storeAsksForMissingType()
{
    QFETCH(bool, marked);
    QFETCH(QString, choice);
    QFETCH(int, rowsAfter);

    MINModel model(nullptr);
    // "Twice" names two rows, so the name resolves nothing.
    MediumMIN* min = model.addMIN(QStringLiteral("X-1"), QStringLiteral("Twice"));
    min->setMarkForRemovel(marked);
    QCOMPARE(min->type(), 0u);

    // The answer has to be set up before store() is called, because the dialog opens and is
    // answered while that call is still running.
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    if (choice.isEmpty())
        answerer.reject();
    else
        chooseType(answerer, choice);
    QTEST(model.store(1), "result");
    // Exactly one question, and it comes from the type editor. Other dialogs would be rejected by
    // the answerer and show up in this count.
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().at(0).objectName, QStringLiteral("editMinTypes"));
    QCOMPARE(rows(1).size(), rowsAfter);
    // The chosen type has to reach both the MIN in memory and the row in the table.
    if (!choice.isEmpty()) {
        QCOMPARE(min->type(), typeId(choice));
        QCOMPARE(min->typeName(), choice);
        QCOMPARE(rows(1).at(0).type, typeId(choice));
    }
}

void TestMinModel::storeJudgesCheckDigit_data()
{
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("choice"); // the type picked when the store asks; empty: no question
    QTest::addColumn<bool>("stored");    // the number's row was loaded from the catalogue
    QTest::addColumn<QString>("error");  // empty: the store succeeds
    QTest::addColumn<int>("rowsAfter");

    const QString wrong13 = QStringLiteral("The check digit of 9780306406158 is wrong; it would be 7.");
    // The twelve digits before the last, weighted 1 and 3 in turn, add up to 93. The next multiple
    // of ten is 100, so 7 is right and the given 8 is wrong.
    QTest::newRow("wrong, with its type") << "9780306406158" << "EAN" << "" << false << wrong13 << 0;
    // A number without a type is still judged, and refused before the user is asked for one: the
    // row expects no dialog.
    QTest::newRow("wrong, without type") << "9780306406158" << "" << "" << false << wrong13 << 0;
    // "Twice" resolves nothing, so the store asks; the chosen type's rules apply.
    QTest::newRow("wrong, type chosen at storing")
        << "0306406153" << "Twice" << "ISBN-10" << false
        << "The check digit of 0306406153 is wrong; it would be 2." << 0;
    // For 030640615 the weights 10 down to 2 give 130. Up to 132, the next multiple of 11, it
    // takes 2, which is the check digit here; the row above ends in 3 and is refused.
    QTest::newRow("right, type chosen at storing") << "0306406152" << "Twice" << "ISBN-10" << false << "" << 1;
    // What the catalogue holds already is left as it is, not judged.
    QTest::newRow("wrong, stored before") << "9780306406158" << "EAN" << "" << true << "" << 1;
}

// Whoever hands a number to the store, it is judged by its check digit with
// the type it has or is given at storing; a wrong one is not written.
void TestMinModel::storeJudgesCheckDigit()
{
    QFETCH(QString, min);
    QFETCH(QString, typeName);
    QFETCH(QString, choice);
    QFETCH(bool, stored);
    QFETCH(QString, error);
    QFETCH(int, rowsAfter);

    MINModel model(nullptr);
    // A wrong number cannot come in through the store, so it is written straight into the table
    // and then loaded, which gives the MIN its row id.
    if (stored) {
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) "
                                        "VALUES (1, %1, '%2')").arg(typeId(typeName)).arg(min)));
        QVERIFY(model.loadAllMINs(1));
    } else {
        model.addMIN(min, typeName);
    }
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    if (!choice.isEmpty())
        chooseType(answerer, choice);

    QCOMPARE(model.store(1), error.isEmpty());
    // The error text is empty after a successful store, so one column can state both the result
    // and the message.
    QCOMPARE(model.storeError(), error);
    QCOMPARE(answerer.answered().size(), choice.isEmpty() ? 0 : 1);
    QCOMPARE(rows(1).size(), rowsAfter);
    if (rowsAfter == 1)
        QCOMPARE(rows(1).at(0).min, min);
}

void TestMinModel::storeGoesOnAfterFailure()
{
    // The first MIN's type is refused by the user; the second is still stored.
    MINModel model(nullptr);
    // Neither the text nor the name Nope leads to a type, so the store has to ask. It stands first
    // in the list, where giving up at once would keep the second MIN from being stored.
    model.addMIN(QStringLiteral("X-1"), QStringLiteral("Nope"));
    model.addMIN(Ean, QStringLiteral("EAN"));
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    answerer.reject();
    QVERIFY(!model.store(1));
    // The id is taken from the result itself, so only type and text are really compared. value()
    // yields a default row for an empty list, which lets the comparison fail in the normal way.
    QCOMPARE(rows(1), QList<MinRow>({ { rows(1).value(0).id, typeId("EAN"), Ean } }));
    QCOMPARE(rows(1).size(), 1);
    // The connection is left closed as it was found.
    QVERIFY(!VSqlDatabase::database().isOpen());
}

void TestMinModel::storeWithoutConnection()
{
    MINModel model(nullptr);
    model.addMIN(Ean, typeId("EAN"));
    // Passing false fetches the connection without opening it. QSqlDatabase objects of one name
    // share the connection, so the change made through this temporary object holds for the code
    // under test.
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).setDatabaseName(QStringLiteral("no_such_db"));
    QVERIFY(!model.store(1));
    QVERIFY(!model.loadAllMINs(1));
    // The database name has to be put back, as the default connection is shared with what follows.
    db->configureDefault();
    QVERIFY(rows(1).isEmpty());

    // An empty model stores nothing and succeeds.
    MINModel empty(nullptr);
    QVERIFY(empty.store(1));
}

// ---------------------------------------------------------------- loading

void TestMinModel::loadAllMINs_data()
{
    QTest::addColumn<bool>("threaded");
    QTest::newRow("direct") << false;
    QTest::newRow("thread") << true;
}

void TestMinModel::loadAllMINs()
{
    QFETCH(bool, threaded);
    const unsigned ean = typeId("EAN");
    const unsigned isbn = typeId("ISBN-10");
    // Id 4 is inserted before id 2, so the checks below can tell loading in the order of ids from
    // loading in the order of insertion.
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (id, materialsId, mintypesId, min) VALUES"
                                    " (4, 1, %1, '%2'), (2, 1, %3, '%4'), (3, 2, %1, '4006381333931')")
                         .arg(ean).arg(Ean).arg(isbn).arg(Isbn)));

    MINModel model(threaded ? thread : nullptr);
    MINModel other(threaded ? thread : nullptr);
    QVERIFY(model.loadAllMINs(1));
    QVERIFY(other.loadAllMINs(2));
    if (threaded) {
        // With the thread, a successful call means only that the query was queued. The rows cannot
        // be there before the event loop has run. The second model shows that answers reach the
        // model that asked.
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(flush());
    }
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(other.rowCount(), 1);
    const MediumMIN* first = model.minFromIndex(model.index(0, 0));
    const MediumMIN* second = model.minFromIndex(model.index(1, 0));
    QCOMPARE(first->rowId(), 2u);
    QCOMPARE(first->min(), Isbn);
    QCOMPARE(first->type(), isbn);
    QCOMPARE(first->typeName(), QStringLiteral("ISBN-10"));
    QCOMPARE(second->rowId(), 4u);
    QCOMPARE(second->typeName(), QStringLiteral("EAN"));

    // A second load appends; storing the doubled list writes no second row.
    QVERIFY(model.loadAllMINs(1));
    QVERIFY(!threaded || flush());
    // The list now holds two MINs for each row, both with that row's id. Storing has to lead back
    // to the same rows, not to new ones.
    QCOMPARE(model.rowCount(), 4);
    model.setThread(nullptr);
    QVERIFY(model.store(1));
    QCOMPARE(rows(1).size(), 2);
}

void TestMinModel::loadFailures_data()
{
    QTest::addColumn<bool>("threaded");
    QTest::newRow("direct") << false;
    QTest::newRow("thread") << true;
}

void TestMinModel::loadFailures()
{
    QFETCH(bool, threaded);
    QVERIFY(db->exec(QStringLiteral("RENAME TABLE sorvanite_materialhasmins TO broken")));
    MINModel model(threaded ? thread : nullptr);
    if (!threaded) {
        QVERIFY(!model.loadAllMINs(1));
    } else {
        QSignalSpy errors(thread, &VQueryThread::error);
        // The threaded form returns true although the load will fail, since the call only queues
        // the query. The failure is reported later through the thread's error signal.
        QVERIFY(model.loadAllMINs(1));
        // wait() notices only signals that arrive after it has begun and returns false for an
        // earlier one. The count covers the case where the error was already there.
        QVERIFY(errors.wait(10000) || errors.count() == 1);
        QVERIFY(errors.at(0).at(0).toString().startsWith(QLatin1String("Could not load MINs\n")));
    }
    QCOMPARE(model.rowCount(), 0);
    // Puts the table back for the tests that follow. If a check above ends the test early, init()
    // makes a new one.
    QVERIFY(db->exec(QStringLiteral("RENAME TABLE broken TO sorvanite_materialhasmins")));
}

// ---------------------------------------------------------------- item model

void TestMinModel::itemModel()
{
    MINModel model(nullptr);
    // Listens to the signals of the model and checks indexes, parents and row counts whenever the
    // test changes something.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 2);

    MediumMIN* typed = model.addMIN(Ean, QStringLiteral("EAN"));
    MediumMIN* untyped = model.addMIN(QStringLiteral("abc"), QStringLiteral("Nope"));
    QCOMPARE(model.rowCount(), 2);
    // An item has no rows of its own: the model is a flat table, and asking below one of its
    // indexes gives 0.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QVERIFY(!model.index(2, 0).isValid());
    QVERIFY(!model.index(0, 2).isValid());
    QVERIFY(!model.index(-1, 0).isValid());
    QVERIFY(!model.parent(model.index(0, 0)).isValid());
    QCOMPARE(model.minFromIndex(model.index(1, 1)), untyped);
    QCOMPARE(model.minFromIndex(QModelIndex()), static_cast<MediumMIN*>(nullptr));

    QCOMPARE(model.index(0, 0).data(), QVariant(Ean));
    // The type column answers by role: the id for editing, the name for display. A name without a
    // type row is still displayed, as the next line shows.
    QCOMPARE(model.index(0, 1).data(Qt::EditRole), QVariant(typeId("EAN")));
    QCOMPARE(model.index(1, 1).data(), QVariant(QStringLiteral("Nope")));
    QVERIFY(!model.index(0, 0).data(Qt::ToolTipRole).isValid());
    QVERIFY(!model.index(0, 0).data(Qt::ForegroundRole).isValid());
    QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);

    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("MIN"));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::EditRole).toString(), QStringLiteral("Type"));
    // Row headers count from 1, so section 5 reads 6. The section is not checked against the two
    // rows there are.
    QCOMPARE(model.headerData(5, Qt::Vertical), QVariant(6));

    // A change of a MIN repaints its whole row.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    untyped->setMarkForRemovel(true);
    // One change may be signalled more than once, so the number is left open and the last signal
    // is examined. It has to span columns 0 to 1 of row 1.
    QVERIFY(changed.count() >= 1);
    QCOMPARE(changed.last().at(0).value<QModelIndex>(), model.index(1, 0));
    QCOMPARE(changed.last().at(1).value<QModelIndex>(), model.index(1, 1));
    QCOMPARE(model.index(1, 1).data(Qt::ForegroundRole).value<QBrush>(), QBrush(QColor(200, 200, 200, 255)));

    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("123")));
    QCOMPARE(typed->min(), QStringLiteral("123"));
    // Writing is accepted for the edit role alone, which is the default in the call above.
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("x"), Qt::DisplayRole));
    QCOMPARE(typed->min(), QStringLiteral("123"));
}

void TestMinModel::editTypeColumn_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("type"); // name of the expected type row, empty: none
    QTest::addColumn<QString>("name");

    // The text 0 is taken as the number 0, not as a name: it clears the type and leaves the name
    // empty.
    QTest::newRow("text 0 clears") << QVariant(QStringLiteral("0")) << true << "" << "";
    QTest::newRow("number") << QVariant(0u) << true << "Own" << "Own"; // filled in below
    // For names setData() is expected to return false although name and, if known, id are taken
    // over. The result alone thus does not tell whether the MIN changed.
    QTest::newRow("name") << QVariant(QStringLiteral("ISSN")) << false << "ISSN" << "ISSN";
    QTest::newRow("unknown name") << QVariant(QStringLiteral("Nope")) << false << "" << "Nope";
}

void TestMinModel::editTypeColumn()
{
    QFETCH(QVariant, value);
    QFETCH(QString, type);
    QFETCH(QString, name);
    // The unsigned 0 in the data is a placeholder. init() inserts Own anew before this runs, so
    // its id can be looked up only here.
    if (value.type() == QVariant::UInt)
        value = typeId(type);

    MINModel model(nullptr);
    MediumMIN* min = model.addMIN(Ean, QStringLiteral("EAN"));
    QTEST(model.setData(model.index(0, 1), value), "result");
    QCOMPARE(min->type(), type.isEmpty() ? 0u : typeId(type));
    QCOMPARE(min->typeName(), name);
    QVERIFY(!model.setData(QModelIndex(), value));
}

void TestMinModel::removeMIN()
{
    MINModel model(nullptr);
    MINModel other(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    MediumMIN* first = model.addMIN(QStringLiteral("1"), 0u);
    MediumMIN* second = model.addMIN(QStringLiteral("2"), 0u);
    MediumMIN* foreign = other.addMIN(QStringLiteral("3"), 0u);
    // Follows its row when rows above it are removed, provided the model announces the removal
    // properly. It has to move from row 1 to row 0.
    const QPersistentModelIndex onSecond = model.index(1, 0);

    // A MIN that belongs to another model is refused, and so is an invalid index; neither may
    // change this model.
    QVERIFY(!model.removeMIN(foreign));
    QVERIFY(!model.removeMIN(QModelIndex()));
    QCOMPARE(model.rowCount(), 2);

    QPointer<MediumMIN> gone = first;
    QVERIFY(model.removeMIN(model.index(0, 0)));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.minFromIndex(model.index(0, 0)), second);
    QCOMPARE(onSecond.row(), 0);
    // Waits for the pointer to become null instead of checking it at once, so the model may delete
    // the MIN directly or later from the event loop.
    QTRY_VERIFY(gone.isNull());
}

void TestMinModel::lookUps()
{
    MINModel model(nullptr);
    QVERIFY(!model.min(QStringLiteral("EAN")));
    model.addMIN(QStringLiteral("0001"), QStringLiteral("ISSN"));
    MediumMIN* firstEan = model.addMIN(Ean, QStringLiteral("EAN"));
    model.addMIN(QStringLiteral("4006381333931"), QStringLiteral("EAN"));
    // Of two MINs of one type the first in the list is returned. The name is compared with its
    // case, and a type that does not occur gives null.
    QCOMPARE(model.min(QStringLiteral("EAN")), firstEan);
    QVERIFY(!model.min(QStringLiteral("ean")));
    QVERIFY(!model.min(QStringLiteral("UPC-A")));
}

void TestMinModel::mins_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("ISBN-10 as EAN") << QStringList { Isbn } << QStringList { "ISBN-10" } << "EAN"
                                    << QStringList { Ean };
    QTest::newRow("EAN as ISBN-10") << QStringList { Ean } << QStringList { "EAN" } << "ISBN-10"
                                    << QStringList { Isbn };
    // A number that already has the wanted type is handed out as it is, without being checked.
    // Other types go through a conversion.
    QTest::newRow("same type unchanged, even invalid") << QStringList { "12-3" } << QStringList { "EAN" } << "EAN"
                                                       << QStringList { "12-3" };
    QTest::newRow("not convertible") << QStringList { "X-1" } << QStringList { "Own" } << "EAN" << QStringList {};
    // What cannot be converted is left out, and the rest keeps the order of the model: X-1
    // disappears, the EAN comes first, then the converted ISBN-10.
    QTest::newRow("mixed, list order") << QStringList { "X-1", "4006381333931", Isbn }
                                       << QStringList { "Own", "EAN", "ISBN-10" } << "EAN"
                                       << QStringList { "4006381333931", Ean };
    QTest::newRow("empty model") << QStringList {} << QStringList {} << "EAN" << QStringList {};
}

void TestMinModel::mins()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, types);
    MINModel model(nullptr);
    for (int i = 0; i < texts.size(); ++i)
        model.addMIN(texts.at(i), types.at(i));
    QFETCH(QString, wanted);
    QTEST(model.mins(wanted), "expected");
}

void TestMinModel::minsLeakNoValidator()
{
    // Asked on every paint of a medium card: nothing may pile up.
    MINModel model(nullptr);
    model.addMIN(Isbn, QStringLiteral("ISBN-10"));
    // Both counts are taken after the MIN was added, so what the model makes for its content is
    // not mistaken for growth caused by the calls.
    const int children = model.children().size();
    const int validators = MINValidator::instanceCount();
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(model.mins(QStringLiteral("EAN")), QStringList { Ean });
    QCOMPARE(model.children().size(), children);
    QCOMPARE(MINValidator::instanceCount(), validators);
}

void TestMinModel::combineMINs_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << QStringList {} << QStringList {} << "";
    QTest::newRow("one") << QStringList { "1" } << QStringList { "EAN" } << "EAN: 1";
    // A MIN without a type name appears as the bare number, without a colon.
    QTest::newRow("without type name") << QStringList { "1", "2" } << QStringList { "EAN", "" } << "EAN: 1,\n2";
    QTest::newRow("three") << QStringList { "1", "2", "3" } << QStringList { "A", "B", "C" } << "A: 1,\nB: 2,\nC: 3";
    // At most three numbers are shown, and empty ones are passed over without using up a place: 1,
    // 3 and 4 appear, 5 is covered by the last line.
    QTest::newRow("five, second empty") << QStringList { "1", "", "3", "4", "5" } << QStringList { "A", "B", "C", "D", "E" }
                                        << "A: 1,\nC: 3,\nD: 4,\nmore";
    // Three numbers are shown here as well, and the last line is expected although the only MIN
    // left out is the empty one. The model holds four, while the row with three has no such line.
    QTest::newRow("four, one empty") << QStringList { "1", "2", "", "4" } << QStringList { "A", "B", "C", "D" }
                                     << "A: 1,\nB: 2,\nD: 4,\nmore";
    QTest::newRow("only empty ones") << QStringList { "", "" } << QStringList { "A", "B" } << "";
}

void TestMinModel::combineMINs()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, types);
    MINModel model(nullptr);
    for (int i = 0; i < texts.size(); ++i) {
        MediumMIN* min = model.addMIN();
        min->setMIN(texts.at(i));
        // With false the invented names A to E are set without asking the database for them.
        min->setType(types.at(i), false);
    }
    // Marked MINs count like the others.
    if (model.rowCount() > 0)
        model.minFromIndex(model.index(0, 0))->setMarkForRemovel(true);
    QTEST(model.combineMINs(), "expected");
    // Putting the text together must not change the model, for instance by dropping the empty
    // MINs.
    QCOMPARE(model.rowCount(), texts.size());
}

void TestMinModel::copyModel()
{
    MINModel model(thread);
    MediumMIN* a = model.addMIN();
    a->setMIN(Ean);
    a->setType(typeId("EAN"), false);
    a->setType(QStringLiteral("EAN"), false);
    a->setRowId(12);
    MediumMIN* b = model.addMIN();
    b->setMIN(QStringLiteral("X-1"));
    // The name is set without a look-up, so the id stays 0 although Own exists. The copy has to
    // take over this state instead of resolving it.
    b->setType(QStringLiteral("Own"), false);
    b->setMarkForRemovel(true);

    std::unique_ptr<MINModel> copy(model.copyModel());
    // The copy has no parent, so the caller owns it. The call is qualified because the model's own
    // parent(), which takes an index, hides the one of QObject.
    QVERIFY(!copy->QObject::parent());
    QCOMPARE(copy->queryThread(), static_cast<VQueryThread*>(nullptr));
    QCOMPARE(copy->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const MediumMIN* original = model.minFromIndex(model.index(row, 0));
        const MediumMIN* copied = copy->minFromIndex(copy->index(row, 0));
        QVERIFY(copied != original);
        QCOMPARE(copied->parent(), copy.get());
        QCOMPARE(copied->queryThread(), static_cast<VQueryThread*>(nullptr));
        QCOMPARE(copied->min(), original->min());
        QCOMPARE(copied->type(), original->type());
        QCOMPARE(copied->typeName(), original->typeName());
        QCOMPARE(copied->rowId(), original->rowId());
        QCOMPARE(copied->markForRemovel(), original->markForRemovel());
    }
    // The copy lives on its own.
    QSignalSpy changed(copy.get(), &QAbstractItemModel::dataChanged);
    copy->setData(copy->index(0, 0), QStringLiteral("other"));
    // One signal from the copy and the old text in the original show that the two share no MINs.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(a->min(), Ean);
}

void TestMinModel::setupView()
{
    MINModel model(nullptr);
    model.addMIN(Ean, QStringLiteral("EAN"));
    // A null view has to be accepted without effect; the real view below is set up by the same
    // model afterwards.
    model.setupView(nullptr);
    QTableView view;
    model.setupView(&view);
    QCOMPARE(view.model(), &model);
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(qobject_cast<DelegateMIN*>(view.itemDelegateForColumn(0)));
    auto* types = qobject_cast<VDelegateForeignKey*>(view.itemDelegateForColumn(1));
    QVERIFY(types);
    // The delegate of the type column holds a map from type id to name, filled while the view is
    // set up.
    QCOMPARE(types->keys().value(typeId("EAN")), QStringLiteral("EAN"));

    // New types reach the delegate on reload; a deleted view is passed over.
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_mintypes (name) VALUES ('Fresh')")));
    {
        // This view dies at the end of the block although the model has set it up. Reloading must
        // notice that and still reach the view that is left.
        QTableView gone;
        model.setupView(&gone);
    }
    model.reloadDelegates();
    QCOMPARE(types->keys().value(typeId("Fresh")), QStringLiteral("Fresh"));
}

// ---------------------------------------------------------------- delegate

void TestMinModel::delegateCompletesNewMin_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expectedMin");
    QTest::addColumn<QString>("expectedType");

    // Thirteen digits can only be an EAN; a wrong check digit stays for the
    // user to correct, and the type open with it.
    QTest::newRow("new, one type") << "" << "978-3-16-148410-0" << Ean << "EAN";
    QTest::newRow("new, wrong check digit") << "" << "9783161484109" << "9783161484109" << "";
    // Twelve digits could be an EAN without its check digit or a complete UPC-A. As a UPC-A the
    // number would have to end in 2, not 0, so the EAN remains, completed by a 0.
    QTest::newRow("new, two types, lacks its check digit") << "" << "978316148410" << Ean << "EAN";
    QTest::newRow("new, several types") << "" << "123" << "123" << "";
    // A type is filled in only for a MIN that had no number before. This one was an ISSN and stays
    // one, even though the new text is an EAN.
    QTest::newRow("existing keeps its type") << "0001" << Ean << Ean << "ISSN";
}

void TestMinModel::delegateCompletesNewMin()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);

    MINModel model(nullptr);
    MediumMIN* min = model.addMIN();
    min->setMIN(before);
    // Only the row for an existing MIN has a type beforehand; the others start with neither number
    // nor type.
    if (!before.isEmpty())
        min->setType(QStringLiteral("ISSN"), true);
    QWidget parent;
    DelegateMIN delegate(&parent);
    // The editor is a child of the widget as well as held here. Being declared later it is deleted
    // first, which takes it out of its parent, so it is not deleted twice.
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
    auto* edit = qobject_cast<QLineEdit*>(editor.get());
    QVERIFY(edit);
    QVERIFY(qobject_cast<MINValidator*>(const_cast<QValidator*>(edit->validator())));
    delegate.setEditorData(edit, model.index(0, 0));
    QCOMPARE(edit->text(), before);

    edit->setText(typed);
    delegate.setModelData(edit, &model, model.index(0, 0));
    QTEST(min->min(), "expectedMin");
    QTEST(min->typeName(), "expectedType");
    QFETCH(QString, expectedType);
    // Name and id have to be set together, so that storing the MIN later does not ask for its
    // type.
    QCOMPARE(min->type(), expectedType.isEmpty() ? 0u : typeId(expectedType));
}

void TestMinModel::delegateCommitsOnce_data()
{
    QTest::addColumn<bool>("byReturn");
    QTest::newRow("return") << true;
    QTest::newRow("focus change") << false;
}

void TestMinModel::delegateCommitsOnce()
{
    QFETCH(bool, byReturn);
    MINModel model(nullptr);
    model.addMIN(QStringLiteral("123"), 0u);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QTableView(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(view);
    layout->addWidget(other);
    model.setupView(view);
    window.show();
    window.activateWindow();
    // Keyboard focus is given only in an active window, and the focus checks below would time out
    // without it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Counts the writes to the model. Return closes the editor, which then loses the focus as
    // well, so the same text could be committed a second time.
    QSignalSpy writes(&model, &QAbstractItemModel::dataChanged);
    QList<int> hints;
    connect(view->itemDelegateForColumn(0), &QAbstractItemDelegate::closeEditor, this,
            [&](QWidget*, QAbstractItemDelegate::EndEditHint hint) { hints << int(hint); });

    view->setCurrentIndex(model.index(0, 0));
    view->edit(model.index(0, 0));
    // The view deletes the editor when editing ends. QPointer turns null at that moment, which is
    // what the test waits for below.
    QPointer<QLineEdit> edit = view->viewport()->findChild<QLineEdit*>();
    QVERIFY(edit);
    QTRY_VERIFY(edit->hasFocus());
    // A complete number, which the validator accepts.
    edit->setText(Ean);
    if (byReturn)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        other->setFocus();
    QTRY_VERIFY(edit.isNull());
    QCOMPARE(writes.count(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), Ean);
    QVERIFY(!hints.isEmpty());
    // No hint means that the view is not asked to open the editor of a neighbouring cell after the
    // commit.
    QCOMPARE(hints.first(), int(QAbstractItemDelegate::NoHint));
}

// ---------------------------------------------------------------- type editor

void TestMinModel::typeEditorRefusesDuplicateName_data()
{
    QTest::addColumn<QString>("edited"); // empty: a new type
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    QTest::newRow("new named like a plug-in type") << "" << "EAN" << "A MIN type named EAN already exists!";
    QTest::newRow("new named like an own type") << "" << "Own" << "A MIN type named Own already exists!";
    QTest::newRow("renamed to another type") << "Own" << "ISSN" << "A MIN type named ISSN already exists!";
    QTest::newRow("new, free name") << "" << "Mine" << "";
    // Keeping the name while editing must not count as a duplicate, so the name check has to leave
    // out the row being edited.
    QTest::newRow("kept own name") << "Own" << "Own" << "";
    QTest::newRow("empty name") << "" << "" << "An empty name is not allowed!";
}

void TestMinModel::typeEditorRefusesDuplicateName()
{
    QFETCH(QString, edited);
    QFETCH(QString, name);
    QFETCH(QString, error);

    const QString count = QStringLiteral("SELECT COUNT(*) FROM sorvanite_mintypes");
    const int before = db->scalar(count).toInt();
    EditMinTypes dialog(edited);
    QSignalSpy errors(&dialog, &VDialog::error);
    beginEditing(&dialog, edited);
    if (QTest::currentTestFailed())
        return;
    part<QLineEdit>(&dialog, "nameEdit")->setText(name);
    // This description is the trace of a save: after a success it has to be in the selected row,
    // after a refusal in none.
    part<QPlainTextEdit>(&dialog, "descriptionEdit")->setPlainText(QStringLiteral("changed"));
    part<QPushButton>(&dialog, "saveButton")->click();

    if (error.isEmpty()) {
        QCOMPARE(errors.count(), 0);
        // A new type adds one row; renaming or keeping a type changes its row and leaves the
        // number as it was.
        QCOMPARE(db->scalar(count).toInt(), before + (edited.isEmpty() ? 1 : 0));
        QCOMPARE(dialog.selectedName(), name);
        QCOMPARE(db->scalar(QStringLiteral("SELECT description FROM sorvanite_mintypes WHERE id=%1")
                                .arg(dialog.selectedId())).toString(), QStringLiteral("changed"));
    } else {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), error);
        QCOMPARE(db->scalar(count).toInt(), before);
        QCOMPARE(db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_mintypes WHERE description='changed'")).toInt(), 0);
    }
    QVERIFY(!VSqlDatabase::database().isOpen());
}

void TestMinModel::typeEditorTellsServerError_data()
{
    QTest::addColumn<QString>("edited");   // empty: a new type
    QTest::addColumn<QString>("refusal");  // "lookUp": the account may no longer read the types; else a trigger
    QTest::addColumn<QString>("serverSays");

    // These two rows take away the right to read, so the save already fails when it checks the
    // name. The two after them let that check pass and have a trigger refuse the write itself.
    QTest::newRow("new type, name check refused") << "" << "lookUp" << "SELECT command denied";
    QTest::newRow("renamed type, name check refused") << "Own" << "lookUp" << "SELECT command denied";
    QTest::newRow("new type, insert refused") << "" << "BEFORE INSERT" << "MIN types are closed";
    QTest::newRow("renamed type, update refused") << "Own" << "BEFORE UPDATE" << "MIN types are closed";
}

// The user reads what the server said, never the statement that was sent.
void TestMinModel::typeEditorTellsServerError()
{
    QFETCH(QString, edited);
    QFETCH(QString, refusal);
    QFETCH(QString, serverSays);

    // A separate account is used because its rights can be withdrawn while the admin connection
    // keeps its own, with which the test goes on to grant, look up and clean up.
    const QString login = db->addAccount(QStringLiteral("mintypes"));
    QVERIFY(!login.isEmpty());
    db->configureDefault(login);
    // Runs on each way out of the test, including a failed check. A trigger left behind would
    // refuse the inserts or updates of later tests.
    const auto restore = qScopeGuard([this] {
        db->exec(QStringLiteral("DROP TRIGGER IF EXISTS closed_mintypes"));
        db->configureDefault();
    });
    const QStringList before = db->checksums({ QStringLiteral("sorvanite_mintypes") });

    EditMinTypes dialog(edited);
    QSignalSpy errors(&dialog, &VDialog::error);
    beginEditing(&dialog, edited);
    if (QTest::currentTestFailed())
        return;
    // Refused once the list is shown: the save opens a connection of its own.
    if (refusal == QLatin1String("lookUp")) {
        QVERIFY(db->exec(QStringLiteral("REVOKE ALL PRIVILEGES ON `%1`.* FROM '%2'@'localhost'").arg(db->name(), login)));
        // Writing stays allowed and only reading is withdrawn, so the name check is what gets
        // refused, and the message has to come from there.
        QVERIFY(db->exec(QStringLiteral("GRANT INSERT, UPDATE ON `%1`.sorvanite_mintypes TO '%2'@'localhost'")
                             .arg(db->name(), login)));
        // The marks every store writes with its transaction.
        QVERIFY(db->exec(QStringLiteral("GRANT SELECT, INSERT, DELETE ON `%1`.%3 TO '%2'@'localhost'")
                             .arg(db->name(), login, VUnsureCommit::markTable())));
    } else {
        // The refusal column is put in as the time and event of the trigger. Raising SQLSTATE
        // 45000 makes the server abort the statement and report the given text, which the message
        // has to contain.
        QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER closed_mintypes %1 ON sorvanite_mintypes FOR EACH ROW "
                                        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'MIN types are closed'")
                             .arg(refusal)));
    }
    part<QLineEdit>(&dialog, "nameEdit")->setText(QStringLiteral("Mine"));
    part<QPushButton>(&dialog, "saveButton")->click();

    QCOMPARE(errors.count(), 1);
    const QString text = errors.at(0).at(0).toString();
    const QString intro = QStringLiteral("Could not add or update MIN type Mine\nError: ");
    QVERIFY2(text.startsWith(intro), qPrintable(text));
    QVERIFY2(text.contains(serverSays), qPrintable(text));
    // Fragments of the statements and of their placeholder. None of them may occur in the message.
    for (const char* statement : { "SELECT id", "INSERT INTO", "UPDATE sorvanite", "WHERE", ":name" })
        QVERIFY2(!text.contains(QLatin1String(statement)), qPrintable(text));
    // Equal checksums show that the refused save has changed nothing in the table, whichever step
    // was refused.
    QCOMPARE(db->checksums({ QStringLiteral("sorvanite_mintypes") }), before);
    QVERIFY(!VSqlDatabase::database().isOpen());
}

void TestMinModel::typeEditorKeepsPluginTypes()
{
    for (const QString& name : { QStringLiteral("EAN"), QStringLiteral("Own") }) {
        EditMinTypes dialog(name);
        QSignalSpy warnings(&dialog, &VDialog::warning);
        QCOMPARE(dialog.selectedName(), name);
        part<QPushButton>(&dialog, "editButton")->click();
        // EAN comes from a plug-in, Own from init(). For the first the edit button may only bring
        // a warning and has to leave the fields and the save button disabled; for the second it
        // enables them.
        const bool plugin = name == QLatin1String("EAN");
        QCOMPARE(warnings.count(), plugin ? 1 : 0);
        if (plugin)
            QCOMPARE(warnings.at(0).at(0).toString(), QStringLiteral("MIN Types, which are provided by a plugin can not be changed!"));
        QCOMPARE(part<DetailsWidgetNameDesc>(&dialog, "DetailsWidgetNameDesc")->isEnabled(), !plugin);
        QCOMPARE(part<QPushButton>(&dialog, "saveButton")->isEnabled(), !plugin);
    }
}

void TestMinModel::typeEditorPickerHint()
{
    EditMinTypes dialog(nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("editMinTypes"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add / Edit MIN Types"));
    // Four plug-in types and the three rows from init(); the two rows named Twice are both listed.
    QCOMPARE(dialog.findChild<QListView*>()->model()->rowCount(), 7);
    QSignalSpy errors(&dialog, &VDialog::error);
    // OK without a selection has to report an error and leave the id at 0. The cancel button then
    // ends the dialog as rejected, again with id 0.
    part<QPushButton>(&dialog, "okButton")->click();
    QCOMPARE(errors.count(), 1);
    // The name of the button is read from the dialog, so the expected text follows its label.
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Please select a MIN type or press %1 to abort")
                                                 .arg(part<QPushButton>(&dialog, "cancelButton")->text()));
    QCOMPARE(dialog.selectedId(), 0u);
    part<QPushButton>(&dialog, "cancelButton")->click();
    QCOMPARE(dialog.selectedId(), 0u);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// The views, editors and dialogs of these tests need the QApplication that this macro creates.
QTEST_MAIN(TestMinModel)
#include "tst_minmodel.moc"
