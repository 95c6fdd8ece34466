// The core schema created on an empty database: tables, columns, keys,
// default rows and views as the server reports them.

#include "coreschema.h"

#include "part/dbinit.h"
#include "min/minvalidator.h"
#include <runtimetree.h>
#include <testdatabase.h>
#include <vsqldatabase.h>

#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace SchemaChecks;

namespace {

// The first column expected of every table in tables_data().
const QString Id = QStringLiteral("id int(10) unsigned NOT NULL auto_increment");
// Begins with a blank because ref() puts the column name in front: "usersId" becomes "usersId
// int(10) unsigned NULL". It serves plain numbers such as evaluation as well as references.
const QString Ref = QStringLiteral(" int(10) unsigned NULL");

// The 22 tables without their prefix. The order matters, since tablesAndViewsByName() compares it
// with the order of creation: a table comes after those its foreign keys point to, as materials
// does after currencies and manufacturers.
QStringList coreTableNames()
{
    return { "users", "materialtypes", "manufacturers", "currencies", "genres", "materials", "userownmaterials",
             "mintypes", "materialhasmins", "manufacturersmins", "loanstati", "loanedmaterials", "materialpersons",
             "materialpersonsroles", "materialhaspersons", "materialhasmaterials", "projects", "projectscollection",
             "gifts", "keywords", "materialhaskeywords", "materialhasfiles" };
}

// The caller owns the result. The tests pass no parent and hold it in a unique_ptr, so that
// nothing else deletes it.
DBInit* newSchema(QObject* parent = nullptr)
{
    return new DBInit(parent, QString(), QString(), QString(), QString(), QString());
}

}

// Cases that only look at the schema share the database made in initTestCase(). Those that store
// rows, apply the schema again or need other surroundings make a TestDatabase of their own, so
// that the shared one keeps just its default rows.
class TestDBInit : public QObject
{
    Q_OBJECT

private:
    // Declared before the scope that refers to it, so it is destroyed after that scope.
    SorvTest::RuntimeTree runtime;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> inRuntime;
    std::unique_ptr<SorvTest::TestDatabase> created;
    // What the first apply() reported, kept for tablesAndViewsByName(), which reads the order of
    // creation from it.
    QStringList applyInformation;

    // Usable only from initTestCase() to cleanupTestCase(), while the shared database exists.
    QSqlDatabase db() const { return created->admin(); }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void tablesAndViewsByName();
    void tables_data();
    void tables();
    void constraintTextsMatchServer();
    void defaultRows();
    void views_data();
    void views();
    void nullsAndDefaults();
    void applyingAgainChangesNothing();
    void noValidatorsGiveNoMinTypes();
    void fixedRowsOnAServerNumberingInSteps();
};

// One database created from nothing, with the four validators in reach; the
// read-only checks share it.
void TestDBInit::initTestCase()
{
    QVERIFY(runtime.isValid());
    // The validators have to be in place and the directory changed before apply(), which fills the
    // mintypes table from the validators it finds there. From an empty tree it finds none, as
    // noValidatorsGiveNoMinTypes() shows.
    QVERIFY(addValidators(runtime));
    inRuntime.reset(new SorvTest::RuntimeTree::ChdirScope(runtime));
    QVERIFY(inRuntime->isValid());

    created.reset(new SorvTest::TestDatabase(QStringLiteral("dbinit_new")));
    SORV_REQUIRE_DATABASE(*created);

    std::unique_ptr<DBInit> schema(newSchema());
    QCOMPARE(schema->objectName(), QStringLiteral("DBinit"));
    // The same object reports New before it is applied and Current afterwards, without being made
    // anew.
    QCOMPARE(schema->status(), VSqlInit::New);
    QString error;
    QVERIFY2(schema->apply(error), qPrintable(error));
    // Copied now because the schema object goes at the end of this function.
    applyInformation = schema->information();
    QCOMPARE(schema->status(), VSqlInit::Current);
}

void TestDBInit::cleanupTestCase()
{
    created.reset();
    // The scope ends while the tree it refers to still exists; the tree itself goes with the test
    // object.
    inRuntime.reset();
}

