// The list pages of the medium editor: persons, MINs, keywords and attached
// files, as real widgets over real media on the private server. Modal
// pickers are answered by a DialogAnswerer, file choices by the file dialog's
// handler, and the real local file service is loaded from the runtime tree.

#include "tst_editorhelpers.h"
#include <mediamodelfixture.h>

#include <dialoganswerer.h>

#include "editor/mediumfileswidget.h"
#include "editor/mediumkeywordwidget.h"
#include "editor/mediumminwidget.h"
#include "editor/mediumpersonswidget.h"
#include "min/mediummin.h"
#include "min/minmodel.h"
#include "model/materialperson.h"
#include "model/materialpersonsmodel.h"
#include "model/medium.h"
#include "testpaths.h"

#include <vdelegateforeignkey.h>
#include <vfiledialog.h>
#include <vfileservice.h>
#include <vopenfileexternal.h>

#include <QAbstractButton>
#include <QBrush>
#include <QCompleter>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace EditorTest;

namespace {

// The plug-in directory that initTestCase loads and cleanup puts back. It is kept as one constant
// because filesWithoutService can point the file service at an empty directory, and later tests
// need the real one again.
const QString ServiceDir = SorvTest::runtimePath("/plugins/fileservice");
// The exact foreground of a row marked for removal. isGrey compares with it by equality, so a
// model that paints marked rows in a slightly different shade fails the persons and MIN tests.
const QColor Grey(200, 200, 200);

// Tells a marked row by its looks, next to markForRemovel() which tells it by its state. A cell
// without a foreground gives an invalid variant, which cannot become a brush, so an unmarked row
// answers false.
bool isGrey(const QModelIndex& index)
{
    const QVariant brush = index.data(Qt::ForegroundRole);
    return brush.canConvert<QBrush>() && brush.value<QBrush>().color() == Grey;
}

// Reads the display texts of the model's top-level rows in model order, so that the position of a
// text in the result is also its row. keywordEdits relies on this when it turns a word into the
// row to click.
QStringList column(const QAbstractItemModel* model, int column = 0)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// Keeps the order of the rows, because the file tests judge where a file is listed as well as
// whether it is there.
QStringList rowTexts(const QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// The keywords as the case rule sees them: each once, in upper case.
QStringList caseFolded(const QStringList& keywords)
{
    QStringList folded;
    for (const QString& keyword : keywords) {
        // Tested before appending, so "Funk" and "FUNK" both become "FUNK" and the second is
        // skipped, leaving one entry.
        if (!folded.contains(keyword.toUpper()))
            folded << keyword.toUpper();
    }
    // Sorted so that the medium's keywords and the rows of the list compare equal even when they
    // hold the same words in a different order.
    folded.sort();
    return folded;
}

}

// Drives the real editor widgets through their named buttons, lists and dialogs, then checks the
// widget, the medium behind it and the database. Qt Test runs initTestCase once, then init and
// cleanup around each test function and each of its data rows, and cleanupTestCase at the end. A
// slot ending in _data fills the table whose current row the slot of the same name reads with
// QFETCH. The tests share the catalogue, the temporary directory and the medium counter, so
// whatever a test changes globally has to be undone in init or cleanup.
class TestEditorLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void withoutMedium_data();
    void withoutMedium();

    void personsAdd_data();
    void personsAdd();
    void personsRemoveMarksSelection();

    void minsNewAndRemove();

    void newCatalogueEntry_data();
    void newCatalogueEntry();

    void keywordLineAndCompletion();
    void keywordEdits_data();
    void keywordEdits();

    void filesListedByName();
    void filesAdd_data();
    void filesAdd();
    void filesEdits_data();
    void filesEdits();
    void filesOpen_data();
    void filesOpen();
    void filesWithoutService_data();
    void filesWithoutService();

private:
    // A medium of the current user with manufacturer and genre, so that it
    // stores without asking anything.
    unsigned storedMedium(const QString& title);
    std::unique_ptr<Medium> loaded(unsigned id);
    QString tempFile(const QString& name);
    MediaTest::Catalogue catalogue;
    // Replaced in init for every test and data row. Assigning the new directory destroys the old
    // object, which deletes its files, so a file attached in one row cannot be found by the next.
    std::unique_ptr<QTemporaryDir> files;
    // Counts on through the whole run, since init does not reset it. It starts at 1 so that 0
    // stays free as the failure value of storedMedium.
    unsigned nextMedium = 1;
};

// A failed check here makes Qt Test skip the test functions, so the file tests do not run against
// a service that was not loaded.
void TestEditorLists::initTestCase()
{
    catalogue.setUp(QStringLiteral("editorlists"));
    // The directory is set before the reload because the reload is what picks the services up from
    // it. The same pair in the same order appears wherever the tests switch directories.
    VFileService::setPluginDirectory(ServiceDir);
    VFileService::reloadServices();
    QVERIFY(VFileService().serviceLoaded());
}

void TestEditorLists::cleanupTestCase()
{
    catalogue.tearDown();
}

