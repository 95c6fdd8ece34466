// The book plug-in as the application meets it: its identity, the factories
// of the material type "book", its texts, and the schema it brings.

#include "bookfixture.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include <schemachecks.h>
#include "model/searchdetailswidget.h"
#include <vquerythread.h>

#include <QTranslator>

using namespace SchemaChecks;

namespace {

// Checks the book plug-in through one shared fixture, which initTestCase fills with the loaded
// plug-in and a database holding its schema. The first tests ask the plug-in for objects and texts
// by material key and compare what comes back. The later ones read tables, rows and the view over
// the fixture's admin connection, and the last applies the schema once more and compares
// snapshots. No test creates the tables itself, so each schema check depends on initTestCase
// having succeeded.
const QStringList BookKeys = { "source", "title", "persons", "edition", "manufacturer", "genre", "pubPlace",
                               "pubDate", "min", "pages", "listPrice", "listPriceCurrency", "description", "owner" };

// German texts for the plug-in's contexts only, so that a wrong context shows.
class GermanTexts : public QTranslator
{
public:
    // A QTranslator without a loaded file reports itself empty, and installTranslator() returns
    // false for an empty one, so the check on installing it would fail without this override.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // The context is part of the key, so "Book" asked for in the context "Books" finds
        // nothing, although "Book|Book" is in the table.
        const QString key = QLatin1String(context) + QLatin1Char('|') + QLatin1String(source);
        static const QHash<QString, QString> texts = {
            { "Book|Book", "Buch" },
            { "Books|Books", "Bücher" },
            { "Books|All medias which are books", "Alle Medien, die Bücher sind" },
        };
        // A miss gives a null string, which Qt takes as "not translated" and falls back to the
        // source text.
        return texts.value(key);
    }
};

}

class TestBooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void identity();
    void factories_data();
    void factories();
    void attributesIgnoreTheKey();
    void textsFollowTheLanguage();
    void wizardObjectsAreIndependent();

    void schemaTablesAndRows();
    void schemaView();
    void applyingAgainChangesNothing();

private:
    // Shared by all tests: a change one of them makes to the plug-in or the database is seen by
    // those declared after it.
    BookTest::Fixture fixture;
};

void TestBooks::initTestCase()
{
    // When a check fails in initTestCase, Qt Test runs none of the test functions, so they need
    // not ask again whether plug-in and database are there.
    QVERIFY(fixture.loadPlugin());
    QString error;
    QVERIFY2(fixture.createDatabase(QStringLiteral("books"), true, error), qPrintable(error));
}

void TestBooks::cleanupTestCase()
{
    fixture.tearDown();
}

void TestBooks::identity()
{
    MediaPlugin* plugin = fixture.plugin;
    QVERIFY(plugin->initiate());
    QCOMPARE(plugin->metaObject()->className(), "Books");
    // qt_metacast() gives null for an interface id the class does not declare, so these two lines
    // prove that the plug-in answers to both the general and the media interface.
    QVERIFY(plugin->qt_metacast(SorvanitePlugin_iid));
    QVERIFY(plugin->qt_metacast(MediaPlugin_iid));
    QCOMPARE(plugin->property("name").toString(), QStringLiteral("Books"));
    QCOMPARE(plugin->property("description").toString(), QStringLiteral("Plugin is able to handle media of type book"));
    QVERIFY(plugin->icon().isNull());
    QVERIFY(!plugin->settingsModelItem());
    QCOMPARE(plugin->supportedMaterialTypes(), QStringList{ "book" });
    // The loader hands out one object per process.
    QCOMPARE(VPluginLoader<MediaPlugin>::doLoadPlugin(QStringLiteral("plugins/libvolumes.so"), nullptr), plugin);
    // Comes last here, but the following tests go on with the same object, so unload() has to
    // leave it usable.
    QVERIFY(plugin->unload());
}

// Only the exact key "book" is handled. The display name differs from it just in the capital
// letter and must be refused, as must the plural, a foreign type and the empty string.
void TestBooks::factories_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("handled");
    QTest::newRow("key") << "book" << true;
    QTest::newRow("display name") << "Book" << false;
    QTest::newRow("group") << "books" << false;
    QTest::newRow("other type") << "track" << false;
    QTest::newRow("empty") << "" << false;
}

