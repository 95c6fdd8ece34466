// The medium editor of a book: its three book fields and the publication
// date beside the core fields, filled from and stored into the book, and
// given back as loaded when the user discards them.

#include "bookfixture.h"

#include <dialoganswerer.h>
#include <paintedcells.h>

#include "editor/editmedium.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "editor/mediumsimpleeditwidget.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBoxLayout>
#include <QCompleter>
#include <QDateEdit>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QWindow>

// Drives a book's editor as a user would, by filling fields, clicking and typing, and compares the
// editor with the book, its database row and the painted result table. The tests share one
// fixture, and there is no cleaning between them, so rows stored by one test are still there for
// the next. Each test gets a book, opens the editor that the book itself supplies, and reaches
// single fields through field, which finds them by class name. Books made by newBook stay alive
// until the end of the run, longer than the editors opened on them.
class TestBookEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void bookFieldsSitInTheMetaDataTab();
    void fieldsFillAndStoreTheBook();
    void placesAreCompletedFromStoredBooks();
    void bookWithoutDate_data();
    void bookWithoutDate();
    void clickLeavesPublisherCompleter_data();
    void clickLeavesPublisherCompleter();
    void discardRestoresTheBookFields();

private:
    Medium* newBook(const QString& title);
    // Returns null when the editor has no field of that class.
    MediumSimpleEditWidget* field(EditMedium* editor, const char* className) const;

    BookTest::Fixture fixture;
    // Declared after fixture, so the books are destroyed before the fixture that holds their
    // plugin.
    std::vector<std::unique_ptr<Medium>> media;
};

// Uses a database name different from the one in the other book test, so the two do not empty each
// other's tables.
void TestBookEdit::initTestCase()
{
    QVERIFY(fixture.loadPlugin());
    QString error;
    QVERIFY2(fixture.createDatabase(QStringLiteral("bookedit"), true, error), qPrintable(error));
    QVERIFY(fixture.addCatalogue());
}

void TestBookEdit::cleanupTestCase()
{
    // The books come from the fixture's plugin and are given up before it is torn down.
    media.clear();
    fixture.tearDown();
}

Medium* TestBookEdit::newBook(const QString& title)
{
    Medium* book = fixture.plugin->newMedium(QStringLiteral("book"), nullptr);
    media.emplace_back(book);
    book->setTitle(title);
    // With a publisher and a genre chosen, the book can be saved from the editor without a
    // question that would hold up the test.
    book->setManufacturer(1, true);
    book->setGenre(1, true);
    return book;
}

MediumSimpleEditWidget* TestBookEdit::field(EditMedium* editor, const char* className) const
{
    for (auto* widget : editor->findChildren<MediumSimpleEditWidget*>()) {
        // Compared as text, so the test needs no header of the plugin's own widget classes. The
        // first match in the order of findChildren is returned.
        if (qstrcmp(widget->metaObject()->className(), className) == 0)
            return widget;
    }
    return nullptr;
}

