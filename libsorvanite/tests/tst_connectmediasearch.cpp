// The attribute mapping: its dialog, which asks only while the stored pairs
// are incomplete, and its settings page, which offers every kind of medium
// of "./plugins". Kinds given directly come from a stub media-type plug-in of
// this file; the page and the typed plain medium load the mapping test
// plug-in from a runtime tree.

#include <dialoganswerer.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <stubmediaplugin.h>

#include "model/medium.h"
#include "model/searchplugin.h"
#include "widgets/connectmediasearchdialog.h"
#include "widgets/connectmediasearchsettings.h"
#include "testpaths.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// Drives the mapping through its widgets and compares two things: the labels on screen and the
// values left in the settings. A medium with chosen attributes and a fake shop are handed to the
// dialog or page, and a helper finds the lists, table and buttons inside either of them by object
// name. A mapping is stored in a group named "mapping", then the shop's group, then the kind's
// key, such as "mappingfakeshopbook". A dialog run with exec() blocks, so its answer has to be
// prepared before the call. Settings, kinds and shop attributes are put back before each test,
// while the working directory stays in the runtime tree throughout.
const QString PluginFile = SorvTest::testPluginPath("/mapping/libmappingtest_media.so");

using Attrs = QList<QPair<QString, QString>>;

// "key=Label" texts, so that the data tables stay readable.
Attrs attrs(const QStringList& pairs)
{
    // Everything before the first "=" is the key and the whole rest is the label: "pages=Pages"
    // gives ("pages", "Pages"). A label may contain further equals signs.
    Attrs result;
    for (const QString& pair : pairs)
        result.append({ pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1) });
    return result;
}

// A medium whose attributes can be chosen per test. It keeps its own copy of them, so defining a
// kind anew does not reach media that were made before.
class Kind : public Medium
{
public:
    // The key comes first here but second in the base class, which takes the display name first.
    // The key becomes the medium's group and with it the end of the settings group's name.
    Kind(const QString& group, const QString& name, const Attrs& own)
        : Medium(name, group, QString(), nullptr, nullptr)
        , m_own(own)
    {
    }
    QList<ColKeyTrans> supportedAttrs() const override
    {
        // The generic attributes stay in front and the own ones follow with continuing numbers,
        // since the list's current size is used as the next number. The mapping widget is expected
        // to show just the own ones.
        QList<ColKeyTrans> all = Medium::supportedAttrs();
        for (const auto& attr : m_own)
            all.append(ColKeyTrans(all.size(), attr.first, attr.second));
        return all;
    }

private:
    Attrs m_own;
};

// The kinds of a media-type plug-in that a test defines as it goes.
class Kinds : public SorvTest::StubMediaPlugin
{
public:
    Kinds()
        : StubMediaPlugin(QStringLiteral("Kinds"))
    {
        // Makes the book available from the start, before init() has run for the first time.
        reset();
    }
    void reset()
    {
        m_kinds.clear();
        // Three attributes, two of which share their key with the shop: pages and edition pair by
        // themselves, binding has to be paired by hand. The counts of 3 further down come from
        // here.
        define(QStringLiteral("book"), QStringLiteral("Book"),
               { QStringLiteral("pages=Pages"), QStringLiteral("edition=Edition"), QStringLiteral("binding=Binding") });
    }
    void define(const QString& key, const QString& name, const QStringList& own)
    {
        // Replaces a kind that has the same key; that is how a test lets the book gain an
        // attribute.
        m_kinds.insert(key, { name, attrs(own) });
    }
    QStringList supportedMaterialTypes() override { return m_kinds.keys(); }
    // Hands out a new object that the caller has to delete, or null for a key that was not
    // defined. The tests put it into a unique_ptr at once.
    Medium* newMedium(QString key, VQueryThread*) override
    {
        if (!m_kinds.contains(key))
            return nullptr;
        return new Kind(key, m_kinds.value(key).first, m_kinds.value(key).second);
    }

private:
    QMap<QString, QPair<QString, Attrs>> m_kinds;
};

// The search side of the mapping. Its name, its settings group and its attributes are what matter
// here; searching and buying do nothing.
class FakeShop : public SearchPlugin
{
    Q_OBJECT
public:
    // Six attributes, hence the counts of 6 below. Keys and labels differ on purpose: "pages" is
    // labelled "Page count", so a pairing made by label would not match the book's "Pages". The
    // keys asin and format have no partner on the book.
    FakeShop()
        : m_attributes({ { QStringLiteral("pages"), QStringLiteral("Page count") },
                         { QStringLiteral("edition"), QStringLiteral("Edition") },
                         { QStringLiteral("asin"), QStringLiteral("Shop number") },
                         { QStringLiteral("format"), QStringLiteral("Format") },
                         { QStringLiteral("title"), QStringLiteral("Title") },
                         { QStringLiteral("tracks"), QStringLiteral("Track count") } })
    {
    }
    bool initiate() override { return true; }
    bool unload() override { return true; }
    QString name() const override { return QStringLiteral("Fake Shop"); }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QString(); }
    QString settingsGroup() override { return QStringLiteral("fakeshop"); }
    // Returns the map as it is at the moment, so an attribute inserted by a test is there at the
    // next call.
    QMap<QString, QString> supportedAttributes() override { return m_attributes; }
    QMap<QString, QString> supportedCategories() override { return {}; }
    VSettingsModelItem* settingsModelItem() override { return nullptr; }
    VSetupWizardObject* wizardObject() override { return nullptr; }
    bool search(MediaModel*, QList<SqlConstraint>) override { return false; }
    void recieveBuyData(Medium*) override {}
    bool purchase(QList<BuyData>, QMap<Medium*, int>) override { return false; }
    // Two shops are the same only when they are the same object; name and attributes are not
    // compared.
    bool operator==(const SearchPlugin& other) const override { return this == &other; }
    bool operator!=(const SearchPlugin& other) const override { return this != &other; }

    // Open to the tests, which add attributes to it; init() puts back the original set.
    QMap<QString, QString> m_attributes;

