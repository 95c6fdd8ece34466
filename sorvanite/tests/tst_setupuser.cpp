/*
 * Checks how the program's user is recorded in the table sorvanite_users, both as a step of the
 * set-up wizard and as a page of the settings dialog. The tests put rows in and count them through
 * the test database object, while the step and its page go by the default connection, whose user
 * name decides which row is theirs. That login is expected to be root, and a test that changes it
 * sets it back at its end. Rows have to exist before a SetupUser is constructed, because its page
 * is inspected right after construction.
 */
#include "settingssandbox.h"
#include "testdatabase.h"

#include <catalogue.h>
#include "part/setupuser.h"
#include "part/setupuserwidget.h"

#include "vsettingsdialog.h"
#include "vsettingsmodelitem.h"
#include "vsetupwizard.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QWizardPage>

#include <memory>

namespace {

// QSqlDatabase is a handle to a shared connection, so closing the returned object or changing its
// user name affects the connection that the page uses. The false avoids opening it as a side
// effect.
QSqlDatabase defaultConnection()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

QLineEdit* field(QWidget* page, const char* name)
{
    return page->findChild<QLineEdit*>(QLatin1String(name));
}

// Yields null both when the step has no widget, since value(0) then returns a default, and when
// the first one is of another class.
SetupUserWidget* pageOf(SetupUser& step)
{
    return qobject_cast<SetupUserWidget*>(step.widgets().value(0));
}

// A later wizard step with one page that always finishes.
class LaterStep : public VSetupWizardObject
{
public:
    // Gives Next somewhere to lead, so that a test can tell by the current page whether the user
    // step let the wizard move on.
    explicit LaterStep(const QString& title)
    {
        setTitle(title);
        addWidget(new VSetupWizardWidget(this));
    }
};

}

class TestSetupUser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void neededAndPreload_data();
    void neededAndPreload();
    void loginWithQuote();
    void savedTwiceKeepsOneRow_data();
    void savedTwiceKeepsOneRow();
    void connectionLeftAsFound_data();
    void connectionLeftAsFound();
    void showingRefreshesLogin();
    void finishing();
    void givenNameRequired_data();
    void givenNameRequired();

private:
    bool insertUser(const QString& name, const QString& givenName, const QString& login, const QString& email);
    int rowsOf(const QString& login) const;

    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
};

void TestSetupUser::init()
{
    m_settings.reset(new SorvTest::SettingsSandbox(QStringLiteral("tst_setupuser")));
    m_db.reset(new SorvTest::TestDatabase);
    SORV_REQUIRE_CATALOGUE(*m_db);
    // Leaves the connection closed as the starting point of every test. connectionLeftAsFound()
    // relies on this for its "closed" row.
    defaultConnection().close();
}

void TestSetupUser::cleanup()
{
    m_db.reset();
    m_settings.reset();
}

// The values are bound and not pasted into the statement, so a login or name containing a quote
// needs no escaping here. True means that exactly one row was added; on failure the reason goes to
// the test log.
bool TestSetupUser::insertUser(const QString& name, const QString& givenName, const QString& login, const QString& email)
{
    QSqlQuery query(m_db->admin());
    query.prepare(QStringLiteral("INSERT INTO sorvanite_users (name, givenName, userName, email) VALUES (?, ?, ?, ?)"));
    query.addBindValue(name);
    query.addBindValue(givenName);
    query.addBindValue(login);
    query.addBindValue(email);
    if (!query.exec())
        qWarning("%s", qPrintable(query.lastError().text()));
    return query.numRowsAffected() == 1;
}

