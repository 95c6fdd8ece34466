/*
 * Puts a dependency tree through its XML form and its dialog. Parsing runs once through a model
 * and once on a lone item, with the same rows expected from both; saving is judged by loading the
 * result and saving it again. The dialog's part counts how often its tree is made and its items
 * deleted, so the last test can tell when the items go. That test has to install its answer before
 * it triggers the action, because the answer runs while the dialog is open.
 */
#include "dialoganswerer.h"
#include "settingssandbox.h"
#include "testdatabase.h"
#include "windowtestpart.h"

#include "vdependencyitem.h"
#include "vpartmainwindow.h"
#include "vxmlmodel.h"

#include <QAction>
#include <QDialog>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

// Mixes the accepted spellings: values come as attributes or as child elements, and the nested tag
// is written both Dependency and dependency. The comment element has no column and must leave no
// trace.
const char* const dependencyXml =
    "<dependency name=\"Sorvanite\" version=\"0.5\">"
    " <license>GPL</license>"
    " <website>https://example.org/sorvanite</website>"
    " <description>The organizer</description>"
    " <comment>ignored</comment>"
    " <Dependency>"
    "  <name>Qt</name><version>5.15</version><license>LGPL</license>"
    "  <dependency name=\"zlib\" license=\"Zlib\"/>"
    " </Dependency>"
    " <dependency name=\"MariaDB\"/>"
    "</dependency>";

// Empty columns stay visible between the bars: zlib has no version and no website, so it reads
// zlib||Zlib|.
QString columns(const VXmlItem* item)
{
    QStringList texts;
    for (int c = 0; c < 4; ++c)
        texts.append(item->data(c, Qt::DisplayRole).toString());
    return texts.join(QLatin1Char('|'));
}

// Counts its own deletion.
class TrackedItem : public VDependencyItem
{
public:
    explicit TrackedItem(int* deleted) : m_deleted(deleted) {}
    ~TrackedItem() override { ++*m_deleted; }

private:
    // Not owned; the counter sits in the part, which must outlive its items.
    int* m_deleted;
};

class DependencyPart : public WindowTestPart
{
public:
    VDependencyItem* dependencies() override
    {
        auto* root = new TrackedItem(&deleted);
        root->setName(QStringLiteral("TestPart"));
        root->setVersion(QStringLiteral("1.0"));
        auto* child = new TrackedItem(&deleted);
        child->setName(QStringLiteral("Qt"));
        child->setLicense(QStringLiteral("LGPL"));
        // The root takes the child over: deleting the root has to bring the counter to 2.
        root->addChild(root->rowCount(), child);
        ++made;
        return root;
    }
    int made = 0;
    int deleted = 0;
};

}

class TestVDependencyItem : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void saveLoadRoundTrip();
    void dialogShowsAndDeletesTree();
};

void TestVDependencyItem::load_data()
{
    QTest::addColumn<bool>("throughModel");
    QTest::newRow("model with a parser") << true;
    QTest::newRow("item alone") << false;
}

void TestVDependencyItem::load()
{
    QFETCH(bool, throughModel);

    // Braces, because with round brackets this would declare a function.
    VXmlModel model{ QUrl() };
    std::unique_ptr<VDependencyItem> alone;
    const VXmlItem* root = nullptr;
    if (throughModel) {
        model.registerParser(QStringLiteral("dependency"), &VDependencyItem::create);
        QVERIFY(model.load(dependencyXml));
        root = model.rootItem();
    } else {
        QDomDocument document;
        QVERIFY(document.setContent(QByteArray(dependencyXml)));
        alone.reset(new VDependencyItem);
        // Nothing is registered here, yet the nested dependencies must come out as they do through
        // the model.
        QVERIFY(alone->load(document.documentElement(), {}));
        root = alone.get();
    }
    QVERIFY(root);
    QCOMPARE(columns(root), QStringLiteral("Sorvanite|0.5|GPL|https://example.org/sorvanite"));
    // Both branches make a VDependencyItem, which the cast relies on; the description is in none
    // of the four columns.
    QCOMPARE(static_cast<const VDependencyItem*>(root)->description(), QStringLiteral("The organizer"));
    QCOMPARE(root->rowCount(), 2);
    QCOMPARE(columns(root->child(0)), QStringLiteral("Qt|5.15|LGPL|"));
    QCOMPARE(root->child(0)->rowCount(), 1);
    QCOMPARE(columns(root->child(0)->child(0)), QStringLiteral("zlib||Zlib|"));
    QCOMPARE(columns(root->child(1)), QStringLiteral("MariaDB|||"));
}

void TestVDependencyItem::saveLoadRoundTrip()
{
    VXmlModel model{ QUrl() };
    model.registerParser(QStringLiteral("dependency"), &VDependencyItem::create);
    QVERIFY(model.load(dependencyXml));
    const QByteArray saved = model.save().toByteArray(1);

    VXmlModel again{ QUrl() };
    again.registerParser(QStringLiteral("dependency"), &VDependencyItem::create);
    QVERIFY2(again.load(saved), saved.constData());
    // Two saves are compared, not save and source, as the source holds spellings that saving need
    // not repeat. A value lost in the first save would pass here, so the next lines look at two of
    // them.
    QCOMPARE(again.save().toByteArray(1), saved);
    QCOMPARE(columns(again.rootItem()->child(0)->child(0)), QStringLiteral("zlib||Zlib|"));
    QCOMPARE(static_cast<VDependencyItem*>(again.rootItem())->description(), QStringLiteral("The organizer"));
}

void TestVDependencyItem::dialogShowsAndDeletesTree()
{
    SorvTest::SettingsSandbox settings(QStringLiteral("tst_vdependencyitem"));
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    VPartMainWindow window;
    QPointer<DependencyPart> part = new DependencyPart;
    QCOMPARE(window.init(part, nullptr), 2);

    SorvTest::DialogAnswerer answerer;
    QStringList shown;
    // Stays -1 if the answer never runs, which 0 would hide.
    int deletedWhileShown = -1;
    answerer.answerWith([&](QWidget* w) {
        auto* view = w->findChild<QTreeView*>();
        if (view && view->model()) {
            const QAbstractItemModel* model = view->model();
            const QModelIndex top = model->index(0, 0);
            shown << QStringLiteral("%1 rows").arg(model->rowCount())
                  << top.data().toString()
                  << model->index(0, 2, top).data().toString()
                  << model->headerData(0, Qt::Horizontal).toString();
        }
        // Read before reject(), while the view still shows the items.
        deletedWhileShown = part->deleted;
        qobject_cast<QDialog*>(w)->reject();
    });
    window.findChild<QAction*>(QStringLiteral("helpDependenciesAction"))->trigger();

    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().at(0).objectName, QStringLiteral("dependenciesDialog"));
    QCOMPARE(shown, QStringList({ "1 rows", "TestPart", "LGPL", "Name" }));
    QCOMPARE(deletedWhileShown, 0);
    QCOMPARE(part->made, 1);
    QCOMPARE(part->deleted, 2);
    QVERIFY(window.findChildren<QDialog*>().isEmpty());
}

QTEST_MAIN(TestVDependencyItem)
#include "tst_vdependencyitem.moc"
