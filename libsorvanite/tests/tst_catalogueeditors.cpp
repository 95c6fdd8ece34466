/*
 * Drives the genre and role editors the way a user would, by typing, clicking and pressing keys on
 * their child widgets, and then checks both what the dialogs show and what the catalogue tables
 * hold. Qt Test calls init and cleanup around each data row, so a row starts from its own settings
 * sandbox and a freshly filled database. The helpers turn a kind, "genres" or "roles", into a
 * dialog and its table, and find widgets by object name or type. Dialogs are locals of the test
 * functions and so are gone before cleanup drops the database.
 */
#include "dialoganswerer.h"
#include "settingssandbox.h"
#include "testdatabase.h"
#include <catalogue.h>

#include "widgets/detailswidgetnamedesc.h"
#include "widgets/editgenres.h"
#include "widgets/editroles.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const char* const genresTable = "sorvanite_genres";
const char* const rolesTable = "sorvanite_materialpersonsroles";

// Both catalogues, the genres filled so that names contain each other and
// regular-expression characters.
bool fillCatalogues(const SorvTest::TestDatabase& db)
{
    // Tests count on these rows: seven genres and two roles. "Rock" occurs in three names, and
    // LoXFi is there because a dot read as a pattern would match it as well as Lo.Fi. The && stops
    // at the first insert that fails, and the caller gets false.
    return db.exec(QStringLiteral("INSERT INTO sorvanite_genres (name, description) VALUES"
                                  " ('Rock', 'Loud'), ('Jazz', 'Swing'), ('Hard Rock', ''), ('Rock and Roll', NULL),"
                                  " ('Lo.Fi', ''), ('LoXFi', ''), ('Star*Pop', '')"))
        && db.exec(QStringLiteral("INSERT INTO sorvanite_materialpersonsroles (name, description) VALUES"
                                  " ('Author', 'Wrote it'), ('Composer', '')"));
}

// Hands out a dialog without a parent, so the caller owns it and puts it into a unique_ptr. Any
// kind other than "roles" gives the genre editor, the same fallback as in tableOf, which keeps
// dialog and table paired. The preset ends up as the text of the filter line.
EditDialog* makeEditor(const QString& kind, const QString& preset = QString())
{
    if (kind == QLatin1String("roles"))
        return new EditRoles(preset);
    return new EditGenres(preset);
}

// The name is spliced into the SQL text with arg(), because a table name cannot be a bound value.
QString tableOf(const QString& kind)
{
    return QLatin1String(kind == QLatin1String("roles") ? rolesTable : genresTable);
}

// Gives null when no descendant has both this type and this object name. Callers use the result at
// once, so the names passed in have to follow the object names the dialogs set.
template <typename T>
T* part(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QLatin1String(name));
}

// Searches by type alone, so it suits dialogs that hold one QListView. The base class is enough
// for the focus, current index and viewport that onlyClickSelects needs.
QAbstractItemView* listOf(QWidget* dialog)
{
    return dialog->findChild<QListView*>();
}

// The names the list shows, top to bottom.
QStringList listed(QWidget* dialog)
{
    // Rows are read through the view's own model and model column, so the result has the filtering
    // and the order that the user sees, not those of the table.
    QListView* list = dialog->findChild<QListView*>();
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names << list->model()->index(row, list->modelColumn()).data().toString();
    return names;
}

// Compares the whole name, case included, and gives the first match, so "Rock" does not find "Hard
// Rock". Without a match the index is invalid.
QModelIndex rowNamed(QWidget* dialog, const QString& name)
{
    QListView* list = dialog->findChild<QListView*>();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, list->modelColumn());
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

// The id is asked of the concrete editor. Whatever is not an EditGenres is taken for an EditRoles
// without a further check, so only dialogs from makeEditor may be passed. Zero stands for no
// selection.
unsigned selectedId(EditDialog* dialog)
{
    if (auto* genres = qobject_cast<EditGenres*>(dialog))
        return genres->selectedId();
    return qobject_cast<EditRoles*>(dialog)->selectedId();
}

