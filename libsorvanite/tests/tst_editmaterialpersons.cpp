/*
 * Runs the dialog that lists, filters, adds and edits material persons, and the input pane inside
 * it, against a database with four persons. The tests work the dialog as a user would, finding
 * fields and buttons by object name, and then compare the visible list, the selected person and
 * the rows in the table. The settings sandbox is made before the database and released after it,
 * and the persons are inserted anew for each data row. Failures are provoked by renaming the table
 * or by pointing the connection at a missing database, and are read from the dialog's error
 * signal.
 */
#include "dialoganswerer.h"
#include "settingssandbox.h"
#include "testdatabase.h"
#include <catalogue.h>

#include "widgets/editmaterialpersons.h"
#include "widgets/editmaterialpersonsdetailswidget.h"
#include "model/materialperson.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// Two persons share the name Bach and one has a NULL given name, which covers a filter with
// several matches and a row without a given name. Ids are left to the table, so tests that need
// one read it back.
bool addPersons(const SorvTest::TestDatabase& db)
{
    return db.exec(QStringLiteral("INSERT INTO sorvanite_materialpersons (name, givenName) VALUES"
                                  " ('Beethoven', 'Ludwig van'), ('Bach', 'Johann Sebastian'),"
                                  " ('Bach', 'Carl Philipp Emanuel'), ('Cage', NULL)"));
}

// The callers use the result unchecked, so the name must be that of a line edit below the widget.
QLineEdit* field(QWidget* widget, const char* name)
{
    return widget->findChild<QLineEdit*>(QLatin1String(name));
}

// QPushButton::click() does nothing on a disabled button, so a click works only where the dialog
// has enabled it.
void click(QWidget* dialog, const char* button)
{
    dialog->findChild<QPushButton*>(QLatin1String(button))->click();
}

// Its enabled state tells the tests whether a person is being entered: on after "newButton", off
// after a successful save, still on after a failed one.
QWidget* pane(QWidget* dialog)
{
    return dialog->findChild<EditMaterialPersonsDetailsWidget*>();
}

// The visible cells of the list, "name/givenName" a row.
QStringList listed(QWidget* dialog)
{
    QTableView* table = dialog->findChild<QTableView*>();
    QStringList rows;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            // Hidden columns are left out, so a row reads "Bach/Johann Sebastian", and a NULL
            // given name gives "Cage/".
            if (!table->isColumnHidden(column))
                cells << table->model()->index(row, column).data().toString();
        }
        rows << cells.join(QLatin1Char('/'));
    }
    return rows;
}

// Built from the names alone, with no id from the table, so a dialog that gets it has just the
// names to search by.
std::unique_ptr<MaterialPerson> person(const QString& name, const QString& givenName)
{
    std::unique_ptr<MaterialPerson> p(new MaterialPerson(nullptr, nullptr));
    p->setName(name, givenName, false);
    return p;
}

}

class TestEditMaterialPersons : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listAndFilter_data();
    void listAndFilter();
    void newFromPersonRecord_data();
    void newFromPersonRecord();
    void store_data();
    void store();
    void updateSelected();
    void picker();
    void personPane();

private:
    // The default condition 1 is true for each row, so rows() counts the whole table: 4 after
    // init(), 5 after a successful add.
    int rows(const QString& where = QStringLiteral("1")) const
    {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialpersons WHERE ") + where).toInt();
    }

    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
};

void TestEditMaterialPersons::init()
{
    m_settings.reset(new SorvTest::SettingsSandbox(QStringLiteral("tst_editmaterialpersons")));
    m_db.reset(new SorvTest::TestDatabase);
    SORV_REQUIRE_CATALOGUE(*m_db);
    QVERIFY(addPersons(*m_db));
}

void TestEditMaterialPersons::cleanup()
{
    m_db.reset();
    m_settings.reset();
}

void TestEditMaterialPersons::listAndFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("selected");

    QTest::newRow("all, by name") << ""
        << QStringList { "Bach/Johann Sebastian", "Bach/Carl Philipp Emanuel", "Beethoven/Ludwig van", "Cage/" } << "";
    // "BACH" finds "Bach", so case does not matter, and "thov" further down finds "Beethoven", so
    // a part from the middle is enough.
    QTest::newRow("name part") << "BACH" << QStringList { "Bach/Johann Sebastian", "Bach/Carl Philipp Emanuel" } << "";
    QTest::newRow("given name is not searched") << "Ludwig" << QStringList() << "";
    // A filter with exactly one match selects that person by itself, so this row alone expects a
    // selected name.
    QTest::newRow("one match") << "thov" << QStringList { "Beethoven/Ludwig van" } << "Beethoven";
}

