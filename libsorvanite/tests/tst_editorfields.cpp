// The single-value fields of the medium editor: the property-bound field
// base with its standard fields, the title, manufacturer and genre fields
// with their completers and pickers, the prices, the evaluation and the cover
// image; on the private server, through the real widgets.

#include "tst_editorhelpers.h"
#include <mediamodelfixture.h>

#include <dialoganswerer.h>

#include "editor/mediumdescriptionwidget.h"
#include "editor/mediumevaluationwidget.h"
#include "editor/mediumgenrewidget.h"
#include "editor/mediumimagewidget.h"
#include "editor/mediumliteraturewidget.h"
#include "editor/mediummanufacturerwidget.h"
#include "editor/mediumpricewidget.h"
#include "editor/mediumpubdateeditwidget.h"
#include "editor/mediumsimpleeditwidget.h"
#include "editor/mediumtitlewidget.h"
#include "editor/mediumwishwidget.h"
#include "model/medium.h"

#include <vfiledialog.h>
#include <vscaledimage.h>
#include <vsearchbutton.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <functional>
#include <memory>

using namespace EditorTest;
using namespace MediaTest;

namespace {

// A medium with one property for each kind of control, and one that can be
// read but not written.
class FieldMedium : public Medium
{
    Q_OBJECT
    Q_PROPERTY(int discs MEMBER m_discs)
    Q_PROPERTY(QDate publicationDate MEMBER m_date)
    Q_PROPERTY(QTime length MEMBER m_length)
    Q_PROPERTY(QString edition MEMBER m_edition)
    Q_PROPERTY(QString catalogue READ catalogue)
public:
    using Medium::Medium;
    // The property has a getter and no setter, so a field can show "fixed" but setProperty() fails
    // on it. The read-only row of storeFailures() needs both halves.
    QString catalogue() const { return QStringLiteral("fixed"); }

private:
    // These members back the MEMBER properties above: moc reads and writes them directly, and with
    // no NOTIFY signal named a write emits nothing. Only the int needs a starting value; the Qt
    // types begin as null.
    int m_discs = 0;
    QDate m_date;
    QTime m_length;
    QString m_edition;
};

// A simple field of any kind, or one of the standard fields by name.
MediumSimpleEditWidget* makeField(const QString& widget, const char* property)
{
    // The named fields bring their own property name, so for them the property argument is ignored
    // and callers may pass nullptr. The widget has no parent: the caller owns it.
    if (widget == QLatin1String("wish"))
        return new MediumWishWidget;
    if (widget == QLatin1String("literature"))
        return new MediumLiteratureWidget;
    if (widget == QLatin1String("description"))
        return new MediumDescriptionWidget;
    if (widget == QLatin1String("pubdate"))
        return new MediumPubDateEditWidget;
    if (widget == QLatin1String("title"))
        return new MediumTitleWidget;
    if (widget == QLatin1String("manufacturer"))
        return new MediumManufacturerWidget;
    if (widget == QLatin1String("genre"))
        return new MediumGenreWidget;
    // The number after "kind" is cast to the enum: "kind3" leaves "3" and gives kind 3. A name
    // that matches nothing above and holds no number there yields 0 from toInt(), so a misspelt
    // name quietly builds kind 0.
    const int kind = widget.mid(QStringLiteral("kind").size()).toInt();
    return new MediumSimpleEditWidget(MediumSimpleEditWidget::EditWidgetType(kind), QStringLiteral("Field"),
                                      property);
}

// Reads the control's content as a variant of the property's own type, so that a test can compare
// it directly with the value put into the medium. A null control or one of another class gives an
// invalid variant.
QVariant shownValue(QWidget* edit)
{
    if (auto* spin = qobject_cast<QSpinBox*>(edit))
        return spin->value();
    // Time edits are date-time edits too: ask for them first.
    if (auto* time = qobject_cast<QTimeEdit*>(edit))
        return time->time();
    if (auto* date = qobject_cast<QDateEdit*>(edit))
        return date->date();
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(edit))
        return text->toPlainText();
    if (auto* check = qobject_cast<QCheckBox*>(edit))
        return check->isChecked();
    return QVariant();
}

// What a user does to the control to make it show value.
void enterValue(QWidget* edit, const QVariant& value)
{
    // The setters fire the controls' change signals, which is what the field sees of an edit. For
    // a line edit that is textChanged() but not textEdited(), since setText() counts as a change
    // by the program.
    if (auto* spin = qobject_cast<QSpinBox*>(edit)) {
        spin->setValue(value.toInt());
    } else if (auto* time = qobject_cast<QTimeEdit*>(edit)) {
        time->setTime(value.toTime());
    } else if (auto* date = qobject_cast<QDateEdit*>(edit)) {
        date->setDate(value.toDate());
    } else if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->setText(value.toString());
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(edit)) {
        text->setPlainText(value.toString());
    } else if (auto* check = qobject_cast<QCheckBox*>(edit)) {
        // click() toggles, so it may only run when the state differs; on a box that already shows
        // the value it would turn it the wrong way. Unlike setChecked() it also emits clicked().
        if (check->isChecked() != value.toBool())
            check->click();
    }
}

QLineEdit* lineOf(MediumSimpleEditWidget* field)
{
    // Null when the field's control is not a line edit. The callers dereference the result
    // unchecked, so use it only for fields such as title, manufacturer and genre.
    return qobject_cast<QLineEdit*>(field->editWidget());
}

// Everything the line edit's completer offers for a prefix, in its order.
QStringList completions(QLineEdit* edit, const QString& prefix)
{
    QCompleter* completer = edit->completer();
    // The marker keeps a missing completer apart from one that has nothing to offer; an empty list
    // here would satisfy the "genre, nothing" row of completers().
    if (!completer)
        return { QStringLiteral("<no completer>") };
    // Setting the prefix filters the completer without typing or opening its popup, and leaves the
    // text of the line edit alone.
    completer->setCompletionPrefix(prefix);
    QStringList offered;
    // setCurrentRow() returns false for the first row past the last match, which ends the loop;
    // with no match at all the list stays empty.
    for (int row = 0; completer->setCurrentRow(row); ++row)
        offered << completer->currentCompletion();
    return offered;
}

// Clears the list's filter and clicks the row of that name.
bool clickNamed(QWidget* dialog, const QString& name)
{
    // A picker opens with the field's text as its filter, which may hide the wanted row: with
    // "Acme" preset, "Beta" could not be found. The dialog must have both the filter edit and a
    // list view, as neither is checked for null.
    dialog->findChild<QLineEdit*>(QStringLiteral("filterEdit"))->clear();
    QListView* list = dialog->findChild<QListView*>();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        // The index comes from the model the view itself uses, in the column it displays, so the
        // row number fits what is on screen and can be clicked.
        const QModelIndex index = list->model()->index(row, list->modelColumn());
        if (index.data().toString() == name)
            return clickCell(list, index);
    }
    // No row of that name; nothing was clicked and the selection is as clearing the filter left
    // it.
    return false;
}

