// The schema service against the private server: column DDL, creation of a
// module, constraint texts, upgrades and the refusals that write nothing.

#include "vsqldatabase.h"
#include "vsqlfield.h"
#include "vsqlgrants.h"
#include "vsqlinit.h"
#include "vservererror.h"
#include "vsqltable.h"
#include "vunsurecommit.h"

#include "commitproxy.h"
#include "hangbound.h"
#include "privateserver.h"
#include "schemachecks.h"
#include "testdatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <functional>

using Declaration = std::function<void(VSqlInit*)>;
// Lets a Declaration travel through a QTest column into QFETCH. The macro has to stand at global
// scope and before the first use of the type in addColumn().
Q_DECLARE_METATYPE(Declaration)

using namespace SchemaChecks;

namespace {

// Makes a schema out of a function: scheme() hands this object to it, so that a test can write its
// tables down where it uses them instead of deriving a class each time. The function is stored
// after the base class has been built, so scheme() works only on a finished object.
class LambdaSchema : public VSqlInit
{
public:
    // The user and database are presets for the connection and empty in nearly all tests;
    // connectionPresets() is the one that sets them. The password preset is passed on empty.
    explicit LambdaSchema(Declaration declaration, QObject* parent = nullptr,
                          const QString& user = QString(), const QString& database = QString())
        : VSqlInit(parent, user, QString(), database), m_declaration(std::move(declaration)) {}
    void scheme() override { m_declaration(this); }

private:
    Declaration m_declaration;
};

// Looks the connection up without opening it, so isOpen() can be asked without changing the
// answer. The handle shares its connection with every other one, and a value set on it, such as a
// database name, therefore applies to the default connection itself.
QSqlDatabase defaultDb()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

// The test module: three own tables, a table of another module that only
// receives rows, every form of foreign key, prefixed and plain views.
void declareTestModule(VSqlInit* s, int version)
{
    s->setup(QStringLiteral("tm"), QStringLiteral("Test Module"), version);

    // The label given to setup() becomes the prefix of the stored name, so "kinds" is tm_kinds on
    // the server. Text that names a table in SQL must use name(), as the views below do.
    VSqlTable* kinds = s->addTable(QStringLiteral("kinds"));
    VSqlField* f = kinds->appendField(QStringLiteral("name"), VSqlField::String, true);
    f->setLength(40);
    // Indexes the first ten characters of the name; the note below gets twenty in descending
    // order. newSchema() reads both back from the server as "10, A" and "20, D".
    kinds->addIndex(f, 10);
    f = kinds->appendField(QStringLiteral("note"), VSqlField::LongText);
    kinds->addIndex(f, 20, Qt::DescendingOrder);
    // One value for each column, the id first. A null string as the id leaves the number to the
    // set-up, which gives these rows 1 and 2; a null string in a nullable column is stored as
    // NULL, as the note of "disc" is.
    kinds->appendValues({ QString(), QStringLiteral("book"), QStringLiteral("A book") });
    kinds->appendValues({ QString(), QStringLiteral("disc"), QString() });

    VSqlTable* items = s->addTable(QStringLiteral("items"));
    // Without a column name the key makes its own column, named after the target: kindsId, with
    // the constraint fk_tm_items_kindsId. The target has to be declared first, as tables are
    // created in this order.
    items->addForeignKey(kinds, QString(), VSqlTable::Restrict, VSqlTable::Restrict);
    f = items->appendField(QStringLiteral("title"), VSqlField::String, true);
    f->setLength(120);
    // The prefix of 200 is longer than the column's 120 characters, so the whole column is
    // indexed; newSchema() expects no prefix on the server for it.
    items->addIndex(f, 200);
    f = items->appendField(QStringLiteral("price"), VSqlField::Float);
    f->setIsUnsigned(true);
    // A key can also use a column declared beforehand. That column must then be unsigned like the
    // id it refers to, or the server refuses the constraint.
    VSqlField* owner = items->appendField(QStringLiteral("ownerKindsId"), VSqlField::Integer, true);
    owner->setIsUnsigned(true);
    items->addForeignKey(owner, kinds, VSqlTable::Cascade, VSqlTable::Cascade);
    items->appendField(QStringLiteral("cover"), VSqlField::Blob);
    // The target is given by its stored name, here the very table being declared, so that an item
    // can have another item as its parent. SET NULL works because a column made by a foreign key
    // accepts NULL.
    items->addForeignKey(QStringLiteral("parentId"), QStringLiteral("tm_items"), QStringLiteral("id"),
                         VSqlTable::SetNull, VSqlTable::Cascade);

    VSqlTable* links = s->addTable(QStringLiteral("links"));
    links->addForeignKey(items, QStringLiteral("itemsId"), VSqlTable::Cascade, VSqlTable::Restrict);
    // The column's name is derived from what follows the prefix in the target's name: other_things
    // gives thingsId, and the constraint is fk_tm_links_thingsId.
    links->addForeignKey(QString(), QStringLiteral("other_things"), QStringLiteral("id"),
                         VSqlTable::Restrict, VSqlTable::SetNull);
    f = links->appendField(QStringLiteral("comment"), VSqlField::String);
    f->setLength(50);
    links->addForeignKey(kinds, QStringLiteral("SourceKindsId"), VSqlTable::Restrict, VSqlTable::Restrict);

    // With these arguments the name is used as it stands, without the prefix, and the set-up does
    // not create the table. It must be there already, and only the missing default row is added to
    // it.
    VSqlTable* other = s->addTable(QStringLiteral("other_things"), true, false);
    other->appendField(QStringLiteral("name"), VSqlField::String);
    other->appendValues({ QString(), QStringLiteral("gadget") });

    // The last argument decides about the prefix: this view is stored as tm_viewitems, the next
    // one under its plain name viewkinds.
    s->addView(QStringLiteral("viewitems"),
               QStringLiteral("SELECT items.id, items.title, kinds.name AS kindName FROM ") + items->name()
                   + QStringLiteral(" items LEFT JOIN ") + kinds->name() + QStringLiteral(" kinds ON items.kindsId=kinds.id"),
               true);
    s->addView(QStringLiteral("viewkinds"), QStringLiteral("SELECT id, name, note FROM ") + kinds->name(), false);
}

// Stands in for the module that owns the table. It has to be run before the test module is set up,
// and its id is INT UNSIGNED because thingsId refers to it and both must have the same type.
const char OtherThingsDdl[] =
    "CREATE TABLE other_things (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
    "name VARCHAR(45) NOT NULL) ENGINE=InnoDB";

// A module whose states the program refers to by id, loans that point at
// them, and kinds whose ids the program does not know.
void declareFixedModule(VSqlInit* s)
{
    s->setup(QStringLiteral("fx"), QStringLiteral("Fixed Module"), 1);
    VSqlTable* states = s->addTable(QStringLiteral("states"));
    states->appendField(QStringLiteral("name"), VSqlField::String, true)->setLength(40);
    // An id written out makes the row a fixed one: the set-up not only adds it where it is missing
    // but also moves it back to this id. The kinds below have a null id and are known by their
    // name only.
    states->appendValues({ QStringLiteral("1"), QStringLiteral("asked") });
    states->appendValues({ QStringLiteral("2"), QStringLiteral("lent") });
    states->appendValues({ QStringLiteral("3"), QStringLiteral("back") });
    VSqlTable* kinds = s->addTable(QStringLiteral("kinds"));
    kinds->appendField(QStringLiteral("name"), VSqlField::String, true)->setLength(40);
    kinds->appendValues({ QString(), QStringLiteral("book") });
    kinds->appendValues({ QString(), QStringLiteral("disc") });
    VSqlTable* loans = s->addTable(QStringLiteral("loans"));
    // RESTRICT in both directions means the server refuses to delete or renumber a state while a
    // loan refers to it. Test data that renumbers the states therefore does so before it adds any
    // loans.
    loans->addForeignKey(states, QStringLiteral("stateId"), VSqlTable::Restrict, VSqlTable::Restrict);
    loans->appendField(QStringLiteral("note"), VSqlField::String)->setLength(40);
}

// What the update routines of the upgrade tests saw and are told to do.
struct RoutineLog {
    // The versions whose routines were entered, in order. The entry is made first thing, so a
    // routine that fails is listed as well.
    QStringList calls;
    // What routine 2 found in the database when it ran, which shows how far the set-up had come by
    // then.
    QStringList seen;
    // The version whose routine is to report failure once its work is done; 0 lets all of them
    // succeed.
    int failAt = 0;
    // The text the failing routine hands back. It may be empty, for a routine that fails without
    // giving a reason.
    QString reason;
    // The server's time for routine 2, so that a second program meets it.
    int sleepSeconds = 0;
    // A statement routine 2 runs; its failure fails the routine with the
    // server's text, as the routines of the program do.
    QString statement;
};
// Global because a routine gets only the schema, the tables and the error text, so there is no
// other way to pass it orders or get its findings back. init() resets it before each test and row;
// a test that runs the upgrade a second time resets it itself in between.
RoutineLog routineLog;

// The common body of both routines: note the call, wait if told to, run the given statement, look
// around, then fail if told to. A statement that fails ends the routine before it looks around, so
// "seen" stays empty in that case. Failure is a return of false with the reason appended to the
// error.
bool routineBody(int version, VSqlInit* schema, const QList<VSqlTable*>& tables, QString& error)
{
    routineLog.calls.append(QString::number(version));
    // Works on the default connection, which the set-up has open while it runs the routines;
    // nothing is opened here.
    QSqlQuery q(defaultDb());
    if (version == 2 && routineLog.sleepSeconds > 0)
        q.exec(QStringLiteral("SELECT SLEEP(%1)").arg(routineLog.sleepSeconds));
    if (version == 2 && !routineLog.statement.isEmpty() && !q.exec(routineLog.statement)) {
        error += q.lastError().text();
        return false;
    }
    // Records the state the tables are in when the first routine starts.
    // upgradeRunsRoutinesAfterReconciling() expects the new column, the default rows and the new
    // tables to be there already.
    if (version == 2) {
        q.exec(QStringLiteral("SHOW COLUMNS FROM tm_kinds LIKE 'note'"));
        routineLog.seen.append(QStringLiteral("note column: %1").arg(q.next() ? "yes" : "no"));
        q.exec(QStringLiteral("SELECT name FROM tm_kinds ORDER BY id"));
        QStringList names;
        while (q.next())
            names.append(q.value(0).toString());
        routineLog.seen.append(QStringLiteral("kinds: ") + names.join(QLatin1Char(',')));
        q.exec(QStringLiteral("SHOW TABLES LIKE 'tm_links'"));
        routineLog.seen.append(QStringLiteral("links table: %1").arg(q.next() ? "yes" : "no"));
        routineLog.seen.append(QStringLiteral("label %1, %2 tables").arg(schema->label()).arg(tables.size()));
    }
    // Comes last, so the routine has done its reading when it reports failure, as one does that
    // stops half-way through its work.
    if (routineLog.failAt == version) {
        error += routineLog.reason;
        return false;
    }
    return true;
}
// A routine is not told which version it is called for, so each version has its own function that
// passes the number on.
bool routine2(VSqlInit* s, QList<VSqlTable*> t, QString& e) { return routineBody(2, s, t, e); }
bool routine3(VSqlInit* s, QList<VSqlTable*> t, QString& e) { return routineBody(3, s, t, e); }

// Two versions ahead of what makeVersion1() builds. The routines are added with 3 before 2, yet
// the tests expect them to run as 2, 3: the version decides, not the order of the calls.
void declareTestModuleV3(VSqlInit* s)
{
    declareTestModule(s, 3);
    s->addUpdateRoutine(3, routine3);
    s->addUpdateRoutine(2, routine2);
}

// A version 1 database: kinds lacks "note", holds the old row "Book", the
// plain view has an older definition.
bool makeVersion1(const SorvTest::TestDatabase& db)
{
    // The chain stops at the first statement that fails and the caller checks the result. "gadget"
    // is stored already, so the set-up must not add it again. The row "Book" differs from the
    // default row "book" by case and does not stand for it, which is why the tests later find
    // Book, book and disc. The row in dbmoduleversions is what makes the database count as version
    // 1.
    return db.exec(QLatin1String(OtherThingsDdl))
        && db.exec(QStringLiteral("INSERT INTO other_things (name) VALUES ('gadget')"))
        && db.exec(QStringLiteral("CREATE TABLE tm_kinds (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                  "name VARCHAR(40) NOT NULL, KEY idx_name (name(10))) ENGINE=InnoDB"))
        && db.exec(QStringLiteral("INSERT INTO tm_kinds (name) VALUES ('Book')"))
        && db.exec(QStringLiteral("CREATE VIEW viewkinds AS SELECT id FROM tm_kinds"))
        && db.exec(QStringLiteral("CREATE TABLE dbmoduleversions (id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
                                  "module VARCHAR(64) NOT NULL, name VARCHAR(120) NULL, version INT UNSIGNED NOT NULL, "
                                  "PRIMARY KEY (id), UNIQUE KEY idx_module (module)) ENGINE=InnoDB"))
        && db.exec(QStringLiteral("INSERT INTO dbmoduleversions (module, name, version) VALUES ('tm', 'Test Module', 1)"));
}

}

namespace {

// The ways a repair is disturbed: a loan locked by another session, the connection cut at a
// statement amid the moves, the COMMIT lost before it reaches the server, and the COMMIT carried
// out but its answer lost.
enum RepairFault { LoanHeld, CutAmidRepair, CommitCut, CommitAnswerCut };

// A snapshot without the tables' next numbers: a move to a higher id takes
// the server's counter along, and a rollback leaves it there.
QString withoutCounters(QString snapshot)
{
    // Takes out the counter with its leading space, so tables that differ only in "
    // AUTO_INCREMENT=9" and " AUTO_INCREMENT=4" give the same text.
    static const QRegularExpression counter(QStringLiteral(" AUTO_INCREMENT=[0-9]+"));
    return snapshot.remove(counter);
}

// An older catalogue set up on a cluster node: the states at 2, 5 and 8, a
// loan on each of two of them.
bool makeClusterNumbered(const SorvTest::TestDatabase& db)
{
    // Sets the module up properly first and only then renumbers it, so that everything except the
    // ids is as the current program makes it.
    LambdaSchema first(declareFixedModule);
    QString error;
    if (!first.apply(error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    // Turns 1, 2, 3 into 2, 5, 8. The highest id has to move first: in ascending order 1 would be
    // moved to 2 while the old 2 is still there, and the server would stop with a duplicate key.
    return db.exec(QStringLiteral("UPDATE fx_states SET id = id * 3 - 1 ORDER BY id DESC"))
        && db.exec(QStringLiteral("INSERT INTO fx_loans (stateId, note) VALUES (8, 'was back'), (5, 'was lent')"));
}

// A connection of its own to the test database, as another user's program.
class OtherSession
{
public:
    // Clones the administrator's connection under a name of its own, which gives a separate server
    // session with its own transaction and locks. If it cannot be opened, nothing is said here,
    // but every exec() then returns false.
    OtherSession(const SorvTest::TestDatabase& db, const QString& name)
        : m_name(name)
    {
        QSqlDatabase other = QSqlDatabase::cloneDatabase(db.admin(), m_name);
        m_open = other.open();
    }
    // The rollback ends a transaction the test left open and frees its rows, so destroying the
    // object is how a test lets go of a lock. The inner block ends the handle's life before
    // removeDatabase(), which would otherwise find the connection in use.
    ~OtherSession()
    {
        {
            QSqlDatabase other = QSqlDatabase::database(m_name, false);
            QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
            other.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    // Gives false both for a connection that never opened and for a refused statement, with the
    // statement and the error in the log, so the caller needs only a QVERIFY.
    bool exec(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (m_open && q.exec(sql))
            return true;
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }

private:
    QString m_name;
    bool m_open = false;
};

}

namespace {

// The test module and fixed rows beside it: every kind of read the set-up
// makes of a catalogue (tables, columns, another module's table, default
// rows by key and by id, views, the marks' index, rights).
void declareEveryRead(VSqlInit* s)
{
    declareTestModule(s, 1);
    // These are the states and loans of the fixed module under this module's label, so the stored
    // table is tm_states. readsCutTellWhy() renumbers it to get a catalogue that needs a repair.
    VSqlTable* states = s->addTable(QStringLiteral("states"));
    states->appendField(QStringLiteral("name"), VSqlField::String, true)->setLength(40);
    states->appendValues({ QStringLiteral("1"), QStringLiteral("asked") });
    states->appendValues({ QStringLiteral("2"), QStringLiteral("lent") });
    VSqlTable* loans = s->addTable(QStringLiteral("loans"));
    loans->addForeignKey(states, QStringLiteral("stateId"), VSqlTable::Restrict, VSqlTable::Restrict);
}

// The three calls by which a program reads a catalogue. Both enums go through the data columns as
// plain numbers.
enum ReadPath { StatusRead, ReportRead, ApplyRead };
// As the set-up leaves it; with the fixed states moved off their ids; or with nothing but the
// other module's table, so that no table of the set-up is there yet.
enum CatalogueState { Current, ToRepair, WithoutFramework };

// What a read path tells with the connection cut at one of its statements:
// empty where it did not fail.
QString cutRead(VSqlInit& schema, int path)
{
    // Each call tells failure in its own way: status() by NotConnected, the other two by returning
    // false. A report that failed must not have filled in lines, which would look like a usable
    // result, so that case gets a text of its own. An empty error text is replaced as well, since
    // the caller takes an empty answer for success.
    QString error;
    if (path == StatusRead) {
        if (schema.status(&error) != VSqlInit::NotConnected)
            return QString();
    } else if (path == ReportRead) {
        QStringList lines;
        if (schema.updateReport(lines, error))
            return QString();
        if (!lines.isEmpty())
            return QStringLiteral("lines beside the failure: ") + lines.join(QLatin1Char(' '));
    } else if (schema.apply(error)) {
        return QString();
    }
    return error.isEmpty() ? QStringLiteral("(failed without a word)") : error;
}

}

// A typical test makes a database of its own, declares a schema through LambdaSchema and calls
// status(), updateReport() or apply() on the default connection. The result is read back through
// db.admin(), a different connection, so the checks do not rest on the one under test. Snapshots
// taken before and after show whether anything was written.
class TestVSqlInit : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void columnDefinitions_data();
    void columnDefinitions();
    void valuesSurviveTheirColumns();
    void newSchema();
    void constraintStringsEqualServer();
    void upgradeRunsRoutinesAfterReconciling();
    void routineFailure_data();
    void routineFailure();
    void routineFailureInWords_data();
    void routineFailureInWords();
    void newerVersionWritesNothing();
    void zeroDateModeWritesNothing_data();
    void zeroDateModeWritesNothing();
    void declarationErrors_data();
    void declarationErrors();
    void newTablesNumberTheirRowsFromOne();
    void misplacedFixedRows_data();
    void misplacedFixedRows();
    void listedStepsAreTheStepsTaken_data();
    void listedStepsAreTheStepsTaken();
    void repairIsAllOrNothing_data();
    void repairIsAllOrNothing();
    void repairFollowsThePlanItChecked();
    void otherProgramIsWaitedForWithinABound_data();
    void otherProgramIsWaitedForWithinABound();
    void backupDuringSetUp_data();
    void backupDuringSetUp();
    void twoProgramsAtOnce();
    void rightsCheckedBeforeWriting_data();
    void rightsCheckedBeforeWriting();
    void upToDateAsksNothingOfRowRights();
    void newDatabaseNeedsALoginThatMayCreateIt();
    void missingDatabaseIsCreated();
    void otherModuleTableMissing();
    void earlierMarkTableGetsItsIndex();
    void readsCutTellWhy_data();
    void readsCutTellWhy();
    void connectFailureInWords_data();
    void connectFailureInWords();
    void connectionPresets();
};

void TestVSqlInit::init()
{
    // Clears both the orders to the routines and what they noted, so that a failure ordered by one
    // row does not reach the next.
    routineLog = RoutineLog();
}

// The type is a VSqlField::Type as a number, turned back by a cast in the test. A length of 0,
// isUnsigned false and an invalid default mean that the setter is not called at all, so such a row
// shows what the field does by itself.
void TestVSqlInit::columnDefinitions_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("isUnsigned");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("notNull");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QString>("columnType");
    QTest::addColumn<QString>("nullable");
    QTest::addColumn<QString>("columnDefault");
    QTest::addColumn<QString>("extra");

    // MariaDB reports "NULL" for a nullable column without default, and SQL
    // NULL (<null>) for a NOT NULL column without one.
    QTest::newRow("integer unsigned") << 1 << true << 0 << false << QVariant() << "int(10) unsigned" << "YES" << "NULL" << "";
    // For an integer the length is its display width, int(3), and the default is reported without
    // quotes.
    QTest::newRow("integer width, default 0") << 1 << false << 3 << true << QVariant(0) << "int(3)" << "NO" << "0" << "";
    QTest::newRow("integer unsigned width") << 1 << true << 2 << false << QVariant(7) << "int(2) unsigned" << "YES" << "7" << "";
    QTest::newRow("long text") << 2 << false << 0 << true << QVariant() << "longtext" << "NO" << "<null>" << "";
    QTest::newRow("string, quoted default") << 3 << false << 120 << true << QVariant(QStringLiteral("it's \\ ok"))
                                            << "varchar(120)" << "NO" << "'it''s \\\\ ok'" << "";
    // A boolean default may be given as a number or as a bool; both end up as 0 or 1 in a
    // tinyint(1).
    QTest::newRow("boolean default false") << 4 << false << 0 << true << QVariant(0) << "tinyint(1)" << "NO" << "0" << "";
    QTest::newRow("boolean default true") << 4 << false << 0 << true << QVariant(true) << "tinyint(1)" << "NO" << "1" << "";
    // A default of 0 on a date, a time or a datetime becomes the zero value of that type as quoted
    // text, here '0000-00-00'. This is why a server mode that forbids zero dates is refused before
    // anything is written, see zeroDateModeWritesNothing().
    QTest::newRow("date, zero default") << 5 << false << 0 << true << QVariant(0) << "date" << "NO" << "'0000-00-00'" << "";
    QTest::newRow("time, zero default") << 6 << false << 0 << false << QVariant(0) << "time" << "YES" << "'00:00:00'" << "";
    QTest::newRow("double unsigned") << 8 << true << 0 << true << QVariant(0) << "double unsigned" << "NO" << "0" << "";
    QTest::newRow("double, fractional default") << 8 << false << 0 << false << QVariant(19.99) << "double" << "YES" << "19.99" << "";
    QTest::newRow("datetime, zero default") << 9 << false << 0 << true << QVariant(0)
                                            << "datetime" << "NO" << "'0000-00-00 00:00:00'" << "";
    // This default must reach the server as an expression, not as quoted text. The server then
    // splits it up: the first half is reported as the default, the second under "extra".
    QTest::newRow("datetime, stamped") << 9 << false << 0 << true
                                       << QVariant(QStringLiteral("CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP"))
                                       << "datetime" << "NO" << "current_timestamp()" << "on update current_timestamp()";
    QTest::newRow("blob") << 10 << false << 0 << false << QVariant() << "longblob" << "YES" << "NULL" << "";
}

void TestVSqlInit::columnDefinitions()
{
    QFETCH(int, type);
    QFETCH(bool, isUnsigned);
    QFETCH(int, length);
    QFETCH(bool, notNull);
    QFETCH(QVariant, defaultValue);
    QFETCH(QString, columnType);
    QFETCH(QString, nullable);
    QFETCH(QString, columnDefault);
    QFETCH(QString, extra);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    LambdaSchema schema([&](VSqlInit* s) {
        s->setup(QStringLiteral("dd"), QStringLiteral("DDL"), 1);
        // The table is declared with one column only; the id is added by the table itself, so the
        // query below finds two columns.
        VSqlField* f = s->addTable(QStringLiteral("t"))->appendField(QStringLiteral("c"), VSqlField::Type(type), notNull);
        if (length)
            f->setLength(length);
        if (isUnsigned)
            f->setIsUnsigned(true);
        if (defaultValue.isValid())
            f->setDefaultValue(defaultValue);
    });
    QString error;
    QVERIFY2(schema.apply(error), qPrintable(error));

    // Sorted by position, so that the id is known to be the first row and the declared column the
    // second. The condition names dd_t, the label dd put before t.
    const QList<QStringList> found = rows(db.admin(), QStringLiteral(
        "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'dd_t' ORDER BY ORDINAL_POSITION"));
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0), (QStringList{ "id", "int(10) unsigned", "NO", "<null>", "auto_increment" }));
    QCOMPARE(found.at(1), (QStringList{ "c", columnType, nullable, columnDefault, extra }));
}

// Writes one row through the Qt driver and reads it back, to see that the chosen column types hold
// the values and not just that they can be created.
void TestVSqlInit::valuesSurviveTheirColumns()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    LambdaSchema schema([](VSqlInit* s) {
        s->setup(QStringLiteral("rt"), QStringLiteral("Round trip"), 1);
        VSqlTable* t = s->addTable(QStringLiteral("loans"));
        t->appendField(QStringLiteral("name"), VSqlField::String)->setLength(20);
        VSqlField* price = t->appendField(QStringLiteral("price"), VSqlField::Float);
        price->setIsUnsigned(true);
        t->appendField(QStringLiteral("image"), VSqlField::Blob);
        t->appendField(QStringLiteral("lastChange"), VSqlField::DateTime, true)
            ->setDefaultValue(QStringLiteral("CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP"));
    });
    QString error;
    QVERIFY2(schema.apply(error), qPrintable(error));