void TestEditorLists::init()
{
    catalogue.reset();
    catalogue.resetEditorTables();
    // MySQL refuses to truncate a table that a foreign key refers to, so the check is off for the
    // next statement. The setting belongs to the connection's session, so it must be switched back
    // on over the same connection, or later inserts would go unchecked.
    QVERIFY(catalogue.db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    QVERIFY(catalogue.db->exec(QStringLiteral("TRUNCATE TABLE sorvanite_mintypes")));
    QVERIFY(catalogue.db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    // The ids are fixed because the tests pass them on as numbers: addMIN(..., 1u) is an EAN and
    // 2u an ISBN-10. Refilling the table also drops the type "Own" that a row of newCatalogueEntry
    // stores; otherwise its next row would count two entries instead of one.
    QVERIFY(catalogue.db->exec(QStringLiteral("INSERT INTO sorvanite_mintypes (id, name) VALUES (1, 'EAN'), (2, 'ISBN-10')")));
    files = std::make_unique<QTemporaryDir>();
    QVERIFY(files->isValid());
}

void TestEditorLists::cleanup()
{
    // The handlers installed by the tests are lambdas that capture local variables by reference.
    // They must go before the next test, since those variables no longer exist. Qt Test calls
    // cleanup after a failed check too, so this also covers tests that returned early.
    VFileDialog::setHandler({});
    VOpenFileExternal::setHandler({});
    // Undoes the empty plug-in directory of filesWithoutService, whose temporary directory is
    // deleted when that test returns.
    VFileService::setPluginDirectory(ServiceDir);
    VFileService::reloadServices();
    // Leaves the default connection closed for the next test. keywordLineAndCompletion checks that
    // the connection is closed after the widget has used it, and a connection left open here would
    // blur that check.
    VSqlDatabase::database().close();
}

// Returns 0 on failure instead of checking with QVERIFY, because that macro returns without a
// value and so works in void functions. Callers have to verify the id themselves. The id is used
// up even when the insert fails.
unsigned TestEditorLists::storedMedium(const QString& title)
{
    const unsigned id = nextMedium++;
    if (!catalogue.addMaterial(id, MediaTest::Book, title, MediaTest::Me) || !catalogue.completeMaterial(id))
        return 0;
    return id;
}

// Reads the medium as the current user into a new object owned by the caller. Called again after a
// store, it shows what reached the database and not what an earlier object still holds in memory.
// A failed load gives null, which callers verify before use.
std::unique_ptr<Medium> TestEditorLists::loaded(unsigned id)
{
    auto medium = std::make_unique<Medium>();
    if (!medium->load(id, MediaTest::Me))
        return nullptr;
    return medium;
}

// Returns the path below the test's directory and creates the file, with its subdirectories, when
// it is not there yet. An existing file keeps its contents, so the function serves equally to
// create a file and to spell an expected row. The path comes back even when the file could not be
// written.
QString TestEditorLists::tempFile(const QString& name)
{
    const QString path = files->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write("attached\n");
    return path;
}

// ------------------------------------------------------------ all four

void TestEditorLists::withoutMedium_data()
{
    // An empty error text means that no message is expected. The test turns it into an empty list
    // of messages and a count of 0.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("error");

    QTest::newRow("persons") << "persons" << false << "Could not store the material persons. (No medium)";
    // The MINs live in the medium's own model: nothing to refuse.
    QTest::newRow("MINs") << "mins" << true << "";
    QTest::newRow("keywords") << "keywords" << false << "Could not store the keywords. (No medium)";
    QTest::newRow("files") << "files" << false << "Could not store the files. (No medium)";
}

void TestEditorLists::withoutMedium()
{
    QFETCH(QString, kind);
    QFETCH(bool, stored);
    QFETCH(QString, error);

    std::unique_ptr<MediumEditWidget> widget;
    if (kind == QLatin1String("persons"))
        widget = std::make_unique<MediumPersonsWidget>();
    else if (kind == QLatin1String("mins"))
        widget = std::make_unique<MediumMinWidget>();
    else if (kind == QLatin1String("keywords"))
        widget = std::make_unique<MediumKeywordWidget>();
    else
        widget = std::make_unique<MediumFilesWidget>();
    QVERIFY(!widget->isEnabled());
    QVERIFY(!widget->modified());
    // The spy needs the widget to exist, so messages sent during construction are not caught. What
    // it records begins with the store below.
    QSignalSpy errors(widget.get(), &VWidget::error);
    QCOMPARE(widget->store(false), stored);
    QCOMPARE(messageTexts(errors), error.isEmpty() ? QStringList() : QStringList { error });

    // Shown a medium and then none, the widget is disabled again.
    Medium medium;
    widget->setMedium(&medium);
    QVERIFY(widget->isEnabled());
    // The second way to have no medium. Storing must then give the same result as on the fresh
    // widget, which shows that the earlier medium is really let go.
    widget->setMedium(nullptr);
    QVERIFY(!widget->isEnabled());
    // Forgets the message of the first store, so that the count below belongs to the second one
    // alone.
    errors.clear();
    QCOMPARE(widget->store(false), stored);
    QCOMPARE(errors.count(), error.isEmpty() ? 0 : 1);
}

// ------------------------------------------------------------ persons

void TestEditorLists::personsAdd_data()
{
    // Rows differ in the filter typed into the picker, the button that closes it and the default
    // role. Role 0 stands for no role and must show as an empty name; 1 shows as "Author" and 2 as
    // "Artist". A cancelled row expects no person, so its names are empty and are not compared.
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<uint>("defaultRole");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("givenName");
    QTest::addColumn<QString>("roleName");

    QTest::newRow("picked, default role") << "Smith" << true << 2u << "Smith" << "Bob" << "Artist";
    QTest::newRow("picked, no default role") << "Miller" << true << 0u << "Miller" << "Anna" << "";
    QTest::newRow("cancelled") << "Smith" << false << 2u << "" << "" << "";
    // Four bytes in UTF-8: lost on any path that is not utf8mb4 throughout.
    QTest::newRow("four-byte name") << "Clef" << true << 1u << QString::fromUtf8("Clef \xF0\x9D\x84\x9E")
                                    << QString::fromUtf8("\xF0\x9D\x84\x9E Treble") << "Author";
}

// Opens the picker from the add button, answers it from within, and follows the picked person into
// the medium's model, the table and its role column. At the end it compares database checksums, to
// show that picking and storing the widget stay in memory.
void TestEditorLists::personsAdd()
{
    QFETCH(QString, filter);
    QFETCH(bool, accept);
    QFETCH(uint, defaultRole);
    QFETCH(QString, name);
    QFETCH(QString, givenName);
    QFETCH(QString, roleName);

    if (filter == QLatin1String("Clef")) {
        // Written and checked as bytes, whatever the fixture's connection
        // talks: only the widget's path is judged.
        const QByteArray nameBytes = name.toUtf8().toHex().toUpper();
        // Sent as hex digits, the names cross the connection as plain ASCII and the server turns
        // them back into utf8mb4 text. "Clef " followed by the four-byte sign becomes
        // 436C656620F09D849E. The row takes id 3.
        QVERIFY(catalogue.db->exec(QStringLiteral("INSERT INTO sorvanite_materialpersons (id, name, givenName) VALUES"
                                                  " (3, CONVERT(UNHEX('%1') USING utf8mb4),"
                                                  " CONVERT(UNHEX('%2') USING utf8mb4))")
                                       .arg(QString::fromLatin1(nameBytes),
                                            QString::fromLatin1(givenName.toUtf8().toHex()))));
        // HEX() answers in capital digits, which is why nameBytes was put in upper case before
        // comparing. UNHEX takes either case, so the given name could go in as it was.
        QCOMPARE(catalogue.db->scalar(QStringLiteral("SELECT HEX(name) FROM sorvanite_materialpersons WHERE id=3"))
                     .toString(), QString::fromLatin1(nameBytes));
    }

    Medium medium;
    MediumPersonsWidget widget;
    widget.setDefaultRole(defaultRole);
    widget.setMedium(&medium);
    QVERIFY(widget.isEnabled());
    QVERIFY(!widget.modified());
    // Taken after the test's own insert, so that any difference found at the end comes from the
    // widget.
    const QStringList before = catalogue.checksums();

    SorvTest::DialogAnswerer answerer;
    // Set up before the click, because the click opens a modal dialog and does not return until
    // that dialog is closed. The lambda runs in between, while this function still waits, so
    // capturing its locals by reference works.
    answerer.answerWith([&](QWidget* dialog) {
        part<QLineEdit>(dialog, "filterEdit")->setText(filter);
        clickButton(dialog, accept ? "okButton" : "cancelButton");
    });
    clickButton(&widget, "addButton");
    // Checked before the answers are read: at(0) needs a dialog that was answered, and a picker
    // that did not open would leave one pending. The failure text then tells whether the lambda
    // got through the dialog.
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(answerer.answered().at(0).failure, QString());

    MaterialPersonsModel* model = medium.materialPersons();
    QCOMPARE(model->rowCount(), accept ? 1 : 0);
    QCOMPARE(widget.modified(), accept);
    if (!accept)
        return;
    auto* person = qobject_cast<MaterialPerson*>(model->personFromIndex(model->index(0, 0)));
    QVERIFY(person);
    QCOMPARE(person->name(), name);
    QCOMPARE(person->givenName(), givenName);
    QCOMPARE(person->role(), defaultRole);
    QCOMPARE(person->roleName(), roleName);

    // What the table shows: the names as stored, the role by its name.
    QTableView* view = part<QTableView>(&widget, "personsView");
    QCOMPARE(view->model(), static_cast<QAbstractItemModel*>(model));
    QCOMPARE(model->index(0, 0).data().toString(), name);
    QCOMPARE(model->index(0, 1).data().toString(), givenName);
    // The model's third column holds the role's id, and the delegate turns it into the name that
    // the user sees. Asking the delegate for its text therefore tests what the table shows,
    // including the empty text for role 0.
    auto* roles = qobject_cast<VDelegateForeignKey*>(view->itemDelegateForColumn(2));
    QVERIFY(roles);
    QCOMPARE(roles->displayText(model->index(0, 2).data(), QLocale()), roleName);

    // Nothing reaches the database before the medium is stored.
    QVERIFY(widget.store(false));
    QVERIFY(!widget.modified());
    QCOMPARE(catalogue.checksums(), before);
}

// Removing is done in two stages: the button marks the selected rows and leaves them in the model,
// and storing the medium deletes the marked ones. The test checks the marks, their grey colour and
// the button's state, and then which database row survives.
void TestEditorLists::personsRemoveMarksSelection()
{
    const unsigned id = storedMedium(QStringLiteral("Four Persons"));
    QVERIFY(id);
    // One row per person and role; rows 0, 1 and 3 are removed.
    QVERIFY(catalogue.db->exec(QStringLiteral(
        "INSERT INTO sorvanite_materialhaspersons (id, materialsId, materialPersonsId, materialPersonsRolesId) VALUES"
        " (11, %1, 1, 1), (12, %1, 1, 2), (13, %1, 2, 1), (14, %1, 2, 2)").arg(id)));
    std::unique_ptr<Medium> medium = loaded(id);
    QVERIFY(medium);
    MaterialPersonsModel* model = medium->materialPersons();
    QCOMPARE(model->rowCount(), 4);

    MediumPersonsWidget widget;
    widget.setMedium(medium.get());
    QVERIFY(showExposed(&widget, QSize(600, 400)));
    QTableView* view = part<QTableView>(&widget, "personsView");
    QAbstractButton* remove = part<QAbstractButton>(&widget, "removeButton");
    QVERIFY(!remove->isEnabled());

    QVERIFY(clickRow(view, 0));
    QVERIFY(remove->isEnabled());
    QVERIFY(clickRow(view, 1, Qt::ControlModifier));
    QVERIFY(clickRow(view, 3, Qt::ControlModifier));
    // selectedRows counts rows that are selected in all their columns, so 3 also shows that a
    // click on one cell selects its whole row.
    QCOMPARE(view->selectionModel()->selectedRows().count(), 3);
    remove->click();
    // The persons page switches the button off after removing, although the rows are still there
    // and still selectable. The MIN page tested below keeps it on.
    QVERIFY(!remove->isEnabled());

    QCOMPARE(model->rowCount(), 4);
    // Rows 0 to 3 are the links 11 to 14. Marking 0, 1 and 3 leaves row 2, which is why id 13 is
    // the one found in the database at the end.
    const QList<bool> marked { true, true, false, true };
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(model->personFromIndex(model->index(row, 0))->markForRemovel(), marked.at(row));
        QCOMPARE(isGrey(model->index(row, 0)), marked.at(row));
    }
    QVERIFY(widget.modified());

    // A new medium forgets the clicked row.
    QVERIFY(clickRow(view, 2));
    QVERIFY(remove->isEnabled());
    // Setting the same medium again clears the button and the modified flag but not the marks,
    // which belong to the medium's model. The store at the end still deletes the three rows, and
    // row 2, merely clicked, stays.
    widget.setMedium(medium.get());
    QVERIFY(!remove->isEnabled());
    QVERIFY(!widget.modified());

    // The widget's store writes nothing; the medium's store deletes the rows.
    const QStringList before = catalogue.checksums();
    QVERIFY(widget.store(false));
    QCOMPARE(catalogue.checksums(), before);
    QVERIFY(medium->store(false, true));
    QCOMPARE(catalogue.db->scalar(QStringLiteral("SELECT GROUP_CONCAT(id) FROM sorvanite_materialhaspersons")).toString(),
             QStringLiteral("13"));
}

// ------------------------------------------------------------ MINs

void TestEditorLists::minsNewAndRemove()
{
    // Works on a medium that is not in the database, since the MINs live in its model. Three are
    // put in first, so the one made by the new button lands in row 3 with an empty number.
    Medium medium;
    MINModel* model = medium.mins();
    model->addMIN(QStringLiteral("9783161484100"), 1u);
    model->addMIN(QStringLiteral("316148410X"), 2u);
    model->addMIN(QStringLiteral("4006381333931"), 1u);

    MediumMinWidget widget;
    QCOMPARE(widget.objectName(), QStringLiteral("MediumMinWidget"));
    widget.setMedium(&medium);
    QVERIFY(showExposed(&widget, QSize(600, 400)));
    QVERIFY(widget.isEnabled());
    QVERIFY(!widget.modified());
    QTableView* view = part<QTableView>(&widget, "view");
    QCOMPARE(view->model(), static_cast<QAbstractItemModel*>(model));
    QAbstractButton* remove = part<QAbstractButton>(&widget, "removeButton");
    QVERIFY(!remove->isEnabled());

    clickButton(&widget, "newButton");
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->minFromIndex(model->index(3, 0))->min(), QString());
    QVERIFY(widget.modified());
    // Clears the modified flag, so that the check after the removal below sees a flag raised by
    // the remove button and not one left from adding.
    QVERIFY(widget.store(false));
    QVERIFY(!widget.modified());

    // Rows 0 and 2, each selected in every cell.
    QVERIFY(clickRow(view, 0));
    QVERIFY(clickRow(view, 2, Qt::ControlModifier));
    QVERIFY(remove->isEnabled());
    remove->click();
    // As with persons, removing marks rows 0 and 2 and keeps them in the model. The count stays at
    // 4 and the row numbers used below remain valid.
    QCOMPARE(model->rowCount(), 4);
    const QList<bool> marked { true, false, true, false };
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(model->minFromIndex(model->index(row, 0))->markForRemovel(), marked.at(row));
        QCOMPARE(isGrey(model->index(row, 0)), marked.at(row));
    }
    QVERIFY(widget.modified());
    // The button stays usable after removing.
    QVERIFY(remove->isEnabled());

    // Nothing selected: no further mark, only the flag.
    QVERIFY(widget.store(false));
    // The flag was cleared by the store just above. With the selection gone, the click can raise
    // it again but must not mark a row, and row 1 stands as the witness because it was unmarked
    // before.
    view->clearSelection();
    remove->click();
    QVERIFY(widget.modified());
    QCOMPARE(model->minFromIndex(model->index(1, 0))->markForRemovel(), false);
}

