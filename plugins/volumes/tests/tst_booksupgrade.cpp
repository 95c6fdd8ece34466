// A books module of version 5, built by hand, brought to the current schema.

#include "bookfixture.h"

#include "model/medium.h"
#include <schemachecks.h>

using namespace SchemaChecks;

class TestBooksUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void upgradeFrom5_data();
    void upgradeFrom5();

private:
    BookTest::Fixture fixture;
};

void TestBooksUpgrade::initTestCase()
{
    QVERIFY(fixture.loadPlugin());
}

void TestBooksUpgrade::cleanup()
{
    VSqlDatabase::database().close();
    fixture.db.reset();
}

void TestBooksUpgrade::upgradeFrom5_data()
{
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<bool>("upgraded");
    QTest::newRow("type named in the language of the set-up") << "Book" << true;
    // Set up in another language: the old row cannot be recognised.
    QTest::newRow("type named in another language") << "Buch" << false;
}

void TestBooksUpgrade::upgradeFrom5()
{
    QFETCH(QString, oldName);
    QFETCH(bool, upgraded);

    QString error;
    QVERIFY2(fixture.createDatabase(QStringLiteral("booksupgrade"), false, error), qPrintable(error));
    // Version 5: the type row carries the display name, a book hangs on it.
    for (const QString& sql : {
             QStringLiteral("CREATE TABLE books_books (id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
                            "materialsId INT UNSIGNED NOT NULL, pages INT UNSIGNED NULL, edition INT UNSIGNED NULL, "
                            "publicationPlace VARCHAR(120) NULL, publicationDate DATE NULL, PRIMARY KEY (id), "
                            "CONSTRAINT fk_books_materialsId FOREIGN KEY (materialsId) REFERENCES sorvanite_materials (id)"
                            ") ENGINE=InnoDB"),
             QStringLiteral("INSERT INTO sorvanite_materialtypes (id, name) VALUES (20, '%1')").arg(oldName),
             QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, title) VALUES (30, 20, 'Old')"),
             QStringLiteral("INSERT INTO books_books (materialsId, pages, edition, publicationPlace, publicationDate) "
                            "VALUES (30, 200, 1, 'Basel', '1970-01-02')"),
             QStringLiteral("INSERT INTO dbmoduleversions (module, name, version) VALUES ('books', 'Books', 5)") })
        QVERIFY2(fixture.db->exec(sql, &error), qPrintable(error));

    std::unique_ptr<VSetupWizardDB> wizard(fixture.wizard());
    VSqlInit* schema = wizard->schema();
    QCOMPARE(schema->status(), VSqlInit::Older);
    error.clear();
    QCOMPARE(schema->apply(error), upgraded);

    const QSqlDatabase db = fixture.db->admin();
    const QString version =
        fixture.db->scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module='books'")).toString();
    const QStringList typeRows = joined(rows(db, QStringLiteral("SELECT id, name FROM sorvanite_materialtypes WHERE "
                                                                "name IN ('book', 'Buch') ORDER BY id")));
    if (!upgraded) {
        // The routine gives no text of its own when the old row is not found.
        QVERIFY(!error.contains(QLatin1String("book entry")));
        QCOMPARE(version, QStringLiteral("5"));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(version, QStringLiteral("9"));
    // One row of the key, the old one, so the book keeps its type.
    QCOMPARE(typeRows, QStringList{ "20|book" });
    QCOMPARE(column(db, QStringLiteral("SELECT BINARY name FROM sorvanite_materialtypes WHERE id=20")),
             QStringList{ "book" });
    QCOMPARE(joined(rows(db, QStringLiteral("SELECT title, pages, publicationPlace FROM books_viewbooks"))),
             QStringList{ "Old|200|Basel" });
    QCOMPARE(column(db, QStringLiteral("SELECT name FROM sorvanite_materialpersonsroles WHERE name IN "
                                       "('Author', 'Editor') ORDER BY id")),
             (QStringList{ "Author", "Editor" }));

    // A book loaded from the upgraded view is a book of the type "book".
    std::unique_ptr<Medium> book(fixture.plugin->newMedium(QStringLiteral("book"), nullptr));
    QCOMPARE(book->type(), 20u);
}

QTEST_MAIN(TestBooksUpgrade)
#include "tst_booksupgrade.moc"
