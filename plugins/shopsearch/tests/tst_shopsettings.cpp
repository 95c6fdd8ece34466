// The shop's settings: the general page with its defaults and limits, the
// set-up step that asks while the shop cannot be reached, and the container
// that saves all pages together.

#include "amazongeneralsettings.h"
#include "amazonsettings.h"
#include "amazonsetupobject.h"
#include "fakeshop.h"

#include <runtimetree.h>
#include <settingssandbox.h>
#include <vsetupwizard.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>
#include <QWizardPage>

#include <memory>

namespace {

// Reads through a new QSettings, so a check sees what was written there and not what a page holds.
// A missing key gives an invalid variant, which converts to 0, false or an empty text; where
// absence itself matters, the tests ask QSettings::contains() instead.
QVariant stored(const QString& key)
{
    return QSettings().value(QStringLiteral("amazon/") + key);
}

// Tests call this before they build the page or step, so that the values are already there when it
// is constructed.
void store(const QString& key, const QVariant& value)
{
    QSettings().setValue(QStringLiteral("amazon/") + key, value);
}

// Finds an input by type and object name at any depth below the page. The result is null when
// either does not match, so renaming an input in a page means renaming it here.
template <class Editor>
Editor* editor(QWidget* page, const char* name)
{
    return page->findChild<Editor*>(QString::fromLatin1(name));
}

// Keeps the order of the box, so a comparison with a list checks positions as well as texts.
QStringList items(QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// A page after the others that records whether the container asked it.
class RecordingPage : public VSettingsWidget
{
public:
    bool asked = false;
    bool saveSettings(QString& error) override
    {
        asked = true;
        // Appended, not assigned: what an earlier page reported stays in front, and the finished
        // text shows the order in which the pages were asked.
        error.append(QStringLiteral("|last"));
        return true;
    }
};

}

// Qt Test runs init() and cleanup() around each test function and around each row of its data, so
// no row sees what another one stored. Each _data() slot fills the table for the slot of the same
// name.
class TestShopSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultsFollowSystemLocale_data();
    void defaultsFollowSystemLocale();
    void storedLocale_data();
    void storedLocale();
    void maxPages_data();
    void maxPages();
    void buyingMode_data();
    void buyingMode();
    void storedValuesRoundTrip();
    void wizardAsksForState();
    void needed_data();
    void needed();

    void containerHoldsThreePages();
    void containerSavesEveryPageAfterFailure();

private:
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    // Outlives the containers that are given its address, since those are locals of the test
    // functions.
    FakeShop m_shop;
};

void TestShopSettings::init()
{
    m_settings = std::make_unique<SorvTest::SettingsSandbox>();
    // Gives a fixed starting point on any machine: a page with no stored locale preselects DE,
    // which the container test relies on.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
}

void TestShopSettings::cleanup()
{
    // The default locale belongs to the whole process. A failed check returns early from the test
    // function, but cleanup() still runs and puts it back.
    QLocale::setDefault(QLocale::c());
    // Released here, because the assignment in init() would otherwise construct the next sandbox
    // before destroying this one.
    m_settings.reset();
}

// An empty expected locale means that no entry is selected.
void TestShopSettings::defaultsFollowSystemLocale_data()
{
    QTest::addColumn<QString>("systemLocale");
    QTest::addColumn<QString>("locale");

    // The country picks the shop where it has one, else the language.
    QTest::newRow("de_DE") << "de_DE" << "DE";
    QTest::newRow("fr_FR") << "fr_FR" << "FR";
    QTest::newRow("en_US") << "en_US" << "US";
    // The shop's name is not always the country code: GB has to become UK.
    QTest::newRow("en_GB") << "en_GB" << "UK";
    QTest::newRow("ja_JP") << "ja_JP" << "JP";
    // Shows that the country goes first: the language alone would give FR.
    QTest::newRow("fr_CA") << "fr_CA" << "CA";
    // There is no AT entry, so the language de decides and gives DE.
    QTest::newRow("de_AT: language") << "de_AT" << "DE";
    QTest::newRow("C: none") << "C" << "";
    QTest::newRow("es_ES: none") << "es_ES" << "";
}