QImage filled(const QSize& size, const QColor& color)
{
    // A new QImage holds uninitialised pixels, so fill() is what makes two images of the same size
    // and colour compare equal.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Ids in sorvanite_currencies. init() checks that row 1 is the euro and inserts the other two
// under these numbers, so the constants and init() must change together.
const unsigned Euro = 1;
const unsigned Dollar = 2;
const unsigned Pound = 3;

}

// Qt Test runs the private slots in the order declared, and init() and cleanup() around each data
// row. A slot ending in _data fills the table for the slot of the same name, which fetches its
// columns by name and type; a renamed or retyped column breaks the fetch at run time, not at
// compile time. The tests put a medium into a field, act on the real control, store, and then look
// at the medium, the field's modified state and the signals sent.
class TestEditorFields : public QObject
{
    Q_OBJECT

private:
    // The database fixture shared by all tests. It is set up once for the whole run and reset by
    // init(), so a test may insert its own rows.
    Catalogue cat;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // The property-bound field and the standard fields built on it.
    void showAndStore_data();
    void showAndStore();
    void dateFieldWithoutDate_data();
    void dateFieldWithoutDate();
    void fieldLayout_data();
    void fieldLayout();
    void labelText_data();
    void labelText();
    void storeFailures_data();
    void storeFailures();
    void searchButtonIsShared();

    // Title, manufacturer and genre.
    void titleLength_data();
    void titleLength();
    void completers_data();
    void completers();
    void completerWaitsForDatabase();
    void pickers_data();
    void pickers();
    void genreCreatedInPickerCompletes();

    // Prices, evaluation, image.
    void priceKeepsToItsOwn_data();
    void priceKeepsToItsOwn();
    void currencyText_data();
    void currencyText();
    void noCurrencyChosen_data();
    void noCurrencyChosen();
    void evaluation_data();
    void evaluation();
    void chooseImage_data();
    void chooseImage();
    void storeWithoutMedium_data();
    void storeWithoutMedium();
};

void TestEditorFields::initTestCase()
{
    cat.setUp(QStringLiteral("editorfields"));
}

void TestEditorFields::cleanupTestCase()
{
    cat.tearDown();
}

void TestEditorFields::init()
{
    // Runs before each data row, not just once per test function, so titles, genres and currencies
    // added by one row do not decide the result of the next.
    cat.reset();
    cat.resetEditorTables();
    // The schema lays down the euro; two more currencies, one whose short
    // name differs from another only in case.
    QVERIFY(cat.db->exec(QStringLiteral("DELETE FROM sorvanite_currencies WHERE id<>%1").arg(Euro)));
    // The Euro constant rests on the row found here. Should the schema number it differently, the
    // run stops at this check instead of failing later in the price tests.
    QCOMPARE(cat.db->scalar(QStringLiteral("SELECT shortName FROM sorvanite_currencies WHERE id=%1").arg(Euro)).toString(),
             QStringLiteral("EUR"));
    // The manufacturer picker asks for the server consent once; answered already.
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);
    // The ids are given, not generated, because the tests compare against them. 'Eur' gets 9,
    // larger than the euro's 1, so that an exact match and the smaller id lead to different
    // answers in currencyText().
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_currencies (id, name, shortName) VALUES"
                                        " (%1, 'US Dollar', 'USD'), (%2, 'Pound', 'GBP'), (9, 'Old Euro', 'Eur')")
                             .arg(Dollar).arg(Pound)));
}

void TestEditorFields::cleanup()
{
    // The handlers set by the image tests capture local variables by reference. Putting back an
    // empty handler here, which also happens after a failed test, keeps a later file dialog from
    // calling into variables that no longer exist.
    VFileDialog::setHandler(VFileDialog::Handler());
}

void TestEditorFields::showAndStore_data()
{
    // widget goes to makeField(), property names what is read and written on the medium. The three
    // values are variants so that one test serves every type: before is in the medium, after is
    // entered into the control, stored is what the medium must hold in the end.
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<QVariant>("stored");

    // Traced: the medium holds 3 and the box shows 3; after 42 is entered the medium still says 3,
    // and only the store makes it 42.
    QTest::newRow("spin box") << "kind0" << QByteArray("discs") << QVariant(3) << QVariant(42) << QVariant(42);
    // The day is invisible in the MM/yyyy display, yet the control must carry the 15th: the test
    // compares date(), not only the text, with the value before.
    QTest::newRow("date edit") << "kind1" << QByteArray("publicationDate") << QVariant(QDate(2019, 3, 15))
                               << QVariant(QDate(2021, 11, 1)) << QVariant(QDate(2021, 11, 1));
    QTest::newRow("time edit") << "kind2" << QByteArray("length") << QVariant(QTime(0, 3, 25))
                               << QVariant(QTime(1, 2, 3)) << QVariant(QTime(1, 2, 3));
    // The plain field stores the text exactly as entered, blanks included. The trimming expected
    // in the title row below is therefore the title field's own doing.
    QTest::newRow("line edit keeps blanks") << "kind3" << QByteArray("edition") << QVariant("First")
                                            << QVariant(" Second ") << QVariant(" Second ");
    QTest::newRow("plain text") << "kind4" << QByteArray("description") << QVariant("one\ntwo")
                                << QVariant("three\nfour") << QVariant("three\nfour");
    QTest::newRow("check box") << "kind5" << QByteArray("wish") << QVariant(false) << QVariant(true) << QVariant(true);
    QTest::newRow("wish unticked") << "wish" << QByteArray("wish") << QVariant(true) << QVariant(false) << QVariant(false);
    QTest::newRow("literature ticked") << "literature" << QByteArray("literatureOnly") << QVariant(false)
                                       << QVariant(true) << QVariant(true);
    QTest::newRow("description") << "description" << QByteArray("description") << QVariant("")
                                 << QVariant("A long\nstory") << QVariant("A long\nstory");
    QTest::newRow("publication date") << "pubdate" << QByteArray("publicationDate") << QVariant(QDate(1999, 12, 1))
                                      << QVariant(QDate(2005, 6, 1)) << QVariant(QDate(2005, 6, 1));
    QTest::newRow("title is trimmed") << "title" << QByteArray("title") << QVariant("Old")
                                      << QVariant("  New title ") << QVariant("New title");
    // The value is a name on both sides: the property takes "Acme" and gives back a name. The
    // trailing blank of "Beta " must go before the name is looked up or stored.
    QTest::newRow("manufacturer by name") << "manufacturer" << QByteArray("manufacturer") << QVariant("Acme")
                                          << QVariant("Beta ") << QVariant("Beta");
    QTest::newRow("genre by name") << "genre" << QByteArray("genre") << QVariant("")
                                   << QVariant("Rock") << QVariant("Rock");
}

