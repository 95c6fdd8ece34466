/*
 * Checks the person and medium-person classes and their list models against a real database, from
 * single look-ups by id or name up to storing and deleting the rows that link persons to a medium.
 * The tables are emptied and seeded again before a test runs, so expected ids can be written as
 * plain numbers. Much of it runs twice, once with statements executed at once and once through a
 * worker thread whose answers arrive by signal. In the threaded case a test has to wait for those
 * answers before it reads a result. What a store did is then read back from the link table with
 * separate SQL.
 */
#include "model/materialperson.h"
#include "model/materialpersonsmodel.h"
#include "model/person.h"
#include "model/personsmodel.h"

#include <catalogue.h>
#include <dialoganswerer.h>
#include <testdatabase.h>

#include <vdelegateforeignkey.h>
#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QPersistentModelIndex>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

#include <memory>
#include <hangbound.h>

namespace {

// Roles 1 Author, 2 Editor, 3 Artist; persons 1 Anna Miller, 2 Smith (no given
// name), 3 and 4 Tom Twin (twice), 5 Émile Ångström; media 1 and 2.
const char* const SeedStatements[] = {
    "INSERT INTO sorvanite_materialpersonsroles (id, name) VALUES (1, 'Author'), (2, 'Editor'), (3, 'Artist')",
    "INSERT INTO sorvanite_materialpersons (id, name, givenName) VALUES (1, 'Miller', 'Anna'), (2, 'Smith', ''),"
    " (3, 'Twin', 'Tom'), (4, 'Twin', 'Tom'), (5, '\xc3\x85ngstr\xc3\xb6m', '\xc3\x89mile')",
    "INSERT INTO sorvanite_materials (id, title) VALUES (1, 'First'), (2, 'Second')",
};

// The receiver of a spied signal, without touching the object, which may be
// gone by now.
QObject* receiverOf(const QList<QVariant>& signal)
{
    // The variant stores the pointer itself, so constData() is the address of a QObject* and one
    // dereference yields the receiver's address. That address is good for comparing only. The
    // first argument of the spied signal must be a QObject*, as it is for the three-argument
    // finished signal.
    return *static_cast<QObject* const*>(signal.at(0).constData());
}

// One row of the link table as links() reads it. Two links may agree in person and role, as rows 5
// and 6 in storeLinks() do, so only the id tells which row was changed or kept.
struct Link
{
    unsigned id;
    unsigned person;
    unsigned role;
};

}

// Qt Test runs the private slots in the order of their declaration and calls init() and cleanup()
// around each data row, not just once per function. A threaded row and a direct row of the same
// test therefore both begin with freshly seeded tables and a new worker thread.
class TestPersons : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SorvTest::TestDatabase> db;
    // Created in init() and deleted in cleanup(), so it lives for one data row. Tests may hand it
    // to models and persons on their own stack, since those are gone before cleanup() runs.
    VQueryThread* thread = nullptr;

    // The thread when the current row asks for one.
    VQueryThread* threadFor(bool threaded) const { return threaded ? thread : nullptr; }
    void applySchema();
    bool flush();
    bool settle(bool threaded);
    QList<Link> links(unsigned materialsId) const;
    void addThreadedColumn();

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void personLookUp_data();
    void personLookUp();
    void emptyLookUpsQueueNothing();
    void equality_data();
    void equality();
    void combine_data();
    void combine();
    void joinedTexts_data();
    void joinedTexts();
    void modelShape();
    void takePerson();
    void changesRepaintTheRow();
    void modelThreadAndPersonThreads();

    void roleLookUp_data();
    void roleLookUp();
    void loadAllPersons_data();
    void loadAllPersons();
    void storeLinks_data();
    void storeLinks();
    void changedRoleUpdatesItsOwnLink_data();
    void changedRoleUpdatesItsOwnLink();
    void unknownPersonsAndRoles();
    void catalogueEditorsChooseUnknowns();
    void copies();
    void roleColumn();
    void defaultConnectionLeftAsFound_data();
    void defaultConnectionLeftAsFound();
    void databaseFailures_data();
    void databaseFailures();
};

void TestPersons::initTestCase()
{
    // One database for the whole run; each test starts from the same rows.
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("persons"));
    SORV_REQUIRE_DATABASE(*db);
    applySchema();
}

void TestPersons::cleanupTestCase()
{
    db.reset();
}

// A failing QVERIFY2 leaves only this function, not its caller. A caller that goes on afterwards
// has to ask QTest::currentTestFailed() itself, as init() does.
void TestPersons::applySchema()
{
    QString err;
    QVERIFY2(SorvTest::applyCoreSchema(err), qPrintable(err));
}

void TestPersons::init()
{
    QVERIFY(db);
    // Repeated for each test because the connection row of databaseFailures() leaves the default
    // connection with a changed database name, and cleanup() only closes it.
    db->configureDefault();
    // A test may have dropped a table; the schema brings it back.
    if (!db->scalar(QStringLiteral("SHOW TABLES LIKE 'sorvanite_materialhaspersons'")).isValid()) {
        applySchema();
        if (QTest::currentTestFailed())
            return;
    }
    // The server refuses to truncate a table that a foreign key refers to, whatever the order of
    // the tables, so the checks are off for the truncation and on again before the seed rows go
    // in. Truncating also restarts the automatic ids: with five persons seeded, the next one
    // inserted gets id 6.
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    for (const char* table : { "sorvanite_materialhaspersons", "sorvanite_materialpersons",
                               "sorvanite_materialpersonsroles", "sorvanite_materials" })
        QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    // The seed statements carry the non-ASCII names as UTF-8 bytes, so they have to be decoded as
    // UTF-8 to reach the table as the same text the tests compare with.
    for (const char* sql : SeedStatements)
        QVERIFY(db->exec(QString::fromUtf8(sql)));

    // No modal editor unless a test asks for one: the user cancels.
    MaterialPerson::setPersonPicker([](MaterialPerson*, unsigned&, QString&, QString&) { return false; });
    MaterialPerson::setRolePicker([](MaterialPerson*, unsigned&, QString&) { return false; });

    // The worker gets the settings of the default connection, so direct and threaded statements
    // see the same tables. This has to follow configureDefault(), and it waits for the thread to
    // be running before the settings are passed.
    thread = new VQueryThread;
    thread->start();
    QVERIFY(thread->waitForStart());
    const VSqlDatabase def = VSqlDatabase::database();
    thread->dbSetup(def.databaseName(), def.userName(), def.password(), def.hostName(), def.driverName());
}