void TestDBInit::tablesAndViewsByName()
{
    // The whole list is compared, so a surplus table fails as well as a missing one: 22 core
    // tables, 3 tables without the prefix and 5 views make 30 entries. Both sides are sorted, so
    // the order of the server's answer does not matter.
    QStringList expected;
    for (const QString& t : coreTableNames())
        expected.append(prefixed(t) + QLatin1String("|BASE TABLE"));
    expected << "dbmoduleversions|BASE TABLE" << "dbsetuplock|BASE TABLE" << "dbstoremarks|BASE TABLE"
             << "viewgiftmaterials|VIEW" << "viewmaterialpersons|VIEW" << "viewmaterials|VIEW"
             << "viewmaterialskeywords|VIEW" << "viewprojectmaterials|VIEW";
    QCOMPARE(sorted(joined(rows(db(), QStringLiteral("SHOW FULL TABLES")))), sorted(expected));

    // DISTINCT leaves a single row only if all tables use the same engine. The foreign keys depend
    // on it, since an engine such as MyISAM accepts their declaration and then ignores it.
    QCOMPARE(column(db(), QStringLiteral("SELECT DISTINCT ENGINE FROM information_schema.TABLES "
                                         "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE'")),
             QStringList{ "InnoDB" });
    QCOMPARE(joined(rows(db(), QStringLiteral("SELECT module, name, version FROM dbmoduleversions"))),
             QStringList{ "sorvanite|Sorvanite|17" });

    // The schema creates its tables in declaration order.
    QStringList creating;
    // qAsConst keeps the loop from detaching the shared list.
    for (const QString& line : qAsConst(applyInformation)) {
        // "Creating table " has 15 characters, so mid(15) leaves the table name.
        if (line.startsWith(QLatin1String("Creating table ")))
            creating.append(line.mid(15));
    }
    QStringList order;
    for (const QString& t : coreTableNames())
        order.append(prefixed(t));
    QCOMPARE(creating, order);

    // No key is checked on delete or update beyond refusing the change.
    QCOMPARE(column(db(), QStringLiteral("SELECT DISTINCT CONCAT(DELETE_RULE, ' ', UPDATE_RULE) FROM "
                                         "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE()")),
             QStringList{ "RESTRICT RESTRICT" });
}