void TestEditorFields::showAndStore()
{
    QFETCH(QString, widget);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);
    QFETCH(QVariant, stored);

    // The subclass has its own properties as well as those inherited from Medium, so it serves the
    // generic fields and the standard ones alike.
    FieldMedium medium;
    // setProperty() returns false for a name the class does not declare, even though it then makes
    // a dynamic property. The check therefore also catches a misspelt property in the table.
    QVERIFY(medium.setProperty(property.constData(), before));
    std::unique_ptr<MediumSimpleEditWidget> field(makeField(widget, property.constData()));
    QVERIFY(!field->isEnabled());
    QVERIFY(!field->modified());

    // Filling the control fires its change signal; the field stays unmodified
    // and the medium untouched.
    QSignalSpy changed(&medium, &Medium::changed);
    field->setMedium(&medium);
    QVERIFY(field->isEnabled());
    QVERIFY(!field->modified());
    QCOMPARE(shownValue(field->editWidget()), before);
    // Applies to the date rows only: 15 March 2019 has to read "03/2019".
    if (auto* date = qobject_cast<QDateEdit*>(field->editWidget()))
        QCOMPARE(date->text(), before.toDate().toString(QStringLiteral("MM/yyyy")));
    // Storing an unmodified field succeeds without writing, as the untouched signal count shows.
    QVERIFY(field->store(false));
    QCOMPARE(changed.count(), 0);

    enterValue(field->editWidget(), after);
    QVERIFY(field->modified());
    QCOMPARE(medium.property(property.constData()), before);

    QVERIFY(field->store(false));
    QVERIFY(!field->modified());
    // Compared with stored and not with after, since some fields clean up what was entered: "  New
    // title " arrives as "New title".
    QCOMPARE(medium.property(property.constData()), stored);

    // A second medium replaces the first.
    FieldMedium other;
    QVERIFY(other.setProperty(property.constData(), before));
    // The field still shows the value just entered, so the control must be refilled from the new
    // medium, again without counting that as a change by the user.
    field->setMedium(&other);
    QCOMPARE(shownValue(field->editWidget()), before);
    QVERIFY(!field->modified());
}

void TestEditorFields::dateFieldWithoutDate_data()
{
    QTest::addColumn<QDate>("before");
    QTest::addColumn<QString>("keys"); // "del" clears the whole field
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QDate>("stored");

    const QDate today = QDate::currentDate();
    // The digits fill the two sections in turn: "11" the month, "2001" the year. The day cannot be
    // typed and becomes the first, so 1 November 2001 is stored.
    QTest::newRow("none typed") << QDate() << "112001" << "11/2001" << QDate(2001, 11, 1);
    // Stepping up from an empty field does not count on from some minimum date; it lands on the
    // current month, stored as its first day.
    QTest::newRow("none stepped up") << QDate() << "up" << today.toString(QStringLiteral("MM/yyyy"))
                                     << QDate(today.year(), today.month(), 1);
    QTest::newRow("date cleared") << QDate(1999, 12, 1) << "del" << "" << QDate();
}

// No date is an empty field: neither a date of the control's own, nor one
// stored behind the user's back. Typing or stepping gives a date again.
void TestEditorFields::dateFieldWithoutDate()
{
    QFETCH(QDate, before);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QDate, stored);

    FieldMedium medium;
    QVERIFY(medium.setProperty("publicationDate", before));
    MediumPubDateEditWidget field;
    field.setMedium(&medium);
    // Focus and key events need a window on screen, so the test waits until the field is exposed
    // before it sends keys.
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    auto* edit = qobject_cast<QDateEdit*>(field.editWidget());
    // Trimmed, so that a control showing nothing but blanks counts as empty.
    QCOMPARE(edit->text().trimmed(), before.isValid() ? before.toString(QStringLiteral("MM/yyyy")) : QString());
    QVERIFY(field.store(false));
    QCOMPARE(medium.property("publicationDate").toDate(), before);

    edit->setFocus();
    if (keys == QLatin1String("up")) {
        QTest::keyClick(edit, Qt::Key_Up);
    } else if (keys == QLatin1String("del")) {
        // Both sections must be selected: Delete works on the selection, and clearing the month
        // alone would not empty the field.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
    } else {
        QTest::keyClicks(edit, keys);
    }
    QCOMPARE(edit->text().trimmed(), shown);
    QVERIFY(field.modified());
    QVERIFY(field.store(false));
    QCOMPARE(medium.property("publicationDate").toDate(), stored);
}

void TestEditorFields::fieldLayout_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<bool>("searchButton");

    QTest::newRow("wish") << "wish" << "wishWidget" << "Wish:" << "QCheckBox" << 30 << false;
    QTest::newRow("literature") << "literature" << "literatureOnlyWidget" << "Literature:" << "QCheckBox" << 30 << false;
    // An empty label means the label widget is hidden, leaving the row to the text. The height
    // limit of 5000 lets the edit grow with the window, where the one-line controls stop at 30.
    QTest::newRow("description: no label") << "description" << "descriptionWidget" << "" << "QPlainTextEdit" << 5000 << false;
    QTest::newRow("publication date") << "pubdate" << "publicationDateWidget" << "Pub. Date:" << "QDateEdit" << 30 << false;
    QTest::newRow("title") << "title" << "titleWidget" << "Title:" << "QLineEdit" << 30 << false;
    QTest::newRow("manufacturer") << "manufacturer" << "manufacturerWidget" << "Manufacturer:" << "QLineEdit" << 30 << true;
    QTest::newRow("genre") << "genre" << "genreWidget" << "Genre:" << "QLineEdit" << 30 << true;
}

void TestEditorFields::fieldLayout()
{
    QFETCH(QString, widget);
    QFETCH(QString, objectName);
    QFETCH(QString, label);
    QFETCH(QString, control);
    QFETCH(int, maxHeight);
    QFETCH(bool, searchButton);

    std::unique_ptr<MediumSimpleEditWidget> field(makeField(widget, nullptr));
    QCOMPARE(field->objectName(), objectName);
    QCOMPARE(field->labelText(), label);
    QLabel* labelWidget = field->findChild<QLabel*>();
    // isHidden() and not isVisible(): the field is never shown in this test, so every child would
    // count as invisible. isHidden() tells only whether the label itself was hidden.
    QCOMPARE(labelWidget->isHidden(), label.isEmpty());

    QWidget* edit = field->editWidget();
    // The exact class name is compared, so a subclass of the expected control fails here, where
    // qobject_cast would let it pass.
    QCOMPARE(QString::fromLatin1(edit->metaObject()->className()), control);
    // The child names follow from the field's: chopping the six letters of "Widget" from
    // "titleWidget" leaves "title", and the control is "titleEdit". The tests find children by
    // such names, so they are fixed.
    QCOMPARE(edit->objectName(), objectName.chopped(6) + QStringLiteral("Edit"));
    QCOMPARE(edit->maximumHeight(), maxHeight);
    // The control has to be second in the layout, with the search button, where there is one,
    // directly after it at index 2.
    QCOMPARE(field->layout()->indexOf(edit), 1);
    if (auto* date = qobject_cast<QDateEdit*>(edit))
        QCOMPARE(date->displayFormat(), QStringLiteral("MM/yyyy"));

    VSearchButton* button = field->findChild<VSearchButton*>();
    QCOMPARE(button != nullptr, searchButton);
    if (button) {
        QCOMPARE(button->objectName(), objectName.chopped(6) + QStringLiteral("SearchButton"));
        QCOMPARE(field->layout()->indexOf(button), 2);
    }
}