void TestPersons::cleanup()
{
    // The pickers are static and outlive a test, while some tests install lambdas that capture
    // their local variables by reference. Clearing them here keeps such a lambda from being called
    // after its variables are gone.
    MaterialPerson::setPersonPicker(nullptr);
    MaterialPerson::setRolePicker(nullptr);
    if (thread) {
        // The order matters: pending work is cancelled, the thread is told to end, and wait()
        // blocks until it has. Deleting a QThread that still runs aborts the program.
        thread->cancelQuery();
        thread->quit();
        thread->wait();
        delete thread;
        thread = nullptr;
    }
    // The closed row of defaultConnectionLeftAsFound() expects to find the connection closed, so
    // no test may pass an open one on to the next.
    VSqlDatabase::database().close();
}

// Waits until every statement queued so far has delivered its rows.
bool TestPersons::flush()
{
    // The marker serves as receiver of a harmless query put behind everything queued so far, so
    // its answer comes after theirs. It is also the context object of the connection: when the
    // function returns, even after a timeout, the connection goes with it and the lambda can't
    // write to the dead local flag.
    QObject marker;
    bool done = false;
    // The signal is overloaded, so the three-argument form has to be named. The connection is made
    // before the query is queued, or the answer could be missed. Answers meant for other receivers
    // pass through here too and are ignored.
    connect(thread, QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished), &marker,
            [&](QObject* receiver, const QVariant&, bool) {
                if (receiver == &marker)
                    done = true;
            });
    thread->execQuery(&marker, QStringLiteral("flush"), QStringLiteral("SELECT 1"));
    // qWaitFor() keeps processing events, which is what lets queued answers reach models and
    // persons. It returns false when the time runs out, so callers wrap the call in QVERIFY.
    return QTest::qWaitFor([&] { return done; }, SorvTest::hangBound(10000));
}

// Replies may queue further look-ups (a loaded row looks up its names and
// role), so a second flush waits for those too.
bool TestPersons::settle(bool threaded)
{
    // Two rounds cover one level of follow-up: the first delivers the link rows, whose persons
    // then queue their own look-ups, and the second waits for those. A look-up started by one of
    // these second answers would not be covered. Without a thread there is nothing to wait for.
    return !threaded || (flush() && flush());
}

// Reads the stored links of one medium over the admin connection, so the check doesn't depend on
// the state of the default one. The order by id makes expected lists predictable, with newly
// inserted links at the end. A query that fails gives an empty list, the same as a medium without
// links.
QList<Link> TestPersons::links(unsigned materialsId) const
{
    QList<Link> list;
    QSqlQuery query(db->admin());
    query.prepare(QStringLiteral("SELECT id, materialPersonsId, materialPersonsRolesId FROM sorvanite_materialhaspersons"
                                 " WHERE materialsId=? ORDER BY id"));
    query.addBindValue(materialsId);
    if (query.exec()) {
        while (query.next())
            list << Link { query.value(0).toUInt(), query.value(1).toUInt(), query.value(2).toUInt() };
    }
    return list;
}

void TestPersons::addThreadedColumn()
{
    QTest::addColumn<bool>("threaded");
}

// ---------------------------------------------------------------- Person

void TestPersons::personLookUp_data()
{
    // An id of 0 makes the test look up by names, any other value by id. The cells of a row must
    // follow the order in which the columns are added, with threaded first.
    addThreadedColumn();
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("givenName");
    QTest::addColumn<unsigned>("expectedId");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedGivenName");

    for (bool threaded : { false, true }) {
        const char* mode = threaded ? "thread" : "direct";
        QTest::addRow("%s: by id", mode) << threaded << 1u << QString() << QString() << 1u << "Miller" << "Anna";
        // An id that isn't in the table is kept, with both names empty. It isn't reset to 0.
        QTest::addRow("%s: by id, no such row", mode) << threaded << 99u << QString() << QString() << 99u << "" << "";
        QTest::addRow("%s: by names", mode) << threaded << 0u << "Miller" << "Anna" << 1u << "Miller" << "Anna";
        // The match ignores case, but the two names are treated differently: the name stays as
        // typed, miller, while the given name takes the spelling of the table, Anna.
        QTest::addRow("%s: by names, other case", mode)
            << threaded << 0u << "miller" << "anna" << 1u << "miller" << "Anna";
        QTest::addRow("%s: by names, no given name", mode) << threaded << 0u << "Smith" << "" << 2u << "Smith" << "";
        // Persons 3 and 4 share these names, so the look-up can't decide and leaves the id at 0
        // instead of taking the first hit. The names stay as given.
        QTest::addRow("%s: by names, not unique", mode) << threaded << 0u << "Twin" << "Tom" << 0u << "Twin" << "Tom";
        QTest::addRow("%s: by names, other given name", mode)
            << threaded << 0u << "Miller" << "Bob" << 0u << "Miller" << "Bob";
        QTest::addRow("%s: by names, outside ASCII", mode)
            << threaded << 0u << QString::fromUtf8("\xc3\x85ngstr\xc3\xb6m") << QString::fromUtf8("\xc3\x89mile") << 5u
            << QString::fromUtf8("\xc3\x85ngstr\xc3\xb6m") << QString::fromUtf8("\xc3\x89mile");
    }
}

void TestPersons::personLookUp()
{
    QFETCH(bool, threaded);
    QFETCH(unsigned, id);
    QFETCH(QString, name);
    QFETCH(QString, givenName);

    // With a thread the constructor only queues its statement, so the fields may be read only
    // after settle(). With a null thread the answer is there when the constructor returns.
    std::unique_ptr<Person> person(id ? new Person(id, threadFor(threaded), nullptr)
                                      : new Person(name, givenName, threadFor(threaded), nullptr));
    QVERIFY(settle(threaded));
    QTEST(person->id(), "expectedId");
    QTEST(person->name(), "expectedName");
    QTEST(person->givenName(), "expectedGivenName");

    // The same through a model, which hands its thread to the new person.
    PersonsModel model(threadFor(threaded));
    // The returned pointer belongs to the model, which the parent check below confirms, so the
    // test must not delete it.
    Person* added = id ? model.addPerson(id) : model.addPerson(name, givenName);
    QVERIFY(settle(threaded));
    QTEST(added->id(), "expectedId");
    QTEST(added->name(), "expectedName");
    QCOMPARE(added->parent(), &model);
}