QString selectedName(EditDialog* dialog)
{
    if (auto* genres = qobject_cast<EditGenres*>(dialog))
        return genres->selectedName();
    return qobject_cast<EditRoles*>(dialog)->selectedName();
}

// QPushButton::click() works on a dialog that is not shown, but does nothing on a disabled button.
// A test that clicks a button too early therefore goes on with an unchanged dialog and fails only
// at a later check.
void click(QWidget* dialog, const char* button)
{
    part<QPushButton>(dialog, button)->click();
}

// A dialog that builds without a list or without a pane.
class BareDialog : public EditDialog
{
public:
    using EditDialog::filter;
    using EditDialog::selectionChanged;
    // Passes null for whichever part is left out. A part that is created gets the dialog as its
    // parent, so it is deleted with the dialog even if setupUi makes no use of it.
    void build(bool withView, bool withPane)
    {
        setObjectName(QStringLiteral("bare"));
        setupUi(withView ? new QListView(this) : nullptr, withPane ? new DetailsWidgetNameDesc(this) : nullptr,
                QStringLiteral("x"));
    }

protected:
    // Empty because the one test that uses this class saves nothing.
    void store() override {}
};

}

// A slot whose name ends in _data supplies the rows for the slot of the same name without the
// ending; QFETCH reads the columns back by name and type, so both must agree with addColumn.
class TestCatalogueEditors : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void filterList_data();
    void filterList();
    void onlyClickSelects();
    void okAndCancel_data();
    void okAndCancel();
    void newTakesFilterText_data();
    void newTakesFilterText();
    void storeInserts_data();
    void storeInserts();
    void storeUpdatesSelectedRow();
    void storeRefuses_data();
    void storeRefuses();
    void connectionLeftAsFound_data();
    void connectionLeftAsFound();
    void unreachableDatabase();
    void dialogTexts_data();
    void dialogTexts();
    void splitterStateKept_data();
    void splitterStateKept();
    void nameDescPane_data();
    void nameDescPane();
    void incompleteSetupBuildsNothing();

private:
    // Declared before m_db, so that even without cleanup the database would be destroyed first and
    // the settings last.
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
};

void TestCatalogueEditors::init()
{
    // The sandbox comes first, so that whatever the database and the dialogs read or write in
    // QSettings already goes there.
    m_settings.reset(new SorvTest::SettingsSandbox(QStringLiteral("tst_catalogueeditors")));
    m_db.reset(new SorvTest::TestDatabase);
    SORV_REQUIRE_CATALOGUE(*m_db);
    // When this fails, init fails, and Qt Test does not run the test function for that row.
    QVERIFY(fillCatalogues(*m_db));
}

// Takes things down in the reverse order of init. Qt Test also calls it after a failed test, so
// the next row does not inherit changed tables or splitter settings.
void TestCatalogueEditors::cleanup()
{
    m_db.reset();
    m_settings.reset();
}

void TestCatalogueEditors::filterList_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("selected");

    // The order differs from that of the inserts, where Rock comes first, so this row also proves
    // the sorting.
    QTest::newRow("empty shows all, sorted") << ""
        << QStringList { "Hard Rock", "Jazz", "Lo.Fi", "LoXFi", "Rock", "Rock and Roll", "Star*Pop" } << "";
    // Three names match, so none is selected: a filter selects a row only when it leaves exactly
    // one.
    QTest::newRow("anywhere, any case") << "rOCK" << QStringList { "Hard Rock", "Rock", "Rock and Roll" } << "";
    QTest::newRow("one match selects it") << "jaz" << QStringList { "Jazz" } << "Jazz";
    // Read as a regular expression, "o.f" would match LoXFi too; two rows would be left and
    // nothing selected.
    QTest::newRow("dot is literal") << "o.f" << QStringList { "Lo.Fi" } << "Lo.Fi";
    QTest::newRow("asterisk is literal") << "*" << QStringList { "Star*Pop" } << "Star*Pop";
    QTest::newRow("no match") << "blues" << QStringList() << "";
}