void TestBookEdit::bookFieldsSitInTheMetaDataTab()
{
    Medium* book = newBook(QStringLiteral("Layout"));
    // The editor has no parent, so the smart pointer is its only owner. It is destroyed at the end
    // of the test, before the book.
    std::unique_ptr<EditMedium> editor(book->editWidget(nullptr));
    QVERIFY(editor);
    QCOMPARE(editor->metaObject()->className(), "BookEdit");
    // The core's manufacturer field is reused for a book under another label. Only the beginning
    // is compared, so whatever follows the word does not matter.
    QVERIFY(editor->findChild<QWidget*>(QStringLiteral("manufacturerWidget"))
                ->property("labelText").toString().startsWith(QLatin1String("Publisher")));

    auto* layout = editor->findChild<QBoxLayout*>(QStringLiteral("metaDataLayout"));
    QVERIFY(layout);
    QStringList order;
    // Spacers and nested layouts have no widget and are left out of the order. The title is
    // entered by its object name and the others by class name.
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* w = layout->itemAt(i)->widget())
            order << (w->objectName() == QLatin1String("titleWidget") ? w->objectName() : w->metaObject()->className());
    }
    const int title = order.indexOf(QStringLiteral("titleWidget"));
    // indexOf gives -1 for a missing title, and the next line would then look at position 0 as if
    // it followed the title.
    QVERIFY(title >= 0);
    // value returns an empty string past the end, so a missing edition field fails the comparison
    // instead of reading outside the list.
    QCOMPARE(order.value(title + 1), QStringLiteral("BookEditionEditWidget"));
    QCOMPARE(order.mid(order.size() - 3), (QStringList{ "BookPubPlaceEditWidget", "MediumPubDateEditWidget",
                                                        "BookPageEditWidget" }));
    // The trailing spacer stays last.
    QVERIFY(layout->itemAt(layout->count() - 1)->spacerItem());

    const QList<QPair<const char*, QString>> labels = { { "BookEditionEditWidget", "Edition:" },
                                                        { "BookPubPlaceEditWidget", "Pub. Place:" },
                                                        { "MediumPubDateEditWidget", "Pub. Date:" },
                                                        { "BookPageEditWidget", "Pages:" } };
    for (const auto& label : labels) {
        MediumSimpleEditWidget* widget = field(editor.get(), label.first);
        QVERIFY2(widget, label.first);
        QCOMPARE(widget->labelText(), label.second);
    }
    auto* edition = qobject_cast<QSpinBox*>(field(editor.get(), "BookEditionEditWidget")->editWidget());
    auto* pages = qobject_cast<QSpinBox*>(field(editor.get(), "BookPageEditWidget")->editWidget());
    QVERIFY(edition && pages);
    // A spin box cuts larger values down to its maximum, so these two bounds decide which editions
    // and page counts can be entered at all.
    QCOMPARE(edition->maximum(), 99);
    QCOMPARE(pages->maximum(), 10000);
}

void TestBookEdit::fieldsFillAndStoreTheBook()
{
    Medium* book = newBook(QStringLiteral("Stored"));
    book->setProperty("pages", 250u);
    book->setProperty("edition", 2u);
    book->setProperty("publicationPlace", QStringLiteral("Graz"));
    book->setProperty("publicationDate", QDate(1999, 9, 9));
    std::unique_ptr<EditMedium> editor(book->editWidget(nullptr));
    // Hands the book to the editor; the checks below expect its values in the fields from here on.
    editor->setEditMode(book, true);

    auto* edition = qobject_cast<QSpinBox*>(field(editor.get(), "BookEditionEditWidget")->editWidget());
    auto* pages = qobject_cast<QSpinBox*>(field(editor.get(), "BookPageEditWidget")->editWidget());
    auto* place = qobject_cast<QLineEdit*>(field(editor.get(), "BookPubPlaceEditWidget")->editWidget());
    auto* date = qobject_cast<QDateEdit*>(field(editor.get(), "MediumPubDateEditWidget")->editWidget());
    QVERIFY(edition && pages && place && date);
    QCOMPARE(edition->value(), 2);
    QCOMPARE(pages->value(), 250);
    QCOMPARE(place->text(), QStringLiteral("Graz"));
    QCOMPARE(date->date(), QDate(1999, 9, 9));

    // Each new value differs from the loaded one, so a field that is not written back shows up in
    // the row compared at the end.
    edition->setValue(5);
    pages->setValue(4321);
    place->setText(QStringLiteral("Linz"));
    date->setDate(QDate(2010, 10, 10));
    // Called by name through the meta object. The result is not looked at; if the call did
    // nothing, the book would keep id 0 and the next check would fail.
    QMetaObject::invokeMethod(editor.get(), "save");
    QVERIFY(book->id() != 0);
    QCOMPARE(book->property("pages").toUInt(), 4321u);
    // CONCAT_WS leaves out NULL values, so a column not stored would shorten the text and fail the
    // comparison.
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT CONCAT_WS('|', edition, pages, publicationPlace, "
                                               "publicationDate) FROM books_books WHERE materialsId=%1")
                                    .arg(book->id()))
                 .toString(),
             QStringLiteral("5|4321|Linz|2010-10-10"));
}