void TestPersons::emptyLookUpsQueueNothing()
{
    QSignalSpy finished(thread, SIGNAL(finished(QObject*,QVariant,bool)));
    Person person(thread, nullptr);
    // The second argument false sets the id without a look-up, giving the person an id that the
    // blank name must then clear. The spy on changed is attached afterwards, so it counts only
    // what follows.
    person.setId(5, false);
    QSignalSpy changed(&person, &Person::changed);

    // Three blanks are trimmed to an empty name. That drops the old id 5 and reports a change, but
    // there is nothing to search for.
    person.setName(QStringLiteral("   "), true);
    QCOMPARE(person.id(), 0u);
    QVERIFY(person.name().isEmpty());
    QVERIFY(changed.count() >= 1);

    person.setId(0, true);
    // A statement queued by mistake would stand before the one from flush() and so be answered by
    // now. The spy always holds the answer to the flush itself, so the receivers are compared, not
    // the count. The marker it was sent to no longer exists, hence receiverOf().
    QVERIFY(flush());
    for (const QList<QVariant>& signal : qAsConst(finished))
        QVERIFY(receiverOf(signal) != &person);
}

void TestPersons::equality_data()
{
    QTest::addColumn<unsigned>("idA");
    QTest::addColumn<QString>("nameA");
    QTest::addColumn<unsigned>("idB");
    QTest::addColumn<QString>("nameB");
    QTest::addColumn<bool>("equal");

    // The ids decide as soon as one of them is set: 5 and 5 are equal despite other names, while 0
    // and 7 differ despite the same names. Only when both are 0 do the names count, and then case
    // matters, unlike in the look-up by names.
    QTest::newRow("same id, other names") << 5u << "Miller" << 5u << "Smith" << true;
    QTest::newRow("no ids, same names") << 0u << "Miller" << 0u << "Miller" << true;
    QTest::newRow("no ids, case differs") << 0u << "Miller" << 0u << "miller" << false;
    QTest::newRow("id and none, same names") << 0u << "Miller" << 7u << "Miller" << false;
    QTest::newRow("other ids, same names") << 6u << "Miller" << 7u << "Miller" << false;
}

void TestPersons::equality()
{
    QFETCH(unsigned, idA);
    QFETCH(QString, nameA);
    QFETCH(unsigned, idB);
    QFETCH(QString, nameB);
    QFETCH(bool, equal);

    Person a(nullptr, nullptr);
    // All setters run with the look-up turned off. Miller, Anna is person 1 in the seed, so a
    // look-up would replace the ids this row wants to compare.
    a.setId(idA, false);
    a.setName(nameA, QStringLiteral("Anna"), false);
    Person b(nullptr, nullptr);
    b.setId(idB, false);
    b.setName(nameB, QStringLiteral("Anna"), false);
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void TestPersons::combine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("givenName");
    QTest::addColumn<QString>("expected");

    // The short form keeps the first visible character of the given name, not the first code unit.
    // E followed by a combining accent is two code units, and the letter outside the basic plane
    // is a surrogate pair; cutting after one unit would lose the accent or leave half a character.
    // Without a given name there is no comma either.
    QTest::newRow("given name") << "Miller" << "Anna" << "Miller, A";
    QTest::newRow("no given name") << "Miller" << "" << "Miller";
    QTest::newRow("letter outside ASCII") << QString::fromUtf8("\xc3\x85ngstr\xc3\xb6m")
                                          << QString::fromUtf8("\xc3\x89mile")
                                          << QString::fromUtf8("\xc3\x85ngstr\xc3\xb6m, \xc3\x89");
    QTest::newRow("combining mark") << "Blanc" << QString::fromUtf8("E\xcc\x81mile")
                                    << QString::fromUtf8("Blanc, E\xcc\x81");
    QTest::newRow("outside the basic plane") << "Rune" << QString::fromUtf8("\xf0\x90\x90\x80rik")
                                             << QString::fromUtf8("Rune, \xf0\x90\x90\x80");
}

void TestPersons::combine()
{
    QFETCH(QString, name);
    QFETCH(QString, givenName);
    Person person(nullptr, nullptr);
    person.setName(name, givenName, false);
    QTEST(person.combine(), "expected");
}

// ---------------------------------------------------------------- PersonsModel

void TestPersons::joinedTexts_data()
{
    QTest::addColumn<bool>("material");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("persons");
    QTest::addColumn<QString>("combined");

    const QStringList all { "Anna Miller", "Smith", "Tom Twin", "Ute Vogel", "Wim Wolf" };
    // A plain model lists all its persons, a medium's model at most three. With four or five
    // persons the combined text ends in "and more", with exactly three it doesn't, while the list
    // of names is just cut to three with no sign of the rest.
    QTest::newRow("all persons of a plain model") << false << 5 << all
                                                  << "Miller, A and Smith and Twin, T and Vogel, U and Wolf, W";
    QTest::newRow("medium, three") << true << 3 << QStringList(all.mid(0, 3)) << "Miller, A and Smith and Twin, T";
    QTest::newRow("medium, four") << true << 4 << QStringList(all.mid(0, 3)) << "Miller, A and Smith and Twin, T and more";
    QTest::newRow("medium, five") << true << 5 << QStringList(all.mid(0, 3)) << "Miller, A and Smith and Twin, T and more";
    QTest::newRow("medium, none") << true << 0 << QStringList() << "";
}

void TestPersons::joinedTexts()
{
    QFETCH(bool, material);
    QFETCH(int, count);

    const QList<QPair<QString, QString>> names { { "Miller", "Anna" }, { "Smith", "" }, { "Twin", "Tom" },
                                                 { "Vogel", "Ute" }, { "Wolf", "Wim" } };
    std::unique_ptr<PersonsModel> model(material ? new MaterialPersonsModel(nullptr) : new PersonsModel(nullptr));
    for (int i = 0; i < count; ++i)
        model->addPerson(0, names.at(i).first, names.at(i).second);
    QTEST(model->persons(), "persons");
    QTEST(model->combinePersons(), "combined");
}