// ------------------------------------------------------------ roles and MIN types

void TestEditorLists::newCatalogueEntry_data()
{
    // The expected keys are written in sorted order, because the test sorts the delegate's names
    // before comparing. The column is the one whose delegate offers the catalogue: 2 for the role,
    // 1 for the MIN type.
    QTest::addColumn<bool>("persons");
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accept");

    // Gives four rows, the role and the MIN type, each with the editor accepted and cancelled. The
    // row's name is formatted from the outcome so that a failure names its case.
    for (bool accept : { true, false }) {
        const char* const how = accept ? "accepted" : "cancelled";
        QTest::addRow("role, %s", how) << true << "personsView" << 2 << QStringList { "Artist", "Author" }
                                       << "newRoleButton" << "sorvanite_materialpersonsroles" << "Singer" << accept;
        QTest::addRow("MIN type, %s", how) << false << "view" << 1 << QStringList { "EAN", "ISBN-10" }
                                           << "newTypeButton" << "sorvanite_mintypes" << "Own" << accept;
    }
}

// The catalogue editor behind the column's button stores the new entry
// either way; only an accepted editor brings it into the column's list.
void TestEditorLists::newCatalogueEntry()
{
    QFETCH(bool, persons);
    QFETCH(QString, view);
    QFETCH(int, column);
    QFETCH(QStringList, keys);
    QFETCH(QString, button);
    QFETCH(QString, table);
    QFETCH(QString, name);
    QFETCH(bool, accept);

    Medium medium;
    std::unique_ptr<MediumEditWidget> widget;
    if (persons) {
        widget = std::make_unique<MediumPersonsWidget>();
    } else {
        medium.mins()->addMIN(QStringLiteral("9783161484100"), 1u);
        widget = std::make_unique<MediumMinWidget>();
    }
    widget->setMedium(&medium);
    // The same delegate is read before and after the dialog. The test therefore expects the page
    // to refresh the delegate in place; replacing it would leave this pointer behind.
    auto* delegate = qobject_cast<VDelegateForeignKey*>(part<QTableView>(widget.get(), view)->itemDelegateForColumn(column));
    QVERIFY(delegate);
    QCOMPARE(sorted(delegate->keys().values()), keys);

    SorvTest::DialogAnswerer answerer;
    // The save button stores the entry while the editor is still open, and the last click merely
    // closes the editor. That is why one entry is counted in the table for the cancelled row too.
    answerer.answerWith([&](QWidget* dialog) {
        clickButton(dialog, "newButton");
        part<QLineEdit>(dialog, "nameEdit")->setText(name);
        clickButton(dialog, "saveButton");
        clickButton(dialog, accept ? "okButton" : "cancelButton");
    });
    clickButton(widget.get(), qPrintable(button));
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(catalogue.count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE name='%2'").arg(table, name)), 1);

    QCOMPARE(delegate->keys().values().contains(name), accept);
    // The dialog is gone and no longer attached to the widget.
    QVERIFY(!widget->findChild<QDialog*>());
}

// ------------------------------------------------------------ keywords

void TestEditorLists::keywordLineAndCompletion()
{
    // Covers the input line alone: what the completer offers, when it learns new keywords, and how
    // long a keyword can get. No stored medium is needed, so the widget starts without one.
    MediumKeywordWidget widget;
    // The widget borrowed the connection for its completion list only.
    QVERIFY(!VSqlDatabase::database().isOpen());
    QLineEdit* edit = part<QLineEdit>(&widget, "keywordEdit");
    QCompleter* completer = edit->completer();
    QVERIFY(completer);

    // Matched ignoring case.
    completer->setCompletionPrefix(QStringLiteral("ja"));
    QCOMPARE(completer->completionCount(), 1);
    QCOMPARE(completer->currentCompletion(), QStringLiteral("JAZZ"));

    // Keywords stored later are offered once a medium is shown.
    QVERIFY(catalogue.db->exec(QStringLiteral("INSERT INTO sorvanite_keywords (keyword) VALUES ('Jazzrock'), ('Blues')")));
    // "Jazzrock" is in the database by now, yet a single match is expected, because the completer
    // still holds the list read when the widget was made. Setting a medium reads it again and the
    // count becomes 2.
    completer->setCompletionPrefix(QStringLiteral("JAZZ"));
    QCOMPARE(completer->completionCount(), 1);
    Medium medium;
    widget.setMedium(&medium);
    QVERIFY(!VSqlDatabase::database().isOpen());
    completer->setCompletionPrefix(QStringLiteral("jazz"));
    QCOMPARE(completer->completionCount(), 2);
    QStringList offered;
    // setCurrentRow answers false once the row is past the last match, which ends the loop.
    // "Blues" is not among the results since it does not begin with the prefix.
    for (bool more = completer->setCurrentRow(0); more; more = completer->setCurrentRow(completer->currentRow() + 1))
        offered << completer->currentCompletion();
    QCOMPARE(offered, (QStringList { "JAZZ", "Jazzrock" }));

    // An empty line adds nothing; typing stops at the width of the column.
    QListView* list = part<QListView>(&widget, "keywordList");
    clickButton(&widget, "addButton");
    QCOMPARE(list->model()->rowCount(), 0);
    QVERIFY(!widget.modified());
    QVERIFY(showExposed(&widget, QSize(600, 400)));
    edit->setFocus();
    // Typed as key presses because setText would not show where typing stops. Of 120 letters 100
    // remain, and the add button then lists exactly those 100 and empties the line.
    QTest::keyClicks(edit, QString(120, QLatin1Char('k')));
    QCOMPARE(edit->text().length(), 100);
    clickButton(&widget, "addButton");
    QCOMPARE(column(list->model()), QStringList { QString(100, QLatin1Char('k')) });
    QCOMPARE(edit->text(), QString());
    QVERIFY(widget.modified());
}

void TestEditorLists::keywordEdits_data()
{
    // steps: "+word" types and adds, "-a|b" clicks the rows a and b (the
    // second with Ctrl) and removes, "=" stores the widget.
    QTest::addColumn<QStringList>("stored");
    // "shown" is the list in row order, just before the final store. "kept" is the medium's
    // keywords afterwards, sorted, so "Blues" comes before "JAZZ" there even when it was added
    // last.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("add") << QStringList { "JAZZ" } << QStringList { "+Blues" }
                         << QStringList { "JAZZ", "Blues" } << QStringList { "Blues", "JAZZ" };
    // The list may show both spellings until it is stored. The medium then keeps one keyword in
    // the form it already had, so "JAZZ" wins over "jazz".
    QTest::newRow("add in other case") << QStringList { "JAZZ" } << QStringList { "+jazz" }
                                       << QStringList { "JAZZ", "jazz" } << QStringList { "JAZZ" };
    // With neither form in the medium, the one added first is kept: "Funk", not "FUNK".
    QTest::newRow("same word twice") << QStringList() << QStringList { "+Funk", "+FUNK" }
                                     << QStringList { "Funk", "FUNK" } << QStringList { "Funk" };
    QTest::newRow("remove") << QStringList { "Blues", "JAZZ" } << QStringList { "-Blues" }
                            << QStringList { "JAZZ" } << QStringList { "JAZZ" };
    // Clicking "jazz" alone also takes away the row "JAZZ", since both are one keyword under the
    // case rule. Leaving it would bring the removed keyword back on storing.
    QTest::newRow("remove takes every case form") << QStringList { "Blues", "JAZZ" } << QStringList { "+jazz", "-jazz" }
                                                  << QStringList { "Blues" } << QStringList { "Blues" };
    QTest::newRow("remove two rows") << QStringList { "Blues", "JAZZ", "Soul" } << QStringList { "-Blues|Soul" }
                                     << QStringList { "JAZZ" } << QStringList { "JAZZ" };
    QTest::newRow("add, then remove") << QStringList { "JAZZ" } << QStringList { "+Soul", "-Soul" }
                                      << QStringList { "JAZZ" } << QStringList { "JAZZ" };
    QTest::newRow("remove, then add again") << QStringList { "Blues", "JAZZ" } << QStringList { "-JAZZ", "+JAZZ" }
                                            << QStringList { "Blues", "JAZZ" } << QStringList { "Blues", "JAZZ" };
    // The list shows the new spelling "jazz", but removing and adding one keyword cancel out, so
    // the medium is left with its own form "JAZZ".
    QTest::newRow("remove, then add in other case") << QStringList { "JAZZ" } << QStringList { "-JAZZ", "+jazz" }
                                                    << QStringList { "jazz" } << QStringList { "JAZZ" };
    QTest::newRow("removed twice") << QStringList { "Blues", "JAZZ" } << QStringList { "-JAZZ", "+Jazz", "-Jazz" }
                                   << QStringList { "Blues" } << QStringList { "Blues" };
    // The "=" in the middle makes the widget's first changes part of the medium, so the later
    // removal has to work against the new state and not against the one first loaded.
    QTest::newRow("added, stored, removed") << QStringList { "JAZZ" } << QStringList { "+Soul", "=", "-Soul" }
                                            << QStringList { "JAZZ" } << QStringList { "JAZZ" };
    QTest::newRow("removed, stored, removed") << QStringList { "Blues", "JAZZ", "Soul" }
                                              << QStringList { "-Blues", "=", "-Soul" }
                                              << QStringList { "JAZZ" } << QStringList { "JAZZ" };
}

// Builds a stored medium with the row's keywords, plays the steps on the visible widget and
// compares at four points: the list, the medium before storing, the medium after storing, and a
// copy loaded afresh from the database.
void TestEditorLists::keywordEdits()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, kept);

    const unsigned id = storedMedium(QStringLiteral("Keywords"));
    QVERIFY(id);
    for (const QString& keyword : stored) {
        // "JAZZ" is already in the fixture's keyword table, so it is linked without being inserted
        // again. The link below looks the keyword's id up by its text and therefore needs the word
        // to be there first.
        if (keyword != QLatin1String("JAZZ"))
            QVERIFY(catalogue.db->exec(QStringLiteral("INSERT INTO sorvanite_keywords (keyword) VALUES ('%1')").arg(keyword)));
        QVERIFY(catalogue.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhaskeywords (materialsId, keywordsId)"
                                                  " SELECT %1, id FROM sorvanite_keywords WHERE keyword='%2'")
                                       .arg(id).arg(keyword)));
    }
    std::unique_ptr<Medium> medium = loaded(id);
    QVERIFY(medium);
    QCOMPARE(medium->keywordList(), stored);

    MediumKeywordWidget widget;
    widget.setMedium(medium.get());
    QVERIFY(showExposed(&widget, QSize(600, 400)));
    QSignalSpy errors(&widget, &VWidget::error);
    QSignalSpy warnings(&widget, &VWidget::warning);
    QListView* list = part<QListView>(&widget, "keywordList");
    QLineEdit* edit = part<QLineEdit>(&widget, "keywordEdit");
    QAbstractButton* remove = part<QAbstractButton>(&widget, "removeButton");
    QCOMPARE(column(list->model()), stored);
    QVERIFY(!remove->isEnabled());

    for (const QString& step : steps) {
        if (step == QLatin1String("=")) {
            QVERIFY(widget.store(false));
            continue;
        }
        const QString words = step.mid(1);
        if (step.startsWith(QLatin1Char('+'))) {
            edit->setText(words);
            clickButton(&widget, "addButton");
            continue;
        }
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        // The first click goes without a modifier and replaces an earlier selection; the following
        // ones hold Ctrl and add to it. "-Blues|Soul" thus selects two rows and removes them with
        // one press of the button.
        for (const QString& word : words.split(QLatin1Char('|'))) {
            // Looked up anew for each word, because earlier steps move the rows. The comparison
            // minds the case, so "-jazz" finds the row "jazz" and not "JAZZ".
            const int row = column(list->model()).indexOf(word);
            QVERIFY2(row >= 0, qPrintable(word));
            QVERIFY(clickRow(list, row, modifiers));
            modifiers = Qt::ControlModifier;
        }
        QVERIFY(remove->isEnabled());
        remove->click();
    }
    QCOMPARE(column(list->model()), shown);
    // Until the widget stores, the medium is left alone.
    if (!steps.contains(QStringLiteral("=")))
        QCOMPARE(medium->keywordList(), stored);

    QVERIFY(widget.store(false));
    QCOMPARE(messageTexts(errors), QStringList());
    QCOMPARE(warnings.count(), 0);
    QVERIFY(!widget.modified());
    // The medium holds what the list shows, each keyword once, in the form
    // the medium had.
    QCOMPARE(caseFolded(medium->keywordList()), caseFolded(shown));
    // The comparison above ignores case and says which keywords are left; this one is exact and
    // says in which spelling.
    QCOMPARE(sorted(medium->keywordList()), kept);

    // And so does the database once the medium is stored.
    QVERIFY(medium->store(false, true));
    std::unique_ptr<Medium> again = loaded(id);
    QVERIFY(again);
    QCOMPARE(sorted(again->keywordList()), kept);
}