    // One MiB is far above the 65,535 bytes of a plain BLOB, so a column type that is too small
    // shows. The fixed seed gives the same bytes in each run, drawn from all 256 values including
    // zero bytes.
    QByteArray image(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(4711);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(gen.bounded(256));

    // apply() closes a connection that it opened itself, so the test has to open it again.
    QSqlDatabase def = defaultDb();
    QVERIFY(def.open());
    QSqlQuery q(def);
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO rt_loans (name, price, image, lastChange) VALUES (?, ?, ?, ?)")));
    q.addBindValue(QStringLiteral("first"));
    q.addBindValue(19.99);
    q.addBindValue(image);
    // A time long past, set explicitly so that the insert does not stamp the row. The update below
    // touches only the name, and a later value afterwards can come only from the column's ON
    // UPDATE clause.
    q.addBindValue(QStringLiteral("2001-02-03 04:05:06"));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));

    QVERIFY(q.exec(QStringLiteral("UPDATE rt_loans SET name = 'second'")));
    QVERIFY(q.exec(QStringLiteral("SELECT price, image, lastChange FROM rt_loans")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toDouble(), 19.99);
    const QByteArray back = q.value(1).toByteArray();
    QCOMPARE(back.size(), image.size());
    QVERIFY(back == image);
    QVERIFY2(q.value(2).toDateTime() > QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)),
             "lastChange was not stamped by the update");
    // Lets the server write the number out as text, which checks the stored value apart from the
    // driver's conversion to double.
    QCOMPARE(db.scalar(QStringLiteral("SELECT CAST(price AS CHAR) FROM rt_loans")).toString(), QStringLiteral("19.99"));
}