void TestCatalogueEditors::filterList()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    QFETCH(QString, selected);

    // keyClicks sends one key at a time, so the line passes through each prefix. With "o.f", six
    // names contain "o", and Lo.Fi is the only one left from "o." on. The end result must equal
    // that of the preset, which arrives in one piece.
    std::unique_ptr<EditDialog> dialog(makeEditor(QStringLiteral("genres")));
    // Typed into the filter line, and once more as a preset of a picker.
    QTest::keyClicks(part<QLineEdit>(dialog.get(), "filterEdit"), filter);
    std::unique_ptr<EditDialog> picker(makeEditor(QStringLiteral("genres"), filter));

    for (EditDialog* d : { dialog.get(), picker.get() }) {
        QCOMPARE(part<QLineEdit>(d, "filterEdit")->text(), filter);
        QCOMPARE(listed(d), shown);
        QCOMPARE(selectedName(d), selected);
        QCOMPARE(part<QLineEdit>(d, "nameEdit")->text(), selected);
        // Selecting a row only shows it: Edit becomes available, while Save and the pane stay
        // disabled until Edit or New is clicked.
        QCOMPARE(part<QPushButton>(d, "editButton")->isEnabled(), !selected.isEmpty());
        QVERIFY(!part<QPushButton>(d, "saveButton")->isEnabled());
        QVERIFY(!part<DetailsWidgetNameDesc>(d, "DetailsWidgetNameDesc")->isEnabled());
    }
}

void TestCatalogueEditors::onlyClickSelects()
{
    std::unique_ptr<EditDialog> dialog(makeEditor(QStringLiteral("genres")));
    dialog->show();
    // The list needs its real layout before visualRect gives a place that a mouse click can hit.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QAbstractItemView* list = listOf(dialog.get());

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    // A valid current index proves that the keys did reach the list, so the empty selection
    // checked next is not just the result of lost key events.
    QVERIFY(list->currentIndex().isValid());
    QCOMPARE(selectedId(dialog.get()), 0u);
    QCOMPARE(part<QLineEdit>(dialog.get(), "nameEdit")->text(), QString());
    QVERIFY(!part<QPushButton>(dialog.get(), "editButton")->isEnabled());

    const QModelIndex jazz = rowNamed(dialog.get(), QStringLiteral("Jazz"));
    // Item views take mouse events on their viewport, and visualRect is in viewport coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(jazz).center());
    QCOMPARE(selectedName(dialog.get()), QStringLiteral("Jazz"));
    // Checks the id against the table, since a name can be right while the id belongs to another
    // row, for instance if a sorted row were mapped to the wrong source row.
    QCOMPARE(selectedId(dialog.get()), m_db->scalar(QStringLiteral("SELECT id FROM sorvanite_genres WHERE name='Jazz'")).toUInt());
    QCOMPARE(part<QLineEdit>(dialog.get(), "nameEdit")->text(), QStringLiteral("Jazz"));
    QCOMPARE(part<QPlainTextEdit>(dialog.get(), "descriptionEdit")->toPlainText(), QStringLiteral("Swing"));
    QVERIFY(part<QPushButton>(dialog.get(), "editButton")->isEnabled());
    QVERIFY(!part<QPushButton>(dialog.get(), "saveButton")->isEnabled());
    QVERIFY(!part<DetailsWidgetNameDesc>(dialog.get(), "DetailsWidgetNameDesc")->isEnabled());
}