// ------------------------------------------------------------ files

void TestEditorLists::filesListedByName()
{
    // Attaches b, c and a in that order, so that the sorted rows cannot come from the order of
    // attaching. The names listed are full paths, which is why the expected rows are built with
    // tempFile.
    VFileService service;
    Medium medium;
    for (const char* name : { "b.txt", "c.txt", "a.txt" })
        QVERIFY(medium.addFile(service.add(QFileInfo(tempFile(QLatin1String(name))), false)));

    MediumFilesWidget widget;
    QCOMPARE(widget.objectName(), QStringLiteral("MediumFilesWidget"));
    widget.setMedium(&medium);
    QVERIFY(widget.isEnabled());
    QVERIFY(!widget.modified());
    QListWidget* list = part<QListWidget>(&widget, "filesView");
    QCOMPARE(rowTexts(list), (QStringList { tempFile("a.txt"), tempFile("b.txt"), tempFile("c.txt") }));

    // A file attached afterwards goes below, whatever its name.
    int asked = 0;
    // Answers with a file when the dialog asks to open, with this caption and without a filter,
    // and otherwise with an empty path as if cancelled. A wrong request therefore shows up as a
    // missing row.
    VFileDialog::setHandler([&](bool save, const QString& caption, const QString&, const QString& filter) {
        ++asked;
        return !save && caption == QLatin1String("Select a file to add") && filter.isEmpty() ? tempFile("0.txt")
                                                                                             : QString();
    });
    clickButton(&widget, "addButton");
    QCOMPARE(asked, 1);
    QCOMPARE(rowTexts(list), (QStringList { tempFile("a.txt"), tempFile("b.txt"), tempFile("c.txt"), tempFile("0.txt") }));
    QVERIFY(widget.modified());

    // Two files of one name show as one row, which stands for the later.
    VFileInfo first;
    first.setId(QStringLiteral("first"));
    first.setName(QStringLiteral("same.pdf"));
    // Copied from the first and given another id, so the two differ in nothing but the id.
    // Removing the single row and storing must drop "second" and leave "first".
    VFileInfo second = first;
    second.setId(QStringLiteral("second"));
    Medium twice;
    QVERIFY(twice.addFile(first));
    QVERIFY(twice.addFile(second));
    widget.setMedium(&twice);
    QVERIFY(!widget.modified());
    QCOMPARE(rowTexts(list), QStringList { "same.pdf" });
    list->setCurrentRow(0);
    clickButton(&widget, "removeButton");
    QVERIFY(widget.store(false));
    QCOMPARE(twice.files().count(), 1);
    QCOMPARE(twice.files().at(0).id(), QStringLiteral("first"));
}