signals:
    void foundBuyData(const BuyData& offer) override;
};

// The mapping widget as the user meets it, found by its object names.
struct Mapping
{
    // A search that finds nothing leaves a null pointer. Each member may be used only once
    // isValid() has said yes or the layout is known to be there, as the other methods do not check
    // again.
    explicit Mapping(QWidget* root)
        : media(root->findChild<QListWidget*>(QStringLiteral("mediaPluginAttrsView")))
        , search(root->findChild<QListWidget*>(QStringLiteral("searchPluginAttrsView")))
        , pairs(root->findChild<QTableWidget*>(QStringLiteral("connectionsView")))
        , assignButton(root->findChild<QPushButton*>(QStringLiteral("assignButton")))
        , removeButton(root->findChild<QPushButton*>(QStringLiteral("removeButton")))
        , mediumName(root->findChild<QLabel*>(QStringLiteral("mediaPluginNameLabel")))
        , searchName(root->findChild<QLabel*>(QStringLiteral("searchPluginNameLabel")))
    {
    }
    bool isValid() const { return media && search && pairs && assignButton && removeButton && mediumName && searchName; }

    // Keeps the order on screen, so comparing the result also checks how the list is sorted and
    // where returned labels go.
    static QStringList texts(const QListWidget* list)
    {
        QStringList result;
        for (int row = 0; row < list->count(); ++row)
            result << list->item(row)->text();
        return result;
    }
    QStringList mediaLabels() const { return texts(media); }
    QStringList searchLabels() const { return texts(search); }
    // "medium label = search label", top to bottom.
    QStringList shownPairs() const
    {
        QStringList result;
        for (int row = 0; row < pairs->rowCount(); ++row) {
            const QTableWidgetItem* left = pairs->item(row, 0);
            const QTableWidgetItem* right = pairs->item(row, 1);
            // A cell without an item shows as "?", so a half-filled row turns up as a failed
            // comparison instead of a crash.
            result << (left ? left->text() : QStringLiteral("?")) + QStringLiteral(" = ")
                    + (right ? right->text() : QStringLiteral("?"));
        }
        return result;
    }
    // Expects both header items to exist, that is, plug-ins have been set and the table has its
    // two columns.
    QStringList headers() const
    {
        return { pairs->horizontalHeaderItem(0)->text(), pairs->horizontalHeaderItem(1)->text() };
    }

    static void click(QAbstractItemView* view, const QModelIndex& index)
    {
        // Brings the entry into the visible part first. The click goes to a position in the
        // viewport, and an entry scrolled out of it would not be hit.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    }
    bool clickLabel(QListWidget* list, const QString& label) const
    {
        const QList<QListWidgetItem*> found = list->findItems(label, Qt::MatchExactly);
        // A missing label and one that occurs twice both fail, since a click on just one of two
        // equal entries would prove little.
        if (found.size() != 1)
            return false;
        click(list, list->model()->index(list->row(found.first()), 0));
        return true;
    }
    // The first column is enough: the remove button is expected to take the whole row.
    void clickPair(int row) const { click(pairs, pairs->model()->index(row, 0)); }
    // Stops before pressing the button when a label is not there. True means that the clicks and
    // the press took place, not that a pair was made; the callers look at the table or the
    // settings for that.
    bool pair(const QString& mediumLabel, const QString& searchLabel) const
    {
        if (!clickLabel(media, mediumLabel) || !clickLabel(search, searchLabel))
            return false;
        assignButton->click();
        return true;
    }

    QListWidget* media;
    QListWidget* search;
    QTableWidget* pairs;
    QPushButton* assignButton;
    QPushButton* removeButton;
    QLabel* mediumName;
    QLabel* searchName;
};

// One stored mapping as raw values, together with the names of the keys found, so a test can tell
// a missing key from one that holds 0 or an empty list.
struct Stored
{
    QStringList keys;
    int numMediaAttrs = 0;
    int numSearchAttrs = 0;
    QStringList mediaAttrs;
    QStringList searchAttrs;
};

Stored stored(const QString& group)
{
    QSettings settings;
    settings.beginGroup(group);
    Stored result;
    result.keys = settings.childKeys();
    // Sorted so that the names can be compared with FourKeys, which is written in sorted order.
    result.keys.sort();
    // A value that is absent reads as 0 here and as an empty list below; a group that does not
    // exist gives no error.
    result.numMediaAttrs = settings.value(QStringLiteral("numMediaAttrs")).toInt();
    result.numSearchAttrs = settings.value(QStringLiteral("numSearchAttrs")).toInt();
    result.mediaAttrs = settings.value(QStringLiteral("mediaAttrs")).toStringList();
    result.searchAttrs = settings.value(QStringLiteral("searchAttrs")).toStringList();
    return result;
}

// Writes the four keys as given and checks nothing, so that broken mappings can be set up too:
// lists of unequal length, counts that no longer fit, unknown keys.
void store(const QString& group, int numMediaAttrs, int numSearchAttrs, const QStringList& mediaAttrs,
           const QStringList& searchAttrs)
{
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("numMediaAttrs"), numMediaAttrs);
    settings.setValue(QStringLiteral("numSearchAttrs"), numSearchAttrs);
    settings.setValue(QStringLiteral("mediaAttrs"), mediaAttrs);
    settings.setValue(QStringLiteral("searchAttrs"), searchAttrs);
}