void TestEditorFields::labelText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("colon appended") << "Wish" << "Wish:";
    QTest::newRow("one colon kept") << "Pub. Date:" << "Pub. Date:";
    QTest::newRow("trimmed first") << "  Label \t" << "Label:";
    // Trimming gives "Studio :", which already ends in a colon, so none is added and the blank
    // before it stays. Text that is empty after trimming gets no colon either, as a lone ":" would
    // keep the label visible.
    QTest::newRow("colon after blanks") << " Studio : " << "Studio :";
    QTest::newRow("empty hides") << "" << "";
    QTest::newRow("blanks hide") << "   " << "";
}

void TestEditorFields::labelText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    // The field starts with a non-empty label, so the rows with an empty text check that a label
    // already in use gets hidden.
    MediumSimpleEditWidget field(MediumSimpleEditWidget::LineEdit, QStringLiteral("Manufacturer"), "manufacturer");
    QLabel* label = field.findChild<QLabel*>();
    field.setLabelText(text);
    QCOMPARE(field.labelText(), shown);
    QCOMPARE(label->text(), shown);
    QCOMPARE(label->isHidden(), shown.isEmpty());
    // The same through the property, as the editor's form would set it.
    field.setProperty("labelText", QStringLiteral("Other"));
    // The getter returns the text with its colon, not the text that was set. After the rows that
    // hid the label, this also checks that a new text brings it back.
    QCOMPARE(field.property("labelText").toString(), QStringLiteral("Other:"));
    QVERIFY(!label->isHidden());
}

void TestEditorFields::storeFailures_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("medium");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("message");

    // The medium column says what is set on the field: "none" a null medium, "base" a plain
    // Medium, "field" a FieldMedium with the extra properties. The message names the property in
    // its first sentence, except when there is none to name.
    QTest::newRow("no property name") << "kind3" << QByteArray("") << "field" << false
                                      << "Could not store data. (No property specified)";
    QTest::newRow("no medium") << "title" << QByteArray() << "none" << false << "Could not store title. (No medium given)";
    QTest::newRow("property missing") << "kind3" << QByteArray("edition") << "base" << false
                                      << "Could not store edition. (Property does not exist)";
    QTest::newRow("publication date of a base medium") << "pubdate" << QByteArray() << "base" << false
                                                       << "Could not store publicationDate. (Property does not exist)";
    // The one enabled row: the property exists and can be read, so the field cannot tell
    // beforehand that writing will fail. The error comes from the store alone.
    QTest::newRow("read-only property") << "kind3" << QByteArray("catalogue") << "field" << true
                                        << "Could not store catalogue. (The property could not be set)";
}

void TestEditorFields::storeFailures()
{
    QFETCH(QString, widget);
    QFETCH(QByteArray, property);
    QFETCH(QString, medium);
    QFETCH(bool, enabled);
    QFETCH(QString, message);

    std::unique_ptr<Medium> shown;
    if (medium == QLatin1String("base"))
        shown.reset(new Medium);
    else if (medium == QLatin1String("field"))
        shown.reset(new FieldMedium);
    std::unique_ptr<MediumSimpleEditWidget> field(makeField(widget, property.constData()));
    // Connected before setMedium(), so a message sent while the medium is being set would be
    // caught too. The test allows one message in all, and that belongs to store().
    QSignalSpy errors(field.get(), &VWidget::error);

    field->setMedium(shown.get());
    QCOMPARE(field->isEnabled(), enabled);
    // The only enabled row shows the catalogue property, hence "fixed"; a disabled line edit must
    // be empty. The publication date field has no line edit as its control and skips this check.
    if (auto* line = qobject_cast<QLineEdit*>(field->editWidget()))
        QCOMPARE(line->text(), enabled ? QStringLiteral("fixed") : QString());
    // A user can change only an enabled field; the others fail unmodified.
    if (enabled)
        enterValue(field->editWidget(), QStringLiteral("changed"));
    std::unique_ptr<QSignalSpy> changed;
    // A spy needs a sender, so there is none for the row without a medium.
    if (shown)
        changed.reset(new QSignalSpy(shown.get(), &Medium::changed));

    QVERIFY(!field->store(false));
    QCOMPARE(messageTexts(errors), QStringList { message });
    if (changed)
        QCOMPARE(changed->count(), 0);
    // After a failed store the input still counts as unsaved: the field that was changed stays
    // modified, and those that were not do not become so.
    QCOMPARE(field->modified(), enabled);
}

void TestEditorFields::searchButtonIsShared()
{
    // Makes addSearchButton() callable from the test. A local class cannot carry Q_OBJECT, so the
    // slots named below have to be inherited ones, such as deleteLater() and hide().
    class Searching : public MediumSimpleEditWidget
    {
    public:
        Searching()
            : MediumSimpleEditWidget(LineEdit, QStringLiteral("Label"), "edition")
        {
        }
        using MediumSimpleEditWidget::addSearchButton;
    };
    Searching field;
    // The slot is only connected, never run, as no click follows; the field lives on the stack and
    // must not be deleted by it.
    QVERIFY(field.addSearchButton(SLOT(deleteLater())));
    // A failed string-based connect prints three warnings: the missing slot, then the sender's and
    // the receiver's object names. Each expected message must really arrive, or Qt Test fails the
    // test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QObject::connect: No such slot")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QObject::connect: +\\(sender")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QObject::connect: +\\(receiver")));
    QVERIFY(!field.addSearchButton(SLOT(noSuchSlot())));
    // A failed connection does not spoil the button: another slot can be added afterwards, and
    // both successful calls share the one button counted below.
    QVERIFY(field.addSearchButton(SLOT(hide())));
    QCOMPARE(field.findChildren<VSearchButton*>().count(), 1);
    VSearchButton* button = field.findChild<VSearchButton*>(QStringLiteral("editionSearchButton"));
    QVERIFY(button);
    QCOMPARE(field.layout()->indexOf(button), 2);
    QCOMPARE(button->minimumSize(), QSize(100, 23));
    QCOMPARE(button->maximumHeight(), 30);
}

