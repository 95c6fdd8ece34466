// The dialog for unsaved media on the private server: its form, the media it
// lists, and the storing of the chosen ones.

#include <mediamodelfixture.h>

#include <model/mediamodel.h>
#include <model/medium.h>
#include <views/insertmanualmedia.h>

#include <dialoganswerer.h>

#include <vpushbutton.h>
#include <vtableview.h>

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSpacerItem>

#include <functional>
#include <memory>

using namespace MediaTest;
using SorvTest::DialogAnswerer;

namespace {

// Drives the real dialog against a test database and compares what it lists, asks, reports and
// stores. A typical test builds unsaved media, hands them over with setupMedia(), and passes run()
// a function that selects rows and clicks a button inside the dialog's event loop. The results are
// then read from three places: the dialog's own model, the caller's media and the materials table.
// The catalogue is shared by the tests and reset before each one, so expected row counts start
// from zero.
QStringList titles(MediaModel* model)
{
    QStringList out;
    for (int row = 0; model && row < model->rowCount(); ++row)
        out << model->mediumFromIndex(model->index(row, 0))->title();
    return out;
}

}

// Holds the one database fixture and the helpers that build media, find the dialog's parts by
// object name and run it modally.
class TestInsertManualMedia : public QObject
{
    Q_OBJECT

    Catalogue cat;

    // A medium the catalogue can store without asking: type, manufacturer
    // and genre are known.
    Medium* newMedium(const QString& title, Medium::Origin origin = Medium::New, unsigned id = 0)
    {
        // The caller gets a bare pointer and decides who keeps it: some tests hold it in a
        // unique_ptr, others add it to a source model.
        auto* medium = new Medium(nullptr, nullptr);
        medium->setTitle(title);
        medium->setType(Book, false);
        medium->setManufacturer(1u, true);
        medium->setGenre(1u, true);
        medium->setSource(origin);
        // Id 0 stands for a medium that was never stored, so the id is set only when a test wants
        // one that counts as stored.
        if (id)
            medium->setId(id);
        return medium;
    }

    // Gives null while the view has no model, since qobject_cast passes null through. titles()
    // accepts that null and returns an empty list.
    static MediaModel* shown(InsertManualMedia& dialog)
    {
        return qobject_cast<MediaModel*>(dialog.findChild<VTableView*>(QStringLiteral("tableView"))->model());
    }

    // Needs setupMedia() first, because a view without a model has no rows to select.
    static void select(InsertManualMedia& dialog, const QList<int>& rows)
    {
        auto* view = dialog.findChild<VTableView*>(QStringLiteral("tableView"));
        // Rows are selected one call at a time and without the Clear flag, so earlier rows stay
        // selected and the order of the list becomes the order of choosing.
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Runs the dialog; `inside` runs once it shows. A dialog still open
    // afterwards is rejected, so that exec() returns.
    static int run(InsertManualMedia& dialog, const std::function<void()>& inside)
    {
        // The zero timer cannot fire before an event loop runs, so its function is called from
        // within exec(). With the dialog as context object, the call is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(0, &dialog, [&dialog, inside] {
            inside();
            // A dialog that was accepted is already hidden and is left alone; rejecting it here
            // would overwrite its Accepted result.
            if (dialog.isVisible())
                dialog.reject();
        });
        return dialog.exec();
    }

    // Reads the table directly instead of asking a model. Sorting by id makes the list show the
    // order in which the rows were inserted.
    QStringList storedTitles() const
    {
        QStringList out;
        QSqlQuery query(cat.db->admin());
        query.exec(QStringLiteral("SELECT title FROM sorvanite_materials ORDER BY id"));
        while (query.next())
            out << query.value(0).toString();
        return out;
    }

private slots:
    void initTestCase() { cat.setUp(QStringLiteral("insertmanual")); }
    void cleanupTestCase() { cat.tearDown(); }
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees media stored by another.
    void init()
    {
        cat.reset();
        cat.resetEditorTables();
    }
    // Runs even when a check has failed and left the test early. A trigger left behind would
    // refuse "Beta" in the other tests that store it.
    void cleanup() { cat.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse")); }

    void form();
    void listedMedia_data();
    void listedMedia();
    void okWithoutSelection_data();
    void okWithoutSelection();
    void storesInSelectionOrder();
    void failureStopsTheRun();
    void secondOkDuringTheRun();
};