// A failed query gives -1, so it cannot be mistaken for "no row", which some tests expect as 0.
int TestSetupUser::rowsOf(const QString& login) const
{
    QSqlQuery query(m_db->admin());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM sorvanite_users WHERE userName=?"));
    query.addBindValue(login);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

void TestSetupUser::neededAndPreload_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("legacyTable");
    QTest::addColumn<bool>("needed");
    // Shown is "name|givenName|email|login": the last two parts are swapped compared with the
    // rows.
    QTest::addColumn<QString>("shown");

    // A row is "name|givenName|login|email"; the tests run as root.
    QTest::newRow("no row") << QStringList { "Smith|Bob|bob|" } << false << true << "|||root";
    QTest::newRow("complete row") << QStringList { "Miller|Anna|root|anna@example.org" } << false << false
                                  << "Miller|Anna|anna@example.org|root";
    // A row for the login is not enough. With the given name empty the step is still needed, but
    // the page already offers what is there.
    QTest::newRow("no given name") << QStringList { "Miller||root|" } << false << true << "Miller|||root";
    QTest::newRow("no name") << QStringList { "|Anna|root|" } << false << true << "|Anna||root";
    // The second row is complete, yet the step is needed because the first lacks a given name. The
    // mail text "first" on the page shows that it reads the same row.
    QTest::newRow("first of two rows counts") << QStringList { "Miller||root|first", "Miller|Anna|root|second" } << false
                                              << true << "Miller||first|root";
    // The old, unprefixed table answers the question; the page reads the new one.
    QTest::newRow("old users table") << QStringList() << true << false << "|||root";
}

void TestSetupUser::neededAndPreload()
{
    QFETCH(QStringList, rows);
    QFETCH(bool, legacyTable);
    QFETCH(bool, needed);
    QFETCH(QString, shown);

    for (const QString& row : rows) {
        // split() keeps empty parts, so "Miller||root|" gives four of them and v.at(3) is an empty
        // string instead of an index out of range.
        const QStringList v = row.split(QLatin1Char('|'));
        QVERIFY(insertUser(v.at(0), v.at(1), v.at(2), v.at(3)));
    }
    if (legacyTable) {
        QVERIFY(m_db->exec(QStringLiteral("CREATE TABLE users (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                                          " name VARCHAR(45) NOT NULL, givenName VARCHAR(45), userName VARCHAR(45) NOT NULL,"
                                          " email VARCHAR(120))")));
        // The row has a name and a given name but no mail address, and that suffices for the step
        // not to be needed.
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO users (name, givenName, userName) VALUES ('Miller', 'Anna', 'root')")));
    }

    // Constructed only now, after the rows and the old table are in place, since the page is
    // expected to be filled already.
    SetupUser step(nullptr);
    QCOMPARE(step.title(), QStringLiteral("Create your user"));
    QCOMPARE(step.needed(), needed);

    SetupUserWidget* page = pageOf(step);
    QVERIFY(page);
    QCOMPARE(page->name(), QStringLiteral("Create your user"));
    const QString preloaded = QStringList { field(page, "nameEdit")->text(), field(page, "givenNameEdit")->text(),
                                            field(page, "emailEdit")->text(), field(page, "userNameEdit")->text() }
                                  .join(QLatin1Char('|'));
    QCOMPARE(preloaded, shown);
    // The login identifies the row and comes from the connection, so the user may see it but not
    // type another one.
    QVERIFY(field(page, "userNameEdit")->isReadOnly());
}

// Runs the step under a login with a quote in it. A statement that pasted the login in unescaped
// would end its string literal too early and fail.
void TestSetupUser::loginWithQuote()
{
    // The process id keeps accounts of simultaneous runs apart, as accounts belong to the server
    // and not to the test database. Process 4711 would use o'brien4711.
    const QString login = QStringLiteral("o'brien%1").arg(QCoreApplication::applicationPid());
    // Inside an SQL literal a quote is written twice, so o'brien4711 becomes
    // 'o''brien4711'@'localhost'.
    const QString account = QStringLiteral("'%1'@'localhost'").arg(QString(login).replace(QLatin1Char('\''), QLatin1String("''")));
    // An account left over from an interrupted run with the same process id would make CREATE USER
    // fail.
    m_db->exec(QStringLiteral("DROP USER IF EXISTS ") + account);
    QVERIFY(m_db->exec(QStringLiteral("CREATE USER ") + account));
    // The page works under this login from here on, so the account needs rights on the test
    // database.
    QVERIFY(m_db->exec(QStringLiteral("GRANT ALL ON `%1`.* TO ").arg(m_db->name()) + account));
    // Takes effect when the connection is next opened, and init() has left it closed.
    defaultConnection().setUserName(login);

    {
        // Without a row the step is needed, and the page shows only the login.
        SetupUser step(nullptr);
        QVERIFY(step.needed());
        QCOMPARE(field(pageOf(step), "userNameEdit")->text(), login);
        QCOMPARE(field(pageOf(step), "nameEdit")->text(), QString());
    }

    QVERIFY(insertUser(QStringLiteral("O'Brien"), QStringLiteral("Pat"), login, QStringLiteral("pat@example.org")));
    // A new step is needed, as the row was added after the earlier one had loaded its page.
    SetupUser step(nullptr);
    QVERIFY(!step.needed());
    SetupUserWidget* page = pageOf(step);
    QCOMPARE(field(page, "nameEdit")->text(), QStringLiteral("O'Brien"));
    QCOMPARE(field(page, "givenNameEdit")->text(), QStringLiteral("Pat"));
    QCOMPARE(field(page, "emailEdit")->text(), QStringLiteral("pat@example.org"));
    QCOMPARE(field(page, "userNameEdit")->text(), login);

    // Finishing updates that row instead of adding one.
    field(page, "givenNameEdit")->setText(QStringLiteral("Patricia"));
    QVERIFY(step.finish(page));
    // Counting by login shows that no second row was added; the query below shows that the
    // existing one has the new given name.
    QCOMPARE(rowsOf(login), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT givenName FROM sorvanite_users")).toString(), QStringLiteral("Patricia"));

    // Closed first, because an open session would go on under the old login. Only then can the
    // account be dropped and root be used again.
    defaultConnection().close();
    defaultConnection().setUserName(QStringLiteral("root"));
    // Dropped explicitly, since accounts outlive the database that the test object manages.
    QVERIFY(m_db->exec(QStringLiteral("DROP USER ") + account));
}

void TestSetupUser::savedTwiceKeepsOneRow_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("wizard: Next, Back, Next") << "wizard";
    QTest::newRow("settings: Apply, then Ok") << "settings";
}