void TestCatalogueEditors::okAndCancel_data()
{
    QTest::addColumn<bool>("editMode");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("error");

    const QString refusal = QStringLiteral("Please select a genres or press Cancel to abort");
    // The results are cast to int because exec() returns an int and QCOMPARE wants both sides to
    // be of one type.
    QTest::newRow("picker, preset with one match") << false << "jazz" << "okButton" << int(QDialog::Accepted) << "Jazz" << "";
    // "rock" leaves three rows and so no selection. Ok is refused, and the result is that of the
    // Cancel that follows.
    QTest::newRow("picker, nothing selected") << false << "rock" << "okButton" << int(QDialog::Rejected) << "" << refusal;
    QTest::newRow("picker, cancel drops the choice") << false << "jazz" << "cancelButton" << int(QDialog::Rejected) << "" << "";
    // In edit mode Ok merely closes the dialog, so it needs no selection and reports no choice.
    QTest::newRow("edit mode, nothing selected") << true << "" << "okButton" << int(QDialog::Accepted) << "" << "";
    // "Blues" matches no genre. okAndCancel also takes this preset as its cue to click New before
    // the button under test.
    QTest::newRow("edit mode, unsaved new row") << true << "Blues" << "okButton" << int(QDialog::Accepted) << "" << "";
}

void TestCatalogueEditors::okAndCancel()
{
    QFETCH(bool, editMode);
    QFETCH(QString, preset);
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(QString, chosen);
    QFETCH(QString, error);

    std::unique_ptr<EditDialog> dialog(makeEditor(QStringLiteral("genres"), preset));
    if (editMode)
        dialog->setEditMode();
    QSignalSpy errors(dialog.get(), &VDialog::error);
    bool stayedOpen = false;

    SorvTest::DialogAnswerer answerer;
    // exec() blocks until the dialog closes, so the clicks have to come from this callback, which
    // runs while the dialog is open. It captures locals by reference, which outlive the exec()
    // call below.
    answerer.answerWith([&](QWidget* shown) {
        if (preset == QLatin1String("Blues"))
            click(shown, "newButton");
        // The byte array from toLatin1() lives until the end of this statement, so the pointer
        // stays valid throughout the click.
        click(shown, button.toLatin1().constData());
        // A refused Ok leaves the dialog open; the user then cancels.
        stayedOpen = shown->isVisible();
        if (stayedOpen)
            click(shown, "cancelButton");
    });
    QCOMPARE(dialog->exec(), result);
    QCOMPARE(stayedOpen, !error.isEmpty());
    QCOMPARE(errors.count(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(errors.at(0).at(0).toString(), error);
    QCOMPARE(selectedName(dialog.get()), chosen);
    QCOMPARE(selectedId(dialog.get()) != 0, !chosen.isEmpty());
    // Still the seven genres of fillCatalogues: the unsaved "Blues" row must leave no trace in the
    // table, whichever way the dialog was closed.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_genres")).toInt(), 7);
}

void TestCatalogueEditors::newTakesFilterText_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("name");

    QTest::newRow("filter text") << "Jazzy" << "Jazzy";
    QTest::newRow("empty filter") << "" << "";
    // The single match was selected; New still starts an empty row of that name.
    QTest::newRow("filter with one match") << "Jazz" << "Jazz";
}

void TestCatalogueEditors::newTakesFilterText()
{
    QFETCH(QString, filter);
    QFETCH(QString, name);

    std::unique_ptr<EditDialog> dialog(makeEditor(QStringLiteral("genres"), filter));
    click(dialog.get(), "newButton");

    QCOMPARE(part<QLineEdit>(dialog.get(), "nameEdit")->text(), name);
    // With the filter "Jazz" the pane showed "Swing" before the click, so this proves that New
    // clears the description and does not copy the selected row.
    QCOMPARE(part<QPlainTextEdit>(dialog.get(), "descriptionEdit")->toPlainText(), QString());
    QVERIFY(part<DetailsWidgetNameDesc>(dialog.get(), "DetailsWidgetNameDesc")->isEnabled());
    QVERIFY(part<QPushButton>(dialog.get(), "saveButton")->isEnabled());
    QVERIFY(!part<QPushButton>(dialog.get(), "editButton")->isEnabled());
    // With no id selected, a Save from here has to insert a row; a leftover id would make it
    // overwrite Jazz.
    QCOMPARE(selectedId(dialog.get()), 0u);
}

void TestCatalogueEditors::storeInserts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    // The number of rows listed after the Save, when the filter holds the saved name. The new row
    // is selected only if this is 1, which is what the next column says.
    QTest::addColumn<int>("matching");
    QTest::addColumn<bool>("selected");

    QTest::newRow("genre") << "genres" << "Blues" << 1 << true;
    QTest::newRow("role") << "roles" << "Conductor" << 1 << true;
    // "Rock and Roll" has blanks, but no three in a row, so the filter of three blanks leaves just
    // the new entry.
    QTest::newRow("blanks only, as typed") << "genres" << "   " << 1 << true;
    // Rock is contained in Hard Rock and Rock and Roll, and exists already.
    QTest::newRow("name inside other names") << "genres" << "Rock" << 4 << false;
    // The one Author of fillCatalogues and the new one make two matches, so neither is selected.
    QTest::newRow("existing role again") << "roles" << "Author" << 2 << false;
}