// Follows a first set-up from the status before it to a second run after it, and compares columns,
// indexes, keys, rows and views with what the server reports.
void TestVSqlInit::newSchema()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(db.exec(QLatin1String(OtherThingsDdl)));

    LambdaSchema schema([](VSqlInit* s) { declareTestModule(s, 1); });
    // The database is not empty, as other_things exists, but nothing is recorded for this module,
    // and that is what makes it New.
    QCOMPARE(schema.status(), VSqlInit::New);
    QSignalSpy lines(&schema, &VSqlInit::informationAdded);
    QString error;
    QVERIFY2(schema.apply(error), qPrintable(error));
    // The connection was closed before apply() and is closed again after it.
    // zeroDateModeWritesNothing() checks the opposite case, a connection that was open and stays
    // so.
    QVERIFY(!defaultDb().isOpen());

    // Tables come in the order of their declaration, then rows for the table of the other module,
    // then the views, which read from the tables. The default rows of a newly created table get no
    // line: tm_kinds receives two and only its creation is told.
    const QStringList expectedLines = {
        "Creating table tm_kinds", "Creating table tm_items", "Creating table tm_links",
        "Adding the missing default rows of other_things", "Creating view tm_viewitems", "Creating view viewkinds"
    };
    QCOMPARE(schema.information(), expectedLines);
    QCOMPARE(lines.count(), expectedLines.size());
    QCOMPARE(lines.at(1).at(0).toString(), expectedLines.at(1));

    // Columns stand in the order of the calls that declared them, foreign keys included. kindsId
    // comes before title because addForeignKey() was called before appendField().
    QCOMPARE(column(db.admin(), QStringLiteral("SHOW COLUMNS FROM tm_items")),
             (QStringList{ "id", "kindsId", "title", "price", "ownerKindsId", "cover", "parentId" }));
    QCOMPARE(column(db.admin(), QStringLiteral("SHOW COLUMNS FROM tm_links")),
             (QStringList{ "id", "itemsId", "thingsId", "comment", "SourceKindsId" }));
    // Columns made by a foreign key match the ids and accept NULL.
    QCOMPARE(rows(db.admin(), QStringLiteral("SHOW COLUMNS FROM tm_links LIKE 'thingsId'")).value(0).mid(1, 2),
             (QStringList{ "int(10) unsigned", "YES" }));

    // SUB_PART is the prefix length and COLLATION the direction, A for ascending and D for
    // descending.
    QCOMPARE(rows(db.admin(), QStringLiteral("SELECT INDEX_NAME, SUB_PART, COLLATION FROM information_schema.STATISTICS "
                                     "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'tm_kinds' AND INDEX_NAME <> 'PRIMARY' "
                                     "ORDER BY INDEX_NAME")),
             (QList<QStringList>{ { "idx_name", "10", "A" }, { "idx_note", "20", "D" } }));
    // Column 7, counted from 0, is Sub_part. It is NULL where the whole column is indexed, as for
    // the prefix of 200 on a title of 120 characters.
    QCOMPARE(column(db.admin(), QStringLiteral("SHOW INDEX FROM tm_items WHERE Key_name = 'idx_title'"), 7),
             QStringList{ "<null>" });

    // BINARY sorts by byte value, so the capital S of SourceKindsId comes before the small i of
    // itemsId. Without it the order would depend on the collation.
    QCOMPARE(rows(db.admin(), QStringLiteral("SELECT CONSTRAINT_NAME, TABLE_NAME, REFERENCED_TABLE_NAME, DELETE_RULE, UPDATE_RULE "
                                     "FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE() "
                                     "ORDER BY BINARY CONSTRAINT_NAME")),
             (QList<QStringList>{
                 { "fk_tm_items_kindsId", "tm_items", "tm_kinds", "RESTRICT", "RESTRICT" },
                 { "fk_tm_items_ownerKindsId", "tm_items", "tm_kinds", "CASCADE", "CASCADE" },
                 { "fk_tm_items_parentId", "tm_items", "tm_items", "SET NULL", "CASCADE" },
                 { "fk_tm_links_SourceKindsId", "tm_links", "tm_kinds", "RESTRICT", "RESTRICT" },
                 { "fk_tm_links_itemsId", "tm_links", "tm_items", "CASCADE", "RESTRICT" },
                 { "fk_tm_links_thingsId", "tm_links", "other_things", "RESTRICT", "SET NULL" } }));

    QCOMPARE(rows(db.admin(), QStringLiteral("SELECT id, name, note FROM tm_kinds ORDER BY id")),
             (QList<QStringList>{ { "1", "book", "A book" }, { "2", "disc", "<null>" } }));
    QCOMPARE(rows(db.admin(), QStringLiteral("SELECT id, name FROM other_things")), (QList<QStringList>{ { "1", "gadget" } }));

    QCOMPARE(column(db.admin(), QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS "
                                       "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME")),
             (QStringList{ "tm_viewitems", "viewkinds" }));
    // Kind 2 is "disc", which the view must show through its join. parentId is left out and
    // becomes NULL, which the key allows.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO tm_items (kindsId, title, ownerKindsId) VALUES (2, 'Abbey Road', 1)")));
    QCOMPARE(rows(db.admin(), QStringLiteral("SELECT title, kindName FROM tm_viewitems")),
             (QList<QStringList>{ { "Abbey Road", "disc" } }));

    QCOMPARE(rows(db.admin(), QStringLiteral("SELECT module, name, version FROM dbmoduleversions")),
             (QList<QStringList>{ { "tm", "Test Module", "1" } }));
    QCOMPARE(schema.status(), VSqlInit::Current);
    QCOMPARE(schema.storedVersion(), 1);

    // A second run finds everything in place and makes nothing again.
    const QString before = snapshot(db.admin());
    LambdaSchema again([](VSqlInit* s) { declareTestModule(s, 1); });
    QVERIFY2(again.apply(error), qPrintable(error));
    QCOMPARE(snapshot(db.admin()), before);
    QCOMPARE(again.information(), QStringList());
}

// Compares the constraint text the program builds with the one the server gives back for the same
// key. If the two differ in form only, a key that is in place would look like a changed one.
void TestVSqlInit::constraintStringsEqualServer()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(db.exec(QLatin1String(OtherThingsDdl)));
    LambdaSchema schema([](VSqlInit* s) { declareTestModule(s, 1); });
    QString error;
    QVERIFY2(schema.apply(error), qPrintable(error));

    int compared = 0;
    // The table of the other module is left out, since its definition is written by hand in
    // OtherThingsDdl and not made from the declaration.
    for (const VSqlTable* t : schema.tables()) {
        if (!t->isPrefixed())
            continue;
        const QStringList server = constraintLines(db.admin(), t->name());
        QCOMPARE(declaredConstraints(t), server);
        compared += server.size();
    }
    // Three keys on tm_items, three on tm_links and none on tm_kinds. The count makes sure that
    // the loop did not just compare empty lists with each other.
    QCOMPARE(compared, 6);
}

// Checks the order of an upgrade: columns, tables and default rows first, then the routines by
// version, then the views. A routine can thus rely on the new tables and rows being there.
void TestVSqlInit::upgradeRunsRoutinesAfterReconciling()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(makeVersion1(db));

    LambdaSchema schema(declareTestModuleV3);
    QCOMPARE(schema.status(), VSqlInit::Older);
    QString error;
    QVERIFY2(schema.apply(error), qPrintable(error));

    // Each routine between the stored version 1 and the declared version 3 runs once, in ascending
    // order, although they were added the other way round.
    QCOMPARE(routineLog.calls, (QStringList{ "2", "3" }));
    // Routine 2 already finds the added column, the added default rows and the new table. The four
    // tables it is handed include other_things, which the module does not own.
    QCOMPARE(routineLog.seen, (QStringList{ "note column: yes", "kinds: Book,book,disc", "links table: yes",
                                            "label tm, 4 tables" }));
    QCOMPARE(column(db.admin(), QStringLiteral("SHOW COLUMNS FROM tm_kinds")), (QStringList{ "id", "name", "note" }));
    // The old view had the id alone; it must have been replaced, since a view that merely exists
    // does not show that its definition is the current one.
    QCOMPARE(column(db.admin(), QStringLiteral("SHOW COLUMNS FROM viewkinds")), (QStringList{ "id", "name", "note" }));
    QCOMPARE(rows(db.admin(), QStringLiteral("SELECT name FROM other_things")), (QList<QStringList>{ { "gadget" } }));
    QCOMPARE(db.scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module = 'tm'")).toInt(), 3);

    // indexOf() gives -1 for a missing line. The first is tested against 0 and each other one must
    // be greater than the one before, so the chain fails for any line that is absent as well as
    // for a wrong order.
    const QStringList info = schema.information();
    const int added = info.indexOf(QStringLiteral("Adding column tm_kinds.note"));
    const int first = info.indexOf(QStringLiteral("Running update to version 2"));
    const int second = info.indexOf(QStringLiteral("Running update to version 3"));
    const int view = info.indexOf(QStringLiteral("Creating view viewkinds"));
    QVERIFY2(added >= 0 && added < first && first < second && second < view, qPrintable(info.join(QLatin1Char('\n'))));
}

// The stored version moves up after each routine that succeeds. A failure in routine 2 leaves
// version 1 and the next run calls 2 and 3; a failure in routine 3 leaves version 2 and the next
// run calls 3 alone.
void TestVSqlInit::routineFailure_data()
{
    QTest::addColumn<int>("failAt");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("storedAfter");
    QTest::addColumn<QStringList>("rerunCalls");

    QTest::newRow("first routine, with reason") << 2 << "table gone" << "Updating Test Module to version 2 failed:\ntable gone"
                                                << 1 << QStringList{ "2", "3" };
    QTest::newRow("last routine, with reason") << 3 << "no rows" << "Updating Test Module to version 3 failed:\nno rows"
                                               << 2 << QStringList{ "3" };
    // A routine that returns false without a text must not produce a message that ends in nothing.
    QTest::newRow("last routine, silent") << 3 << "" << "Updating Test Module to version 3 failed:\n(no reason given)"
                                          << 2 << QStringList{ "3" };
}

void TestVSqlInit::routineFailure()
{
    QFETCH(int, failAt);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    QFETCH(int, storedAfter);
    QFETCH(QStringList, rerunCalls);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(makeVersion1(db));

    routineLog.failAt = failAt;
    routineLog.reason = reason;
    {
        LambdaSchema schema(declareTestModuleV3);
        QString error;
        QVERIFY(!schema.apply(error));
        QCOMPARE(error, expected);
        QCOMPARE(schema.storedVersion(), storedAfter);
        // The failure path must close the connection too, as apply() was the one to open it.
        QVERIFY(!defaultDb().isOpen());
    }

    // Drops the ordered failure and the calls noted so far, so the list below holds only what the
    // second run does.
    routineLog = RoutineLog();
    LambdaSchema schema(declareTestModuleV3);
    QString error;
    QVERIFY2(schema.apply(error), qPrintable(error));
    QCOMPARE(routineLog.calls, rerunCalls);
    QCOMPARE(schema.storedVersion(), 3);
}

void TestVSqlInit::routineFailureInWords_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("holdRow");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("serverText");

    // A version 1 database already has idx_name on tm_kinds, so the server refuses a second one.
    // To the routine this looks the same as a step that another program took a moment earlier.
    QTest::newRow("a key another program made") << "CREATE INDEX idx_name ON tm_kinds (name(10))" << false
                                                << "another program made the same change at the same time"
                                                << "Duplicate key name";
    // The test holds the same row in a transaction of another session, so the statement waits
    // until the lock wait of the set-up's session runs out.
    QTest::newRow("a row another user holds") << "UPDATE other_things SET name = 'gadget' WHERE id = 1" << true
                                              << "another user's work held what it needs for longer than 3 seconds"
                                              << "Lock wait timeout exceeded";
    // SIGNAL raises the server's error number directly. A true deadlock would need two sessions
    // locking rows crosswise at the right moment.
    QTest::newRow("a deadlock") << QStringLiteral("SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = %1, MESSAGE_TEXT = "
                                                  "'Deadlock found when trying to get lock'")
                                       .arg(VServerError::ER_LOCK_DEADLOCK)
                                << false << "it met another user's work on the same rows" << "Deadlock found";
    // The routine's session ends itself, which the client sees as a connection lost in the middle
    // of the work.
    QTest::newRow("the connection lost") << "KILL CONNECTION CONNECTION_ID()" << false
                                         << "the connection to the database server was lost" << "killed";
}