void TestPersons::modelShape()
{
    for (bool material : { false, true }) {
        std::unique_ptr<PersonsModel> model(material ? new MaterialPersonsModel(nullptr) : new PersonsModel(nullptr));
        // Attached while the model is still empty, so it also watches the insertions and the
        // removal below and reports a wrong sequence of model signals as a test failure.
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int columns = material ? 3 : 2;

        Person* anna = model->addPerson(1);
        model->addPerson(2);
        Person* twin = model->addPerson(0, QStringLiteral("Twin"), QStringLiteral("Tom"));
        anna->setMarkForRemovel(true);
        // Taking a person hands it to the caller, hence the delete. Smith leaves from the middle,
        // so Anna stays in row 0 and Twin moves from row 2 to row 1, where the checks below expect
        // him.
        delete model->takePerson(model->index(1, 0));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->columnCount(), columns);
        QVERIFY(!model->index(0, columns).isValid());
        QVERIFY(!model->index(2, 0).isValid());
        // The model is a flat table: a valid index has no child rows.
        QCOMPARE(model->rowCount(model->index(0, 0)), 0);

        QCOMPARE(model->data(model->index(0, 0)).toString(), QStringLiteral("Miller"));
        QCOMPARE(model->data(model->index(1, 1), Qt::EditRole).toString(), QStringLiteral("Tom"));
        QCOMPARE(model->personFromIndex(model->index(1, 1)), twin);
        QCOMPARE(model->indexFromPerson(twin), model->index(1, 0));
        // Marked rows are drawn grey in every column, the others as the view likes.
        const QBrush grey = model->data(model->index(0, columns - 1), Qt::ForegroundRole).value<QBrush>();
        QCOMPARE(grey.color(), QColor(200, 200, 200, 255));
        QCOMPARE(grey.style(), Qt::SolidPattern);
        QVERIFY(!model->data(model->index(1, 0), Qt::ForegroundRole).isValid());

        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::EditRole).toString(), QStringLiteral("Given Name"));
        // Section 2 exists only in the medium's model, so the plain one answers with an empty
        // text. The vertical header just counts from one and doesn't look at the number of rows:
        // section 4 gives 5 with two rows present.
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), material ? QStringLiteral("Role") : QString());
        QCOMPARE(model->headerData(4, Qt::Vertical).toInt(), 5);
        QVERIFY(!model->setData(model->index(0, 0), QStringLiteral("Other")));
    }
}

void TestPersons::takePerson()
{
    PersonsModel model(nullptr);
    Person* anna = model.addPerson(1);
    Person* smith = model.addPerson(2);
    Person* twin = model.addPerson(3);
    // The same object is added a second time and so stands in rows 0 and 3. Nothing filters
    // duplicates here.
    model.addPerson(anna);
    QCOMPARE(model.rowCount(), 4);

    Person stranger(nullptr, nullptr);
    QVERIFY(!model.takePerson(&stranger));
    QVERIFY(!model.takePerson(QModelIndex()));
    QCOMPARE(model.rowCount(), 4);

    // Taking Anna must remove both her rows. Twin's index then moves from row 2 to row 1 and keeps
    // its column, because one row above it went, while the index on her second entry in row 3
    // becomes invalid. Persistent indexes follow only if the model announces its removals
    // properly.
    const QPersistentModelIndex onTwin = model.index(2, 1);
    const QPersistentModelIndex onAnna = model.index(3, 0);
    QCOMPARE(model.takePerson(anna), anna);
    QCOMPARE(model.personList(), (QList<Person*> { smith, twin }));
    QCOMPARE(onTwin.row(), 1);
    QCOMPARE(onTwin.column(), 1);
    QVERIFY(!onAnna.isValid());

    // Out of the list, it no longer repaints rows of the model, but the model
    // still owns it until someone else takes it.
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    anna->setName(QStringLiteral("Other"), false);
    QCOMPARE(dataChanged.count(), 0);
    QCOMPARE(anna->parent(), &model);
    PersonsModel other(nullptr);
    // Adding it to another model changes the parent, so Anna is now deleted together with other
    // and not a second time with model.
    other.addPerson(anna);
    QCOMPARE(anna->parent(), &other);
}

void TestPersons::changesRepaintTheRow()
{
    MaterialPersonsModel model(thread);
    model.addPerson(1);
    MaterialPerson* person = model.addPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), QStringLiteral("Editor"));
    // The spy starts after both persons were added, so what it records comes from the answers to
    // their look-ups.
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);

    // The look-ups answer later; each answer repaints the whole row.
    QVERIFY(settle(true));
    QCOMPARE(person->id(), 1u);
    QCOMPARE(person->role(), 2u);
    QVERIFY(!dataChanged.isEmpty());
    for (const QList<QVariant>& signal : qAsConst(dataChanged)) {
        const QModelIndex from = signal.at(0).value<QModelIndex>();
        const QModelIndex to = signal.at(1).value<QModelIndex>();
        QCOMPARE(from.row(), to.row());
        QCOMPARE(from.column(), 0);
        QCOMPARE(to.column(), 2);
    }
    // The loop above would also pass if only the first person had been repainted. Row 1 is the
    // person found by names, whose id and role arrive later.
    QVERIFY(std::any_of(dataChanged.cbegin(), dataChanged.cend(),
                        [](const QList<QVariant>& s) { return s.at(0).value<QModelIndex>().row() == 1; }));
}