void TestEditMaterialPersons::listAndFilter()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    QFETCH(QString, selected);

    EditMaterialPersons editor(filter);
    QCOMPARE(editor.objectName(), QStringLiteral("editMaterialPersons"));
    QCOMPARE(editor.windowTitle(), QStringLiteral("Add / Edit Material Persons"));
    QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("listLabel"))->text(), QStringLiteral("Existing Persons:"));
    QVERIFY(editor.findChild<QSplitter*>(QStringLiteral("editMaterialPersonsSplitter")));

    QTableView* table = editor.findChild<QTableView*>();
    QCOMPARE(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(table->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Given Name"));
    QVERIFY(table->isColumnHidden(0));
    // Rows of one name keep no particular order among themselves.
    const QStringList actual = listed(&editor);
    // Just the part before the slash is compared, so the two Bach rows may come in either order;
    // sorting both lists afterwards serves the same end.
    for (int row = 1; row < actual.count(); ++row)
        QVERIFY(actual.at(row - 1).section(QLatin1Char('/'), 0, 0) <= actual.at(row).section(QLatin1Char('/'), 0, 0));
    QStringList got = actual;
    QStringList want = shown;
    got.sort();
    want.sort();
    QCOMPARE(got, want);
    QCOMPARE(editor.selectedName(), selected);
    QCOMPARE(field(&editor, "nameEdit")->text(), selected);
}

void TestEditMaterialPersons::newFromPersonRecord_data()
{
    QTest::addColumn<bool>("withPerson");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("givenName");

    // Mozart is not among the stored persons, so the record has to be added before it can be
    // selected.
    QTest::newRow("person record") << true << "Mozart" << "Mozart" << "Wolfgang Amadeus";
    QTest::newRow("null record") << false << "" << "" << "";
}

void TestEditMaterialPersons::newFromPersonRecord()
{
    QFETCH(bool, withPerson);
    QFETCH(QString, filter);
    QFETCH(QString, name);
    QFETCH(QString, givenName);

    std::unique_ptr<MaterialPerson> record = person(QStringLiteral("Mozart"), QStringLiteral("Wolfgang Amadeus"));
    EditMaterialPersons editor(withPerson ? record.get() : static_cast<MaterialPerson*>(nullptr));
    QSignalSpy errors(&editor, &VDialog::error);
    QCOMPARE(field(&editor, "filterEdit")->text(), filter);

    // The filter line does not decide the new row's name when a record is given.
    field(&editor, "filterEdit")->setText(QStringLiteral("Moz"));
    click(&editor, "newButton");
    QVERIFY(pane(&editor)->isEnabled());
    // With a record the new row starts as "Mozart" although the filter now reads "Moz"; without
    // one the filter text becomes the proposed name.
    QCOMPARE(field(&editor, "nameEdit")->text(), withPerson ? name : QStringLiteral("Moz"));
    QCOMPARE(field(&editor, "givenNameEdit")->text(), givenName);
    if (!withPerson)
        return;

    click(&editor, "saveButton");
    QCOMPARE(errors.count(), 0);
    QCOMPARE(rows(QStringLiteral("name='Mozart' AND givenName='Wolfgang Amadeus'")), 1);
    QCOMPARE(editor.selectedName(), name);
    QCOMPARE(editor.selectedGivenName(), givenName);
    // The table assigns the id on insert, so the dialog must have picked up the new row and not
    // just kept the typed names.
    QCOMPARE(editor.selectedId(), m_db->scalar(QStringLiteral("SELECT id FROM sorvanite_materialpersons WHERE name='Mozart'")).toUInt());
}

void TestEditMaterialPersons::store_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("givenName");
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("error");

    QTest::newRow("without given name") << "Satie" << "" << "" << "";
    // Names need not be unique: saving a second Cage adds a row and leaves the stored one alone.
    QTest::newRow("existing name again") << "Cage" << "John" << "" << "";
    QTest::newRow("given name only") << "" << "John" << "" << "An empty name is not allowed!";
    // This text is the beginning of the message; store() compares with startsWith(), as the
    // server's own error text follows.
    QTest::newRow("statement fails") << "Satie" << "Erik" << "table"
        << "Could not create or update material person Satie\nError: ";
    QTest::newRow("no connection") << "Satie" << "Erik" << "connection" << "Could not connect to database";
}