void TestDBInit::tables_data()
{
    // Each row holds a table name without prefix, the columns in declared order, and the indexes
    // and foreign keys in alphabetical order. A number in brackets after an indexed column is the
    // length of the indexed prefix: "name(20)" covers the first 20 characters.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("indexes");
    QTest::addColumn<QStringList>("foreignKeys");

    const QString nn = QStringLiteral(" NOT NULL");
    // varchar("name", 45, true) gives "name varchar(45) NOT NULL"; with false it ends in " NULL".
    auto varchar = [](const char* name, int n, bool notNull) {
        return QStringLiteral("%1 varchar(%2)%3").arg(QLatin1String(name)).arg(n).arg(notNull ? " NOT NULL" : " NULL");
    };
    auto ref = [](const char* name) { return QLatin1String(name) + Ref; };
    // fk("usersId", "users") gives "usersId->sorvanite_users.id". The prefix is written out here,
    // so it has to agree with what prefixed() adds.
    auto fk = [](const char* name, const char* target) {
        return QStringLiteral("%1->sorvanite_%2.id").arg(QLatin1String(name), QLatin1String(target));
    };

    QTest::newRow("users") << "users"
        << QStringList{ Id, varchar("name", 45, true), varchar("givenName", 45, false), varchar("userName", 45, true),
                        varchar("email", 120, false) }
        << QStringList{ "name", "userName" } << QStringList();
    QTest::newRow("materialtypes") << "materialtypes"
        << QStringList{ Id, varchar("name", 45, true) } << QStringList{ "name(20)" } << QStringList();
    QTest::newRow("manufacturers") << "manufacturers"
        << QStringList{ Id, varchar("name", 120, true), varchar("street", 50, false), varchar("number", 50, false),
                        varchar("city", 50, false), varchar("postalCode", 20, false), ref("postOfficeBox"), varchar("country", 50, false),
                        varchar("website", 120, false), varchar("email", 120, false), varchar("phone", 50, false),
                        varchar("fax", 50, false) }
        << QStringList{ "name(20)" } << QStringList();
    QTest::newRow("currencies") << "currencies"
        << QStringList{ Id, varchar("name", 120, true), varchar("shortName", 5, true),
                        "toReferenceCurrency double unsigned NULL", "isReference tinyint(1) NULL" }
        << QStringList{ "shortName" } << QStringList();
    QTest::newRow("genres") << "genres"
        << QStringList{ Id, varchar("name", 50, true), varchar("description", 500, false) }
        << QStringList{ "name(10)" } << QStringList();
    // genresId has neither an index nor a foreign key, unlike the other references here;
    // nullsAndDefaults() relies on this when it stores a genre that does not exist.
    QTest::newRow("materials") << "materials"
        << QStringList{ Id, ref("materialtypesId"), ref("manufacturersId"), ref("genresId"), varchar("title", 120, true),
                        "listPrice double unsigned NULL", ref("listPriceCurrenciesId"), "description longtext NULL",
                        "image longblob NULL" }
        << QStringList{ "listPriceCurrenciesId", "manufacturersId", "materialtypesId", "title(20)" }
        << QStringList{ fk("listPriceCurrenciesId", "currencies"), fk("manufacturersId", "manufacturers"),
                        fk("materialtypesId", "materialtypes") };
    // The NOT NULL columns besides the id all have defaults, so a row can be stored with nothing
    // but its materialsId.
    QTest::newRow("userownmaterials") << "userownmaterials"
        << QStringList{ Id, ref("materialsId"), ref("usersId"), "boughtPrice double unsigned NOT NULL DEFAULT 0",
                        ref("boughtPriceCurrenciesId"), ref("evaluation"), "wish tinyint(1) NOT NULL DEFAULT 0",
                        "giftOnly tinyint(1) NOT NULL DEFAULT 0", "literatureOnly tinyint(1) NOT NULL DEFAULT 0" }
        << QStringList{ "boughtPriceCurrenciesId", "materialsId", "usersId" }
        << QStringList{ fk("boughtPriceCurrenciesId", "currencies"), fk("materialsId", "materials"),
                        fk("usersId", "users") };
    // Two indexes cover the name: one on a prefix of five characters, and a unique one that
    // refuses a second type of the same name.
    QTest::newRow("mintypes") << "mintypes"
        << QStringList{ Id, varchar("name", 200, true), "description longtext NULL" }
        << QStringList{ "name(5)", "unique name" } << QStringList();
    QTest::newRow("materialhasmins") << "materialhasmins"
        << QStringList{ Id, ref("materialsId"), ref("mintypesId"), varchar("min", 20, true) }
        << QStringList{ "materialsId", "min(13)", "mintypesId" }
        << QStringList{ fk("materialsId", "materials"), fk("mintypesId", "mintypes") };
    // manufacturersId is written out because ref() gives a column that accepts NULL, and this is
    // the one reference that does not.
    QTest::newRow("manufacturersmins") << "manufacturersmins"
        << QStringList{ Id, "manufacturersId int(10) unsigned" + nn, ref("mintypesId"), varchar("characteristic", 10, true) }
        << QStringList{ "manufacturersId", "mintypesId" }
        << QStringList{ fk("manufacturersId", "manufacturers"), fk("mintypesId", "mintypes") };
    QTest::newRow("loanstati") << "loanstati"
        << QStringList{ Id, varchar("name", 50, true) } << QStringList() << QStringList();
    // Owner and recipient both point to users, so two keys share one target. The defaults are
    // spelled the way MariaDB reports them, with current_timestamp() in lower case and brackets.
    QTest::newRow("loanedmaterials") << "loanedmaterials"
        << QStringList{ Id, ref("materialsId"), ref("ownerId"), ref("recipientId"), ref("status"),
                        "loanedUntil datetime NOT NULL DEFAULT 0000-00-00 00:00:00",
                        "lastChange datetime NOT NULL DEFAULT current_timestamp() on update current_timestamp()" }
        << QStringList{ "materialsId", "ownerId", "recipientId", "status" }
        << QStringList{ fk("materialsId", "materials"), fk("ownerId", "users"), fk("recipientId", "users"),
                        fk("status", "loanstati") };
    QTest::newRow("materialpersons") << "materialpersons"
        << QStringList{ Id, varchar("name", 120, true), varchar("givenName", 120, false) }
        << QStringList{ "name(20)" } << QStringList();
    QTest::newRow("materialpersonsroles") << "materialpersonsroles"
        << QStringList{ Id, varchar("name", 50, true), varchar("description", 500, false) }
        << QStringList{ "name(10)" } << QStringList();
    QTest::newRow("materialhaspersons") << "materialhaspersons"
        << QStringList{ Id, ref("materialsId"), ref("materialPersonsId"), ref("materialPersonsRolesId") }
        << QStringList{ "materialPersonsId", "materialPersonsRolesId", "materialsId" }
        << QStringList{ fk("materialPersonsId", "materialpersons"), fk("materialPersonsRolesId", "materialpersonsroles"),
                        fk("materialsId", "materials") };
    // Links two rows of the same table, so both keys lead to materials.
    QTest::newRow("materialhasmaterials") << "materialhasmaterials"
        << QStringList{ Id, ref("materialsId"), ref("hasMaterialsId") }
        << QStringList{ "hasMaterialsId", "materialsId" }
        << QStringList{ fk("hasMaterialsId", "materials"), fk("materialsId", "materials") };
    QTest::newRow("projects") << "projects"
        << QStringList{ Id, varchar("name", 120, true), ref("usersId"), ref("resultId"), varchar("description", 500, true) }
        << QStringList{ "resultId", "usersId" }
        << QStringList{ fk("resultId", "materials"), fk("usersId", "users") };
    QTest::newRow("projectscollection") << "projectscollection"
        << QStringList{ Id, ref("projectsId"), ref("materialsId"), varchar("comment", 500, true) }
        << QStringList{ "materialsId", "projectsId" }
        << QStringList{ fk("materialsId", "materials"), fk("projectsId", "projects") };
    QTest::newRow("gifts") << "gifts"
        << QStringList{ Id, ref("materialsId"), ref("donerId"), ref("presenteeId"),
                        "finished datetime NOT NULL DEFAULT 0000-00-00 00:00:00" }
        << QStringList{ "donerId", "materialsId", "presenteeId" }
        << QStringList{ fk("donerId", "users"), fk("materialsId", "materials"), fk("presenteeId", "users") };
    QTest::newRow("keywords") << "keywords"
        << QStringList{ Id, varchar("keyword", 100, true) } << QStringList{ "keyword(10)" } << QStringList();
    QTest::newRow("materialhaskeywords") << "materialhaskeywords"
        << QStringList{ Id, ref("materialsId"), ref("keywordsId") }
        << QStringList{ "keywordsId", "materialsId" }
        << QStringList{ fk("keywordsId", "keywords"), fk("materialsId", "materials") };
    QTest::newRow("materialhasfiles") << "materialhasfiles"
        << QStringList{ Id, ref("materialsId"), "file longtext NOT NULL" }
        << QStringList{ "file(20)", "materialsId" } << QStringList{ fk("materialsId", "materials") };
}