void TestBookEdit::placesAreCompletedFromStoredBooks()
{
    // The tests before this one leave stored books with places of their own, which would be
    // offered as well.
    QVERIFY(fixture.db->exec(QStringLiteral("DELETE FROM books_books")));
    // Berlin is stored twice and one book has no place: the completer must offer Berlin once and
    // no empty entry.
    for (const char* place : { "Berlin", "Bern", "", "Berlin" }) {
        // The number of books made so far is added to the title, so the two books in Berlin have
        // different titles.
        Medium* book = newBook(QStringLiteral("At ") + QLatin1String(place) + QString::number(media.size()));
        book->setProperty("publicationPlace", QString::fromLatin1(place));
        QVERIFY(book->store(true, true));
    }
    // This book is not stored and its editor is opened after the others are, so the places offered
    // come from their rows.
    Medium* book = newBook(QStringLiteral("Open"));
    std::unique_ptr<EditMedium> editor(book->editWidget(nullptr));
    auto* place = qobject_cast<QLineEdit*>(field(editor.get(), "BookPubPlaceEditWidget")->editWidget());
    QVERIFY(place && place->completer());
    QCOMPARE(place->completer()->caseSensitivity(), Qt::CaseInsensitive);
    QStringList offered;
    QAbstractItemModel* model = place->completer()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        offered << model->index(row, 0).data().toString();
    // The order of the completions is not part of the test. Sorted, Berlin comes before Bern
    // because l precedes n.
    offered.sort();
    QCOMPARE(offered, (QStringList{ "Berlin", "Bern" }));
}

void TestBookEdit::bookWithoutDate_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    QTest::newRow("left empty") << "" << "<null>";
    // The field takes month and year, so 052010 is May 2010, and the day is stored as the first of
    // the month.
    QTest::newRow("typed") << "052010" << "2010-05-01";
}

// A book without a date shows an empty date field, not a date of its own,
// and a save keeps it without one; a date typed into the field is stored.
void TestBookEdit::bookWithoutDate()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    Medium* book = newBook(QStringLiteral("Undated ") + typed);
    QVERIFY(book->store(true, true));
    // Built after the store, because the book has no id to ask for before it. The same query
    // serves before and after the save.
    const QString date = QStringLiteral("SELECT IFNULL(publicationDate, '<null>') FROM books_books WHERE materialsId=%1")
                             .arg(book->id());
    QCOMPARE(fixture.db->scalar(date).toString(), QStringLiteral("<null>"));

    std::unique_ptr<EditMedium> editor(book->editWidget(nullptr));
    editor->setEditMode(book, true);
    editor->show();
    // Mouse and key events below need a window that is really shown.
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    auto* dateEdit = qobject_cast<QDateEdit*>(field(editor.get(), "MediumPubDateEditWidget")->editWidget());
    QVERIFY(dateEdit);
    // Trimmed because a date field that looks empty may still hold blanks.
    QCOMPARE(dateEdit->text().trimmed(), QString());
    // For a look at the editor on a real X server.
    const QString picture = qEnvironmentVariable("SORVANITE_NO_DATE_SCREENSHOT");
    // Taken only for the row that leaves the date empty, and only when the variable names a file;
    // otherwise the test goes on without a picture.
    if (typed.isEmpty() && !picture.isEmpty())
        QVERIFY(editor->windowHandle()->screen()->grabWindow(editor->winId()).save(picture));

    auto* pages = qobject_cast<QSpinBox*>(field(editor.get(), "BookPageEditWidget")->editWidget());
    // Gives the save a change to store even when the date is left alone, so the "left empty" row
    // does test that saving keeps the date NULL.
    pages->setValue(pages->value() + 1);
    if (!typed.isEmpty()) {
        // A click near the left edge places the cursor in the first section, the month. The digits
        // then fill the month and go on into the year.
        QTest::mouseClick(dateEdit, Qt::LeftButton, Qt::NoModifier, QPoint(5, dateEdit->height() / 2));
        QTest::keyClicks(dateEdit, typed);
        // The expected text is cut from the stored date: from 2010-05-01 the month 05 and the year
        // 2010 give 05/2010.
        QCOMPARE(dateEdit->text(), stored.mid(5, 2) + QLatin1Char('/') + stored.left(4));
    }
    QMetaObject::invokeMethod(editor.get(), "save");
    QCOMPARE(fixture.db->scalar(date).toString(), stored);
}

