// The medium editor dialog on the private server: its modes, saving and
// cancelling, its extension interface, and the editor hooks of the medium.

#include "tst_editorhelpers.h"
#include <mediamodelfixture.h>
#include "testpaths.h"

#include <editor/editmedium.h>
#include <editor/mediumeditwidget.h>
#include <editor/mediumsimpleeditwidget.h>
#include <model/materialperson.h>
#include <model/materialpersonsmodel.h>
#include <model/mediamodel.h>
#include <model/medium.h>
#include <min/mediummin.h>
#include <min/minmodel.h>
#include <vsqldatabase.h>
#include <vstoreattempt.h>

#include <dialoganswerer.h>
#include <paintedcells.h>
#include <signaltexts.h>

#include <vfiledialog.h>
#include <vfileservice.h>
#include <vpartmainwindow.h>
#include <vquerythread.h>
#include <vwidget.h>
#include <hangbound.h>

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCursor>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QThread>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>

#include <atomic>

using namespace MediaTest;
using SorvTest::DialogAnswerer;

namespace {

// Records the order of the calls it gets and fails its store on request.
class ProbeWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    // The log is shared by the probes of one test and owned by that test, so it has to be declared
    // before the editor and outlive it. With fail set, store() reports an error and returns false.
    ProbeWidget(const QString& name, QStringList* log, bool fail = false)
        : m_log(log)
        , m_fail(fail)
    {
        setObjectName(name);
    }
    void setMedium(Medium* medium) override
    {
        // Kept so that store() can ask the medium for its thread at the moment of saving.
        m_medium = medium;
        *m_log << objectName() + QStringLiteral(".setMedium");
        // Showing a medium is not input by the user, so the widget starts unmodified.
        setModified(false);
        setEnabled(medium != nullptr);
    }
    // The log entry carries the flag the editor passed, for example "first.store(false)". The
    // error is emitted before false is returned, so a test can check the message and the stop of
    // the save separately.
    bool store(bool inTransaction) override
    {
        *m_log << objectName() + (inTransaction ? QStringLiteral(".store(true)") : QStringLiteral(".store(false)"));
        // While the editor saves, the medium must not wait on its thread.
        threadDuringStore = m_medium ? m_medium->queryThread() : nullptr;
        if (m_fail)
            emit error(QStringLiteral("probe failed"));
        return !m_fail;
    }
    // Null before the first store, and also when the medium had no query thread while it was being
    // stored.
    VQueryThread* threadDuringStore = nullptr;

private:
    QStringList* m_log;
    bool m_fail;
    Medium* m_medium = nullptr;
};

// An editor as a media plug-in derives it.
class PluginEditor : public EditMedium
{
    Q_OBJECT
public:
    using EditMedium::EditMedium;
};

// Typing into this field is how most tests here make an editor count as modified.
QLineEdit* titleEdit(EditMedium* editor)
{
    return editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
}

// How an editor whose title was typed over as "Let It Be" ended: "open" with
// the input kept, or closed as "accepted" or rejected.
void checkEnding(EditMedium& editor, const QString& result)
{
    // A failed QVERIFY or QCOMPARE returns from this helper, not from the test that called it; the
    // failure is recorded and the caller goes on.
    if (result == QLatin1String("open")) {
        QVERIFY(editor.isVisible());
        QCOMPARE(titleEdit(&editor)->text(), QStringLiteral("Let It Be"));
    } else {
        QVERIFY(!editor.isVisible());
        // A result other than "open" or "accepted" is taken as rejected, so a misspelt value in a
        // data row would be checked as that.
        QCOMPARE(editor.result(), result == QLatin1String("accepted") ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }
}

QPushButton* button(EditMedium* editor, const char* name)
{
    return editor->findChild<QPushButton*>(QLatin1String(name));
}

// Searches inside one edit widget because the object names repeat: persons, keywords and files
// each have an "addButton". Gives null when the widget or the control is not found.
template <class T>
T* control(EditMedium* editor, const char* widget, const char* name)
{
    QWidget* page = editor->findChild<QWidget*>(QLatin1String(widget));
    return page ? page->findChild<T*>(QLatin1String(name)) : nullptr;
}

// Picks the one row a catalogue picker shows for the name, then Ok.
void pick(QWidget* dialog, const QString& name)
{
    // Relies on the name matching exactly one row, which typing into the filter has to select;
    // otherwise Ok would have nothing to take.
    dialog->findChild<QLineEdit*>(QStringLiteral("filterEdit"))->setText(name);
    dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
}

// Selects these rows of a view with the mouse, Ctrl held after the first.
void clickRows(QAbstractItemView* view, const QList<int>& rows, int column = 0)
{
    // A plain click starts a new selection and drops the old one; the Ctrl clicks after it add to
    // that. With Ctrl on the first row too, rows selected earlier would stay in the selection.
    bool first = true;
    for (int row : rows) {
        const QModelIndex index = view->model()->index(row, column);
        // Scrolled into view first, because the rectangle of a row outside the visible part lies
        // outside the viewport and the click would miss it.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                          view->visualRect(index).center());
        first = false;
    }
}

// The number checkers of the build, linked into the runtime tree's checker
// folder for as long as this lives.
struct PlacedCheckers
{
    // Filled by place() and emptied from the disk by the destructor. A path is added before it is
    // checked, so links made ahead of a failure are removed as well.
    QStringList files;

    bool place(SorvTest::RuntimeTree& tree)
    {
        for (const char* kind : { "ean", "isbn", "issn", "upc" }) {
            // The kind fills the gap in the name: "ean" gives lib + ean + check.so in the checker
            // folder.
            const QString file = SorvTest::runtimePath("/plugins/minvalidator/lib%1check.so").arg(QLatin1String(kind));
            files << tree.addPlugin(file, QStringLiteral("plugins/minvalidator"), SorvTest::RuntimeTree::Symlink);
            if (files.last().isEmpty())
                return false;
        }
        return true;
    }
    ~PlacedCheckers()
    {
        for (const QString& file : qAsConst(files))
            QFile::remove(file);
    }
};

// Adds a row to the editor's MIN table, types the number into its cell `row`
// as a user does and leaves the cell; the cell, invalid when the typing
// failed.
QModelIndex typeNewMin(EditMedium* editor, int row, const QString& typed)
{
    // The MIN page has to be the current one, since an editor on a hidden page cannot get the
    // keyboard focus that is waited for below.
    editor->findChild<QTabWidget*>(QStringLiteral("upperTabWidget"))
        ->setCurrentWidget(editor->findChild<QWidget*>(QStringLiteral("minTab")));
    control<QPushButton>(editor, "minWidget", "newButton")->click();
    auto* view = control<QTableView>(editor, "minWidget", "view");
    const QModelIndex cell = view->model()->index(row, 0);
    view->setCurrentIndex(cell);
    view->edit(cell);
    // The view deletes its cell editor when it closes it. The QPointer then turns null, which is
    // how the end of the editing is recognised further down.
    QPointer<QLineEdit> edit = view->viewport()->findChild<QLineEdit*>();
    if (!edit || !QTest::qWaitFor([&] { return edit && edit->hasFocus(); }))
        return QModelIndex();
    // Typed as single key events after the focus has arrived, so the cell's editor handles them
    // like real input. Text set directly on the model would pass the editor by.
    QTest::keyClicks(edit, typed);
    // The focus change commits the cell and closes its editor, as a click into another field
    // would. A checker that corrects or refuses the number has its say by the time the editor is
    // gone.
    titleEdit(editor)->setFocus();
    if (!QTest::qWaitFor([&] { return edit.isNull(); }))
        return QModelIndex();
    return cell;
}

// Another user's session that holds the row of medium 1 while this program's
// save waits for it. It runs in a thread of its own, since the save holds
// the window's thread inside its statement: from there it sees the wait on
// the server, looks at the cursor, and hands the window what the user asks
// meanwhile, delivered once the save gives the thread back.
class RowHolder : public QThread
{
public:
    // Takes the name of a connection and not a QSqlDatabase, because a connection may be used only
    // in the thread that created it; run() clones its own from the name.
    RowHolder(const QString& from, bool releaseOnWait, std::function<void()> request)
        : m_from(from)
        , m_releaseOnWait(releaseOnWait)
        , m_request(std::move(request))
    {
    }
    // The flag is set before wait(), since run() may still be looping until it sees it. A test
    // that leaves early on a failed check would otherwise stand here until the time limit in run()
    // ran out.
    ~RowHolder() override
    {
        saveEnded = true;
        wait();
    }

    // Set by the test.
    std::atomic<qint64> okPressedAt{ 0 };
    // Checked by both loops in run(), so setting it brings the thread to its rollback. Set before
    // a wait was seen, it makes the run count as failed.
    std::atomic<bool> saveEnded{ false };
    // Set by the thread.
    std::atomic<bool> holding{ false };
    // Tells of two cases: the row could not be locked, or no waiting statement was seen before the
    // save ended or the time ran out.
    std::atomic<bool> failed{ false };
    std::atomic<qint64> waitSeenAfter{ -1 }; // ms after Ok
    // Stays -1 until read. Afterwards it holds a cursor shape as a number, with the arrow standing
    // for no override cursor.
    std::atomic<int> cursorWhileWaiting{ -1 };

protected:
    void run() override
    {
        const QString name = QStringLiteral("another user");
        {
            // The database and query objects live in this inner block because they must be gone
            // before removeDatabase() takes their connection away.
            QSqlDatabase db = QSqlDatabase::cloneDatabase(m_from, name);
            QSqlQuery query(db);
            // FOR UPDATE locks the row for the length of the transaction, so a save that writes
            // medium 1 has to wait until the ROLLBACK below.
            if (!db.open() || !query.exec(QStringLiteral("START TRANSACTION"))
                || !query.exec(QStringLiteral("SELECT id FROM sorvanite_materials WHERE id=1 FOR UPDATE"))) {
                // failed is set before holding, because the test wakes up on holding and then
                // reads failed; the other way round it could miss the failure.
                failed = true;
                holding = true;
                return;
            }
            holding = true;
            QDeadlineTimer bound(SorvTest::hangBound(20000));
            // Polls the process list with a pause of 10 ms. A statement counts only after more
            // than 200 ms on this database, so an ordinary quick one is not mistaken for the wait,
            // and CONNECTION_ID() leaves this session's own query out.
            while (!bound.hasExpired() && !saveEnded) {
                // A statement of the program that has run for a while: the
                // save, waiting.
                if (query.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                              "WHERE DB=DATABASE() AND COMMAND IN ('Query', 'Execute') AND TIME_MS > 200 "
                                              "AND ID <> CONNECTION_ID()"))
                    && query.next() && query.value(0).toInt() > 0)
                    break;
                msleep(10);
            }
            // The loop above also ends when the time is up or the save is over. Neither is a wait
            // that was seen, so nothing is measured then and the run is marked as failed.
            if (!bound.hasExpired() && !saveEnded) {
                // Both ends of this difference are wall-clock times, which two threads can share.
                // The test later requires it to be shorter than the whole save, as proof that the
                // cursor was read while the save still ran.
                waitSeenAfter = QDateTime::currentMSecsSinceEpoch() - okPressedAt;
                // The window's thread waits inside the statement: it changes
                // no cursor while this one reads it.
                const QCursor* cursor = QGuiApplication::overrideCursor();
                cursorWhileWaiting = cursor ? int(cursor->shape()) : int(Qt::ArrowCursor);
                // Queued to the application object, so the request runs in the window's thread
                // once that is back in its event loop, and not inside the waiting statement.
                QMetaObject::invokeMethod(qApp, m_request, Qt::QueuedConnection);
            } else {
                failed = true;
            }
            // When the row is to be released, the rollback follows at once and the save can go
            // through. Otherwise the lock is kept until the test reports the end of the save, with
            // a time limit in case it never does.
            if (!m_releaseOnWait) {
                QDeadlineTimer end(SorvTest::hangBound(60000));
                while (!saveEnded && !end.hasExpired())
                    msleep(10);
            }
            query.exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    const QString m_from;
    const bool m_releaseOnWait;
    const std::function<void()> m_request;
};

} // namespace