void TestCatalogueEditors::storeInserts()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(int, matching);
    QFETCH(bool, selected);

    const QString table = tableOf(kind);
    const int before = m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    std::unique_ptr<EditDialog> dialog(makeEditor(kind));
    QSignalSpy errors(dialog.get(), &VDialog::error);

    // New has to come before the texts are set, because it puts the filter text, empty here, into
    // the name and clears the description.
    click(dialog.get(), "newButton");
    part<QLineEdit>(dialog.get(), "nameEdit")->setText(name);
    part<QPlainTextEdit>(dialog.get(), "descriptionEdit")->setPlainText(QStringLiteral("new one"));
    click(dialog.get(), "saveButton");

    QCOMPARE(errors.count(), 0);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), before + 1);
    // The inserts give no ids, so the newest row is the one with the highest id.
    const unsigned newId = m_db->scalar(QStringLiteral("SELECT MAX(id) FROM %1").arg(table)).toUInt();
    // The brackets show where the name begins and ends. For the blank name the result must be "[
    // ]new one"; a trimmed name would give "[]new one".
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT CONCAT('[', name, ']', description) FROM %1 WHERE id=%2").arg(table).arg(newId)).toString(),
             QStringLiteral("[%1]new one").arg(name));

    QCOMPARE(part<QLineEdit>(dialog.get(), "filterEdit")->text(), name);
    QCOMPARE(listed(dialog.get()).count(), matching);
    QCOMPARE(selectedId(dialog.get()), selected ? newId : 0u);
    QVERIFY(!part<QPushButton>(dialog.get(), "saveButton")->isEnabled());
    QVERIFY(!part<DetailsWidgetNameDesc>(dialog.get(), "DetailsWidgetNameDesc")->isEnabled());
}

void TestCatalogueEditors::storeUpdatesSelectedRow()
{
    const unsigned jazz = m_db->scalar(QStringLiteral("SELECT id FROM sorvanite_genres WHERE name='Jazz'")).toUInt();
    // The preset leaves one match, which selects Jazz and thereby enables the Edit button clicked
    // next.
    std::unique_ptr<EditDialog> dialog(makeEditor(QStringLiteral("genres"), QStringLiteral("Jazz")));
    click(dialog.get(), "editButton");
    QVERIFY(part<DetailsWidgetNameDesc>(dialog.get(), "DetailsWidgetNameDesc")->isEnabled());
    QCOMPARE(part<QLineEdit>(dialog.get(), "nameEdit")->text(), QStringLiteral("Jazz"));
    part<QLineEdit>(dialog.get(), "nameEdit")->setText(QStringLiteral("Cool Jazz"));
    part<QPlainTextEdit>(dialog.get(), "descriptionEdit")->setPlainText(QString());
    click(dialog.get(), "saveButton");

    // An unchanged count shows that Save updated the row and did not insert a second one.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_genres")).toInt(), 7);
    // CONCAT gives NULL if any part is NULL, so "Cool Jazz|" also proves that the cleared
    // description was stored as an empty string and not as NULL.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT CONCAT(name, '|', description) FROM sorvanite_genres WHERE id=%1").arg(jazz)).toString(),
             QStringLiteral("Cool Jazz|"));
    QCOMPARE(listed(dialog.get()), QStringList { "Cool Jazz" });
    QCOMPARE(selectedId(dialog.get()), jazz);
}

