/*
 * Runs the user details pane, alone and inside its dialog, against a real test database. The test
 * functions drive the widgets by their object names and then check both sides: the signals and
 * fields of the widgets, and the stored rows, read back through the test's own database object.
 * The widgets write through Qt's default connection, whose open or closed state is checked too.
 * Every test function and data row starts from a fresh settings sandbox and a database with the
 * same two users, so row counts start at 2.
 */
#include "settingssandbox.h"
#include "testdatabase.h"
#include <catalogue.h>

#include "widgets/edituser.h"
#include "widgets/edituserdetailswidget.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// The tests connect as root, so Miller's row is the current user's.
bool addUsers(const SorvTest::TestDatabase& db)
{
    // Smith is inserted first and so comes first by id, while the dialog's table shows Miller
    // first. Tests that pick a row by number rely on this: row 1 is Miller in a query ordered by
    // id, but Smith in the table.
    return db.exec(QStringLiteral("INSERT INTO sorvanite_users (name, givenName, userName, email) VALUES"
                                  " ('Smith', 'Bob', 'bob', 'bob@example.org'),"
                                  " ('Miller', 'Anna', 'root', 'anna@example.org')"));
}

QSqlDatabase defaultConnection()
{
    // The false keeps Qt from opening the connection on lookup. With the default, asking whether
    // it is open would open it first.
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

QLineEdit* field(QWidget* widget, const char* name)
{
    // The search goes down through all child widgets, so the same name works on the bare pane and
    // on the dialog around it. It gives null for an unknown name, and the callers use the result
    // unchecked.
    return widget->findChild<QLineEdit*>(QLatin1String(name));
}

void click(QWidget* dialog, const char* button)
{
    // The click runs its slots before it returns, so the outcome can be checked on the next line.
    // A disabled button ignores it.
    dialog->findChild<QPushButton*>(QLatin1String(button))->click();
}

QStringList visibleHeaders(QTableView* table)
{
    QStringList headers;
    // Hidden columns keep their number in the model, so a position in this list is not a model
    // column: "Name" is first here but column 1 in the model.
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        if (!table->isColumnHidden(column))
            headers << table->model()->headerData(column, Qt::Horizontal).toString();
    }
    return headers;
}

}

class TestEditUser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void paneChecksBeforeWriting_data();
    void paneChecksBeforeWriting();
    void paneStoredTwiceKeepsOneRow();
    void updateKeepsLogin();
    void paneStoreFailures_data();
    void paneStoreFailures();
    void loginFieldReadOnly();
    void editorList();
    void editorNewAndEdit();
    void editorPicker();

private:
    // The condition goes into the statement as it stands, so text values need their own quotes.
    // The default "1" is true for every row and counts the whole table.
    int userRows(const QString& where = QStringLiteral("1")) const
    {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_users WHERE ") + where).toInt();
    }

    // Declared before the database so that it is also destroyed after it, the same order cleanup()
    // keeps.
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
};

void TestEditUser::init()
{
    m_settings.reset(new SorvTest::SettingsSandbox(QStringLiteral("tst_edituser")));
    m_db.reset(new SorvTest::TestDatabase);
    SORV_REQUIRE_CATALOGUE(*m_db);
    QVERIFY(addUsers(*m_db));
}

void TestEditUser::cleanup()
{
    // The test object lives through all tests, so both are dropped here. Otherwise init() would
    // build the new database while the old one still existed, as reset() deletes the old object
    // only after the new one is made.
    m_db.reset();
    m_settings.reset();
}

void TestEditUser::paneChecksBeforeWriting_data()
{
    QTest::addColumn<bool>("loginNeeded");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("name");
    // An empty text means that store() must succeed.
    QTest::addColumn<QString>("error");

    QTest::newRow("editor: empty login is fine") << false << "" << "Doe" << "";
    QTest::newRow("editor: empty name") << false << "carol" << "" << "Please enter your name";
    QTest::newRow("wizard: empty login") << true << "" << "Doe" << "No username given!";
    // Both fields are empty, yet just one error is expected: the check stops at the first failure.
    QTest::newRow("wizard: login checked before name") << true << "" << "" << "No username given!";
    QTest::newRow("wizard: empty name") << true << "carol" << "" << "Please enter your name";
    QTest::newRow("wizard: complete") << true << "carol" << "Doe" << "";
}

