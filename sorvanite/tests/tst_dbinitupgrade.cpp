// Databases of older core versions brought up to the current one: what the
// routines keep, move, drop and reconcile, and how a failed routine leaves
// the database.

#include "coreschema.h"

#include "part/dbinit.h"
#include "min/minvalidator.h"
#include "testpaths.h"
#include <hangbound.h>
#include <privateserver.h>
#include <runtimetree.h>
#include <testdatabase.h>
#include <vsqldatabase.h>
#include <vsqltable.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace SchemaChecks;

namespace {

const char VersionTableDdl[] =
    "CREATE TABLE `dbmoduleversions` (`id` INT UNSIGNED NOT NULL AUTO_INCREMENT, `module` VARCHAR(64) NOT NULL, "
    "`name` VARCHAR(120) NULL, `version` INT UNSIGNED NOT NULL, PRIMARY KEY (`id`), UNIQUE KEY `idx_module` (`module`)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci";

const QString Ean1 = QStringLiteral("4006381333931");
const QString Ean2 = QStringLiteral("9783161484100");

DBInit* newSchema()
{
    return new DBInit(nullptr, QString(), QString(), QString(), QString(), QString());
}

QString bare(const QString& name)
{
    return name;
}

QString oldName(const VSqlTable* table)
{
    return table->name().mid(table->name().indexOf(QLatin1Char('_')) + 1);
}

QString declaredColumns(const VSqlTable* table)
{
    QStringList names{ QStringLiteral("id") };
    for (const VSqlField* f : table->fields())
        names.append(f->name());
    return names.join(QStringLiteral(", "));
}

// A database as the program left it at `version`: the current tables under
// their old names, changed back by what the routines after `version` undo,
// holding media with EANs, owners, loans, projects and the rest.
bool buildOldDatabase(const SorvTest::TestDatabase& db, int version, QString& error)
{
    std::unique_ptr<DBInit> current(newSchema());
    QStringList sql;
    for (const VSqlTable* t : current->tables())
        sql << t->sqlCreateStatement(0).replace(QStringLiteral("sorvanite_"), QString());

    // What older versions left: doubled indexes, a doubled key, a key
    // without its index.
    sql << "CREATE INDEX title_2 ON materials (title(20))"
        << "CREATE INDEX usersId ON userownmaterials (usersId)"
        << "CREATE INDEX fk_userownmaterials_usersId ON userownmaterials (usersId)"
        << "ALTER TABLE materials ADD CONSTRAINT materials_ibfk_9 FOREIGN KEY (materialtypesId) REFERENCES materialtypes (id)"
        << "ALTER TABLE materialhasfiles DROP FOREIGN KEY fk_materialhasfiles_materialsId"
        << "ALTER TABLE materialhasfiles DROP INDEX fk_materialhasfiles_materialsId";
    if (version < 17)
        sql << "ALTER TABLE mintypes DROP INDEX uq_name";
    if (version < 15)
        sql << "ALTER TABLE manufacturers MODIFY COLUMN postalCode INT UNSIGNED NULL";
    if (version < 10)
        sql << "ALTER TABLE materialtypes ADD COLUMN description VARCHAR(500) NULL";
    if (version < 8)
        sql << "ALTER TABLE loanstati ADD COLUMN action VARCHAR(50) NULL, ADD COLUMN description VARCHAR(500) NULL";
    if (version < 7)
        sql << "ALTER TABLE materials ADD COLUMN ean VARCHAR(13) NULL AFTER title";
    if (version < 6)
        sql << "ALTER TABLE userownmaterials ALTER wish DROP DEFAULT, ALTER giftOnly DROP DEFAULT, "
               "ALTER literatureOnly DROP DEFAULT";
    if (version < 4)
        sql << "CREATE TABLE userhasmaterials (id INT UNSIGNED NOT NULL AUTO_INCREMENT, materialsId INT UNSIGNED NULL, "
               "usersId INT UNSIGNED NULL, PRIMARY KEY (id), "
               "CONSTRAINT fk_userhasmaterials_materialsId FOREIGN KEY (materialsId) REFERENCES materials (id), "
               "CONSTRAINT fk_userhasmaterials_usersId FOREIGN KEY (usersId) REFERENCES users (id)) ENGINE=InnoDB";
    sql << VersionTableDdl
        << QStringLiteral("INSERT INTO dbmoduleversions (module, name, version) VALUES ('sorvanite', 'Sorvanite', %1)")
               .arg(version);
    for (const auto& view : coreViews(bare))
        sql << QStringLiteral("CREATE VIEW %1 AS %2").arg(view.first, view.second);

    sql << "INSERT INTO users VALUES (1, 'Doe', 'Alice', 'alice', 'alice@example.org'), (2, 'Roe', 'Bob', 'bob', NULL)"
        << (version < 10 ? "INSERT INTO materialtypes VALUES (1, 'book', 'Books'), (2, 'track', 'Tracks')"
                         : "INSERT INTO materialtypes VALUES (1, 'book'), (2, 'track')")
        << "INSERT INTO manufacturers (id, name, city, postalCode) VALUES (1, 'Acme Records', 'Springfield', 12345), "
           "(2, 'Zero Records', NULL, 0), (3, 'Null Records', NULL, NULL)"
        << "INSERT INTO currencies VALUES (1, 'Euro', 'EUR', 1, 1), (2, 'US Dollar', 'USD', 0.92, 0)"
        << "INSERT INTO genres VALUES (1, 'Jazz', NULL)";
    const QString media = QStringLiteral(
        "INSERT INTO materials (id, materialtypesId, manufacturersId, genresId, title, listPrice, listPriceCurrenciesId, "
        "description, image%1) VALUES (1, 1, 1, 1, 'First', 19.99, 1, 'one', X'FFD8FFE000'%2), "
        "(2, 2, 1, NULL, 'Second', NULL, NULL, NULL, NULL%3), (3, 1, NULL, NULL, 'Third', 5, 2, 'three', NULL%4), "
        "(4, 1, NULL, NULL, 'Fourth', NULL, NULL, NULL, NULL%5)");
    if (version < 7)
        sql << media.arg(QStringLiteral(", ean"), ", '" + Ean1 + "'", ", '" + Ean2 + "'", QStringLiteral(", ''"),
                         QStringLiteral(", NULL"));
    else
        sql << media.arg(QString(), QString(), QString(), QString(), QString());
    sql << QStringLiteral("INSERT INTO userownmaterials VALUES (1, 1, 1, 9.5, 1, 3, 1, 1, 1), (2, 2, 2, 0, NULL, NULL, %1, 0, 1)")
               .arg(version < 6 ? 2 : 0)
        << "INSERT INTO mintypes VALUES (1, 'EAN', 'EAN as the old program knew it'), (2, 'ISBN-10', 'ISBN, old text')"
        << "INSERT INTO materialhasmins VALUES (1, 3, 2, '3161484100')"
        << "INSERT INTO manufacturersmins VALUES (1, 1, 1, '400638')";
    if (version < 8)
        sql << "INSERT INTO loanstati VALUES (1, 'asked', 'ask', NULL), (2, 'no', 'deny', NULL), (3, 'lent', 'lend', NULL), "
               "(4, 'back?', 'remind', NULL), (5, 'back', 'return', NULL), (6, 'off', 'cancel', NULL), "
               "(7, 'lost', 'none', 'gone'), (8, 'stolen', 'none', 'gone')";
    else
        sql << "INSERT INTO loanstati VALUES (1, 'Loan Requested'), (2, 'Loan Denied'), (3, 'Loaned'), "
               "(4, 'Return Requested'), (5, 'Returned'), (6, 'Request Canceled')";
    sql << "INSERT INTO loanedmaterials VALUES (1, 1, 1, 2, 3, '2024-01-31 00:00:00', '2024-01-01 10:00:00'), "
           "(2, 2, 2, 1, 5, '0000-00-00 00:00:00', '2024-02-01 10:00:00')"
        << "INSERT INTO materialpersons VALUES (1, 'Davis', 'Miles')"
        << "INSERT INTO materialpersonsroles VALUES (1, 'Artist', 'plays')"
        << "INSERT INTO materialhaspersons VALUES (1, 1, 1, 1)"
        << "INSERT INTO materialhasmaterials VALUES (1, 1, 2)"
        << "INSERT INTO projects VALUES (1, 'Garden', 1, NULL, 'plans')"
        << "INSERT INTO projectscollection VALUES (1, 1, 1, 'first'), (2, 1, 3, '')"
        << "INSERT INTO gifts VALUES (1, 2, 1, 2, '0000-00-00 00:00:00')"
        << "INSERT INTO keywords VALUES (1, 'jazz'), (2, 'garden')"
        << "INSERT INTO materialhaskeywords VALUES (1, 1, 1), (2, 3, 2)"
        << "INSERT INTO materialhasfiles VALUES (1, 1, 'file-id-1')";
    if (version < 4)
        sql << "INSERT INTO userhasmaterials VALUES (1, 1, 1), (2, 2, 2)";

    for (const QString& statement : qAsConst(sql)) {
        QString e;
        if (!db.exec(statement, &e)) {
            error = statement + QLatin1Char('\n') + e;
            return false;
        }
    }
    return true;
}

// The rows of every declared table in its declared columns, by old name.
QMap<QString, QStringList> oldRows(const QSqlDatabase& db, const QList<VSqlTable*>& tables)
{
    QMap<QString, QStringList> out;
    for (const VSqlTable* t : tables)
        out[oldName(t)] = joined(rows(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(declaredColumns(t), oldName(t))));
    return out;
}

int storedVersion(const SorvTest::TestDatabase& db)
{
    return db.scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module = 'sorvanite'")).toInt();
}

QStringList eanColumn(const SorvTest::TestDatabase& db)
{
    return joined(rows(db.admin(), QStringLiteral("SELECT id, ean FROM materials ORDER BY id")));
}

// Drops the account again whatever the test's outcome.
class Account
{
public:
    Account(const SorvTest::TestDatabase& db, const QString& name) : m_db(db), m_name(name) {}
    ~Account() { m_db.exec(QStringLiteral("DROP USER IF EXISTS '%1'@'localhost'").arg(m_name)); }
    QString name() const { return m_name; }

private:
    const SorvTest::TestDatabase& m_db;
    QString m_name;
};

// A catalogue of the version before the MIN types' unique names, holding
// types whose names are equal as the server compares them; a medium's
// number is of the type 12.
bool makeVersion16(const SorvTest::TestDatabase& db, QString& error)
{
    {
        std::unique_ptr<DBInit> schema(newSchema());
        if (!schema->apply(error))
            return false;
    }
    for (const char* statement :
         { "ALTER TABLE sorvanite_mintypes DROP INDEX uq_name",
           "UPDATE dbmoduleversions SET version=16 WHERE module='sorvanite'",
           "INSERT INTO sorvanite_mintypes (id, name) VALUES (10, 'ean'), (11, 'Vinyl'), (12, 'vinyl'), (13, 'Vinyl ')",
           "INSERT INTO sorvanite_materials (id, title) VALUES (1, 'Record')",
           "INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) VALUES (1, 12, '42')" }) {
        if (!db.exec(QLatin1String(statement), &error))
            return false;
    }
    return true;
}

// The names one upgrade of makeVersion16's catalogue gives.
const QStringList UpgradedNames{ "10|ean (10)", "11|Vinyl", "12|vinyl (12)", "13|Vinyl (13)" };

// A snapshot without the tables' next numbers, which a statement that
// failed or ran again may have moved on.
QString withoutCounters(QString snapshot)
{
    static const QRegularExpression counter(QStringLiteral(" AUTO_INCREMENT=[0-9]+"));
    return snapshot.remove(counter);
}

QStringList namesFrom10(const SorvTest::TestDatabase& db)
{
    return joined(rows(db.admin(), QStringLiteral("SELECT id, name FROM sorvanite_mintypes WHERE id >= 10 AND id < 20 "
                                                  "ORDER BY id")));
}

}

