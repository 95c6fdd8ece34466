/*
 * Tests the categories window and the tree model behind it against a test database. The settings
 * sandbox and the database last for the whole run, while init() refills the materials before each
 * case, so a case may delete rows. The helpers find a category by its path, click it and read the
 * shown media back. Media are compared by id where content counts, and followed through QPointer
 * where it matters who deletes them.
 */
#include "settingssandbox.h"
#include "testdatabase.h"

#include "part/categories.h"
#include "part/category.h"
#include "part/categorymodel.h"
#include <catalogue.h>

#include "model/mediamodel.h"
#include "model/medium.h"
#include "widgets/delegateshoppingcart.h"

#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>

#include <memory>

namespace {

// The name path of a category, e.g. "Buecher/Krimi".
QModelIndex indexAt(QAbstractItemModel* model, const QString& path)
{
    // Goes down one level per path part, starting at the invisible root. A part without a matching
    // child ends the search with an invalid index.
    QModelIndex current;
    for (const QString& name : path.split(QLatin1Char('/'))) {
        QModelIndex found;
        for (int row = 0; row < model->rowCount(current); ++row) {
            const QModelIndex child = model->index(row, 0, current);
            // The text may carry a count: "Buecher (3)" is cut at " (" to "Buecher" before it is
            // compared.
            if (child.data().toString().section(QLatin1String(" ("), 0, 0) == name)
                found = child;
        }
        if (!found.isValid())
            return QModelIndex();
        current = found;
    }
    return current;
}

// The tree as "text[child,child]" entries, depth first.
QString treeText(QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    // Brackets appear only around existing children, so an empty leaf is just "Pop", while its
    // parent gives "Music[Pop]".
    QStringList parts;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex child = model->index(row, 0, parent);
        QString text = child.data().toString();
        if (model->rowCount(child) > 0)
            text += QLatin1Char('[') + treeText(model, child) + QLatin1Char(']');
        parts << text;
    }
    return parts.join(QLatin1Char(','));
}

// The media in row order. The pointers are good only until the next choice, which deletes the
// shown copies. A model of another type gives an empty list, because the loop tests the pointer
// first.
QList<Medium*> shownMedia(Categories& window)
{
    auto* model = qobject_cast<MediaModel*>(window.mediumView->model());
    QList<Medium*> media;
    for (int row = 0; model && row < model->rowCount(); ++row)
        media << model->mediumFromIndex(model->index(row, 0));
    return media;
}

// A null medium becomes 0, so that it shows up as a wrong id in a comparison instead of being
// dereferenced.
QList<unsigned> idsOf(const QList<Medium*>& media)
{
    QList<unsigned> ids;
    for (Medium* medium : media)
        ids << (medium ? medium->id() : 0u);
    return ids;
}

// Emits the view's signal directly, so the window need not be visible and even an invalid index
// can be sent, as clickWithoutCategory() does. The view's current index stays as it was.
void choose(Categories& window, const QModelIndex& index)
{
    emit window.categoryTree->clicked(index);
}

}

class TestCategories : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void sampleTree_data();
    void sampleTree();
    void choosing_data();
    void choosing();
    void choosingAgainFreesOldCopies();
    void clickWithoutCategory();
    void newMedium_data();
    void newMedium();
    void windowOwnsTree();
    void modelIndexes();
    void changesReachTheView();

private:
    bool addMaterial(unsigned id, const QString& title);

    // Declared before the database and so destroyed after it, the same order that
    // cleanupTestCase() follows.
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
};

void TestCategories::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, so the parameter types of layoutChanged must
    // be registered before changesReachTheView() spies on it.
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    m_settings.reset(new SorvTest::SettingsSandbox(QStringLiteral("tst_categories")));
    m_db.reset(new SorvTest::TestDatabase);
    SORV_REQUIRE_CATALOGUE(*m_db);
}

