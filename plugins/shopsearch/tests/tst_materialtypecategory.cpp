// The category of the shop that is searched for a material type: the widget
// that stores it, the dialog that asks for it once, and the settings page on
// which every kind of the installed media-type plug-ins gets its category.

#include "amazonconntypesettings.h"
#include "connectmaterialtype.h"
#include "connectmaterialtypedialog.h"
#include "fakeshop.h"

#include "model/medium.h"
#include "testpaths.h"

#include <dialoganswerer.h>
#include <runtimetree.h>
#include <settingssandbox.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

const QString kKindsOne = SorvTest::testPluginPath("/shopsearch/libshoptest_kinds1.so");
const QString kKindsTwo = SorvTest::testPluginPath("/shopsearch/libshoptest_kinds2.so");

// A missing key and a stored empty string both come back as an empty QString here. Tests that must
// tell the two apart ask QSettings for the value and check isNull() instead.
QString stored(const QString& key)
{
    return QSettings().value(QStringLiteral("amazon/") + key).toString();
}

void store(const QString& key, const QString& value)
{
    QSettings().setValue(QStringLiteral("amazon/") + key, value);
}

// A medium of a plug-in's kind: its group is its material-type key.
std::unique_ptr<Medium> kind(const QString& key)
{
    return std::make_unique<Medium>(key, key, QStringLiteral("viewmaterials"), nullptr, nullptr);
}

// The name has to exist in the dialog: findChild() gives null otherwise, and callers click the
// result unchecked.
QPushButton* button(QWidget* dialog, const QString& name)
{
    return dialog->findChild<QPushButton*>(name);
}

// The label must match an item exactly, including case. For an unknown label findText() yields -1,
// and setting that index clears the selection instead of choosing something.
void choose(QWidget* dialog, const QString& label)
{
    auto* box = dialog->findChild<QComboBox*>(QStringLiteral("typeEdit"));
    box->setCurrentIndex(box->findText(label));
}

}

// Each test puts values into the settings, runs a dialog, widget or page against the fake shop,
// then checks both the return values and what is stored under "amazon/<group>". Modal dialogs are
// driven by callbacks queued on a DialogAnswerer before exec(), and plug-in kinds come from a
// RuntimeTree that the test changes into before building the widget.
class TestMaterialTypeCategory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dialogAsksOnceThenAnswersFromSettings();
    void storedChoiceAnswersAtOnce_data();
    void storedChoiceAnswersAtOnce();
    void mediumWithoutGroupCannotBeConfirmed();
    void plainMediumTakesGroupFromItsPlugin_data();
    void plainMediumTakesGroupFromItsPlugin();
    void widgetWithoutPluginDoesNotStore();

    void pageListsKindsOfAllPlugins();
    void pageStoresChoiceWhenTypeChanges();
    void pageWithoutMediaPluginsFailsToSave();

private:
    // Replaced for every test function and every data row, since QtTest calls init() and cleanup()
    // around each. A choice stored by one row therefore cannot answer the next.
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    // Shared by all tests and handed out by address; the dialogs and pages are locals, so it
    // outlives them.
    FakeShop m_shop;
};

void TestMaterialTypeCategory::init()
{
    m_settings = std::make_unique<SorvTest::SettingsSandbox>();
}

void TestMaterialTypeCategory::cleanup()
{
    m_settings.reset();
}

void TestMaterialTypeCategory::dialogAsksOnceThenAnswersFromSettings()
{
    auto book = kind(QStringLiteral("book"));
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    QString prompt;
    QStringList items;
    QVariantList helpKeys;
    // Queued before exec(), which blocks until the dialog closes. The callback only collects
    // values and the checks follow after exec(), because a failing QCOMPARE in a lambda would
    // leave just the lambda and let the test run on.
    answerer.answerWith([&](QWidget* dialog) {
        prompt = dialog->findChild<QLabel*>(QStringLiteral("typeLabel"))->text();
        auto* box = dialog->findChild<QComboBox*>(QStringLiteral("typeEdit"));
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        // The string-based SIGNAL form is needed as the static type is QWidget, which has no
        // showHelp. If nothing is emitted, value(0) gives an empty list, so the later comparison
        // fails cleanly instead of reading out of range.
        QSignalSpy help(dialog, SIGNAL(showHelp(QString)));
        button(dialog, QStringLiteral("helpButton"))->click();
        helpKeys = help.value(0);
        choose(dialog, QStringLiteral("Books"));
        button(dialog, QStringLiteral("okButton"))->click();
    });

    {
        ConnectMaterialTypeDialog dialog(book.get(), &m_shop);
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(dialog.category(), QStringLiteral("Books"));
    }
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(prompt, QStringLiteral("Please select a category of Amazon, which should be searched for material type book:"));
    // Labels in the order of their keys.
    QCOMPARE(items, QStringList({ "Books", "Magazines", "Music", "Music Tracks", "Software", "Video", "Not Supported" }));
    QCOMPARE(stored(QStringLiteral("book")), QStringLiteral("Books"));
    QCOMPARE(helpKeys, QVariantList({ QStringLiteral("keyword:Connect Search") }));

    // No second answer is queued, so this exec() has to return 1 from the stored "Books" alone.
    // The count of answered dialogs staying at 1 shows that none was opened.
    ConnectMaterialTypeDialog again(book.get(), &m_shop);
    QCOMPARE(again.exec(), 1);
    QCOMPARE(again.category(), QStringLiteral("Books"));
    QCOMPARE(answerer.answered().size(), 1);
}