// Columns in declaration order with their types, the non-unique indexes
// (those the server made for the keys included) and the foreign keys.
void TestDBInit::tables()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, indexes);
    QFETCH(QStringList, foreignKeys);

    const QString full = prefixed(table);
    QCOMPARE(columnsOf(db(), full), columns);
    QCOMPARE(indexesOf(db(), full), indexes);
    QCOMPARE(foreignKeysOf(db(), full), foreignKeys);
}

// The upgrade to version 11 compares these texts with the server's.
void TestDBInit::constraintTextsMatchServer()
{
    // This object is only asked for its declarations and is not applied; the server's side comes
    // from the shared database.
    std::unique_ptr<DBInit> schema(newSchema());
    int compared = 0;
    for (const VSqlTable* t : schema->tables()) {
        QCOMPARE(declaredConstraints(t), constraintLines(db(), t->name()));
        compared += declaredConstraints(t).size();
    }
    // Keeps the loop from passing on empty lists. The total is that of the foreign keys in
    // tables_data(), in table order: 3 + 3 + 2 + 2 + 4 + 3 + 2 + 2 + 2 + 3 + 2 + 1 = 29.
    QCOMPARE(compared, 29);
}

void TestDBInit::defaultRows()
{
    // The fields are id, name, short name, rate to the reference currency and the reference flag:
    // the Euro is its own reference, at a rate of 1.
    QCOMPARE(joined(rows(db(), QStringLiteral("SELECT * FROM sorvanite_currencies"))),
             QStringList{ "1|Euro|EUR|1|1" });
    QCOMPARE(joined(rows(db(), QStringLiteral("SELECT * FROM sorvanite_loanstati ORDER BY id"))),
             (QStringList{ "1|Loan Requested", "2|Loan Denied", "3|Loaned", "4|Return Requested", "5|Returned",
                           "6|Request Canceled" }));

    // One row per validator type, in the order the validator loads them.
    MINValidator validator;
    const QStringList types = validator.supportedTypes();
    QCOMPARE(types.size(), 4);
    QStringList expected;
    // Ids start at 1, so the type at position 0 is expected with id 1 and the last of the four
    // with id 4.
    for (int i = 0; i < types.size(); ++i)
        expected.append(QStringLiteral("%1|%2|%3").arg(i + 1).arg(types.at(i), validator.descriptionToType(types.at(i))));
    QCOMPARE(joined(rows(db(), QStringLiteral("SELECT * FROM sorvanite_mintypes ORDER BY id"))), expected);

    // The other 19 tables must start empty; the message names the table that does not.
    for (const QString& t : coreTableNames()) {
        if (t == QLatin1String("currencies") || t == QLatin1String("loanstati") || t == QLatin1String("mintypes"))
            continue;
        QVERIFY2(created->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(prefixed(t))).toInt() == 0, qPrintable(t));
    }
}

