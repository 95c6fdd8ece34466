// The movie editor: its extra fields on the metadata page, the device field
// against the device catalogue, and a save through the whole editor; the
// catalogue itself from the File menu and as the device field's picker.

#include "moviefixture.h"

#include <catalogueform.h>

#include <dialoganswerer.h>
#include <signaltexts.h>

#include "editor/editmedium.h"
#include "editor/mediumeditwidget.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextEdit>

namespace {

// Finds the field by its class name as text, so the test does not need the widget's header. The
// result is null when the editor has no such field.
MediumEditWidget* deviceField(EditMedium* editor)
{
    for (MediumEditWidget* widget : editor->editWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "MovieDeviceEditWidget") == 0)
            return widget;
    }
    return nullptr;
}

// A null field is passed on as a null combo box, so the result of deviceField can be handed in
// directly.
QComboBox* deviceCombo(QWidget* field)
{
    return field ? field->findChild<QComboBox*>(QStringLiteral("deviceEdit")) : nullptr;
}

using SorvTest::click;
using SorvTest::listed;

// A new catalogue entry through the details pane and "Save".
void addDevice(QWidget* dialog, const QString& name, const QString& description)
{
    click(dialog, "newButton");
    SorvTest::setDetails(dialog, name, description);
    // A failed check inside setDetails returns only from that function. Without this question the
    // half-filled details would still be saved.
    if (QTest::currentTestFailed())
        return;
    click(dialog, "saveButton");
}

// Gives the rows in id order as "name|description". A failing query returns its error text as the
// only entry, so the comparison in the test fails and prints the reason.
QStringList rows(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT name, description FROM %1 ORDER BY id").arg(table)))
        return { query.lastError().text() };
    QStringList result;
    while (query.next())
        result << query.value(0).toString() + QLatin1Char('|') + query.value(1).toString();
    return result;
}

}

class TestMovieEdit : public QObject
{
    Q_OBJECT

private:
    MovieTest::Fixture fixture;

private slots:
    void initTestCase();
    void init();
    // Dropping the answerer after each test also drops answers that were queued but not used, so
    // they cannot meet a dialog of the next test.
    void cleanup() { answerer.reset(); }
    void cleanupTestCase() { fixture.tearDown(); }

    void fieldsAtEndOfMetadataPage();
    void showsMovieDevice_data();
    void showsMovieDevice();
    void untouchedFieldKeepsDevice();
    void notAMovie();
    void saveStoresDateAndDevice();
    void menuEntryOpensMovieCatalogue();
    void pickerSetsField_data();
    void pickerSetsField();

private:
    std::unique_ptr<SorvTest::DialogAnswerer> answerer;
};

void TestMovieEdit::initTestCase()
{
    fixture.setUp(QStringLiteral("movieedit"));
    // The music catalogue beside the movie one: a catalogue opened on the
    // wrong group would show and change these rows.
    QVERIFY(fixture.db->exec(QStringLiteral("CREATE TABLE cds_devices (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY,"
                                            " name VARCHAR(255), description TEXT)")));
    // This table is not among those that reset empties, so the two rows last through all tests and
    // can be compared at the end of any of them.
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO cds_devices (name, description) VALUES"
                                            " ('CD', 'Compact Disc'), ('LP', 'Long-Playing record')")));
}

void TestMovieEdit::init()
{
    fixture.reset();
    answerer = std::make_unique<SorvTest::DialogAnswerer>();
    answerer->setRejectUnexpected(true);
}