void TestEditorFields::titleLength_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("messages");

    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // one character, two UTF-16 units
    const QString a120 = QString(120, QLatin1Char('a'));
    QTest::newRow("130 characters") << QString(130, QLatin1Char('x')) << QString(120, QLatin1Char('x')) << 1;
    QTest::newRow("exactly 120") << a120 << a120 << 0;
    QTest::newRow("121") << a120 + QLatin1Char('b') << a120 << 1;
    // The limit counts UTF-16 units: 118 letters and the two units of the clef make exactly 120,
    // so nothing is cut and no message comes.
    QTest::newRow("wide character ends at 120") << QString(118, QLatin1Char('a')) + clef
                                                << QString(118, QLatin1Char('a')) + clef << 0;
    // Cutting at 120 would split the last character: it goes as a whole.
    QTest::newRow("wide character across 120") << QString(119, QLatin1Char('a')) + clef + QStringLiteral("zz")
                                                << QString(119, QLatin1Char('a')) << 1;
    // 70 clefs are 140 units. The cut at 120 falls between two characters, leaving 60 whole ones.
    QTest::newRow("wide characters only") << clef.repeated(70) << clef.repeated(60) << 1;
}

void TestEditorFields::titleLength()
{
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QFETCH(int, messages);

    Medium medium;
    medium.setTitle(QStringLiteral("Old"));
    MediumTitleWidget field;
    field.setMedium(&medium);
    QSignalSpy information(&field, &VWidget::information);
    QLineEdit* line = lineOf(&field);

    // Pasting inserts the text as a user would, over the selected "Old", so that only the pasted
    // text remains to be measured.
    QApplication::clipboard()->setText(pasted);
    line->selectAll();
    line->paste();
    QCOMPARE(line->text(), kept);
    QStringList expected;
    for (int n = 0; n < messages; ++n)
        expected << QStringLiteral("Title can not be longer than 120 characters");
    // One message for the whole paste, however many characters were dropped, and none when the
    // text fits.
    QCOMPARE(messageTexts(information), expected);

    QVERIFY(field.store(false));
    QCOMPARE(medium.title(), kept);
}

void TestEditorFields::completers_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("titles");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("offered");

    QTest::newRow("manufacturer, any case") << "manufacturer" << 0 << "aC" << QStringList { "Acme" };
    // An empty prefix matches everything, so this row shows the whole list and its order.
    QTest::newRow("manufacturer, all") << "manufacturer" << 0 << "" << QStringList { "Acme", "Beta" };
    QTest::newRow("genre") << "genre" << 0 << "ro" << QStringList { "Rock" };
    QTest::newRow("genre, nothing") << "genre" << 0 << "jazz" << QStringList();
    QTest::newRow("titles") << "title" << 3 << "t" << QStringList { "Title 001", "Title 002", "Title 003" };
    // The 501 titles include two that begin with "Title 50": 500 and 501. Only the first 500
    // titles are loaded, so the last is not offered.
    QTest::newRow("first 500 titles") << "title" << 501 << "title 50" << QStringList { "Title 500" };
}

void TestEditorFields::completers()
{
    QFETCH(QString, widget);
    QFETCH(int, titles);
    QFETCH(QString, prefix);
    QFETCH(QStringList, offered);

    if (titles > 0) {
        QStringList rows;
        // Inserted from last to first, so the ascending order expected is not simply the order of
        // insertion. The number is padded to three digits, 7 becoming "Title 007", which makes
        // text order the same as number order.
        for (int n = titles; n >= 1; --n)
            rows << QStringLiteral("(%1, 1, 'Title %2')").arg(n).arg(n, 3, 10, QLatin1Char('0'));
        QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, title) VALUES ")
                             + rows.join(QLatin1Char(','))));
    }
    // Building the field loads its completer over the default connection, which must be closed
    // beforehand for the check after it to mean anything. The fixture's own queries go through
    // cat.db.
    QVERIFY(!VSqlDatabase::database().isOpen());
    std::unique_ptr<MediumSimpleEditWidget> field(makeField(widget, nullptr));
    // The connection is left as it was found.
    QVERIFY(!VSqlDatabase::database().isOpen());

    QLineEdit* line = lineOf(field.get());
    QCOMPARE(line->completer()->caseSensitivity(), Qt::CaseInsensitive);
    QCOMPARE(completions(line, prefix), offered);
    if (titles > 0)
        QCOMPARE(line->completer()->model()->rowCount(), qMin(titles, 500));
}

void TestEditorFields::completerWaitsForDatabase()
{
    // The false asks for the connection without opening it. The returned object is a handle to the
    // shared connection, so the new name applies to whatever opens it next, and that attempt
    // fails.
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false)
        .setDatabaseName(QStringLiteral("no_such_database"));
    MediumTitleWidget title;
    MediumGenreWidget genre;
    QSignalSpy errors(&genre, &VWidget::error);
    QSignalSpy information(&genre, &VWidget::information);
    QVERIFY(!lineOf(&title)->completer());
    QVERIFY(!lineOf(&genre)->completer());
    QCOMPARE(errors.count() + information.count(), 0);

    // Points the default connection at the test database again. The fields built meanwhile are not
    // rebuilt; they get their completers from the explicit calls below.
    cat.db->configureDefault();
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Moby Dick"), Me));
    title.loadCompleter();
    genre.loadCompleter();
    QCOMPARE(completions(lineOf(&title), QStringLiteral("mo")), QStringList { "Moby Dick" });
    QCOMPARE(completions(lineOf(&genre), QStringLiteral("r")), QStringList { "Rock" });

    // A reload sees new rows and keeps the one completer.
    QCompleter* completer = lineOf(&genre)->completer();
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_genres (name) VALUES ('Reggae')")));
    genre.loadCompleter();
    QCOMPARE(lineOf(&genre)->completer(), completer);
    // The parentheses are needed: the preprocessor would take the comma inside the braces as one
    // between macro arguments.
    QCOMPARE(completions(lineOf(&genre), QStringLiteral("r")), (QStringList { "Reggae", "Rock" }));
}

void TestEditorFields::pickers_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("pick"); // a row name, "" to cancel, "!" to press Ok without a row first,
                                       // "+" to press Ok on a new entry not saved
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<unsigned>("storedId");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("manufacturer picked") << "manufacturer" << "Acme" << "Beta" << "Beta" << true << 2u << QStringList();
    // Picking the manufacturer already shown still marks the field modified, whereas the same
    // choice in the genre field, further down, does not. Both store the same id as before.
    QTest::newRow("same manufacturer again") << "manufacturer" << "Acme" << "Acme" << "Acme" << true << 1u << QStringList();
    QTest::newRow("manufacturer cancelled") << "manufacturer" << "Acme" << "" << "Acme" << false << 1u << QStringList();
    // The picker refuses Ok and stays open; its message reaches the editor through the field's own
    // error signal, and the field keeps its text.
    QTest::newRow("manufacturer picker's message") << "manufacturer" << "Acme" << "!" << "Acme" << false << 1u
        << QStringList { "Please select a manufacturer or press Cancel to abort" };
    QTest::newRow("manufacturer not saved") << "manufacturer" << "Acme" << "+" << "Acme" << false << 1u
        << QStringList { "The new entry is not saved yet. Press Save to save it, then Ok, or press Cancel to abort." };
    QTest::newRow("genre picked") << "genre" << "" << "Rock" << "Rock" << true << 1u << QStringList();
    QTest::newRow("same genre again") << "genre" << "Rock" << "Rock" << "Rock" << false << 1u << QStringList();
    QTest::newRow("genre cancelled") << "genre" << "Rock" << "" << "Rock" << false << 1u << QStringList();
}