// What the mapping wrote; the dialog's geometry is the framework's business.
QStringList mappingKeys()
{
    // The names are full paths such as "mappingfakeshopbook/mediaAttrs". The pattern is tied to
    // the start, so a key elsewhere that merely contains the word is left out.
    return QSettings().allKeys().filter(QRegularExpression(QStringLiteral("^mapping")));
}
QStringList mappingGroups()
{
    // Gives the names of the top-level groups alone, one for each stored mapping, without the keys
    // in them.
    return QSettings().childGroups().filter(QRegularExpression(QStringLiteral("^mapping")));
}

const QStringList FourKeys = { QStringLiteral("mediaAttrs"), QStringLiteral("numMediaAttrs"),
                               QStringLiteral("numSearchAttrs"), QStringLiteral("searchAttrs") };

// Null when there is no such button. The callers press the result at once, so the name has to be
// right.
QPushButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

}

// Runs each table row against fresh settings and the original attributes. Tests that press real
// mouse positions show their window first; those that only read labels or the settings leave it
// hidden.
class TestConnectMediaSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each row of a data table as well, not just once for each function,
    // so rows cannot see each other's stored pairs.
    void init();

    void firstOpenPairsEqualKeys_data();
    void firstOpenPairsEqualKeys();
    void storedPairsAreShown();
    void assignAndRemove();
    void okStoresTheMappingGroup();
    void completeness_data();
    void completeness();
    void changedAttributesAskAgain_data();
    void changedAttributesAskAgain();
    void cancelStoresNothing();
    void handEditedCellKeepsAsking_data();
    void handEditedCellKeepsAsking();
    void plainMediumOfAType_data();
    void plainMediumOfAType();

    void pageListsNamedKinds();
    void pageKeepsEachKindsPairs();
    void pageWithoutMediaPlugins();

private:
    // The order matters at the end: members are destroyed from the last to the first, so the
    // directory scope, which is built from the tree, goes before the tree itself.
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::RuntimeTree> m_tree;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> m_chdir;
    Kinds m_kinds;
    FakeShop m_shop;
};

void TestConnectMediaSearch::initTestCase()
{
    // Comes first, so that no later step works on settings outside the sandbox.
    m_settings = std::make_unique<SorvTest::SettingsSandbox>();
    m_tree = std::make_unique<SorvTest::RuntimeTree>();
    QVERIFY(m_tree->isValid());
    QVERIFY(!m_tree->addPlugin(PluginFile).isEmpty());
    // The page and the typed plain medium look for "./plugins" from the working directory, so the
    // process has to be in the tree, with the plug-in in place, before they are used.
    m_chdir = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(*m_tree);
    QVERIFY(m_chdir->isValid());
}

void TestConnectMediaSearch::init()
{
    m_settings->clear();
    m_kinds.reset();
    // A fresh shop, thrown away at once, supplies the original attributes; the constructor remains
    // the single place that lists them.
    m_shop.m_attributes = FakeShop().m_attributes;
}

void TestConnectMediaSearch::firstOpenPairsEqualKeys_data()
{
    QTest::addColumn<QStringList>("own");
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QStringList>("mediaLeft");
    QTest::addColumn<QStringList>("searchLeft");

    // The labels of the whole shop in sorted order, for the rows in which nothing pairs.
    const QStringList allShop = { "Edition", "Format", "Page count", "Shop number", "Title", "Track count" };
    // Pairing goes by key: "pages" joins "Pages" with "Page count", while "Binding" stays alone
    // because the shop has no such key.
    QTest::newRow("equal keys pair, labels sorted")
        << QStringList { "pages=Pages", "edition=Edition", "binding=Binding" }
        << QStringList { "Pages = Page count", "Edition = Edition" } << QStringList { "Binding" }
        << QStringList { "Format", "Shop number", "Title", "Track count" };
    QTest::newRow("no common key") << QStringList { "weight=Weight" } << QStringList()
                                   << QStringList { "Weight" } << allShop;
    // The shop's title stays in its list although title is a generic key of a medium. "tracks"
    // pairs because this kind declares it as its own.
    QTest::newRow("generic keys take no part")
        << QStringList { "tracks=Tracks" } << QStringList { "Tracks = Track count" } << QStringList()
        << QStringList { "Edition", "Format", "Page count", "Shop number", "Title" };
    QTest::newRow("plain kind, nothing to map") << QStringList() << QStringList() << QStringList() << allShop;
}

void TestConnectMediaSearch::firstOpenPairsEqualKeys()
{
    QFETCH(QStringList, own);
    QFETCH(QStringList, pairs);
    QFETCH(QStringList, mediaLeft);
    QFETCH(QStringList, searchLeft);

    m_kinds.define(QStringLiteral("kind"), QStringLiteral("Kind"), own);
    std::unique_ptr<Medium> medium(m_kinds.newMedium(QStringLiteral("kind"), nullptr));
    // Never shown: setPlugins() alone has to fill the lists and the table, and reading labels
    // needs no visible window.
    ConnectMediaSearchDialog dialog;
    dialog.setPlugins(medium.get(), &m_shop);
    Mapping mapping(&dialog);
    QVERIFY(mapping.isValid());

    QCOMPARE(mapping.mediumName->text(), QStringLiteral("Kind"));
    QCOMPARE(mapping.searchName->text(), QStringLiteral("Fake Shop"));
    QCOMPARE(mapping.headers(), QStringList({ "Kind", "Fake Shop" }));
    // The order of the table rows is not promised, so both sides are sorted. The two lists further
    // down are compared as they are, because their sorting is part of what is expected.
    QStringList shown = mapping.shownPairs();
    shown.sort();
    pairs.sort();
    QCOMPARE(shown, pairs);
    QCOMPARE(mapping.mediaLabels(), mediaLeft);
    QCOMPARE(mapping.searchLabels(), searchLeft);
    // Showing it wrote nothing.
    QVERIFY(mappingKeys().isEmpty());
}