class TestEditMedium : public QObject
{
    Q_OBJECT

    Catalogue cat;

    // A stored medium of type 1 owned by the current user, with manufacturer
    // and genre, loaded as a result table would hold it.
    Medium* storedMedium(unsigned id, const QString& title, QObject* owner = nullptr)
    {
        // Returns null when the row cannot be added or loaded, so callers check the result first.
        // Without an owner the medium belongs to the caller, who deletes it or hands it to a
        // model.
        if (!cat.addMaterial(id, Book, title, Me))
            return nullptr;
        cat.completeMaterial(id);
        auto* medium = new Medium(nullptr, nullptr);
        if (owner)
            medium->QObject::setParent(owner);
        if (!medium->load(id, Me))
            return nullptr;
        return medium;
    }

    // For media built in memory, which have no row to load these keys from. The title is left out
    // on purpose: two tests below depend on a medium that lacks nothing but its title.
    static void keepCompleteKeys(Medium& medium)
    {
        medium.setType(Book, false);
        medium.setManufacturer(1u, true);
        medium.setGenre(1u, true);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formAndModes();
    void cancelAndClose_data();
    void cancelAndClose();
    void leavingAfterFailedSave_data();
    void leavingAfterFailedSave();
    void widgetFailureStopsTheSave();
    void storeFailureReachesTheOpener_data();
    void storeFailureReachesTheOpener();
    void extensionInterface();
    void removedLoanPageIsStillStored();
    void defaultRole_data();
    void defaultRole();
    void editHooks();
    void emptyTitleOpensTheAddEditor();
    void nestedEditorSaveWritesOnce();
    void editorSaveResolvesWithoutAsking();
    void refoundLinksTakeTheirRow();
    void fourByteCharacters();
    void roundTripThroughEveryWidget();
    void newMediumLeavesOwnersAndGiftsForLater();
    void typedNumberIsNeverChanged_data();
    void typedNumberIsNeverChanged();
    void discardedNumberStaysOut();
    void descriptionAsTyped();
    void saveThatWaits_data();
    void saveThatWaits();
};

void TestEditMedium::initTestCase()
{
    cat.setUp(QStringLiteral("editmedium"));
}

void TestEditMedium::cleanupTestCase()
{
    cat.tearDown();
}

void TestEditMedium::init()
{
    cat.reset();
    cat.resetEditorTables();
    // The pickers are static and would outlive the test that set them. Clearing them here also
    // covers a test that failed before its own clean-up.
    MaterialPerson::setPersonPicker({});
    MaterialPerson::setRolePicker({});
    // EAN with id 1 is left as the one MIN type, after the general reset. Tests rely on that: a
    // number typed without choosing a type is expected under type 1.
    QVERIFY(cat.db->exec(QStringLiteral("DELETE FROM sorvanite_mintypes")));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_mintypes (id, name) VALUES (1, 'EAN')")));
}

void TestEditMedium::cleanup()
{
    // A failed test must not leave the next one without its tables.
    if (cat.db->scalar(QStringLiteral("SHOW TABLES LIKE 'gone_materials'")).isValid())
        cat.db->exec(QStringLiteral("RENAME TABLE gone_materials TO sorvanite_materials"));
    // One data row of storeFailureReachesTheOpener() creates this trigger. Left behind by a failed
    // check, it would refuse the keywords of the tests that follow.
    cat.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
}

void TestEditMedium::formAndModes()
{
    EditMedium editor;
    QCOMPARE(editor.objectName(), QStringLiteral("EditMedium"));
    QCOMPARE(editor.windowTitle(), QStringLiteral("Medium"));
    // The order matters beyond the layout: a widget that fails stops the save, so the widgets
    // ahead of it have stored by then and those behind it have not.
    const QStringList order{ "titleWidget",      "manufacturerWidget", "genreWidget",       "personsWidget",
                             "descriptionWidget", "minWidget",          "wishWidget",        "literatureWidget",
                             "evaluationWidget", "boughtPriceWidget",  "listPriceWidget",   "giftWidget",
                             "ownerWidget",      "loanWidget",         "imageWidget",       "keywordWidget",
                             "filesWidget" };
    QStringList names;
    for (MediumEditWidget* widget : editor.editWidgets())
        names << widget->objectName();
    QCOMPARE(names, order);

    auto* upper = editor.findChild<QTabWidget*>(QStringLiteral("upperTabWidget"));
    auto* lower = editor.findChild<QTabWidget*>(QStringLiteral("lowerTabWidget"));
    QVERIFY(upper && lower);
    // Each page is noted as "object name=label", so one comparison covers the order, the names and
    // the labels of both tab widgets.
    QStringList pages;
    for (QTabWidget* tabs : { upper, lower })
        for (int i = 0; i < tabs->count(); ++i)
            pages << tabs->widget(i)->objectName() + QLatin1Char('=') + tabs->tabText(i);
    QCOMPARE(pages, (QStringList{ "metaDataTab=Meta Data", "minTab=MIN's", "ownerDetailsTab=Owner Details",
                                  "otherTab=Other", "loanTab=Loaning", "ownerTab=Owner", "personsTab=Persons",
                                  "descriptionTab=Description", "keywordTab=Keywords", "filesTab=Files" }));
    QCOMPARE(upper->currentIndex(), 0);
    QCOMPARE(lower->currentIndex(), 0);
    QCOMPARE(button(&editor, "okButton")->text(), QStringLiteral("&Ok"));
    QCOMPARE(button(&editor, "cancelButton")->text(), QStringLiteral("&Cancel"));

    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Abbey Road")));
    QVERIFY(medium);
    editor.setEditMode(medium.get(), true);
    QCOMPARE(editor.windowTitle(), QStringLiteral("Edit Medium"));
    QCOMPARE(editor.mode(), int(EditMedium::Edit));
    QCOMPARE(titleEdit(&editor)->text(), QStringLiteral("Abbey Road"));
    editor.setAddMode(nullptr, false);
    QCOMPARE(editor.windowTitle(), QStringLiteral("Add Medium to Database"));
    QCOMPARE(editor.medium(), medium.get()); // a null medium leaves the one shown

    // New mode without a model only switches the mode.
    EditMedium fresh;
    fresh.setNewMode(nullptr, medium.get(), true);
    QCOMPARE(fresh.mode(), int(EditMedium::New));
    QCOMPARE(fresh.windowTitle(), QStringLiteral("Medium"));
    // Nothing was taken over, so the medium passed in still belongs to the unique_ptr above.
    QVERIFY(!fresh.medium());
}

void TestEditMedium::cancelAndClose_data()
{
    // 0 is edit mode, 1 is add mode and 2 is new mode, as the test function maps them.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("action");      // cancel, close or escape
    QTest::addColumn<QString>("answer");      // the question's button, empty: no question expected
    QTest::addColumn<bool>("failStore");      // the materials table is gone while saving
    QTest::addColumn<QString>("result");      // accepted, rejected or open
    QTest::addColumn<QStringList>("buttons"); // offered by the question

    const QStringList all{ "Save", "Discard", "Cancel" };
    // Add mode lets typed input go without a question and ends as rejected. That holds before a
    // save was tried; leavingAfterFailedSave() has the case after one.
    QTest::newRow("add, modified, cancel") << 1 << true << "cancel" << "" << false << "rejected" << QStringList();
    QTest::newRow("add, modified, escape") << 1 << true << "escape" << "" << false << "rejected" << QStringList();
    QTest::newRow("add, modified, close") << 1 << true << "close" << "" << false << "rejected" << QStringList();
    // Escape and the close box ask as Cancel does.
    for (const QString action : { "cancel", "close", "escape" }) {
        // Each action gives 2 modes x 3 rows here and 2 more rows for saving in edit mode. Three
        // actions make 24 rows, 27 with the three above, named like "new, escape, Discard".
        for (const int mode : { 0, 2 }) {
            const QString name = (mode == 0 ? QStringLiteral("edit, ") : QStringLiteral("new, ")) + action;
            QTest::newRow(qPrintable(name + QStringLiteral(", unmodified")))
                << mode << false << action << "" << false << "accepted" << QStringList();
            QTest::newRow(qPrintable(name + QStringLiteral(", Cancel")))
                << mode << true << action << "Cancel" << false << "open" << all;
            // Discarding ends as accepted in edit and new mode, the same as leaving without a
            // change, so the result alone does not tell whether something was stored. The title
            // read at the end does.
            QTest::newRow(qPrintable(name + QStringLiteral(", Discard")))
                << mode << true << action << "Discard" << false << "accepted" << all;
        }
        QTest::newRow(qPrintable(QStringLiteral("edit, ") + action + QStringLiteral(", Save")))
            << 0 << true << action << "Save" << false << "accepted" << all;
        // A save chosen in the question that fails must not close the editor, or the typed input
        // would be lost.
        QTest::newRow(qPrintable(QStringLiteral("edit, ") + action + QStringLiteral(", failing Save")))
            << 0 << true << action << "Save" << true << "open" << all;
    }
}

void TestEditMedium::cancelAndClose()
{
    QFETCH(int, mode);
    QFETCH(bool, modified);
    QFETCH(QString, action);
    QFETCH(QString, answer);
    QFETCH(bool, failStore);
    QFETCH(QString, result);
    QFETCH(QStringList, buttons);

    // The cast names the constructor meant, since a bare nullptr converts to a pointer of whatever
    // type.
    MediaModel model(static_cast<VQueryThread*>(nullptr));
    Medium* medium = storedMedium(1, QStringLiteral("Abbey Road"));
    QVERIFY(medium);
    // In new mode the medium is handed to the model, so the unique_ptr stays empty there and does
    // not delete it a second time. Declared before the editor, it keeps the medium alive until the
    // editor is gone.
    std::unique_ptr<Medium> owned(mode == 2 ? nullptr : medium);
    EditMedium editor;
    if (mode == 0)
        editor.setEditMode(medium, true);
    else if (mode == 1)
        editor.setAddMode(medium, true);
    else
        editor.setNewMode(&model, medium, true);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    if (modified)
        titleEdit(&editor)->setText(QStringLiteral("Let It Be"));
    if (failStore)
        QVERIFY(cat.db->exec(QStringLiteral("RENAME TABLE sorvanite_materials TO gone_materials")));

    DialogAnswerer answerer;
    // A dialog that no answer was set up for is rejected and noted, so an unexpected question
    // appears in answered() and does not block the run.
    answerer.setRejectUnexpected(true);
    const QMap<QString, QMessageBox::StandardButton> byName{ { "Save", QMessageBox::Save },
                                                            { "Discard", QMessageBox::Discard },
                                                            { "Cancel", QMessageBox::Cancel } };
    // Set up before the action, because the question blocks inside the click or key press until it
    // is answered.
    if (!answer.isEmpty())
        answerer.answer(byName.value(answer));

    if (action == QLatin1String("cancel"))
        QTest::mouseClick(button(&editor, "cancelButton"), Qt::LeftButton);
    else if (action == QLatin1String("close"))
        editor.close();
    else
        QTest::keyClick(&editor, Qt::Key_Escape);

    // Renamed back ahead of the checks: the title is read from this table at the end, and a
    // failing check would leave the function at once.
    if (failStore)
        QVERIFY(cat.db->exec(QStringLiteral("RENAME TABLE gone_materials TO sorvanite_materials")));

    const QList<DialogAnswerer::Record> asked = answerer.answered();
    if (answer.isEmpty()) {
        QVERIFY2(asked.isEmpty(), qPrintable(asked.value(0).text));
    } else {
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).text, QStringLiteral("The medium has been modified."));
        QCOMPARE(asked.at(0).informativeText, QStringLiteral("Do you want to save your changes?"));
        QStringList offered = asked.at(0).buttons;
        // The order of message box buttons depends on the platform, so both lists are sorted
        // before they are compared.
        offered.sort();
        buttons.sort();
        QCOMPARE(offered, buttons);
        QVERIFY(asked.at(0).failure.isEmpty());
    }
    checkEnding(editor, result);
    const QString stored = cat.db->scalar(QStringLiteral("SELECT title FROM sorvanite_materials WHERE id=1")).toString();
    // "Let It Be" reaches the table only through Save with the table in place. On the other ways
    // out, a failed save included, the old title must still be there.
    QCOMPARE(stored, answer == QLatin1String("Save") && !failStore ? QStringLiteral("Let It Be")
                                                                   : QStringLiteral("Abbey Road"));
}

