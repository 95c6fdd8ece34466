// What a login may do as the lines of SHOW GRANTS tell it, without a server:
// grants on all databases, on database patterns, on one table, through
// roles and to everyone.

#include "vsqlgrants.h"

#include <QtTest>

// Two data-driven tests: rights() parses whole answers of SHOW GRANTS and asks what they allow,
// matches() checks on its own the matching of database name patterns that such grants rely on.
class TestVSqlGrants : public QObject
{
    Q_OBJECT

private slots:
    void rights_data();
    void rights();
    void matches_data();
    void matches();
};

void TestVSqlGrants::rights_data()
{
    QTest::addColumn<QStringList>("grants");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("table"); // empty: every table of the database
    QTest::addColumn<QStringList>("rights");

    // USAGE stands for no right at all. The server lists such a line for a login with no global
    // rights, so the rows carry it to show that it adds nothing.
    const QString usage = QStringLiteral("GRANT USAGE ON *.* TO `bob`@`%`");
    // The order counts, as the lists are compared element by element. names() keeps this order
    // whatever the grants say: in "through roles" INDEX is granted after CREATE VIEW but expected
    // before it.
    const QStringList all{ "SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER", "INDEX", "CREATE VIEW" };
    const QStringList rows{ "SELECT", "INSERT", "UPDATE", "DELETE" };

    QTest::newRow("rows, as the README grants them")
        << QStringList{ usage, "GRANT SELECT, INSERT, UPDATE, DELETE ON `catalogue`.* TO `bob`@`%`" } << "catalogue" << ""
        << rows;
    // Asks about a single table and still gets every right, since a grant on the database covers
    // its tables.
    QTest::newRow("everything on the database")
        << QStringList{ usage, "GRANT ALL PRIVILEGES ON `catalogue`.* TO `bob`@`%`" } << "catalogue" << "sorvanite_users"
        << all;
    QTest::newRow("everything everywhere")
        << QStringList{ "GRANT ALL PRIVILEGES ON *.* TO `root`@`localhost` WITH GRANT OPTION" } << "catalogue" << ""
        << all;
    QTest::newRow("another database") << QStringList{ usage, "GRANT ALL PRIVILEGES ON `other`.* TO `bob`@`%`" }
                                      << "catalogue" << "" << QStringList();
    // The percent sign takes "alogue" here.
    QTest::newRow("a pattern") << QStringList{ usage, "GRANT CREATE, DROP ON `cat%`.* TO `bob`@`%`" } << "catalogue" << ""
                               << QStringList{ "CREATE", "DROP" };
    // SHOW GRANTS spells a pattern's backslash as it was given.
    QTest::newRow("a plain underscore") << QStringList{ usage, "GRANT ALTER ON `cat\\_logue`.* TO `bob`@`%`" }
                                        << "cat_logue" << "" << QStringList{ "ALTER" };
    QTest::newRow("a plain underscore takes no other character")
        << QStringList{ usage, "GRANT ALTER ON `cat\\_logue`.* TO `bob`@`%`" } << "catXlogue" << "" << QStringList();
    QTest::newRow("an underscore stands for any character")
        << QStringList{ usage, "GRANT ALTER ON `cat_logue`.* TO `bob`@`%`" } << "catXlogue" << "" << QStringList{ "ALTER" };
    // Database names are compared by case, so `Catalogue` does not cover "catalogue".
    QTest::newRow("names by case") << QStringList{ usage, "GRANT ALTER ON `Catalogue`.* TO `bob`@`%`" } << "catalogue" << ""
                                   << QStringList();
    // SHOW GRANTS lists the current role's grants and its roles' below the
    // login's own.
    QTest::newRow("through roles")
        << QStringList{ "GRANT `editor` TO `bob`@`%`", usage,
                        "GRANT SELECT, INSERT, UPDATE, DELETE ON `catalogue`.* TO `bob`@`%`",
                        "GRANT `indexer` TO `editor`", "GRANT USAGE ON *.* TO `editor`",
                        "GRANT DROP, ALTER, CREATE VIEW ON `cata%`.* TO `editor`", "GRANT USAGE ON *.* TO `indexer`",
                        "GRANT INDEX ON `catalogue`.* TO `indexer`", "SET DEFAULT ROLE `editor` FOR `bob`@`%`" }
        << "catalogue" << "" << QStringList{ "SELECT", "INSERT", "UPDATE", "DELETE", "DROP", "ALTER", "INDEX", "CREATE VIEW" };
    QTest::newRow("to everyone") << QStringList{ usage, "GRANT CREATE VIEW ON `catalogue`.* TO PUBLIC" } << "catalogue" << ""
                                 << QStringList{ "CREATE VIEW" };
    // These lines are put to three questions. The named table gets SELECT from its database and
    // ALTER from its own line; another table gets SELECT alone.
    const QStringList oneTable{ usage, "GRANT SELECT ON `catalogue`.* TO `bob`@`%`",
                                "GRANT INSERT (`name`), ALTER ON `catalogue`.`sorvanite_mintypes` TO `bob`@`%`" };
    // Rights on single columns give none on the table.
    QTest::newRow("one table") << oneTable << "catalogue" << "sorvanite_mintypes" << QStringList{ "SELECT", "ALTER" };
    QTest::newRow("one table, another asked") << oneTable << "catalogue" << "sorvanite_users" << QStringList{ "SELECT" };
    // Asked about the whole database, a right held on one table does not count, so ALTER is left
    // out.
    QTest::newRow("one table, the database asked") << oneTable << "catalogue" << "" << QStringList{ "SELECT" };
    // The underscore is a wildcard only in the form `name`.*; with a table named behind it, it
    // means itself.
    QTest::newRow("a table's database is no pattern")
        << QStringList{ usage, "GRANT DROP ON `cat_logue`.`t` TO `bob`@`%`" } << "catXlogue" << "t" << QStringList();
    // The table asked about has the procedure's name, p, so a parser that skipped the word
    // PROCEDURE would wrongly find rights here.
    QTest::newRow("routines and proxying give nothing")
        << QStringList{ "GRANT EXECUTE, ALTER ROUTINE ON PROCEDURE `catalogue`.`p` TO `bob`@`%`",
                        "GRANT PROXY ON ''@'%' TO 'bob'@'%' WITH GRANT OPTION" }
        << "catalogue" << "p" << QStringList();
    // A doubled backquote inside the quotes stands for one, and the ON between them is part of the
    // name: the database is called a ` ON b.
    QTest::newRow("a name with a backquote and ON in it")
        << QStringList{ usage, "GRANT SELECT ON `a `` ON b`.* TO `bob`@`%`" } << "a ` ON b" << "" << QStringList{ "SELECT" };
}