class TestDBInitUpgrade : public QObject
{
    Q_OBJECT

private:
    SorvTest::RuntimeTree runtime;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> inRuntime;
    std::unique_ptr<SorvTest::TestDatabase> reference;

private slots:
    void initTestCase();
    void cleanupTestCase();

    void upgrade_data();
    void upgrade();
    void failedEanMove_data();
    void failedEanMove();
    void failedSelectionKeepsEans();
    void doubledIndexes_data();
    void doubledIndexes();
    void postalCodeBecomesText();
    void minTypeNamesBecomeUnique();
    void upgradeRefusedWithoutTheRightToAlter();
    void openReadHoldsNobodyLong();
    void programsAtOnce_data();
    void programsAtOnce();
    void everyRoutineRunsAgain_data();
    void everyRoutineRunsAgain();
    void stoppedProgramIsTakenOver_data();
    void stoppedProgramIsTakenOver();
};

// The validators are in reach, and a database created new is the measure
// of every upgraded one.
void TestDBInitUpgrade::initTestCase()
{
    QVERIFY(runtime.isValid());
    QVERIFY(addValidators(runtime));
    inRuntime.reset(new SorvTest::RuntimeTree::ChdirScope(runtime));
    QVERIFY(inRuntime->isValid());

    reference.reset(new SorvTest::TestDatabase(QStringLiteral("dbinit_reference")));
    SORV_REQUIRE_DATABASE(*reference);
    std::unique_ptr<DBInit> schema(newSchema());
    QString error;
    QVERIFY2(schema->apply(error), qPrintable(error));
}