void TestEditMedium::leavingAfterFailedSave_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("action");      // cancel, close or escape
    QTest::addColumn<QString>("answer");      // the question's button
    QTest::addColumn<QString>("result");      // accepted, rejected or open
    QTest::addColumn<QStringList>("buttons"); // offered by the question

    const QStringList all{ "Save", "Discard", "Cancel" };
    QTest::newRow("edit, cancel, Discard") << 0 << "cancel" << "Discard" << "accepted" << all;
    QTest::newRow("edit, cancel, Cancel") << 0 << "cancel" << "Cancel" << "open" << all;
    // The table is back when the question is answered, so this second save goes through and the
    // editor closes as accepted. The same holds for the add row below.
    QTest::newRow("edit, cancel, Save") << 0 << "cancel" << "Save" << "accepted" << all;
    QTest::newRow("edit, escape, Discard") << 0 << "escape" << "Discard" << "accepted" << all;
    QTest::newRow("edit, escape, Cancel") << 0 << "escape" << "Cancel" << "open" << all;
    QTest::newRow("edit, close, Discard") << 0 << "close" << "Discard" << "accepted" << all;
    QTest::newRow("edit, close, Cancel") << 0 << "close" << "Cancel" << "open" << all;
    // Add mode does ask here, unlike in cancelAndClose(), since a save has been tried and has
    // failed; Discard still ends as rejected.
    QTest::newRow("add, cancel, Discard") << 1 << "cancel" << "Discard" << "rejected" << all;
    QTest::newRow("add, cancel, Save") << 1 << "cancel" << "Save" << "accepted" << all;
}

// The widgets count their input as taken once it is in the medium, but a
// failed store leaves it outside the catalogue: leaving asks first.
void TestEditMedium::leavingAfterFailedSave()
{
    QFETCH(int, mode);
    QFETCH(QString, action);
    QFETCH(QString, answer);
    QFETCH(QString, result);
    QFETCH(QStringList, buttons);

    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Abbey Road")));
    QVERIFY(medium);
    EditMedium editor;
    if (mode == 0)
        editor.setEditMode(medium.get(), true);
    else
        editor.setAddMode(medium.get(), true);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    titleEdit(&editor)->setText(QStringLiteral("Let It Be"));

    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // The table is missing just for the one click on Ok, so the failure is confined to this save
    // and the later one can succeed.
    QVERIFY(cat.db->exec(QStringLiteral("RENAME TABLE sorvanite_materials TO gone_materials")));
    QTest::mouseClick(button(&editor, "okButton"), Qt::LeftButton);
    QVERIFY(cat.db->exec(QStringLiteral("RENAME TABLE gone_materials TO sorvanite_materials")));
    QVERIFY(editor.isVisible());
    // The failed save opens no dialog of its own. Checked here, so that the one question counted
    // below is known to come from leaving the editor.
    QVERIFY(answerer.answered().isEmpty());

    const QMap<QString, QMessageBox::StandardButton> byName{ { "Save", QMessageBox::Save },
                                                            { "Discard", QMessageBox::Discard },
                                                            { "Cancel", QMessageBox::Cancel } };
    answerer.answer(byName.value(answer));
    if (action == QLatin1String("cancel"))
        QTest::mouseClick(button(&editor, "cancelButton"), Qt::LeftButton);
    else if (action == QLatin1String("close"))
        editor.close();
    else
        QTest::keyClick(&editor, Qt::Key_Escape);

    const QList<DialogAnswerer::Record> asked = answerer.answered();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).text, QStringLiteral("The medium has been modified."));
    QVERIFY(asked.at(0).failure.isEmpty());
    QStringList offered = asked.at(0).buttons;
    offered.sort();
    buttons.sort();
    QCOMPARE(offered, buttons);
    checkEnding(editor, result);
    const QString stored = cat.db->scalar(QStringLiteral("SELECT title FROM sorvanite_materials WHERE id=1")).toString();
    QCOMPARE(stored, answer == QLatin1String("Save") ? QStringLiteral("Let It Be") : QStringLiteral("Abbey Road"));
    // Left without storing, the medium that lists and the next editor show
    // is as it was loaded, though the failed save had taken the input.
    if (result != QLatin1String("open"))
        QCOMPARE(medium->title(), stored);
}

void TestEditMedium::widgetFailureStopsTheSave()
{
    // With stopThread as its deleter the thread is also stopped when a check returns early.
    // Declared first, it is destroyed last, after the editor and the medium that refer to it.
    std::unique_ptr<VQueryThread, void (*)(VQueryThread*)> started(startedThread(), stopThread);
    VQueryThread& thread = *started;
    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Abbey Road")));
    QVERIFY(medium);
    medium->setThread(&thread);

    QStringList log;
    PluginEditor editor;
    auto* first = new ProbeWidget(QStringLiteral("first"), &log);
    auto* failing = new ProbeWidget(QStringLiteral("failing"), &log, true);
    auto* behind = new ProbeWidget(QStringLiteral("behind"), &log);
    // Two probes go onto existing pages and one gets a page of its own. The log then shows that
    // they are served in the order they were added, wherever they sit in the form.
    editor.insertWidget(first, QStringLiteral("metaDataTab"), QString());
    editor.addTab(failing, QStringLiteral("Failing"), QStringLiteral("lowerTabWidget"));
    editor.insertWidget(behind, QStringLiteral("otherTab"), QString());
    QSignalSpy errors(&editor, SIGNAL(error(QString)));
    editor.setEditMode(medium.get(), true);
    QCOMPARE(log, (QStringList{ "first.setMedium", "failing.setMedium", "behind.setMedium" }));
    log.clear();

    titleEdit(&editor)->setText(QStringLiteral("Let It Be"));
    // Taken before the save and compared after it: whatever the widgets ahead of the failing one
    // had written must be undone.
    const QStringList before = cat.checksums();
    editor.show();
    QTest::mouseClick(button(&editor, "okButton"), Qt::LeftButton);

    // The editor passes each widget the inverse of its transaction flag.
    QCOMPARE(log, (QStringList{ "first.store(false)", "failing.store(false)" }));
    // One message only: the probe's error passes through the editor's own signal and is not
    // repeated when the save is given up.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("probe failed"));
    QVERIFY(editor.isVisible());
    QCOMPARE(cat.checksums(), before);
    // Null means that the medium was detached from its thread while the widgets stored. The next
    // check makes sure that it got the thread back although the save failed.
    QVERIFY(!first->threadDuringStore);
    QCOMPARE(medium->queryThread(), &thread); // attached again after the failure
    // The title widget stored before the failure: the medium holds the text.
    QCOMPARE(medium->title(), QStringLiteral("Let It Be"));
    // Detached while both objects still exist; the medium would otherwise still point to the
    // thread during the destruction that follows.
    medium->setThread(nullptr);
}

void TestEditMedium::storeFailureReachesTheOpener_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("breakWith");
    // The missing table stops the first statement on the medium's own row. The trigger lets a new
    // medium's row in and refuses the keyword link after it, so the save breaks off half-way.
    QTest::newRow("edit, renamed table") << 0 << "RENAME TABLE sorvanite_materials TO gone_materials";
    QTest::newRow("new, trigger") << 2
                                  << "CREATE TRIGGER refuse BEFORE INSERT ON sorvanite_materialhaskeywords FOR EACH ROW"
                                     " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no keywords today'";
}