void TestMaterialTypeCategory::storedChoiceAnswersAtOnce_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("shown");

    // Values are matched as keys, not labels: "notsupported" is the key behind the label "Not
    // Supported". A value that is no exact key, as in the last three rows, must bring the dialog
    // up.
    QTest::newRow("not supported") << "notsupported" << false;
    QTest::newRow("music") << "Music" << false;
    QTest::newRow("label, not key") << "Not Supported" << true;
    QTest::newRow("other case") << "books" << true;
    QTest::newRow("empty") << "" << true;
}

void TestMaterialTypeCategory::storedChoiceAnswersAtOnce()
{
    QFETCH(QString, value);
    QFETCH(bool, shown);
    store(QStringLiteral("disc"), value);
    auto disc = kind(QStringLiteral("disc"));

    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // A marker that differs from the expected empty text, so the check below also proves that the
    // callback ran and read the box.
    QString current = QStringLiteral("untouched");
    if (shown) {
        answerer.answerWith([&](QWidget* dialog) {
            current = dialog->findChild<QComboBox*>(QStringLiteral("typeEdit"))->currentText();
            button(dialog, QStringLiteral("cancelButton"))->click();
        });
    }

    ConnectMaterialTypeDialog dialog(disc.get(), &m_shop);
    const int result = dialog.exec();
    QCOMPARE(answerer.answered().size(), shown ? 1 : 0);
    if (shown) {
        QCOMPARE(result, 0);
        // An unusable stored value preselects nothing, and cancelling leaves that value in the
        // settings as it was.
        QCOMPARE(current, QString());
        QCOMPARE(stored(QStringLiteral("disc")), value);
    } else {
        QCOMPARE(result, 1);
        QCOMPARE(dialog.category(), value);
    }
}

void TestMaterialTypeCategory::mediumWithoutGroupCannotBeConfirmed()
{
    Medium generic(nullptr, nullptr);
    QVERIFY(generic.group().isEmpty());
    QCOMPARE(generic.type(), 0u);

    SorvTest::DialogAnswerer answerer;
    bool openAfterOk = false;
    // Without a group there is no key to store under, so OK must leave the dialog open. The
    // callback has to cancel afterwards, or exec() would not return.
    answerer.answerWith([&](QWidget* dialog) {
        choose(dialog, QStringLiteral("Books"));
        button(dialog, QStringLiteral("okButton"))->click();
        openAfterOk = dialog->isVisible();
        button(dialog, QStringLiteral("cancelButton"))->click();
    });
    ConnectMaterialTypeDialog dialog(&generic, &m_shop);
    QCOMPARE(dialog.exec(), 0);
    QVERIFY(openAfterOk);
    // Keys at the top level and groups are checked separately; together they show that nothing at
    // all was written.
    QVERIFY(QSettings().childKeys().isEmpty());
    QVERIFY(QSettings().childGroups().isEmpty());
}

void TestMaterialTypeCategory::plainMediumTakesGroupFromItsPlugin_data()
{
    // The key column serves only as a flag: a non-empty key means that loading and saving must
    // succeed, an empty one that both must fail with the group error.
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("key");

    QTest::newRow("kind with model") << "disc" << "disc";
    QTest::newRow("kind without model") << "nomodel" << "";
    QTest::newRow("no plug-in has it") << "record" << "";
}

void TestMaterialTypeCategory::plainMediumTakesGroupFromItsPlugin()
{
    QFETCH(QString, typeName);
    QFETCH(QString, key);
    SorvTest::RuntimeTree tree;
    QVERIFY(!tree.addPlugin(kKindsOne).isEmpty());
    // Declared after the tree, so it is destroyed first, while the tree still exists.
    SorvTest::RuntimeTree::ChdirScope chdir(tree);
    QVERIFY(chdir.isValid());

    // A row of the generic view: type id and name, but no kind.
    Medium plain(nullptr, nullptr);
    plain.setType(7u, false);
    plain.setType(typeName, false);
    store(QStringLiteral("disc"), QStringLiteral("Music"));

    ConnectMaterialType widget(&plain, &m_shop);
    QCOMPARE(widget.loadSettings(), !key.isEmpty());
    QString error;
    QCOMPARE(widget.saveSettings(error), !key.isEmpty());
    QCOMPARE(error, key.isEmpty() ? QStringLiteral("Medium has empty group") : QString());
}