void TestDBInitUpgrade::cleanupTestCase()
{
    reference.reset();
    inRuntime.reset();
}

void TestDBInitUpgrade::upgrade_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("from 3") << 3;
    QTest::newRow("from 6") << 6;
    QTest::newRow("from 7") << 7;
    QTest::newRow("from 10") << 10;
}

void TestDBInitUpgrade::upgrade()
{
    QFETCH(int, version);
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QString error;
    QVERIFY2(buildOldDatabase(db, version, error), qPrintable(error));

    std::unique_ptr<DBInit> schema(newSchema());
    const QList<VSqlTable*> tables = schema->tables();
    QMap<QString, QStringList> expected = oldRows(db.admin(), tables);

    QCOMPARE(schema->status(), VSqlInit::Older);
    // The set-up wizard's page tells the update first, and reads only.
    const QString untouched = snapshot(db.admin());
    QStringList report;
    QVERIFY2(schema->updateReport(report, error), qPrintable(error));
    QCOMPARE(snapshot(db.admin()), untouched);
    QVERIFY2(schema->apply(error), qPrintable(error));
    QCOMPARE(storedVersion(db), 17);
    // It named the routines that ran, in their order.
    const QRegularExpression routine(QStringLiteral("^Running update to version \\d+$"));
    QVERIFY(!schema->information().filter(routine).isEmpty());
    QCOMPARE(report.filter(routine), schema->information().filter(routine));

    // Same tables and views as a new database: the old names are gone.
    QCOMPARE(sorted(joined(rows(db.admin(), QStringLiteral("SHOW FULL TABLES")))),
             sorted(joined(rows(reference->admin(), QStringLiteral("SHOW FULL TABLES")))));

    // Rows stay, except what the routines change on purpose.
    if (version < 6)
        expected[QStringLiteral("userownmaterials")] = QStringList{ "1|1|1|9.5|1|3|1|0|0", "2|2|2|0|<null>|<null>|0|0|0" };
    if (version < 8)
        expected[QStringLiteral("loanstati")] = QStringList{ "1|Loan Requested", "2|Loan Denied", "3|Loaned",
                                                              "4|Return Requested", "5|Returned", "6|Request Canceled" };
    if (version < 7)
        expected[QStringLiteral("materialhasmins")] << "2|1|1|" + Ean1 << "3|2|1|" + Ean2;
    // Postal codes become text with their digits; a 0 stood for none.
    for (QString& row : expected[QStringLiteral("manufacturers")]) {
        QStringList fields = row.split(QLatin1Char('|'));
        if (fields.value(5) == QLatin1String("0")) {
            fields[5] = QStringLiteral("<null>");
            row = fields.join(QLatin1Char('|'));
        }
    }
    {
        // Validator types the old database lacked are added after its own.
        MINValidator validator;
        QStringList& types = expected[QStringLiteral("mintypes")];
        for (const QString& type : validator.supportedTypes()) {
            if (type != QLatin1String("EAN") && type != QLatin1String("ISBN-10"))
                types << QStringLiteral("%1|%2|%3").arg(types.size() + 1).arg(type, validator.descriptionToType(type));
        }
    }
    for (const VSqlTable* t : tables) {
        QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(declaredColumns(t), t->name()))),
                 expected.value(oldName(t)));
    }

    // Columns, indexes and keys as in a new database; the project comment
    // stays optional where the routine for version 7 made it so.
    for (const VSqlTable* t : tables) {
        QStringList columns = columnsOf(reference->admin(), t->name());
        if (version < 7 && t->name() == QLatin1String("sorvanite_projectscollection"))
            columns.replaceInStrings(QStringLiteral("comment varchar(500) NOT NULL"), QStringLiteral("comment varchar(500) NULL"));
        QCOMPARE(columnsOf(db.admin(), t->name()), columns);
        QCOMPARE(indexesOf(db.admin(), t->name()), indexesOf(reference->admin(), t->name()));
        QCOMPARE(constraintLines(db.admin(), t->name()), declaredConstraints(t));
    }
    for (const auto& view : coreViews(prefixed)) {
        QCOMPARE(column(db.admin(), QStringLiteral("SHOW COLUMNS FROM %1").arg(view.first)),
                 column(reference->admin(), QStringLiteral("SHOW COLUMNS FROM %1").arg(view.first)));
        QCOMPARE(viewDefinition(db.admin(), view.first), viewDefinition(reference->admin(), view.first));
    }

    const QStringList info = schema->information();
    QVERIFY(info.contains(QStringLiteral(" Cleaning up doubled indexes")));
    QVERIFY(info.contains(QStringLiteral("   Processed materials (Old: 5, New: 4)")));
    QVERIFY(info.contains(QStringLiteral("   Processed userownmaterials (Old: 4, New: 3)")));
    QVERIFY(info.contains(QStringLiteral("   Renamed materialhasfiles to sorvanite_materialhasfiles")));

    const QString before = snapshot(db.admin());
    std::unique_ptr<DBInit> again(newSchema());
    QCOMPARE(again->status(), VSqlInit::Current);
    QVERIFY2(again->apply(error), qPrintable(error));
    QCOMPARE(snapshot(db.admin()), before);
}

