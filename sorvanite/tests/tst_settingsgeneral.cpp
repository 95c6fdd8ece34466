/*
 * Checks the general settings page: what it shows after loading, what it writes back on saving,
 * and how its form is laid out. Each test builds its own SettingsGeneral after init() has set up a
 * settings sandbox and a test database, finds the widgets by object name, and reads the outcome
 * through separate QSettings objects and SQL queries rather than from the page. Stored values have
 * to be in place before the page is constructed, because the widgets are inspected right after
 * construction. The sandbox and the database are the only shared state, and they are made anew for
 * every data row.
 */
#include "settingssandbox.h"
#include "testdatabase.h"

#include <catalogue.h>
#include "part/settingsgeneral.h"

#include "vupdatenoticesettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlDriverPlugin>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

using Values = QMap<QString, QVariant>;

// Searches the whole tree below the page, so widgets of the embedded user, database and notice
// pages are found too. Yields null when no widget has both the name and the type, so a renamed
// widget shows up as a failed QVERIFY or a null access in the caller.
template<typename T>
T* child(QWidget* page, const char* name)
{
    return page->findChild<T*>(QLatin1String(name));
}

QCheckBox* box(QWidget* page, const char* name)
{
    return child<QCheckBox>(page, name);
}

QDoubleSpinBox* spin(QWidget* page, const char* name)
{
    return child<QDoubleSpinBox>(page, name);
}

// storedKeys() looks at these alone, so other groups written on saving, such as "database" and
// "updateNotice", do not disturb the comparison of whole key lists.
const QStringList Keys { "iconsAndText", "alternatingRowColors", "sendMINRanges", "usedBorder", "minUsedBorder" };

// The five keys as the file holds them, read by a fresh settings object.
Values storedKeys()
{
    QSettings settings;
    Values values;
    // An absent key is left out instead of being entered with an invalid value. That way
    // contains() on the result tells "never written" from "written as false", which the consent
    // tests depend on.
    for (const QString& key : Keys)
        if (settings.contains(key))
            values.insert(key, settings.value(key));
    return values;
}

// Has to run before the page under test is constructed, since the tests expect the widgets to show
// these values from the start. An empty map writes nothing and leaves the keys absent.
void store(const Values& values)
{
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    // Writes the values out at once instead of leaving that to the event loop, which does not run
    // between here and the construction of the page.
    settings.sync();
}

// Only its name matters: it is never opened.
class NamedDriver : public QSqlDriver
{
public:
    // These four functions are pure virtual in QSqlDriver, so they must exist for the class to be
    // instantiated. They answer "no", "failed" or null because no connection is made through this
    // driver.
    bool hasFeature(DriverFeature) const override { return false; }
    bool open(const QString&, const QString&, const QString&, const QString&, int, const QString&) override
    {
        return false;
    }
    void close() override {}
    QSqlResult* createResult() const override { return nullptr; }
};

}

// Qt Test runs the private slots as tests, with init() and cleanup() around each data row. A slot
// ending in "_data" is not a test itself but supplies the rows for the slot of the same name.
class TestSettingsGeneral : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadAndSave_data();
    void loadAndSave();
    void consentWrittenOnlyWhenTouched_data();
    void consentWrittenOnlyWhenTouched();
    void userPageResult_data();
    void userPageResult();
    void sqlDriversLeaveOutSqlite();
    void form();
    void tabOrder();
    void languageChange();

private:
    // Declared before the database, so the database is destroyed first even if the object goes
    // away without cleanup() having run.
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
};

void TestSettingsGeneral::init()
{
    m_settings.reset(new SorvTest::SettingsSandbox(QStringLiteral("tst_settingsgeneral")));
    m_db.reset(new SorvTest::TestDatabase);
    SORV_REQUIRE_CATALOGUE(*m_db);
    // The false hands over the connection without trying to open it, as only its user name is
    // wanted.
    const QString login = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).userName();
    // The row carries the session's own login, which is how the user page comes to show "Miller"
    // in userPageResult(). Without a stored person, saving the whole page would fail on the
    // missing name, and the tests that expect success would fail with it.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO sorvanite_users (name, givenName, userName, email)"
                                      " VALUES ('Miller', 'Anna', '%1', '')").arg(login)));
    // Each test starts with the default connection closed, so the pages cannot lean on a session
    // left open by this set-up.
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
}