void TestDBInit::views_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QStringList>("columns");

    // The columns of the materials view. The views for persons and gifts show the same ones and
    // add their own at the end, while those for projects and keywords have lists of their own.
    const QStringList materials{ "id", "materialtypesId", "materialtypesName", "manufacturersId", "manufacturersName",
                                 "genresId", "genresName", "title", "listPrice", "listPriceCurrenciesId", "description",
                                 "image", "usersId", "boughtPrice", "boughtPriceCurrenciesId", "evaluation", "wish",
                                 "giftOnly", "literatureOnly" };
    const QList<QStringList> columns{
        materials,
        materials + QStringList{ "materialPersonsId", "name", "givenName" },
        { "rowId", "projectsId", "comment", "id", "materialtypesId", "manufacturersId", "genresId", "title", "listPrice",
          "listPriceCurrenciesId", "description", "image" },
        materials + QStringList{ "donerId", "presenteeId", "finished" },
        { "id", "materialsId", "keywordsId", "keyword" },
    };
    const auto views = coreViews(prefixed);
    // Views and column lists are matched by position alone, so the lists above must follow the
    // order of coreViews(), with one list for each view.
    for (int i = 0; i < views.size(); ++i)
        QTest::newRow(qPrintable(views.at(i).first)) << views.at(i).first << views.at(i).second << columns.at(i);
}

// The server rewrites a view's text; a reference view made from the same
// text is rewritten the same way.
void TestDBInit::views()
{
    QFETCH(QString, view);
    QFETCH(QString, reference);
    QFETCH(QStringList, columns);

    QCOMPARE(column(db(), QStringLiteral("SHOW COLUMNS FROM %1").arg(view)), columns);

    const QString referenceName = QStringLiteral("reference_") + view;
    QVERIFY(created->exec(QStringLiteral("CREATE VIEW %1 AS %2").arg(referenceName, reference)));
    // The definition is read and the reference view dropped before anything is compared: a failed
    // QCOMPARE returns at once and would leave the extra view in the shared database.
    const QString expected = viewDefinition(db(), referenceName);
    QVERIFY(created->exec(QStringLiteral("DROP VIEW %1").arg(referenceName)));
    // Two empty definitions would compare as equal, so an empty one is ruled out first.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(viewDefinition(db(), view), expected);
}