void TestEditorFields::pickers()
{
    QFETCH(QString, widget);
    QFETCH(QString, before);
    QFETCH(QString, pick);
    QFETCH(QString, after);
    QFETCH(bool, modified);
    QFETCH(unsigned, storedId);
    QFETCH(QStringList, errors);

    const bool manufacturer = widget == QLatin1String("manufacturer");
    Medium medium;
    QVERIFY(medium.setProperty(manufacturer ? "manufacturer" : "genre", before));
    std::unique_ptr<MediumSimpleEditWidget> field(makeField(widget, nullptr));
    field->setMedium(&medium);
    field->show();
    QSignalSpy messages(field.get(), &VWidget::error);

    QString preset;
    QString dialogClass;
    SorvTest::DialogAnswerer answerer;
    // Must be in place before the click: the picker opens inside click(), and the checks after it
    // rely on the dialog being finished by then.
    answerer.answerWith([&](QWidget* dialog) {
        // Kept in variables of the test and compared after the click, because a failed QCOMPARE in
        // here would return only from the lambda.
        dialogClass = QString::fromLatin1(dialog->metaObject()->className());
        preset = dialog->findChild<QLineEdit*>(QStringLiteral("filterEdit"))->text();
        if (pick == QLatin1String("!")) {
            // Removes the preset, so that Ok is pressed with no row chosen.
            dialog->findChild<QLineEdit*>(QStringLiteral("filterEdit"))->clear();
            clickButton(dialog, "okButton");
        }
        if (pick == QLatin1String("+")) {
            clickButton(dialog, "newButton");
            dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Gamma"));
            clickButton(dialog, "okButton");
            // The entry stays as typed.
            QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->text(), QStringLiteral("Gamma"));
            QVERIFY(dialog->isVisible());
        }
        // In the "!" and "+" cases Ok was refused and the picker is still open, so it has to be
        // cancelled like the plain cancel row for the click to return.
        if (pick.isEmpty() || pick == QLatin1String("!") || pick == QLatin1String("+")) {
            clickButton(dialog, "cancelButton");
            return;
        }
        QVERIFY(clickNamed(dialog, pick));
        clickButton(dialog, "okButton");
    });
    QPushButton* search = field->findChild<VSearchButton*>();
    QVERIFY(search->isEnabled());
    search->click();

    QCOMPARE(answerer.answered().count(), 1);
    QCOMPARE(dialogClass, QLatin1String(manufacturer ? "EditManufacturers" : "EditGenres"));
    QCOMPARE(preset, before);
    QCOMPARE(messageTexts(messages), errors);
    QCOMPARE(lineOf(field.get())->text(), after);
    QCOMPARE(field->modified(), modified);

    // After a cancelled picker this is the store of an unmodified field, which must succeed and
    // leave the medium's name and id as they were.
    QVERIFY(field->store(false));
    QCOMPARE(manufacturer ? medium.manufacturerName() : medium.genreName(), after);
    QCOMPARE(manufacturer ? medium.manufacturer() : medium.genre(), before.isEmpty() && !modified ? 0u : storedId);
}

void TestEditorFields::genreCreatedInPickerCompletes()
{
    Medium medium;
    MediumGenreWidget field;
    field.setMedium(&medium);
    field.show();
    QLineEdit* line = lineOf(&field);
    // Shows that the genre is not offered yet, so that finding it at the end can only come from
    // the picker.
    QCOMPARE(completions(line, QStringLiteral("bl")), QStringList());
    // Typed before the picker opens, so the text is the same before and after. Only the completion
    // and the stored id prove that the new genre arrived.
    line->setText(QStringLiteral("Blues"));

    SorvTest::DialogAnswerer answerer;
    answerer.answerWith([&](QWidget* dialog) {
        // The order matters: the entry is saved first and only then accepted, since Ok is meant
        // for an entry that exists in the database.
        clickButton(dialog, "newButton");
        dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Blues"));
        clickButton(dialog, "saveButton");
        clickButton(dialog, "okButton");
    });
    field.findChild<VSearchButton*>()->click();
    QCOMPARE(answerer.answered().count(), 1);

    QCOMPARE(line->text(), QStringLiteral("Blues"));
    QCOMPARE(completions(line, QStringLiteral("bl")), QStringList { "Blues" });
    QVERIFY(field.store(false));
    // The database assigns the id of the new genre, so it is looked up instead of being written as
    // a number.
    QCOMPARE(medium.genre(), cat.db->scalar(QStringLiteral("SELECT id FROM sorvanite_genres WHERE name='Blues'")).toUInt());
}

void TestEditorFields::priceKeepsToItsOwn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<unsigned>("currency");
    QTest::addColumn<QString>("shownCurrency");

    QTest::newRow("bought price") << int(MediumPriceWidget::BoughtPrice) << "Bought Price:" << Dollar << "USD";
    QTest::newRow("list price") << int(MediumPriceWidget::ListPrice) << "List Price:" << Pound << "GBP";
    // No such currency: nothing shown, and 0 written back; an ownership row
    // takes the catalogue's first currency instead, as it cannot hold 0.
    QTest::newRow("bought, unknown currency") << int(MediumPriceWidget::BoughtPrice) << "Bought Price:" << 77u << "";
    QTest::newRow("list, unknown currency") << int(MediumPriceWidget::ListPrice) << "List Price:" << 77u << "";
}