// A routine that stops on the server's refusal is told in words: why, what
// became of the database, and that the next start goes on; the server's own
// text does not reach the user.
void TestVSqlInit::routineFailureInWords()
{
    QFETCH(QString, statement);
    QFETCH(bool, holdRow);
    QFETCH(QString, cause);
    QFETCH(QString, serverText);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(makeVersion1(db));
    // The pointer lets the test end the other session at a chosen point, and leaves it empty in
    // the rows that need no lock.
    std::unique_ptr<OtherSession> other;
    if (holdRow) {
        other = std::make_unique<OtherSession>(db, QStringLiteral("gadget editor"));
        QVERIFY(other->exec(QStringLiteral("START TRANSACTION")));
        // Setting the name it already has still locks the row until the transaction ends.
        QVERIFY(other->exec(QStringLiteral("UPDATE other_things SET name = 'gadget' WHERE id = 1")));
    }
    routineLog.statement = statement;
    {
        LambdaSchema schema(declareTestModuleV3);
        QString error;
        QVERIFY(!schema.apply(error));
        QCOMPARE(error, QStringLiteral("Updating Test Module to version 2 stopped: %1. The database stays at version 1; "
                                       "what the lines above report as done stays done, and the rest of the update will "
                                       "be made at the next start.")
                            .arg(cause));
        // The comparison above fixes the wording; this one states the rule behind it, that the
        // server's text stays out of what the user reads, whatever its case.
        QVERIFY2(!error.contains(serverText, Qt::CaseInsensitive), qPrintable(error));
        // The version can be read also in the row whose connection was killed, and it still stands
        // at 1 because routine 2 did not succeed.
        QCOMPARE(schema.storedVersion(), 1);
    }
    // Rolls the other session back and so frees the row; with the lock still held, the second run
    // could not store its changes there.
    other.reset();
    routineLog = RoutineLog();
    LambdaSchema next(declareTestModuleV3);
    QString error;
    QVERIFY2(next.apply(error), qPrintable(error));
    // The failed routine was not counted as done, so the next start begins again with 2.
    QCOMPARE(routineLog.calls, (QStringList{ "2", "3" }));
}

// A database from a newer program is refused before the first change: the snapshots are equal, no
// routine ran and no step was announced. The stored version can still be read, as the message
// names it.
void TestVSqlInit::newerVersionWritesNothing()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(makeVersion1(db));
    QVERIFY(db.exec(QStringLiteral("UPDATE dbmoduleversions SET version = 99")));
    const QString before = snapshot(db.admin());

    LambdaSchema schema(declareTestModuleV3);
    QCOMPARE(schema.status(), VSqlInit::Newer);
    QCOMPARE(schema.storedVersion(), 99);
    QString error;
    QVERIFY(!schema.apply(error));
    QCOMPARE(error, QStringLiteral("The database holds version 99 of the module Test Module, but this program "
                                   "knows only version 3. Please install a newer program."));
    QCOMPARE(snapshot(db.admin()), before);
    QVERIFY(routineLog.calls.isEmpty());
    QVERIFY(schema.information().isEmpty());
}

void TestVSqlInit::zeroDateModeWritesNothing_data()
{
    // Either mode alone must lead to the refusal; each row combines one of them with a mode that
    // does not matter here.
    QTest::addColumn<QString>("mode");
    QTest::newRow("NO_ZERO_DATE") << "STRICT_TRANS_TABLES,NO_ZERO_DATE";
    QTest::newRow("NO_ZERO_IN_DATE") << "NO_ZERO_IN_DATE,NO_ENGINE_SUBSTITUTION";
}

void TestVSqlInit::zeroDateModeWritesNothing()
{
    QFETCH(QString, mode);
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QSqlDatabase def = defaultDb();
    // Opened here because the mode is set for the session only. apply() has to use this same
    // session to meet it; had it opened one itself, the server's own mode would apply.
    QVERIFY(def.open());
    QSqlQuery q(def);
    QVERIFY2(q.exec(QStringLiteral("SET SESSION sql_mode = '%1'").arg(mode)), qPrintable(q.lastError().text()));
    // Read back instead of taken from the data row, since the message quotes the mode as the
    // server spells it.
    QVERIFY(q.exec(QStringLiteral("SELECT @@SESSION.sql_mode")) && q.next());
    const QString active = q.value(0).toString();

    LambdaSchema schema([](VSqlInit* s) { declareTestModule(s, 1); });
    QString error;
    QVERIFY(!schema.apply(error));
    QCOMPARE(error, QStringLiteral("The database server forbids zero dates (sql_mode %1). "
                                   "Remove NO_ZERO_DATE and NO_ZERO_IN_DATE from its configuration.").arg(active));
    // The database was empty and its snapshot still is, so the check of the mode comes before any
    // table is made.
    QCOMPARE(snapshot(db.admin()), QString());
    QVERIFY2(def.isOpen(), "apply closed a connection it did not open");
}

// Each row makes exactly one mistake in an otherwise valid declaration, with the part of the
// message that names it. The rows differ in code, not in values, which is why they hold functions.
void TestVSqlInit::declarationErrors_data()
{
    QTest::addColumn<Declaration>("declaration");
    QTest::addColumn<QString>("expected");

    // Declares version 3, so update routines are allowed for the versions 2 and 3; the last row
    // adds one for 4.
    auto module = [](VSqlInit* s) { s->setup(QStringLiteral("de"), QStringLiteral("Errors"), 3); };
    // Makes a column that is correct in itself, so that the message the row expects is not hidden
    // by a missing length.
    auto text = [](VSqlTable* t, const QString& name, int length) {
        VSqlField* f = t->appendField(name, VSqlField::String);
        f->setLength(length);
        return f;
    };

    QTest::newRow("no setup") << Declaration([=](VSqlInit* s) {
        text(s->addTable(QStringLiteral("t")), QStringLiteral("a"), 5);
    }) << "the module has no setup";
    QTest::newRow("table twice") << Declaration([=](VSqlInit* s) {
        module(s);
        text(s->addTable(QStringLiteral("t")), QStringLiteral("a"), 5);
        text(s->addTable(QStringLiteral("t")), QStringLiteral("a"), 5);
    }) << "table de_t is declared twice";
    // Column names are compared without regard to case, as the server does: "a" and "A" would be
    // the same column.
    QTest::newRow("column twice") << Declaration([=](VSqlInit* s) {
        module(s);
        VSqlTable* t = s->addTable(QStringLiteral("t"));
        text(t, QStringLiteral("a"), 5);
        text(t, QStringLiteral("A"), 5);
    }) << "column de_t.A is declared twice";
    QTest::newRow("varchar without length") << Declaration([=](VSqlInit* s) {
        module(s);
        s->addTable(QStringLiteral("t"))->appendField(QStringLiteral("a"), VSqlField::String);
    }) << "column de_t.a is a VARCHAR without a length";
    // The server can index a text or blob column only by a prefix, so a length is required. The
    // next row asks for the same with an explicit length of 0.
    QTest::newRow("long text index without prefix") << Declaration([=](VSqlInit* s) {
        module(s);
        VSqlTable* t = s->addTable(QStringLiteral("t"));
        t->addIndex(t->appendField(QStringLiteral("a"), VSqlField::LongText));
    }) << "the index on de_t.a needs a prefix length";
    QTest::newRow("blob index without prefix") << Declaration([=](VSqlInit* s) {
        module(s);
        VSqlTable* t = s->addTable(QStringLiteral("t"));
        t->addIndex(t->appendField(QStringLiteral("b"), VSqlField::Blob), 0, Qt::DescendingOrder);
    }) << "the index on de_t.b needs a prefix length";
    // The table belongs to no schema. It is static because the declaration hands out its address
    // and the schema still uses it after the function has returned.
    QTest::newRow("target of another schema object") << Declaration([=](VSqlInit* s) {
        module(s);
        static VSqlTable stranger(QStringLiteral("x"), QStringLiteral("xx_x"));
        s->addTable(QStringLiteral("t"))->addForeignKey(&stranger, QString(), VSqlTable::Restrict, VSqlTable::Restrict);
    }) << "the foreign key fk_de_t_xId refers to a table that is not declared in this module";
    // Tables are created in the order of declaration, so the key on de_a would refer to a table
    // that does not exist at that point.
    QTest::newRow("target declared later") << Declaration([=](VSqlInit* s) {
        module(s);
        VSqlTable* a = s->addTable(QStringLiteral("a"));
        VSqlTable* b = s->addTable(QStringLiteral("b"));
        text(b, QStringLiteral("n"), 5);
        a->addForeignKey(b, QString(), VSqlTable::Restrict, VSqlTable::Restrict);
    }) << "the foreign key fk_de_a_bId refers to table de_b, which is declared after it";
    // The two wishes contradict each other: deleting a row of de_a would have to put NULL into a
    // column that forbids it.
    QTest::newRow("set null on a not-null column") << Declaration([=](VSqlInit* s) {
        module(s);
        VSqlTable* a = s->addTable(QStringLiteral("a"));
        VSqlTable* b = s->addTable(QStringLiteral("b"));
        VSqlField* f = b->appendField(QStringLiteral("aId"), VSqlField::Integer, true);
        f->setIsUnsigned(true);
        b->addForeignKey(f, a, VSqlTable::SetNull, VSqlTable::Restrict);
    }) << "column de_b.aId is NOT NULL but its foreign key sets it to NULL";
    // 65 characters, one more than the server allows for a name.
    QTest::newRow("name over 64 characters") << Declaration([=](VSqlInit* s) {
        module(s);
        text(s->addTable(QStringLiteral("t")), QString(65, QLatin1Char('c')), 5);
    }) << "is longer than 64 characters";
    QTest::newRow("routine beyond the version") << Declaration([=](VSqlInit* s) {
        module(s);
        text(s->addTable(QStringLiteral("t")), QStringLiteral("a"), 5);
        s->addUpdateRoutine(4, routine2);
    }) << "the update routine for version 4 lies outside versions 2 to 3";
}

// The common prefix is checked apart from the row's own text. An unchanged empty database and a
// connection that stayed closed show that a declaration is checked before the server is asked
// anything.
void TestVSqlInit::declarationErrors()
{
    QFETCH(Declaration, declaration);
    QFETCH(QString, expected);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    LambdaSchema schema(declaration);
    QString error;
    QVERIFY(!schema.apply(error));
    QVERIFY2(error.startsWith(QStringLiteral("declaration error: ")), qPrintable(error));
    QVERIFY2(error.contains(expected), qPrintable(error));
    QCOMPARE(snapshot(db.admin()), QString());
    QVERIFY2(!defaultDb().isOpen(), "a declaration error must not even connect");
}

// A server that numbers in steps, as each node of a cluster does: a new
// table's default rows get their declared ids or are numbered from 1.
void TestVSqlInit::newTablesNumberTheirRowsFromOne()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QSqlDatabase session = defaultDb();
    // The numbering below is a setting of the session, so the connection is kept open for the
    // set-up to use.
    QVERIFY(VSqlDatabase::openConnection(session));
    // Left to itself this session would number new rows 2, 5, 8. The kinds have no declared ids
    // and must still get 1 and 2, as on any other server.
    QVERIFY(QSqlQuery(session).exec(QStringLiteral("SET SESSION auto_increment_increment = 3, auto_increment_offset = 2")));
    LambdaSchema schema(declareFixedModule);
    QString error;
    QVERIFY2(schema.apply(error), qPrintable(error));
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT id, name FROM fx_states ORDER BY id"))),
             (QStringList{ "1|asked", "2|lent", "3|back" }));
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT id, name FROM fx_kinds ORDER BY id"))),
             (QStringList{ "1|book", "2|disc" }));
    session.close();
}

namespace {

// Types named by a unique column, and a note that a later version added.
void declareUniqueNames(VSqlInit* s)
{
    s->setup(QStringLiteral("uk"), QStringLiteral("Unique Names"), 1);
    VSqlTable* types = s->addTable(QStringLiteral("types"));
    // The fourth argument makes the column unique; on the server the key is called uq_name, the
    // name under which one data row drops it.
    types->appendField(QStringLiteral("name"), VSqlField::String, true, true)->setLength(40);
    types->appendField(QStringLiteral("note"), VSqlField::String)->setLength(40);
    types->appendValues({ QString(), QStringLiteral("EAN"), QString() });
    types->appendValues({ QString(), QStringLiteral("UPC-A"), QString() });
}

}