void TestShopSettings::defaultsFollowSystemLocale()
{
    QFETCH(QString, systemLocale);
    QFETCH(QString, locale);
    // Replaces the de_DE of init() before the step and its page exist.
    QLocale::setDefault(QLocale(systemLocale));

    AmazonSetupObject step;
    QCOMPARE(step.widgets().size(), 1);
    auto* page = qobject_cast<AmazonGeneralSettings*>(step.widgets().first());
    QVERIFY(page);
    QCOMPARE(page->group(), &step);
    QCOMPARE(page->name(), QStringLiteral("General"));

    auto* localeBox = editor<QComboBox>(page, "localeEdit");
    // The positions count too: storedLocale_data() expects UK at index 4 of this list.
    QCOMPARE(items(localeBox), QStringList({ "CA", "DE", "FR", "JP", "UK", "US" }));
    QCOMPARE(localeBox->currentText(), locale);
    // An empty current text could also come from a blank entry; index -1 proves that nothing is
    // selected.
    QCOMPARE(localeBox->currentIndex() == -1, locale.isEmpty());
    QCOMPARE(editor<QLineEdit>(page, "tokenEdit")->text(), QString());
    QCOMPARE(editor<QLineEdit>(page, "secretEdit")->text(), QString());
    QCOMPARE(editor<QLineEdit>(page, "secretEdit")->echoMode(), QLineEdit::Password);
    QCOMPARE(editor<QSpinBox>(page, "maxPagesEdit")->value(), 10);
    QVERIFY(!editor<QCheckBox>(page, "showLogsEdit")->isChecked());
    auto* modeBox = editor<QComboBox>(page, "buyingModeEdit");
    QCOMPARE(items(modeBox),
             QStringList({ "Only from amazon (Only new Items)", "All Merchants (New and used Items)" }));
    QCOMPARE(modeBox->currentIndex(), 0);
    QCOMPARE(editor<QDoubleSpinBox>(page, "ratingEdit")->value(), 4.5);

    QVERIFY(step.needed());
    QSignalSpy errors(&step, &VObject::error);
    if (locale.isEmpty()) {
        // Stored empty, the step would be asked for at every start.
        QVERIFY(!step.finish(page));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Please choose the State of the shop."));
        // Asked with contains(), because stored() would read an empty text for a missing key and
        // for an empty value alike.
        QVERIFY(!QSettings().contains(QStringLiteral("amazon/locale")));
        QVERIFY(step.needed());
        return;
    }
    // Nothing was touched on the page, so the values checked below are the preselected ones,
    // written out by finishing the step.
    QVERIFY(step.finish(page));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(stored("locale").toString(), locale);
    QCOMPARE(stored("token").toString(), QString());
    QCOMPARE(stored("maxPages").toInt(), 10);
    QCOMPARE(stored("showLogs").toBool(), false);
    QCOMPARE(stored("buyingMode").toInt(), 0);
    QCOMPARE(stored("minFeedbackRating").toDouble(), 4.5);
    QVERIFY(!step.needed());
}

// Under a locale without a State the wizard keeps the page and says which
// field it needs; once a State is chosen it finishes.
void TestShopSettings::wizardAsksForState()
{
    QLocale::setDefault(QLocale::c());
    AmazonSetupObject step;
    // With a single step its page is also the last one, so Finish is the button that leads on.
    VSetupWizard wizard({ &step });
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QWizardPage* page = wizard.currentPage();
    auto* localeBox = editor<QComboBox>(page, "localeEdit");
    QCOMPARE(localeBox->currentIndex(), -1);

    wizard.button(QWizard::FinishButton)->click();
    QVERIFY(wizard.isVisible());
    // Rejected is also the result of a dialog that has not ended yet; together with the visible
    // window it means that Finish was refused.
    QCOMPARE(wizard.result(), int(QDialog::Rejected));
    QCOMPARE(wizard.currentPage(), page);
    QStringList shown;
    // Gathers each visible label that mentions the State, the field's own caption perhaps among
    // them. The check therefore looks for the message within the list, and prints the whole list
    // when it fails.
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().contains(QLatin1String("State")))
            shown << label->text();
    }
    QVERIFY2(shown.contains(QStringLiteral("Please choose the State of the shop.")), qPrintable(shown.join('|')));
    QVERIFY(!QSettings().contains(QStringLiteral("amazon/locale")));

    localeBox->setCurrentIndex(localeBox->findText(QStringLiteral("US")));
    wizard.button(QWizard::FinishButton)->click();
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    QCOMPARE(stored("locale").toString(), QStringLiteral("US"));
    QVERIFY(!step.needed());
}