void TestInsertManualMedia::form()
{
    InsertManualMedia dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("InsertManualMedia"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Insert Unsaved Media"));
    QCOMPARE(dialog.size(), QSize(331, 283));
    QCOMPARE(dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(dialog.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QStringLiteral("verticalLayout"));
    // The count is checked before the items are used, because itemAt() returns null beyond the end
    // and the next lines dereference its result.
    QCOMPARE(layout->count(), 4);
    auto* label = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    auto* view = qobject_cast<VTableView*>(layout->itemAt(1)->widget());
    auto* bar = qobject_cast<QProgressBar*>(layout->itemAt(2)->widget());
    auto* row = qobject_cast<QHBoxLayout*>(layout->itemAt(3)->layout());
    QVERIFY(label && view && bar && row);
    QCOMPARE(label->objectName(), QStringLiteral("processHintLabel"));
    QCOMPARE(label->text(), QStringLiteral("Please select the media\nwhich should be saved to database"));
    QCOMPARE(label->maximumHeight(), 120);
    QCOMPARE(label->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(label->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(view->objectName(), QStringLiteral("tableView"));
    QCOMPARE(view->minimumSize(), QSize(100, 100));
    // The view gets its model from setupMedia(), not from the constructor.
    QVERIFY(!view->model());
    QCOMPARE(bar->objectName(), QStringLiteral("progressBar"));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->maximumHeight(), 30);
    QCOMPARE(bar->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(bar->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);

    QCOMPARE(row->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(row->count(), 3);
    // The expanding spacer comes first in the row and so pushes both buttons to the right edge.
    QSpacerItem* spacer = row->itemAt(0)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(40, 20));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    auto* ok = qobject_cast<VPushButton*>(row->itemAt(1)->widget());
    auto* cancel = qobject_cast<VPushButton*>(row->itemAt(2)->widget());
    QVERIFY(ok && cancel);
    QCOMPARE(ok->objectName(), QStringLiteral("okButton"));
    QCOMPARE(ok->text(), QStringLiteral("Ok"));
    QCOMPARE(cancel->objectName(), QStringLiteral("cancelButton"));
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QCOMPARE(ok->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);

    // Cancel rejects.
    std::unique_ptr<Medium> medium(newMedium(QStringLiteral("Alpha")));
    dialog.setupMedia(QList<Medium*>{ medium.get() });
    QCOMPARE(run(dialog, [cancel] { cancel->click(); }), int(QDialog::Rejected));
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), 0);
}

// Crosses four origin sets with two ways of handing over the media, a list or a model, which gives
// eight rows with the same expectations for both ways.
void TestInsertManualMedia::listedMedia_data()
{
    QTest::addColumn<int>("origins"); // -1: the default set
    QTest::addColumn<bool>("fromModel");
    QTest::addColumn<QStringList>("listed");

    const int newAndFound = int(Medium::New) | int(Medium::Found);
    for (bool fromModel : { false, true }) {
        const char* from = fromModel ? "model" : "list";
        QTest::addRow("default set, %s", from) << -1 << fromModel << QStringList{ "new" };
        QTest::addRow("new and found, %s", from) << newAndFound << fromModel << QStringList{ "new", "found" };
        QTest::addRow("found only, %s", from) << int(Medium::Found) << fromModel << QStringList{ "found" };
        // An explicit empty set differs from the default: 0 is passed to the dialog while -1 is
        // not, and the medium of origin Local is then the one listed.
        QTest::addRow("empty set, %s", from) << 0 << fromModel << QStringList{ "local" };
    }
}

// Only media never stored are listed, by their origin; stored ones never.
void TestInsertManualMedia::listedMedia()
{
    QFETCH(int, origins);
    QFETCH(bool, fromModel);
    QFETCH(QStringList, listed);

    MediaModel source(static_cast<VQueryThread*>(nullptr));
    // Each origin appears once without an id and once with one, so both conditions are tested. For
    // new and found, "local" drops out by its origin and "stored new" by its id 5.
    const QList<Medium*> media{ newMedium(QStringLiteral("new")), newMedium(QStringLiteral("found"), Medium::Found),
                                newMedium(QStringLiteral("local"), Medium::Local),
                                newMedium(QStringLiteral("stored new"), Medium::New, 5),
                                newMedium(QStringLiteral("stored found"), Medium::Found, 6),
                                newMedium(QStringLiteral("stored local"), Medium::Local, 7) };
    for (Medium* medium : media)
        source.addMedium(medium);

    InsertManualMedia dialog;
    if (origins >= 0)
        dialog.setUnsavedOrigins(QFlags<Medium::Origin>(origins));
    // The list starts with a null pointer, which the dialog has to skip; the expected titles are
    // the same as for the model.
    if (fromModel)
        dialog.setupMedia(&source);
    else
        dialog.setupMedia(QList<Medium*>{ nullptr } + media);
    MediaModel* model = shown(dialog);
    QVERIFY(model);
    QCOMPARE(titles(model), listed);
    // Compares the exact class name, since the qobject_cast in shown() would accept a subclass as
    // well.
    QCOMPARE(QByteArray(model->metaObject()->className()), QByteArrayLiteral("MediaModel"));
    // The listed media must be copies: no pointer in the dialog's model may be one of those handed
    // in.
    for (int row = 0; row < model->rowCount(); ++row)
        QVERIFY(!media.contains(model->mediumFromIndex(model->index(row, 0))));

    // Nothing to store: exec() shows nothing and accepts.
    MediaModel storedOnly(static_cast<VQueryThread*>(nullptr));
    storedOnly.addMedium(newMedium(QStringLiteral("stored"), Medium::New, 9));
    InsertManualMedia empty;
    if (origins >= 0)
        empty.setUnsavedOrigins(QFlags<Medium::Origin>(origins));
    empty.setupMedia(&storedOnly);
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // exec() is called without run() because it is expected to return without an event loop, in
    // which case the timer would not fire during the call.
    QCOMPARE(empty.exec(), int(QDialog::Accepted));
    QVERIFY(answerer.answered().isEmpty());
    // A dialog that never had setupMedia() called must behave like one whose list came out empty.
    InsertManualMedia unfilled;
    QCOMPARE(unfilled.exec(), int(QDialog::Accepted));
    QVERIFY(answerer.answered().isEmpty());
}

void TestInsertManualMedia::okWithoutSelection_data()
{
    QTest::addColumn<bool>("apply");
    QTest::newRow("Apply closes") << true;
    QTest::newRow("Cancel keeps it open") << false;
}

void TestInsertManualMedia::okWithoutSelection()
{
    QFETCH(bool, apply);
    std::unique_ptr<Medium> medium(newMedium(QStringLiteral("Alpha")));
    InsertManualMedia dialog;
    dialog.setupMedia(QList<Medium*>{ medium.get() });
    auto* ok = dialog.findChild<VPushButton*>(QStringLiteral("okButton"));

    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // The answer is prepared before the click, because the click does not return until the
    // question box has been closed.
    answerer.answer(apply ? QMessageBox::Apply : QMessageBox::Cancel);
    // Visibility is noted inside the run, since the dialog is closed in both cases once run()
    // returns.
    bool openAfterwards = false;
    const int result = run(dialog, [&] {
        ok->click();
        openAfterwards = dialog.isVisible();
    });
    QCOMPARE(answerer.answered().size(), 1);
    const DialogAnswerer::Record box = answerer.answered().at(0);
    QCOMPARE(box.text, QStringLiteral("Don't save changed media"));
    QCOMPARE(box.informativeText, QStringLiteral("No changes will be saved!\nAre you sure?"));
    QCOMPARE(box.buttons.size(), 2);
    QVERIFY(box.buttons.contains(QStringLiteral("Apply")));
    QVERIFY(box.buttons.contains(QStringLiteral("Cancel")));
    QCOMPARE(openAfterwards, !apply);
    // After Cancel the dialog is still open, so the Rejected result comes from run() closing it.
    QCOMPARE(result, apply ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), 0);
    QCOMPARE(medium->id(), 0u);
}

// The chosen media are stored in the order they were chosen; the media handed
// in stay the caller's objects and take the stored state of their copies.
void TestInsertManualMedia::storesInSelectionOrder()
{
    // QPointer turns null when its object is deleted, so the later check shows whether the
    // caller's media survived the storing.
    QList<QPointer<Medium>> media;
    MediaModel source(static_cast<VQueryThread*>(nullptr));
    for (const char* title : { "Alpha", "Beta", "Gamma", "Delta" }) {
        Medium* medium = newMedium(QLatin1String(title));
        // A field unrelated to storing, used to show that taking over the stored state leaves the
        // rest of the medium intact.
        medium->setDescription(QStringLiteral("kept"));
        source.addMedium(medium);
        media << medium;
    }
    InsertManualMedia dialog;
    QSignalSpy errors(&dialog, &InsertManualMedia::error);
    dialog.setupMedia(&source);
    auto* ok = dialog.findChild<VPushButton*>(QStringLiteral("okButton"));
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));

    QCOMPARE(run(dialog, [&] {
                 select(dialog, { 2, 0, 1 });
                 ok->click();
             }),
             int(QDialog::Accepted));
    QCOMPARE(errors.count(), 0);
    // Rows 2, 0, 1 are Gamma, Alpha, Beta; storing in row order would give Alpha, Beta, Gamma
    // instead.
    QCOMPARE(storedTitles(), (QStringList{ "Gamma", "Alpha", "Beta" }));
    // The bar's range is the number of chosen media, 3, and not the 4 that were listed.
    QCOMPARE(bar->maximum(), 3);
    QCOMPARE(bar->value(), 3);
    QCOMPARE(titles(shown(dialog)), QStringList{ "Delta" });

    // The caller's media are still its own rows, now known as stored.
    QCOMPARE(titles(&source), (QStringList{ "Alpha", "Beta", "Gamma", "Delta" }));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(media.at(i));
        // A title missing from the table reads as id 0, which the next check catches before the
        // ids are compared.
        const unsigned id = cat.db->scalar(QStringLiteral("SELECT id FROM sorvanite_materials WHERE title='%1'")
                                               .arg(media.at(i)->title())).toUInt();
        QVERIFY(id != 0);
        QCOMPARE(media.at(i)->id(), id);
        QCOMPARE(media.at(i)->source(), Medium::Local);
        QCOMPARE(media.at(i)->description(), QStringLiteral("kept"));
    }
    QCOMPARE(media.at(3)->id(), 0u);
    QCOMPARE(media.at(3)->source(), Medium::New);
}