void TestPersons::modelThreadAndPersonThreads()
{
    MaterialPersonsModel model(thread);
    Person* first = model.addPerson(1);
    QCOMPARE(first->queryThread(), thread);

    // Without a thread the model's own statements run at once, while its
    // persons keep the thread they had.
    db->exec(QStringLiteral("INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId, materialPersonsRolesId)"
                            " VALUES (1, 2, 1)"));
    // Taking the thread away affects only the model and the persons it creates from now on. Anna
    // keeps her worker, while Smith, loaded next, gets none and so has his name at once, with no
    // settle().
    model.setThread(nullptr);
    QCOMPARE(first->queryThread(), thread);
    QVERIFY(model.loadAllPersons(1));
    QCOMPARE(model.rowCount(), 2);
    Person* loaded = model.personFromIndex(model.index(1, 0));
    // QCOMPARE needs both sides to have the same type, so a bare nullptr has to be cast.
    QCOMPARE(loaded->queryThread(), static_cast<VQueryThread*>(nullptr));
    QCOMPARE(loaded->name(), QStringLiteral("Smith"));

    // Rows the old thread still delivers to the model are not taken.
    thread->execQuery(&model, QStringLiteral("loadAllPersons"),
                      QStringLiteral("SELECT * FROM sorvanite_materialhaspersons"));
    QVERIFY(settle(true));
    QCOMPARE(model.rowCount(), 2);

    // A thread given again reaches every person.
    model.setThread(thread);
    for (Person* person : model.personList())
        QCOMPARE(person->queryThread(), thread);
}

// ---------------------------------------------------------------- MaterialPerson

void TestPersons::roleLookUp_data()
{
    addThreadedColumn();
    QTest::addColumn<unsigned>("role");
    QTest::addColumn<QString>("roleName");
    QTest::addColumn<unsigned>("expectedRole");
    QTest::addColumn<QString>("expectedRoleName");

    for (bool threaded : { false, true }) {
        const char* mode = threaded ? "thread" : "direct";
        // A null role name selects the look-up by id. As with persons, an unknown id is kept with
        // an empty name and an unknown name is kept with role 0. A name found in another case
        // keeps the typed spelling, artist, but blanks around it are removed.
        QTest::addRow("%s: by id", mode) << threaded << 2u << QString() << 2u << "Editor";
        QTest::addRow("%s: by id, no such role", mode) << threaded << 9u << QString() << 9u << "";
        QTest::addRow("%s: by name", mode) << threaded << 0u << "artist" << 3u << "artist";
        QTest::addRow("%s: by name, trimmed", mode) << threaded << 0u << "Editor " << 2u << "Editor";
        QTest::addRow("%s: unknown name", mode) << threaded << 0u << "Narrator" << 0u << "Narrator";
    }
}

void TestPersons::roleLookUp()
{
    QFETCH(bool, threaded);
    QFETCH(unsigned, role);
    QFETCH(QString, roleName);

    // The third argument picks the constructor: an unsigned is taken as role id, a QString as role
    // name. The person is found by names in both cases, so only the role differs between rows.
    std::unique_ptr<MaterialPerson> person(
        roleName.isNull() ? new MaterialPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), role, threadFor(threaded), nullptr)
                          : new MaterialPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), roleName, threadFor(threaded), nullptr));
    QVERIFY(settle(threaded));
    QCOMPARE(person->id(), 1u);
    QTEST(person->role(), "expectedRole");
    QTEST(person->roleName(), "expectedRoleName");
    // A row id of 0 means that the person isn't tied to a stored link yet.
    QCOMPARE(person->rowId(), 0u);

    // A role id given later replaces the name it had.
    person->setRole(1u, true);
    QVERIFY(settle(threaded));
    QCOMPARE(person->roleName(), QStringLiteral("Author"));
}

void TestPersons::loadAllPersons_data()
{
    addThreadedColumn();
    QTest::newRow("direct") << false;
    QTest::newRow("thread") << true;
}

void TestPersons::loadAllPersons()
{
    QFETCH(bool, threaded);
    // The ids are inserted out of order, and row 5 belongs to medium 2. Loading medium 1 must
    // therefore give rows 4, 7 and 9, in that order, behind the person added beforehand.
    QVERIFY(db->exec(QStringLiteral(
        "INSERT INTO sorvanite_materialhaspersons (id, materialsId, materialPersonsId, materialPersonsRolesId)"
        " VALUES (7, 1, 2, 3), (4, 1, 1, 1), (5, 2, 3, 1), (9, 1, 5, 2)")));

    MaterialPersonsModel model(threadFor(threaded));
    model.addPerson(QStringLiteral("Vogel"), QStringLiteral("Ute"), 0u);
    QVERIFY(model.loadAllPersons(1));
    QVERIFY(settle(threaded));

    // Earlier rows stay; the medium's links follow in the order of their ids.
    QCOMPARE(model.rowCount(), 4);
    // The fields are name, given name, role column and link id. The role column gives the number
    // once the role is known, so Anna shows 1 and not Author; the role name is checked separately
    // below. Vogel has neither role nor link, hence the empty field and the 0.
    const QStringList expected { "Vogel|Ute||0", "Miller|Anna|1|4", "Smith||3|7",
                                 QString::fromUtf8("\xc3\x85ngstr\xc3\xb6m|\xc3\x89mile|2|9") };
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        MaterialPerson* person = qobject_cast<MaterialPerson*>(model.personFromIndex(model.index(row, 0)));
        QVERIFY(person);
        rows << QStringList { model.data(model.index(row, 0)).toString(), model.data(model.index(row, 1)).toString(),
                              model.data(model.index(row, 2)).toString(), QString::number(person->rowId()) }
                    .join(QLatin1Char('|'));
        if (row > 0)
            QVERIFY(!person->roleName().isEmpty());
    }
    QCOMPARE(rows, expected);

    // Stored again unchanged, the links stay as they were.
    model.personFromIndex(model.index(0, 0))->setMarkForRemovel(true);
    // The result is read straight after the call in the threaded row too: store() does its work at
    // once even when the model has a thread.
    QVERIFY(model.store(1));
    QCOMPARE(links(1).size(), 3);
    QCOMPARE(links(2).size(), 1);
}

void TestPersons::storeLinks_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected"); // "person:role" of the medium's links after the store
    QTest::addColumn<bool>("result");

    // Medium 1 starts with Anna Miller as Author (row 4) and Smith as Editor,
    // twice (rows 5 and 6).
    QTest::newRow("new person found by names") << "add Miller/Anna as Artist" << "1:1 2:2 2:2 1:3" << true;
    QTest::newRow("link already there") << "add Miller/Anna as Author" << "1:1 2:2 2:2" << true;
    QTest::newRow("loaded person marked") << "mark row 4" << "2:2 2:2" << true;
    // A person added by name has no link id, so its removal goes by medium, person and role and
    // takes both of Smith's rows, 5 and 6. The loaded person in the row before knows its link id
    // and loses only that row.
    QTest::newRow("new person marked") << "mark new Smith as Editor" << "1:1" << true;
    QTest::newRow("unknown person marked, picker cancelled") << "mark new Nobody as Editor" << "1:1 2:2 2:2" << true;
    // Link 4 is changed in place: the list still has three entries, and 1:2 stands first because
    // the id stayed the same.
    QTest::newRow("loaded person with another role") << "role row 4 Editor" << "1:2 2:2 2:2" << true;
}