void TestConnectMediaSearch::storedPairsAreShown()
{
    // A pair whose key is gone on either side, and a second pair for an
    // attribute already paired, drop out of the display.
    store(QStringLiteral("mappingfakeshopbook"), 3, 6, { "binding", "gone", "pages", "edition", "binding" },
          { "format", "pages", "gone", "edition", "asin" });
    std::unique_ptr<Medium> book(m_kinds.newMedium(QStringLiteral("book"), nullptr));
    ConnectMediaSearchDialog dialog;
    dialog.setPlugins(book.get(), &m_shop);
    Mapping mapping(&dialog);
    QVERIFY(mapping.isValid());

    // Of the five stored pairs binding to format and edition to edition remain. The second and
    // third each have a key that is gone on one side, and the fifth uses binding again.
    QStringList shown = mapping.shownPairs();
    shown.sort();
    QCOMPARE(shown, QStringList({ "Binding = Format", "Edition = Edition" }));
    // Pages stays unpaired although the shop has that key too: stored lists of equal length are
    // taken as they are and not topped up with equal keys.
    QCOMPARE(mapping.mediaLabels(), QStringList({ "Pages" }));
    QCOMPARE(mapping.searchLabels(), QStringList({ "Page count", "Shop number", "Title", "Track count" }));

    // Lists of different lengths fall back to pairing equal keys.
    store(QStringLiteral("mappingfakeshopbook"), 3, 6, { "binding", "edition" }, { "format" });
    // Setting the plug-ins again on the same dialog has to replace what was shown, not add to it.
    dialog.setPlugins(book.get(), &m_shop);
    shown = mapping.shownPairs();
    shown.sort();
    // Two media keys against one shop key: nothing of the stored lists is used, so binding is free
    // again and pages, which they did not mention, is paired.
    QCOMPARE(shown, QStringList({ "Edition = Edition", "Pages = Page count" }));
}

void TestConnectMediaSearch::assignAndRemove()
{
    std::unique_ptr<Medium> book(m_kinds.newMedium(QStringLiteral("book"), nullptr));
    ConnectMediaSearchDialog dialog;
    dialog.setPlugins(book.get(), &m_shop);
    dialog.show();
    // The clicks below go to real positions in the views, so the window has to be up and laid out
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Mapping mapping(&dialog);
    QVERIFY(mapping.isValid());

    // Assign without a clicked entry on both sides does nothing.
    QVERIFY(mapping.clickLabel(mapping.media, QStringLiteral("Binding")));
    mapping.assignButton->click();
    // The two pairs made from equal keys are still the only ones.
    QCOMPARE(mapping.pairs->rowCount(), 2);

    QVERIFY(mapping.pair(QStringLiteral("Binding"), QStringLiteral("Format")));
    QVERIFY(mapping.shownPairs().contains(QStringLiteral("Binding = Format")));
    QCOMPARE(mapping.mediaLabels(), QStringList());
    QCOMPARE(mapping.searchLabels(), QStringList({ "Shop number", "Title", "Track count" }));

    // Removed labels return at the ends of the lists, unsorted; the next
    // press removes the row that moved up into the same place.
    const int rows = mapping.pairs->rowCount();
    // Taken before anything is removed. The order of the rows is not fixed, so the labels expected
    // below are cut out of what the table showed and not written down.
    const QStringList before = mapping.shownPairs();
    mapping.clickPair(0);
    mapping.removeButton->click();
    QCOMPARE(mapping.pairs->rowCount(), rows - 1);
    const QStringList first = before.at(0).split(QStringLiteral(" = "));
    QCOMPARE(mapping.mediaLabels(), QStringList({ first.at(0) }));
    // The removed label goes behind "Track count" although it may sort before it, so sorting
    // happens when the lists are filled, not when a label comes back.
    QCOMPARE(mapping.searchLabels(), QStringList({ "Shop number", "Title", "Track count", first.at(1) }));
    // Pressed without another click: the selection has stayed at row 0, where the former second
    // row now is.
    mapping.removeButton->click();
    const QStringList second = before.at(1).split(QStringLiteral(" = "));
    QCOMPARE(mapping.mediaLabels(), QStringList({ first.at(0), second.at(0) }));
    QCOMPARE(mapping.searchLabels(),
             QStringList({ "Shop number", "Title", "Track count", first.at(1), second.at(1) }));
    QCOMPARE(mapping.shownPairs(), QStringList({ before.at(2) }));

    // Assign keeps its rows too: pressing again pairs the entries that moved up.
    mapping.clickLabel(mapping.media, first.at(0));
    mapping.clickLabel(mapping.search, QStringLiteral("Shop number"));
    mapping.assignButton->click();
    mapping.assignButton->click();
    // One row was left, and each of the two presses added one. The first took the clicked entries,
    // the second those that moved up: the second removed label and "Title".
    QCOMPARE(mapping.pairs->rowCount(), 3);
    QVERIFY(mapping.shownPairs().contains(first.at(0) + QStringLiteral(" = Shop number")));
    QVERIFY(mapping.shownPairs().contains(second.at(0) + QStringLiteral(" = Title")));
}