void TestDBInitUpgrade::failedEanMove_data()
{
    QTest::addColumn<QStringList>("validators");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("removal");
    QTest::addColumn<QStringList>("errorParts");
    QTest::addColumn<QStringList>("movedBeforeFailure");

    const QStringList all{ "ean", "isbn", "issn", "upc" };
    QTest::newRow("second EAN refused")
        << all
        << "CREATE TRIGGER refuse_ean BEFORE INSERT ON materialhasmins FOR EACH ROW BEGIN "
           "IF NEW.min = '" + Ean2 + "' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF; END"
        << "DROP TRIGGER refuse_ean"
        << QStringList{ "Updating Sorvanite to version 7 failed:\nCould not move EAN's to new table!\n",
                        "refused by the test",
                        "INSERT INTO materialhasmins (materialsId, mintypesId, min) VALUES(:materialsId, :mintypesId, :min)" }
        << QStringList{ "1|1|" + Ean1 };
    QTest::newRow("no EAN validator")
        << QStringList{ "isbn", "upc" } << QString() << QString()
        << QStringList{ "Updating Sorvanite to version 7 failed:\nCould not find EAN-Validator!\n"
                        "Loaded Validators: ISBN-10, UPC-A" }
        << QStringList();
    QTest::newRow("no validator at all")
        << QStringList() << QString() << QString()
        << QStringList{ "Could not find EAN-Validator!\nLoaded Validators: " }
        << QStringList();
}

// A failed move keeps the stored EANs and the version of the last routine
// that succeeded; once the cause is gone, a re-run completes and gives each
// medium its EAN once.
void TestDBInitUpgrade::failedEanMove()
{
    QFETCH(QStringList, validators);
    QFETCH(QString, cause);
    QFETCH(QString, removal);
    QFETCH(QStringList, errorParts);
    QFETCH(QStringList, movedBeforeFailure);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QString error;
    QVERIFY2(buildOldDatabase(db, 3, error), qPrintable(error));
    if (!cause.isEmpty())
        QVERIFY(db.exec(cause));
    const QStringList eans = eanColumn(db);
    QCOMPARE(eans, (QStringList{ "1|" + Ean1, "2|" + Ean2, "3|", "4|<null>" }));

    {
        SorvTest::RuntimeTree tree;
        QVERIFY(tree.isValid());
        for (const QString& kind : validators) {
            QVERIFY(!tree.addPlugin(SorvTest::runtimePath("/plugins/minvalidator/lib%1check.so").arg(kind),
                                    QStringLiteral("plugins/minvalidator"), SorvTest::RuntimeTree::Symlink).isEmpty());
        }
        SorvTest::RuntimeTree::ChdirScope inTree(tree);
        QVERIFY(inTree.isValid());

        std::unique_ptr<DBInit> schema(newSchema());
        QVERIFY(!schema->apply(error));
    }
    for (const QString& part : qAsConst(errorParts))
        QVERIFY2(error.contains(part), qPrintable(error));

    QCOMPARE(storedVersion(db), 6);
    QCOMPARE(db.scalar(QStringLiteral("SHOW TABLES LIKE 'userhasmaterials'")), QVariant());
    QCOMPARE(eanColumn(db), eans);
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT materialsId, mintypesId, min FROM materialhasmins "
                                                    "WHERE mintypesId = 1 ORDER BY materialsId"))),
             movedBeforeFailure);

    if (!removal.isEmpty())
        QVERIFY(db.exec(removal));
    std::unique_ptr<DBInit> rerun(newSchema());
    error.clear();
    QVERIFY2(rerun->apply(error), qPrintable(error));
    QCOMPARE(storedVersion(db), 17);
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT materialsId, mintypesId, min FROM sorvanite_materialhasmins "
                                                    "ORDER BY materialsId, mintypesId"))),
             (QStringList{ "1|1|" + Ean1, "2|1|" + Ean2, "3|2|3161484100" }));
    QVERIFY(!columnsOf(db.admin(), QStringLiteral("sorvanite_materials")).join(QLatin1Char(',')).contains(QLatin1String("ean")));
}

// An account that may alter the media table but not read it: the selection
// of the stored EANs fails, and the column must not be dropped unread.
void TestDBInitUpgrade::failedSelectionKeepsEans()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QString error;
    QVERIFY2(buildOldDatabase(db, 6, error), qPrintable(error));
    const QStringList eans = eanColumn(db);

    const Account account(db, QStringLiteral("noselect_%1").arg(QCoreApplication::applicationPid()));
    const QString to = QStringLiteral(" TO '%1'@'localhost'").arg(account.name());
    auto on = [&](const char* table) { return QStringLiteral(" ON `%1`.`%2`").arg(db.name(), QLatin1String(table)); };
    QVERIFY(db.exec(QStringLiteral("CREATE OR REPLACE USER '%1'@'localhost'").arg(account.name())));
    QVERIFY(db.exec("GRANT ALTER, CREATE, INSERT" + on("projectscollection") + to));
    QVERIFY(db.exec("GRANT SELECT" + on("mintypes") + to));
    QVERIFY(db.exec("GRANT ALTER, CREATE, INSERT, UPDATE" + on("materials") + to));
    QVERIFY(db.exec("GRANT SELECT, INSERT" + on("materialhasmins") + to));

    QSqlDatabase connection = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    connection.setUserName(account.name());
    QVERIFY2(connection.open(), qPrintable(connection.lastError().text()));

    std::unique_ptr<DBInit> schema(newSchema());
    const bool moved = DBInit::updateFrom6To7(schema.get(), schema->tables(), error);
    connection.close();

    QVERIFY(!moved);
    QVERIFY2(error.contains(QLatin1String("\nSELECT id, ean FROM materials WHERE ean IS NOT NULL AND ean<>''")), qPrintable(error));
    QCOMPARE(eanColumn(db), eans);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM materialhasmins")).toInt(), 1);
}