void TestEditUser::paneChecksBeforeWriting()
{
    QFETCH(bool, loginNeeded);
    QFETCH(QString, login);
    QFETCH(QString, name);
    QFETCH(QString, error);

    EditUserDetailsWidget pane;
    QSignalSpy errors(&pane, &VWidget::error);
    if (loginNeeded)
        pane.setUserNameNeeded();
    field(&pane, "userNameEdit")->setText(login);
    pane.setName(name);

    QCOMPARE(pane.store(), error.isEmpty());
    QCOMPARE(errors.count(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(errors.at(0).at(0).toString(), error);
    // The two users from init() plus the new one make 3; a refused store leaves 2.
    QCOMPARE(userRows(), error.isEmpty() ? 3 : 2);
    // For the empty login this also shows that an empty text was stored, since a NULL would not
    // match userName=''.
    if (error.isEmpty())
        QCOMPARE(userRows(QStringLiteral("name='Doe' AND userName='%1'").arg(login)), 1);
    // store() must leave the connection closed, after a refusal as well as after a write.
    QVERIFY(!defaultConnection().isOpen());
}

void TestEditUser::paneStoredTwiceKeepsOneRow()
{
    EditUserDetailsWidget pane;
    QSignalSpy errors(&pane, &VWidget::error);
    pane.setUserNameNeeded();
    pane.setUserName(QStringLiteral("carol"));
    pane.setName(QStringLiteral("Doe"));
    pane.setEmail(QStringLiteral("no at sign here"));
    QVERIFY(pane.store());

    const unsigned id = m_db->scalar(QStringLiteral("SELECT id FROM sorvanite_users WHERE userName='carol'")).toUInt();
    QVERIFY(id != 0);
    // The pane takes over the id of the row it inserted; the second store() below must update that
    // row instead of adding another.
    QCOMPARE(pane.id(), id);
    // Untouched fields are empty texts, not NULL; the address is kept as typed.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT CONCAT(givenName, '|', email) FROM sorvanite_users WHERE id=%1").arg(id)).toString(),
             QStringLiteral("|no at sign here"));

    pane.setGivenName(QStringLiteral("Carol"));
    QVERIFY(pane.store());
    QCOMPARE(errors.count(), 0);
    QCOMPARE(userRows(QStringLiteral("userName='carol'")), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT givenName FROM sorvanite_users WHERE id=%1").arg(id)).toString(),
             QStringLiteral("Carol"));
}

void TestEditUser::updateKeepsLogin()
{
    // Declared before the pane, which gets a plain pointer to it, so that the model is destroyed
    // last.
    QSqlQueryModel model;
    QVERIFY(defaultConnection().open());
    model.setQuery(QStringLiteral("SELECT * FROM sorvanite_users ORDER BY id"), defaultConnection());
    EditUserDetailsWidget pane;
    pane.setModel(&model);
    // Row 1 by id is Miller, whose login "root" is the current user's.
    pane.setItem(model.index(1, 0));
    QCOMPARE(pane.name(), QStringLiteral("Miller"));
    QCOMPARE(pane.email(), QStringLiteral("anna@example.org"));
    // The own login's row keeps its login field editable, but an update never
    // writes the login.
    QVERIFY(!field(&pane, "userNameEdit")->isReadOnly());
    field(&pane, "userNameEdit")->setText(QStringLiteral("someoneelse"));
    pane.setName(QStringLiteral("Miller-Born"));
    pane.setEmail(QString());
    QVERIFY(pane.store());
    // The connection was open before store(), so it must still be open afterwards.
    QVERIFY(defaultConnection().isOpen());

    QCOMPARE(userRows(), 2);
    // The given name was not touched, the login is still "root" despite the typed text, and the
    // cleared address is an empty text after the last bar.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT CONCAT(name, '|', givenName, '|', userName, '|', email)"
                                         " FROM sorvanite_users WHERE id=%1").arg(pane.id())).toString(),
             QStringLiteral("Miller-Born|Anna|root|"));
}