void TestConnectMediaSearch::okStoresTheMappingGroup()
{
    std::unique_ptr<Medium> book(m_kinds.newMedium(QStringLiteral("book"), nullptr));
    ConnectMediaSearchDialog dialog;
    dialog.setPlugins(book.get(), &m_shop);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Mapping mapping(&dialog);
    // Added to the two pairs from equal keys, this gives three, so all attributes of the book are
    // paired and three of the shop's six.
    QVERIFY(mapping.pair(QStringLiteral("Binding"), QStringLiteral("Shop number")));

    button(&dialog, "okButton")->click();
    // The result can be read without exec(), because closing through the button sets it on a shown
    // dialog too.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QCOMPARE(mappingGroups(), QStringList({ "mappingfakeshopbook" }));
    const Stored group = stored(QStringLiteral("mappingfakeshopbook"));
    QCOMPARE(group.keys, FourKeys);
    // The counts are those of the attribute sets, not of the pairs.
    QCOMPARE(group.numMediaAttrs, 3);
    QCOMPARE(group.numSearchAttrs, 6);
    // One key per pair, in the table's row order.
    QStringList expectedMedia;
    QStringList expectedSearch;
    // Turns the labels on screen back into keys, since keys are what is stored. The maps cover
    // just the labels that occur in these three pairs.
    const QMap<QString, QString> media = { { "Pages", "pages" }, { "Edition", "edition" }, { "Binding", "binding" } };
    const QMap<QString, QString> search = { { "Page count", "pages" }, { "Edition", "edition" }, { "Shop number", "asin" } };
    for (const QString& shown : mapping.shownPairs()) {
        expectedMedia << media.value(shown.section(QStringLiteral(" = "), 0, 0));
        expectedSearch << search.value(shown.section(QStringLiteral(" = "), 1));
    }
    // Compared unsorted: the two stored lists belong together by position, so both have to follow
    // the table from top to bottom.
    QCOMPARE(group.mediaAttrs, expectedMedia);
    QCOMPARE(group.searchAttrs, expectedSearch);
    // Joined into one text per pair before sorting, so that the check on the actual pairs does not
    // depend on row order and still notices keys matched wrongly.
    QStringList pairs;
    for (int i = 0; i < group.mediaAttrs.size(); ++i)
        pairs << group.mediaAttrs.at(i) + QLatin1Char('>') + group.searchAttrs.at(i);
    pairs.sort();
    QCOMPARE(pairs, QStringList({ "binding>asin", "edition>edition", "pages>pages" }));

    // A new dialog for the same kind answers at once and shows the pairs.
    SorvTest::DialogAnswerer answerer;
    // A dialog that nobody prepared an answer for is turned away and noted down instead of
    // blocking the run.
    answerer.setRejectUnexpected(true);
    ConnectMediaSearchDialog again;
    again.setPlugins(book.get(), &m_shop);
    // 1 is the accepted result. Since nothing was answered, it came without a dialog being opened.
    QCOMPARE(again.exec(), 1);
    QVERIFY(answerer.answered().isEmpty());
    // The pairs are in the table even though this dialog was never shown, as setPlugins() has
    // already filled it.
    QCOMPARE(Mapping(&again).shownPairs(), mapping.shownPairs());
}

void TestConnectMediaSearch::completeness_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("numMediaAttrs");
    QTest::addColumn<int>("numSearchAttrs");
    QTest::addColumn<QStringList>("mediaAttrs");
    QTest::addColumn<QStringList>("searchAttrs");
    QTest::addColumn<bool>("complete");

    // Complete does not mean that each attribute has a partner: two pairs for three and six
    // attributes are enough. What counts is that the stored numbers still match the sets and that
    // the keys are known.
    QTest::newRow("pairs, counts match") << true << 3 << 6 << QStringList { "pages", "edition" }
                                         << QStringList { "pages", "edition" } << true;
    // Deciding to pair nothing is an answer too, and is not asked for again as long as both counts
    // match.
    QTest::newRow("no pairs, counts match") << true << 3 << 6 << QStringList() << QStringList() << true;
    QTest::newRow("generic medium key") << true << 3 << 6 << QStringList { "title" } << QStringList { "title" }
                                        << true;
    QTest::newRow("nothing stored") << false << 0 << 0 << QStringList() << QStringList() << false;
    // The stored count is 2 and the book now has 3 attributes, so the user has not seen one of
    // them yet.
    QTest::newRow("kind had fewer attributes") << true << 2 << 6 << QStringList { "pages" }
                                               << QStringList { "pages" } << false;
    // The count is wrong in the other direction, 7 stored against 6 present. A difference either
    // way makes the mapping incomplete, even though the pair itself is still good.
    QTest::newRow("shop had more attributes") << true << 3 << 7 << QStringList { "pages" }
                                              << QStringList { "pages" } << false;
    // The lists belong together by position, so "edition" has no partner here.
    QTest::newRow("lists of different lengths") << true << 3 << 6 << QStringList { "pages", "edition" }
                                                << QStringList { "pages" } << false;
    QTest::newRow("unknown medium key") << true << 3 << 6 << QStringList { "isbn" } << QStringList { "pages" }
                                        << false;
    QTest::newRow("unknown shop key") << true << 3 << 6 << QStringList { "pages" } << QStringList { "isbn" }
                                      << false;
    QTest::newRow("empty shop key") << true << 3 << 6 << QStringList { "pages" } << QStringList { "" } << false;
}

void TestConnectMediaSearch::completeness()
{
    QFETCH(bool, write);
    QFETCH(int, numMediaAttrs);
    QFETCH(int, numSearchAttrs);
    QFETCH(QStringList, mediaAttrs);
    QFETCH(QStringList, searchAttrs);
    QFETCH(bool, complete);

    if (write)
        store(QStringLiteral("mappingfakeshopbook"), numMediaAttrs, numSearchAttrs, mediaAttrs, searchAttrs);
    // Taken after the optional store, so it is empty for the row with nothing stored.
    const QStringList before = mappingKeys();

    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    std::unique_ptr<Medium> book(m_kinds.newMedium(QStringLiteral("book"), nullptr));
    ConnectMediaSearchDialog dialog;
    dialog.setPlugins(book.get(), &m_shop);
    // Complete gives the accepted result at once. Otherwise the dialog opens, has no prepared
    // answer and is rejected, which gives 0 and one entry in the record.
    QCOMPARE(dialog.exec(), complete ? 1 : 0);
    QCOMPARE(answerer.answered().size(), complete ? 0 : 1);
    if (!complete)
        QCOMPARE(answerer.answered().first().objectName, QStringLiteral("ConnectMediaSearchDialog"));
    // Neither way may write: the accepted result without a dialog adds no keys, and neither does
    // the rejected dialog.
    QCOMPARE(mappingKeys(), before);
}