// What the columns' nulls and defaults mean for the rows that code stores.
void TestDBInit::nullsAndDefaults()
{
    // Rows are stored below, so this needs a database of its own; defaultRows() expects the shared
    // one to hold nothing but default rows.
    SorvTest::TestDatabase own;
    SORV_REQUIRE_DATABASE(own);
    std::unique_ptr<DBInit> schema(newSchema());
    QString error;
    QVERIFY2(schema->apply(error), qPrintable(error));

    // A genre id is not checked against the genres.
    QVERIFY(own.exec(QStringLiteral("INSERT INTO sorvanite_materials (genresId, title) VALUES (999, 'Orphan')")));
    // As the first row of a new table this medium gets id 1, which the owner and loan rows below
    // refer to.
    QCOMPARE(own.scalar(QStringLiteral("SELECT genresId FROM sorvanite_materials")).toInt(), 999);
    // The key columns accept NULL: a project without a result medium.
    QVERIFY(own.exec(QStringLiteral("INSERT INTO sorvanite_projects (name, usersId, resultId, description) "
                                    "VALUES ('Garden', NULL, NULL, '')")));
    QString refused;
    // The counterpart to the genre: materialtypesId does have a foreign key, and no type 42
    // exists. The error text is checked too, so that a refusal for another reason does not pass.
    QVERIFY(!own.exec(QStringLiteral("INSERT INTO sorvanite_materials (materialtypesId, title) VALUES (42, 'x')"), &refused));
    QVERIFY2(refused.contains(QLatin1String("foreign key constraint fails")), qPrintable(refused));

    // Owner flags and loan dates start at their defaults; the time of a
    // loan's last change follows every update.
    QVERIFY(own.exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId) VALUES (1)")));
    QCOMPARE(joined(rows(own.admin(), QStringLiteral("SELECT boughtPrice, wish, giftOnly, literatureOnly "
                                                     "FROM sorvanite_userownmaterials"))),
             QStringList{ "0|0|0|0" });
    // The time is set far in the past because the column holds whole seconds: an insert and an
    // update within the same second would otherwise look alike. Status 3 here and 5 below are ids
    // from the default loan states, so the foreign key holds.
    QVERIFY(own.exec(QStringLiteral("INSERT INTO sorvanite_loanedmaterials (materialsId, status, lastChange) "
                                    "VALUES (1, 3, '2001-02-03 04:05:06')")));
    // Read as text because the zero date is not a valid date and would not survive conversion to a
    // QDateTime.
    QCOMPARE(own.scalar(QStringLiteral("SELECT CAST(loanedUntil AS CHAR) FROM sorvanite_loanedmaterials")).toString(),
             QStringLiteral("0000-00-00 00:00:00"));
    QVERIFY(own.exec(QStringLiteral("UPDATE sorvanite_loanedmaterials SET status = 5")));
    QCOMPARE(own.scalar(QStringLiteral("SELECT lastChange > '2001-02-03 04:05:06' FROM sorvanite_loanedmaterials")).toInt(), 1);
}

void TestDBInit::applyingAgainChangesNothing()
{
    SorvTest::TestDatabase own;
    SORV_REQUIRE_DATABASE(own);
    {
        // The first schema object is gone before the snapshot, so the second has only the server's
        // state to go by.
        std::unique_ptr<DBInit> schema(newSchema());
        QString error;
        QVERIFY2(schema->apply(error), qPrintable(error));
    }
    const QString before = snapshot(own.admin());
    // Two empty snapshots would also be equal. This table is the last one created, so its name
    // shows that the snapshot covers a finished schema.
    QVERIFY(before.contains(QLatin1String("sorvanite_materialhasfiles")));

    std::unique_ptr<DBInit> again(newSchema());
    // A new object must recognise the schema before it has applied anything itself.
    QCOMPARE(again->status(), VSqlInit::Current);
    QString error;
    QVERIFY2(again->apply(error), qPrintable(error));
    QCOMPARE(snapshot(own.admin()), before);
}