void TestDBInitUpgrade::doubledIndexes_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("processed");

    QTest::newRow("name with a digit goes")
        << QStringList{ "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20), KEY name (name), KEY name_2 (name))" }
        << QStringList{ "PRIMARY", "name" } << "Processed t (Old: 2, New: 1)";
    QTest::newRow("index of a key stays alone")
        << QStringList{ "CREATE TABLE p (id INT UNSIGNED PRIMARY KEY)",
                        "CREATE TABLE t (id INT PRIMARY KEY, pId INT UNSIGNED, KEY pId (pId), KEY fk_t_pId (pId), "
                        "KEY pId_2 (pId), CONSTRAINT fk_t_pId FOREIGN KEY (pId) REFERENCES p (id))" }
        << QStringList{ "PRIMARY", "fk_t_pId" } << "Processed t (Old: 3, New: 1)";
    QTest::newRow("of two key indexes the last stays")
        << QStringList{ "CREATE TABLE t (id INT PRIMARY KEY, c INT, KEY fk_a (c), KEY fk_b (c), KEY c3 (c))" }
        << QStringList{ "PRIMARY", "fk_b" } << "Processed t (Old: 3, New: 1)";
    QTest::newRow("plain names both stay")
        << QStringList{ "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20), KEY a (name), KEY b (name))" }
        << QStringList{ "PRIMARY", "a", "b" } << "Processed t (Old: 2, New: 2)";
    QTest::newRow("first column decides")
        << QStringList{ "CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT, KEY ab (a, b), KEY a2 (a), KEY b1 (b))" }
        << QStringList{ "PRIMARY", "ab", "b1" } << "Processed t (Old: 3, New: 2)";
}

// Only the indexes go; tables that are no old core tables are left alone.
void TestDBInitUpgrade::doubledIndexes()
{
    QFETCH(QStringList, tables);
    QFETCH(QStringList, remaining);
    QFETCH(QString, processed);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    for (const QString& statement : qAsConst(tables))
        QVERIFY(db.exec(statement));
    QSqlDatabase connection = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    QVERIFY(connection.open());

    std::unique_ptr<DBInit> schema(newSchema());
    QString error;
    const bool done = DBInit::updateFrom10To11(schema.get(), schema->tables(), error);
    connection.close();
    QVERIFY2(done, qPrintable(error));

    QCOMPARE(indexNamesOf(db.admin(), QStringLiteral("t")), remaining);
    const QStringList info = schema->information();
    QVERIFY2(info.contains(QStringLiteral("   ") + processed), qPrintable(info.join(QLatin1Char('\n'))));
    QVERIFY(info.contains(QStringLiteral("   Skipped new table sorvanite_users")));
    QCOMPARE(info.filter(QStringLiteral("Skipped new table")).size(), 22);
    QCOMPARE(column(db.admin(), QStringLiteral("SHOW TABLES")).size(), tables.size());
}

// A catalogue of the version before: its postal codes were numbers. They
// become text with the same digits; a 0, which stood for none, goes.
void TestDBInitUpgrade::postalCodeBecomesText()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QString error;
    {
        std::unique_ptr<DBInit> schema(newSchema());
        QVERIFY2(schema->apply(error), qPrintable(error));
    }
    for (const char* statement :
         { "ALTER TABLE sorvanite_manufacturers MODIFY COLUMN postalCode INT UNSIGNED NULL",
           "UPDATE dbmoduleversions SET version=14 WHERE module='sorvanite'",
           "INSERT INTO sorvanite_manufacturers (id, name, postalCode) VALUES (1, 'Four', 1234), (2, 'Zero', 0), "
           "(3, 'None', NULL), (4, 'Largest', 4294967295)" })
        QVERIFY2(db.exec(QLatin1String(statement), &error), qPrintable(error));

    std::unique_ptr<DBInit> schema(newSchema());
    QCOMPARE(schema->status(), VSqlInit::Older);
    QVERIFY2(schema->apply(error), qPrintable(error));
    QCOMPARE(storedVersion(db), 17);
    QCOMPARE(columnsOf(db.admin(), QStringLiteral("sorvanite_manufacturers")),
             columnsOf(reference->admin(), QStringLiteral("sorvanite_manufacturers")));
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT id, postalCode FROM sorvanite_manufacturers ORDER BY id"))),
             (QStringList{ "1|1234", "2|<null>", "3|<null>", "4|4294967295" }));
}

// A catalogue of the version before holds MIN types whose names are equal as
// the server compares them. None is lost: one of each name keeps it (a
// validator's own type before any other), the others are renamed where the
// user sees them, their numbers keep their type, and the name is unique
// from then on.
void TestDBInitUpgrade::minTypeNamesBecomeUnique()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QString error;
    {
        std::unique_ptr<DBInit> schema(newSchema());
        QVERIFY2(schema->apply(error), qPrintable(error));
    }
    const QString longName(200, QLatin1Char('t'));
    for (const QString& statement :
         { QStringLiteral("ALTER TABLE sorvanite_mintypes DROP INDEX uq_name"),
           // As a server before MariaDB 10.2 made tables: keys of 767 bytes at most.
           QStringLiteral("ALTER TABLE sorvanite_mintypes ROW_FORMAT=COMPACT"),
           QStringLiteral("UPDATE dbmoduleversions SET version=16 WHERE module='sorvanite'"),
           // A type the user made before the validator of that name came.
           QStringLiteral("UPDATE sorvanite_mintypes SET id=20, name='upc-a' WHERE name='UPC-A'"),
           QStringLiteral("INSERT INTO sorvanite_mintypes (id, name) VALUES (10, 'ean'), (11, 'Vinyl'), (12, 'vinyl'), "
                          "(13, 'Vinyl '), (14, '%1'), (15, '%2'), (16, 'vinyl (12)')")
               .arg(longName, longName.toUpper()),
           QStringLiteral("INSERT INTO sorvanite_materials (id, title) VALUES (1, 'Record')"),
           QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) VALUES (1, 12, '42'), "
                          "(1, 20, '036000291452')") })
        QVERIFY2(db.exec(statement, &error), qPrintable(error));

    std::unique_ptr<DBInit> schema(newSchema());
    QVERIFY2(schema->apply(error), qPrintable(error));
    QCOMPARE(storedVersion(db), 17);
    QCOMPARE(indexesOf(db.admin(), QStringLiteral("sorvanite_mintypes")),
             indexesOf(reference->admin(), QStringLiteral("sorvanite_mintypes")));
    const QString upc = db.scalar(QStringLiteral("SELECT id FROM sorvanite_mintypes WHERE BINARY name='UPC-A'")).toString();
    QVERIFY(upc.toUInt() > 20);
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT id, name FROM sorvanite_mintypes WHERE id>=10 ORDER BY id"))),
             (QStringList { "10|ean (10)", "11|Vinyl", "12|vinyl (12-2)", "13|Vinyl (13)", "14|" + longName,
                            "15|" + longName.toUpper().left(195) + " (15)", "16|vinyl (12)", "20|upc-a (20)",
                            upc + "|UPC-A" }));
    QCOMPARE(schema->information().filter(QStringLiteral("Renamed the MIN type")).size(), 5);
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT mintypesId, min FROM sorvanite_materialhasmins ORDER BY id"))),
             (QStringList { "12|42", "20|036000291452" }));
    QVERIFY(!db.exec(QStringLiteral("INSERT INTO sorvanite_mintypes (name) VALUES ('VINYL')")));

    // A type of a validator that came later, met under another spelling of
    // its name, stands for the validator's: the set-up goes on, and adds
    // no second one.
    QVERIFY(db.exec(QStringLiteral("UPDATE sorvanite_mintypes SET name='upc-a' WHERE id=%1").arg(upc)));
    const QString types = QStringLiteral("SELECT id, name FROM sorvanite_mintypes ORDER BY id");
    const QStringList before = joined(rows(db.admin(), types));
    std::unique_ptr<DBInit> again(newSchema());
    QVERIFY2(again->apply(error), qPrintable(error));
    QCOMPARE(joined(rows(db.admin(), types)), before);
}