void TestShopSettings::storedLocale_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("index");

    // The system's de_DE would give index 1, so 4 can only come from the stored value.
    QTest::newRow("another country than the system's") << "UK" << 4;
    // Matching respects case: "de" does not select DE. In this row and the two after it a stored
    // value without an entry leaves the box unselected; the system's locale does not step in as it
    // does for a missing key.
    QTest::newRow("lower case") << "de" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("unknown") << "AT" << -1;
}

void TestShopSettings::storedLocale()
{
    QFETCH(QString, value);
    QFETCH(int, index);
    store(QStringLiteral("locale"), value);

    AmazonGeneralSettings page(nullptr);
    QCOMPARE(editor<QComboBox>(&page, "localeEdit")->currentIndex(), index);
    QString error;
    // The page alone saves without a State. Refusing that is the work of
    // AmazonSetupObject::finish(), as defaultsFollowSystemLocale() shows.
    QVERIFY(page.saveSettings(error));
    // Saving replaces a text that has no entry: a stored "AT" selects nothing and reads back empty
    // afterwards.
    QCOMPARE(stored("locale").toString(), index == -1 ? QString() : value);
}

// The two ends differ: a value below 1 falls back to the default of 10, while one above 400 is cut
// to 400.
void TestShopSettings::maxPages_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("shown");

    // An invalid variant tells maxPages() to store nothing.
    QTest::newRow("absent") << QVariant() << 10;
    QTest::newRow("zero") << QVariant(0) << 10;
    QTest::newRow("negative") << QVariant(-3) << 10;
    QTest::newRow("text") << QVariant(QStringLiteral("many")) << 10;
    QTest::newRow("lowest") << QVariant(1) << 1;
    QTest::newRow("in range") << QVariant(25) << 25;
    QTest::newRow("above the limit") << QVariant(1000) << 400;
}

void TestShopSettings::maxPages()
{
    QFETCH(QVariant, value);
    QFETCH(int, shown);
    if (value.isValid())
        store(QStringLiteral("maxPages"), value);

    AmazonGeneralSettings page(nullptr);
    QCOMPARE(editor<QSpinBox>(&page, "maxPagesEdit")->value(), shown);
    QString error;
    QVERIFY(page.saveSettings(error));
    // Saving also corrects the stored number: 1000 is shown as 400 and then stored as 400.
    QCOMPARE(stored("maxPages").toInt(), shown);
}

// What is shown and what is saved have separate columns because they differ for an unknown mode: 7
// selects no entry, yet saving writes 0, the mode for new items only, and reports no error.
void TestShopSettings::buyingMode_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("saved");

    QTest::newRow("new only") << QVariant(0) << 0 << 0;
    QTest::newRow("all merchants") << QVariant(1) << 1 << 1;
    QTest::newRow("unknown mode") << QVariant(7) << -1 << 0;
    QTest::newRow("negative") << QVariant(-1) << -1 << 0;
}

void TestShopSettings::buyingMode()
{
    QFETCH(QVariant, value);
    QFETCH(int, index);
    QFETCH(int, saved);
    store(QStringLiteral("buyingMode"), value);

    AmazonGeneralSettings page(nullptr);
    QCOMPARE(editor<QComboBox>(&page, "buyingModeEdit")->currentIndex(), index);
    QString error;
    QVERIFY(page.saveSettings(error));
    QCOMPARE(error, QString());
    QCOMPARE(stored("buyingMode").toInt(), saved);
}