void TestPersons::storeLinks()
{
    QFETCH(QString, action);
    // Row 8 ties the same person and role to medium 2 as row 4 does to medium 1. It must survive
    // all actions, which shows that a removal or change stays within the medium that is stored.
    QVERIFY(db->exec(QStringLiteral(
        "INSERT INTO sorvanite_materialhaspersons (id, materialsId, materialPersonsId, materialPersonsRolesId)"
        " VALUES (4, 1, 1, 1), (5, 1, 2, 2), (6, 1, 2, 2), (8, 2, 1, 1)")));
    int pickerCalls = 0;
    MaterialPerson::setPersonPicker([&](MaterialPerson*, unsigned&, QString&, QString&) {
        ++pickerCalls;
        return false;
    });

    MaterialPersonsModel model(nullptr);
    // The text must match the data table word for word. An action without a branch here would
    // leave the model empty and fail the row count at the end.
    if (action == QLatin1String("add Miller/Anna as Artist")) {
        model.addPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), QStringLiteral("Artist"));
    } else if (action == QLatin1String("add Miller/Anna as Author")) {
        model.addPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), 1u);
    } else if (action == QLatin1String("mark row 4")) {
        QVERIFY(model.addPerson(1u, 1u, 4u));
        model.personFromIndex(model.index(0, 0))->setMarkForRemovel(true);
    } else if (action == QLatin1String("mark new Smith as Editor")) {
        model.addPerson(QStringLiteral("Smith"), QString(), QStringLiteral("Editor"))->setMarkForRemovel(true);
    } else if (action == QLatin1String("mark new Nobody as Editor")) {
        model.addPerson(QStringLiteral("Nobody"), QString(), 2u)->setMarkForRemovel(true);
    } else if (action == QLatin1String("role row 4 Editor")) {
        QVERIFY(model.addPerson(1u, 1u, 4u));
        QVERIFY(model.setData(model.index(0, 2), 2u));
    }

    QTEST(model.store(1), "result");
    QStringList stored;
    for (const Link& link : links(1))
        stored << QStringLiteral("%1:%2").arg(link.person).arg(link.role);
    QTEST(stored.join(QLatin1Char(' ')), "expected");
    QCOMPARE(links(2).size(), 1);
    // The persons editor may be asked for only when the names led to no person. Miller and Smith
    // are found without it, so only Nobody counts one call.
    QCOMPARE(pickerCalls, action.contains(QLatin1String("Nobody")) ? 1 : 0);
    // Marked persons stay in the model after their links went.
    QCOMPARE(model.rowCount(), 1);
}

void TestPersons::changedRoleUpdatesItsOwnLink_data()
{
    addThreadedColumn();
    QTest::newRow("direct") << false;
    QTest::newRow("thread") << true;
}

void TestPersons::changedRoleUpdatesItsOwnLink()
{
    QFETCH(bool, threaded);
    MaterialPersonsModel model(threadFor(threaded));
    MaterialPerson* person = model.addPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), QStringLiteral("Author"));
    QVERIFY(settle(threaded));
    // This first store creates the link and gives the person its row id. The second store below
    // relies on it to change that row instead of adding another.
    QVERIFY(model.store(1));
    QCOMPARE(links(1).size(), 1);

    person->setRole(QStringLiteral("Editor"), true);
    // The new role is given by name, and its id arrives with the answer. Storing before that would
    // work with a role that isn't looked up yet.
    QVERIFY(settle(threaded));
    QVERIFY(model.store(1));
    const QList<Link> stored = links(1);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().person, 1u);
    QCOMPARE(stored.first().role, 2u);
    QCOMPARE(person->rowId(), stored.first().id);

    // And a removal afterwards takes exactly that row.
    person->setMarkForRemovel(true);
    QVERIFY(model.store(1));
    QVERIFY(links(1).isEmpty());
}

void TestPersons::unknownPersonsAndRoles()
{
    // The picker plays the persons editor: the user creates the person there.
    MaterialPerson* askedFor = nullptr;
    // The arguments are references through which the picker hands its choice back; returning true
    // makes it count. The new person comes after the five seeded ones, hence the check for an id
    // above 5.
    MaterialPerson::setPersonPicker([&](MaterialPerson* person, unsigned& id, QString& name, QString& givenName) {
        askedFor = person;
        if (!db->exec(QStringLiteral("INSERT INTO sorvanite_materialpersons (name, givenName) VALUES ('Vogel', 'Ute')")))
            return false;
        id = db->scalar(QStringLiteral("SELECT MAX(id) FROM sorvanite_materialpersons")).toUInt();
        name = QStringLiteral("Vogel");
        givenName = QStringLiteral("Ute");
        return true;
    });
    bool chooseRole = false;
    MaterialPerson::setRolePicker([&](MaterialPerson*, unsigned& id, QString& name) {
        if (!chooseRole)
            return false;
        id = 3;
        name = QStringLiteral("Artist");
        return true;
    });

    MaterialPersonsModel model(nullptr);
    // The misspelt Vogl finds nobody, so the person starts with id 0 and has to be asked for.
    // After the choice it carries the name from the picker, Vogel.
    MaterialPerson* ute = model.addPerson(QStringLiteral("Vogl"), QStringLiteral("Ute"), 1u);
    MaterialPerson* anna = model.addPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), QStringLiteral("Narrator"));
    QCOMPARE(ute->id(), 0u);
    QCOMPARE(anna->role(), 0u);

    // The role nobody picks fails that person's store; the others are stored.
    QVERIFY(!model.store(1));
    // One failing person makes the whole store return false, but it doesn't undo or stop the
    // others: Ute's link is written although Anna's role stays unknown.
    QCOMPARE(askedFor, ute);
    QCOMPARE(ute->name(), QStringLiteral("Vogel"));
    QVERIFY(ute->id() > 5u);
    QCOMPARE(links(1).size(), 1);
    QCOMPARE(links(1).first().person, ute->id());

    chooseRole = true;
    askedFor = nullptr;
    QVERIFY(model.store(1));
    // Ute got her id in the first attempt, so the persons picker isn't called again. Her link
    // isn't doubled either: the total is two with Anna's.
    QVERIFY(!askedFor);
    QCOMPARE(anna->role(), 3u);
    QCOMPARE(anna->roleName(), QStringLiteral("Artist"));
    QCOMPARE(links(1).size(), 2);
}