void TestEditMedium::storeFailureReachesTheOpener()
{
    QFETCH(int, mode);
    QFETCH(QString, breakWith);

    // The opener is a result table: its model carries the media's messages,
    // and the main window shows what reaches it.
    std::unique_ptr<VQueryThread, void (*)(VQueryThread*)> started(startedThread(), stopThread);
    VQueryThread& thread = *started;
    VPartMainWindow window;
    VWidget opener;
    // Messages go from the model through the opener to the window. Both links have to be made
    // before the save, or its error would reach nobody.
    VObject::connectByPass(&window, &opener);
    MediaModel model(static_cast<VQueryThread*>(nullptr));
    VAbstractItemModel::connectByPass(&opener, &model);

    Medium* medium = nullptr;
    if (mode == 0) {
        medium = storedMedium(1, QStringLiteral("Abbey Road"));
        QVERIFY(medium);
        QVERIFY(model.addMedium(medium));
    } else {
        medium = new Medium(nullptr, nullptr);
        keepCompleteKeys(*medium);
        medium->setTitle(QStringLiteral("Help!"));
        // The keyword is what the trigger refuses; without it the save would insert nothing into
        // that table and succeed.
        medium->addKeyword(QStringLiteral("beat"));
        // New mode: the editor hands the medium to the model, which joins it.
    }
    medium->setThread(&thread);
    // Broken only now, because storedMedium() above needs the table intact.
    QVERIFY(cat.db->exec(breakWith));

    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    std::unique_ptr<EditMedium> editor(medium->editWidget(&opener));
    VObject::connectByPass(&opener, editor.get());
    if (mode == 0)
        editor->setEditMode(medium, true);
    else
        editor->setNewMode(&model, medium, true);
    editor->show();
    titleEdit(editor.get())->setText(QStringLiteral("Let It Be"));
    QTest::mouseClick(button(editor.get(), "okButton"), Qt::LeftButton);

    QVERIFY(editor->isVisible());
    // The message may arrive through the event loop, so up to five seconds are allowed. The size
    // check that follows rules out a double report, since the model and the editor are both linked
    // to the opener.
    QVERIFY(QTest::qWaitFor([&] { return !window.messages().isEmpty(); }, 5000));
    QCOMPARE(window.messages().size(), 1);
    QCOMPARE(window.messages().at(0).first, int(Vormak::Error));
    // The model that holds the medium decides its thread.
    QCOMPARE(medium->queryThread(), mode == 0 ? &thread : model.queryThread());
    // A new medium must be without an id again after the failure. If it kept the one from the
    // broken save, the next save would try to update a row that was rolled back.
    QCOMPARE(medium->id(), mode == 0 ? 1u : 0u);

    // The cause removed, a second save stores once and closes the editor.
    if (mode == 0)
        QVERIFY(cat.db->exec(QStringLiteral("RENAME TABLE gone_materials TO sorvanite_materials")));
    else
        QVERIFY(cat.db->exec(QStringLiteral("DROP TRIGGER refuse")));
    QTest::mouseClick(button(editor.get(), "okButton"), Qt::LeftButton);
    QVERIFY(!editor->isVisible());
    QCOMPARE(editor->result(), int(QDialog::Accepted));
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title='Let It Be'")), 1);
    // One ownership row in either mode: the repeated save adds none to the one from
    // storedMedium(), and none is left over from the failed attempt.
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials")), 1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.mediumFromIndex(model.index(0, 0)), medium);
    if (mode == 2) {
        QCOMPARE(medium->source(), Medium::Local);
        QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaskeywords")), 1);
    }
    medium->setThread(nullptr);
}

void TestEditMedium::extensionInterface()
{
    QStringList log;
    PluginEditor editor;
    auto* metaLayout = editor.findChild<QBoxLayout*>(QStringLiteral("metaDataLayout"));
    QVERIFY(metaLayout);
    QCOMPARE(metaLayout->count(), 4); // title, manufacturer, genre, spacer

    auto* bottom = new ProbeWidget(QStringLiteral("bottom"), &log);
    // An empty name for the neighbour means the bottom of the page, but above the spacer. The
    // spacer was item 3 of 0 to 3; the new widget takes 3 and the spacer moves to 4.
    editor.insertWidget(bottom, QStringLiteral("metaDataTab"), QString());
    QCOMPARE(metaLayout->indexOf(bottom), 3); // above the spacer
    QVERIFY(metaLayout->itemAt(4)->spacerItem());
    auto* belowTitle = new ProbeWidget(QStringLiteral("belowTitle"), &log);
    // Goes right behind the title, which is item 0, and so becomes item 1; manufacturer, genre,
    // "bottom" and the spacer each move one down.
    editor.insertWidget(belowTitle, QStringLiteral("metaDataTab"), QStringLiteral("titleWidget"));
    QCOMPARE(metaLayout->indexOf(belowTitle), 1);
    auto* missingAfter = new ProbeWidget(QStringLiteral("missingAfter"), &log);
    editor.insertWidget(missingAfter, QStringLiteral("metaDataTab"), QStringLiteral("imageWidget"));
    QCOMPARE(metaLayout->indexOf(missingAfter), 0); // not in that layout: the top
    // An unknown page name means that the widget is not taken at all. The same goes for an empty
    // label and an unknown tab widget below, so four of the seven probes end up in the editor.
    auto* nowhere = new ProbeWidget(QStringLiteral("nowhere"), &log);
    editor.insertWidget(nowhere, QStringLiteral("noSuchTab"), QString());

    auto* upper = editor.findChild<QTabWidget*>(QStringLiteral("upperTabWidget"));
    const int pages = upper->count();
    auto* noLabel = new ProbeWidget(QStringLiteral("noLabel"), &log);
    editor.addTab(noLabel, QString(), QStringLiteral("upperTabWidget"));
    auto* noTabs = new ProbeWidget(QStringLiteral("noTabs"), &log);
    editor.addTab(noTabs, QStringLiteral("Tracks"), QStringLiteral("noSuchTabWidget"));
    QCOMPARE(upper->count(), pages);
    auto* tracks = new ProbeWidget(QStringLiteral("tracks"), &log);
    editor.addTab(tracks, QStringLiteral("Tracks"), QStringLiteral("upperTabWidget"));
    QCOMPARE(upper->count(), pages + 1);
    QCOMPARE(upper->tabText(pages), QStringLiteral("Tracks"));

    // A removed loan page keeps its widget in the save order.
    editor.removeTab(QStringLiteral("upperTabWidget"), QStringLiteral("loanTab"));
    editor.removeTab(QStringLiteral("upperTabWidget"), QStringLiteral("noSuchPage"));
    editor.removeTab(QString(), QStringLiteral("ownerTab"));
    // One page was added and one removed, which gives the old count. The calls with an unknown
    // page and with an empty tab widget name must therefore have removed nothing.
    QCOMPARE(upper->count(), pages);
    QVERIFY(!editor.findChild<QWidget*>(QStringLiteral("loanTab"))->isVisibleTo(&editor));

    QStringList names;
    for (MediumEditWidget* widget : editor.editWidgets())
        names << widget->objectName();
    // The first 17 entries are the standard widgets that formAndModes() lists. The others follow
    // in the order they were added: "missingAfter" sits at the top of its page, yet comes third.
    QCOMPARE(names.mid(17), (QStringList{ "bottom", "belowTitle", "missingAfter", "tracks" }));
    QVERIFY(names.contains(QStringLiteral("loanWidget")));

    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Abbey Road")));
    editor.setEditMode(medium.get(), true);
    QCOMPARE(log, (QStringList{ "bottom.setMedium", "belowTitle.setMedium", "missingAfter.setMedium",
                                "tracks.setMedium" }));

    editor.setManufacturerText(QStringLiteral("Label"));
    auto* manufacturer = editor.findChild<MediumSimpleEditWidget*>(QStringLiteral("manufacturerWidget"));
    // The widget adds the colon itself, so callers pass the bare word.
    QCOMPARE(manufacturer->labelText(), QStringLiteral("Label:"));

    // The focus chain runs through the whole form without looping back early.
    QWidget* last = editor.tabOrder(nullptr, editor.layout());
    QVERIFY(last);
    // The chain has to end at the last button of the dialog. A chain that looped back early would
    // end at some widget inside the form instead.
    QCOMPARE(last->objectName(), QStringLiteral("cancelButton"));
}

void TestEditMedium::removedLoanPageIsStillStored()
{
    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Abbey Road")));
    QVERIFY(medium);
    PluginEditor editor;
    // Removing the tab takes the page out of sight but leaves its widget in the editor's list, so
    // the widget still gets the medium and is still asked to store.
    editor.removeTab(QStringLiteral("upperTabWidget"), QStringLiteral("loanTab"));
    editor.setEditMode(medium.get(), true);
    editor.show();

    // The owner lends the prepared loan to the other user, on the hidden page.
    auto* loans = editor.findChild<QWidget*>(QStringLiteral("loanWidget"))->findChild<QTableView*>();
    QVERIFY(loans);
    QAbstractItemModel* model = loans->model();
    QCOMPARE(model->rowCount(), 1);
    // The single row is the loan offered for a medium that has none yet, and column 1 takes the
    // recipient. Until a status is set on it, it is only a proposal in the model.
    QVERIFY(model->setData(model->index(0, 1), Other));
    loans->setCurrentIndex(model->index(0, 0));
    // A hidden page cannot take a mouse click, so the view's signal is emitted by hand to make the
    // widget notice the row. The button is looked at only after that.
    emit loans->clicked(model->index(0, 0));
    QPushButton* lend = control<QPushButton>(&editor, "loanWidget", "status3");
    QVERIFY(lend && lend->isEnabled());
    lend->click();

    QTest::mouseClick(button(&editor, "okButton"), Qt::LeftButton);
    QVERIFY(!editor.isVisible());
    // The row must name the current user as owner, the chosen user as recipient and status 3,
    // which is what the button "status3" stands for.
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_loanedmaterials WHERE materialsId=1"
                                      " AND ownerId=%1 AND recipientId=%2 AND status=3").arg(Me).arg(Other)),
             1);
}

void TestEditMedium::defaultRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("information");
    QTest::newRow("known") << "Artist" << "";
    QTest::newRow("unknown") << "Conductor" << "Default role Conductor not found.";
    QTest::newRow("empty") << "" << "";
}