// The first save has to insert the row, and the second has to find and update it. The given name
// changes from Ann to Anna in between, so the final query tells whether the second save arrived.
void TestSetupUser::savedTwiceKeepsOneRow()
{
    QFETCH(QString, where);

    auto fill = [](QWidget* page, const QString& givenName) {
        field(page, "nameEdit")->setText(QStringLiteral("Miller"));
        field(page, "givenNameEdit")->setText(givenName);
    };

    if (where == QLatin1String("wizard")) {
        SetupUser step(nullptr);
        LaterStep second(QStringLiteral("Second"));
        LaterStep third(QStringLiteral("Third"));
        VSetupWizard wizard({ &step, &second, &third });
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        fill(pageOf(step), QStringLiteral("Ann"));
        wizard.button(QWizard::NextButton)->click();
        // The title shows that the page was really left, which means that the save was accepted.
        // Without this check a refused save would only surface later as a wrong row count.
        QCOMPARE(wizard.currentPage()->title(), QStringLiteral("Second"));
        wizard.button(QWizard::BackButton)->click();
        QCOMPARE(wizard.currentPage()->title(), QStringLiteral("Create your user"));
        fill(pageOf(step), QStringLiteral("Anna"));
        wizard.button(QWizard::NextButton)->click();
        QCOMPARE(wizard.currentPage()->title(), QStringLiteral("Second"));
        QCOMPARE(wizard.messages().count(), 0);
    } else {
        VSettingsModelItem* root = new VSettingsModelItem(QStringLiteral("Settings"));
        SetupUserWidget* page = new SetupUserWidget(nullptr);
        root->addWidget(page);
        VSettingsDialog dialog(root);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        fill(page, QStringLiteral("Ann"));
        // apply() saves and leaves the dialog open, so the same page object saves a second time
        // when accept() is called.
        dialog.apply();
        fill(page, QStringLiteral("Anna"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    QCOMPARE(rowsOf(QStringLiteral("root")), 1);
    // Needs no WHERE clause, as the row of root is the only one this test creates.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT CONCAT(name, ' ', givenName) FROM sorvanite_users")).toString(),
             QStringLiteral("Miller Anna"));
}

void TestSetupUser::connectionLeftAsFound_data()
{
    QTest::addColumn<bool>("openBefore");
    QTest::newRow("closed") << false;
    QTest::newRow("open") << true;
}

void TestSetupUser::connectionLeftAsFound()
{
    QFETCH(bool, openBefore);

    QVERIFY(insertUser(QStringLiteral("Miller"), QStringLiteral("Anna"), QStringLiteral("root"), QString()));
    if (openBefore)
        QVERIFY(defaultConnection().open());
    SetupUser step(nullptr);
    // Checked after construction, after needed() and after finish(), so a stage that opens the
    // connection and forgets to close it, or closes one that was open, is pinned down at once.
    QCOMPARE(defaultConnection().isOpen(), openBefore);
    QVERIFY(!step.needed());
    QCOMPARE(defaultConnection().isOpen(), openBefore);
    // Succeeds without any typing because the page was filled from the complete row inserted
    // above.
    QVERIFY(step.finish(pageOf(step)));
    QCOMPARE(defaultConnection().isOpen(), openBefore);
}

void TestSetupUser::showingRefreshesLogin()
{
    SetupUserWidget page(nullptr);
    QCOMPARE(field(&page, "userNameEdit")->text(), QStringLiteral("root"));
    // Changed between construction and showing, so the new text can only come from the page
    // reading the login again when it is shown.
    defaultConnection().setUserName(QStringLiteral("somebody"));
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(field(&page, "userNameEdit")->text(), QStringLiteral("somebody"));
    QVERIFY(field(&page, "userNameEdit")->isReadOnly());
    // The default connection is shared state, so the login is put back for whatever uses it next.
    defaultConnection().setUserName(QStringLiteral("root"));
}

void TestSetupUser::finishing()
{
    SetupUser step(nullptr);
    SetupUserWidget* page = pageOf(step);
    QSignalSpy errors(&step, &VObject::error);
    QSignalSpy pageErrors(page, &VWidget::error);
    // Passes the page's signals on to the step, which is why the single failure below is counted
    // once by each of the two spies.
    VObject::connectByPass(&step, page);

    // The page's failures travel up as messages; the text argument stays untouched.
    QString error = QStringLiteral("untouched");
    // No row was inserted, so the name field is empty and the page refuses to save.
    QVERIFY(!page->saveSettings(error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(pageErrors.count(), 1);
    QCOMPARE(pageErrors.at(0).at(0).toString(), QStringLiteral("Please enter your name"));
    QCOMPARE(errors.count(), 1);
    // finish() goes through the same refusal, and the row count below confirms that neither
    // attempt wrote anything.
    QVERIFY(!step.finish(page));
    QCOMPARE(rowsOf(QStringLiteral("root")), 0);

    // A widget that is not the user page is answered with false, and so is a null pointer.
    VSetupWizardWidget other(&step);
    QVERIFY(!step.finish(&other));
    QVERIFY(!step.finish(nullptr));
}

void TestSetupUser::givenNameRequired_data()
{
    QTest::addColumn<QString>("givenName");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << "" << "Please enter your given name";
    // Two blanks count as no given name, so the text has to be judged without its surrounding
    // spaces.
    QTest::newRow("blank") << "  " << "Please enter your given name";
    QTest::newRow("given") << "Anna" << "";
}

// A row without a given name leaves the step needed: the wizard would come
// back at every start. The page keeps the wizard on it and names the field.
void TestSetupUser::givenNameRequired()
{
    QFETCH(QString, givenName);
    QFETCH(QString, message);

    SetupUser step(nullptr);
    LaterStep second(QStringLiteral("Second"));
    VSetupWizard wizard({ &step, &second });
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    // Kept so that a later comparison can tell whether the wizard stayed. The fields are found
    // through it because the search goes through all levels of children.
    QWizardPage* page = wizard.currentPage();
    field(page, "nameEdit")->setText(QStringLiteral("Miller"));
    field(page, "givenNameEdit")->setText(givenName);
    wizard.button(QWizard::NextButton)->click();

    QStringList shown;
    // The message is recognised by being visible and by starting with "Please". A hidden label
    // that still holds text does not count as shown.
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().startsWith(QLatin1String("Please")))
            shown << label->text();
    }
    QCOMPARE(shown, message.isEmpty() ? QStringList() : QStringList { message });
    // Message, page and table have to agree: with a message the wizard stays and no row exists,
    // without one it moves on and there is exactly one row.
    QCOMPARE(wizard.currentPage() == page, !message.isEmpty());
    QCOMPARE(rowsOf(QStringLiteral("root")), message.isEmpty() ? 1 : 0);
    // Asks the same step again after the attempt. What the page accepts must also satisfy
    // needed(), or the wizard would ask for the same data again.
    QCOMPARE(step.needed(), !message.isEmpty());
}

QTEST_MAIN(TestSetupUser)
#include "tst_setupuser.moc"