void TestCategories::init()
{
    // The server refuses to truncate a table that foreign keys refer to, even an empty one, unless
    // the checks are off for the session.
    QVERIFY(m_db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    QVERIFY(m_db->exec(QStringLiteral("TRUNCATE TABLE sorvanite_materials")));
    QVERIFY(m_db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    // For "Buecher" the expected order is 12, 106, 11. That is neither the order of insertion
    // (106, 11, 12) nor that of the ids (11, 12, 106), so neither can pass for the order of the
    // tree.
    QVERIFY(addMaterial(106, QStringLiteral("Murder at the Vicarage")));
    QVERIFY(addMaterial(11, QStringLiteral("The Big Sleep")));
    QVERIFY(addMaterial(12, QStringLiteral("Effi Briest")));
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
}

void TestCategories::cleanupTestCase()
{
    m_db.reset();
    m_settings.reset();
}

bool TestCategories::addMaterial(unsigned id, const QString& title)
{
    // The columns left out include the references to other tables; they stay NULL, so no type or
    // manufacturer row is needed.
    return m_db->exec(QStringLiteral("INSERT INTO sorvanite_materials (id, title) VALUES (%1, '%2')").arg(id).arg(title));
}

void TestCategories::sampleTree_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("tree");

    // An inner category shows the sum of its leaves, here 1 + 2 = 3; one without media shows no
    // number at all.
    QTest::newRow("all media stored") << QString() << "Buecher (3)[Roman (1),Krimi (2)],Music[Pop]";
    // A medium that cannot be loaded still sits in its category.
    QTest::newRow("one medium gone") << "12" << "Buecher (3)[Roman (1),Krimi (2)],Music[Pop]";
}

void TestCategories::sampleTree()
{
    QFETCH(QString, missing);
    QFETCH(QString, tree);

    // The row has to go before the window is built, because the tree is read straight after
    // construction.
    if (!missing.isEmpty())
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM sorvanite_materials WHERE id=") + missing));

    Categories window;
    QAbstractItemModel* model = window.categoryTree->model();
    QVERIFY(model);
    QCOMPARE(treeText(model), tree);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Category"));
    QCOMPARE(model->headerData(0, Qt::Vertical), QVariant());
    QCOMPARE(model->columnCount(), 1);
    QCOMPARE(window.categoryLabel->text(), QString());
    QCOMPARE(window.mediumView->model()->rowCount(), 0);
    QCOMPARE(window.objectName(), QStringLiteral("Categories"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Categories"));
}

void TestCategories::choosing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<unsigned>>("ids");
    QTest::addColumn<QStringList>("titles");

    // The order comes from the leaves: first Roman with 12, then Krimi with 106 and 11.
    QTest::newRow("inner category, its leaves in order") << "Buecher" << QList<unsigned> { 12, 106, 11 }
                                                         << QStringList { "Effi Briest", "Murder at the Vicarage", "The Big Sleep" };
    QTest::newRow("leaf") << "Buecher/Krimi" << QList<unsigned> { 106, 11 }
                          << QStringList { "Murder at the Vicarage", "The Big Sleep" };
    QTest::newRow("leaf with one medium") << "Buecher/Roman" << QList<unsigned> { 12 } << QStringList { "Effi Briest" };
    QTest::newRow("inner category without media") << "Music" << QList<unsigned>() << QStringList();
    QTest::newRow("empty leaf") << "Music/Pop" << QList<unsigned>() << QStringList();
}

void TestCategories::choosing()
{
    QFETCH(QString, path);
    QFETCH(QList<unsigned>, ids);
    QFETCH(QStringList, titles);

    Categories window;
    // Something shown before, so that an empty choice has to clear it.
    choose(window, indexAt(window.categoryTree->model(), QStringLiteral("Buecher/Roman")));
    // Makes sure that there is something to clear; without it the rows expecting an empty list
    // would prove little.
    QCOMPARE(shownMedia(window).size(), 1);

    const QModelIndex index = indexAt(window.categoryTree->model(), path);
    QVERIFY(index.isValid());
    choose(window, index);
    // The label takes the bare name without path or count: "Buecher/Krimi" gives "Krimi".
    QCOMPARE(window.categoryLabel->text(), path.section(QLatin1Char('/'), -1));
    const QList<Medium*> media = shownMedia(window);
    QCOMPARE(idsOf(media), ids);
    QStringList shownTitles;
    for (Medium* medium : media)
        shownTitles << medium->title();
    QCOMPARE(shownTitles, titles);
    // Drawn as the browser's tall cards.
    QVERIFY(qobject_cast<DelegateShoppingCart*>(window.mediumView->itemDelegate()));
    // A list without rows has no height to measure: sizeHintForRow() then returns -1.
    if (!ids.isEmpty())
        QCOMPARE(window.mediumView->sizeHintForRow(0), 500);

    // The list shows copies; the categories keep their own media.
    auto* categories = qobject_cast<CategoryModel*>(window.categoryTree->model());
    // What newMedia() returns stays with the tree and is not deleted here; windowOwnsTree()
    // expects those media to go with the window.
    const QList<Medium*> own = categories->itemFromIndex(index)->newMedia();
    QCOMPARE(idsOf(own), ids);
    for (Medium* medium : media)
        QVERIFY(!own.contains(medium));
}

void TestCategories::choosingAgainFreesOldCopies()
{
    Categories window;
    const QModelIndex crime = indexAt(window.categoryTree->model(), QStringLiteral("Buecher/Krimi"));
    auto* categories = qobject_cast<CategoryModel*>(window.categoryTree->model());
    // A QPointer turns null when its object is deleted, so the checks below can ask about deletion
    // without touching freed memory.
    QList<QPointer<Medium>> originals;
    for (Medium* medium : categories->itemFromIndex(crime)->newMedia())
        originals << medium;

    choose(window, crime);
    QList<QPointer<Medium>> first;
    for (Medium* medium : shownMedia(window))
        first << medium;
    QCOMPARE(first.size(), 2);

    // Choosing the same category again rebuilds the list as well. The old copies must be gone when
    // the click returns; deletion left to the event loop would come too late for this check.
    choose(window, crime);
    for (const QPointer<Medium>& copy : first)
        QVERIFY(copy.isNull());
    const QList<Medium*> second = shownMedia(window);
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(idsOf(second), (QList<unsigned> { 106, 11 }));
    for (const QPointer<Medium>& original : originals)
        QVERIFY(!original.isNull());

    // A choice without media also frees what was shown.
    QList<QPointer<Medium>> shown;
    for (Medium* medium : second)
        shown << medium;
    choose(window, indexAt(window.categoryTree->model(), QStringLiteral("Music")));
    for (const QPointer<Medium>& copy : shown)
        QVERIFY(copy.isNull());
    QCOMPARE(window.categoryLabel->text(), QStringLiteral("Music"));
}

void TestCategories::clickWithoutCategory()
{
    Categories window;
    choose(window, indexAt(window.categoryTree->model(), QStringLiteral("Buecher/Krimi")));
    const QList<Medium*> before = shownMedia(window);

    choose(window, QModelIndex());
    QCOMPARE(window.categoryLabel->text(), QStringLiteral("Krimi"));
    // Compares pointers and not ids: the list has to keep the same objects, not show equal new
    // ones.
    QCOMPARE(shownMedia(window), before);
}

void TestCategories::newMedium_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("index");
    QTest::addColumn<unsigned>("id");

    // For an inner category the index runs on through its leaves: 0 is Roman's only medium, 1 and
    // 2 are Krimi's, and 3 is past the end. An id of 0 stands for a null result.
    QTest::newRow("first leaf") << "Buecher" << 0 << 12u;
    QTest::newRow("second leaf, first") << "Buecher" << 1 << 106u;
    QTest::newRow("second leaf, last") << "Buecher" << 2 << 11u;
    QTest::newRow("past the end") << "Buecher" << 3 << 0u;
    QTest::newRow("negative") << "Buecher" << -1 << 0u;
    QTest::newRow("leaf") << "Buecher/Krimi" << 1 << 11u;
    QTest::newRow("leaf past the end") << "Buecher/Krimi" << 2 << 0u;
    QTest::newRow("no media below") << "Music" << 0 << 0u;
}

void TestCategories::newMedium()
{
    QFETCH(QString, path);
    QFETCH(int, index);
    QFETCH(unsigned, id);

    Categories window;
    auto* categories = qobject_cast<CategoryModel*>(window.categoryTree->model());
    Category* category = categories->itemFromIndex(indexAt(categories, path));
    QVERIFY(category);
    Medium* medium = category->newMedium(index);
    QCOMPARE(medium ? medium->id() : 0u, id);
}

void TestCategories::windowOwnsTree()
{
    // On the heap, so that the test can delete the window at a chosen point and then look at what
    // is left.
    auto* window = new Categories;
    auto* categories = qobject_cast<CategoryModel*>(window->categoryTree->model());
    Category* books = categories->itemFromIndex(indexAt(categories, QStringLiteral("Buecher")));
    // Held in a QPointer because it is examined after the delete; the plain pointer to its parent
    // is used only before.
    QPointer<Category> crime = categories->itemFromIndex(indexAt(categories, QStringLiteral("Buecher/Krimi")));
    QList<QPointer<Medium>> media;
    for (Medium* medium : books->newMedia())
        media << medium;
    QCOMPARE(media.size(), 3);

    delete window;
    QVERIFY(crime.isNull());
    for (const QPointer<Medium>& medium : media)
        QVERIFY(medium.isNull());
}

void TestCategories::modelIndexes()
{
    CategoryModel model;
    auto* root = new Category(QStringLiteral("Root"));
    model.addCategory(root);
    model.addCategory(QStringLiteral("Leaf"), root);
    // This overload takes only a name, so the new category has to be fetched from its parent.
    // value(0) gives null for an empty list, which the next check catches.
    Category* leaf = root->subCategories().value(0);
    QVERIFY(leaf);
    QCOMPARE(leaf->parent(), root);

    const QModelIndex rootIndex = model.index(0, 0);
    QCOMPARE(model.itemFromIndex(rootIndex), root);
    // Model indexes are equal only if row, column, internal data and model all agree, so the way
    // up from the item and the way down from the root must meet.
    QCOMPARE(model.indexOfItem(leaf), model.index(0, 0, rootIndex));
    QCOMPARE(model.parent(model.index(0, 0, rootIndex)), rootIndex);
    QVERIFY(!model.parent(rootIndex).isValid());
    QCOMPARE(model.rowCount(rootIndex), 1);
    QCOMPARE(model.rowCount(model.index(0, 0, rootIndex)), 0);

    // Positions outside the tree must give invalid indexes: a second column, a row past the end, a
    // negative row and a row past the end below the root.
    QVERIFY(!model.index(0, 1).isValid());
    QVERIFY(!model.index(1, 0).isValid());
    QVERIFY(!model.index(-1, 0).isValid());
    QVERIFY(!model.index(1, 0, rootIndex).isValid());
    QVERIFY(!model.itemFromIndex(QModelIndex()));
    QCOMPARE(model.data(rootIndex, Qt::DecorationRole), QVariant());

    // A category outside the tree has no index.
    Category stranger(QStringLiteral("Stranger"));
    QVERIFY(!model.indexOfItem(&stranger).isValid());

    // The new "Root" has no children while the one in the model has a leaf, yet they count as
    // equal: subcategories do not enter the comparison.
    QCOMPARE(Category(QStringLiteral("Root")) == *root, true);
    QCOMPARE(Category(QStringLiteral("Leaf")) != *root, true);
}

void TestCategories::changesReachTheView()
{
    CategoryModel model;
    auto* root = new Category(QStringLiteral("Root"));
    model.addCategory(root);
    auto* leaf = new Category(QStringLiteral("Leaf"));

    // The spy starts after the root was added, so the single signal belongs to the leaf.
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    model.addCategory(leaf, root);
    QCOMPARE(layout.count(), 1);
    QCOMPARE(model.rowCount(model.index(0, 0)), 1);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The name is set on the category, not through the model, so the category's change has to find
    // its way to the model that holds it.
    leaf->setName(QStringLiteral("Renamed"));
    QCOMPARE(changed.count(), 1);
    const QModelIndex leafIndex = model.index(0, 0, model.index(0, 0));
    // The first and last changed index are both the leaf, so exactly one cell is announced.
    QCOMPARE(changed.at(0).at(0).toModelIndex(), leafIndex);
    QCOMPARE(changed.at(0).at(1).toModelIndex(), leafIndex);
    QCOMPARE(leafIndex.data().toString(), QStringLiteral("Renamed"));

    // A medium below a leaf changes the counts shown on the way up.
    leaf->addMedium(new Medium(nullptr, nullptr));
    // One for the renaming and one for the medium: two texts change now, the leaf's and the
    // root's, but only a single further signal is expected.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(leafIndex.data().toString(), QStringLiteral("Renamed (1)"));
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Root (1)"));
}

QTEST_MAIN(TestCategories)
#include "tst_categories.moc"