void TestEditorFields::priceKeepsToItsOwn()
{
    QFETCH(int, kind);
    QFETCH(QString, label);
    QFETCH(unsigned, currency);
    QFETCH(QString, shownCurrency);

    // The price under test gets 12.5 and the row's currency, the other one 3.25 and the euro. If
    // the field mixed them up, the amount would give it away.
    const bool bought = kind == MediumPriceWidget::BoughtPrice;
    Medium medium;
    medium.setBoughtPrice(bought ? 12.5 : 3.25);
    medium.setBoughtPriceCurrency(bought ? currency : Euro);
    medium.setListPrice(bought ? 3.25 : 12.5);
    medium.setListPriceCurrency(bought ? Euro : currency);

    MediumPriceWidget field;
    QVERIFY(!field.isEnabled());
    // The editor's form sets the kind through the property.
    QVERIFY(field.setProperty("price", kind));
    QCOMPARE(int(field.price()), kind);
    QCOMPARE(field.findChild<QLabel*>(QStringLiteral("priceLabel"))->text(), label);
    auto* amount = field.findChild<QDoubleSpinBox*>(QStringLiteral("priceEdit"));
    auto* currencyEdit = field.findChild<QLineEdit*>(QStringLiteral("currencyEdit"));
    // A QDoubleSpinBox stops at 99.99 unless told otherwise, and would silently cut down larger
    // prices when showing them.
    QCOMPARE(amount->maximum(), 1000000000.0);

    field.setMedium(&medium);
    QVERIFY(field.isEnabled());
    QVERIFY(!field.modified());
    QCOMPARE(amount->value(), 12.5);
    QCOMPARE(currencyEdit->text(), shownCurrency);

    // Stored as shown, even unmodified.
    QVERIFY(field.store(false));
    QCOMPARE(bought ? medium.boughtPrice() : medium.listPrice(), 12.5);
    // What an unlisted currency turns into: 77 is shown as empty text, and storing makes it 1 for
    // the bought price but 0 for the list price.
    const unsigned none = bought ? Euro : 0u;
    QCOMPARE(bought ? medium.boughtPriceCurrency() : medium.listPriceCurrency(), shownCurrency.isEmpty() ? none : currency);

    QCOMPARE(completions(currencyEdit, QStringLiteral("us")), QStringList { "USD" });
    // The typed amount must replace the one shown; without the selection the digits would be
    // inserted into it. Return then ends the entry as a user would.
    amount->selectAll();
    QTest::keyClicks(amount, QStringLiteral("7.5"));
    QTest::keyClick(amount, Qt::Key_Return);
    QVERIFY(field.modified());
    currencyEdit->setText(QStringLiteral("EUR"));
    QTest::keyClick(currencyEdit, Qt::Key_Return);
    QVERIFY(field.store(false));

    QCOMPARE(bought ? medium.boughtPrice() : medium.listPrice(), 7.5);
    QCOMPARE(bought ? medium.boughtPriceCurrency() : medium.listPriceCurrency(), Euro);
    // The other price is not touched.
    QCOMPARE(bought ? medium.listPrice() : medium.boughtPrice(), 3.25);
    QCOMPARE(bought ? medium.listPriceCurrency() : medium.boughtPriceCurrency(), Euro);
}

void TestEditorFields::currencyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("stored");

    QTest::newRow("as listed") << "USD" << Dollar;
    // The completer matches ignoring case, and so does the store; a name
    // listed exactly as typed comes first, else the smaller id.
    QTest::newRow("lower case") << "eur" << Euro;
    QTest::newRow("mixed case") << "gBp" << Pound;
    QTest::newRow("exact beats smaller id") << "Eur" << 9u;
    // "EUr" matches both 'EUR' (1) and 'Eur' (9) when case is ignored, and neither exactly, so the
    // smaller id wins. "Eur" in the row above hits 9 exactly.
    QTest::newRow("no exact one") << "EUr" << Euro;
    QTest::newRow("blanks around") << " usd " << Dollar;
    QTest::newRow("unknown") << "XYZ" << 0u;
    QTest::newRow("empty") << "" << 0u;
}

void TestEditorFields::currencyText()
{
    QFETCH(QString, text);
    QFETCH(unsigned, stored);

    Medium medium;
    // Starts from a real currency, so that the 0 expected for an unknown or empty text shows that
    // the store replaced it.
    medium.setListPriceCurrency(Dollar);
    // No kind is set: a new price field stands for the list price, as the check after the store
    // shows.
    MediumPriceWidget field;
    field.setMedium(&medium);
    field.findChild<QLineEdit*>(QStringLiteral("currencyEdit"))->setText(text);
    QVERIFY(field.store(false));
    QCOMPARE(medium.listPriceCurrency(), stored);
    // A new Medium has 1 as its bought-price currency, and storing the list price must leave it
    // there.
    QCOMPARE(medium.boughtPriceCurrency(), 1u);
}

void TestEditorFields::noCurrencyChosen_data()
{
    QTest::addColumn<bool>("bought");
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("stored");

    // An ownership row refuses currency 0: the catalogue's first stands in.
    QTest::newRow("bought, none chosen") << true << "" << Euro;
    QTest::newRow("bought, unknown stays unknown") << true << "XYZ" << 0u;
    QTest::newRow("list, none chosen") << false << "" << 0u;
}

// A medium that nobody owned has no bought-price currency to show.
void TestEditorFields::noCurrencyChosen()
{
    QFETCH(bool, bought);
    QFETCH(QString, text);
    QFETCH(unsigned, stored);

    Medium medium;
    // Set explicitly, since a new Medium already has currency 1 for the bought price and the case
    // under test would not arise.
    medium.setBoughtPriceCurrency(0u);
    medium.setListPriceCurrency(0u);
    MediumPriceWidget field;
    field.setPrice(bought ? MediumPriceWidget::BoughtPrice : MediumPriceWidget::ListPrice);
    field.setMedium(&medium);
    auto* currency = field.findChild<QLineEdit*>(QStringLiteral("currencyEdit"));
    QCOMPARE(currency->text(), QString());
    // In the rows with empty text this changes nothing and fires no signal, so they cover a store
    // the user never touched.
    currency->setText(text);
    QVERIFY(field.store(false));
    QCOMPARE(bought ? medium.boughtPriceCurrency() : medium.listPriceCurrency(), stored);
}

void TestEditorFields::evaluation_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shownIndex");
    QTest::addColumn<int>("chosenIndex"); // -1: left alone
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("writes");

    QTest::newRow("3 is the fourth item, changed") << 3 << 3 << 5 << 5 << 1;
    QTest::newRow("3 unchanged") << 3 << 3 << -1 << 3 << 0;
    QTest::newRow("0 changed") << 0 << 0 << 4 << 4 << 1;
    // 9 is no item, so the box shows none. The store must not take that for a choice: the medium
    // keeps 9 and no write happens.
    QTest::newRow("out of range shows nothing") << 9 << -1 << -1 << 9 << 0;
    QTest::newRow("out of range, then chosen") << -2 << -1 << 0 << 0 << 1;
}

void TestEditorFields::evaluation()
{
    QFETCH(int, value);
    QFETCH(int, shownIndex);
    QFETCH(int, chosenIndex);
    QFETCH(int, stored);
    QFETCH(int, writes);

    Medium medium;
    medium.setEvaluation(value);
    // Created after setEvaluation(), so that only changes made by the field are counted.
    QSignalSpy changed(&medium, &Medium::changed);
    MediumEvaluationWidget field;
    QVERIFY(!field.isEnabled());
    auto* combo = field.findChild<QComboBox*>(QStringLiteral("evalEdit"));
    // The items are "0" to "5", so the index of an item is also the evaluation it stands for.
    QCOMPARE(combo->count(), 6);
    QCOMPARE(combo->itemText(5), QStringLiteral("5"));

    field.setMedium(&medium);
    QVERIFY(field.isEnabled());
    QVERIFY(!field.modified());
    QCOMPARE(combo->currentIndex(), shownIndex);
    // Built with the medium, the field shows the same.
    MediumEvaluationWidget direct(&medium);
    QVERIFY(direct.isEnabled());
    QVERIFY(!direct.modified());
    QCOMPARE(direct.findChild<QComboBox*>(QStringLiteral("evalEdit"))->currentIndex(), shownIndex);

    if (chosenIndex >= 0)
        combo->setCurrentIndex(chosenIndex);
    QCOMPARE(field.modified(), chosenIndex >= 0);
    QVERIFY(field.store(false));
    QVERIFY(!field.modified());
    QCOMPARE(medium.evaluation(), stored);
    // An unmodified evaluation is not written again, unlike a price, which is stored as shown
    // every time.
    QCOMPARE(changed.count(), writes);
}