void TestEditUser::paneStoreFailures_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("error");

    QTest::newRow("no connection") << "connection" << "Can not connect to database";
    QTest::newRow("statement fails") << "table" << "Creation or update of user failed!\n";
}

void TestEditUser::paneStoreFailures()
{
    QFETCH(QString, breakage);
    QFETCH(QString, error);

    // One row breaks the statement, the other the connection. A QSqlDatabase is a handle, so the
    // name set on the returned copy applies to the default connection itself, but only from its
    // next opening.
    if (breakage == QLatin1String("table"))
        QVERIFY(m_db->exec(QStringLiteral("RENAME TABLE sorvanite_users TO broken")));
    else
        defaultConnection().setDatabaseName(QStringLiteral("no_such_db"));

    EditUserDetailsWidget pane;
    QSignalSpy errors(&pane, &VWidget::error);
    pane.setName(QStringLiteral("Doe"));
    QVERIFY(!pane.store());
    // A failed store must not leave an id behind; 0 stands for no stored user.
    QCOMPARE(pane.id(), 0u);
    QCOMPARE(errors.count(), 1);
    const QString text = errors.at(0).at(0).toString();
    if (breakage == QLatin1String("table")) {
        // The database's own text follows the first line.
        QVERIFY2(text.startsWith(error) && text.contains(QLatin1String("doesn't exist")), qPrintable(text));
        // The table needs its name back before userRows() can count it below.
        QVERIFY(m_db->exec(QStringLiteral("RENAME TABLE broken TO sorvanite_users")));
    } else {
        QCOMPARE(text, error);
    }
    QCOMPARE(userRows(), 2);
}

void TestEditUser::loginFieldReadOnly()
{
    EditUserDetailsWidget pane;
    QLineEdit* login = field(&pane, "userNameEdit");
    QVERIFY(!login->isReadOnly());

    // "root" is the login the tests connect with, so the field stays editable; any other login,
    // such as "bob", locks it.
    pane.setUserName(QStringLiteral("root"));
    QVERIFY(!login->isReadOnly());
    pane.setUserName(QStringLiteral("bob"));
    QVERIFY(login->isReadOnly());
    // Only clear() and setUserNameReadOnly() make it editable again.
    pane.setUserName(QStringLiteral("root"));
    QVERIFY(login->isReadOnly());
    pane.clear();
    QVERIFY(!login->isReadOnly());
    QCOMPARE(login->text(), QString());

    pane.setUserNameReadOnly(true);
    QVERIFY(login->isReadOnly());
    // Enabling with a name lifts the read-only state as well and fills in that name.
    pane.setEnabled(true, QStringLiteral("Preset"));
    QVERIFY(!login->isReadOnly());
    QCOMPARE(pane.name(), QStringLiteral("Preset"));
    // An empty login is not the current user's either, so setting it locks the field.
    pane.setUserName(QString());
    QVERIFY(login->isReadOnly());
}

void TestEditUser::editorList()
{
    EditUser editor;
    QCOMPARE(editor.objectName(), QStringLiteral("editUser"));
    QCOMPARE(editor.windowTitle(), QStringLiteral("Add / Edit User"));
    QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("listLabel"))->text(), QStringLiteral("Existing User:"));
    QVERIFY(editor.findChild<QSplitter*>(QStringLiteral("editUserSplitter")));

    QTableView* table = editor.findChild<QTableView*>();
    QCOMPARE(visibleHeaders(table), QStringList({ "Name", "Given Name" }));
    // Column 1 holds the name. Miller stands above Smith although Smith was inserted first.
    QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("Miller"));
    QCOMPARE(table->model()->index(1, 1).data().toString(), QStringLiteral("Smith"));
}