// Releases the two in the reverse order of init().
void TestSettingsGeneral::cleanup()
{
    m_db.reset();
    m_settings.reset();
}

void TestSettingsGeneral::loadAndSave_data()
{
    QTest::addColumn<Values>("stored");
    // In the order in which loadAndSave() reads them: icons and text, alternating colors, consent.
    QTest::addColumn<QList<bool>>("boxes");
    QTest::addColumn<double>("usedBorder");
    QTest::addColumn<double>("minUsedBorder");
    QTest::addColumn<Values>("saved");

    const auto off = QList<bool> { false, false, false };
    // With nothing stored the bounds fall back to 30 and 80, and saving writes four of the five
    // keys. "sendMINRanges" is missing from the expected values because its box was not touched.
    QTest::newRow("fresh settings") << Values() << off << 30.0 << 80.0
                                    << Values { { "iconsAndText", false }, { "alternatingRowColors", false },
                                                { "usedBorder", 30.0 }, { "minUsedBorder", 80.0 } };
    // The second bound goes in as the integer 55 and has to come back as the decimal 55.0.
    QTest::newRow("stored values") << Values { { "iconsAndText", true }, { "alternatingRowColors", true },
                                               { "sendMINRanges", true }, { "usedBorder", 12.5 },
                                               { "minUsedBorder", 55 } }
                                   << QList<bool> { true, true, true } << 12.5 << 55.0
                                   << Values { { "iconsAndText", true }, { "alternatingRowColors", true },
                                               { "sendMINRanges", true }, { "usedBorder", 12.5 },
                                               { "minUsedBorder", 55.0 } };
    // The consent box looks the same as with fresh settings, but here the key exists, so it has to
    // be there again after saving.
    QTest::newRow("refused consent stays refused")
        << Values { { "sendMINRanges", false } } << off << 30.0 << 80.0
        << Values { { "iconsAndText", false }, { "alternatingRowColors", false }, { "sendMINRanges", false },
                    { "usedBorder", 30.0 }, { "minUsedBorder", 80.0 } };
    // The spin boxes keep their default range and clamp what they load.
    QTest::newRow("bounds out of range") << Values { { "usedBorder", 150 }, { "minUsedBorder", -5 } } << off << 99.99
                                         << 0.0
                                         << Values { { "iconsAndText", false }, { "alternatingRowColors", false },
                                                     { "usedBorder", 99.99 }, { "minUsedBorder", 0.0 } };
    // The spin box keeps two decimals, so 12.345 is already rounded to 12.35 when loaded, and the
    // rounded number is what gets saved.
    QTest::newRow("more decimals than shown") << Values { { "usedBorder", 12.345 } } << off << 12.35 << 80.0
                                              << Values { { "iconsAndText", false }, { "alternatingRowColors", false },
                                                          { "usedBorder", 12.35 }, { "minUsedBorder", 80.0 } };
}

void TestSettingsGeneral::loadAndSave()
{
    QFETCH(Values, stored);
    QFETCH(QList<bool>, boxes);
    QFETCH(double, usedBorder);
    QFETCH(double, minUsedBorder);
    QFETCH(Values, saved);

    store(stored);
    SettingsGeneral page;
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    QCOMPARE((QList<bool> { box(&page, "iconsAndTextCheckBox")->isChecked(),
                            box(&page, "alternatingRowColors")->isChecked(),
                            box(&page, "submitManufacturerMinsEdit")->isChecked() }),
             boxes);
    // QCOMPARE allows doubles a small relative difference, so a value such as 12.35 need not agree
    // to the last bit.
    QCOMPARE(spin(&page, "usedBorderEdit")->value(), usedBorder);
    QCOMPARE(spin(&page, "minUsedBorderEdit")->value(), minUsedBorder);

    QString error;
    QVERIFY2(page.saveSettings(error), qPrintable(error));
    const Values written = storedKeys();
    // The key lists come first, both sorted by QMap, so a key too many or too few fails here. The
    // loop below only walks the expected keys and would not notice a surplus one.
    QCOMPARE(written.keys(), saved.keys());
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        // The expected type chooses the comparison. Both sides are converted, so this loop checks
        // the value and not the type it was stored with.
        if (it.value().type() == QVariant::Double)
            QCOMPARE(written.value(it.key()).toDouble(), it.value().toDouble());
        else
            QCOMPARE(written.value(it.key()).toBool(), it.value().toBool());
    }
    // The bounds go out as decimals, not as the integers of the defaults.
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("usedBorder")).userType(), int(QMetaType::Double));
    QCOMPARE(settings.value(QStringLiteral("minUsedBorder")).userType(), int(QMetaType::Double));
}