// A failed store ends the run: what was stored stays stored and leaves the
// list, the rest stays listed, and the dialog stays open for another try.
void TestInsertManualMedia::failureStopsTheRun()
{
    // The trigger refuses the insert of "Beta" alone, so the failure falls in the middle of the
    // run with one medium before it and one after.
    QVERIFY(cat.db->exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON sorvanite_materials FOR EACH ROW"
        " IF NEW.title = 'Beta' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF")));
    MediaModel source(static_cast<VQueryThread*>(nullptr));
    for (const char* title : { "Alpha", "Beta", "Gamma" })
        source.addMedium(newMedium(QLatin1String(title)));
    InsertManualMedia dialog;
    QSignalSpy errors(&dialog, &InsertManualMedia::error);
    dialog.setupMedia(&source);
    auto* ok = dialog.findChild<VPushButton*>(QStringLiteral("okButton"));
    auto* cancel = dialog.findChild<VPushButton*>(QStringLiteral("cancelButton"));
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));

    // Both states are taken inside the run, because run() rejects the open dialog afterwards,
    // which also explains the Rejected result.
    bool open = false;
    bool buttonsEnabled = false;
    QCOMPARE(run(dialog, [&] {
                 select(dialog, { 0, 1, 2 });
                 ok->click();
                 open = dialog.isVisible();
                 buttonsEnabled = ok->isEnabled() && cancel->isEnabled();
             }),
             int(QDialog::Rejected));
    QVERIFY(open);
    QVERIFY(buttonsEnabled);
    // Alpha is stored, Beta is refused, and Gamma is not tried although nothing would refuse it.
    // The bar therefore stops at 1.
    QCOMPARE(storedTitles(), QStringList{ "Alpha" });
    QCOMPARE(titles(shown(dialog)), (QStringList{ "Beta", "Gamma" }));
    QCOMPARE(bar->value(), 1);
    QVERIFY(!errors.isEmpty());
    // Checks the last error, as the number of errors reported before it is left open.
    QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Failed to store medium:\nBeta"));
    QCOMPARE(source.mediumFromIndex(source.index(0, 0))->source(), Medium::Local);
    QCOMPARE(source.mediumFromIndex(source.index(1, 0))->id(), 0u);
}