void TestVSqlInit::listedStepsAreTheStepsTaken_data()
{
    QTest::addColumn<Declaration>("declaration");
    // The database the set-up meets: one of an earlier version, or one the
    // declaration made and `earlier` changed.
    QTest::addColumn<bool>("older");
    QTest::addColumn<QStringList>("earlier");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QStringList>("stored");

    const Declaration testModule = [](VSqlInit* s) { declareTestModule(s, 1); };
    // The row "Book" is there before the set-up, and both missing default rows go in after it. It
    // does not count as "book", so the line about missing rows is expected.
    QTest::newRow("a column, new tables, missing rows")
        << testModule << true << QStringList()
        << QStringList{ "Adding column tm_kinds.note", "Creating table tm_items", "Creating table tm_links",
                        "Adding the missing default rows of tm_kinds", "Creating view tm_viewitems",
                        "Creating view viewkinds" }
        << "SELECT name FROM tm_kinds ORDER BY id" << QStringList{ "Book", "book", "disc" };
    // The states are moved to 2, 5 and 8 and must come back to 1, 2 and 3. The deleted kind has no
    // fixed id, so it is simply added; the query leaves its number out.
    QTest::newRow("fixed rows to repair, a kind missing")
        << Declaration(declareFixedModule) << false
        << QStringList{ "UPDATE fx_states SET id = id * 3 - 1 ORDER BY id DESC", "DELETE FROM fx_kinds WHERE name = 'disc'" }
        << QStringList{ "Repairing the rows of fx_states", "Adding the missing default rows of fx_kinds" }
        << "SELECT CONCAT('state ', id, ' ', name) AS r FROM fx_states UNION ALL SELECT CONCAT('kind ', name) FROM "
           "fx_kinds ORDER BY r"
        << QStringList{ "kind book", "kind disc", "state 1 asked", "state 2 lent", "state 3 back" };
    // The unique key finds "EAN" as "ean": that row stands for it.
    QTest::newRow("a name the server's unique key finds")
        << Declaration(declareUniqueNames) << false
        << QStringList{ "UPDATE uk_types SET name = 'ean' WHERE name = 'EAN'", "ALTER TABLE uk_types DROP COLUMN note" }
        << QStringList{ "Adding column uk_types.note" } << "SELECT name FROM uk_types ORDER BY id"
        << QStringList{ "ean", "UPC-A" };
    // Without the key the server takes a second row, and the set-up says so.
    QTest::newRow("the same name where the server has no unique key")
        << Declaration(declareUniqueNames) << false
        << QStringList{ "UPDATE uk_types SET name = 'ean' WHERE name = 'EAN'", "ALTER TABLE uk_types DROP COLUMN note",
                        "ALTER TABLE uk_types DROP INDEX uq_name" }
        << QStringList{ "Adding column uk_types.note", "Adding the missing default rows of uk_types" }
        << "SELECT name FROM uk_types ORDER BY id" << QStringList{ "ean", "UPC-A", "EAN" };
}

// What the wizard lists before the set-up is what the set-up does and tells,
// step for step, and what it stores: no row goes in that was not listed.
void TestVSqlInit::listedStepsAreTheStepsTaken()
{
    QFETCH(Declaration, declaration);
    QFETCH(bool, older);
    QFETCH(QStringList, earlier);
    QFETCH(QStringList, listed);
    QFETCH(QString, read);
    QFETCH(QStringList, stored);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    // In the second case the module is set up by the declaration itself and then changed by the
    // row's statements, so that only those changes are left for the set-up to deal with.
    if (older) {
        QVERIFY(makeVersion1(db));
    } else {
        LambdaSchema first(declaration);
        QString error;
        QVERIFY2(first.apply(error), qPrintable(error));
        for (const QString& statement : qAsConst(earlier))
            QVERIFY(db.exec(statement));
    }

    LambdaSchema schema(declaration);
    QStringList report;
    QString error;
    // Only lists the steps. That it takes none of them shows below, where apply() still finds each
    // one to do.
    QVERIFY2(schema.updateReport(report, error), qPrintable(error));
    QCOMPARE(report, listed);
    QVERIFY2(schema.apply(error), qPrintable(error));
    // Compared with the same list as the report, so a step that is announced but not taken, or
    // taken without being announced, fails here.
    QCOMPARE(schema.information(), listed);
    QCOMPARE(column(db.admin(), read), stored);
    QCOMPARE(schema.status(), VSqlInit::Current);
}

// Every row damages a freshly set-up database and gives the status, the states and the loans
// expected afterwards. For a refusal the last column has the beginning of the message, and the
// tables are listed as damaged, since nothing may move.
void TestVSqlInit::misplacedFixedRows_data()
{
    QTest::addColumn<QStringList>("damage");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QStringList>("loans");
    QTest::addColumn<QString>("refusal");

    // The ids a node numbering in steps of three from 2 gave them.
    const QString clusterIds = QStringLiteral("UPDATE fx_states SET id = id * 3 - 1 ORDER BY id DESC");
    const QStringList repaired{ "1|asked", "2|lent", "3|back" };
    QTest::newRow("numbered by a cluster, nothing refers to them")
        << QStringList{ clusterIds } << int(VSqlInit::Older) << repaired << QStringList() << "";
    // Id 8 is no id of the program: whoever wrote it meant "back".
    QTest::newRow("a loan refers to a row that moves")
        << QStringList{ clusterIds, "INSERT INTO fx_loans (stateId, note) VALUES (8, 'was back')" } << int(VSqlInit::Older)
        << repaired << QStringList{ "3|was back" } << "";
    QTest::newRow("a fixed row missing") << QStringList{ "DELETE FROM fx_states WHERE id = 3" } << int(VSqlInit::Older)
                                         << repaired << QStringList() << "";
    // Id 1 is occupied and "asked" stands nowhere else, so the changed name is taken for the
    // user's wish. The database counts as Current and the name is kept.
    QTest::newRow("a fixed row the user renamed")
        << QStringList{ "UPDATE fx_states SET name = 'requested' WHERE id = 1" } << int(VSqlInit::Current)
        << QStringList{ "1|requested", "2|lent", "3|back" } << QStringList() << "";
    // Id 2 holds "asked" where the program means "lent": which one the loan
    // means nobody can tell.
    QTest::newRow("a loan refers to an id that holds another row")
        << QStringList{ clusterIds, "INSERT INTO fx_loans (stateId, note) VALUES (2, 'which?')" } << int(VSqlInit::Refused)
        << QStringList{ "2|asked", "5|lent", "8|back" } << QStringList{ "2|which?" }
        << "The table fx_states holds the row \"asked\" under the id 2, where this program keeps \"lent\", and rows "
           "of fx_loans refer to it.";
    // What an earlier program's repair left when its connection broke
    // between moving "back" from 8 to 3 and moving the loan along: the
    // states stand at their ids, the loan says 8, which no state holds.
    QTest::newRow("a loan left on an id by a repair cut off")
        << QStringList{ "SET SESSION FOREIGN_KEY_CHECKS = 0",
                        "INSERT INTO fx_loans (stateId, note) VALUES (8, 'was back'), (3, 'back')",
                        "SET SESSION FOREIGN_KEY_CHECKS = 1" }
        << int(VSqlInit::Refused) << repaired << QStringList{ "8|was back", "3|back" }
        << "Rows of the table fx_loans refer to ids of the table fx_states that no row of it holds (8): an earlier "
           "repair of fx_states was cut off half-way.";
}

// A current database whose fixed rows are not at their ids is repaired by
// apply(), the rows referring to them moving along, or refused without a
// change where a row refers to an id that holds another row.
void TestVSqlInit::misplacedFixedRows()
{
    QFETCH(QStringList, damage);
    QFETCH(int, status);
    QFETCH(QStringList, states);
    QFETCH(QStringList, loans);
    QFETCH(QString, refusal);
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QString error;
    {
        LambdaSchema first(declareFixedModule);
        QVERIFY2(first.apply(error), qPrintable(error));
    }
    for (const QString& sql : qAsConst(damage))
        QVERIFY(db.exec(sql));
    // Taken after the damage, so a refusal is measured against the damaged state and not against
    // the sound one.
    const QString before = snapshot(db.admin());

    // Held open, so that what the repair sets for its session can be seen.
    QSqlDatabase session = defaultDb();
    QVERIFY(VSqlDatabase::openConnection(session));
    LambdaSchema schema(declareFixedModule);
    QString why;
    // Asked before apply(), which would otherwise have repaired what the status is meant to
    // report.
    QCOMPARE(int(schema.status(&why)), status);
    QStringList report;
    QString reportError;
    const bool reported = schema.updateReport(report, reportError);
    error.clear();
    const bool applied = schema.apply(error);
    // A refusal has to read the same from all three calls. The expected text is only the beginning
    // of the message, so it is compared with startsWith().
    if (status == VSqlInit::Refused) {
        QVERIFY2(why.startsWith(refusal), qPrintable(why));
        QVERIFY(!reported);
        QCOMPARE(reportError, why);
        QVERIFY(!applied);
        QCOMPARE(error, why);
        QCOMPARE(snapshot(db.admin()), before);
    } else {
        QVERIFY2(reported, qPrintable(reportError));
        // The repair is listed exactly in the rows that are Older. The renamed state gives Current
        // and no such line.
        QCOMPARE(report.contains(QStringLiteral("Repairing the rows of fx_states")), status == VSqlInit::Older);
        QVERIFY2(applied, qPrintable(error));
        QCOMPARE(schema.status(), VSqlInit::Current);
    }
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT id, name FROM fx_states ORDER BY id"))), states);
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT stateId, note FROM fx_loans ORDER BY id"))), loans);
    // The checks of the keys are back on for the session.
    QCOMPARE(column(session, QStringLiteral("SELECT @@SESSION.foreign_key_checks")), QStringList{ "1" });
    session.close();
}

void TestVSqlInit::missingDatabaseIsCreated()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    // A name derived from the test database, so it is free and can be told apart from those of
    // other tests.
    const QString fresh = db.name() + QStringLiteral("_new");
    QSqlDatabase def = defaultDb();
    // Changes the default connection itself, as all handles share it. Opening it now fails until
    // the database has been made.
    def.setDatabaseName(fresh);

    LambdaSchema schema([](VSqlInit* s) {
        s->setup(QStringLiteral("nd"), QStringLiteral("New database"), 2);
        s->addTable(QStringLiteral("t"))->appendField(QStringLiteral("a"), VSqlField::String)->setLength(5);
    });
    // A database that is not there counts as new, with 0 as its version; -1 is kept for a server
    // that could not be reached, see connectFailureInWords().
    QCOMPARE(schema.status(), VSqlInit::New);
    QCOMPARE(schema.storedVersion(), 0);
    QString error;
    // Everything is read into variables first and the database is dropped before the first check.
    // A failing check leaves the function at once, and the extra database would stay behind on the
    // server.
    const bool applied = schema.apply(error);
    const QList<QStringList> charset = rows(db.admin(), QStringLiteral(
        "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
        "WHERE SCHEMA_NAME = '%1'").arg(fresh));
    const QStringList tables = column(db.admin(), QStringLiteral("SHOW TABLES FROM `%1`").arg(fresh));
    const VSqlInit::Status after = schema.status();
    db.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(fresh));

    QVERIFY2(applied, qPrintable(error));
    QCOMPARE(charset, (QList<QStringList>{ { "utf8mb4", "utf8mb4_general_ci" } }));
    // Beside the module's one table there are the three the set-up keeps for itself: versions, the
    // claim, and the store marks.
    QCOMPARE(tables, (QStringList{ "dbmoduleversions", "dbsetuplock", "dbstoremarks", "nd_t" }));
    QCOMPARE(after, VSqlInit::Current);
    QVERIFY(!defaultDb().isOpen());
}

// A catalogue made by an earlier version has its table of store marks
// without the index on the time: the set-up adds it and the marks stay. A
// store that another client keeps open holds the table; the set-up waits for
// it only a moment and leaves the index to a later start.
void TestVSqlInit::earlierMarkTableGetsItsIndex()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    const QString marks = VUnsureCommit::markTable();
    // The table as it used to be, with the primary key alone. As it exists already, creating it if
    // missing would not bring the index, and the set-up has to add it separately.
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE %1 (mark CHAR(32) CHARACTER SET ascii NOT NULL, made TIMESTAMP NOT "
                                   "NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY (mark)) ENGINE=InnoDB")
                        .arg(marks)));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO %1 (mark) VALUES ('%2')").arg(marks, VUnsureCommit::newMark())));
    // Counts the index entries on the column "made", so it gives 0 before and 1 after the index
    // has been added.
    auto indexed = [&] {
        return column(db.admin(), QStringLiteral("SHOW INDEX FROM %1 WHERE Column_name='made'").arg(marks)).size();
    };
    LambdaSchema schema([](VSqlInit* s) {
        s->setup(QStringLiteral("mi"), QStringLiteral("Mark index"), 1);
        s->addTable(QStringLiteral("t"))->appendField(QStringLiteral("a"), VSqlField::String)->setLength(5);
    });
    QString error;
    {
        QSqlDatabase other = QSqlDatabase::cloneDatabase(db.admin(), QStringLiteral("open store"));
        QVERIFY(other.open() && other.transaction());
        // An open transaction that has written to a table keeps its definition locked, so adding
        // an index to it must wait until the commit below.
        QVERIFY(QSqlQuery(other).exec(
            QStringLiteral("INSERT INTO %1 (mark) VALUES ('%2')").arg(marks, VUnsureCommit::newMark())));
        QElapsedTimer waited;
        waited.start();
        // The missing index is no reason to fail: apply() succeeds and leaves it out. The bound of
        // 30 seconds shows that it gave up waiting and did not hang on the other client.
        QVERIFY2(schema.apply(error), qPrintable(error));
        QVERIFY2(waited.elapsed() < 30000, "the set-up waited for the open store");
        QCOMPARE(indexed(), 0);
        QVERIFY(other.commit());
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("open store"));
    // The module is already recorded at its version, and the index is added all the same, so this
    // step does not depend on an upgrade being due.
    QVERIFY2(schema.apply(error), qPrintable(error));
    QCOMPARE(indexed(), 1);
    // The mark from before the first run and the one committed by the other session are both still
    // there.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(marks)).toInt(), 2);
}