void TestEditorLists::filesAdd_data()
{
    // chosen: "" cancels the dialog; "missing" is a file the service refuses.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("lastDir");

    // A cancelled dialog leaves no directory behind, while a refused file does: the place is
    // remembered from the choice, not from its success. For a file directly in the test's
    // directory the expected place is ".".
    QTest::newRow("cancelled") << "" << QStringList { "a.txt" } << "";
    QTest::newRow("refused") << "other/missing.txt" << QStringList { "a.txt" } << "other";
    QTest::newRow("accepted") << "other/b.txt" << QStringList { "a.txt", "other/b.txt" } << "other";
    QTest::newRow("listed already") << "a.txt" << QStringList { "a.txt" } << ".";
}

void TestEditorLists::filesAdd()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, rows);
    QFETCH(QString, lastDir);

    Medium medium;
    QVERIFY(medium.addFile(VFileService().add(QFileInfo(tempFile("a.txt")), false)));
    QVERIFY(QDir().mkpath(files->filePath("other")));
    // Creates the file for the accepted row alone. "other/missing.txt" must stay absent, as its
    // absence is what makes the service refuse it, so its path is built below without tempFile.
    if (chosen.endsWith(QLatin1String("b.txt")))
        tempFile(chosen);
    const QString path = chosen.isEmpty() ? QString() : files->filePath(chosen);
    // absolutePath also tidies the path, so "." gives the test's directory itself, without a
    // trailing dot. An empty lastDir stays empty and stands for a setting that was not written.
    const QString expectedDir = lastDir.isEmpty() ? QString() : QDir(files->filePath(lastDir)).absolutePath();

    MediumFilesWidget widget;
    widget.setMedium(&medium);
    QSignalSpy messages(&widget, &VWidget::warning);
    QSignalSpy errors(&widget, &VWidget::error);
    QStringList startDirs;
    VFileDialog::setHandler([&](bool, const QString&, const QString& dir, const QString&) {
        startDirs << dir;
        return path;
    });
    clickButton(&widget, "addButton");

    QStringList expectedRows;
    for (const QString& row : rows)
        expectedRows << files->filePath(row);
    QCOMPARE(rowTexts(part<QListWidget>(&widget, "filesView")), expectedRows);
    // Choosing the file that is already listed adds no row but still counts as a change. Cancelled
    // and refused choices leave the widget unmodified, and the next line shows that a refusal is
    // silent.
    QCOMPARE(widget.modified(), chosen == QLatin1String("other/b.txt") || chosen == QLatin1String("a.txt"));
    QCOMPARE(messages.count() + errors.count(), 0);
    QCOMPARE(QSettings().value(QStringLiteral("lastFileDir")).toString(), expectedDir);

    // The next dialog starts where the last file was chosen.
    clickButton(&widget, "addButton");
    // The handler records the directory it is offered at both clicks: nothing at first, then the
    // place of the first choice. The second click also picks the same file again, and the check
    // below shows that it is attached just once.
    QCOMPARE(startDirs, (QStringList { QString(), expectedDir }));

    QVERIFY(widget.store(false));
    QStringList attached;
    for (const VFileInfo& file : medium.files())
        attached << file.id();
    QCOMPARE(sorted(attached), expectedRows);
}