void TestCatalogueEditors::storeRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    // What is broken before the Save: "table" renames the editor's table away, "connection" points
    // the default connection at a database that does not exist, and empty leaves both alone.
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty genre name") << "genres" << "" << "" << "An empty name is not allowed!";
    QTest::newRow("empty role name") << "roles" << "" << "" << "An empty name is not allowed!";
    // For a failing statement the expected text is only the beginning of the message, as the
    // server's own words follow it.
    QTest::newRow("genre statement fails") << "genres" << "Blues" << "table"
        << "Could not add or update genres Blues\nError: ";
    QTest::newRow("role statement fails") << "roles" << "Conductor" << "table"
        << "Could not create or update role Conductor\nError: ";
    QTest::newRow("no connection") << "genres" << "Blues" << "connection" << "Could not connect to database";
}

void TestCatalogueEditors::storeRefuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, breakage);
    QFETCH(QString, error);

    std::unique_ptr<EditDialog> dialog(makeEditor(kind));
    QSignalSpy errors(dialog.get(), &VDialog::error);
    // The list and the row count are taken before anything is broken, so that the checks at the
    // end compare with the intact catalogue.
    const QStringList before = listed(dialog.get());
    const int rows = m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tableOf(kind))).toInt();

    // Without its table the statement fails on the server.
    if (breakage == QLatin1String("table"))
        QVERIFY(m_db->exec(QStringLiteral("RENAME TABLE %1 TO broken").arg(tableOf(kind))));
    // A QSqlDatabase is a handle to a shared connection, so a change made on this temporary
    // reaches the dialog too. The false keeps the call from opening the connection; the new name
    // takes effect when it is next opened.
    if (breakage == QLatin1String("connection"))
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).setDatabaseName(QStringLiteral("no_such_db"));

    click(dialog.get(), "newButton");
    part<QLineEdit>(dialog.get(), "nameEdit")->setText(name);
    click(dialog.get(), "saveButton");

    QCOMPARE(errors.count(), 1);
    const QString text = errors.at(0).at(0).toString();
    if (breakage == QLatin1String("table")) {
        QVERIFY2(text.startsWith(error), qPrintable(text));
        // This is the server's wording for an unknown table, so it shows that the cause is passed
        // on to the user.
        QVERIFY2(text.contains(QLatin1String("doesn't exist")), qPrintable(text));
        // The table gets its name back here because the row count below reads it under the old
        // name.
        QVERIFY(m_db->exec(QStringLiteral("RENAME TABLE broken TO %1").arg(tableOf(kind))));
    } else {
        QCOMPARE(text, error);
    }
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tableOf(kind))).toInt(), rows);
    QCOMPARE(listed(dialog.get()), before);
    // The user can correct and save again.
    QVERIFY(part<QPushButton>(dialog.get(), "saveButton")->isEnabled());
    QVERIFY(part<DetailsWidgetNameDesc>(dialog.get(), "DetailsWidgetNameDesc")->isEnabled());
    QCOMPARE(part<QLineEdit>(dialog.get(), "nameEdit")->text(), name);
    // A failed Save, too, has to leave the default connection closed, as it was before.
    QVERIFY(!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());
}

void TestCatalogueEditors::connectionLeftAsFound_data()
{
    QTest::addColumn<bool>("openBefore");
    QTest::newRow("closed") << false;
    QTest::newRow("open") << true;
}

void TestCatalogueEditors::connectionLeftAsFound()
{
    QFETCH(bool, openBefore);

    // This handle shares the connection with the dialog, so isOpen() reports what the dialog did
    // to it.
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    if (openBefore)
        QVERIFY(db.open());
    std::unique_ptr<EditDialog> dialog(makeEditor(QStringLiteral("roles")));
    QCOMPARE(db.isOpen(), openBefore);
    // The list stays readable after the loading connection was closed again.
    QCOMPARE(listed(dialog.get()), QStringList({ "Author", "Composer" }));

    click(dialog.get(), "newButton");
    part<QLineEdit>(dialog.get(), "nameEdit")->setText(QStringLiteral("Arranger"));
    click(dialog.get(), "saveButton");
    QCOMPARE(db.isOpen(), openBefore);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialpersonsroles")).toInt(), 3);
    // The Save left "Arranger" in the filter, which would hide the other two roles.
    part<QLineEdit>(dialog.get(), "filterEdit")->clear();
    QCOMPARE(listed(dialog.get()), QStringList({ "Arranger", "Author", "Composer" }));
}