void TestEditMedium::defaultRole()
{
    QFETCH(QString, role);
    QFETCH(QString, information);
    EditMedium editor;
    QSignalSpy spy(&editor, SIGNAL(information(QString)));
    editor.setPersonsDefaultRole(role);
    // An unknown role is told as information and not as an error; an empty one is passed over
    // without a message.
    QCOMPARE(spy.size(), information.isEmpty() ? 0 : 1);
    if (!information.isEmpty())
        QCOMPARE(spy.at(0).at(0).toString(), information);
    QVERIFY(!VSqlDatabase::database().isOpen()); // borrowed, not kept
}

void TestEditMedium::editHooks()
{
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);

    // Adding a medium that has a row needs no dialog.
    std::unique_ptr<Medium> stored(storedMedium(1, QStringLiteral("Abbey Road")));
    // The first argument is the mode, with 1 for adding and 0 for editing, as the calls below
    // show.
    QVERIFY(stored->edit(1, nullptr));
    QVERIFY(answerer.answered().isEmpty());

    // An accepted add stores the medium as a local one with the product icon.
    Medium fresh(nullptr, nullptr);
    keepCompleteKeys(fresh);
    fresh.setTitle(QStringLiteral("Revolver"));
    // Runs inside edit() while the dialog is open. A failed check in here leaves the lambda and
    // not the test, so what follows edit() is still carried out.
    answerer.answerWith([](QWidget* dialog) {
        auto* editor = qobject_cast<EditMedium*>(dialog);
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Add Medium to Database"));
        QTest::mouseClick(button(editor, "okButton"), Qt::LeftButton);
    });
    QVERIFY(fresh.edit(1, nullptr));
    QCOMPARE(fresh.source(), Medium::Local);
    QVERIFY(!fresh.sourceIcon().isNull());
    // A row in the catalogue is needed before ownership can be recorded for it, so the id is
    // checked first.
    QVERIFY(fresh.id() != 0);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE materialsId=%1 AND usersId=%2")
                           .arg(fresh.id()).arg(Me)),
             1);

    // Editing: the dialog's messages go to the parent; a rejected edit is false.
    VWidget parent;
    QSignalSpy parentErrors(&parent, SIGNAL(error(QString)));
    answerer.answerWith([](QWidget* dialog) {
        auto* editor = qobject_cast<EditMedium*>(dialog);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Edit Medium"));
        // Emitted by hand to see whether edit() has linked the dialog's messages to the parent it
        // was given.
        emit editor->error(QStringLiteral("from the editor"));
        titleEdit(editor)->setText(QStringLiteral("Not kept"));
        // done() ends the dialog directly, so the question about changed input does not come up
        // although the title was typed over. The two dialogs counted at the end are the add editor
        // and this one.
        editor->done(QDialog::Rejected);
    });
    QVERIFY(!stored->edit(0, &parent));
    QCOMPARE(parentErrors.size(), 1);
    QCOMPARE(answerer.answered().size(), 2);
}

void TestEditMedium::emptyTitleOpensTheAddEditor()
{
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Medium medium(nullptr, nullptr);
    keepCompleteKeys(medium);
    const QStringList before = cat.checksums();
    answerer.reject();
    // The medium has its keys but no title, so the store opens the add editor to have it
    // completed. With that rejected the store has to fail and leave the tables as they were.
    QVERIFY(!medium.store(true, true));
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().at(0).title, QStringLiteral("Add Medium to Database"));
    QCOMPARE(cat.checksums(), before);
}

void TestEditMedium::nestedEditorSaveWritesOnce()
{
    // The editor that completes a medium during its store is saved itself;
    // the outer store then must not write ownership or links a second time.
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Medium medium(nullptr, nullptr);
    keepCompleteKeys(medium);
    // One person, one MIN and one keyword, so each link table must end up with exactly one row.
    // Links written by both the nested and the outer store would show there as a second one.
    medium.setMaterialPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), 1u);
    medium.setMIN(QStringLiteral("4006381333931"), QStringLiteral("EAN"));
    medium.addKeyword(QStringLiteral("jazz"));
    answerer.answerWith([](QWidget* dialog) {
        auto* editor = qobject_cast<EditMedium*>(dialog);
        QVERIFY(editor);
        // Supplies the missing title, after which Ok saves the medium completely from inside the
        // outer store.
        titleEdit(editor)->setText(QStringLiteral("Blue Train"));
        QTest::mouseClick(button(editor, "okButton"), Qt::LeftButton);
    });
    QVERIFY(medium.store(true, true));
    QCOMPARE(answerer.answered().size(), 1);
    const unsigned id = medium.id();
    QVERIFY(id != 0);
    // The outer store has to go on with the id the nested save obtained; one that inserted again
    // would leave a second row here.
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), 1);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE materialsId=%1 AND usersId=%2")
                           .arg(id).arg(Me)),
             1);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaspersons WHERE materialsId=%1").arg(id)), 1);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasmins WHERE materialsId=%1").arg(id)), 1);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaskeywords WHERE materialsId=%1").arg(id)), 1);
}

void TestEditMedium::editorSaveResolvesWithoutAsking()
{
    // A person known by name and a MIN known by type name only, on a medium
    // with a query thread: the save resolves both at once, without pickers.
    std::unique_ptr<VQueryThread, void (*)(VQueryThread*)> started(startedThread(), stopThread);
    VQueryThread& thread = *started;
    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Abbey Road")));
    medium->setThread(&thread);
    QVERIFY(flush(&thread, 2));
    QStringList asked;
    // Both pickers note the call and return false. A save that asked would therefore be noticed
    // through the list, even if it then went on without an answer.
    MaterialPerson::setPersonPicker([&](MaterialPerson*, unsigned&, QString&, QString&) {
        asked << QStringLiteral("person");
        return false;
    });
    MaterialPerson::setRolePicker([&](MaterialPerson*, unsigned&, QString&) {
        asked << QStringLiteral("role");
        return false;
    });
    // Added by name, without a person id. The link row checked at the end shows that the save
    // found id 2 for Smith, Bob.
    medium->materialPersons()->addPerson(QStringLiteral("Smith"), QStringLiteral("Bob"), 2u);
    // The type is given as the word "EAN", which init() stored with id 1; the save has to turn one
    // into the other.
    MediumMIN* min = medium->mins()->addMIN(QStringLiteral("4006381333931"), QStringLiteral("EAN"));
    QVERIFY(min);

    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    EditMedium editor;
    QSignalSpy errors(medium.get(), SIGNAL(error(QString)));
    editor.setEditMode(medium.get(), true);
    editor.show();
    QTest::mouseClick(button(&editor, "okButton"), Qt::LeftButton);
    QVERIFY2(!editor.isVisible(), qPrintable(errors.value(0).value(0).toString()));
    QVERIFY(asked.isEmpty());
    QVERIFY(answerer.answered().isEmpty());
    QCOMPARE(min->type(), 1u);
    QVERIFY(flush(&thread, 2));
    QCOMPARE(min->type(), 1u); // no late answer overwrites it
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaspersons WHERE materialsId=1"
                                      " AND materialPersonsId=2 AND materialPersonsRolesId=2")),
             1);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasmins WHERE materialsId=1 AND mintypesId=1")), 1);
    medium->setThread(nullptr);
    MaterialPerson::setPersonPicker({});
    MaterialPerson::setRolePicker({});
}

void TestEditMedium::refoundLinksTakeTheirRow()
{
    QVERIFY(cat.addMaterial(5, Book, QStringLiteral("Kind of Blue"), Me));
    QVERIFY(cat.db->exec(QStringLiteral("UPDATE sorvanite_materials SET manufacturersId=1, genresId=1,"
                                        " listPriceCurrenciesId=1 WHERE id=5")));
    QVERIFY(cat.db->exec(QStringLiteral("UPDATE sorvanite_userownmaterials SET boughtPriceCurrenciesId=1")));
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // The fixed row ids 50, 60 and 61 make it possible to tell a row that was taken over from one
    // that was newly inserted.
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (id, materialsId, mintypesId, min)"
                                        " VALUES (50, 5, 1, '4006381333931')")));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhaspersons (id, materialsId, materialPersonsId,"
                                        " materialPersonsRolesId) VALUES (60, 5, 1, 1), (61, 5, 2, 2)")));

    // A new medium of the same type and title is mapped onto the stored one
    // by its store; its own MIN and persons find their equal rows.
    Medium medium(nullptr, nullptr);
    medium.setType(Book, false);
    medium.setTitle(QStringLiteral("Kind of Blue"));
    MediumMIN* min = medium.mins()->addMIN(QStringLiteral("4006381333931"), 1u);
    MaterialPerson* anna = medium.materialPersons()->addPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), 1u);
    // Bob is stored in role 2 as row 61 but comes here in role 1, so no equal link exists for him
    // and the store has to add one.
    MaterialPerson* bob = medium.materialPersons()->addPerson(QStringLiteral("Smith"), QStringLiteral("Bob"), 1u);
    QVERIFY(min && anna && bob);
    QVERIFY(medium.store(true, true));
    QCOMPARE(medium.id(), 5u);
    // Each object takes the id of the row it equals. Later changes then update rows 50 and 60,
    // where an object without a row id would insert a second link.
    QCOMPARE(min->rowId(), 50u);
    QCOMPARE(anna->rowId(), 60u);

    // Changed on the same objects and stored again: the rows change, none is added.
    min->setMIN(QStringLiteral("4006381333948"));
    anna->setRole(2u, false);
    QVERIFY(medium.store(true, true));
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasmins WHERE materialsId=5")), 1);
    QCOMPARE(cat.db->scalar(QStringLiteral("SELECT min FROM sorvanite_materialhasmins WHERE materialsId=5")).toString(),
             QStringLiteral("4006381333948"));
    // Bob's role 1 link was new; Anna moved from role 1 to 2 on her own row.
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaspersons WHERE materialsId=5"
                                      " AND materialPersonsId=1")),
             1);
    // The query selects the role itself, so the 2 expected here is a role id and not a number of
    // rows.
    QCOMPARE(cat.count(QStringLiteral("SELECT materialPersonsRolesId FROM sorvanite_materialhaspersons"
                                      " WHERE materialsId=5 AND materialPersonsId=1")),
             2);

    // Bob's role changed onto his existing role-2 link: his role-1 row goes.
    bob->setRole(2u, false);
    // Bob now holds two links, his own in role 1 and row 61 in role 2. Changing the first in place
    // would make two equal links, so he moves to row 61 and the other row is dropped, which leaves
    // one.
    QVERIFY(medium.store(true, true));
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaspersons WHERE materialsId=5"
                                      " AND materialPersonsId=2")),
             1);
    QCOMPARE(bob->rowId(), 61u);
}