void TestSettingsGeneral::consentWrittenOnlyWhenTouched_data()
{
    // An invalid variant stands for "no such key", both for what is stored beforehand and for what
    // is expected afterwards.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QVariant>("saved");

    // An absent key makes the other parts ask the user, so merely opening
    // and saving the page must not answer for them.
    QTest::newRow("absent, untouched") << QVariant() << 0 << QVariant();
    QTest::newRow("absent, given") << QVariant() << 1 << QVariant(true);
    // The box ends as it began, yet the key is written as false. What counts is that the user
    // touched the box, not whether its final state differs from the loaded one.
    QTest::newRow("absent, toggled back") << QVariant() << 2 << QVariant(false);
    QTest::newRow("given, untouched") << QVariant(true) << 0 << QVariant(true);
    QTest::newRow("given, withdrawn") << QVariant(true) << 1 << QVariant(false);
    QTest::newRow("given, toggled back") << QVariant(true) << 2 << QVariant(true);
}

void TestSettingsGeneral::consentWrittenOnlyWhenTouched()
{
    QFETCH(QVariant, stored);
    QFETCH(int, clicks);
    QFETCH(QVariant, saved);

    // Skipped for an invalid variant, so that the key is really absent and not present with an
    // empty value.
    if (stored.isValid())
        store(Values { { "sendMINRanges", stored } });
    SettingsGeneral page;
    QCheckBox* consent = box(&page, "submitManufacturerMinsEdit");
    // Each click flips the box once, as a user would. Starting without a key, two clicks go to
    // true and back to false.
    for (int i = 0; i < clicks; ++i)
        consent->click();

    QString error;
    QVERIFY2(page.saveSettings(error), qPrintable(error));
    const Values written = storedKeys();
    // Presence is compared apart from the value, since toBool() of an absent key is false as well
    // and would hide the difference between "refused" and "not answered".
    QCOMPARE(written.contains(QStringLiteral("sendMINRanges")), saved.isValid());
    if (saved.isValid())
        QCOMPARE(written.value(QStringLiteral("sendMINRanges")).toBool(), saved.toBool());
}

void TestSettingsGeneral::userPageResult_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("user stored") << "Smith" << true << "Smith" << QStringList();
    // The page's own keys are written even so, and the user page's own
    // message reaches whoever listens to the settings page.
    QTest::newRow("user refused") << "" << false << "Miller" << QStringList { "Please enter your name" };
}