void TestDBInit::noValidatorsGiveNoMinTypes()
{
    SorvTest::RuntimeTree empty;
    QVERIFY(empty.isValid());
    // Lies on top of the scope set in initTestCase() and ends with this function. The next case
    // needs the earlier directory again, since it expects four types.
    SorvTest::RuntimeTree::ChdirScope inEmpty(empty);
    QVERIFY(inEmpty.isValid());

    SorvTest::TestDatabase own;
    SORV_REQUIRE_DATABASE(own);
    std::unique_ptr<DBInit> schema(newSchema());
    QString error;
    QVERIFY2(schema->apply(error), qPrintable(error));

    // Missing validators are no error: apply() succeeds and just leaves this table empty.
    QCOMPARE(own.scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_mintypes")).toInt(), 0);
    // An underscore in LIKE matches any character, so it is escaped; the doubled backslash reaches
    // the server as one. The views and the module tables lack the prefix, which leaves the 22 core
    // tables.
    QCOMPARE(own.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                       "AND TABLE_NAME LIKE 'sorvanite\\_%'")).toInt(), 22);
    QCOMPARE(own.scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module = 'sorvanite'")).toInt(), 17);
}

// A cluster's node numbers in steps (every third number, from its own
// offset): the currency and the loan states keep the ids the program uses.
void TestDBInit::fixedRowsOnAServerNumberingInSteps()
{
    SorvTest::TestDatabase own;
    SORV_REQUIRE_DATABASE(own);
    // The numbering is set per session, so it has to be changed on the default connection, the one
    // the schema is created through, and before apply() runs.
    QSqlDatabase session = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    QVERIFY(VSqlDatabase::openConnection(session));
    // The server now hands out 2, 5, 8 and so on, so a Euro row stored without an explicit id
    // would get 2 instead of 1.
    QVERIFY(QSqlQuery(session).exec(QStringLiteral("SET SESSION auto_increment_increment = 3, auto_increment_offset = 2")));
    std::unique_ptr<DBInit> schema(newSchema());
    QString error;
    QVERIFY2(schema->apply(error), qPrintable(error));
    // Had the connection been closed on the way, its session settings would be lost and the ids
    // below would prove nothing.
    QVERIFY(session.isOpen());

    QCOMPARE(joined(rows(own.admin(), QStringLiteral("SELECT id, name FROM sorvanite_currencies"))), QStringList{ "1|Euro" });
    QCOMPARE(joined(rows(own.admin(), QStringLiteral("SELECT * FROM sorvanite_loanstati ORDER BY id"))),
             (QStringList{ "1|Loan Requested", "2|Loan Denied", "3|Loaned", "4|Return Requested", "5|Returned",
                           "6|Request Canceled" }));
    QCOMPARE(own.column(QStringLiteral("SELECT id FROM sorvanite_mintypes ORDER BY id")),
             (QStringList{ "1", "2", "3", "4" }));
    // The rows users add are numbered by the server as before.
    QVERIFY(QSqlQuery(session).exec(QStringLiteral("INSERT INTO sorvanite_currencies (name, shortName) VALUES ('Dollar', 'USD')")));
    // Numbers from the series 2, 5, 8 all leave 2 when divided by 3, so this shows that the steps
    // are still in force after apply().
    QCOMPARE(own.scalar(QStringLiteral("SELECT id FROM sorvanite_currencies WHERE shortName = 'USD'")).toInt() % 3, 2);
    // Ends the session, so that its numbering does not reach later users of the default
    // connection.
    session.close();
}

// Creates a QCoreApplication only, so these tests run without a display.
QTEST_GUILESS_MAIN(TestDBInit)
#include "tst_dbinit.moc"