void TestConnectMediaSearch::changedAttributesAskAgain_data()
{
    QTest::addColumn<bool>("kindGains");

    QTest::newRow("the kind gains an attribute") << true;
    QTest::newRow("the shop gains an attribute") << false;
}

void TestConnectMediaSearch::changedAttributesAskAgain()
{
    QFETCH(bool, kindGains);

    SorvTest::DialogAnswerer answerer;
    // Used twice, for the first dialog and at the end of the second answer. Each prepared answer
    // serves one dialog.
    auto pressOk = [](QWidget* dialog) { button(dialog, "okButton")->click(); };
    answerer.answerWith(pressOk);
    QStringList firstPairs;
    {
        std::unique_ptr<Medium> book(m_kinds.newMedium(QStringLiteral("book"), nullptr));
        ConnectMediaSearchDialog dialog;
        dialog.setPlugins(book.get(), &m_shop);
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(answerer.answered().size(), 1);
        // Read after exec() has returned; the widgets live as long as the dialog object and still
        // hold what was accepted.
        firstPairs = Mapping(&dialog).shownPairs();
    }

    // The stored counts are now 3 and 6. One side grows by an attribute, so the medium's becomes 4
    // or the shop's becomes 7, and the mapping is no longer complete.
    if (kindGains)
        m_kinds.define(QStringLiteral("book"), QStringLiteral("Book"),
                       { "pages=Pages", "edition=Edition", "binding=Binding", "weight=Weight" });
    else
        m_shop.m_attributes.insert(QStringLiteral("weight"), QStringLiteral("Weight"));

    // Asked again, with the stored pairs shown as they were and the new
    // attribute left unpaired although its key is on both sides; Ok stores the new count.
    QStringList shownAgain;
    QStringList unpaired;
    // Runs inside exec(), while the dialog is open. The two lists are filled by reference and
    // looked at afterwards, and they outlive the dialog.
    answerer.answerWith([&shownAgain, &unpaired, kindGains, pressOk](QWidget* dialog) {
        const Mapping mapping(dialog);
        shownAgain = mapping.shownPairs();
        unpaired = kindGains ? mapping.mediaLabels() : mapping.searchLabels();
        pressOk(dialog);
    });
    // Made again after the change, since a medium keeps the attributes that it was created with.
    std::unique_ptr<Medium> book(m_kinds.newMedium(QStringLiteral("book"), nullptr));
    {
        ConnectMediaSearchDialog dialog;
        dialog.setPlugins(book.get(), &m_shop);
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(answerer.answered().size(), 2);
    }
    // Compared without sorting: the pairs also come back in the order in which they were stored.
    QCOMPARE(shownAgain, firstPairs);
    QVERIFY(unpaired.contains(QStringLiteral("Weight")));
    const Stored group = stored(QStringLiteral("mappingfakeshopbook"));
    QCOMPARE(group.numMediaAttrs, kindGains ? 4 : 3);
    QCOMPARE(group.numSearchAttrs, kindGains ? 6 : 7);

    // From here on an opening dialog would add a third entry to the record. It stays at 2, so
    // saving the new count was enough to end the asking.
    answerer.setRejectUnexpected(true);
    ConnectMediaSearchDialog complete;
    complete.setPlugins(book.get(), &m_shop);
    QCOMPARE(complete.exec(), 1);
    QCOMPARE(answerer.answered().size(), 2);
}

void TestConnectMediaSearch::cancelStoresNothing()
{
    SorvTest::DialogAnswerer answerer;
    // Makes a pair before cancelling, so there is a change that could wrongly be stored.
    auto pressCancel = [](QWidget* dialog) {
        Mapping mapping(dialog);
        mapping.pair(QStringLiteral("Binding"), QStringLiteral("Format"));
        button(dialog, "cancelButton")->click();
    };
    std::unique_ptr<Medium> book(m_kinds.newMedium(QStringLiteral("book"), nullptr));

    // Nothing stored yet: Cancel leaves nothing, and the next run asks again.
    for (int run = 1; run <= 2; ++run) {
        answerer.answerWith(pressCancel);
        ConnectMediaSearchDialog dialog;
        dialog.setPlugins(book.get(), &m_shop);
        QCOMPARE(dialog.exec(), 0);
        // The record grows by one for each run, which shows that the second run did open the
        // dialog again.
        QCOMPARE(answerer.answered().size(), run);
        QVERIFY(mappingKeys().isEmpty());
    }

    // An incomplete stored mapping stays as it was.
    store(QStringLiteral("mappingfakeshopbook"), 2, 6, { "pages" }, { "pages" });
    answerer.answerWith(pressCancel);
    ConnectMediaSearchDialog dialog;
    dialog.setPlugins(book.get(), &m_shop);
    // The stored count of 2 does not match the book's 3, so the dialog opens; a complete mapping
    // would have given 1 without asking.
    QCOMPARE(dialog.exec(), 0);
    QCOMPARE(answerer.answered().size(), 3);
    // Here the values are read back, not only the key names, since a rewrite would leave the names
    // the same.
    const Stored group = stored(QStringLiteral("mappingfakeshopbook"));
    QCOMPARE(group.numMediaAttrs, 2);
    QCOMPARE(group.mediaAttrs, QStringList({ "pages" }));
    QCOMPARE(group.searchAttrs, QStringList({ "pages" }));
}