void TestEditorLists::filesEdits_data()
{
    // steps: "+name" attaches through the dialog, "-name" makes that row
    // current and detaches it, "=" stores the widget.
    QTest::addColumn<QStringList>("before");
    // "rows" follows the order on screen and "after" is sorted. They differ in "detach, then
    // attach again", where "a" returns below "b" in the list but comes first among the sorted
    // names.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("detach") << QStringList { "a", "b" } << QStringList { "-a" } << QStringList { "b" } << QStringList { "b" };
    QTest::newRow("attach, then detach") << QStringList { "a" } << QStringList { "+c", "-c" } << QStringList { "a" }
                                         << QStringList { "a" };
    QTest::newRow("detach, then attach again") << QStringList { "a", "b" } << QStringList { "-a", "+a" }
                                               << QStringList { "b", "a" } << QStringList { "a", "b" };
    QTest::newRow("detached across stores") << QStringList { "a", "b" } << QStringList { "-a", "=", "-b" }
                                            << QStringList() << QStringList();
    QTest::newRow("attached, stored, detached") << QStringList { "a" } << QStringList { "+c", "=", "-c" }
                                                << QStringList { "a" } << QStringList { "a" };
}

void TestEditorLists::filesEdits()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, after);

    Medium medium;
    for (const QString& name : before)
        QVERIFY(medium.addFile(VFileService().add(QFileInfo(tempFile(name)), false)));
    MediumFilesWidget widget;
    widget.setMedium(&medium);
    QListWidget* list = part<QListWidget>(&widget, "filesView");
    QSignalSpy errors(&widget, &VWidget::error);

    // Nothing current: the remove button does nothing.
    list->setCurrentItem(nullptr);
    clickButton(&widget, "removeButton");
    QCOMPARE(list->count(), before.count());
    QVERIFY(!widget.modified());

    QString chosen;
    // Captures "chosen" by reference, so one handler serves the whole run of steps. A "+" step has
    // to set the path before it clicks.
    VFileDialog::setHandler([&](bool, const QString&, const QString&, const QString&) { return chosen; });
    for (const QString& step : steps) {
        if (step == QLatin1String("=")) {
            QVERIFY(widget.store(false));
            continue;
        }
        const QString path = tempFile(step.mid(1));
        if (step.startsWith(QLatin1Char('+'))) {
            chosen = path;
            clickButton(&widget, "addButton");
            continue;
        }
        // Demanding exactly one match shows that a file attached again did not leave a second row
        // behind, and makes first() valid.
        const QList<QListWidgetItem*> found = list->findItems(path, Qt::MatchExactly);
        QCOMPARE(found.count(), 1);
        list->setCurrentItem(found.first());
        clickButton(&widget, "removeButton");
    }
    QStringList expectedRows;
    for (const QString& name : rows)
        expectedRows << tempFile(name);
    QCOMPARE(rowTexts(list), expectedRows);

    QVERIFY(widget.store(false));
    QVERIFY(!widget.modified());
    QCOMPARE(messageTexts(errors), QStringList());
    QStringList attached;
    for (const VFileInfo& file : medium.files())
        attached << QFileInfo(file.id()).fileName();
    QCOMPARE(sorted(attached), after);
    // The files themselves are left alone.
    for (const QString& name : before)
        QVERIFY(QFileInfo::exists(files->filePath(name)));
}