void TestEditMedium::fourByteCharacters()
{
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // These characters take four bytes in UTF-8 and two QChars in a QString. They survive only if
    // the columns and the connections use a character set with four bytes, which the three-byte
    // utf8 of MySQL is not.
    const QString title = QString::fromUtf8("Suite \xF0\x9D\x84\x9E No. 1");
    const QString word = QString::fromUtf8("\xF0\x9F\x8E\xBB cello");
    // The literal is split because a hex escape takes in as many hex digits as follow; the c of
    // "ch" would otherwise become part of the escape.
    const QString name = QString::fromUtf8("B\xF0\x9D\x94\x9E" "ch");
    QSqlQuery person(cat.db->admin());
    // Inserted with a bound value and a fixed id, so the check after the store can tell whether
    // the name was matched with this row or a second person was made.
    person.prepare(QStringLiteral("INSERT INTO sorvanite_materialpersons (id, name, givenName) VALUES (3, ?, 'J. S.')"));
    person.addBindValue(name);
    QVERIFY2(person.exec(), qPrintable(person.lastError().text()));
    Medium medium(nullptr, nullptr);
    keepCompleteKeys(medium);
    medium.setTitle(title);
    medium.setDescription(word + QStringLiteral(" and ") + title);
    medium.addKeyword(word);
    medium.setMaterialPerson(name, QStringLiteral("J. S."), 1u);
    QSignalSpy errors(&medium, SIGNAL(error(QString)));
    // The message of the medium is attached to the check, since a refused character would
    // otherwise show as no more than a false result.
    QVERIFY2(medium.store(true, true), qPrintable(errors.value(0).value(0).toString()));
    QCOMPARE(medium.materialPersons()->personList().value(0)->id(), 3u);

    // Through the default connection.
    Medium direct(nullptr, nullptr);
    QVERIFY(direct.load(medium.id(), Me));
    QCOMPARE(direct.title(), title);
    QCOMPARE(direct.description(), medium.description());
    QCOMPARE(direct.keywordList(), QStringList{ word });
    QCOMPARE(direct.materialPersons()->personList().value(0)->name(), name);

    // Through a query thread, and found by a title search.
    MediaModel model(static_cast<VQueryThread*>(nullptr));
    SqlConstraint search;
    search.setConstraint(QStringLiteral("title LIKE ?"));
    // The pattern holds the character itself, so it also has to pass intact from the client to the
    // server's comparison.
    search.addBindValue(QString::fromUtf8("%\xF0\x9D\x84\x9E%"));
    QVERIFY(model.load({ search }, {}, Me, nullptr));
    // The model loads in its own thread, so the test waits for both the row and the end of the
    // loading before it reads the medium.
    QVERIFY(QTest::qWaitFor([&] { return model.rowCount() == 1 && !model.isLoading(); }, SorvTest::hangBound(10000)));
    Medium* found = model.mediumFromIndex(model.index(0, 0));
    QVERIFY(found);
    QCOMPARE(found->title(), title);
    // The keywords may come in after the row itself, so the thread's queue is worked off before
    // they are compared.
    QVERIFY(flush(model.queryThread(), 2));
    QCOMPARE(found->keywordList(), QStringList{ word });
}

// Every standard widget changed through its controls, saved through the
// editor that Medium::edit opens, and read back from the database.
void TestEditMedium::roundTripThroughEveryWidget()
{
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);
    // The directory has to be set before the services are reloaded, since that is when they are
    // looked for.
    VFileService::setPluginDirectory(SorvTest::runtimePath("/plugins/fileservice"));
    VFileService::reloadServices();
    QVERIFY(VFileService().serviceLoaded());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage cover(QSize(64, 48), QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    QVERIFY(cover.save(dir.filePath(QStringLiteral("cover.png"))));
    QFile notes(dir.filePath(QStringLiteral("liner notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("notes") == 5);
    notes.close();
    // The two names are handed out in the order in which the buttons are pressed: the cover to the
    // image page, then the notes to the files page. When none is left the name is empty, as after
    // a cancelled file dialog.
    QStringList chosenFiles{ dir.filePath(QStringLiteral("cover.png")), dir.filePath(QStringLiteral("liner notes.txt")) };
    VFileDialog::setHandler([&](bool, const QString&, const QString&, const QString&) {
        return chosenFiles.isEmpty() ? QString() : chosenFiles.takeFirst();
    });

    // The stored medium: two more currencies, a second genre, five persons
    // of whom four are linked, one MIN and one keyword.
    QSqlQuery seed(cat.db->admin());
    for (const QString& sql :
         { QStringLiteral("INSERT INTO sorvanite_currencies (id, name, shortName) VALUES (2, 'US Dollar', 'USD')"),
           QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (2, 'Jazz')"),
           QStringLiteral("INSERT INTO sorvanite_materialpersons (id, name, givenName) VALUES (3, 'Lennon', 'John'),"
                          " (4, 'Harrison', 'George'), (5, 'Starr', 'Ringo')") })
        QVERIFY2(seed.exec(sql), qPrintable(seed.lastError().text() + sql));
    seed.prepare(QStringLiteral("INSERT INTO sorvanite_materialpersons (id, name, givenName) VALUES (6, ?, 'J. S.')"));
    seed.addBindValue(QStringLiteral("B") + clef + QStringLiteral("ch"));
    QVERIFY(seed.exec());
    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Abbey Road")));
    QVERIFY(medium);
    // The stored values differ from the ones entered later: literatureOnly goes from 1 to 0, the
    // bought price currency from 2 to 1 and the list price from 9.5 to 19.99. A widget that stores
    // nothing is noticed that way.
    for (const QString& sql :
         { QStringLiteral("UPDATE sorvanite_materials SET listPriceCurrenciesId=2, listPrice=9.5 WHERE id=1"),
           QStringLiteral("UPDATE sorvanite_userownmaterials SET boughtPriceCurrenciesId=2, literatureOnly=1 WHERE materialsId=1"),
           QStringLiteral("INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId, materialPersonsRolesId)"
                          " VALUES (1, 1, 1), (1, 3, 2), (1, 4, 2), (1, 5, 2)"),
           QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) VALUES (1, 1, '4006381333931')"),
           QStringLiteral("INSERT INTO sorvanite_materialhaskeywords (materialsId, keywordsId) VALUES (1, 1)") })
        QVERIFY2(cat.db->exec(sql), qPrintable(sql));
    // The rows just written by SQL are unknown to the medium loaded before them, so a new object
    // is loaded that sees them.
    medium.reset(new Medium(nullptr, nullptr));
    QVERIFY(medium->load(1, Me));
    QCOMPARE(medium->materialPersons()->rowCount(), 4);

    VWidget parent;
    QSignalSpy information(&parent, SIGNAL(information(QString)));
    QSignalSpy errors(&parent, SIGNAL(error(QString)));
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    const QString title = QStringLiteral("Abbey Road ") + clef + QStringLiteral(" Remastered");
    // Answers are used in the order the dialogs open. This first one drives the editor and is
    // still running when the pickers open from it, which take the answers set up below:
    // manufacturer, genre, person.
    answerer.answerWith([&](QWidget* dialog) {
        auto* editor = qobject_cast<EditMedium*>(dialog);
        QVERIFY(editor);

        // Title: a pasted text is cut to the column's width, once told.
        QLineEdit* titleLine = titleEdit(editor);
        titleLine->selectAll();
        // 130 characters arrive as one edit, as a paste does, and 120 stay. The ten lost ones are
        // reported once, which is counted after the dialog has closed.
        titleLine->insert(QString(130, QLatin1Char('x')));
        QCOMPARE(titleLine->text().size(), 120);
        titleLine->setText(title);

        // Manufacturer and genre through their pickers.
        control<QPushButton>(editor, "manufacturerWidget", "manufacturerSearchButton")->click();
        control<QPushButton>(editor, "genreWidget", "genreSearchButton")->click();

        // Persons: three removed, one added and given a role.
        auto* persons = control<QTableView>(editor, "personsWidget", "personsView");
        clickRows(persons, { 1, 2, 3 });
        control<QPushButton>(editor, "personsWidget", "removeButton")->click();
        control<QPushButton>(editor, "personsWidget", "addButton")->click();
        QAbstractItemModel* personModel = persons->model();
        // The four stored persons and the new one: the removed rows are still in the model at this
        // point. The added person is therefore row 4, which the role is set on below.
        QCOMPARE(personModel->rowCount(), 5);
        // The column is found by its header, so the test does not depend on where the model puts
        // the role.
        int roleColumn = -1;
        for (int c = 0; c < personModel->columnCount(); ++c)
            if (personModel->headerData(c, Qt::Horizontal).toString().contains(QLatin1String("Role")))
                roleColumn = c;
        QVERIFY(roleColumn >= 0);
        QVERIFY(personModel->setData(personModel->index(4, roleColumn), 2u));

        // MINs: the stored one removed, a new one typed in.
        auto* mins = control<QTableView>(editor, "minWidget", "view");
        clickRows(mins, { 0 });
        control<QPushButton>(editor, "minWidget", "removeButton")->click();
        control<QPushButton>(editor, "minWidget", "newButton")->click();
        QAbstractItemModel* minModel = mins->model();
        // As with the persons, the removed number is still a row of the model, so the new one is
        // row 1.
        QCOMPARE(minModel->rowCount(), 2);
        QVERIFY(minModel->setData(minModel->index(1, 0), QStringLiteral("9783161484100")));
        QVERIFY(minModel->setData(minModel->index(1, 1), 1u));

        editor->findChild<QPlainTextEdit*>(QStringLiteral("descriptionEdit"))->setPlainText(clef + QStringLiteral(" liner"));
        editor->findChild<QCheckBox*>(QStringLiteral("wishEdit"))->setChecked(true);
        editor->findChild<QCheckBox*>(QStringLiteral("literatureOnlyEdit"))->setChecked(false);
        editor->findChild<QComboBox*>(QStringLiteral("evalEdit"))->setCurrentIndex(4);
        control<QDoubleSpinBox>(editor, "boughtPriceWidget", "priceEdit")->setValue(12.5);
        // Lower case on purpose: "eur" has to be resolved to the currency with id 1, which is read
        // back at the end.
        control<QLineEdit>(editor, "boughtPriceWidget", "currencyEdit")->setText(QStringLiteral("eur"));
        control<QDoubleSpinBox>(editor, "listPriceWidget", "priceEdit")->setValue(19.99);

        control<QPushButton>(editor, "imageWidget", "imageSearchButton")->click();

        // Keywords: "jazz" is the stored "JAZZ"; a temporary one comes and goes.
        auto* keywordLine = control<QLineEdit>(editor, "keywordWidget", "keywordEdit");
        auto* addKeyword = control<QPushButton>(editor, "keywordWidget", "addButton");
        for (const QString& word : { QStringLiteral("jazz"), clef + QStringLiteral(" clef"), QStringLiteral("temp") }) {
            keywordLine->setText(word);
            addKeyword->click();
        }
        auto* keywords = control<QListView>(editor, "keywordWidget", "keywordList");
        // The stored keyword and the three typed ones. "temp" is the last, row 3, and is removed
        // again; "jazz" stays in the list beside "JAZZ", yet a single link to it may remain after
        // the save.
        QCOMPARE(keywords->model()->rowCount(), 4);
        clickRows(keywords, { 3 });
        control<QPushButton>(editor, "keywordWidget", "removeButton")->click();

        control<QPushButton>(editor, "filesWidget", "addButton")->click();

        QTest::mouseClick(button(editor, "okButton"), Qt::LeftButton);
    });
    // Set up before edit() is called, because edit() does not return until the editor and the
    // pickers it opens are closed.
    answerer.answerWith([](QWidget* dialog) { pick(dialog, QStringLiteral("Beta")); });
    answerer.answerWith([](QWidget* dialog) { pick(dialog, QStringLiteral("Jazz")); });
    answerer.answerWith([&](QWidget* dialog) { pick(dialog, QStringLiteral("B") + clef + QStringLiteral("ch")); });

    QVERIFY(medium->edit(0, &parent));
    // Failures noted inside the dialogs are looked at first, because they explain the mismatches
    // they cause further down.
    for (const DialogAnswerer::Record& record : answerer.answered())
        QVERIFY2(record.failure.isEmpty(), qPrintable(record.className + QLatin1Char(' ') + record.failure));
    // The editor and three pickers; the two file choices go through the handler and count as no
    // dialog.
    QCOMPARE(answerer.answered().size(), 4);
    QCOMPARE(information.size(), 1);
    QCOMPARE(information.at(0).at(0).toString(), QStringLiteral("Title can not be longer than 120 characters"));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));

    Medium again(nullptr, nullptr);
    QVERIFY(again.load(1, Me));
    QCOMPARE(again.title(), title);
    QCOMPARE(again.manufacturerName(), QStringLiteral("Beta"));
    QCOMPARE(again.genreName(), QStringLiteral("Jazz"));
    QCOMPARE(again.description(), clef + QStringLiteral(" liner"));
    QCOMPARE(again.wish(), true);
    QCOMPARE(again.literatureOnly(), false);
    QCOMPARE(again.evaluation(), 4);
    QCOMPARE(again.boughtPrice(), 12.5);
    QCOMPARE(again.boughtPriceCurrency(), 1u);
    QCOMPARE(again.listPrice(), 19.99);
    QCOMPARE(again.listPriceCurrency(), 2u);
    QStringList people;
    for (Person* person : again.materialPersons()->personList())
        people << QStringLiteral("%1 %2").arg(person->name()).arg(static_cast<MaterialPerson*>(person)->role());
    people.sort();
    QCOMPARE(people, (QStringList{ QStringLiteral("B") + clef + QStringLiteral("ch 2"), QStringLiteral("Miller 1") }));
    QCOMPARE(again.mins()->mins(QStringLiteral("EAN")), QStringList{ QStringLiteral("9783161484100") });
    QStringList words = again.keywordList();
    words.sort();
    QCOMPARE(words, (QStringList{ QStringLiteral("JAZZ"), clef + QStringLiteral(" clef") }));
    QCOMPARE(again.files().size(), 1);
    QCOMPARE(again.files().at(0).id(), QFileInfo(notes).absoluteFilePath());
    QCOMPARE(again.image().size(), cover.size());
    // Covers are kept as JPEG: near the colour, not equal to it.
    const QColor seen = again.image().pixelColor(10, 10);
    // The colour of the cover is red 0, green 128, blue 128. The differences of the three channels
    // together must stay below 16, which leaves room for the compression.
    QVERIFY(qAbs(seen.red() - 0) + qAbs(seen.green() - 128) + qAbs(seen.blue() - 128) < 16);
    // Four links were stored, three were removed and one was added, which leaves two.
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaspersons")), 2);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasmins")), 1);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials")), 1);

    // Opened again and saved without a change: nothing moves.
    const QStringList before = cat.checksums();
    answerer.clear();
    answerer.answerWith([](QWidget* dialog) {
        QTest::mouseClick(button(qobject_cast<EditMedium*>(dialog), "okButton"), Qt::LeftButton);
    });
    QVERIFY(again.edit(0, &parent));
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(cat.checksums(), before);
    // The handler holds references to local variables of this function, so it has to be cleared
    // before they go out of scope.
    VFileDialog::setHandler({});
}