void TestSettingsGeneral::userPageResult()
{
    QFETCH(QString, name);
    QFETCH(bool, result);
    QFETCH(QString, storedName);
    QFETCH(QStringList, errors);

    SettingsGeneral page;
    // Listens to the settings page and not to the embedded user page, so a message only counts if
    // it is passed on. The spy must exist before saveSettings() runs.
    QSignalSpy messages(&page, &VWidget::error);
    QLineEdit* nameEdit = child<QLineEdit>(&page, "nameEdit");
    QVERIFY(nameEdit);
    // Makes sure that the row from init() was loaded before the name is overwritten. Otherwise
    // "Miller" in the refused case would prove nothing.
    QCOMPARE(nameEdit->text(), QStringLiteral("Miller"));
    nameEdit->setText(name);
    box(&page, "iconsAndTextCheckBox")->setChecked(true);
    box(&page, "submitManufacturerMinsEdit")->setChecked(true);
    // Searched from the notice page downwards, so a box of the same common name elsewhere on the
    // form cannot be picked by mistake.
    QCheckBox* notice = box(page.findChild<QWidget*>(QStringLiteral("vUpdateNoticeSettings")), "enabledCheckBox");
    QVERIFY(notice);
    notice->setChecked(true);
    // Both numbers differ from the defaults of 30 and 80, so finding them later shows that they
    // were saved and not merely filled in as fallbacks.
    spin(&page, "usedBorderEdit")->setValue(25);
    spin(&page, "minUsedBorderEdit")->setValue(70.5);

    QString error;
    // False is expected for the empty name, but the checks that follow are the same in both cases:
    // a refusal by one embedded page must not keep the others from saving.
    QCOMPARE(page.saveSettings(error), result);
    QStringList shown;
    for (const QList<QVariant>& message : messages)
        shown << message.at(0).toString();
    QCOMPARE(shown, errors);
    // After a refusal the table still holds "Miller", so the empty name did not reach the row.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT name FROM sorvanite_users")).toString(), storedName);
    const Values written = storedKeys();
    QCOMPARE(written.value(QStringLiteral("iconsAndText")).toBool(), true);
    QCOMPARE(written.value(QStringLiteral("sendMINRanges")).toBool(), true);
    QCOMPARE(written.value(QStringLiteral("usedBorder")).toDouble(), 25.0);
    QCOMPARE(written.value(QStringLiteral("minUsedBorder")).toDouble(), 70.5);
    // The database page saved too: its group holds the session's login.
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("database/name")).toString(), m_db->name());
    // And so did the update-notice page.
    QCOMPARE(settings.value(QStringLiteral("updateNotice/enabled")).toBool(), true);
}

// The filter looks for "sqlite" anywhere in the name, in any case. QSQLITE_TEST, MySqLiteStore and
// sqlite drop out, while QPSQL_LITE and QTESTSQL stay, because the letters do not stand together
// in them.
void TestSettingsGeneral::sqlDriversLeaveOutSqlite()
{
    // Further drivers with SQLite in any spelling, and some without.
    for (const char* name : { "QSQLITE_TEST", "MySqLiteStore", "QPSQL_LITE", "QTESTSQL", "sqlite" })
        QSqlDatabase::registerSqlDriver(QLatin1String(name), new QSqlDriverCreator<NamedDriver>);

    // Read after the registration, so the list holds the new names beside the built-in ones. The
    // expected list keeps this order, and comparing string lists is sensitive to it.
    const QStringList all = QSqlDatabase::drivers();
    QVERIFY(all.contains(QStringLiteral("QSQLITE_TEST")));
    QStringList expected;
    for (const QString& name : all)
        if (!name.contains(QStringLiteral("sqlite"), Qt::CaseInsensitive))
            expected << name;
    // Pins down names that have to survive, so the comparison below cannot succeed with an
    // expected list that lost too much. It also requires the QMYSQL plugin to be installed.
    QVERIFY(expected.contains(QStringLiteral("QMYSQL")));
    QVERIFY(expected.contains(QStringLiteral("QPSQL_LITE")));
    QVERIFY(expected.contains(QStringLiteral("QTESTSQL")));

    QCOMPARE(SettingsGeneral::sqlDrivers(), expected);

    // The database tab offers exactly that list (plus the session's own).
    SettingsGeneral page;
    QComboBox* drivers = child<QComboBox>(&page, "dbDriver");
    QVERIFY(drivers);
    QStringList offered;
    for (int i = 0; i < drivers->count(); ++i)
        offered << drivers->itemText(i);
    // The session's own driver must not appear a second time, as a duplicate would make the lists
    // differ.
    QCOMPARE(offered, expected);
}