void TestEditUser::editorNewAndEdit()
{
    EditUser editor;
    QSignalSpy errors(&editor, &VDialog::error);
    editor.show();
    // The click below is aimed at a cell's position, which needs the table shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QTableView* table = editor.findChild<QTableView*>();
    QLineEdit* login = field(&editor, "userNameEdit");

    // Smith is someone else's login: shown read-only.
    const QModelIndex smith = table->model()->index(1, 1);
    // Item views take mouse events on their viewport, and visualRect() is in viewport coordinates.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(smith).center());
    QCOMPARE(editor.selectedName(), QStringLiteral("Smith"));
    click(&editor, "editButton");
    QCOMPARE(login->text(), QStringLiteral("bob"));
    QVERIFY(login->isReadOnly());

    // New takes the filter text over as the name, and must also clear bob's login and its
    // read-only state.
    field(&editor, "filterEdit")->setText(QStringLiteral("Doe"));
    click(&editor, "newButton");
    QCOMPARE(field(&editor, "nameEdit")->text(), QStringLiteral("Doe"));
    QCOMPARE(login->text(), QString());
    QVERIFY(!login->isReadOnly());
    field(&editor, "givenNameEdit")->setText(QStringLiteral("Jane"));
    click(&editor, "saveButton");

    QCOMPARE(errors.count(), 0);
    // A user without a login of his own.
    QCOMPARE(userRows(QStringLiteral("name='Doe' AND givenName='Jane' AND userName=''")), 1);
    // Saving selects the new row in the dialog, which is why the next Edit needs no click in the
    // table.
    QCOMPARE(editor.selectedId(), m_db->scalar(QStringLiteral("SELECT id FROM sorvanite_users WHERE name='Doe'")).toUInt());
    QCOMPARE(editor.selectedGivenName(), QStringLiteral("Jane"));

    // Edit the stored row: an update, not a second insert.
    click(&editor, "editButton");
    field(&editor, "emailEdit")->setText(QStringLiteral("jane@example.org"));
    click(&editor, "saveButton");
    QCOMPARE(errors.count(), 0);
    // Two users from init() and Jane make 3; a second insert would make 4.
    QCOMPARE(userRows(), 3);
    QCOMPARE(userRows(QStringLiteral("email='jane@example.org'")), 1);
}

void TestEditUser::editorPicker()
{
    // The text given to the constructor preselects a user: "mil" finds Miller, regardless of case.
    EditUser picker(QStringLiteral("mil"));
    QSignalSpy errors(&picker, &VDialog::error);
    QCOMPARE(picker.selectedName(), QStringLiteral("Miller"));
    QCOMPARE(picker.selectedGivenName(), QStringLiteral("Anna"));
    click(&picker, "okButton");
    QCOMPARE(picker.result(), int(QDialog::Accepted));

    EditUser none;
    QSignalSpy noneErrors(&none, &VDialog::error);
    // With nothing selected, Ok reports an error, and the selection stays at id 0 with an empty
    // name.
    click(&none, "okButton");
    QCOMPARE(noneErrors.count(), 1);
    QCOMPARE(noneErrors.at(0).at(0).toString(), QStringLiteral("Please select a user or press Cancel to abort"));
    QCOMPARE(none.selectedId(), 0u);
    QCOMPARE(none.selectedName(), QString());

    // A failure of the pane reaches the dialog's own error signal.
    click(&none, "newButton");
    click(&none, "saveButton");
    QCOMPARE(noneErrors.count(), 2);
    QCOMPARE(noneErrors.at(1).at(0).toString(), QStringLiteral("Please enter your name"));
    // Checked last, so it covers the picker's Ok and shows that the other dialog's errors did not
    // reach this one.
    QCOMPARE(errors.count(), 0);
}

QTEST_MAIN(TestEditUser)
#include "tst_edituser.moc"