// A table declared as belonging to another module is never created here, not even in an empty
// database; its absence ends the set-up with its name in the message.
void TestVSqlInit::otherModuleTableMissing()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    LambdaSchema schema([](VSqlInit* s) {
        s->setup(QStringLiteral("om"), QStringLiteral("Other"), 1);
        s->addTable(QStringLiteral("core_types"), true, false)->appendField(QStringLiteral("name"), VSqlField::String);
    });
    QString error;
    QVERIFY(!schema.apply(error));
    QCOMPARE(error, QStringLiteral("Table core_types of another module is missing"));
}

// apply() is run only against a current catalogue, where it has nothing to write. In the other
// states a cut could fall amid its changes, and "nothing was changed" would no longer be what to
// expect.
void TestVSqlInit::readsCutTellWhy_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<int>("state");

    QTest::newRow("status of a current catalogue") << int(StatusRead) << int(Current);
    QTest::newRow("report of a current catalogue") << int(ReportRead) << int(Current);
    QTest::newRow("set-up of a current catalogue") << int(ApplyRead) << int(Current);
    QTest::newRow("status of a catalogue to repair") << int(StatusRead) << int(ToRepair);
    QTest::newRow("report of a catalogue to repair") << int(ReportRead) << int(ToRepair);
    QTest::newRow("status of a catalogue without the set-up's tables") << int(StatusRead) << int(WithoutFramework);
    QTest::newRow("report of a catalogue without the set-up's tables") << int(ReportRead) << int(WithoutFramework);
}

// The connection cut at each statement of a read path in turn: each cut is
// told as a lost connection, with what became of the catalogue, never with
// the server's raw text, an empty reason, or a table said to be missing
// that is there; nothing is changed.
void TestVSqlInit::readsCutTellWhy()
{
    QFETCH(int, path);
    QFETCH(int, state);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(db.exec(QLatin1String(OtherThingsDdl)));
    // Left out for the third state, which keeps only the table other_things created above.
    if (state != WithoutFramework) {
        LambdaSchema first(declareEveryRead);
        QString error;
        QVERIFY2(first.apply(error), qPrintable(error));
    }
    if (state == ToRepair)
        QVERIFY(db.exec(QStringLiteral("UPDATE tm_states SET id = id * 3 - 1 ORDER BY id DESC")));
    const QString before = snapshot(db.admin());

    // From here on the default connection goes through a proxy that counts the statements and can
    // cut the connection at a given one. db.admin() is a connection of its own and is used for the
    // snapshots.
    SorvTest::ProxiedDefaultConnection relay(db);
    QString started;
    QVERIFY2(relay.start(&started), qPrintable(started));
    // Each run connects anew, as a program's start does.
    auto run = [&](int cutAt) {
        defaultDb().close();
        LambdaSchema schema(declareEveryRead);
        // The proxy counts on through all runs, so the wanted statement is given as an absolute
        // number: with 40 counted so far, a cut at the third is set to 43. An argument of 0 sets
        // no cut.
        if (cutAt > 0)
            relay.proxy().cutAtStatementNumber(relay.proxy().statements() + cutAt);
        const QString told = cutRead(schema, path);
        relay.proxy().cutAtStatementNumber(0);
        return told;
    };
    // An undisturbed run comes first; the difference of the counter is the number of statements
    // the path takes, which is the range of the loop below.
    const int first = relay.proxy().statements();
    QCOMPARE(run(0), QString());
    const int statements = relay.proxy().statements() - first;
    // Keeps the loop from passing with nothing to do, should the statements not go through the
    // proxy.
    QVERIFY2(statements >= 5, qPrintable(QString::number(statements)));

    // Collects the failures of all statements, so that one run of the test shows every place that
    // tells the loss badly.
    QStringList wrong;
    for (int at = 1; at <= statements; ++at) {
        const int cuts = relay.proxy().cuts();
        const QString told = run(at);
        // Exactly one cut per run: the chosen statement was reached, and nothing else was
        // disturbed.
        QCOMPARE(relay.proxy().cuts(), cuts + 1);
        // Beyond the expected sentence, three things must not appear: the driver's name as part of
        // a raw error, a colon followed by a line break, which is how a routine's own reason is
        // attached, and talk of something missing, which a failed read could be mistaken for.
        const bool inWords = told.contains(QLatin1String("the connection to the database server was lost. Nothing "
                                                         "was changed; the set-up will be tried again at the next start."))
            && !told.contains(QLatin1String("QMYSQL")) && !told.contains(QLatin1String(":\n"))
            && !told.contains(QLatin1String("missing"));
        if (!inWords)
            wrong.append(QStringLiteral("statement %1: %2").arg(at).arg(told));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    QCOMPARE(snapshot(db.admin()), before);
}

void TestVSqlInit::connectFailureInWords_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason");

    // The reasons are complete sentences' parts; a place marker in one is for the login, which is
    // known only when the test runs.
    QTest::newRow("no server at the socket")
        << QStringLiteral("UNIX_SOCKET=/nonexistent/mysqld.sock") << QString()
        << QStringLiteral("no database server answered at the host, port or socket given");
    QTest::newRow("a password the server refuses")
        << QString() << QStringLiteral("wrong")
        << QStringLiteral("the database server refused the user name %1 or its password");
}

// The status and the set-up say why they could not connect, and what became
// of the database.
void TestVSqlInit::connectFailureInWords()
{
    QFETCH(QString, options);
    QFETCH(QString, password);
    QFETCH(QString, reason);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    // The process id keeps the account apart from that of another test process on the same server.
    const QString login = QStringLiteral("sqlinit_%1").arg(QCoreApplication::applicationPid());
    // Runs on every way out of the function, a failed check included. Dropping with IF EXISTS lets
    // it serve the row that creates no account as well.
    const auto dropLogin = qScopeGuard([&] { db.exec(QStringLiteral("DROP USER IF EXISTS '%1'@'localhost'").arg(login)); });
    QSqlDatabase def = defaultDb();
    def.close();
    if (!options.isEmpty())
        def.setConnectOptions(options);
    // The account exists with another password, so the server is reached and refuses the login.
    // This has to be told differently from a server that does not answer.
    if (!password.isEmpty()) {
        QVERIFY(db.exec(QStringLiteral("CREATE USER '%1'@'localhost' IDENTIFIED BY 'right'").arg(login)));
        def.setUserName(login);
        def.setPassword(password);
    }

    LambdaSchema schema([](VSqlInit* s) { declareTestModule(s, 1); });
    QString statusError;
    const VSqlInit::Status status = schema.status(&statusError);
    QString error;
    const bool applied = schema.apply(error);

    // The login is filled in only where the reason has a place for it, since arg() on a text
    // without a marker makes Qt warn.
    const QString expected = QStringLiteral("Could not connect to the database %1: %2. Nothing was changed; please "
                                            "check the connection's values and try again.")
                                 .arg(db.name(), reason.contains(QLatin1String("%1")) ? reason.arg(login) : reason);
    QCOMPARE(status, VSqlInit::NotConnected);
    QCOMPARE(statusError, expected);
    QVERIFY(!applied);
    QCOMPARE(error, expected);
    // The version is unknown, not 0: a version of 0 would say that the database had been read and
    // holds no such module.
    QCOMPARE(schema.storedVersion(), -1);
}

void TestVSqlInit::connectionPresets()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(defaultDb().open());
    const QString options = defaultDb().connectOptions();

    // A preset equal to the connection leaves the open connection alone.
    LambdaSchema same([](VSqlInit* s) { declareTestModule(s, 1); }, nullptr, QStringLiteral("root"), db.name());
    // Must notice that nothing differs. Reconfiguring the connection with equal values would close
    // it, and with it the session of whoever is using it.
    same.applyConnectionValues();
    QVERIFY(defaultDb().isOpen());
    QCOMPARE(same.databaseName(), db.name());

    // A differing one reaches the connection; the rest is kept.
    LambdaSchema other([](VSqlInit* s) { declareTestModule(s, 1); }, nullptr, QString(), QStringLiteral("elsewhere"));
    // The empty user preset stands for no preset, so the login stays root. The new database name
    // closes the connection, since an open one would still be in the old database.
    other.applyConnectionValues();
    const QSqlDatabase now = defaultDb();
    QVERIFY(!now.isOpen());
    QCOMPARE(now.databaseName(), QStringLiteral("elsewhere"));
    QCOMPARE(now.userName(), QStringLiteral("root"));
    QCOMPARE(now.connectOptions(), options);
    QCOMPARE(other.databaseName(), QStringLiteral("elsewhere"));
}

void TestVSqlInit::repairIsAllOrNothing_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("stored");

    // Shared by the two faults before the COMMIT, where the transaction was never finished and the
    // server has undone it.
    const QString nothing = QStringLiteral("The repair changed nothing and will be tried again at the next start.");
    QTest::newRow("another user's save holds a loan")
        << int(LoanHeld)
        << "Could not repair the rows of fx_states: another user's work held what it needs for longer than 3 seconds. " + nothing
        << false;
    QTest::newRow("the connection breaks amid the moves")
        << int(CutAmidRepair)
        << "Could not repair the rows of fx_states: the connection to the database server was lost. " + nothing << false;
    // The program cannot tell a COMMIT lost on its way from one whose answer
    // was lost: the next start looks.
    const QString unsure = QStringLiteral("The connection to the database server was lost while the repaired rows of "
                                          "fx_states were being stored, so whether they were is not known. The next "
                                          "start looks again and repairs what is left.");
    QTest::newRow("the COMMIT is lost") << int(CommitCut) << unsure << false;
    // Differs from the row above only in what is stored: the same message, but here the server had
    // carried out the COMMIT before its answer was lost.
    QTest::newRow("the COMMIT's answer is lost") << int(CommitAnswerCut) << unsure << true;
}

// The moves of a repair go in one transaction with the rows that refer to
// them: a loan that another user's save holds (at the shipped lock wait) or
// a connection that breaks leaves the states and their loans as they were,
// never a state moved and its loans not. The next start repairs them.
void TestVSqlInit::repairIsAllOrNothing()
{
    QFETCH(int, fault);
    QFETCH(QString, expected);
    QFETCH(bool, stored);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    // The states stand at 2, 5 and 8 with loans on 8 and 5, so the repair has both states and
    // referring rows to move.
    QVERIFY(makeClusterNumbered(db));
    const QString before = snapshot(db.admin());

    std::unique_ptr<OtherSession> editor;
    std::unique_ptr<SorvTest::ProxiedDefaultConnection> relay;
    QStringList waits;
    if (fault == LoanHeld) {
        editor = std::make_unique<OtherSession>(db, QStringLiteral("loan editor"));
        QVERIFY(editor->exec(QStringLiteral("START TRANSACTION")));
        // Not committed, so the row of the loan stays locked and the repair, which has to change
        // its stateId from 8 to 3, must wait for it.
        QVERIFY(editor->exec(QStringLiteral("UPDATE fx_loans SET note = 'editing' WHERE stateId = 8")));
        // Held open, so that what the repair sets for its session can be seen.
        QSqlDatabase session = defaultDb();
        QVERIFY(VSqlDatabase::openConnection(session));
        // Both lock waits of the session before the set-up, kept for the comparison after it: the
        // set-up may shorten them for its own work but has to put them back.
        waits = column(session, QStringLiteral("SELECT CONCAT(@@SESSION.lock_wait_timeout, ' ', @@SESSION.innodb_lock_wait_timeout)"));
    } else {
        relay = std::make_unique<SorvTest::ProxiedDefaultConnection>(db);
        QString error;
        QVERIFY2(relay->start(&error), qPrintable(error));
        // The statement that moves the loans along comes amid the repair, within the transaction;
        // the other two faults strike at its end.
        if (fault == CutAmidRepair)
            relay->proxy().cutAtStatement("UPDATE `fx_loans`");
        else
            relay->proxy().spoilNextCommit(fault == CommitCut ? SorvTest::CommitProxy::DropCommit
                                                               : SorvTest::CommitProxy::DropAnswer);
    }

    {
        LambdaSchema schema(declareFixedModule);
        QString error;
        QElapsedTimer took;
        took.start();
        QVERIFY(!schema.apply(error));
        QCOMPARE(error, expected);
        // Only this fault leaves the connection standing, so the session's settings can be looked
        // at here and nowhere else.
        if (fault == LoanHeld) {
            // The server's own lock wait, and what the program adds to it.
            QVERIFY2(took.elapsed() < (VSqlInit::othersLockWait + 5) * 1000, qPrintable(QString::number(took.elapsed())));
            QSqlDatabase session = defaultDb();
            QCOMPARE(column(session, QStringLiteral("SELECT @@SESSION.foreign_key_checks")), QStringList{ "1" });
            QCOMPARE(column(session, QStringLiteral("SELECT CONCAT(@@SESSION.lock_wait_timeout, ' ', "
                                                    "@@SESSION.innodb_lock_wait_timeout)")),
                     waits);
            session.close();
        }
        if (fault == CutAmidRepair)
            QCOMPARE(relay->proxy().cuts(), 1);
    }
    // Ends the editor's transaction, which frees the loan, and takes the proxy away before the
    // next start is tried.
    editor.reset();
    relay.reset();
    // Given up even where the set-up's connection broke, so that the next
    // start need not wait for the claim to lapse.
    VSqlInit::Claim claim;
    QSqlDatabase admin = db.admin();
    // Reads the claim over the administrator's connection; an empty holder means that nobody has
    // it.
    QVERIFY(VSqlInit::readClaim(admin, claim));
    QCOMPARE(claim.holder, QString());
    // After a lost answer the repaired rows are there. After the other faults the database must
    // equal the one before, apart from the counters that a rollback does not set back.
    if (stored)
        QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT id, name FROM fx_states ORDER BY id"))),
                 (QStringList{ "1|asked", "2|lent", "3|back" }));
    else
        QCOMPARE(withoutCounters(snapshot(db.admin())), withoutCounters(before));

    // The next start reaches the same end from either state, whether it has to repair the rows or
    // finds them repaired. The loans follow their states, 8 to 3 and 5 to 2.
    LambdaSchema next(declareFixedModule);
    QString error;
    QVERIFY2(next.apply(error), qPrintable(error));
    QCOMPARE(next.status(), VSqlInit::Current);
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT id, name FROM fx_states ORDER BY id"))),
             (QStringList{ "1|asked", "2|lent", "3|back" }));
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT stateId, note FROM fx_loans ORDER BY id"))),
             (QStringList{ "3|was back", "2|was lent" }));
}