void TestBooks::factories()
{
    QFETCH(QString, key);
    QFETCH(bool, handled);
    MediaPlugin* plugin = fixture.plugin;
    // Declared before the objects that get its address, so it is destroyed after them. It is never
    // started, as nothing here runs a query.
    VQueryThread thread;

    QCOMPARE(plugin->isSupportedMaterialType(key), handled);
    // The caller owns what the three factories return, and the unique_ptrs delete it. For a key
    // that is not handled each factory must return null.
    std::unique_ptr<Medium> medium(plugin->newMedium(key, &thread));
    std::unique_ptr<MediaModel> model(plugin->newModel(key, &thread));
    std::unique_ptr<SearchDetailsWidget> page(plugin->searchWidget(key));
    QCOMPARE(bool(medium), handled);
    QCOMPARE(bool(model), handled);
    QCOMPARE(bool(page), handled);
    const QStringList texts = plugin->translateMaterialType(key);
    // For a refused key the pointers are null, so the test has to end before the lines that
    // dereference them.
    if (!handled) {
        QVERIFY(texts.isEmpty());
        return;
    }
    QCOMPARE(texts, (QStringList{ "Book", "All medias which are books" }));

    QCOMPARE(medium->metaObject()->className(), "Book");
    QCOMPARE(medium->queryThread(), &thread);
    QCOMPARE(medium->group(), QStringLiteral("book"));
    QCOMPARE(medium->name(), QStringLiteral("Book"));
    QCOMPARE(medium->table(), QStringLiteral("books_viewbooks"));
    QCOMPARE(model->metaObject()->className(), "BooksModel");
    // A parent would delete the model a second time, besides the unique_ptr. The same holds for
    // the page below.
    QVERIFY(!model->parent());
    // The model's own factory and the meta-object's make books too.
    std::unique_ptr<Medium> fromModel(model->newMedium());
    QCOMPARE(fromModel->metaObject()->className(), "Book");
    std::unique_ptr<MediaModel> sibling(model->createNewModel());
    QCOMPARE(sibling->metaObject()->className(), "BooksModel");
    std::unique_ptr<Medium> fromMedium(medium->newMedium());
    QCOMPARE(fromMedium->metaObject()->className(), "Book");
    QCOMPARE(page->searchTable(), QStringLiteral("books_viewbooks"));
    QVERIFY(!page->parent());
}

void TestBooks::attributesIgnoreTheKey()
{
    // Comparing string lists takes in their order and length, so moving a key within the list
    // fails as much as dropping one.
    QCOMPARE(fixture.plugin->supportedAttributes(QStringLiteral("book")), BookKeys);
    QCOMPARE(fixture.plugin->supportedAttributes(QStringLiteral("track")), BookKeys);
}

void TestBooks::textsFollowTheLanguage()
{
    MediaPlugin* plugin = fixture.plugin;
    // The way back goes from the display name to the key. The key itself is no display name and
    // gives a null string.
    QCOMPARE(plugin->untranslateMaterialType(QStringLiteral("Book")), QStringLiteral("book"));
    QVERIFY(plugin->untranslateMaterialType(QStringLiteral("book")).isNull());

    GermanTexts german;
    QVERIFY(QCoreApplication::installTranslator(&german));
    // The answers are gathered while the German texts are installed and compared after their
    // removal, so the comparisons themselves run in the source language.
    const QStringList texts = plugin->translateMaterialType(QStringLiteral("book"));
    const QString name = plugin->name();
    const QString oldName = plugin->untranslateMaterialType(QStringLiteral("Book"));
    const QString newName = plugin->untranslateMaterialType(QStringLiteral("Buch"));
    QCoreApplication::removeTranslator(&german);

    QCOMPARE(texts, (QStringList{ "Buch", "Alle Medien, die Bücher sind" }));
    QCOMPARE(name, QStringLiteral("Bücher"));
    // Only the name in the current language is recognised: with German active "Buch" leads to
    // "book", while "Book", which worked before, gives null.
    QVERIFY(oldName.isNull());
    QCOMPARE(newName, QStringLiteral("book"));
}