void TestBookEdit::clickLeavesPublisherCompleter_data()
{
    // The object name of the field to click, used both to find it and to recognise the focus
    // afterwards.
    QTest::addColumn<QString>("clicked");
    QTest::newRow("genre") << "genreEdit";
    QTest::newRow("publication place") << "publicationPlaceEdit";
    QTest::newRow("title") << "titleEdit";
}

// While the publisher's completions are open, a click on another field goes
// there: the list closes and what is typed next lands in the field clicked,
// not at the end of the publisher.
void TestBookEdit::clickLeavesPublisherCompleter()
{
    QFETCH(QString, clicked);

    // Runs for each data row but adds the publisher only if it is not there yet, so the catalogue
    // has one entry to complete "Sorv" with.
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO sorvanite_manufacturers (name) SELECT 'Sorvan Press' FROM DUAL "
                                            "WHERE NOT EXISTS (SELECT 1 FROM sorvanite_manufacturers WHERE name='Sorvan Press')")));
    Medium* book = newBook(QStringLiteral("Completed"));
    std::unique_ptr<EditMedium> editor(book->editWidget(nullptr));
    editor->setEditMode(book, true);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));

    auto* publisher = editor->findChild<QLineEdit*>(QStringLiteral("manufacturerEdit"));
    auto* target = editor->findChild<QLineEdit*>(clicked);
    QVERIFY(publisher && target && publisher->completer());
    // The genre and the title already hold text, so the last check expects the typed word after
    // it.
    const QString before = target->text();
    publisher->setFocus(Qt::MouseFocusReason);
    // Selects the present publisher so that the typed letters replace it and are not added to it.
    publisher->selectAll();
    QTest::keyClicks(publisher, QStringLiteral("Sorv"));
    // The list opens from the event loop and may not be there yet when the typing returns.
    QTRY_VERIFY(publisher->completer()->popup()->isVisible());

    // Through the window, as the platform delivers a click, on a part of the
    // field the list does not cover (it may hide the field below).
    const QRect list = publisher->completer()->popup()->geometry();
    // A null point means that no free spot has been found yet.
    QPoint at;
    // Tries points four pixels from the right edge, from the bottom up: in a field 24 pixels high,
    // y runs from 22 down to 2. The search ends at the first point outside the list.
    for (int y = target->height() - 2; y > 1 && at.isNull(); --y) {
        const QPoint point(target->width() - 4, y);
        // The list is a window of its own with its geometry in screen coordinates, so the point is
        // converted to those for the comparison. The click needs it relative to the editor's
        // window.
        if (!list.contains(target->mapToGlobal(point)))
            at = target->mapTo(editor.get(), point);
    }
    QVERIFY2(!at.isNull(), "the list covers the whole field");
    QTest::mouseClick(editor->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_VERIFY(!publisher->completer()->popup()->isVisible());
    // The focus can be on no widget for a moment, which counts as an empty name here and makes the
    // check try again.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), clicked);
    // Sent to whichever widget has the focus and not to the target, so letters going to the wrong
    // field would be noticed below.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Mathematics"));
    QCOMPARE(publisher->text(), QStringLiteral("Sorv"));
    // The click was at the right end of the field, so the cursor stands behind the existing text
    // and the word is appended.
    QCOMPARE(target->text(), before + QStringLiteral("Mathematics"));
}