void TestCatalogueEditors::unreachableDatabase()
{
    // Set before the dialog is built, so that already its first loading of the list fails.
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).setDatabaseName(QStringLiteral("no_such_db"));
    std::unique_ptr<EditDialog> dialog(makeEditor(QStringLiteral("genres"), QStringLiteral("Jazz")));
    QSignalSpy errors(dialog.get(), &VDialog::error);

    QVERIFY(!part<QLineEdit>(dialog.get(), "filterEdit")->isEnabled());
    QCOMPARE(listed(dialog.get()), QStringList());
    // The spy is attached after the constructor, so this covers errors from then on, not any sent
    // while the dialog was being built.
    QCOMPARE(errors.count(), 0);

    // New works even without a loaded list; the failure is reported only when Save needs the
    // connection.
    click(dialog.get(), "newButton");
    QVERIFY(part<DetailsWidgetNameDesc>(dialog.get(), "DetailsWidgetNameDesc")->isEnabled());
    part<QLineEdit>(dialog.get(), "nameEdit")->setText(QStringLiteral("Blues"));
    click(dialog.get(), "saveButton");
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Could not connect to database"));
}

void TestCatalogueEditors::dialogTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("noSelection");

    QTest::newRow("genres") << "genres" << "editGenres" << "Add / Edit Genres" << "Existing Genres"
                            << "Please select a genres or press Cancel to abort";
    QTest::newRow("roles") << "roles" << "editRoles" << "Add / Edit Roles" << ""
                           << "Please select a role or press Cancel to abort";
}

void TestCatalogueEditors::dialogTexts()
{
    QFETCH(QString, kind);
    QFETCH(QString, objectName);
    QFETCH(QString, title);
    QFETCH(QString, caption);
    QFETCH(QString, noSelection);

    std::unique_ptr<EditDialog> dialog(makeEditor(kind));
    QSignalSpy errors(dialog.get(), &VDialog::error);
    QCOMPARE(dialog->objectName(), objectName);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(part<QLabel>(dialog.get(), "listLabel")->text(), caption);
    QCOMPARE(part<QLabel>(dialog.get(), "detailsLabel")->text(), QStringLiteral("Details"));
    QCOMPARE(part<QLabel>(dialog.get(), "filterLabel")->text(), QStringLiteral("Filter:"));
    // The splitter is named after the dialog's object name, and the settings keys in
    // splitterStateKept_data contain the same name.
    QVERIFY(dialog->findChild<QSplitter*>(objectName + QLatin1String("Splitter")));
    // The dialog is in picker mode with nothing selected, so Ok is refused and the refusal is the
    // one error counted.
    click(dialog.get(), "okButton");
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), noSelection);
}

void TestCatalogueEditors::splitterStateKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accept");

    QTest::newRow("genres, destroyed") << "genres" << "geometries/editGenresSplitter" << false;
    QTest::newRow("roles, closed with Ok") << "roles" << "geometries/editRolesSplitter" << true;
}