void TestBooks::wizardObjectsAreIndependent()
{
    // Each call makes a new wizard that the caller owns.
    std::unique_ptr<VSetupWizardDB> first(fixture.wizard());
    std::unique_ptr<VSetupWizardDB> second(fixture.wizard());
    QVERIFY(first && second);
    QVERIFY(first.get() != second.get());
    QVERIFY(first->schema() && second->schema());
    QVERIFY(first->schema() != second->schema());
    QCOMPARE(first->schema()->objectName(), QStringLiteral("BooksDB"));
    // The schema is a child of its wizard and is deleted with it, so it must not be used once the
    // wizard is gone. Two wizards sharing one schema would break this.
    QCOMPARE(first->schema()->parent(), first.get());
}

void TestBooks::schemaTablesAndRows()
{
    const QSqlDatabase db = fixture.db->admin();
    // Each column is compared as one text of name, type, nullability and extras, in table order,
    // so a changed type or a moved column shows up.
    QCOMPARE(columnsOf(db, QStringLiteral("books_books")),
             (QStringList{ "id int(10) unsigned NOT NULL auto_increment", "materialsId int(10) unsigned NOT NULL",
                           "pages int(10) unsigned NULL", "edition int(10) unsigned NULL",
                           "publicationPlace varchar(120) NULL", "publicationDate date NULL" }));
    QCOMPARE(foreignKeysOf(db, QStringLiteral("books_books")),
             QStringList{ "materialsId->sorvanite_materials.id" });
    QCOMPARE(column(db, QStringLiteral("SELECT name FROM sorvanite_materialtypes WHERE name='book'")),
             QStringList{ "book" });
    // The order of the names in IN says nothing about the order of the result; ORDER BY id makes
    // it fixed, with the author's row stored before the editor's.
    QCOMPARE(joined(rows(db, QStringLiteral("SELECT name, description FROM sorvanite_materialpersonsroles "
                                            "WHERE name IN ('Author', 'Editor') ORDER BY id"))),
             (QStringList{ "Author|The author of the material", "Editor|The editor of a book (abbr.: Ed., ed.)" }));
    QCOMPARE(joined(rows(db, QStringLiteral("SELECT name, version FROM dbmoduleversions WHERE module='books'"))),
             QStringList{ "Books|9" });
}

void TestBooks::schemaView()
{
    const QSqlDatabase db = fixture.db->admin();
    // Every column of the core view, then the four of a book.
    QStringList expected = column(db, QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                                                     "TABLE_SCHEMA=DATABASE() AND TABLE_NAME='viewmaterials' "
                                                     "ORDER BY ORDINAL_POSITION"));
    // The core part of the list is read from the database, so a column added to viewmaterials
    // needs no change here as long as the book view passes it on in the same place.
    expected << "pages" << "edition" << "publicationPlace" << "publicationDate";
    QCOMPARE(column(db, QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                                       "TABLE_SCHEMA=DATABASE() AND TABLE_NAME='books_viewbooks' "
                                       "ORDER BY ORDINAL_POSITION")),
             expected);
    // A left join keeps the rows of its left side even where viewmaterials has no match; an inner
    // join would drop them.
    QVERIFY(viewDefinition(db, QStringLiteral("books_viewbooks")).contains(QLatin1String("left join `viewmaterials`")));
}

void TestBooks::applyingAgainChangesNothing()
{
    const QString before = snapshot(fixture.db->admin());
    std::unique_ptr<VSetupWizardDB> wizard(fixture.wizard());
    // The schema is already at its newest state, and apply() must still report success and leave
    // the snapshot as it was.
    QCOMPARE(wizard->schema()->status(), VSqlInit::Current);
    QString error;
    QVERIFY2(wizard->schema()->apply(error), qPrintable(error));
    QCOMPARE(snapshot(fixture.db->admin()), before);
}

QTEST_MAIN(TestBooks)
#include "tst_books.moc"