namespace {

// What the editor's fields of the book's own row show.
QStringList shownBookFields(EditMedium* editor)
{
    const QStringList own{ "BookEditionEditWidget", "BookPageEditWidget", "BookPubPlaceEditWidget",
                           "MediumPubDateEditWidget" };
    QStringList shown;
    for (auto* widget : editor->findChildren<MediumSimpleEditWidget*>()) {
        const QString name = QString::fromLatin1(widget->metaObject()->className());
        if (!own.contains(name))
            continue;
        // The three editor types are not derived from one another, so at most one branch applies.
        // A field of some other type adds nothing, and the list compared would be one entry short.
        if (auto* number = qobject_cast<QSpinBox*>(widget->editWidget()))
            shown << name + QLatin1Char('=') + QString::number(number->value());
        else if (auto* date = qobject_cast<QDateEdit*>(widget->editWidget()))
            shown << name + QLatin1Char('=') + date->date().toString(Qt::ISODate);
        else if (auto* text = qobject_cast<QLineEdit*>(widget->editWidget()))
            shown << name + QLatin1Char('=') + text->text();
    }
    // findChildren follows the object tree, so sorting makes two editors comparable whatever order
    // their fields were created in.
    shown.sort();
    return shown;
}

// Joins each column's header with the text last painted in it, such as "Pub. Place=Graz". The
// model is asked only for headers, so a row that was not repainted shows its old text.
QStringList paintedRow(const SorvTest::PaintedCells& painted, const QAbstractItemModel& model, int row)
{
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column)
        cells << model.headerData(column, Qt::Horizontal).toString() + QLatin1Char('=') + painted.painted(row, column);
    return cells;
}

}