void TestSettingsGeneral::form()
{
    SettingsGeneral page;
    QCOMPARE(page.name(), QStringLiteral("General"));
    QCOMPARE(page.objectName(), QStringLiteral("SettingsGeneral"));
    QCOMPARE(page.windowTitle(), QStringLiteral("General Settings"));

    auto* tabs = child<QTabWidget>(&page, "tabView");
    QVERIFY(tabs);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles, (QStringList { "General", "Database", "Create your user" }));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("vDBSettings"));

    auto* notice = child<VUpdateNoticeSettings>(&page, "vUpdateNoticeSettings");
    QVERIFY(notice);
    // Finding the notice page somewhere below the form is not enough: it has to sit inside the
    // first tab.
    QVERIFY(tabs->widget(0)->isAncestorOf(notice));

    QCOMPARE(box(&page, "iconsAndTextCheckBox")->text(), QStringLiteral("Show Icons and Text"));
    QCOMPARE(box(&page, "alternatingRowColors")->text(), QStringLiteral("Alternating Row Colors"));
    QCOMPARE(box(&page, "submitManufacturerMinsEdit")->text(), QStringLiteral("Submit manufacturer MIN ranges"));
    QVERIFY(box(&page, "submitManufacturerMinsEdit")->toolTip().contains(QStringLiteral(" at www.sorvanite.org. The submission")));
    QCOMPARE(child<QLabel>(&page, "usedBorderLabel")->text(), QStringLiteral("Border to select\nused Items to buy:"));
    QCOMPARE(child<QLabel>(&page, "minUsedBorderLabel")->text(), QStringLiteral("Min. Cost of\nused Items to buy:"));
    QCOMPARE(child<QLabel>(&page, "usedBorderUnit")->text(), QStringLiteral("% cheaper than\nnew one"));
    QCOMPARE(child<QLabel>(&page, "minUsedBorderUnit")->text(), QStringLiteral("% cheaper than\nnew one"));
    for (const char* name : { "usedBorderEdit", "minUsedBorderEdit" }) {
        QDoubleSpinBox* edit = spin(&page, name);
        QCOMPARE(edit->toolTip(), QStringLiteral("How many % cheaper than a new item, should a used item be, to select the used one to buy"));
        // Two decimals are the reason for the rounding and for the upper limit of 99.99 expected
        // in loadAndSave().
        QCOMPARE(edit->decimals(), 2);
        QCOMPARE(edit->singleStep(), 1.0);
    }
}

void TestSettingsGeneral::tabOrder()
{
    SettingsGeneral page;
    page.show();
    // Keyboard focus is only given within an active window, so without this and the wait below
    // focusWidget() could stay null.
    QApplication::setActiveWindow(&page);
    QVERIFY(QTest::qWaitForWindowActive(&page));

    box(&page, "iconsAndTextCheckBox")->setFocus();
    QVERIFY(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }));
    QStringList order { QApplication::focusWidget()->objectName() };
    // Five presses after the starting box give six names. Each key goes to whichever widget has
    // the focus at that moment, so the list records the real chain, which ends inside the embedded
    // notice page.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList { "iconsAndTextCheckBox", "alternatingRowColors", "submitManufacturerMinsEdit",
                                  "usedBorderEdit", "minUsedBorderEdit", "enabledCheckBox" }));
}

void TestSettingsGeneral::languageChange()
{
    SettingsGeneral page;
    QCheckBox* consent = box(&page, "submitManufacturerMinsEdit");
    // Text and tool tip are emptied first, so whatever they hold afterwards can only have been set
    // while handling the event.
    consent->setText(QString());
    consent->setToolTip(QString());
    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers at once and returns after the event has been handled, so the event may
    // live on the stack and the texts can be checked right away.
    QApplication::sendEvent(&page, &change);
    QCOMPARE(consent->text(), QStringLiteral("Submit manufacturer MIN ranges"));
    QVERIFY(consent->toolTip().contains(QStringLiteral("www.sorvanite.org")));
    // Translating anew is no answer to the consent question.
    QString error;
    QVERIFY2(page.saveSettings(error), qPrintable(error));
    QVERIFY(!storedKeys().contains(QStringLiteral("sendMINRanges")));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSettingsGeneral)
#include "tst_settingsgeneral.moc"