// The owner and gift pages need a stored medium; in new mode they wait for
// it, and the save writes the current user's ownership alone.
void TestEditMedium::newMediumLeavesOwnersAndGiftsForLater()
{
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    MediaModel model(static_cast<VQueryThread*>(nullptr));
    // Not held in a smart pointer, because new mode hands the medium to the model.
    auto* medium = new Medium(nullptr, nullptr);
    keepCompleteKeys(*medium);
    EditMedium editor;
    editor.setNewMode(&model, medium, true);
    QVERIFY(!editor.findChild<QWidget*>(QStringLiteral("ownerWidget"))->isEnabled());
    QVERIFY(!editor.findChild<QWidget*>(QStringLiteral("giftWidget"))->isEnabled());
    editor.show();
    titleEdit(&editor)->setText(QStringLiteral("Rubber Soul"));
    QTest::mouseClick(button(&editor, "okButton"), Qt::LeftButton);
    QVERIFY(!editor.isVisible());
    QVERIFY(medium->id() != 0);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials")), 1);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE usersId=%1").arg(Me)), 1);
    // A row with id 0 is what an ownership written before the medium had its own id would leave
    // behind.
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE materialsId=0")), 0);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_gifts")), 0);
    QCOMPARE(model.rowCount(), 1);
}

void TestEditMedium::typedNumberIsNeverChanged_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("warning");

    // Weighted 1 and 3 in turn, the digits 978030640615 add up to 93. The next multiple of ten is
    // 100, so the check digit is 7 and the typed 8 is wrong.
    QTest::newRow("wrong ISBN-13 check digit")
        << "9780306406158" << "9780306406158" << "The check digit of 9780306406158 is wrong; it would be 7.";
    // Weighted 10 down to 2, the digits 030640615 add up to 130. The next multiple of 11 is 132,
    // so the check digit is 2 and the typed 3 is wrong.
    QTest::newRow("wrong ISBN-10 check digit")
        << "0306406153" << "0306406153" << "The check digit of 0306406153 is wrong; it would be 2.";
    // Twelve digits are a whole number but for its check digit, so the 7 is appended; nothing
    // typed is replaced and no warning is due.
    QTest::newRow("missing check digit") << "978030640615" << "9780306406157" << "";
    QTest::newRow("valid") << "9780306406157" << "9780306406157" << "";
}

// Typed into a new row of the MIN page and left by a focus change, then Ok:
// a wrong check digit stays as typed, is reported, and keeps the editor open
// with nothing stored; only a missing one is added.
void TestEditMedium::typedNumberIsNeverChanged()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, warning);

    // Placed before the editor is made and, being declared first, removed after it is gone.
    PlacedCheckers checkers;
    QVERIFY(checkers.place(*cat.tree));
    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Faust")));
    QVERIFY(medium);

    EditMedium editor;
    editor.setEditMode(medium.get(), true);
    QSignalSpy warnings(&editor, SIGNAL(warning(QString)));
    editor.show();
    // Active and not merely exposed: typing into the cell needs the keyboard focus, which an
    // inactive window does not have.
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    const QModelIndex cell = typeNewMin(&editor, 0, typed);
    QVERIFY(cell.isValid());

    QCOMPARE(cell.data().toString(), shown);
    QCOMPARE(EditorTest::messageTexts(warnings), warning.isEmpty() ? QStringList() : QStringList{ warning });

    QTest::mouseClick(button(&editor, "okButton"), Qt::LeftButton);
    if (warning.isEmpty()) {
        QVERIFY(!editor.isVisible());
        // No type was chosen for the number. EAN with id 1 is the only one in the table, so the
        // missing check digit, for example, ends as "1 9780306406157".
        QCOMPARE(cat.db->scalar(QStringLiteral("SELECT CONCAT(mintypesId, ' ', min) FROM sorvanite_materialhasmins")).toString(),
                 QStringLiteral("1 ") + shown);
    } else {
        QVERIFY(editor.isVisible());
        // The same warning comes twice: first when the cell is left, then again when Ok refuses to
        // save.
        QCOMPARE(EditorTest::messageTexts(warnings), (QStringList{ warning, warning }));
        QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasmins")), 0);
        QCOMPARE(cell.data().toString(), shown);
    }
}