void TestCatalogueEditors::splitterStateKept()
{
    QFETCH(QString, kind);
    QFETCH(QString, key);
    QFETCH(bool, accept);

    QList<int> chosen;
    QList<int> defaults;
    {
        std::unique_ptr<EditDialog> dialog(makeEditor(kind));
        // Both dialogs get the same size, since splitter sizes are pixels and could not be
        // compared otherwise.
        dialog->resize(600, 400);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QSplitter* splitter = dialog->findChild<QSplitter*>();
        defaults = splitter->sizes();
        const int total = defaults.at(0) + defaults.at(1);
        // The second part is the rest and not four fifths, so integer division loses nothing: a
        // total of 583 gives 116 and 467.
        splitter->setSizes({ total / 5, total - total / 5 });
        // Read back because the splitter may adjust the request to the minimum sizes of its parts.
        chosen = splitter->sizes();
        // If the sizes equalled the defaults, the second dialog would pass without restoring
        // anything.
        QVERIFY(chosen != defaults);
        QVERIFY(!QSettings().contains(key));
        if (accept) {
            // Edit mode lets Ok close the dialog although nothing is selected.
            dialog->setEditMode();
            click(dialog.get(), "okButton");
            QVERIFY(!dialog->isVisible());
        }
    }
    // By now the dialog is destroyed, as the block has ended, and its state must have been
    // written.
    QVERIFY(QSettings().contains(key));

    std::unique_ptr<EditDialog> again(makeEditor(kind));
    again->resize(600, 400);
    again->show();
    QVERIFY(QTest::qWaitForWindowExposed(again.get()));
    QCOMPARE(again->findChild<QSplitter*>()->sizes(), chosen);
}

void TestCatalogueEditors::nameDescPane_data()
{
    QTest::addColumn<int>("nameColumn");
    QTest::addColumn<int>("descriptionColumn");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    QTest::newRow("both columns") << 0 << 1 << 1 << "Jazz" << "Swing";
    QTest::newRow("columns swapped") << 1 << 0 << 0 << "Loud" << "Rock";
    // One column outside the model empties both fields, even though the description column is
    // valid here. The next row does the same with column 2 of a model that has columns 0 and 1.
    QTest::newRow("name column -1") << -1 << 1 << 0 << "" << "";
    QTest::newRow("description column beyond") << 0 << 2 << 0 << "" << "";
    QTest::newRow("invalid index") << 0 << 1 << -1 << "" << "";
}

void TestCatalogueEditors::nameDescPane()
{
    QFETCH(int, nameColumn);
    QFETCH(int, descriptionColumn);
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(QString, description);

    QStandardItemModel model(0, 2);
    model.appendRow({ new QStandardItem(QStringLiteral("Rock")), new QStandardItem(QStringLiteral("Loud")) });
    model.appendRow({ new QStandardItem(QStringLiteral("Jazz")), new QStandardItem(QStringLiteral("Swing")) });

    DetailsWidgetNameDesc pane;
    pane.setup(&model, nameColumn, descriptionColumn);
    // Without this text a setItem that did nothing would pass the rows that expect empty fields.
    part<QLineEdit>(&pane, "nameEdit")->setText(QStringLiteral("left over"));
    pane.setItem(row < 0 ? QModelIndex() : model.index(row, 0));
    QCOMPARE(pane.name(), name);
    QCOMPARE(pane.description(), description);

    // Enabling with a name starts a new entry: the name is replaced and the description of the row
    // shown before is cleared.
    pane.setEnabled(true, QStringLiteral("Preset"));
    QCOMPARE(pane.name(), QStringLiteral("Preset"));
    QCOMPARE(pane.description(), QString());
    QVERIFY(pane.isEnabled());
    pane.setEnabled(false);
    QCOMPARE(pane.name(), QString());
    QVERIFY(!pane.isEnabled());
}

void TestCatalogueEditors::incompleteSetupBuildsNothing()
{
    // One pass has only the pane and the other only the list, since the second argument is the
    // negated first.
    for (bool withView : { false, true }) {
        BareDialog dialog;
        dialog.build(withView, !withView);
        QVERIFY(!dialog.findChild<QSplitter*>());
        QVERIFY(!dialog.findChild<QLineEdit*>(QStringLiteral("filterEdit")));
        // Filtering, selecting and closing must cope with the widgets that were not built; getting
        // through these calls without a crash is the check.
        dialog.filter(QStringLiteral("Rock"));
        dialog.selectionChanged(QModelIndex());
        dialog.close();
    }
}

QTEST_MAIN(TestCatalogueEditors)
#include "tst_catalogueeditors.moc"