void TestEditorLists::filesOpen_data()
{
    // "how" picks the gesture and the attached file, and "opens" is what the handler answers when
    // asked to open it. For "no row" that answer plays no part, because the handler must not be
    // reached.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("opens");

    QTest::newRow("double click") << "double click" << true;
    QTest::newRow("Open button") << "button" << true;
    QTest::newRow("Open button, program fails") << "button" << false;
    QTest::newRow("Open button, no current row") << "no row" << true;
    // Another user of the catalogue attached a program: it is not run here.
    QTest::newRow("Open button, a program attached") << "program" << false;
}

void TestEditorLists::filesOpen()
{
    QFETCH(QString, how);
    QFETCH(bool, opens);

    Medium medium;
    const bool attachedProgram = how == QLatin1String("program");
    const QString path = tempFile(attachedProgram ? "run.sh" : "manual.pdf");
    if (attachedProgram)
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser));
    QVERIFY(medium.addFile(VFileService().add(QFileInfo(path), false)));
    // A second attachment makes the choice of row matter: opening the wrong one would record its
    // path and fail the comparison.
    QVERIFY(medium.addFile(VFileService().add(QFileInfo(tempFile("other.pdf")), false)));
    MediumFilesWidget widget;
    widget.setMedium(&medium);
    QVERIFY(showExposed(&widget, QSize(600, 400)));
    QListWidget* list = part<QListWidget>(&widget, "filesView");
    QSignalSpy informations(&widget, &VWidget::information);
    QSignalSpy warnings(&widget, &VWidget::warning);
    QSignalSpy errors(&widget, &VWidget::error);

    QStringList opened;
    // Stands in for starting an outside program. File and program are joined by a bar, so "path|"
    // below means that the file was handed over without naming a program.
    VOpenFileExternal::setHandler([&](const QString& file, const QString& program) {
        opened << file + QLatin1Char('|') + program;
        return opens;
    });
    QListWidgetItem* item = list->findItems(path, Qt::MatchExactly).value(0);
    QVERIFY(item);
    if (how == QLatin1String("double click")) {
        // Through the window, as the platform delivers a double click.
        const QPoint at = list->viewport()->mapTo(&widget, list->visualItemRect(item).center());
        // The window handle exists because the widget has been shown, and it expects window
        // coordinates, hence the mapping from the list's viewport. Qt then finds the widget under
        // the point on its own.
        QTest::mouseDClick(widget.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    } else {
        list->setCurrentItem(how == QLatin1String("no row") ? nullptr : item);
        clickButton(&widget, "openButton");
    }

    if (how == QLatin1String("no row")) {
        QCOMPARE(opened, QStringList());
        QCOMPARE(informations.count() + errors.count(), 0);
        return;
    }
    // A refused program gives both messages: the warning that says why, and the error that the
    // file could not be opened. The handler is not called for it, so "opened" stays empty there.
    QCOMPARE(messageTexts(warnings),
             attachedProgram ? QStringList { "Sorvanite opens documents and images only:\n" + path } : QStringList());
    QCOMPARE(opened, attachedProgram ? QStringList() : QStringList { path + QLatin1Char('|') });
    QCOMPARE(messageTexts(informations), opens ? QStringList { "Opened " + path } : QStringList());
    QCOMPARE(messageTexts(errors), opens ? QStringList() : QStringList { "Could not open the file " + path + "." });
    QVERIFY(!widget.modified());
}