// A login that may create tables but not alter them (the unique key of
// the MIN types) is refused before the first rename, in words.
void TestDBInitUpgrade::upgradeRefusedWithoutTheRightToAlter()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QString error;
    QVERIFY2(makeVersion16(db, error), qPrintable(error));
    const QString login = db.addAccount(QStringLiteral("noalter"));
    QVERIFY(db.exec(QStringLiteral("REVOKE ALTER ON `%1`.* FROM '%2'@'localhost'").arg(db.name(), login)));
    db.configureDefault(login);
    const QStringList tables = db.column(QStringLiteral("SHOW TABLES"));
    const QStringList before = tables + db.checksums(tables);

    std::unique_ptr<DBInit> schema(newSchema());
    QCOMPARE(schema->status(), VSqlInit::Older);
    QVERIFY(!schema->apply(error));
    QCOMPARE(error, QStringLiteral("The database %1 must first be updated to this version of the program by a login "
                                   "that is allowed to change its tables; the login %2 is not, so nothing was changed.")
                        .arg(db.name(), login));
    QCOMPARE(db.column(QStringLiteral("SHOW TABLES")) + db.checksums(tables), before);
    QVERIFY(schema->information().isEmpty());
}

// Another user's transaction that has read the MIN types and stays open (a
// save left open by a stalled client): the upgrade's change of the table
// waits for it only briefly (the shipped bound) and leaves the rest of the
// update to the next start, saying so in words and keeping what it did;
// another user's read of the table, which waits behind that change, waits
// no longer. Once the transaction ends the next start finishes the update.
void TestDBInitUpgrade::openReadHoldsNobodyLong()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QString error;
    QVERIFY2(makeVersion16(db, error), qPrintable(error));
    const QString stalled = QStringLiteral("stalled save");
    {
        QSqlDatabase open = QSqlDatabase::cloneDatabase(db.admin(), stalled);
        QVERIFY(open.open());
        QSqlQuery read(open);
        QVERIFY(read.exec(QStringLiteral("START TRANSACTION")));
        QVERIFY(read.exec(QStringLiteral("SELECT COUNT(*) FROM sorvanite_mintypes")));
    }
    // Another user's program reads the MIN types once the upgrade waits to
    // change them.
    std::atomic<qint64> readMs { -1 };
    std::atomic<bool> readFailed { false };
    std::thread reader([&] {
        const QString name = QStringLiteral("reading user");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            other.setUserName(QStringLiteral("root"));
            other.setDatabaseName(db.name());
            other.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + SorvTest::socketPath());
            if (other.open()) {
                QSqlQuery q(other);
                QElapsedTimer looked;
                looked.start();
                bool waiting = false;
                while (!waiting && looked.elapsed() < SorvTest::hangBound(10000)) {
                    waiting = q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND STATE = "
                                                    "'Waiting for table metadata lock' AND INFO LIKE 'ALTER TABLE "
                                                    "sorvanite_mintypes%'"))
                        && q.next() && q.value(0).toInt() > 0;
                    if (!waiting)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                QElapsedTimer read;
                read.start();
                readFailed = !waiting || !q.exec(QStringLiteral("SELECT name FROM sorvanite_mintypes WHERE id = 11"));
                readMs = read.elapsed();
                other.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
    });

    std::unique_ptr<DBInit> schema(newSchema());
    QElapsedTimer took;
    took.start();
    const bool applied = schema->apply(error);
    const qint64 upgradeMs = took.elapsed();
    reader.join();
    qInfo("the upgrade gave up after %lld ms; the other user's read waited %lld ms", upgradeMs, qint64(readMs));
    QVERIFY(!applied);
    QCOMPARE(error, QStringLiteral("Updating Sorvanite to version 17 stopped: another user's work held what it needs for "
                                   "longer than %1 seconds. The database stays at version 16; what the lines above "
                                   "report as done stays done, and the rest of the update will be made at the next start.")
                        .arg(VSqlInit::othersLockWait));
    QVERIFY(!readFailed && readMs >= 0);
    // The server's own wait, and a little for the machine.
    const qint64 bound = VSqlInit::othersLockWait * 1000;
    QVERIFY2(readMs <= bound + 1000, qPrintable(QStringLiteral("the other user waited %1 ms").arg(readMs)));
    QVERIFY2(upgradeMs <= bound + 5000, qPrintable(QStringLiteral("the upgrade took %1 ms").arg(upgradeMs)));
    // What the lines told was done stays: the renames, not the key.
    QCOMPARE(storedVersion(db), 16);
    QCOMPARE(schema->information().filter(QStringLiteral("Renamed the MIN type")).size(), 3);
    QCOMPARE(namesFrom10(db), UpgradedNames);
    QVERIFY(!indexNamesOf(db.admin(), QStringLiteral("sorvanite_mintypes")).contains(QStringLiteral("uq_name")));

    {
        QSqlDatabase open = QSqlDatabase::database(stalled, false);
        QSqlQuery(open).exec(QStringLiteral("COMMIT"));
        open.close();
    }
    QSqlDatabase::removeDatabase(stalled);
    std::unique_ptr<DBInit> next(newSchema());
    QVERIFY2(next->apply(error), qPrintable(error));
    QCOMPARE(storedVersion(db), 17);
    QCOMPARE(namesFrom10(db), UpgradedNames);
    QCOMPARE(joined(rows(db.admin(), QStringLiteral("SELECT mintypesId, min FROM sorvanite_materialhasmins"))),
             QStringList{ "12|42" });
}