void TestMaterialTypeCategory::widgetWithoutPluginDoesNotStore()
{
    auto book = kind(QStringLiteral("book"));
    ConnectMaterialType widget(book.get(), nullptr);
    QVERIFY(!widget.loadSettings());
    // The earlier text must survive: saveSettings() appends its message to the string and does not
    // replace it.
    QString error = QStringLiteral("Earlier. ");
    QVERIFY(!widget.saveSettings(error));
    QCOMPARE(error, QStringLiteral("Earlier. No search plugin given"));

    AmazonConnTypeSettings page(nullptr);
    error.clear();
    QVERIFY(!page.saveSettings(error));
    QCOMPARE(error, QStringLiteral("No search plugin given"));
    QVERIFY(QSettings().allKeys().isEmpty());
}

void TestMaterialTypeCategory::pageListsKindsOfAllPlugins()
{
    SorvTest::RuntimeTree tree;
    QVERIFY(!tree.addPlugin(kKindsOne).isEmpty());
    QVERIFY(!tree.addPlugin(kKindsTwo).isEmpty());
    SorvTest::RuntimeTree::ChdirScope chdir(tree);

    AmazonConnTypeSettings page(&m_shop);
    QCOMPARE(page.name(), QStringLiteral("Type Connections"));
    // The embedded connection widget has a "typeEdit" box of its own, so the search is limited to
    // the page's direct children to get the list of kinds.
    auto* types = page.findChild<QComboBox*>(QStringLiteral("typeEdit"), Qt::FindDirectChildrenOnly);
    QVERIFY(types);
    QStringList names;
    for (int i = 0; i < types->count(); ++i)
        names << types->itemText(i);
    // Two kinds share the name "Book"; a kind without a name is left out.
    QCOMPARE(names, QStringList({ "Book", "Book", "Disc", "No Model" }));
}

// With "Book" shown first, "Video" is chosen and the kind switched to "Disc", which stores
// amazon/book without a call to saveSettings(). The disc then shows its stored "Music", and an
// explicit save writes "notsupported" for it.
void TestMaterialTypeCategory::pageStoresChoiceWhenTypeChanges()
{
    SorvTest::RuntimeTree tree;
    QVERIFY(!tree.addPlugin(kKindsOne).isEmpty());
    SorvTest::RuntimeTree::ChdirScope chdir(tree);
    store(QStringLiteral("disc"), QStringLiteral("Music"));

    AmazonConnTypeSettings page(&m_shop);
    auto* types = page.findChild<QComboBox*>(QStringLiteral("typeEdit"), Qt::FindDirectChildrenOnly);
    auto* widget = page.findChild<ConnectMaterialType*>(QStringLiteral("connectMaterialType"));
    QVERIFY(types && widget);
    QCOMPARE(types->currentText(), QStringLiteral("Book"));
    QCOMPARE(widget->category(), QString());
    // Building the page must not write a value for the kind it shows first, not even an empty one.
    QVERIFY(QSettings().value(QStringLiteral("amazon/book")).isNull());

    choose(widget, QStringLiteral("Video"));
    types->setCurrentIndex(types->findText(QStringLiteral("Disc")));
    // The choice for the book is stored before the disc's is shown.
    QCOMPARE(stored(QStringLiteral("book")), QStringLiteral("Video"));
    QCOMPARE(widget->category(), QStringLiteral("Music"));

    choose(widget, QStringLiteral("Not Supported"));
    QString error;
    QVERIFY(page.saveSettings(error));
    QCOMPARE(error, QString());
    QCOMPARE(stored(QStringLiteral("disc")), QStringLiteral("notsupported"));

    // A kind whose plug-in makes no model leaves the widget on the kind before.
    types->setCurrentIndex(types->findText(QStringLiteral("No Model")));
    QVERIFY(QSettings().value(QStringLiteral("amazon/nomodel")).isNull());
    QCOMPARE(widget->category(), QStringLiteral("notsupported"));
}

void TestMaterialTypeCategory::pageWithoutMediaPluginsFailsToSave()
{
    SorvTest::RuntimeTree tree;
    SorvTest::RuntimeTree::ChdirScope chdir(tree);

    AmazonConnTypeSettings page(&m_shop);
    QCOMPARE(page.findChild<QComboBox*>(QStringLiteral("typeEdit"), Qt::FindDirectChildrenOnly)->count(), 0);
    QString error;
    QVERIFY(!page.saveSettings(error));
    // The text equals that of the null-shop test although a shop is given here, so the message
    // alone does not tell the two cases apart.
    QCOMPARE(error, QStringLiteral("No search plugin given"));
    QVERIFY(QSettings().allKeys().isEmpty());
}

// Supplies main() with a QApplication, which widgets require. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestMaterialTypeCategory)
#include "tst_materialtypecategory.moc"