void TestMovieEdit::fieldsAtEndOfMetadataPage()
{
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Form"), 1));
    std::unique_ptr<EditMedium> editor(movie->editWidget(nullptr));
    QVERIFY(editor);
    QCOMPARE(editor->metaObject()->className(), "MovieEdit");

    const QList<MediumEditWidget*> widgets = editor->editWidgets();
    // The two checks that follow read the last and the last but one field, so the list must hold
    // at least two.
    QVERIFY(widgets.size() >= 2);
    MediumEditWidget* date = widgets.at(widgets.size() - 2);
    MediumEditWidget* device = widgets.last();
    QCOMPARE(date->metaObject()->className(), "MediumPubDateEditWidget");
    QCOMPARE(device->metaObject()->className(), "MovieDeviceEditWidget");
    // The layout is looked up by its object name, and the position of the date in it is the base
    // for the rest: the device must follow directly, and after that only spacers may come.
    auto* layout = editor->findChild<QLayout*>(QStringLiteral("metaDataLayout"));
    QVERIFY(layout);
    const int datePosition = layout->indexOf(date);
    QVERIFY(datePosition >= 0);
    QCOMPARE(layout->indexOf(device), datePosition + 1);
    for (int i = datePosition + 2; i < layout->count(); ++i)
        QVERIFY(layout->itemAt(i)->spacerItem());

    QWidget* manufacturer = editor->findChild<QWidget*>(QStringLiteral("manufacturerWidget"));
    QVERIFY(manufacturer);
    // The captions are joined into one text, so a failure prints all labels that were found and
    // not just that "Studio" was missing.
    QStringList labels;
    for (QLabel* label : manufacturer->findChildren<QLabel*>())
        labels << label->text();
    QVERIFY2(labels.join(QLatin1Char('|')).contains(QLatin1String("Studio")), qPrintable(labels.join('|')));
    QCOMPARE(device->findChild<QLabel*>(QStringLiteral("deviceLabel"))->text(), QStringLiteral("Device:"));
    QVERIFY(device->findChild<QPushButton*>(QStringLiteral("deviceSearchButton")));
}

// An index of -1 is a combo box without a selection, which shows an empty text. It is expected
// wherever the movie's device name has no exact match in the list.
void TestMovieEdit::showsMovieDevice_data()
{
    QTest::addColumn<QVariant>("device");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("shown");
    // The catalogue is listed by name: "DVD", "File".
    QTest::newRow("first") << QVariant(1) << 0 << "DVD";
    QTest::newRow("second") << QVariant(2) << 1 << "File";
    // Exact, case-sensitive: "file" is not in the list.
    QTest::newRow("other case") << QVariant("file") << -1 << "";
    QTest::newRow("not listed") << QVariant("Tape") << -1 << "";
}

void TestMovieEdit::showsMovieDevice()
{
    QFETCH(QVariant, device);
    QFETCH(int, index);
    QFETCH(QString, shown);
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Shown"), device));
    // The list must outlive the connection that read it.
    VSqlDatabase::database().close();
    std::unique_ptr<EditMedium> editor(movie->editWidget(nullptr));
    MediumEditWidget* field = deviceField(editor.get());
    QVERIFY(field);
    QComboBox* combo = deviceCombo(field);
    // The list is complete before a movie is set, since setMedium has to find the movie's device
    // among the entries.
    QCOMPARE(combo->count(), 2);
    field->setMedium(movie.get());
    QVERIFY(field->isEnabled());
    // Showing the movie's device moves the combo box but is not a choice by the user. A field that
    // counted it as one would be marked as modified as soon as it was shown.
    QVERIFY(!field->modified());
    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(combo->currentText(), shown);
}

void TestMovieEdit::untouchedFieldKeepsDevice()
{
    // "Tape" is kept as a name without a device id, which makes it possible to tell an untouched
    // field from one that has overwritten the movie.
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Kept"), QStringLiteral("Tape")));
    std::unique_ptr<EditMedium> editor(movie->editWidget(nullptr));
    MediumEditWidget* field = deviceField(editor.get());
    field->setMedium(movie.get());
    // The name is kept, but it names no device of the catalogue: the
    // editor's save stops with the word that one is to be chosen.
    QSignalSpy told(field, &VWidget::error);
    QVERIFY(!field->store(true));
    QCOMPARE(SorvTest::signalTexts(told), QStringList { "Please select a device or press Cancel to abort" });
    // The refused store must leave the movie as it was; clearing the name here would lose what the
    // user had entered.
    QCOMPARE(movie->value(QStringLiteral("device"), 0).toString(), QStringLiteral("Tape"));

    // A choice marks the field, and storing it sets the device by its name.
    deviceCombo(field)->setCurrentIndex(1);
    QVERIFY(field->modified());
    QVERIFY(field->store(true));
    // Storing takes the mark away again, so the field counts as unchanged until the next choice.
    QVERIFY(!field->modified());
    QCOMPARE(movie->value(QStringLiteral("device"), 0).toString(), QStringLiteral("File"));
}