void TestConnectMediaSearch::handEditedCellKeepsAsking_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("mediaAttrs");
    QTest::addColumn<QStringList>("searchAttrs");

    // Sorted, as the row order is not the point here.
    QTest::newRow("medium label typed over") << 0 << QStringList { "edition" } << QStringList { "edition", "pages" };
    // The two sides end up incomplete in different ways. A medium label that matches nothing is
    // left out, so one media key stands against two shop keys. A shop label that matches nothing
    // is stored as an empty key: the lists keep equal length but hold an unknown key.
    QTest::newRow("shop label typed over") << 1 << QStringList { "edition", "pages" } << QStringList { "", "edition" };
}

void TestConnectMediaSearch::handEditedCellKeepsAsking()
{
    QFETCH(int, column);
    QFETCH(QStringList, mediaAttrs);
    QFETCH(QStringList, searchAttrs);

    // The cells keep the table's editing, so a label typed over is stored
    // as it maps, and the dialog asks again until the pairs are complete.
    SorvTest::DialogAnswerer answerer;
    answerer.answerWith([column](QWidget* dialog) {
        Mapping mapping(dialog);
        // Looked up by its text, because the position of the row is not fixed.
        const int row = mapping.shownPairs().indexOf(QStringLiteral("Pages = Page count"));
        QTableWidgetItem* cell = mapping.pairs->item(row, column);
        // Types only where a user could. If the cell were not editable, the pairs would stay whole
        // and the comparison with the expected keys would fail.
        if (cell && (cell->flags() & Qt::ItemIsEditable))
            cell->setText(QStringLiteral("Typed over"));
        button(dialog, "okButton")->click();
    });
    std::unique_ptr<Medium> book(m_kinds.newMedium(QStringLiteral("book"), nullptr));
    {
        ConnectMediaSearchDialog dialog;
        dialog.setPlugins(book.get(), &m_shop);
        // Ok is accepted in spite of the odd label; the consequence comes at the next opening.
        QCOMPARE(dialog.exec(), 1);
    }
    Stored group = stored(QStringLiteral("mappingfakeshopbook"));
    // Each list is sorted for itself, which loses the pairing. That is enough here, as only the
    // remaining keys are compared.
    group.mediaAttrs.sort();
    group.searchAttrs.sort();
    QCOMPARE(group.mediaAttrs, mediaAttrs);
    QCOMPARE(group.searchAttrs, searchAttrs);

    answerer.setRejectUnexpected(true);
    ConnectMediaSearchDialog again;
    again.setPlugins(book.get(), &m_shop);
    // The mapping is incomplete, so the dialog opens a second time, finds no prepared answer and
    // is rejected.
    QCOMPARE(again.exec(), 0);
    QCOMPARE(answerer.answered().size(), 2);
}

void TestConnectMediaSearch::plainMediumOfAType_data()
{
    QTest::addColumn<uint>("typeId");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("kindName");
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QStringList>("mediaLeft");
    QTest::addColumn<QString>("group");

    // The group ends in "mapbook", the type's name, and the shown name comes from the plug-in.
    // Edition and pages pair by equal keys, as with the book above.
    QTest::newRow("a plug-in makes the kind")
        << 12u << "mapbook" << "Map Book" << QStringList { "Edition = Edition", "Pages = Page count" }
        << QStringList { "Binding" } << "mappingfakeshopmapbook";
    // Nothing to map and nothing that could be stored: the user can only cancel.
    QTest::newRow("the plug-in makes none") << 13u << "mapbroken" << QString() << QStringList() << QStringList()
                                            << QString();
    QTest::newRow("no material type") << 0u << QString() << QString() << QStringList() << QStringList()
                                      << QString();
}

void TestConnectMediaSearch::plainMediumOfAType()
{
    QFETCH(uint, typeId);
    QFETCH(QString, typeName);
    QFETCH(QString, kindName);
    QFETCH(QStringList, pairs);
    QFETCH(QStringList, mediaLeft);
    QFETCH(QString, group);

    // A bare medium with nothing but a type, given both as a number and as a name. Its attributes
    // have to come from the kind that a plug-in makes for that type.
    Medium plain(nullptr, nullptr);
    plain.setType(typeId, false);
    plain.setType(typeName, false);

    QString shownName;
    QStringList shownPairs;
    QStringList shownMedia;
    bool openAfterOk = false;
    SorvTest::DialogAnswerer answerer;
    // Reads everything before pressing Ok, as the dialog may close then.
    answerer.answerWith([&](QWidget* dialog) {
        Mapping mapping(dialog);
        shownName = mapping.mediumName->text();
        shownPairs = mapping.shownPairs();
        shownPairs.sort();
        shownMedia = mapping.mediaLabels();
        button(dialog, "okButton")->click();
        // Ok has to leave the dialog open when there is no kind to store for. In that case Cancel
        // is pressed as well, since exec() would otherwise not return.
        openAfterOk = dialog->isVisible();
        if (openAfterOk)
            button(dialog, "cancelButton")->click();
    });
    ConnectMediaSearchDialog dialog;
    dialog.setPlugins(&plain, &m_shop);
    // An empty group in the table stands for "no kind": the run then ends by Cancel and not by Ok.
    QCOMPARE(dialog.exec(), group.isEmpty() ? 0 : 1);
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(shownName, kindName);
    QCOMPARE(shownPairs, pairs);
    QCOMPARE(shownMedia, mediaLeft);
    // Tells the two endings apart in a second way, since a rejected result alone could also come
    // from an Ok that closes the dialog.
    QCOMPARE(openAfterOk, group.isEmpty());
    QCOMPARE(mappingGroups(), group.isEmpty() ? QStringList() : QStringList({ group }));
    // The handed-in medium is left alone.
    QCOMPARE(plain.group(), QString());
}