void TestVSqlGrants::rights()
{
    QFETCH(QStringList, grants);
    QFETCH(QString, database);
    QFETCH(QString, table);
    QFETCH(QStringList, rights);

    const VSqlGrants parsed = VSqlGrants::parse(grants);
    // An empty table name in the data asks for rights that hold on the entire database.
    const VSqlGrants::Rights held = table.isEmpty() ? parsed.onDatabase(database) : parsed.onTable(database, table);
    QCOMPARE(VSqlGrants::names(held), rights);
}

void TestVSqlGrants::matches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("match");

    QTest::newRow("equal") << "catalogue" << "catalogue" << true;
    QTest::newRow("longer name") << "catalog" << "catalogue" << false;
    QTest::newRow("percent at the end") << "cat%" << "catalogue" << true;
    QTest::newRow("percent for nothing") << "catalogue%" << "catalogue" << true;
    QTest::newRow("percent inside") << "c%gue" << "catalogue" << true;
    // "catalogue" has two letters a, so this pattern fits and the next one, which needs three,
    // does not.
    QTest::newRow("two percents") << "%a%a%" << "catalogue" << true;
    QTest::newRow("percents, too few") << "%a%a%a%" << "catalogue" << false;
    QTest::newRow("underscore") << "c_talogue" << "catalogue" << true;
    // An underscore takes exactly one character, unlike the percent sign, which may also stand for
    // nothing.
    QTest::newRow("underscore for nothing") << "catalogue_" << "catalogue" << false;
    QTest::newRow("escaped percent") << "cat\\%" << "cat%" << true;
    QTest::newRow("escaped percent, plain only") << "cat\\%" << "catalogue" << false;
    // Without the C++ escapes the pattern is a\\b and the name a\b: an escaped backslash stands
    // for a single one.
    QTest::newRow("escaped backslash") << "a\\\\b" << "a\\b" << true;
    QTest::newRow("empty") << "" << "" << true;
}

void TestVSqlGrants::matches()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, match);
    QCOMPARE(VSqlGrants::matches(pattern, name), match);
}

// No application object is made, as parsing text needs neither an event loop nor a server.
QTEST_APPLESS_MAIN(TestVSqlGrants)
#include "tst_vsqlgrants.moc"