void TestDBInitUpgrade::programsAtOnce_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<int>("count");
    QTest::newRow("two, an upgrade from 16") << false << 2;
    QTest::newRow("two, a new catalogue") << true << 2;
    QTest::newRow("three, an upgrade from 16") << false << 3;
    QTest::newRow("three, a new catalogue") << true << 3;
}

// Programs started at the same moment on one catalogue, each setting
// it up as its set-up wizard does (processes of their own, at the shipped
// waits): both go on, every step is done once, and the catalogue is as one
// program makes it.
void TestDBInitUpgrade::programsAtOnce()
{
    QFETCH(bool, fresh);
    QFETCH(int, count);
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QString error;
    const QString database = fresh ? db.name() + QStringLiteral("_new") : db.name();
    const auto dropFresh = qScopeGuard([&] { db.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(database)); });
    if (!fresh)
        QVERIFY2(makeVersion16(db, error), qPrintable(error));

    // Both begin at one moment, once they have started and read their
    // declarations.
    const QString at = QString::number(QDateTime::currentMSecsSinceEpoch() + SorvTest::hangBound(1500));
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < count; ++i) {
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        programs.back()->start(QCoreApplication::applicationFilePath(), { QStringLiteral("--apply"), database, at });
    }
    QStringList renamed;
    for (const auto& started : programs) {
        QProcess& program = *started;
        QVERIFY(program.waitForFinished(SorvTest::hangBound(90000)));
        const QJsonObject outcome = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
        QVERIFY2(outcome.value(QStringLiteral("applied")).toBool(), qPrintable(outcome.value(QStringLiteral("error")).toString()));
        const QStringList information = outcome.value(QStringLiteral("information")).toVariant().toStringList();
        renamed += information.filter(QStringLiteral("Renamed the MIN type"));
        qInfo("a program took %d ms%s", outcome.value(QStringLiteral("ms")).toInt(),
              information.filter(QStringLiteral("Another program is setting up")).isEmpty() ? "" : ", waiting for the other");
    }
    const QString versions = QStringLiteral("SELECT CONCAT(module, '=', version) FROM `%1`.dbmoduleversions").arg(database);
    QCOMPARE(db.column(versions), QStringList{ "sorvanite=17" });
    if (fresh) {
        // Each default row once.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM `%1`.sorvanite_loanstati").arg(database)).toInt(), 6);
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT name) FROM `%1`.sorvanite_mintypes").arg(database))
                     .toInt(),
                 0);
        return;
    }
    QCOMPARE(renamed.size(), 3);
    QCOMPARE(namesFrom10(db), UpgradedNames);
}

void TestDBInitUpgrade::everyRoutineRunsAgain_data()
{
    QTest::addColumn<int>("routine");
    for (int version : { 4, 6, 7, 8, 10, 11, 15, 17 })
        QTest::addRow("from %d on", version) << version;
}

// A program stopped or cut off after a routine ran but before its version
// was stored runs it again at the next start: the routine finds its own work
// done, and the catalogue ends as one run leaves it. Each row stops the first
// run just after its routine (the set-up's claim made unreadable), puts the
// version back before it and runs the set-up again.
void TestDBInitUpgrade::everyRoutineRunsAgain()
{
    QFETCH(int, routine);
    QString error;
    SorvTest::TestDatabase one(QStringLiteral("once"));
    SORV_REQUIRE_DATABASE(one);
    QVERIFY2(buildOldDatabase(one, routine - 1, error), qPrintable(error));
    const QString duplicates = QStringLiteral("INSERT INTO mintypes (id, name) VALUES (10, 'Vinyl'), (11, 'vinyl'), "
                                              "(12, 'VINYL ')");
    QVERIFY(one.exec(duplicates));
    {
        std::unique_ptr<DBInit> once(newSchema());
        QVERIFY2(once->apply(error), qPrintable(error));
    }
    const QString onceRun = withoutCounters(snapshot(one.admin()));

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY2(buildOldDatabase(db, routine - 1, error), qPrintable(error));
    QVERIFY(db.exec(duplicates));
    {
        std::unique_ptr<DBInit> cut(newSchema());
        bool after = false;
        bool stopped = false;
        QObject::connect(cut.get(), &VSqlInit::informationAdded, [&](const QString& line) {
            if (line == QStringLiteral("Running update to version %1").arg(routine))
                after = true;
            else if (after && !stopped && !line.startsWith(QLatin1Char(' '))) {
                stopped = true;
                db.exec(QStringLiteral("RENAME TABLE dbsetuplock TO dbsetuplock_away"));
            }
        });
        QVERIFY(!cut->apply(error));
        QVERIFY2(stopped, qPrintable(cut->information().join(QLatin1Char('\n'))));
    }
    QVERIFY(db.exec(QStringLiteral("RENAME TABLE dbsetuplock_away TO dbsetuplock")));
    QVERIFY(db.exec(QStringLiteral("UPDATE dbsetuplock SET token = NULL")));
    QVERIFY(db.exec(QStringLiteral("UPDATE dbmoduleversions SET version = %1 WHERE module = 'sorvanite'").arg(routine - 1)));

    std::unique_ptr<DBInit> again(newSchema());
    QVERIFY2(again->apply(error), qPrintable(error));
    QCOMPARE(again->information().filter(QStringLiteral("Running update to version %1").arg(routine)).size(), 1);
    QCOMPARE(withoutCounters(snapshot(db.admin())), onceRun);
}

void TestDBInitUpgrade::stoppedProgramIsTakenOver_data()
{
    QTest::addColumn<int>("idleLimit");
    QTest::newRow("the shipped idle limit") << 0;
    QTest::newRow("an administrator's idle limit of 10 s") << 10;
}