void TestShopSettings::storedValuesRoundTrip()
{
    store(QStringLiteral("token"), QStringLiteral("AKIDEXAMPLE"));
    store(QStringLiteral("secret"), QStringLiteral("s3cr3t"));
    store(QStringLiteral("locale"), QStringLiteral("JP"));
    store(QStringLiteral("showLogs"), true);
    store(QStringLiteral("minFeedbackRating"), 3.7);

    {
        AmazonGeneralSettings page(nullptr);
        QCOMPARE(editor<QLineEdit>(&page, "tokenEdit")->text(), QStringLiteral("AKIDEXAMPLE"));
        QCOMPARE(editor<QLineEdit>(&page, "secretEdit")->text(), QStringLiteral("s3cr3t"));
        QCOMPARE(editor<QComboBox>(&page, "localeEdit")->currentText(), QStringLiteral("JP"));
        QVERIFY(editor<QCheckBox>(&page, "showLogsEdit")->isChecked());
        QCOMPARE(editor<QDoubleSpinBox>(&page, "ratingEdit")->value(), 3.7);

        editor<QLineEdit>(&page, "tokenEdit")->setText(QString());
        // Beyond the range on purpose: the spin box cuts 9.0 to its maximum, so 5.0 is stored.
        editor<QDoubleSpinBox>(&page, "ratingEdit")->setValue(9.0);
        editor<QComboBox>(&page, "localeEdit")->setCurrentText(QStringLiteral("CA"));
        QString error;
        QVERIFY(page.saveSettings(error));
    }
    // An emptied field overwrites the old token, while the secret, which was not touched, keeps
    // its value.
    QCOMPARE(stored("token"), QVariant(QString()));
    QCOMPARE(stored("secret").toString(), QStringLiteral("s3cr3t"));
    QCOMPARE(stored("locale").toString(), QStringLiteral("CA"));
    QCOMPARE(stored("showLogs").toBool(), true);
    QCOMPARE(stored("minFeedbackRating").toDouble(), 5.0);
}

// Only the locale decides: with both credentials but an empty locale the step is needed, and with
// a locale but empty credentials it is not.
void TestShopSettings::needed_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QVariant>("locale");
    QTest::addColumn<bool>("needed");

    QTest::newRow("nothing stored") << "" << "" << QVariant() << true;
    QTest::newRow("empty locale") << "key" << "secret" << QVariant(QString()) << true;
    QTest::newRow("locale, built-in credentials") << "" << "" << QVariant(QStringLiteral("DE")) << false;
    QTest::newRow("everything") << "key" << "secret" << QVariant(QStringLiteral("US")) << false;
    // Any country text counts; the page shows no item for it.
    QTest::newRow("unknown locale") << "" << "" << QVariant(QStringLiteral("EN")) << false;
}

void TestShopSettings::needed()
{
    QFETCH(QString, token);
    QFETCH(QString, secret);
    QFETCH(QVariant, locale);
    QFETCH(bool, needed);
    store(QStringLiteral("token"), token);
    store(QStringLiteral("secret"), secret);
    // The credentials are stored even when empty; the locale alone can be absent, marked by an
    // invalid variant.
    if (locale.isValid())
        store(QStringLiteral("locale"), locale);

    AmazonSetupObject step;
    QCOMPARE(step.needed(), needed);
}

void TestShopSettings::containerHoldsThreePages()
{
    SorvTest::RuntimeTree tree;
    // Declared after the tree, so it is destroyed first, while the tree still exists.
    SorvTest::RuntimeTree::ChdirScope chdir(tree);

    AmazonSettings container(&m_shop);
    QCOMPARE(container.name(), QStringLiteral("Amazon Settings"));
    auto* tabs = container.findChild<QTabWidget*>();
    QVERIFY(tabs);
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    // The order matters to the next test, which takes tab 0 for the general page.
    QCOMPARE(texts, QStringList({ "General", "Type Connections", "Connect Media Attributes" }));
}

void TestShopSettings::containerSavesEveryPageAfterFailure()
{
    // No media-type plug-ins: the category page has no kind and fails.
    SorvTest::RuntimeTree tree;
    SorvTest::RuntimeTree::ChdirScope chdir(tree);

    AmazonSettings container(&m_shop);
    auto* tabs = container.findChild<QTabWidget*>();
    auto* last = new RecordingPage;
    // The tab widget takes ownership of the page, so the container deletes it.
    tabs->addTab(last, QStringLiteral("Last"));
    editor<QLineEdit>(tabs->widget(0), "tokenEdit")->setText(QStringLiteral("AKIDEXAMPLE"));

    QString error;
    QVERIFY(!container.saveSettings(error));
    // The text proves both halves: the failing page's message was kept, and the page after it was
    // still asked.
    QCOMPARE(error, QStringLiteral("No search plugin given|last"));
    QVERIFY(last->asked);
    // The general page stays saved although a later page failed; nothing is rolled back.
    QCOMPARE(stored("token").toString(), QStringLiteral("AKIDEXAMPLE"));
    // Not chosen in this test: DE follows from the de_DE set in init().
    QCOMPARE(stored("locale").toString(), QStringLiteral("DE"));
}

QTEST_MAIN(TestShopSettings)
#include "tst_shopsettings.moc"