void TestEditMaterialPersons::store()
{
    QFETCH(QString, name);
    QFETCH(QString, givenName);
    QFETCH(QString, breakage);
    QFETCH(QString, error);

    EditMaterialPersons editor;
    QSignalSpy errors(&editor, &VDialog::error);
    // The damage comes after the dialog is built, so it opens normally and the save is what fails.
    if (breakage == QLatin1String("table"))
        QVERIFY(m_db->exec(QStringLiteral("RENAME TABLE sorvanite_materialpersons TO broken")));
    if (breakage == QLatin1String("connection"))
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).setDatabaseName(QStringLiteral("no_such_db"));

    click(&editor, "newButton");
    field(&editor, "nameEdit")->setText(name);
    field(&editor, "givenNameEdit")->setText(givenName);
    click(&editor, "saveButton");

    // The table gets its name back before the checks, since rows() reads it.
    if (breakage == QLatin1String("table"))
        QVERIFY(m_db->exec(QStringLiteral("RENAME TABLE broken TO sorvanite_materialpersons")));
    if (error.isEmpty()) {
        QCOMPARE(errors.count(), 0);
        QCOMPARE(rows(), 5);
        // A given name left empty must be stored as an empty string: in SQL a comparison of NULL
        // with '' is not true, so a NULL would not be counted.
        QCOMPARE(rows(QStringLiteral("name='%1' AND givenName='%2'").arg(name, givenName)), 1);
        QVERIFY(!pane(&editor)->isEnabled());
        return;
    }
    QCOMPARE(errors.count(), 1);
    QVERIFY2(errors.at(0).at(0).toString().startsWith(error), qPrintable(errors.at(0).at(0).toString()));
    // Also read in the "no connection" row, so this count must not depend on the default
    // connection, which points to a missing database by then.
    QCOMPARE(rows(), 4);
    // Pane and save button stay enabled after an error, so the input can be corrected and saved
    // again.
    QVERIFY(pane(&editor)->isEnabled());
    QVERIFY(editor.findChild<QPushButton*>(QStringLiteral("saveButton"))->isEnabled());
}

void TestEditMaterialPersons::updateSelected()
{
    const unsigned id = m_db->scalar(QStringLiteral("SELECT id FROM sorvanite_materialpersons WHERE name='Cage'")).toUInt();
    // Cage is the one match, so it is selected at once and "editButton" has a person to work on.
    EditMaterialPersons editor(QStringLiteral("Cage"));
    QCOMPARE(editor.selectedId(), id);
    click(&editor, "editButton");
    QCOMPARE(field(&editor, "nameEdit")->text(), QStringLiteral("Cage"));
    field(&editor, "givenNameEdit")->setText(QStringLiteral("John"));
    click(&editor, "saveButton");

    // Still four rows, and the old id carries the new given name: the row was changed in place.
    QCOMPARE(rows(), 4);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT givenName FROM sorvanite_materialpersons WHERE id=%1").arg(id)).toString(),
             QStringLiteral("John"));
    QCOMPARE(editor.selectedGivenName(), QStringLiteral("John"));
}

void TestEditMaterialPersons::picker()
{
    // The record has no given name; the one Beethoven is found by name and the stored given name
    // comes back.
    std::unique_ptr<MaterialPerson> record = person(QStringLiteral("Beethoven"), QString());
    EditMaterialPersons found(record.get());
    SorvTest::DialogAnswerer answerer;
    // The answer is set up before exec(), which blocks until the dialog closes.
    answerer.answerWith([](QWidget* shown) { click(shown, "okButton"); });
    QCOMPARE(found.exec(), int(QDialog::Accepted));
    QCOMPARE(found.selectedName(), QStringLiteral("Beethoven"));
    QCOMPARE(found.selectedGivenName(), QStringLiteral("Ludwig van"));

    EditMaterialPersons two(QStringLiteral("Bach"));
    QSignalSpy errors(&two, &VDialog::error);
    // Two Bachs match, so neither is selected, and Ok has to ask for a choice instead of
    // accepting.
    click(&two, "okButton");
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Please select a material person or press Cancel to abort"));
    QCOMPARE(two.selectedId(), 0u);
    QCOMPARE(two.selectedGivenName(), QString());
}

void TestEditMaterialPersons::personPane()
{
    EditMaterialPersonsDetailsWidget details(nullptr);
    QCOMPARE(details.objectName(), QStringLiteral("EditMaterialPersonsDetailsWidget"));
    field(&details, "nameEdit")->setText(QStringLiteral("kept"));
    // An invalid index leaves the typed text alone, whereas a null record, as below, clears it.
    details.setItem(QModelIndex());
    QCOMPARE(details.name(), QStringLiteral("kept"));

    // A null record empties the fields but leaves the enabled state alone.
    details.setEnabled(false);
    details.setEnabled(true, static_cast<MaterialPerson*>(nullptr));
    QCOMPARE(details.name(), QString());
    QVERIFY(!details.isEnabled());

    std::unique_ptr<MaterialPerson> record = person(QStringLiteral("Cage"), QStringLiteral("John"));
    details.setEnabled(true, record.get());
    QVERIFY(details.isEnabled());
    QCOMPARE(details.name(), QStringLiteral("Cage"));
    QCOMPARE(details.givenName(), QStringLiteral("John"));
}

QTEST_MAIN(TestEditMaterialPersons)
#include "tst_editmaterialpersons.moc"