void TestMovieEdit::notAMovie()
{
    // This movie only serves to get a movie editor. The device field is then given a plain Medium,
    // which has no device to show, and has to disable itself.
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Owner of the editor"), 1));
    std::unique_ptr<EditMedium> editor(movie->editWidget(nullptr));
    MediumEditWidget* field = deviceField(editor.get());
    Medium plain;
    field->setMedium(&plain);
    QVERIFY(!field->isEnabled());
    QSignalSpy errors(field, SIGNAL(error(QString)));
    QVERIFY(!field->store(true));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Could not store the device changes. (No medium)"));
}

void TestMovieEdit::saveStoresDateAndDevice()
{
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Saved"), 1));
    // The movie gets its row before the editor opens, so the save below is an update. The count of
    // 1 at the end would be 2 if it inserted.
    QVERIFY(movie->store(true, true));
    std::unique_ptr<EditMedium> editor(movie->editWidget(nullptr));
    editor->setEditMode(movie.get(), true);
    editor->findChild<QDateEdit*>()->setDate(QDate(2004, 5, 1));
    // The list position and the device id are different numbers: index 1 is "File", whose id 2 is
    // what the table is expected to hold.
    deviceCombo(deviceField(editor.get()))->setCurrentIndex(1);
    editor->save();
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT CONCAT(publicationDate, '|', devicesId) FROM movies_movies "
                                               "WHERE materialsId=%1").arg(movie->id())).toString(),
             QStringLiteral("2004-05-01|2"));
    QCOMPARE(fixture.count(QStringLiteral("SELECT COUNT(*) FROM movies_movies")), 1);
}

void TestMovieEdit::menuEntryOpensMovieCatalogue()
{
    // The plug-in is held through its interface type, and QSignalSpy needs a QObject, hence the
    // cast across.
    QObject* plugin = dynamic_cast<QObject*>(fixture.plugin);
    // The spy stores signal arguments as QVariant, so the pointer type has to be registered before
    // the action can be read back from it.
    qRegisterMetaType<QAction*>();
    QSignalSpy added(plugin, SIGNAL(addAction(QAction*, QString, QString)));
    QVERIFY(fixture.plugin->initiate());
    QCOMPARE(added.size(), 1);
    auto* action = added.first().first().value<QAction*>();
    QVERIFY(action);
    QSignalSpy errors(plugin, SIGNAL(error(QString)));

    QStringList firstShown, firstAfterSave, secondShown;
    // A QPointer turns null when its object is deleted. That is how the test sees after each
    // trigger that the dialog is really gone and not just hidden.
    QPointer<QWidget> first, second;
    // The answers are queued first and run in this order while trigger is still inside the dialog.
    // They only collect what they see; the comparisons follow once the dialogs have closed.
    answerer->answerWith([&](QWidget* dialog) {
        first = dialog;
        firstShown = listed(dialog);
        addDevice(dialog, QStringLiteral("Tape"), QStringLiteral("VHS cassette"));
        firstAfterSave = listed(dialog);
        click(dialog, "cancelButton");
    });
    // The second opening is a new dialog that reads the table again; its
    // messages reach the plug-in.
    answerer->answerWith([&](QWidget* dialog) {
        second = dialog;
        secondShown = listed(dialog);
        // Saving without a name must give a message and no row. The single error and the three
        // rows compared below both rest on this step.
        addDevice(dialog, QString(), QString());
        click(dialog, "cancelButton");
    });
    action->trigger();
    QVERIFY(first.isNull());
    action->trigger();
    QVERIFY(second.isNull());
    QCOMPARE(answerer->answered().size(), 2);
    QCOMPARE(answerer->answered().at(0).title, QStringLiteral("Add / Edit DEvices"));
    QVERIFY(answerer->answered().at(0).failure.isEmpty());
    QVERIFY(answerer->answered().at(1).failure.isEmpty());

    QCOMPARE(firstShown, (QStringList{ "DVD", "File" }));
    // After the save the list shows the new entry alone. The second opening lists all three again,
    // so the narrowing belongs to the dialog and not to the table.
    QCOMPARE(firstAfterSave, QStringList{ "Tape" });
    QCOMPARE(secondShown, (QStringList{ "DVD", "File", "Tape" }));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("An empty name is not allowed!"));
    QCOMPARE(rows(fixture.db->admin(), QStringLiteral("movies_devices")),
             (QStringList{ "DVD|Digital Versatile Disc", "File|File on HDD", "Tape|VHS cassette" }));
    // The other catalogue has the same columns, so a dialog working on the wrong table would go
    // unnoticed without this comparison.
    QCOMPARE(rows(fixture.db->admin(), QStringLiteral("cds_devices")),
             (QStringList{ "CD|Compact Disc", "LP|Long-Playing record" }));
}