void TestPersons::catalogueEditorsChooseUnknowns()
{
    // The user picks the first of the two persons named Tom Twin in the
    // persons editor, then cancels the roles editor.
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // Answers are used in the order given: this one for the persons editor, the reject() below for
    // the roles editor. It must close the dialog on both paths, because store() waits for the
    // modal dialog to end.
    answerer.answerWith([](QWidget* dialog) {
        QTableView* view = dialog->findChild<QTableView*>();
        QAbstractButton* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"));
        // A hidden column has no visible area to click on, so the first visible one is searched
        // for.
        int column = 0;
        while (view && column < view->model()->columnCount() && view->isColumnHidden(column))
            ++column;
        if (!view || !ok || view->model()->rowCount() == 0) {
            static_cast<QDialog*>(dialog)->reject();
            return;
        }
        const QModelIndex first = view->model()->index(0, column);
        // visualRect() is relative to the viewport, so the row has to be scrolled into view before
        // the click can hit it.
        view->scrollTo(first);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(first).center());
        ok->click();
    });
    answerer.reject();
    // Without a picker the class falls back to the catalogue's own dialogs, replacing the refusing
    // ones from init().
    MaterialPerson::setPersonPicker(nullptr);
    MaterialPerson::setRolePicker(nullptr);

    MaterialPersonsModel model(nullptr);
    MaterialPerson* twin = model.addPerson(QStringLiteral("Twin"), QStringLiteral("Tom"), QStringLiteral("Narrator"));
    QCOMPARE(twin->id(), 0u);
    QVERIFY(!model.store(1));

    const QList<SorvTest::DialogAnswerer::Record> answered = answerer.answered();
    QCOMPARE(answered.size(), 2);
    QCOMPARE(answered.at(0).className, QStringLiteral("EditMaterialPersons"));
    QCOMPARE(answered.at(1).className, QStringLiteral("EditRoles"));
    for (const SorvTest::DialogAnswerer::Record& record : answered)
        QVERIFY2(record.failure.isEmpty(), qPrintable(record.failure));
    // Both persons have the same names, so which of them the editor lists first isn't fixed, and
    // either id is accepted.
    QVERIFY2(twin->id() == 3u || twin->id() == 4u, qPrintable(QString::number(twin->id())));
    QCOMPARE(twin->name(), QStringLiteral("Twin"));
    QCOMPARE(twin->givenName(), QStringLiteral("Tom"));
    QCOMPARE(twin->role(), 0u);
    QVERIFY(links(1).isEmpty());
}

void TestPersons::copies()
{
    QVERIFY(db->exec(QStringLiteral(
        "INSERT INTO sorvanite_materialhaspersons (id, materialsId, materialPersonsId, materialPersonsRolesId)"
        " VALUES (4, 1, 1, 1), (5, 1, 2, 2)")));
    MaterialPersonsModel model(thread);
    QVERIFY(model.loadAllPersons(1));
    QVERIFY(settle(true));
    QCOMPARE(model.rowCount(), 2);
    auto second = qobject_cast<MaterialPerson*>(model.personFromIndex(model.index(1, 0)));
    second->setMarkForRemovel(true);

    // The copy has no parent, so the caller owns it. It has no thread either, so its later
    // statements run directly. Its persons are new objects but keep the link ids and the marks, so
    // the copy can stand in for the original on the same medium.
    std::unique_ptr<MaterialPersonsModel> copy(model.copyModel());
    QVERIFY(!copy->parent());
    QVERIFY(!copy->queryThread());
    QCOMPARE(copy->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        auto source = qobject_cast<MaterialPerson*>(model.personFromIndex(model.index(row, 0)));
        auto copied = qobject_cast<MaterialPerson*>(copy->personFromIndex(copy->index(row, 0)));
        QVERIFY(copied && copied != source);
        QCOMPARE(copied->parent(), copy.get());
        QVERIFY(!copied->queryThread());
        QCOMPARE(copied->id(), source->id());
        QCOMPARE(copied->roleName(), source->roleName());
        QCOMPARE(copied->rowId(), source->rowId());
        QCOMPARE(copied->markForRemovel(), source->markForRemovel());
        QVERIFY(*copied == *source);
    }

    // A copy of a person links the same person to another medium.
    MaterialPersonsModel track(nullptr);
    QVERIFY(!track.addCopyOfPerson(nullptr));
    // Unlike copyModel(), this drops the link id and the mark. Smith is marked and tied to link 5
    // of medium 1; carried over, these would make the store for medium 2 act on the wrong link or
    // remove one instead of adding it.
    QVERIFY(track.addCopyOfPerson(second));
    auto added = qobject_cast<MaterialPerson*>(track.personFromIndex(track.index(0, 0)));
    QCOMPARE(added->rowId(), 0u);
    QVERIFY(!added->markForRemovel());
    QCOMPARE(added->roleName(), QStringLiteral("Editor"));
    QVERIFY(track.store(2));
    QCOMPARE(links(2).size(), 1);
    QCOMPARE(links(2).first().person, 2u);
    QCOMPARE(links(1).size(), 2);
}