void TestConnectMediaSearch::pageListsNamedKinds()
{
    // Not shown in this test; building the page is enough to load the kinds and select the first
    // one.
    ConnectMediaSearchSettings page(&m_shop);
    QCOMPARE(page.name(), QStringLiteral("Connect Media Attributes"));
    auto* types = page.findChild<QComboBox*>(QStringLiteral("typeEdit"));
    QVERIFY(types);
    // Sorted display names; kinds without exactly two texts or with an
    // empty name stay out.
    QStringList names;
    for (int i = 0; i < types->count(); ++i)
        names << types->itemText(i);
    QCOMPARE(names, QStringList({ "Map Book", "Map Disc" }));

    // The first kind is shown at once and nothing is stored before saving.
    Mapping mapping(&page);
    QVERIFY(mapping.isValid());
    // The mapping under the list has followed the first entry without any selection by the user.
    QCOMPARE(mapping.mediumName->text(), QStringLiteral("Map Book"));
    QVERIFY(mappingKeys().isEmpty());

    QString error;
    // Saves the pairs made from equal keys although nothing was touched. Only the kind on show
    // gets a group; the disc, which was not selected, has none.
    QVERIFY(page.saveSettings(error));
    QVERIFY(error.isEmpty());
    QCOMPARE(mappingGroups(), QStringList({ "mappingfakeshopmapbook" }));
    QCOMPARE(stored(QStringLiteral("mappingfakeshopmapbook")).keys, FourKeys);
}

void TestConnectMediaSearch::pageKeepsEachKindsPairs()
{
    ConnectMediaSearchSettings page(&m_shop);
    // This test clicks into the lists, unlike the one before, and so needs a window that is up.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* types = page.findChild<QComboBox*>(QStringLiteral("typeEdit"));
    Mapping mapping(&page);
    QVERIFY(types && mapping.isValid());

    auto sortedPairs = [&mapping]() {
        QStringList shown = mapping.shownPairs();
        shown.sort();
        return shown;
    };
    auto storedPairs = [](const QString& group) {
        const Stored values = stored(group);
        QStringList pairs;
        // The fallback keeps a shop list that is too short from being read past its end; the gap
        // shows up as "?" in the comparison.
        for (int i = 0; i < values.mediaAttrs.size(); ++i)
            pairs << values.mediaAttrs.at(i) + QLatin1Char('>') + values.searchAttrs.value(i, QStringLiteral("?"));
        pairs.sort();
        return pairs;
    };

    // The book loses its pre-paired edition and gains binding to format.
    mapping.clickPair(mapping.shownPairs().indexOf(QStringLiteral("Edition = Edition")));
    mapping.removeButton->click();
    QVERIFY(mapping.pair(QStringLiteral("Binding"), QStringLiteral("Format")));
    const QStringList bookPairs = sortedPairs();
    QCOMPARE(bookPairs, QStringList({ "Binding = Format", "Pages = Page count" }));

    // Changing the kind stores the one being left, without saveSettings(), and then shows the
    // next.
    types->setCurrentIndex(types->findText(QStringLiteral("Map Disc")));
    QCOMPARE(storedPairs(QStringLiteral("mappingfakeshopmapbook")), QStringList({ "binding>format", "pages>pages" }));
    // Three is the number of the book's attributes, not of its pairs, of which there are two here.
    QCOMPARE(stored(QStringLiteral("mappingfakeshopmapbook")).numMediaAttrs, 3);
    QCOMPARE(mapping.mediumName->text(), QStringLiteral("Map Disc"));
    // Nothing is stored for the disc yet, so its first view is made from equal keys, and tracks is
    // the only one in common.
    QCOMPARE(sortedPairs(), QStringList({ "Tracks = Track count" }));
    QCOMPARE(mapping.mediaLabels(), QStringList({ "Record label" }));

    QVERIFY(mapping.pair(QStringLiteral("Record label"), QStringLiteral("Shop number")));
    // Going back does both halves again: the disc's pairs are written and the book's are read from
    // the settings.
    types->setCurrentIndex(types->findText(QStringLiteral("Map Book")));
    QCOMPARE(storedPairs(QStringLiteral("mappingfakeshopmapdisc")), QStringList({ "label>asin", "tracks>tracks" }));
    QCOMPARE(stored(QStringLiteral("mappingfakeshopmapdisc")).numMediaAttrs, 2);
    QCOMPARE(mapping.mediumName->text(), QStringLiteral("Map Book"));
    // Edition is still unpaired although both sides have that key. The stored mapping is what is
    // shown, so a pair once removed does not come back.
    QCOMPARE(sortedPairs(), bookPairs);
    QCOMPARE(mapping.mediaLabels(), QStringList({ "Edition" }));

    QString error;
    QVERIFY(page.saveSettings(error));
    // Saving after the round trip writes the same book pairs again, and the disc's group, stored
    // at the change of kind, is still there.
    QCOMPARE(storedPairs(QStringLiteral("mappingfakeshopmapbook")), QStringList({ "binding>format", "pages>pages" }));
    QCOMPARE(mappingGroups(), QStringList({ "mappingfakeshopmapbook", "mappingfakeshopmapdisc" }));
}

void TestConnectMediaSearch::pageWithoutMediaPlugins()
{
    SorvTest::RuntimeTree empty;
    QVERIFY(empty.isValid());
    // Moves into a tree without plug-ins for this test. The scope is declared after its tree, so
    // it ends before the tree is removed.
    SorvTest::RuntimeTree::ChdirScope inside(empty);
    QVERIFY(inside.isValid());

    ConnectMediaSearchSettings page(&m_shop);
    auto* types = page.findChild<QComboBox*>(QStringLiteral("typeEdit"));
    QVERIFY(types);
    QCOMPARE(types->count(), 0);
    QString error;
    // With no kind to choose there is no group to store under, so saving reports failure and must
    // not leave a mapping without a kind's key behind.
    QVERIFY(!page.saveSettings(error));
    QVERIFY(mappingKeys().isEmpty());
}

// Creates the application object that the dialogs and the page need before any widget is built.
QTEST_MAIN(TestConnectMediaSearch)

#include "tst_connectmediasearch.moc"