// A book with an ISBN, listed in a result table. A wrong number typed into
// its editor is refused; Cancel and Discard then leave the medium as it was
// loaded, and so the table and the next editor show it: that editor saves
// without asking for a type, and the wrong number never reaches the catalogue.
void TestEditMedium::discardedNumberStaysOut()
{
    PlacedCheckers checkers;
    QVERIFY(checkers.place(*cat.tree));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_mintypes (id, name) VALUES (2, 'ISBN-10')")));
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Faust"), Me));
    cat.completeMaterial(1);
    // The X stands for a check digit of 10: weighted 10 down to 2, the digits 316148410 add up to
    // 177, and 187 is the next multiple of 11. The stored number is thus valid and must give no
    // warning.
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) "
                                        "VALUES (1, 2, '316148410X')")));
    // Puts type and number of all stored MINs into one text, such as "2 316148410X", so an added
    // row and a changed one would both show.
    const QString storedMins = QStringLiteral("SELECT GROUP_CONCAT(CONCAT(mintypesId, ' ', min)) "
                                              "FROM sorvanite_materialhasmins");
    MediaModel table(static_cast<VQueryThread*>(nullptr));
    auto* medium = new Medium(nullptr, nullptr);
    QVERIFY(medium->load(1, Me));
    table.addMedium(medium);
    SorvTest::PaintedCells painted(&table);
    QCOMPARE(painted.painted(0, QStringLiteral("MIN")), QStringLiteral("ISBN-10: 316148410X"));

    const QString warning = QStringLiteral("The check digit of 9780306406158 is wrong; it would be 7.");
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    {
        EditMedium editor;
        editor.setEditMode(medium, true);
        QSignalSpy warnings(&editor, SIGNAL(warning(QString)));
        editor.show();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        // A second change beside the number, to see that discarding takes back what other widgets
        // had already put into the medium.
        titleEdit(&editor)->setText(QStringLiteral("Let It Be"));
        // Row 1, since the stored ISBN occupies row 0.
        QVERIFY(typeNewMin(&editor, 1, QStringLiteral("9780306406158")).isValid());

        QTest::mouseClick(button(&editor, "okButton"), Qt::LeftButton);
        QVERIFY(editor.isVisible());
        QCOMPARE(EditorTest::messageTexts(warnings), (QStringList{ warning, warning }));

        // Set up only now, after the refused save, which has to do without a question.
        answerer.answer(QMessageBox::Discard);
        QTest::mouseClick(button(&editor, "cancelButton"), Qt::LeftButton);
        QVERIFY(!editor.isVisible());
        QCOMPARE(answerer.answered().size(), 1);
        QCOMPARE(answerer.answered().at(0).text, QStringLiteral("The medium has been modified."));
    }
    QCOMPARE(medium->title(), QStringLiteral("Faust"));
    QCOMPARE(medium->mins()->rowCount(), 1);
    // The table is repainted through the event loop, so this check retries; the ones after it can
    // then compare directly.
    QTRY_COMPARE(painted.painted(0, QStringLiteral("Title")), QStringLiteral("Faust"));
    QCOMPARE(painted.painted(0, QStringLiteral("MIN")), QStringLiteral("ISBN-10: 316148410X"));
    QCOMPARE(painted.staleCells(), QStringList());
    QCOMPARE(cat.db->scalar(storedMins).toString(), QStringLiteral("2 316148410X"));

    EditMedium again;
    again.setEditMode(medium, true);
    QSignalSpy errors(medium, SIGNAL(error(QString)));
    again.show();
    QVERIFY(QTest::qWaitForWindowActive(&again));
    auto* view = control<QTableView>(&again, "minWidget", "view");
    // A refused number left behind would be a second row here, and its missing type would make Ok
    // ask for one.
    QCOMPARE(view->model()->rowCount(), 1);
    QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("316148410X"));
    QTest::mouseClick(button(&again, "okButton"), Qt::LeftButton);
    QVERIFY2(!again.isVisible(), qPrintable(EditorTest::messageTexts(errors).join(QLatin1Char('\n'))));
    QCOMPARE(again.result(), int(QDialog::Accepted));
    // Only the question of the first editor was asked: no type picker.
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(cat.db->scalar(storedMins).toString(), QStringLiteral("2 316148410X"));
}

// Angle brackets in a description are text: typed, saved and opened again,
// the editor and the medium show what was typed.
void TestEditMedium::descriptionAsTyped()
{
    // Umlauts, an ampersand, quotes and angle brackets, so that a wrong encoding as well as a
    // conversion to or from rich text would change the result. The literal is split because the e
    // would otherwise be read as part of the hex escape.
    const QString typed = QString::fromUtf8("Gr\xC3\xB6\xC3\x9F" "e & <b>bold</b> \"q\" a<b");
    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Faust")));
    QVERIFY(medium);
    {
        EditMedium editor;
        editor.setEditMode(medium.get(), true);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto* text = editor.findChild<QPlainTextEdit*>(QStringLiteral("descriptionEdit"));
        text->setFocus();
        // Key by key, as a keyboard sends them; keyClicks() knows ASCII only.
        for (const QChar c : typed)
            QTest::sendKeyEvent(QTest::Click, text, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(text->toPlainText(), typed);
        QTest::mouseClick(button(&editor, "okButton"), Qt::LeftButton);
        QVERIFY(!editor.isVisible());
    }
    // Read from the table directly: a text escaped on saving and turned back on loading would pass
    // the checks below but not this one.
    QCOMPARE(cat.db->scalar(QStringLiteral("SELECT description FROM sorvanite_materials WHERE id=1")).toString(), typed);

    Medium again(nullptr, nullptr);
    QVERIFY(again.load(1, Me));
    QCOMPARE(again.description(), typed);
    // A copy of the medium is one more way the text takes, and the copy belongs to the caller.
    std::unique_ptr<Medium> copy(again.copyMedium());
    QCOMPARE(copy->description(), typed);
    EditMedium reopened;
    reopened.setEditMode(&again, true);
    QCOMPARE(reopened.findChild<QPlainTextEdit*>(QStringLiteral("descriptionEdit"))->toPlainText(), typed);
}


void TestEditMedium::saveThatWaits_data()
{
    QTest::addColumn<bool>("released"); // the other session lets go once the save waits, or holds on
    QTest::addColumn<QString>("request"); // what the user asks during the wait: close box or quit
    QTest::addColumn<bool>("shipped");  // the server's waits as shipped, or capped

    // The released row is the one in which the save succeeds. In the held ones it has to give up
    // by itself, since the lock stays until the save has returned.
    QTest::newRow("released, close box") << true << "close box" << false;
    QTest::newRow("held, close box") << false << "close box" << false;
    QTest::newRow("held, quit") << false << "quit" << false;
    QTest::newRow("held, quit, shipped waits") << false << "quit" << true;
}

// A save that waits for another session's row shows the busy cursor while
// it waits, and a close or quit the user asks for meanwhile is taken once
// the save gives the window back: the editor closes with the change stored,
// or after a failed save asks about the input and the program ends.
void TestEditMedium::saveThatWaits()
{
    QFETCH(bool, released);
    QFETCH(QString, request);
    QFETCH(bool, shipped);

    if (!shipped)
        VSqlDatabase::setTimeoutCapForTesting(4);
    // Runs on each way out, also after a failed check. The cap is taken off and the connection
    // closed, so later tests do not go on with one that was opened under the cap.
    const auto uncapped = qScopeGuard([] {
        VSqlDatabase::setTimeoutCapForTesting(0);
        VSqlDatabase::database().close();
    });
    // Closed after the cap was set, so that the loading below opens the connection anew and the
    // cap can take effect on it.
    VSqlDatabase::database().close();
    std::unique_ptr<Medium> medium(storedMedium(1, QStringLiteral("Abbey Road")));
    QVERIFY(medium);
    // The main window's File → Exit, on the key a desktop gives it.
    VPartMainWindow window;
    auto* exit = window.findChild<QAction*>(QStringLiteral("fileExitAction"));
    QVERIFY(exit);
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QSignalSpy quits(exit, &QAction::triggered);
    window.show();
    // A child of the window and also owned here. Declared after the window, the editor is
    // destroyed first and takes itself off the window's list of children, so it is not deleted
    // twice.
    auto editor = std::make_unique<EditMedium>(&window);
    editor->setEditMode(medium.get(), true);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    titleEdit(editor.get())->setText(QStringLiteral("Let It Be"));

    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // With the row held the save fails, and leaving the editor then asks about the input. In the
    // released case nothing may be asked, so no answer is set up.
    if (!released)
        answerer.answer(QMessageBox::Discard);
    QSignalSpy errors(medium.get(), &Medium::error);

    // The request runs some time later in the event loop, when the editor could already be gone;
    // the QPointer tells.
    QPointer<EditMedium> shown(editor.get());
    RowHolder holder(cat.db->admin().connectionName(), released, [shown, request] {
        if (!shown)
            return;
        if (request == QLatin1String("close box"))
            shown->close();
        else
            QTest::keyClick(titleEdit(shown), Qt::Key_Q, Qt::ControlModifier);
    });
    holder.start();
    // Ok must not be pressed before the other session has its lock, or the save would go through
    // without waiting.
    QTRY_VERIFY_WITH_TIMEOUT(holder.holding, SorvTest::hangBound(10000));
    QVERIFY(!holder.failed);

    QElapsedTimer clock;
    clock.start();
    // Wall-clock time, because the holder's thread subtracts it from its own reading; the timer
    // beside it measures the whole save within this thread.
    holder.okPressedAt = QDateTime::currentMSecsSinceEpoch();
    // The whole wait takes place inside this click, so the next line is reached only when the save
    // has succeeded or given up.
    QTest::mouseClick(button(editor.get(), "okButton"), Qt::LeftButton);
    const qint64 waited = clock.elapsed();
    // Lets the holder end its transaction. Set any earlier, it could free the row during a save
    // that is meant to fail.
    holder.saveEnded = true;
    qInfo("save returned after %lld ms; the wait seen %lld ms after Ok", waited, qint64(holder.waitSeenAfter));

    QVERIFY(!holder.failed);
    QCOMPARE(holder.cursorWhileWaiting.load(), int(Qt::WaitCursor));
    // Seen while the save still ran: the cursor above is the waiting save's.
    QVERIFY2(holder.waitSeenAfter >= 0 && holder.waitSeenAfter < waited,
             qPrintable(QStringLiteral("%1 of %2 ms").arg(holder.waitSeenAfter).arg(waited)));
    // The busy cursor has to be gone after a failed save as well as after a successful one.
    QVERIFY(!QGuiApplication::overrideCursor());

    // What the user asked during the wait, taken now.
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isVisible(), SorvTest::hangBound(10000));
    const QString stored = cat.db->scalar(QStringLiteral("SELECT title FROM sorvanite_materials WHERE id=1")).toString();
    if (released) {
        QVERIFY(answerer.answered().isEmpty());
        QCOMPARE(SorvTest::signalTexts(errors), QStringList());
        QCOMPARE(stored, QStringLiteral("Let It Be"));
        QCOMPARE(editor->result(), int(QDialog::Accepted));
    } else {
        if (shipped) {
            // Three tries of the server's lock wait, as shipped.
            QVERIFY2(waited >= 14000, qPrintable(QString::number(waited)));
        }
        // One message for the whole save, however often it was tried, and with the text for a row
        // that another session holds.
        QCOMPARE(SorvTest::signalTexts(errors), QStringList{ VStoreAttempt::lockHeldText() });
        QCOMPARE(answerer.answered().size(), 1);
        QCOMPARE(answerer.answered().at(0).text, QStringLiteral("The medium has been modified."));
        // The input was discarded and the failed save has left nothing behind, so the old title is
        // still stored.
        QCOMPARE(stored, QStringLiteral("Abbey Road"));
    }
    editor.reset();
    if (request == QLatin1String("quit")) {
        // The key went to the title field of the editor, yet it has to trigger the window's
        // action, and just once.
        QTRY_COMPARE_WITH_TIMEOUT(quits.count(), 1, SorvTest::hangBound(5000));
        QVERIFY(!window.isVisible());
    } else {
        // Lets what is still queued run, so that a quit set off by closing the editor would be
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(quits.count(), 0);
    }
}

QTEST_MAIN(TestEditMedium)
#include "tst_editmedium.moc"