// A program frozen in the middle of its upgrade (a laptop closed) after it
// renamed the MIN types: past the claim's lapse a second program takes
// over and finishes; the first, woken, stops in words before its next
// change. The names are those of one upgrade, and the server's idle limit
// ends nothing the claim depends on.
void TestDBInitUpgrade::stoppedProgramIsTakenOver()
{
    QFETCH(int, idleLimit);
    // An administrator's limit is the server's, so it would end the idle
    // sessions of every other test on the shared server: it is set on a
    // server of its own, which the programs started below reach too.
    SorvTest::PrivateServer own;
    const QByteArray shared = qgetenv("SORVANITE_TEST_SOCKET");
    const auto backToShared = qScopeGuard([&] { qputenv("SORVANITE_TEST_SOCKET", shared); });
    if (idleLimit > 0) {
        QString error;
        QVERIFY2(own.start(&error), qPrintable(error));
        qputenv("SORVANITE_TEST_SOCKET", own.socket().toLocal8Bit());
    }
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QString error;
    QVERIFY2(makeVersion16(db, error), qPrintable(error));
    if (idleLimit > 0)
        QVERIFY(db.exec(QStringLiteral("SET GLOBAL idle_transaction_timeout = %1").arg(idleLimit)));

    const QString now = QString::number(QDateTime::currentMSecsSinceEpoch());
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--apply"), db.name(), now, QStringLiteral("--stop-at-rename") });
    const auto resume = qScopeGuard([&] {
        if (first.state() != QProcess::NotRunning)
            ::kill(pid_t(first.processId()), SIGCONT);
    });
    QVERIFY(first.waitForStarted());
    auto stopped = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(first.processId()));
        return stat.open(QIODevice::ReadOnly) && stat.readAll().split(')').value(1).trimmed().startsWith('T');
    };
    QTRY_VERIFY_WITH_TIMEOUT(stopped(), SorvTest::hangBound(60000));

    QElapsedTimer took;
    took.start();
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QCoreApplication::applicationFilePath(),
                 { QStringLiteral("--apply"), db.name(), QString::number(QDateTime::currentMSecsSinceEpoch()) });
    QVERIFY(second.waitForFinished(SorvTest::hangBound(120000)));
    const QJsonObject taken = QJsonDocument::fromJson(second.readAllStandardOutput()).object();
    QVERIFY2(taken.value(QStringLiteral("applied")).toBool(), qPrintable(taken.value(QStringLiteral("error")).toString()));
    const QStringList waited = taken.value(QStringLiteral("information")).toVariant().toStringList();
    const QRegularExpression waitLine(QStringLiteral("^Another program \\(root on .*, process %1\\) has been setting "
                                                     "up or updating the database %2 since")
                                          .arg(first.processId())
                                          .arg(db.name()));
    QVERIFY2(!waited.filter(waitLine).isEmpty(), qPrintable(waited.join(QLatin1Char('\n'))));
    qInfo("the second program finished after %lld ms", took.elapsed());
    QCOMPARE(storedVersion(db), 17);
    QCOMPARE(namesFrom10(db), UpgradedNames);

    ::kill(pid_t(first.processId()), SIGCONT);
    QVERIFY(first.waitForFinished(SorvTest::hangBound(60000)));
    const QJsonObject stoppedOutcome = QJsonDocument::fromJson(first.readAllStandardOutput()).object();
    QVERIFY(!stoppedOutcome.value(QStringLiteral("applied")).toBool());
    const QString told = stoppedOutcome.value(QStringLiteral("error")).toString();
    // The other program may have finished and released its claim by now.
    QVERIFY2(told.startsWith(QStringLiteral("Another program")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral(" has taken over the set-up of the database %1, as this program had not been "
                                          "heard from for %2 seconds; this program stopped before changing anything "
                                          "more. What the lines above report as done stays done, and the other "
                                          "program makes the rest.")
                               .arg(db.name())
                               .arg(VSqlInit::claimLapse)),
             qPrintable(told));
    QCOMPARE(namesFrom10(db), UpgradedNames);
    QCOMPARE(storedVersion(db), 17);
    QCOMPARE(indexesOf(db.admin(), QStringLiteral("sorvanite_mintypes")),
             indexesOf(reference->admin(), QStringLiteral("sorvanite_mintypes")));
}

// A program of its own for programsAtOnce and stoppedProgramIsTakenOver: the core schema applied as the
// set-up wizard applies it, as root to the named database on the private
// server, from the moment `at` (ms since the epoch) on; the outcome as JSON
// on standard output.
int applyAsAProgram(const QString& database, qint64 at, bool stopAtRename)
{
    QSqlDatabase def = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
    def.setUserName(QStringLiteral("root"));
    def.setDatabaseName(database);
    def.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + SorvTest::socketPath());
    QString error;
    bool applied = false;
    QStringList information;
    qint64 ms = 0;
    {
        VSqlDatabase::LongStatements longer;
        std::unique_ptr<DBInit> schema(newSchema());
        schema->version();
        // Frozen as a closed laptop freezes it, until the test wakes it.
        if (stopAtRename)
            QObject::connect(schema.get(), &VSqlInit::informationAdded, [](const QString& line) {
                static bool once = false;
                if (!once && line.contains(QLatin1String("Renamed the MIN type"))) {
                    once = true;
                    ::raise(SIGSTOP);
                }
            });
        const qint64 wait = at - QDateTime::currentMSecsSinceEpoch();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        QElapsedTimer took;
        took.start();
        applied = schema->apply(error);
        ms = took.elapsed();
        information = schema->information();
    }
    const QJsonObject outcome{ { QStringLiteral("applied"), applied },
                               { QStringLiteral("error"), error },
                               { QStringLiteral("information"), QJsonValue::fromVariant(information) },
                               { QStringLiteral("ms"), ms } };
    QTextStream(stdout) << QJsonDocument(outcome).toJson(QJsonDocument::Compact);
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 3 && qstrcmp(argv[1], "--apply") == 0)
        return applyAsAProgram(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong(),
                               argc > 4 && qstrcmp(argv[4], "--stop-at-rename") == 0);
    TestDBInitUpgrade test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_dbinitupgrade.moc"