void TestEditorFields::chooseImage_data()
{
    QTest::addColumn<QString>("file"); // "" cancels the file dialog
    QTest::addColumn<bool>("loads");

    QTest::newRow("png") << "cover.png" << true;
    QTest::newRow("jpeg") << "cover.jpg" << true;
    // The name gives no hint of the format here, so the image must be recognised by its content.
    QTest::newRow("jpeg without suffix") << "cover" << true;
    QTest::newRow("text file") << "notes.txt" << false;
    QTest::newRow("missing file") << "gone.png" << false;
    QTest::newRow("cancelled") << "" << false;
}

void TestEditorFields::chooseImage()
{
    QFETCH(QString, file);
    QFETCH(bool, loads);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each image has its own size and colour, so loading the wrong file cannot pass for the right
    // one. save() takes the format from the suffix.
    QVERIFY(filled(QSize(8, 6), Qt::blue).save(dir.filePath(QStringLiteral("cover.png"))));
    QVERIFY(filled(QSize(16, 12), Qt::green).save(dir.filePath(QStringLiteral("cover.jpg"))));
    // Copied because save() could not choose a format for a name without a suffix.
    QVERIFY(QFile::copy(dir.filePath(QStringLiteral("cover.jpg")), dir.filePath(QStringLiteral("cover"))));
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not an image\n");
    // Closing writes out the buffered text, so the file really has content when the field tries to
    // load it.
    notes.close();
    // The directory is never created; only its path matters, as the place where the file dialog is
    // asked to start.
    const QString exportDir = dir.filePath(QStringLiteral("exports"));
    QSettings().setValue(QStringLiteral("lastExportDir"), exportDir);

    const QImage old = filled(QSize(4, 4), Qt::red);
    Medium medium;
    medium.setImage(old);
    QSignalSpy changed(&medium, &Medium::changed);
    MediumImageWidget field;
    QVERIFY(!field.isEnabled());
    field.setMedium(&medium);
    QVERIFY(field.isEnabled());
    auto* shown = field.findChild<VScaledImage*>(QStringLiteral("scaledImage"));
    QCOMPARE(shown->image(), old);
    QSignalSpy errors(&field, &VWidget::error);

    QStringList asked;
    // Stands in for the file dialog and notes each question, so the test can also tell that it was
    // asked exactly once. An empty result means cancelled.
    VFileDialog::setHandler([&](bool save, const QString& caption, const QString& start, const QString& filter) {
        // The first arg() fills %1, where false reads as 0. The other three go in together, so a
        // percent sign in one of them is not taken for a place marker.
        asked << QStringLiteral("%1|%2|%3|%4").arg(save).arg(caption, start, filter);
        return file.isEmpty() ? QString() : dir.filePath(file);
    });
    field.findChild<VSearchButton*>()->click();

    QCOMPARE(asked, QStringList { QStringLiteral("0|Search image|%1|Images (*.jpg *.png);;All Files (*.*)").arg(exportDir) });
    // The expected image is read back from the file, because JPEG is lossy and the green that was
    // saved may not return exactly.
    const QImage expected = loads ? QImage(dir.filePath(file)) : old;
    // Two null images compare equal, so a file the test cannot read itself would otherwise let the
    // comparison pass.
    QVERIFY(!expected.isNull());
    QCOMPARE(shown->image(), expected);
    QCOMPARE(field.modified(), loads);
    // Cancelling is not an error: only a chosen file that cannot be loaded gives a message. In
    // both cases the old image stays and the field is unmodified.
    const bool failed = !loads && !file.isEmpty();
    QCOMPARE(messageTexts(errors), failed ? QStringList { "Could not load selected image" } : QStringList());
    // Nothing reaches the medium before the store; the setting is only read.
    QCOMPARE(medium.image(), old);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(QSettings().value(QStringLiteral("lastExportDir")).toString(), exportDir);

    QVERIFY(field.store(false));
    QCOMPARE(medium.image(), expected);
    QCOMPARE(changed.count(), loads ? 1 : 0);
    QVERIFY(!field.modified());
    // The first store cleared the modified state, so a second one writes nothing and the signal
    // count stays the same.
    QVERIFY(field.store(false));
    QCOMPARE(changed.count(), loads ? 1 : 0);

    // A medium given at construction is shown at once; a null one later
    // leaves the picture and disables the field.
    MediumImageWidget direct(&medium);
    QVERIFY(direct.isEnabled());
    QCOMPARE(direct.findChild<VScaledImage*>(QStringLiteral("scaledImage"))->image(), expected);
    direct.setMedium(nullptr);
    QVERIFY(!direct.isEnabled());
    QCOMPARE(direct.findChild<VScaledImage*>(QStringLiteral("scaledImage"))->image(), expected);
}

void TestEditorFields::storeWithoutMedium_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("message");

    QTest::newRow("price") << "price" << "Could not store price. (No medium given)";
    QTest::newRow("evaluation") << "evaluation" << "Could not store the evaluation. (No medium)";
    // The medium went away after an image was chosen.
    QTest::newRow("image") << "image" << "Could not store the image. (No medium)";
}

void TestEditorFields::storeWithoutMedium()
{
    QFETCH(QString, widget);
    QFETCH(QString, message);

    std::unique_ptr<MediumEditWidget> field;
    if (widget == QLatin1String("price"))
        field.reset(new MediumPriceWidget);
    else if (widget == QLatin1String("evaluation"))
        field.reset(new MediumEvaluationWidget);
    else
        field.reset(new MediumImageWidget);
    QSignalSpy errors(field.get(), &VWidget::error);

    // The image field looks at its medium only when it has something to write, so it needs a
    // chosen image before the store can fail. The other two fail unmodified.
    if (widget == QLatin1String("image")) {
        // Unmodified, it has nothing to write and needs no medium.
        QVERIFY(field->store(false));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cover.png"));
        QVERIFY(filled(QSize(2, 2), Qt::black).save(path));
        VFileDialog::setHandler([&](bool, const QString&, const QString&, const QString&) { return path; });
        std::unique_ptr<Medium> medium(new Medium);
        field->setMedium(medium.get());
        field->findChild<VSearchButton*>()->click();
        QVERIFY(field->modified());
        // The medium is destroyed without telling the field through setMedium(nullptr). The field
        // has to notice by itself, and report the missing medium instead of using the old pointer.
        medium.reset();
    } else {
        field->setMedium(nullptr);
        QVERIFY(!field->isEnabled());
    }
    QVERIFY(!field->store(false));
    QCOMPARE(messageTexts(errors), QStringList { message });
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestEditorFields)
#include "tst_editorfields.moc"