void TestEditorLists::filesWithoutService_data()
{
    QTest::addColumn<bool>("pluginLoaded");
    QTest::newRow("no plug-in loaded") << false;
    QTest::newRow("another service chosen") << true;
}

void TestEditorLists::filesWithoutService()
{
    QFETCH(bool, pluginLoaded);

    // Declared outside the branch so that the directory exists until the test ends, as the service
    // keeps pointing at it while the widget is used.
    QTemporaryDir empty;
    if (!pluginLoaded) {
        VFileService::setPluginDirectory(empty.path());
        VFileService::reloadServices();
    } else {
        // Here the plug-in stays loaded, but the settings name a service that it does not provide.
        // Both rows must lead to the same state, which the next check confirms before the widget
        // is built.
        QSettings().setValue(QStringLiteral("fileService/serviceId"), QStringLiteral("elsewhere"));
    }
    QVERIFY(!VFileService().serviceLoaded());

    // Filled in by hand, since without a service there is nothing to make the entry. It shows that
    // files attached earlier are still listed when no service can handle them.
    VFileInfo kept;
    kept.setId(tempFile("kept.pdf"));
    kept.setName(kept.id());
    Medium medium;
    QVERIFY(medium.addFile(kept));
    MediumFilesWidget widget;
    widget.setMedium(&medium);
    QListWidget* list = part<QListWidget>(&widget, "filesView");
    QSignalSpy warnings(&widget, &VWidget::warning);
    QSignalSpy settings(&widget, &VWidget::showSettings);
    int asked = 0;
    VFileDialog::setHandler([&](bool, const QString&, const QString&, const QString&) {
        ++asked;
        return tempFile("new.pdf");
    });
    int opened = 0;
    // Counts the call and reports success, as the increased count is above 0. The test expects it
    // to stay at 0.
    VOpenFileExternal::setHandler([&](const QString&, const QString&) { return ++opened > 0; });

    const QString warning = QStringLiteral(
        "You have no file service selected right now. Please do that now and add a file again.");
    clickButton(&widget, "addButton");
    QCOMPARE(messageTexts(warnings), QStringList { warning });
    QCOMPARE(settings.count(), 1);
    // The service is checked before the file dialog opens, so the user is sent to the settings
    // without first choosing a file in vain. That no directory was remembered, checked at the end,
    // follows from the same order.
    QCOMPARE(asked, 0);
    QCOMPARE(rowTexts(list), QStringList { kept.id() });
    QVERIFY(!widget.modified());

    list->setCurrentRow(0);
    clickButton(&widget, "openButton");
    // Opening gives the same text as adding and asks for the settings once more, so both counts
    // rise to 2.
    QCOMPARE(messageTexts(warnings), (QStringList { warning, warning }));
    QCOMPARE(settings.count(), 2);
    QCOMPARE(opened, 0);
    QVERIFY(!QSettings().contains(QStringLiteral("lastFileDir")));
}

// Supplies main with the application object that widgets need. The moc output is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestEditorLists)
#include "tst_editorlists.moc"