// A second Ok that arrives while the chosen media are being stored does not
// start another run over the changing list.
void TestInsertManualMedia::secondOkDuringTheRun()
{
    MediaModel source(static_cast<VQueryThread*>(nullptr));
    for (const char* title : { "Alpha", "Beta", "Gamma", "Delta" })
        source.addMedium(newMedium(QLatin1String(title)));
    InsertManualMedia dialog;
    QSignalSpy errors(&dialog, &InsertManualMedia::error);
    dialog.setupMedia(&source);
    auto* ok = dialog.findChild<VPushButton*>(QStringLiteral("okButton"));

    QCOMPARE(run(dialog, [&] {
                 select(dialog, { 0, 1, 2 });
                 // Reaches the button while the first medium's events are processed.
                 QMetaObject::invokeMethod(ok, "click", Qt::QueuedConnection);
                 // This click does the storing before it returns. The queued click was posted
                 // first so that it is already waiting when the run starts.
                 ok->click();
             }),
             int(QDialog::Accepted));
    QCOMPARE(errors.count(), 0);
    // Each chosen title is stored once and Delta stays listed, so the queued click added nothing.
    QCOMPARE(storedTitles(), (QStringList{ "Alpha", "Beta", "Gamma" }));
    QCOMPARE(titles(shown(dialog)), QStringList{ "Delta" });

    // An Ok that comes after the run has closed the dialog asks nothing.
    SorvTest::DialogAnswerer late;
    late.setRejectUnexpected(true);
    // Delta, the one medium left, was not selected. In an open dialog an Ok without a selection
    // brings up the question box, but here none may appear.
    ok->click();
    QVERIFY(late.answered().isEmpty());
    QCOMPARE(storedTitles(), (QStringList{ "Alpha", "Beta", "Gamma" }));
}

// Supplies main() with an application object. The moc include below is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestInsertManualMedia)
#include "tst_insertmanualmedia.moc"