void TestPersons::roleColumn()
{
    MaterialPersonsModel model(nullptr);
    MaterialPerson* person = model.addPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), QStringLiteral("Author"));
    model.addPerson(QStringLiteral("Vogel"), QStringLiteral("Ute"), QStringLiteral("Narrator"));
    const QModelIndex role = model.index(0, 2);
    QVERIFY(model.flags(role) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("Narrator"));
    // The column offers no value for editing, only for display, although setData() accepts the
    // edit role.
    QVERIFY(!model.data(role, Qt::EditRole).isValid());

    // A choice sets the id only; the delegate shows it by name.
    QVERIFY(model.setData(role, QVariant(3u), Qt::EditRole));
    QVERIFY(!model.setData(role, QVariant(2u), Qt::DisplayRole));
    QVERIFY(!model.setData(model.index(0, 1), QVariant(2u), Qt::EditRole));
    QCOMPARE(person->role(), 3u);
    QCOMPARE(person->roleName(), QStringLiteral("Author"));
    QCOMPARE(model.data(role).toUInt(), 3u);

    QTableView view;
    view.setModel(&model);
    model.addItemDelegates(&view);
    auto delegate = qobject_cast<VDelegateForeignKey*>(view.itemDelegateForColumn(2));
    QVERIFY(delegate);
    QCOMPARE(delegate->parent(), &view);
    QVERIFY(!view.itemDelegateForColumn(1));
    // The delegate turns the 3 from the model into Artist, the current name, not the outdated one
    // kept by the person.
    QCOMPARE(delegate->displayText(model.data(role), QLocale()), QStringLiteral("Artist"));
    // Nothing is checked afterwards: getting through the call with a null view is the test.
    model.addItemDelegates(nullptr);
}

void TestPersons::defaultConnectionLeftAsFound_data()
{
    QTest::addColumn<bool>("openBefore");
    QTest::newRow("closed") << false;
    QTest::newRow("open") << true;
}

void TestPersons::defaultConnectionLeftAsFound()
{
    QFETCH(bool, openBefore);
    // This handle refers to the same connection that the tested classes use, so isOpen() shows
    // what they left behind. They must open it when it is closed and close it again, but must not
    // close one they found open.
    VSqlDatabase def = VSqlDatabase::database();
    if (openBefore)
        QVERIFY(def.open());

    MaterialPersonsModel model(nullptr);
    MaterialPerson* person = model.addPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), QStringLiteral("Author"));
    QCOMPARE(def.isOpen(), openBefore);
    QCOMPARE(person->id(), 1u);
    QCOMPARE(person->role(), 1u);
    QVERIFY(model.store(1));
    QCOMPARE(def.isOpen(), openBefore);
    const Person smith(2, nullptr, nullptr);
    QCOMPARE(smith.name(), QStringLiteral("Smith"));
    QCOMPARE(def.isOpen(), openBefore);
    QVERIFY(model.loadAllPersons(1));
    QCOMPARE(def.isOpen(), openBefore);
    // Loading appends without comparing: Anna's link, stored just before, comes in as a second row
    // beside the person added by hand.
    QCOMPARE(model.rowCount(), 2);
}

void TestPersons::databaseFailures_data()
{
    addThreadedColumn();
    QTest::addColumn<QString>("breakage");
    QTest::newRow("direct, link table gone") << false << "drop";
    QTest::newRow("thread, link table gone") << true << "drop";
    QTest::newRow("direct, no connection") << false << "connection";
}

void TestPersons::databaseFailures()
{
    QFETCH(bool, threaded);
    QFETCH(QString, breakage);

    MaterialPersonsModel model(threadFor(threaded));
    MaterialPerson* person = model.addPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), 1u);
    // The look-ups have to be finished before anything is broken, or the failures below could come
    // from a person without an id.
    QVERIFY(settle(threaded));
    QCOMPARE(person->id(), 1u);

    if (breakage == QLatin1String("drop")) {
        QVERIFY(db->exec(QStringLiteral("DROP TABLE sorvanite_materialhaspersons")));
    } else {
        VSqlDatabase def = VSqlDatabase::database();
        // Closed before the name is changed, because a connection that is already open would go on
        // using the old database.
        def.close();
        def.setDatabaseName(db->name() + QStringLiteral("_missing"));
    }

    QSignalSpy threadErrors(thread, &VQueryThread::error);
    QSignalSpy finished(thread, SIGNAL(finished(QObject*,QVariant,bool)));
    QSignalSpy modelErrors(&model, &MaterialPersonsModel::error);
    // With a thread the load only reports that it was queued, hence true; its failure shows up
    // later by signal. Without one it fails at once. The store runs directly in both cases and
    // returns false.
    QCOMPARE(model.loadAllPersons(1), threaded);
    QVERIFY(!model.store(1));
    // Called alone, they use the connection as they find it.
    if (breakage == QLatin1String("drop")) {
        // Unlike load and store, these calls don't open the connection. It is opened here so that
        // they fail on the dropped table and not on a closed connection.
        QVERIFY(VSqlDatabase::database().open());
    } else {
        // insert() and remove() each prepare a query on the closed connection and so cause one
        // warning each. An expected message that doesn't appear fails the test, so there must be
        // exactly two.
        QTest::ignoreMessage(QtWarningMsg, "QSqlQuery::prepare: database not open");
        QTest::ignoreMessage(QtWarningMsg, "QSqlQuery::prepare: database not open");
    }
    QVERIFY(!person->insert(1));
    QVERIFY(!person->remove(1));
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(modelErrors.isEmpty());

    if (threaded) {
        // The load reports through the thread, with its own translated text.
        QVERIFY(flush());
        // Exactly one error, although the store failed as well: only the queued load reports
        // through the thread, and the model's own error signal stays silent.
        QCOMPARE(threadErrors.count(), 1);
        const QString text = threadErrors.first().first().toString();
        QVERIFY2(text.startsWith(QLatin1String("Could not load persons.\n")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("sorvanite_materialhaspersons")), qPrintable(text));
        // The spy also holds the answer to the flush, so the one addressed to the model is picked
        // by its receiver. Its third argument is false for the failed statement.
        const auto ofModel = std::find_if(finished.cbegin(), finished.cend(), [&](const QList<QVariant>& s) {
            return receiverOf(s) == &model;
        });
        QVERIFY(ofModel != finished.cend());
        QCOMPARE(ofModel->at(2).toBool(), false);
        QCOMPARE(model.rowCount(), 1);
    }
}

// The tests open views and dialogs, so the main function made here has to create a widget
// application. The class with Q_OBJECT is declared in a source file, which is why the moc output
// is included at the end.
QTEST_MAIN(TestPersons)
#include "tst_persons.moc"