// The repair carries out the plan the survey made, once it has locked the
// rows and found the plan still holds: a state another user added after the
// survey read the table stops it, changing none of the rows; the next start
// plans again and repairs them.
void TestVSqlInit::repairFollowsThePlanItChecked()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(makeClusterNumbered(db));
    // A column to add first, so that the survey's reading is behind the repair.
    QVERIFY(db.exec(QStringLiteral("ALTER TABLE fx_loans DROP COLUMN note")));
    OtherSession editor(db, QStringLiteral("state editor"));
    const QString states = QStringLiteral("SELECT id, name FROM fx_states ORDER BY id");
    const QString loans = QStringLiteral("SELECT stateId FROM fx_loans ORDER BY id");
    {
        LambdaSchema schema(declareFixedModule);
        int added = 0;
        // The signal is handled directly within apply(), so the insert happens exactly between the
        // reading of the tables and the repair. Adding the dropped column is the step that makes
        // this moment available.
        connect(&schema, &VSqlInit::informationAdded, [&](const QString& line) {
            if (line != QLatin1String("Adding column fx_loans.note"))
                return;
            // Where the survey's plan would move a state out of the way.
            added += editor.exec(QStringLiteral("INSERT INTO fx_states (id, name) VALUES (9, 'lost')")) ? 1 : 0;
        });
        QString error;
        QVERIFY(!schema.apply(error));
        // Makes sure that the insert took place, and once only; otherwise the refusal below would
        // have some other cause.
        QCOMPARE(added, 1);
        QCOMPARE(error, QStringLiteral("Could not repair the rows of fx_states: another user changed them after the "
                                       "set-up had read them. The repair changed nothing and will be tried again at "
                                       "the next start."));
        // The repair is announced before the rows are locked and checked, so its line appears even
        // though nothing came of it.
        QCOMPARE(schema.information(),
                 (QStringList{ "Adding column fx_loans.note", "Repairing the rows of fx_states" }));
    }
    QCOMPARE(joined(rows(db.admin(), states)), (QStringList{ "2|asked", "5|lent", "8|back", "9|lost" }));
    QCOMPARE(column(db.admin(), loans), (QStringList{ "8", "5" }));

    LambdaSchema next(declareFixedModule);
    QString error;
    QVERIFY2(next.apply(error), qPrintable(error));
    // The added state is not one of the program's and stays at 9, while the three known ones go to
    // their ids, past the place it now takes.
    QCOMPARE(joined(rows(db.admin(), states)), (QStringList{ "1|asked", "2|lent", "3|back", "9|lost" }));
    QCOMPARE(column(db.admin(), loans), (QStringList{ "3", "2" }));
}

void TestVSqlInit::otherProgramIsWaitedForWithinABound_data()
{
    QTest::addColumn<QStringList>("claim");
    QTest::addColumn<bool>("applied");

    // A claim begun five minutes ago, with the age of its last renewal left open. Whether it still
    // holds depends on the renewal alone, not on how long ago it began.
    const QString holder = QStringLiteral("INSERT INTO dbsetuplock (id, token, holder, since, renewed) VALUES (1, "
                                          "'0b5e1c1e-3d63-4c4e-9a0c-000000000001', 'alice on desk7, process 4711', "
                                          "UTC_TIMESTAMP() - INTERVAL 5 MINUTE, UTC_TIMESTAMP() - INTERVAL %1 SECOND)");
    QTest::newRow("renewed now") << QStringList{ holder.arg(0) } << false;
    // Eight seconds short of the lapse. The test waits only two, so the claim cannot run out
    // during the wait.
    QTest::newRow("renewed just within the lapse")
        << QStringList{ holder.arg(VSqlInit::claimLapse - 8) } << false;
    QTest::newRow("not renewed for the lapse") << QStringList{ holder.arg(VSqlInit::claimLapse + 1) } << true;
    // The row is there without a token or holder, which is how a claim looks once it has been
    // given up.
    QTest::newRow("released") << QStringList{ "INSERT INTO dbsetuplock (id, since, renewed) VALUES "
                                              "(1, UTC_TIMESTAMP(), UTC_TIMESTAMP())" }
                              << true;
    // An earlier form of the table with nothing but the id. It says nothing about a holder, so the
    // set-up must bring it up to date and go on.
    QTest::newRow("an older program's table")
        << QStringList{ "DROP TABLE dbsetuplock", "CREATE TABLE dbsetuplock (id TINYINT UNSIGNED NOT NULL PRIMARY KEY)",
                        "INSERT INTO dbsetuplock VALUES (1)" }
        << true;
}

// Every program of this version sets up a database under one claim: one
// that finds it held waits for the other within a bound, and then tells in
// words who holds it since when, that nothing was changed and the version
// the database stands at. A claim its holder stopped renewing is taken over.
void TestVSqlInit::otherProgramIsWaitedForWithinABound()
{
    QFETCH(QStringList, claim);
    QFETCH(bool, applied);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    // Leaves the states to be repaired, so that apply() has something to write and must take the
    // claim.
    QVERIFY(makeClusterNumbered(db));
    // Shortens the wait for another program to 2 seconds. A value of 0 means the shipped one,
    // which the guard below restores for the tests that follow.
    VSqlInit::setWaitsForTesting(2, 0);
    const auto shipped = qScopeGuard([] { VSqlInit::setWaitsForTesting(0, 0); });
    // The set-up in makeClusterNumbered() leaves its released row with the id 1, which would
    // collide with the one inserted next.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM dbsetuplock")));
    for (const QString& statement : qAsConst(claim))
        QVERIFY(db.exec(statement));
    const QString before = snapshot(db.admin());

    LambdaSchema schema(declareFixedModule);
    QString error;
    QElapsedTimer took;
    took.start();
    const bool done = schema.apply(error);
    if (applied) {
        QVERIFY2(done, qPrintable(error));
        QCOMPARE(schema.status(), VSqlInit::Current);
        QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT id, name FROM fx_states ORDER BY id"))),
                 (QStringList{ "1|asked", "2|lent", "3|back" }));
        // Released: the next program need not wait for the lapse.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM dbsetuplock WHERE token IS NULL AND holder IS NULL"))
                     .toInt(),
                 1);
        return;
    }
    QVERIFY(!done);
    // It has to wait the full 2 seconds before giving up, and may take up to 5 more for the rest
    // of its work.
    QVERIFY2(took.elapsed() >= 2000 && took.elapsed() < 2000 + 5000, qPrintable(QString::number(took.elapsed())));
    // The column holds UTC but comes back without a time zone. It is marked as UTC first and then
    // converted, because the message gives the time as the user's clock shows it.
    QDateTime since = db.scalar(QStringLiteral("SELECT since FROM dbsetuplock")).toDateTime();
    since.setTimeSpec(Qt::UTC);
    const QString at = since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(error, QStringLiteral("The database %1 is being set up or updated by another program (alice on desk7, "
                                   "process 4711, since %2), which has not finished within 2 seconds. The database "
                                   "stands at version 1 of the module Fixed Module. Nothing was changed; please try "
                                   "again once it has finished.")
                        .arg(db.name(), at));
    QCOMPARE(schema.information(),
             QStringList{ QStringLiteral("Another program (alice on desk7, process 4711) has been setting up or "
                                         "updating the database %1 since %2; waiting for it to finish, for at most 2 "
                                         "seconds.")
                              .arg(db.name(), at) });
    // The snapshot and the claim read back below show that the waiting program changed neither the
    // tables nor the other one's claim, not even the time it began.
    QCOMPARE(snapshot(db.admin()), before);
    VSqlInit::Claim read;
    QSqlDatabase admin = db.admin();
    QVERIFY(VSqlInit::readClaim(admin, read));
    QCOMPARE(read.holder, QStringLiteral("alice on desk7, process 4711"));
    QCOMPARE(read.since, since);
}

void TestVSqlInit::backupDuringSetUp_data()
{
    QTest::addColumn<QStringList>("backup"); // what the backup's session has run
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("claimTable"); // an earlier start left the set-up's lock table

    const QStringList global{ QStringLiteral("FLUSH TABLES WITH READ LOCK") };
    QTest::newRow("global read lock") << global << true << false;
    // The lock's own wait meets the backup.
    QTest::newRow("global read lock, the lock table there") << global << true << true;
    const QString stage = QStringLiteral("BACKUP STAGE %1");
    // The list grows with each turn, because the server takes the stages only in their order: the
    // row for BLOCK_DDL runs START, FLUSH and BLOCK_DDL. With one or two stages the set-up goes
    // through, from the third on it is held. After the loop the list has all four and serves the
    // last row.
    QStringList stages;
    for (const char* name : { "START", "FLUSH", "BLOCK_DDL", "BLOCK_COMMIT" }) {
        stages << stage.arg(QLatin1String(name));
        // From BLOCK_DDL on, no table may change.
        QTest::addRow("backup stage %s", name) << stages << (stages.size() >= 3) << false;
    }
    QTest::newRow("backup stage BLOCK_COMMIT, the lock table there") << stages << true << true;
}

// The first start of a new version while a backup holds the server, at the
// set-up's shipped waits: told that the server is locked, not that another
// program or user holds it, and nothing changed; the start after the backup
// makes the whole update. On a server of the test's own, since the lock
// would hold up every test beside this one.
void TestVSqlInit::backupDuringSetUp()
{
    QFETCH(QStringList, backup);
    QFETCH(bool, held);
    QFETCH(bool, claimTable);

    SorvTest::PrivateServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // TestDatabase finds its server through this variable. The guard is declared before the
    // database object and so runs after that object's end, when it no longer needs the test's own
    // server.
    const QByteArray socket = qgetenv("SORVANITE_TEST_SOCKET");
    qputenv("SORVANITE_TEST_SOCKET", server.socket().toLocal8Bit());
    const auto restored = qScopeGuard([&] { qputenv("SORVANITE_TEST_SOCKET", socket); });
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(makeVersion1(db));
    if (claimTable)
        QVERIFY(db.exec(QStringLiteral("CREATE TABLE dbsetuplock (id TINYINT UNSIGNED NOT NULL PRIMARY KEY) ENGINE=InnoDB")));
    // Taken before the backup begins, and after the lock table has been made in the rows that want
    // one.
    const QString before = snapshot(db.admin());

    {
        const QString name = QStringLiteral("backup");
        // The guards run in reverse order: the one below ends the backup and closes the session,
        // then the handle goes, and last the connection is removed by this one, when nothing
        // refers to it any more.
        const auto removed = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
        QSqlDatabase session = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        session.setUserName(QStringLiteral("root"));
        session.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + server.socket());
        QVERIFY2(session.open(), qPrintable(session.lastError().text()));
        // Ends the backup on any way out of the block, by the statement that fits how it was
        // begun. The set-up after the block depends on it.
        const auto ended = qScopeGuard([&] {
            QSqlQuery(session).exec(QLatin1String(backup.first().startsWith(QLatin1String("BACKUP")) ? "BACKUP STAGE END"
                                                                                                  : "UNLOCK TABLES"));
            session.close();
        });
        for (const QString& statement : backup) {
            QSqlQuery query(session);
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        }

        LambdaSchema schema(declareTestModuleV3);
        QElapsedTimer took;
        took.start();
        const bool applied = schema.apply(error);
        qInfo("the set-up beside the backup ended after %lld ms: %s", took.elapsed(), qPrintable(error));
        // In the early stages tables may still be changed, so the whole upgrade goes through
        // beside the backup and there is nothing left to try again.
        if (!held) {
            QVERIFY2(applied, qPrintable(error));
            QCOMPARE(schema.storedVersion(), 3);
            return;
        }
        QVERIFY(!applied);
        QVERIFY2(error.contains(QLatin1String(": the database server is locked, for a backup for example. Nothing was "
                                              "changed; the set-up will be tried again at the next start.")),
                 qPrintable(error));
        // Both messages about a claim and about a locked row speak of "another" program or user;
        // neither would be true here.
        QVERIFY2(!error.contains(QLatin1String("another"), Qt::CaseInsensitive), qPrintable(error));
        // The wait for another program, at most, and the look at the server.
        QVERIFY2(took.elapsed() < (VSqlInit::catalogueLockWait + 5) * 1000, qPrintable(QString::number(took.elapsed())));
        // Reading is still possible under the lock, so the comparison can be made while the backup
        // holds on.
        QCOMPARE(snapshot(db.admin()), before);
    }
    LambdaSchema next(declareTestModuleV3);
    QVERIFY2(next.apply(error), qPrintable(error));
    // Both routines run now and none ran before, since the log was not reset in between and would
    // show earlier calls.
    QCOMPARE(routineLog.calls, (QStringList{ "2", "3" }));
    QCOMPARE(next.storedVersion(), 3);
}