// The step is read in two parts: its end, "pick" or "create", selects what is done in the dialog,
// and a leading "cancel" selects the button that closes it. The last two columns are the entries
// of the combo box and the rows of the table, which differ when a creation is cancelled.
void TestMovieEdit::pickerSetsField_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("choices");
    QTest::addColumn<int>("devices");

    // The movie is on "DVD" (1); the catalogue holds "DVD" and "File".
    QTest::newRow("pick listed") << "pick" << "File" << true << 2 << 2;
    QTest::newRow("create") << "create" << "Blu-ray" << true << 3 << 3;
    QTest::newRow("cancel a pick") << "cancel pick" << "DVD" << false << 2 << 2;
    // The new row stays in the catalogue, but the field is as it was.
    QTest::newRow("cancel after create") << "cancel create" << "DVD" << false << 2 << 3;
}

void TestMovieEdit::pickerSetsField()
{
    QFETCH(QString, step);
    QFETCH(QString, current);
    QFETCH(bool, modified);
    QFETCH(int, choices);
    QFETCH(int, devices);

    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Picked"), 1));
    QVERIFY(movie->store(true, true));
    std::unique_ptr<EditMedium> editor(movie->editWidget(nullptr));
    editor->setEditMode(movie.get(), true);
    MediumEditWidget* field = deviceField(editor.get());
    QVERIFY(field);
    QComboBox* combo = deviceCombo(field);
    QCOMPARE(combo->currentText(), QStringLiteral("DVD"));
    QVERIFY(!field->modified());
    QSignalSpy errors(field, SIGNAL(error(QString)));

    QStringList preset;
    QWidget* parent = nullptr;
    answerer->answerWith([&](QWidget* dialog) {
        // The parent and the list are noted while the dialog is open, because it no longer exists
        // when they are compared.
        parent = dialog->parentWidget();
        preset = listed(dialog);
        if (step.endsWith(QLatin1String("pick"))) {
            // The filter starts with "DVD", the field's current text. Replacing it with "File"
            // brings up the other entry, which "okButton" then hands to the field.
            dialog->findChild<QLineEdit*>(QStringLiteral("filterEdit"))->setText(QStringLiteral("File"));
        } else {
            // An empty name first: its message reaches the field.
            addDevice(dialog, QString(), QString());
            addDevice(dialog, QStringLiteral("Blu-ray"), QStringLiteral("High definition"));
        }
        click(dialog, step.startsWith(QLatin1String("cancel")) ? "cancelButton" : "okButton");
    });
    // The click returns only after the queued answer has closed the dialog, so the field can be
    // checked right away.
    click(field, "deviceSearchButton");
    QCOMPARE(answerer->answered().size(), 1);
    QVERIFY(answerer->answered().first().failure.isEmpty());
    QCOMPARE(parent, static_cast<QWidget*>(field));
    // The typed name narrows the list from the start.
    QCOMPARE(preset, QStringList{ "DVD" });
    // The dialog was a child of the field, so one that was closed but not deleted would still be
    // found here.
    QVERIFY(!field->findChild<QDialog*>());

    QCOMPARE(combo->currentText(), current);
    QCOMPARE(field->modified(), modified);
    QCOMPARE(combo->count(), choices);
    QCOMPARE(fixture.count(QStringLiteral("SELECT COUNT(*) FROM movies_devices")), devices);
    // Both steps that create an entry first try an empty name, so they give one message each, even
    // when the dialog is cancelled afterwards.
    QCOMPARE(errors.size(), step.endsWith(QLatin1String("create")) ? 1 : 0);

    // The save shows that the choice reaches the database. For "create" the join yields "Blu-ray"
    // only if the movie refers to the new row, and after a cancel it still yields "DVD".
    editor->save();
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT d.name FROM movies_movies m"
                                               " JOIN movies_devices d ON d.id=m.devicesId"))
                 .toString(),
             current);
    QCOMPARE(rows(fixture.db->admin(), QStringLiteral("cds_devices")),
             (QStringList{ "CD|Compact Disc", "LP|Long-Playing record" }));
}

// The editor and its dialogs are widgets and need the QApplication that QTEST_MAIN sets up before
// the tests run.
QTEST_MAIN(TestMovieEdit)
#include "tst_movieedit.moc"