// A book found by a search, every field of its own row changed in its editor,
// and a save the catalogue refuses, which leaves the input in the book:
// Discard gives the book back as it was loaded, so the result table paints
// it so and the next editor shows it so.
void TestBookEdit::discardRestoresTheBookFields()
{
    Medium* stored = newBook(QStringLiteral("Kept as loaded"));
    stored->setProperty("pages", 250u);
    stored->setProperty("edition", 2u);
    stored->setProperty("publicationPlace", QStringLiteral("Graz"));
    stored->setProperty("publicationDate", QDate(1999, 9, 9));
    QVERIFY(stored->store(true, true));
    // The expected state, with the C++ types that the properties return. Its keys also tell
    // bookFields which properties to read, so both maps have the same keys.
    const QVariantMap loaded{ { "pages", 250u },
                              { "edition", 2u },
                              { "publicationPlace", QStringLiteral("Graz") },
                              { "publicationDate", QDate(1999, 9, 9) } };
    auto bookFields = [&loaded](const Medium* book) {
        QVariantMap fields;
        for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
            fields.insert(it.key(), book->property(qPrintable(it.key())));
        return fields;
    };

    VQueryThread* thread = BookTest::startedThread();
    // A failed check leaves the function early, and the guard stops the thread then too. It is
    // declared before the model, so the model is destroyed first and the thread stops afterwards.
    auto stopped = qScopeGuard([thread] { BookTest::stopThread(thread); });
    std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("book"), thread));
    SorvTest::PaintedCells painted(model.get());
    QVERIFY(model->load(QList<SqlConstraint>(), QList<SearchPlugin*>(), -1, nullptr));
    // The books are fetched on the query thread; the rows are looked at only after its work has
    // been flushed.
    QVERIFY(BookTest::flush(thread));
    int row = -1;
    // Searched by id, because books stored by earlier tests are listed too and the position is not
    // known.
    for (int at = 0; at < model->rowCount() && row < 0; ++at) {
        const Medium* listed = model->mediumFromIndex(model->index(at, 0));
        if (listed && listed->id() == stored->id())
            row = at;
    }
    QVERIFY(row >= 0);
    // This object belongs to the model and is a different one from stored. The editor below works
    // on it, which is why the table can show the edits.
    Medium* book = model->mediumFromIndex(model->index(row, 0));
    QCOMPARE(bookFields(book), loaded);
    const QStringList paintedAsLoaded = paintedRow(painted, *model, row);
    // Makes sure that the cells were really painted; otherwise the later comparison could match
    // one empty row with another.
    QVERIFY2(paintedAsLoaded.contains(QStringLiteral("Pub. Place=Graz")), qPrintable(paintedAsLoaded.join('\n')));

    std::unique_ptr<EditMedium> editor(book->editWidget(nullptr));
    editor->setEditMode(book, true);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    const QStringList shownAsLoaded = shownBookFields(editor.get());
    QCOMPARE(shownAsLoaded, (QStringList{ "BookEditionEditWidget=2", "BookPageEditWidget=250",
                                          "BookPubPlaceEditWidget=Graz", "MediumPubDateEditWidget=1999-09-09" }));
    qobject_cast<QSpinBox*>(field(editor.get(), "BookEditionEditWidget")->editWidget())->setValue(5);
    qobject_cast<QSpinBox*>(field(editor.get(), "BookPageEditWidget")->editWidget())->setValue(4321);
    qobject_cast<QLineEdit*>(field(editor.get(), "BookPubPlaceEditWidget")->editWidget())->setText(QStringLiteral("Linz"));
    qobject_cast<QDateEdit*>(field(editor.get(), "MediumPubDateEditWidget")->editWidget())->setDate(QDate(2010, 10, 10));

    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // Without the core table the save has to fail, although the editor's input is valid.
    QVERIFY(fixture.db->exec(QStringLiteral("RENAME TABLE sorvanite_materials TO gone_materials")));
    // Brings the table back if the test leaves early; without it the tests after this one would
    // have no core table.
    auto tableBack = qScopeGuard([this] { fixture.db->exec(QStringLiteral("RENAME TABLE gone_materials TO sorvanite_materials")); });
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    // Dismissed so that the table is renamed once only, by the next line, where the result can be
    // checked.
    tableBack.dismiss();
    QVERIFY(fixture.db->exec(QStringLiteral("RENAME TABLE gone_materials TO sorvanite_materials")));
    // A refused save keeps the editor open, so the user can still correct or discard the input.
    QVERIFY(editor->isVisible());
    // The refused save took every field into the book, and the table shows it.
    QCOMPARE(bookFields(book), (QVariantMap{ { "pages", 4321u },
                                             { "edition", 5u },
                                             { "publicationPlace", QStringLiteral("Linz") },
                                             { "publicationDate", QDate(2010, 10, 10) } }));
    // Painting follows later from the event loop, so the row is read again until the new place
    // appears.
    QTRY_VERIFY(paintedRow(painted, *model, row).contains(QStringLiteral("Pub. Place=Linz")));

    // The answer is prepared before the click, because the question opens while the click is still
    // being handled.
    answerer.answer(QMessageBox::Discard);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    QVERIFY(!editor->isVisible());
    // Exactly one question may have been asked on the way out.
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().at(0).pressed, QStringLiteral("Discard"));

    QCOMPARE(bookFields(book), loaded);
    // The whole row must look as it did before the edit, not only the four changed fields.
    QTRY_COMPARE(paintedRow(painted, *model, row), paintedAsLoaded);
    QCOMPARE(painted.staleCells(), QStringList());
    // The new editor is created before reset deletes the old one. It reads the book afresh, so
    // leftovers of the discarded input would show in it.
    editor.reset(book->editWidget(nullptr));
    editor->setEditMode(book, true);
    QCOMPARE(shownBookFields(editor.get()), shownAsLoaded);
    // The row still holds the first values, edition before pages: neither the refused save nor the
    // discard wrote to it.
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT CONCAT_WS('|', edition, pages, publicationPlace, "
                                               "publicationDate) FROM books_books WHERE materialsId=%1")
                                    .arg(book->id()))
                 .toString(),
             QStringLiteral("2|250|Graz|1999-09-09"));
}

// This file has its own main function, so it is built as a program separate from the other book
// test.
QTEST_MAIN(TestBookEdit)
#include "tst_bookedit.moc"