// Two programs started at once on a database of version 1, each upgrading
// it as the set-up wizard does (processes of their own, at the shipped
// waits): one does the work, the other waits for it and finds it done, so
// that every routine runs once and no step fails on what the other made.
void TestVSqlInit::twoProgramsAtOnce()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(makeVersion1(db));

    QProcess programs[2];
    for (QProcess& program : programs) {
        // Warnings of the programs go to this test's error output, so their standard output holds
        // the JSON alone.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same executable; main() sees the first argument and calls applyAsAProgram()
        // instead of the tests.
        program.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--apply"), db.name() });
    }
    QStringList calls;
    int waited = 0;
    for (QProcess& program : programs) {
        QVERIFY(program.waitForFinished(SorvTest::hangBound(60000)));
        const QJsonObject outcome = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
        QVERIFY2(outcome.value(QStringLiteral("applied")).toBool(), qPrintable(outcome.value(QStringLiteral("error")).toString()));
        // The calls of both programs go into one list. Having 2 and 3 there once each shows that
        // no routine ran twice.
        for (const QJsonValue& call : outcome.value(QStringLiteral("calls")).toArray())
            calls << call.toString();
        for (const QJsonValue& line : outcome.value(QStringLiteral("information")).toArray())
            waited += line.toString().startsWith(QLatin1String("Another program is setting up")) ? 1 : 0;
    }
    QCOMPARE(calls, (QStringList{ "2", "3" }));
    QVERIFY(waited <= 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module = 'tm'")).toInt(), 3);
    // Default rows added by both programs would show up as a second "book" or "disc", for no
    // unique key on this table would stop them.
    QCOMPARE(column(db.admin(), QStringLiteral("SELECT name FROM tm_kinds ORDER BY id")),
             (QStringList{ "Book", "book", "disc" }));
    QCOMPARE(column(db.admin(), QStringLiteral("SELECT name FROM other_things ORDER BY id")), QStringList{ "gadget" });
    QCOMPARE(column(db.admin(), QStringLiteral("SHOW COLUMNS FROM tm_kinds")), (QStringList{ "id", "name", "note" }));
}

void TestVSqlInit::rightsCheckedBeforeWriting_data()
{
    // %1 the database, %2 the login, %3 a role, %4 a pattern of the database.
    QTest::addColumn<QStringList>("grants");
    QTest::addColumn<bool>("applied");

    // The account starts out with rights on the database, so every row takes something away before
    // it grants anything.
    const QString revokeAll = QStringLiteral("REVOKE ALL PRIVILEGES ON `%1`.* FROM '%2'@'localhost'");
    // One row for each right an upgrade needs. The markers %1 and %2 are put back in by arg()
    // itself, which fills all places in one pass: for CREATE the result is REVOKE CREATE ON `%1`.*
    // FROM '%2'@'localhost', ready for the replacement in the test.
    for (const char* right : { "CREATE", "ALTER", "INDEX", "DROP", "CREATE VIEW", "INSERT", "UPDATE" })
        QTest::addRow("without %s", right)
            << QStringList{ QStringLiteral("REVOKE %1 ON `%2`.* FROM '%3'@'localhost'").arg(QLatin1String(right), "%1", "%2") }
            << false;
    QTest::newRow("rows only") << QStringList{ revokeAll, "GRANT SELECT, INSERT, UPDATE, DELETE ON `%1`.* TO '%2'@'localhost'" }
                               << false;
    // The role is made the login's default; a role that is granted but not active gives no rights
    // in a new session.
    QTest::newRow("everything through a role")
        << QStringList{ revokeAll, "CREATE ROLE %3", "GRANT ALL PRIVILEGES ON `%1`.* TO %3", "GRANT %3 TO '%2'@'localhost'",
                        "SET DEFAULT ROLE %3 FOR '%2'@'localhost'" }
        << true;
    QTest::newRow("everything through a pattern")
        << QStringList{ revokeAll, "GRANT ALL PRIVILEGES ON `%4`.* TO '%2'@'localhost'" } << true;
}

// A login that may not take every step of an upgrade is refused before the
// first one, in the words every such refusal uses, and nothing is written;
// rights that come through a role or a pattern of database names count.
void TestVSqlInit::rightsCheckedBeforeWriting()
{
    QFETCH(QStringList, grants);
    QFETCH(bool, applied);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(makeVersion1(db));
    const QString login = db.addAccount(QStringLiteral("rights"));
    QVERIFY(!login.isEmpty());
    // Roles belong to the server and not to a database, so the name carries the process id and the
    // guard below drops it.
    const QString role = QStringLiteral("sorv_role_%1").arg(QCoreApplication::applicationPid());
    const auto dropRole = qScopeGuard([&] { db.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role)); });
    // The test databases of this process: t_<pid>_...
    const QString pattern = db.name().section(QLatin1Char('_'), 0, 1).replace(QLatin1Char('_'), QLatin1String("\\_"))
        + QLatin1String("\\_%");
    // Uses replace() and not arg(), because arg() fills the lowest marker present: in "CREATE ROLE
    // %3" it would put the database's name where the role belongs.
    for (const QString& grant : qAsConst(grants))
        QVERIFY(db.exec(QString(grant).replace(QLatin1String("%1"), db.name()).replace(QLatin1String("%2"), login)
                            .replace(QLatin1String("%3"), role).replace(QLatin1String("%4"), pattern)));
    // Done after the grants, so that the session of the login starts with the rights it is to
    // have.
    db.configureDefault(login);
    const QString before = snapshot(db.admin());

    LambdaSchema schema(declareTestModuleV3);
    QStringList report;
    QString reportError;
    // The report comes first and must refuse just as the set-up does. A user thus learns of the
    // missing right before choosing to go on.
    const bool reported = schema.updateReport(report, reportError);
    QString error;
    const bool done = schema.apply(error);
    if (applied) {
        QVERIFY2(reported, qPrintable(reportError));
        QVERIFY2(done, qPrintable(error));
        QCOMPARE(routineLog.calls, (QStringList{ "2", "3" }));
        QCOMPARE(db.scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module = 'tm'")).toInt(), 3);
        return;
    }
    const QString refusal = QStringLiteral("The database %1 must first be updated to this version of the program by a "
                                           "login that is allowed to change its tables; the login %2 is not, so "
                                           "nothing was changed.")
                                .arg(db.name(), login);
    QVERIFY(!reported);
    QCOMPARE(reportError, refusal);
    QVERIFY(!done);
    QCOMPARE(error, refusal);
    QCOMPARE(snapshot(db.admin()), before);
    QVERIFY(routineLog.calls.isEmpty());
    // Not even the first step is announced, so the rights are checked as a whole in advance and
    // not met one by one along the way.
    QVERIFY(schema.information().isEmpty());
}

// A database as this version makes it is read and left alone: a login that
// may only work with rows (the README's second person) passes the set-up
// without being asked for more.
void TestVSqlInit::upToDateAsksNothingOfRowRights()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    // The first set-up runs with full rights; the restricted login comes in only once the database
    // is complete.
    QVERIFY(db.exec(QLatin1String(OtherThingsDdl)));
    {
        LambdaSchema first([](VSqlInit* s) { declareTestModule(s, 1); });
        QString error;
        QVERIFY2(first.apply(error), qPrintable(error));
    }
    const QString login = db.addAccount(QStringLiteral("rows"));
    // Takes everything away and gives back the four rights on rows, none of which allows a table
    // to be made or changed.
    QVERIFY(db.exec(QStringLiteral("REVOKE ALL PRIVILEGES ON `%1`.* FROM '%2'@'localhost'").arg(db.name(), login)));
    QVERIFY(db.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON `%1`.* TO '%2'@'localhost'").arg(db.name(), login)));
    db.configureDefault(login);
    const QString before = snapshot(db.admin());

    LambdaSchema schema([](VSqlInit* s) { declareTestModule(s, 1); });
    // Current, not Refused: with no step to take, the missing rights do not matter.
    QCOMPARE(schema.status(), VSqlInit::Current);
    QStringList report;
    QString error;
    QVERIFY2(schema.updateReport(report, error), qPrintable(error));
    QCOMPARE(report, QStringList());
    QVERIFY2(schema.apply(error), qPrintable(error));
    QCOMPARE(schema.information(), QStringList());
    QCOMPARE(snapshot(db.admin()), before);
}

// A login that may work with the rows of a database that is not there yet
// is told that one allowed to create it must set it up first; the status
// and the report say so before anything is tried. An empty database is
// refused alike; a login that may create tables there is not.
void TestVSqlInit::newDatabaseNeedsALoginThatMayCreateIt()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    const QString fresh = db.name() + QStringLiteral("_new");
    const QString login = db.addAccount(QStringLiteral("rows"));
    // The server accepts grants on a database that does not exist yet, which is how a login comes
    // to have rights on rows in a place still to be made.
    QVERIFY(db.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON `%1`.* TO '%2'@'localhost'").arg(fresh, login)));
    QVERIFY(db.exec(QStringLiteral("REVOKE ALL PRIVILEGES ON `%1`.* FROM '%2'@'localhost'").arg(db.name(), login)));
    db.configureDefault(login);
    // Points the default connection at the missing database while keeping the restricted login
    // just set.
    defaultDb().setDatabaseName(fresh);

    LambdaSchema schema(declareFixedModule);
    const QString refusal = QStringLiteral("The database %1 must first be set up for this program by a login that is "
                                           "allowed to create it and its tables; the login %2 is not, so nothing was "
                                           "changed.")
                                .arg(fresh, login);
    // Nobody can use it as it stands: the start refuses it before any page.
    QString why;
    QCOMPARE(schema.status(&why), VSqlInit::Refused);
    QCOMPARE(why, refusal);
    QStringList report;
    QString reportError;
    QVERIFY(!schema.updateReport(report, reportError));
    QCOMPARE(reportError, refusal);
    QString error;
    QVERIFY(!schema.apply(error));
    QCOMPARE(error, refusal);
    QVERIFY(schema.information().isEmpty());
    // Asked through the administrator's connection, which sees every database: the refused set-up
    // did not create it.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'").arg(fresh))
                 .toInt(),
             0);

    // Made by the administrator and left empty, so the database is there but none of its tables
    // are.
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(fresh)));
    const auto dropFresh = qScopeGuard([&] { db.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(fresh)); });
    // Cleared so that the comparison cannot succeed on the text of the earlier call.
    why.clear();
    QCOMPARE(schema.status(&why), VSqlInit::Refused);
    QCOMPARE(why, refusal);
    // The right to create tables is what was lacking; with it the same empty database is simply
    // new.
    QVERIFY(db.exec(QStringLiteral("GRANT CREATE ON `%1`.* TO '%2'@'localhost'").arg(fresh, login)));
    QCOMPARE(schema.status(), VSqlInit::New);
}

// A program of its own for twoProgramsAtOnce: the default connection as root
// to the named test database on the private server, the upgrade applied as
// the set-up wizard applies it, the outcome as JSON on standard output.
int applyAsAProgram(const QString& database)
{
    QCoreApplication::setApplicationName(QStringLiteral("tst_vsqlinit-program"));
    // Adds the default connection by hand, since the database belongs to the parent process, which
    // made it and drops it.
    QSqlDatabase def = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
    def.setUserName(QStringLiteral("root"));
    def.setDatabaseName(database);
    def.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + SorvTest::socketPath());
    // Routine 2 takes at least a second, so the program started beside this one finds the work
    // still going on.
    routineLog.sleepSeconds = 1;
    bool applied = false;
    QString error;
    QStringList information;
    {
        // Lives until the end of the block and so spans the whole set-up.
        VSqlDatabase::LongStatements longer;
        LambdaSchema schema(declareTestModuleV3);
        applied = schema.apply(error);
        information = schema.information();
    }
    const QJsonObject outcome{ { QStringLiteral("applied"), applied },
                               { QStringLiteral("error"), error },
                               { QStringLiteral("calls"), QJsonArray::fromStringList(routineLog.calls) },
                               { QStringLiteral("information"), QJsonArray::fromStringList(information) } };
    QTextStream(stdout) << QJsonDocument(outcome).toJson(QJsonDocument::Compact);
    // Gives 0 even when the set-up failed; the parent judges by the JSON, which also carries the
    // reason.
    return 0;
}

// Written out in place of QtTest's macro because the argument for the second program must be seen
// first: QtTest would take "--apply" for an unknown option of its own.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--apply") == 0)
        return applyAsAProgram(QString::fromLocal8Bit(argv[2]));
    TestVSqlInit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_vsqlinit.moc"
