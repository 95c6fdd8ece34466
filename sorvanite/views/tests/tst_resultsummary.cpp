// The result table on the private server, hosted in a main window as the
// search dock hosts it: its tool bar and enabling rules, the commands, the
// medium editor and dialogs it opens, the prefix check it schedules, and the
// unsaved media it offers when it saves or closes.

#include <mediamodelfixture.h>
#include "testpaths.h"

#include <editor/editmedium.h>
#include <editor/mediumownerwidget.h>
#include <min/manufacturermodel.h>
#include <model/mediamodel.h>
#include <model/medium.h>
#include <model/mediumexport.h>
#include <views/checkmanufacturers.h>
#include <views/insertmanualmedia.h>
#include <views/resultsummary.h>
#include <views/shoppingcart.h>
#include <widgets/progressstatuswidget.h>

#include <dialoganswerer.h>
#include <paintedcells.h>
#include <stubmediaplugin.h>
#include <testdatabase.h>

#include <vfiledialog.h>
#include <vfileservice.h>
#include <vpartmainwindow.h>
#include <vpushbutton.h>
#include <vtableview.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <atomic>
#include <memory>
#include <hangbound.h>

using namespace MediaTest;
using SorvTest::DialogAnswerer;

namespace {

// The order here matters: the tool bar and the context menu are compared with this list entry by
// entry, and enabledActions() reports in this order too. An expected list in a data row must
// therefore name its actions in the same order.
const QStringList ActionTexts{ "New", "Add Selected", "Edit / Show Details", "Buy", "Export", "Loaning",
                               "Owner Manager" };

// A media-type plug-in made in the test, for the kind names it offers.
class KindsPlugin : public SorvTest::StubMediaPlugin
{
public:
    explicit KindsPlugin(QStringList names)
        : StubMediaPlugin(QStringLiteral("Kinds"))
        , m_names(names)
    {
    }
    QStringList supportedMaterialTypes() override
    {
        // Makes one key more than there are names. With the single name "Solo" the keys are kind0
        // and kind1, and kind1 is the one without a proper translation.
        QStringList keys;
        for (int i = 0; i <= m_names.size(); ++i)
            keys << QStringLiteral("kind%1").arg(i);
        return keys;
    }
    // The last key has no translation, so it names no kind.
    QStringList translateMaterialType(QString key) override
    {
        // Drops the four letters of "kind", so "kind2" gives index 2 into the names.
        const int i = key.mid(4).toInt();
        if (i < m_names.size())
            return { m_names.at(i), QStringLiteral("about it") };
        // One entry instead of the two a named kind has. The rows of newButtonFollowsTheModel
        // expect no menu entry from such a key, so "half" must never show up there.
        return { QStringLiteral("half") };
    }

private:
    QStringList m_names;
};

// The result table in a main window, joined to it as the search dock joins it.
struct Host
{
    // The table is created with this window as its parent and is never deleted by Host. It goes
    // when the window member is destroyed, that is, when the Host leaves its scope.
    VPartMainWindow window;
    ResultSummary* table = nullptr;

    // The cart stays the caller's: Host stores no pointer to it and does not delete it. A test
    // that passes one declares it before the Host, so that the cart outlives the table that may
    // use it.
    explicit Host(QList<MediaPlugin*> plugins, ShoppingCart* cart = nullptr)
    {
        // A fixed size leaves free space beneath the few rows the tests show. cell() relies on it
        // for the point of an empty title, five pixels above the lower edge of the viewport.
        window.resize(900, 600);
        table = new ResultSummary(plugins, &window);
        VObject::connectByPass(&window, table);
        table->init(cart);
        window.setCentralWidgetByPass(table);
        window.show();
    }

    VTableView* view() const { return table->findChild<VTableView*>(QStringLiteral("tableView")); }
    QToolBar* toolBar() const { return window.findChild<QToolBar*>(QStringLiteral("resultSummaryToolbar")); }
    // The one tool button that is split into the New action and a menu.
    QToolButton* newButton() const
    {
        // Recognised by its popup mode, as the button is not looked up by an object name.
        // toolBar() must have found the bar before this is called. Once a model has put the plain
        // New action in its place the button need not be found here, so a test that switches
        // models keeps the pointer from the start.
        for (QToolButton* button : toolBar()->findChildren<QToolButton*>())
            if (button->popupMode() == QToolButton::MenuButtonPopup)
                return button;
        return nullptr;
    }

    // The entry of the New button's menu that makes a medium of `kind`.
    QAction* newKind(const QString& kind) const
    {
        // Compares the visible text exactly, including case. The result is null for a kind the
        // menu does not offer, so callers verify it before they trigger it.
        for (QAction* entry : newButton()->menu()->actions())
            if (entry->text() == kind)
                return entry;
        return nullptr;
    }

    QAction* action(const QString& text) const
    {
        // Looks at direct children of the table alone, so an action of the same text that belongs
        // to a widget further inside is not mistaken for the table's own.
        for (QAction* action : table->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
            if (action->text() == text)
                return action;
        return nullptr;
    }

    QStringList enabledActions() const
    {
        // Walks the fixed list of texts and not the table's children, which keeps the result in a
        // known order. An action that does not exist is left out just like a disabled one;
        // toolBarAndActions checks that all of them exist.
        QStringList out;
        for (const QString& text : ActionTexts)
            if (QAction* found = action(text); found && found->isEnabled())
                out << text;
        return out;
    }

    int titleColumn() const
    {
        // Searches the header of the view's model, which is a proxy over the media model, so the
        // number fits indexes and header sections of the view. It is -1 when no column is called
        // "Title".
        QAbstractItemModel* model = view()->model();
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == QLatin1String("Title"))
                return column;
        return -1;
    }

    // The middle of the title cell of the view row that shows this title;
    // a point below the rows for an empty title.
    QPoint cell(const QString& title) const
    {
        QAbstractItemModel* model = view()->model();
        if (title.isEmpty())
            return QPoint(5, view()->viewport()->height() - 5);
        for (int row = 0; row < model->rowCount(); ++row) {
            // Compares what the view's model shows, so the row is the one after sorting. With
            // equal titles the first row wins. A title that is not shown ends in (-1, -1), a point
            // outside the viewport.
            const QModelIndex index = model->index(row, titleColumn());
            if (index.data().toString() == title)
                return view()->visualRect(index).center();
        }
        return QPoint(-1, -1);
    }

    // The event goes to the viewport because cell() gives its point in viewport coordinates; sent
    // to the view itself it would be off by the header and the frame.
    void click(const QString& title) const { QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell(title)); }

    QStringList messages(int type) const
    {
        // Keeps the order in which the window lists its messages, and the repeated ones too, so a
        // comparison with an expected list also notices a message that was told twice.
        QStringList out;
        for (const auto& message : window.messages())
            if (message.first == type)
                out << message.second;
        return out;
    }
};

QLineEdit* titleEdit(QWidget* editor)
{
    return editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
}

QPushButton* okButton(QWidget* dialog)
{
    return dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
}

}

// Runs against one catalogue that lives for the whole program, while the window, the table and the
// media are made anew in each test. QtTest calls init() before and cleanup() after every data row,
// so a row starts from an emptied catalogue and may count on ids 1 and 2 being free. Helpers that
// write rows, such as stored() and threeMedia(), therefore must be called inside a test and at
// most once for the same id.
class TestResultSummary : public QObject
{
    Q_OBJECT

    Catalogue cat;
    // Found once in initTestCase() and shared by all tests; no code here deletes it.
    MediaPlugin* plugin = nullptr;
    // A login with a quote in it, used by currentUserWithQuote and dropped again in cleanup(). The
    // process id at its end keeps two test programs running at once from using the same database
    // user.
    QString quoteLogin;

    // A stored medium with every key it needs, as the table holds it for user.
    Medium* stored(unsigned id, const QString& title, unsigned owner, unsigned user)
    {
        // Writes the material for `owner` and then loads it as `user` sees it; the two differ in
        // meaning even where a test passes the same number twice. The keys are completed before
        // the load, so the medium in memory already carries them. Null means that either the row
        // or the load failed, and a medium that could not be loaded is deleted here.
        if (!cat.addMaterial(id, Book, title, owner))
            return nullptr;
        cat.completeMaterial(id);
        auto* medium = new Medium(nullptr, nullptr);
        if (!medium->load(id, user)) {
            delete medium;
            return nullptr;
        }
        return medium;
    }

    // A medium never stored, complete enough to be stored without asking.
    static Medium* fresh(const QString& title)
    {
        // Writes nothing to the database and sets no id, which is what makes the medium count as
        // never stored. The manufacturer and genre refer to rows with id 1, which must exist in
        // the catalogue when a test stores the medium.
        auto* medium = new Medium(nullptr, nullptr);
        medium->setTitle(title);
        medium->setType(Book, false);
        medium->setManufacturer(1u, true);
        medium->setGenre(1u, true);
        return medium;
    }

    static QStringList titles(MediaModel* model)
    {
        QStringList out;
        // A null model gives an empty list, which buy() uses for a cart that has not built its
        // list yet. The rows are those of the media model itself, so sorting in a view does not
        // change the order.
        for (int row = 0; model && row < model->rowCount(); ++row)
            out << model->mediumFromIndex(model->index(row, 0))->title();
        return out;
    }

    static MediaModel* modelOf(const QList<Medium*>& media)
    {
        // The cast picks the constructor that takes a query thread, as a bare nullptr would not
        // say which type is meant. Without a thread the model holds just the media added here.
        // Once given to setResultset() the model belongs to the table.
        auto* model = new MediaModel(static_cast<VQueryThread*>(nullptr));
        for (Medium* medium : media)
            model->addMedium(medium);
        return model;
    }

    // New, Me's own (id 1) and Other's (id 2).
    MediaModel* threeMedia()
    {
        // The braces are evaluated from left to right, so the rows are 0 "Fresh", 1 "Mine" and 2
        // "Theirs"; contextMenu takes row 1 for "Mine". Afterwards the database holds the titles
        // "Mine" and "Theirs" alone, the starting point for comparisons with materials().
        return modelOf({ fresh(QStringLiteral("Fresh")), stored(1, QStringLiteral("Mine"), Me, Me),
                         stored(2, QStringLiteral("Theirs"), Other, Other) });
    }

    static QStringList materials(Catalogue& cat)
    {
        QStringList out;
        QSqlQuery query(cat.db->admin());
        // Ordered by id, so an edited medium keeps its place and a newly stored one comes last:
        // after "Fresh" is stored the list is Mine, Theirs, Fresh. The query uses the
        // administrator's connection and so does not depend on the login a test has switched to.
        query.exec(QStringLiteral("SELECT title FROM sorvanite_materials ORDER BY id"));
        while (query.next())
            out << query.value(0).toString();
        return out;
    }

    // Waits until the table holds no check thread any more.
    static bool checkGone(ResultSummary* table)
    {
        // The wait has to run the event loop, since a finished thread object is removed by events.
        // It returns false when the bound passes with the thread still there, so callers wrap it
        // in QVERIFY.
        return QTest::qWaitFor([table] { return !table->findChild<CheckManufacturers*>(); }, SorvTest::hangBound(15000));
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void toolBarAndActions();
    void enabledActionsAndDoubleClick_data();
    void enabledActionsAndDoubleClick();
    void leavingTheEditor_data();
    void leavingTheEditor();
    void titleTakesFreeWidth();
    void newButtonFollowsTheModel_data();
    void newButtonFollowsTheModel();
    void replacingTheModel();
    void typeColumnSortsByName_data();
    void typeColumnSortsByName();
    void currentUserWithQuote();
    void contextMenu_data();
    void contextMenu();
    void exportRows_data();
    void exportRows();
    void buy_data();
    void buy();
    void loanAndOwnerDialogs_data();
    void loanAndOwnerDialogs();
    void ownerColumnFollowsTheOwners();
    void addSelectedOwnsUnownedMedium();
    void discardAfterRefusalShowsTheCatalogue();
    void changeSchedulesOneCheck_data();
    void changeSchedulesOneCheck();
    void noSecondCheckWhileOneRuns();
    void consentAskedOnce_data();
    void consentAskedOnce();
    void saveHookStoresOnce();
    void closingOffersUnsavedMedia_data();
    void closingOffersUnsavedMedia();
    void destroyedDuringCheck();
};

void TestResultSummary::initTestCase()
{
    cat.setUp(QStringLiteral("resultsummary"));
    plugin = Catalogue::mediaPlugin();
    // A failure in initTestCase() makes QtTest skip all test functions, so the tests use the
    // plug-in without checking it again.
    QVERIFY(plugin);
    // A consent given in a test must not reach beyond this machine.
    ManufacturerModel::setServerBase(QStringLiteral("http://127.0.0.1:9"));
    quoteLogin = QStringLiteral("o'neil_%1").arg(QCoreApplication::applicationPid());
}

void TestResultSummary::cleanupTestCase()
{
    cat.tearDown();
}

void TestResultSummary::init()
{
    cat.reset();
    cat.resetEditorTables();
    // With an answer already stored, a check started by a test does not ask for consent.
    // consentAskedOnce removes the value again to bring the question back.
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);
    // An empty handler replaces one an earlier test may have left. The handler is global to the
    // program and would otherwise answer file dialogs of later tests.
    VFileDialog::setHandler(VFileDialog::Handler());
}

void TestResultSummary::cleanup()
{
    VFileDialog::setHandler(VFileDialog::Handler());
    // Inside an SQL string a quote is written twice, so o'neil_42 becomes 'o''neil_42'. IF EXISTS
    // is needed because cleanup() runs after every test, while just one of them creates the user.
    cat.db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'localhost'").arg(QString(quoteLogin).replace("'", "''")));
}

void TestResultSummary::toolBarAndActions()
{
    DialogAnswerer answerer;
    // A dialog nobody prepared an answer for is rejected and recorded. Without this it would wait
    // for a user in its own event loop and the test would hang; with it, the count of answered()
    // shows the surprise.
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    QCOMPARE(host.table->objectName(), QStringLiteral("ResultSummary"));
    QCOMPARE(host.table->windowTitle(), QStringLiteral("Result Summary"));
    // New, Save, Close and Reload, which reads the listed media again.
    QCOMPARE(host.table->enableActions(), 0x1035);
    QToolBar* bar = host.toolBar();
    QVERIFY(bar);
    QCOMPARE(host.window.toolBarArea(bar), Qt::TopToolBarArea);

    QStringList texts;
    for (const QString& text : ActionTexts) {
        QAction* action = host.action(text);
        QVERIFY2(action, qPrintable(text));
        QVERIFY(action->shortcut().isEmpty());
    }
    // Before any model the tool bar offers the New button, then the rest.
    const QList<QAction*> shown = bar->actions();
    // Seven entries: the one that holds the New button and the six remaining actions. The plain
    // New action exists as a child of the table, but is not in the bar at this point.
    QCOMPARE(shown.size(), 7);
    // QToolBar represents an embedded widget by a QWidgetAction, which is how the button is told
    // from an ordinary action.
    QVERIFY(qobject_cast<QWidgetAction*>(shown.at(0)));
    for (int i = 1; i < 7; ++i)
        texts << shown.at(i)->text();
    QCOMPARE(texts, ActionTexts.mid(1));
    // Without a model there is nothing to export, so Export is off too. Other tests show it
    // enabled as soon as the model has a row, even with no medium clicked.
    QCOMPARE(host.enabledActions(), QStringList{ "New" });
}

void TestResultSummary::enabledActionsAndDoubleClick_data()
{
    QTest::addColumn<QString>("title"); // the row clicked, empty: below the rows
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QString>("editor"); // title of the editor a double click opens
    QTest::addColumn<QString>("message"); // the error when that editor is cancelled, if any

    // A medium without a database row can be added, bought and exported, but has nothing to edit,
    // lend or give to another owner. It is the one row here where cancelling the editor is
    // reported as a failure.
    QTest::newRow("never stored") << "Fresh" << QStringList{ "New", "Add Selected", "Buy", "Export" }
                                  << "Add Medium to Database"
                                  << "Could not store medium";
    // Nothing was changed, so nothing failed.
    QTest::newRow("own") << "Mine"
                         << QStringList{ "New", "Edit / Show Details", "Buy", "Export", "Loaning", "Owner Manager" }
                         << "Edit Medium"
                         << "";
    // All seven actions: the medium is stored, so it can be edited, and the current user is not
    // among its owners, so Add Selected is offered as well. That action is the difference to the
    // row "own".
    QTest::newRow("another user's") << "Theirs" << ActionTexts << "Edit Medium"
                                    << "";
    // Export stays enabled without a medium because it works on the whole table. No editor title
    // is given, as a double click below the rows must open nothing.
    QTest::newRow("empty area") << "" << QStringList{ "New", "Export" } << "" << "";
}

void TestResultSummary::enabledActionsAndDoubleClick()
{
    QFETCH(QString, title);
    QFETCH(QStringList, enabled);
    QFETCH(QString, editor);
    QFETCH(QString, message);

    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    host.table->setResultset(threeMedia());
    QCOMPARE(host.enabledActions(), (QStringList{ "New", "Export" }));
    // A medium is chosen first so that the click under test has something to replace. For the
    // empty area this proves that the click clears the earlier choice and does not merely find
    // nothing chosen.
    host.click(QStringLiteral("Mine"));
    host.click(title);
    QCOMPARE(host.enabledActions(), enabled);

    // Has to be queued before the double click. The editor runs its own event loop inside that
    // call, so the line after it is reached when the editor is already closed.
    if (!editor.isEmpty())
        answerer.reject();
    QTest::mouseDClick(host.view()->viewport(), Qt::LeftButton, {}, host.cell(title));
    // Counts the dialogs met. One more than expected means that a further dialog opened and was
    // rejected as unexpected.
    QCOMPARE(answerer.answered().size(), editor.isEmpty() ? 0 : 1);
    if (!editor.isEmpty()) {
        QCOMPARE(answerer.answered().at(0).className, QStringLiteral("EditMedium"));
        QCOMPARE(answerer.answered().at(0).title, editor);
        QCOMPARE(host.messages(Vormak::Error), message.isEmpty() ? QStringList() : QStringList{ message });
    } else {
        QVERIFY(host.window.messages().isEmpty());
    }
}

void TestResultSummary::leavingTheEditor_data()
{
    QTest::addColumn<QString>("way");    // escape, close box or cancel (the button)
    QTest::addColumn<bool>("isNew");     // File → New, or Me's stored medium edited
    QTest::addColumn<bool>("changed");   // a title typed
    QTest::addColumn<QString>("answer"); // to the save question; empty where none is asked

    // Three ways out, each with an existing and a new medium, and four cases for each pair:
    // unchanged, or changed with one of three answers. That makes 3 x 2 x 4 = 24 rows, named like
    // "close box, new, changed, Discard".
    for (const QString way : { "escape", "close box", "cancel" }) {
        for (const bool isNew : { false, true }) {
            const QString name = way + (isNew ? QStringLiteral(", new") : QStringLiteral(", existing"));
            QTest::newRow(qPrintable(name + QStringLiteral(", unchanged"))) << way << isNew << false << QString();
            for (const QString answer : { "Save", "Discard", "Cancel" })
                QTest::newRow(qPrintable(name + QStringLiteral(", changed, ") + answer))
                    << way << isNew << true << answer;
        }
    }
}

// Escape and the close box leave the editor as its Cancel button does: the
// question where something changed, the input kept when it is answered
// Cancel, and no failure told where nothing was tried.
void TestResultSummary::leavingTheEditor()
{
    QFETCH(QString, way);
    QFETCH(bool, isNew);
    QFETCH(bool, changed);
    QFETCH(QString, answer);

    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    host.table->setResultset(threeMedia());
    // Taken after threeMedia() has written its rows, so it is Mine, Theirs. The end of the test
    // derives the expected titles from it.
    const QStringList before = materials(cat);
    const QString typed = QStringLiteral("Typed Title");
    const QMap<QString, QMessageBox::StandardButton> byName{ { "Save", QMessageBox::Save },
                                                            { "Discard", QMessageBox::Discard },
                                                            { "Cancel", QMessageBox::Cancel } };
    // Does the leaving itself, inside the editor's event loop. When something was changed the call
    // does not return until the question has been answered, so that answer must already be queued.
    auto leave = [way](QWidget* editor) {
        if (way == QLatin1String("escape"))
            QTest::keyClick(titleEdit(editor), Qt::Key_Escape); // passed on by the field with the focus
        else if (way == QLatin1String("close box"))
            editor->close();
        else
            QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    };

    bool openAfterAnswer = false;
    QString keptInput;
    // Runs while the editor is open, called from within the trigger further down. A QVERIFY that
    // fails in here leaves this function alone and not the test, which goes on with its own checks
    // after the editor has gone.
    answerer.answerWith([&](QWidget* dialog) {
        auto* editor = qobject_cast<EditMedium*>(dialog);
        QVERIFY(editor);
        if (isNew) {
            // Complete but for its title, so that Save can store it.
            Medium* medium = editor->medium();
            medium->setManufacturer(1u, true);
            medium->setGenre(1u, true);
            editor->setMedium(medium, true);
        }
        if (changed) {
            // Selecting everything first makes the typed text replace the old title; otherwise it
            // would be added to "Mine". Key clicks are used so that the change arrives as a user's
            // input does.
            titleEdit(editor)->selectAll();
            QTest::keyClicks(titleEdit(editor), typed);
        }
        // An unchanged editor gets no answer queued. Should it ask all the same, the question is
        // rejected as unexpected and shows up in the number of dialogs below.
        if (!answer.isEmpty())
            answerer.answer(byName.value(answer));
        leave(editor);
        // Read directly after the attempt to leave: still visible means that the question was
        // answered Cancel and the user is back in the editor. The title is read at the same moment
        // to see that the input survived.
        openAfterAnswer = editor->isVisible();
        keptInput = titleEdit(editor)->text();
        // An editor kept open has to be closed for good here, or the trigger that opened it would
        // never return. This asks the question a second time, now answered Discard.
        if (openAfterAnswer) {
            answerer.answer(QMessageBox::Discard);
            QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        }
    });
    if (isNew) {
        QAction* kind = host.newKind(QStringLiteral("Test Book"));
        QVERIFY(kind);
        kind->trigger();
    } else {
        host.click(QStringLiteral("Mine"));
        host.action(QStringLiteral("Edit / Show Details"))->trigger();
    }

    const QList<DialogAnswerer::Record> met = answerer.answered();
    QVERIFY(!met.isEmpty());
    QCOMPARE(met.at(0).className, QStringLiteral("EditMedium"));
    // Cancel leads to two questions, the one that keeps the editor open and the one answered
    // Discard afterwards. The list of dialogs then has three entries, the first being the editor
    // itself; with Save or Discard it has two, and one when nothing was changed.
    const int questions = answer.isEmpty() ? 0 : answer == QLatin1String("Cancel") ? 2 : 1;
    QCOMPARE(met.size(), 1 + questions);
    for (int i = 1; i < met.size(); ++i) {
        QCOMPARE(met.at(i).text, QStringLiteral("The medium has been modified."));
        QCOMPARE(met.at(i).informativeText, QStringLiteral("Do you want to save your changes?"));
        QCOMPARE(met.at(i).buttons.size(), 3);
        QVERIFY(met.at(i).failure.isEmpty());
    }
    QCOMPARE(openAfterAnswer, answer == QLatin1String("Cancel"));
    if (openAfterAnswer)
        QCOMPARE(keptInput, typed);

    // Only Save may change the database. From Mine, Theirs a new medium gives Mine, Theirs, Typed
    // Title, and an edited one gives Typed Title, Theirs, as the row keeps its id and its place.
    QStringList after = before;
    if (answer == QLatin1String("Save")) {
        if (isNew)
            after << typed;
        else
            after.replace(after.indexOf(QStringLiteral("Mine")), typed);
    }
    QCOMPARE(materials(cat), after);
    // Holds for a cancelled new medium as well. That differs from the double click on "Fresh" in
    // enabledActionsAndDoubleClick, where cancelling does report that the medium could not be
    // stored.
    QCOMPARE(host.messages(Vormak::Error), QStringList());
}

// The titles get the width the other columns leave, also when the window grows.
void TestResultSummary::titleTakesFreeWidth()
{
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    host.table->setResultset(threeMedia());
    VTableView* view = host.view();
    QHeaderView* header = view->horizontalHeader();
    const int title = host.titleColumn();
    QVERIFY(title >= 0);
    // Adds up the visible columns alone. A hidden column takes no room in the viewport, so
    // counting it would spoil the comparison.
    auto used = [header] {
        int width = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (!header->isSectionHidden(column))
                width += header->sectionSize(column);
        }
        return width;
    };
    // Tried repeatedly because the view gets its final size through events after the window is
    // shown. The widths are noted after this point; taken earlier they could belong to a layout
    // still in progress.
    QTRY_COMPARE(used(), view->viewport()->width());
    const int before = header->sectionSize(title);
    const int others = used() - before;

    host.window.resize(host.window.width() + 300, host.window.height());
    QTRY_COMPARE(used(), view->viewport()->width());
    // The whole growth must land in the title column: if it was 400 wide it is now 700, while the
    // sum of the other columns, checked next, stays what it was.
    QCOMPARE(header->sectionSize(title), before + 300);
    QCOMPARE(used() - header->sectionSize(title), others);
    QVERIFY2(answerer.answered().isEmpty(), qPrintable(answerer.answered().value(0).text));
}

void TestResultSummary::newButtonFollowsTheModel_data()
{
    QTest::addColumn<QStringList>("extraKinds"); // a second plug-in's names, empty: none
    QTest::addColumn<bool>("onlyExtra");
    QTest::addColumn<bool>("pluginModel");
    QTest::addColumn<QStringList>("kinds"); // entries of the kind menu
    QTest::addColumn<bool>("button");

    const QStringList three{ "Test Book", "Test Track", "Broken" };
    QTest::newRow("generic model, three kinds") << QStringList() << false << false << three << true;
    // The second plug-in adds just "Only". Its "TEST BOOK" and "test track" differ from known
    // names in case alone, and so does "only" from "Only"; the spelling met first is the one that
    // stays in the menu.
    QTest::newRow("generic model, names repeated but for case")
        << QStringList{ "TEST BOOK", "Only", "test track", "only" } << false << false
        << QStringList{ "Test Book", "Test Track", "Broken", "Only" } << true;
    // One kind leaves nothing to choose, so the plain New action is shown, although the menu of
    // the hidden button still lists that kind.
    QTest::newRow("generic model, one kind") << QStringList{ "Solo" } << true << false << QStringList{ "Solo" }
                                             << false;
    // A model made by a plug-in for one type offers no choice of kinds: the menu is empty and the
    // plain action is in the bar, even though the plug-in itself knows three kinds.
    QTest::newRow("plug-in model") << QStringList() << false << true << QStringList() << false;
}

// The generic model with two or more kinds gets the New button and its kind
// menu in front; anything else the plain New action. Each model replaces the
// choice of the one before.
void TestResultSummary::newButtonFollowsTheModel()
{
    QFETCH(QStringList, extraKinds);
    QFETCH(bool, onlyExtra);
    QFETCH(bool, pluginModel);
    QFETCH(QStringList, kinds);
    QFETCH(bool, button);

    // Lives on the stack and is passed on by address, so it is declared before the host that keeps
    // using it.
    KindsPlugin extra(extraKinds);
    QList<MediaPlugin*> plugins;
    if (!onlyExtra)
        plugins << plugin;
    if (!extraKinds.isEmpty())
        plugins << &extra;
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host(plugins);
    QAction* newAction = host.action(QStringLiteral("New"));
    // Fetched once, before the first model. The later checks compare with this pointer, which
    // shows that the same button is put back and not a new one made.
    QToolButton* newButton = host.newButton();
    QVERIFY(newAction && newButton);

    // Looks at the whole state the choice affects. The bar has seven entries in both cases, since
    // the button and the plain action replace each other at the front and are never shown
    // together. The button keeps New as its default action even while it is out of the bar.
    auto check = [&](bool withButton, const QStringList& entries) {
        const QList<QAction*> shown = host.toolBar()->actions();
        QCOMPARE(shown.size(), 7);
        QCOMPARE(shown.contains(newAction), !withButton);
        auto* entry = qobject_cast<QWidgetAction*>(shown.first());
        QCOMPARE(entry != nullptr, withButton);
        if (entry)
            QCOMPARE(entry->defaultWidget(), newButton);
        // The tool bar shows its widgets when it lays them out.
        QTRY_COMPARE(newButton->isVisibleTo(host.toolBar()), withButton);
        QCOMPARE(newButton->defaultAction(), newAction);
        QStringList texts;
        for (QAction* kind : newButton->menu()->actions())
            texts << kind->text();
        QCOMPARE(texts, entries);
    };

    // Over and back: from the other choice to this one and again.
    const bool other = !button;
    // The model shown in between. For a row that expects the button this is the plug-in's model,
    // and for the others the generic one, so the table has to undo what the earlier model set up
    // before the wanted state can appear.
    MediaModel* first = other ? new MediaModel(static_cast<VQueryThread*>(nullptr))
                              : plugin->newModel(QStringLiteral("testbook"), nullptr);
    // Makes a new model at every call. The table deletes the one it had when it gets the next, so
    // a single model could not be shown a second time.
    auto wanted = [&] {
        return pluginModel ? plugin->newModel(QStringLiteral("testbook"), nullptr)
                           : new MediaModel(static_cast<VQueryThread*>(nullptr));
    };
    host.table->setResultset(wanted());
    check(button, kinds);
    if (other == button)
        return;
    host.table->setResultset(first);
    host.table->setResultset(wanted());
    check(button, kinds);
}

// The table owns its model: the next one deletes it and clears the current medium.
void TestResultSummary::replacingTheModel()
{
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    // A QPointer turns null when its object is destroyed, so the check after the next
    // setResultset() also shows that the old model is already gone by then.
    QPointer<MediaModel> first = threeMedia();
    host.table->setResultset(first);
    host.click(QStringLiteral("Mine"));
    QVERIFY(host.enabledActions().contains(QStringLiteral("Edit / Show Details")));

    host.table->setResultset(modelOf({ fresh(QStringLiteral("Other")) }));
    QVERIFY(first.isNull());
    // "Mine" was chosen in the old model. Had the table kept that choice, Edit would still be
    // enabled here and would act on a medium of a model that no longer exists.
    QCOMPARE(host.enabledActions(), (QStringList{ "New", "Export" }));
    // An empty model takes Export away as well, which leaves the same state as no model at all.
    host.table->setResultset(new MediaModel(static_cast<VQueryThread*>(nullptr)));
    QCOMPARE(host.enabledActions(), QStringList{ "New" });
}

// The Type column shows names for ids; sorting by it follows the names, in
// either direction. Ids 1 "Test Book", 2 "Test Track", 3 "Broken".
void TestResultSummary::typeColumnSortsByName_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QList<unsigned>>("types");
    // By name the order is Broken, Test Book, Test Track, hence the ids 3, 1, 2. Sorting by the
    // ids themselves would give 1, 2, 3, which neither row of this table accepts.
    QTest::newRow("ascending") << int(Qt::AscendingOrder) << QList<unsigned> { 3, 1, 2 };
    QTest::newRow("descending") << int(Qt::DescendingOrder) << QList<unsigned> { 2, 1, 3 };
}

void TestResultSummary::typeColumnSortsByName()
{
    QFETCH(int, order);
    QFETCH(QList<unsigned>, types);

    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    QList<Medium*> media;
    for (unsigned type : { 1u, 2u, 3u }) {
        Medium* medium = fresh(QStringLiteral("Kind %1").arg(type));
        medium->setType(type, false);
        media << medium;
    }
    host.table->setResultset(modelOf(media));
    int typeColumn = -1;
    for (int column = 0; column < host.view()->model()->columnCount(); ++column) {
        if (host.view()->model()->headerData(column, Qt::Horizontal).toString() == QLatin1String("Type"))
            typeColumn = column;
    }
    QVERIFY(typeColumn >= 0);
    host.view()->sortByColumn(typeColumn, Qt::SortOrder(order));
    // The cells still hold the ids as their data, whatever the view paints for them, so they can
    // be read back as numbers and compared without translating names.
    QList<unsigned> shown;
    for (int row = 0; row < host.view()->model()->rowCount(); ++row)
        shown << host.view()->model()->index(row, typeColumn).data().toUInt();
    QCOMPARE(shown, types);
}

// The login name is bound, not pasted into the statement.
// Another user changes a book's title after a search found it here; this
// user adds an owner in its editor and changes the title too, and the save
// is refused with the advice to reload the medium. After Discard the medium
// reads itself again on the search's thread: opened again from the list,
// the editor shows the catalogue's title, and View → Reload is there.
void TestResultSummary::discardAfterRefusalShowsTheCatalogue()
{
    // The deleter stops the thread however the test ends, also when a QVERIFY returns early. It is
    // declared before the host, so the window with its table and model is destroyed first and no
    // model is left using a stopped thread.
    std::unique_ptr<VQueryThread, void (*)(VQueryThread*)> thread(startedThread(), stopThread);
    QVERIFY(thread);
    const unsigned Bob = 9;
    // Returns the login to use for Bob; an empty one means that he could not be set up.
    const QString bob = cat.addLoginUser(Bob, QStringLiteral("Bob"), QStringLiteral("bob"));
    QVERIFY(!bob.isEmpty());
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Shared"), Me));
    QVERIFY(cat.addOwner(1, Bob));
    QVERIFY(cat.completeMaterial(1));
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    MediaModel* model = plugin->newModel(QStringLiteral("testbook"), thread.get());
    QVERIFY(model);
    VAbstractItemModel::connectByPass(&host.window, model);
    host.table->setResultset(model);
    QVERIFY(model->load({ constraint(QStringLiteral("title LIKE ?"), { "%Shared%" }) }, {}, 0, nullptr));
    QVERIFY(flush(thread.get(), 3));
    // Loading works on the query thread, so the rows are awaited here and not read straight after
    // load().
    QTRY_COMPARE(titles(model), QStringList{ "Shared" });

    // Bob's program, on his own login.
    cat.loginAs(bob);
    {
        // Loaded, changed and stored under Bob's login while the table still shows the title it
        // read earlier. From here on the table's copy is out of date, which the refusal below
        // depends on. The block ends before the login changes back, so nothing of this medium is
        // left for the other user.
        Medium theirs(nullptr, nullptr);
        QVERIFY(theirs.load(1, Bob));
        theirs.setTitle(QStringLiteral("Bob's"));
        QSignalSpy failed(&theirs, &Medium::error);
        QVERIFY2(theirs.store(false, true), qPrintable(failed.value(0).value(0).toString()));
    }
    cat.loginAs(QString());

    bool refusedKeptOpen = false;
    // Selects Other among the users, adds that user as an owner, changes the title and presses Ok.
    // Since the title in the database is no longer the one this editor started from, the save is
    // refused and the editor stays. It is then cancelled, with Discard for the question about the
    // changes.
    answerer.answerWith([&](QWidget* dialog) {
        auto* owners = dialog->findChild<MediumOwnerWidget*>();
        auto* users = owners->findChild<QTableView*>(QStringLiteral("userView"));
        for (int row = 0; row < users->model()->rowCount(); ++row) {
            if (users->model()->index(row, 0).data().toString() == QLatin1String("Other"))
                users->selectionModel()->select(users->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        // Calls the slot by its name and acts on the selection made just above, so the row has to
        // be selected first.
        QMetaObject::invokeMethod(owners, "addOwner");
        titleEdit(dialog)->setText(QStringLiteral("Mine"));
        QTest::mouseClick(okButton(dialog), Qt::LeftButton);
        refusedKeptOpen = dialog->isVisible();
        // Queued before the click on Cancel, as the question opens within that click.
        answerer.answer(QMessageBox::Discard);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    host.click(QStringLiteral("Shared"));
    QTest::mouseDClick(host.view()->viewport(), Qt::LeftButton, {}, host.cell(QStringLiteral("Shared")));
    // The dialogs met, and the button pressed; under X a window may also
    // come and go by itself, which is left out.
    auto met = [&answerer] {
        QStringList dialogs;
        for (const DialogAnswerer::Record& record : answerer.answered()) {
            if (!record.className.isEmpty())
                dialogs << record.className + QLatin1Char(':') + record.pressed;
        }
        return dialogs;
    };
    QVERIFY(refusedKeptOpen);
    // The editor has no pressed button recorded, hence the bare colon. Any further dialog, such as
    // a second question, would lengthen this list.
    QCOMPARE(met(), (QStringList{ "EditMedium:", "QMessageBox:Discard" }));
    // Kept until the end of the test, where the same list is expected again: reading the medium
    // anew, opening it and reloading must not add an error.
    const QStringList errors = host.messages(Vormak::Error);
    QVERIFY2(!errors.isEmpty() && errors.first().contains(QLatin1String("reload the medium")),
             qPrintable(errors.join(QLatin1Char('\n'))));
    // The owner stays stored; the title is the catalogue's.
    QCOMPARE(cat.db->column(QStringLiteral("SELECT usersId FROM sorvanite_userownmaterials WHERE materialsId=1 "
                                           "ORDER BY usersId")),
             (QStringList{ QString::number(Me), QString::number(Other), QString::number(Bob) }));
    QVERIFY(flush(thread.get(), 3));
    QTRY_COMPARE(titles(model), QStringList{ "Bob's" });
    // The title comes from Bob's change, but the medium must still be read as the one of the
    // current user and not as his.
    QCOMPARE(model->mediumFromIndex(model->index(0, 0))->user(), Me);

    QString shown;
    answerer.answerWith([&shown](QWidget* dialog) {
        shown = titleEdit(dialog)->text();
        // Under X, for the eye: the editor opened again over the window.
        const QString target = qEnvironmentVariable("SORVANITE_RELOAD_SCREENSHOT");
        if (!target.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb")) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QCoreApplication::processEvents();
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(target + QStringLiteral("-editor.png")));
        }
        // Nothing was changed this time, so Escape closes the editor without a question and the
        // list of dialogs grows by the editor alone.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    host.click(QStringLiteral("Bob's"));
    QTest::mouseDClick(host.view()->viewport(), Qt::LeftButton, {}, host.cell(QStringLiteral("Bob's")));
    QCOMPARE(met(), (QStringList{ "EditMedium:", "QMessageBox:Discard", "EditMedium:" }));
    QCOMPARE(shown, QStringLiteral("Bob's"));

    QMenu* view = host.window.menu(QStringLiteral("viewMenu"));
    QVERIFY(view);
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open. The
    // position is the lower left corner of the menu's title in the menu bar.
    view->popup(host.window.menuBar()->mapToGlobal(
        host.window.menuBar()->actionGeometry(view->menuAction()).bottomLeft()));
    QVERIFY(QTest::qWaitForWindowExposed(view));
    auto* reload = host.window.findChild<QAction*>(QStringLiteral("viewReloadAction"));
    QVERIFY(reload && reload->isEnabled());
    const QString target = qEnvironmentVariable("SORVANITE_RELOAD_SCREENSHOT");
    if (!target.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        QCoreApplication::processEvents();
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(target + QStringLiteral("-menu.png")));
    }
    view->hide();

    // Reload reads the listed media again: a change of Bob's since shows.
    cat.loginAs(bob);
    {
        Medium theirs(nullptr, nullptr);
        QVERIFY(theirs.load(1, Bob));
        theirs.setTitle(QStringLiteral("Bob's again"));
        QVERIFY(theirs.store(false, true));
    }
    cat.loginAs(QString());
    reload->trigger();
    // As with the first search, the new titles arrive through the query thread and are awaited.
    QVERIFY(flush(thread.get(), 3));
    QTRY_COMPARE(titles(model), QStringList{ "Bob's again" });
    QCOMPARE(host.messages(Vormak::Error), errors);
}

void TestResultSummary::currentUserWithQuote()
{
    // Doubled because the name is pasted into the CREATE USER and GRANT statements, where it
    // stands between quotes. The row in the users table is written with a bound value instead and
    // takes the name as it is.
    const QString quoted = QString(quoteLogin).replace(QLatin1String("'"), QLatin1String("''"));
    QVERIFY(cat.db->exec(QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'localhost'").arg(quoted)));
    QVERIFY(cat.db->exec(
        QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO '%2'@'localhost'").arg(cat.db->name(), quoted)));
    {
        QSqlQuery query(cat.db->admin());
        query.prepare(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                     " VALUES (9, 'Quote', 'Q', ?, '')"));
        query.addBindValue(quoteLogin);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
    // Both media are loaded before the login changes, each as its own owner sees it, so what the
    // table decides later comes from comparing users and not from how the media were read.
    Medium* mine = stored(3, QStringLiteral("Quoted"), 9, 9);
    Medium* theirs = stored(1, QStringLiteral("Mine"), Me, Me);
    QVERIFY(mine && theirs);
    // Must come before the host is made, so that the table works out the current user under the
    // login with the quote.
    cat.loginAs(quoteLogin);

    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    host.table->setResultset(modelOf({ mine, theirs }));
    host.click(QStringLiteral("Quoted"));
    // The medium counts as the user's own, so Add Selected is missing. If the login name did not
    // lead to user 9, this list could not differ from the one expected for "Mine", which now
    // belongs to somebody else.
    QCOMPARE(host.enabledActions(),
             (QStringList{ "New", "Edit / Show Details", "Buy", "Export", "Loaning", "Owner Manager" }));
    host.click(QStringLiteral("Mine"));
    QCOMPARE(host.enabledActions(), ActionTexts);
    QVERIFY(host.messages(Vormak::Error).isEmpty());
}

void TestResultSummary::contextMenu_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("files"); // entries of the "Files" submenu, in order
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<bool>("service"); // the local file service is loaded
    QTest::addColumn<QStringList>("warnings"); // after choosing the first file
    QTest::addColumn<QStringList>("errors");

    const QStringList stored{ "New", "Edit / Show Details", "Buy", "Export", "Loaning", "Owner Manager" };
    // Deliberately not in alphabetical order: the submenu has to list the files as they were added
    // to the medium.
    const QStringList files{ "second.pdf", "first.txt" };
    QTest::newRow("empty area") << "" << QStringList() << QStringList{ "New", "Export" } << false << QStringList()
                                << QStringList();
    QTest::newRow("two files, no file service")
        << "Mine" << files << stored << false
        << QStringList{ "You have no file service selected right now. Please do that now and open the file again." }
        << QStringList();
    QTest::newRow("two files, the first one gone")
        << "Mine" << files << stored << true << QStringList()
        << QStringList{ "Could not open the file /nowhere/1/second.pdf." };
    QTest::newRow("medium without files") << "Fresh" << QStringList()
                                          << QStringList{ "New", "Add Selected", "Buy", "Export" } << true
                                          << QStringList() << QStringList();
}

void TestResultSummary::contextMenu()
{
    QFETCH(QString, title);
    QFETCH(QStringList, files);
    QFETCH(QStringList, enabled);
    QFETCH(bool, service);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, errors);

    // An empty directory, which leaves the file service nothing to load. It has to exist until the
    // directory setting is put back at the end.
    QTemporaryDir noServices;
    VFileService::setPluginDirectory(service ? SorvTest::runtimePath("/plugins/fileservice")
                                             : noServices.path());
    // The directory takes effect with this call. Both are global to the program, and the next line
    // makes sure that the wanted state was reached before the menu relies on it.
    VFileService::reloadServices();
    QCOMPARE(VFileService().serviceLoaded(), service);

    MediaModel* model = threeMedia();
    // Row 1 of threeMedia() is "Mine"; the files are attached before the table gets the model.
    Medium* mine = model->mediumFromIndex(model->index(1, 0));
    int n = 0;
    for (const char* name : { "second.pdf", "first.txt" }) {
        VFileInfo file;
        // The number is counted up before use, so the ids are /nowhere/1/second.pdf and
        // /nowhere/2/first.txt. No such paths are created, and the expected error names the first
        // one.
        file.setId(QStringLiteral("/nowhere/%1/%2").arg(++n).arg(QLatin1String(name)));
        file.setName(QLatin1String(name));
        QVERIFY(mine->addFile(file));
    }
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    host.table->setResultset(model);
    // Chooses a different medium first. The menu has to move the choice to the row it was opened
    // on; otherwise the actions of "Theirs" would be seen.
    host.click(QStringLiteral("Theirs"));
    QSignalSpy settingsAsked(host.table, &VWidget::showSettings);

    QStringList entries;
    QStringList enabledEntries;
    QStringList fileEntries;
    int submenus = 0;
    // The menu is expected to hold up sendEvent() until it closes, so it can be inspected just
    // from an event that runs meanwhile. The timer looks every 10 ms until a menu is open, then
    // stops itself before doing anything else, so that this part runs once.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        QAction* firstFile = nullptr;
        for (QAction* action : menu->actions()) {
            // A submenu is counted apart and its own title is not added to the entries. The
            // remaining entries can then be compared with the list of actions, with or without
            // files.
            if (QMenu* sub = action->menu()) {
                ++submenus;
                QCOMPARE(action->text(), QStringLiteral("Files"));
                for (QAction* file : sub->actions())
                    fileEntries << file->text();
                firstFile = sub->actions().value(0);
                continue;
            }
            entries << action->text();
            if (action->isEnabled())
                enabledEntries << action->text();
        }
        // Triggered while the menu is still open and before it is closed, as its actions may not
        // outlive it. Without files the pointer is null and nothing is opened.
        if (firstFile)
            firstFile->trigger();
        menu->close();
    });
    poll.start(10);
    const QPoint pos = host.cell(title);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, host.view()->viewport()->mapToGlobal(pos));
    // Sent and not posted, so the menu has been opened and closed when the next line runs. The
    // timer is stopped once more there in case no menu ever appeared.
    QCoreApplication::sendEvent(host.view()->viewport(), &event);
    poll.stop();

    QCOMPARE(entries, ActionTexts);
    QCOMPARE(enabledEntries, enabled);
    QCOMPARE(submenus, files.isEmpty() ? 0 : 1);
    QCOMPARE(fileEntries, files);
    // The table follows the menu's row.
    QCOMPARE(host.enabledActions(), enabled);
    QCOMPARE(host.messages(Vormak::Warning), warnings);
    QCOMPARE(host.messages(Vormak::Error), errors);
    // Without a service the user is sent to the settings to choose one.
    QCOMPARE(settingsAsked.count(), warnings.size());
    // Undoes the directory set above, which is shared by the whole program, and reloads so that
    // later tests do not work with the choice of this one.
    VFileService::setPluginDirectory(QString());
    VFileService::reloadServices();
}

void TestResultSummary::exportRows_data()
{
    QTest::addColumn<QList<int>>("viewRows"); // selected rows of the view, sorted by title descending
    QTest::addColumn<QStringList>("exported");

    // Sorted descending the view shows E, D, C, B, A, so rows 0, 2 and 4 are E, C and A. Taken by
    // mistake as rows of the unsorted model C, A, E, B, D they would be C, E and D, and the
    // comparison would fail.
    QTest::newRow("three selected of a sorted table") << QList<int>{ 0, 2, 4 } << QStringList{ "A", "C", "E" };
    QTest::newRow("one selected") << QList<int>{ 3 } << QStringList{ "B" };
    // An empty selection means the whole table and not an empty file.
    QTest::newRow("none selected") << QList<int>() << QStringList{ "A", "B", "C", "D", "E" };
}

void TestResultSummary::exportRows()
{
    QFETCH(QList<int>, viewRows);
    QFETCH(QStringList, exported);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("list"));
    // Stands in for the file dialog: a request to save gets the prepared name, anything else an
    // empty one, as if the user had cancelled.
    VFileDialog::setHandler([target](bool save, const QString&, const QString&, const QString&) {
        return save ? target : QString();
    });

    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    host.table->setResultset(modelOf({ fresh(QStringLiteral("C")), fresh(QStringLiteral("A")),
                                       fresh(QStringLiteral("E")), fresh(QStringLiteral("B")),
                                       fresh(QStringLiteral("D")) }));
    VTableView* view = host.view();
    view->sortByColumn(host.titleColumn(), Qt::DescendingOrder);
    // Select without Clear adds to the selection, so the rows of this loop pile up instead of
    // replacing one another.
    for (int row : viewRows)
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // The name has no suffix, so the format is asked for; the file then gets its suffix.
    answerer.answerWith([](QWidget* dialog) {
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("formatEdit"));
        auto* accept = dialog->findChild<VPushButton*>(QStringLiteral("acceptButton"));
        // Closes a dialog that does not have the expected fields, because one left open would keep
        // the export from returning. The missing file then fails the test further down.
        if (!combo || !accept) {
            qobject_cast<QDialog*>(dialog)->reject();
            return;
        }
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).startsWith(QStringLiteral("Bibtex")))
                combo->setCurrentIndex(i);
        accept->click();
    });
    QAction* exportAction = host.action(QStringLiteral("Export"));
    QVERIFY(exportAction->isEnabled());
    exportAction->trigger();
    QCOMPARE(answerer.answered().size(), 1);
    QVERIFY(answerer.answered().at(0).failure.isEmpty());

    // The file must exist under the name with the suffix alone, not under the bare name as well.
    QVERIFY(!QFile::exists(target));
    QFile file(target + QStringLiteral(".bib"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QStringList titles;
    // Captures the text between the braces of each title field; "title = {A}" gives A. The titles
    // are sorted afterwards, so the order within the file is left open.
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("title = \\{([^}]*)\\}")).globalMatch(text);
    while (it.hasNext())
        titles << it.next().captured(1);
    titles.sort();
    QCOMPARE(titles, exported);
    QVERIFY(host.messages(Vormak::Error).isEmpty());
    // The export object leaves with the next turn of the event loop.
    QTRY_VERIFY(!host.table->findChild<MediumExport*>());
}

void TestResultSummary::buy_data()
{
    QTest::addColumn<QString>("title"); // the row clicked, empty: below the rows
    QTest::addColumn<bool>("withCart");
    QTest::addColumn<QStringList>("inCart");

    QTest::newRow("never stored") << "Fresh" << true << QStringList{ "Fresh" };
    QTest::newRow("own") << "Mine" << true << QStringList{ "Mine" };
    QTest::newRow("no medium") << "" << true << QStringList();
    QTest::newRow("no cart") << "Mine" << false << QStringList();
}

// Buy hands the medium of the last click to the cart, which keeps a copy.
void TestResultSummary::buy()
{
    QFETCH(QString, title);
    QFETCH(bool, withCart);
    QFETCH(QStringList, inCart);

    // Made without search plug-ins, so no shop is asked for offers. It is declared before the
    // host, which is given a bare pointer to it.
    auto cart = std::make_unique<ShoppingCart>(QList<SearchPlugin*>());
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin }, withCart ? cart.get() : nullptr);
    host.table->setResultset(threeMedia());
    host.click(title);
    QCOMPARE(host.action(QStringLiteral("Buy"))->isEnabled(), !title.isEmpty());
    // The slot itself does nothing without a medium or a cart either.
    QVERIFY(QMetaObject::invokeMethod(host.table, "buy"));

    // The cart builds its list with its first medium.
    auto* view = cart->findChild<ShoppingCartListView*>();
    // Null as long as the cart has no list, which is the case in the rows that put nothing in it.
    // titles() turns that into an empty list.
    auto* rows = view ? qobject_cast<MediaModel*>(view->model()) : nullptr;
    QCOMPARE(titles(rows), inCart);
    for (int row = 0; rows && row < rows->rowCount(); ++row) {
        Medium* copy = rows->mediumFromIndex(rows->index(row, 0));
        // The view shows a sorting proxy, and its source is the model the table was given. The
        // medium in the cart must not be found there, for the table deletes its media model on the
        // next search while the cart goes on using its own copy.
        auto* shown = qobject_cast<MediaModel*>(
            qobject_cast<QSortFilterProxyModel*>(host.view()->model())->sourceModel());
        QVERIFY(!shown->indexFromMedium(copy).isValid());
    }
    QVERIFY(host.messages(Vormak::Error).isEmpty());
}

void TestResultSummary::loanAndOwnerDialogs_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("title");
    QTest::newRow("loans") << "Loaning" << "MediumLoanDialog" << "Loan Manager";
    QTest::newRow("owners") << "Owner Manager" << "MediumOwnerDialog" << "Medium Owner Manager";
}

void TestResultSummary::loanAndOwnerDialogs()
{
    QFETCH(QString, action);
    QFETCH(QString, dialog);
    QFETCH(QString, title);

    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    host.table->setResultset(threeMedia());
    host.click(QStringLiteral("Mine"));
    // The dialogs run inside the trigger, so the rejection is queued beforehand.
    answerer.reject();
    host.action(action)->trigger();
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().at(0).className, dialog);
    QCOMPARE(answerer.answered().at(0).title, title);
    // The dialog is gone with its end.
    QVERIFY(!host.table->findChild<QDialog*>());
}

// The Owner column shows the user a medium was found under; when the Owner
// Manager gives the medium to another user, the row shows the owner it has
// now, without a new search.
void TestResultSummary::ownerColumnFollowsTheOwners()
{
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    host.table->setResultset(threeMedia());
    SorvTest::PaintedCells painted(host.view()->model());
    const int owner = painted.column(QStringLiteral("Owner"));
    // Looked up anew each time, since a changed row may move within the view.
    auto mineRow = [&] { return host.view()->indexAt(host.cell(QStringLiteral("Mine"))).row(); };
    QCOMPARE(painted.painted(mineRow(), owner), QString::number(Me));

    host.click(QStringLiteral("Mine"));
    // Adds Other before it removes Me, so the medium has an owner at every step. Each slot works
    // on the current selection of its list, which is why the selecting and the calling alternate.
    // The button is searched by its text and must read exactly "Ok".
    answerer.answerWith([](QWidget* dialog) {
        auto* owners = dialog->findChild<MediumOwnerWidget*>();
        auto select = [owners](const char* list, const QString& name) {
            auto* view = owners->findChild<QTableView*>(QLatin1String(list));
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                if (view->model()->index(row, 0).data().toString() == name)
                    view->selectionModel()->select(view->model()->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        };
        select("userView", QStringLiteral("Other"));
        QMetaObject::invokeMethod(owners, "addOwner");
        select("ownerView", QStringLiteral("Me"));
        QMetaObject::invokeMethod(owners, "removeOwner");
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Ok"))
                button->click();
        }
    });
    host.action(QStringLiteral("Owner Manager"))->trigger();
    QCOMPARE(answerer.answered().size(), 1);
    // The ownership is checked in the database first. Only then does the painted cell tell whether
    // the table followed a change that really took place.
    QCOMPARE(cat.db->column(QStringLiteral("SELECT usersId FROM sorvanite_userownmaterials WHERE materialsId=1")),
             QStringList{ QString::number(Other) });
    QCOMPARE(painted.painted(mineRow(), owner), QString::number(Other));
    QVERIFY2(painted.staleCells().isEmpty(), qPrintable(painted.staleCells().join(QLatin1Char('\n'))));
}

// A medium that nobody owns has no currency for the new ownership row: the
// editor that completes it is answered once, and the row takes the
// catalogue's first currency. The medium comes as the user meets it: found
// by a search on the query thread, shown in the table and clicked.
void TestResultSummary::addSelectedOwnsUnownedMedium()
{
    // Declared before the host for the same reason as in the other test with a search: the thread
    // has to outlast the model that uses it.
    std::unique_ptr<VQueryThread, void (*)(VQueryThread*)> thread(startedThread(), stopThread);
    QVERIFY(thread);
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    // Complete but for its owner.
    QVERIFY(cat.addMaterial(3, Book, QStringLiteral("Orphan"), 0));
    QVERIFY(cat.db->exec(QStringLiteral("UPDATE sorvanite_materials SET manufacturersId=1, genresId=1,"
                                        " listPriceCurrenciesId=1 WHERE id=3")));
    MediaModel* model = plugin->newModel(QStringLiteral("testbook"), thread.get());
    QVERIFY(model);
    VAbstractItemModel::connectByPass(&host.window, model);
    host.table->setResultset(model);
    QVERIFY(model->load({ constraint(QStringLiteral("title LIKE ?"), { "%Orphan%" }) }, {}, 0, nullptr));
    QVERIFY(flush(thread.get(), 3));
    QTRY_COMPARE(titles(model), QStringList{ "Orphan" });
    const Medium* found = model->mediumFromIndex(model->index(0, 0));
    // Both zeros are what the test starts from: no user and no currency for the price paid. If the
    // search filled in either, the editor would have nothing left to complete and the test would
    // prove nothing.
    QCOMPARE(found->user(), 0u);
    QCOMPARE(found->boughtPriceCurrency(), 0u);

    host.click(QStringLiteral("Orphan"));
    QVERIFY(host.enabledActions().contains(QStringLiteral("Add Selected")));
    bool keptOpen = false;
    answerer.answerWith([&keptOpen, &answerer](QWidget* dialog) {
        QVERIFY(qobject_cast<EditMedium*>(dialog));
        QTest::mouseClick(okButton(dialog), Qt::LeftButton);
        // An editor that could not store stays; the test must not: its
        // edits are discarded when Cancel asks about them.
        keptOpen = dialog->isVisible();
        if (keptOpen) {
            answerer.answer(QMessageBox::Discard);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        }
    });

    host.action(QStringLiteral("Add Selected"))->trigger();
    // Puts the table's errors into the failure message, since a refused save is explained there.
    QVERIFY2(!keptOpen, qPrintable(host.messages(Vormak::Error).join(QLatin1Char('\n'))));
    // A second editor would have been met, recorded and rejected.
    QCOMPARE(answerer.answered().size(), 1);
    QVERIFY(answerer.answered().at(0).failure.isEmpty());
    QCOMPARE(host.messages(Vormak::Error), QStringList());
    // One row in all, and below one row for Me with currency 1. Together they show that the single
    // ownership row is the wanted one and that nothing was inserted twice.
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE materialsId=3")), 1);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE materialsId=3 AND"
                                      " usersId=%1 AND boughtPriceCurrenciesId=1").arg(Me)),
             1);
}

void TestResultSummary::changeSchedulesOneCheck_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("stored"); // titles of the materials rows afterwards
    QTest::addColumn<QStringList>("errors");

    const QStringList before{ "Mine", "Theirs" };
    QTest::newRow("edit") << "edit" << true << QStringList{ "Edited", "Theirs" } << QStringList();
    QTest::newRow("add a new medium") << "add" << true << QStringList{ "Mine", "Theirs", "Fresh" } << QStringList();
    QTest::newRow("new medium") << "new" << true << QStringList{ "Mine", "Theirs", "Brand New" } << QStringList();
    // Leaves the database as it was but still goes through the rest of the test, as a check is
    // scheduled for it too.
    QTest::newRow("new medium cancelled") << "new" << false << before << QStringList();
}

// Each change through the editor schedules one prefix check two seconds later,
// a new medium whether it was accepted or not; the check's thread is gone
// soon after it finished.
void TestResultSummary::changeSchedulesOneCheck()
{
    QFETCH(QString, path);
    QFETCH(bool, accept);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, errors);

    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    MediaModel* model = threeMedia();
    host.table->setResultset(model);
    // Listens before anything is changed. The signal marks the start of a check, so a check that
    // came too early would be counted as well.
    QSignalSpy shown(host.table, &VWidget::showStatusWidget);

    QString editorTitle;
    if (accept) {
        answerer.answerWith([&editorTitle, path](QWidget* dialog) {
            auto* editor = qobject_cast<EditMedium*>(dialog);
            QVERIFY(editor);
            editorTitle = editor->windowTitle();
            if (path == QLatin1String("new")) {
                Medium* medium = editor->medium();
                medium->setManufacturer(1u, true);
                medium->setGenre(1u, true);
                editor->setMedium(medium, true);
                titleEdit(editor)->setText(QStringLiteral("Brand New"));
            } else if (path == QLatin1String("edit")) {
                titleEdit(editor)->setText(QStringLiteral("Edited"));
            }
            QTest::mouseClick(okButton(editor), Qt::LeftButton);
        });
    } else {
        answerer.reject();
    }

    if (path == QLatin1String("edit")) {
        host.click(QStringLiteral("Mine"));
        host.action(QStringLiteral("Edit / Show Details"))->trigger();
    } else if (path == QLatin1String("add")) {
        host.click(QStringLiteral("Fresh"));
        host.action(QStringLiteral("Add Selected"))->trigger();
    } else {
        QAction* kind = host.newKind(QStringLiteral("Test Book"));
        QVERIFY(kind);
        kind->trigger();
    }
    // Started after the editor has closed, so it begins a little after the change was scheduled.
    // The time measured is thus at most the real delay, which the lower bound has to allow for.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().at(0).className, QStringLiteral("EditMedium"));
    if (accept)
        QCOMPARE(editorTitle, path == QLatin1String("edit") ? QStringLiteral("Edit Medium")
                                                           : QStringLiteral("Add Medium to Database"));
    QCOMPARE(materials(cat), stored);
    QCOMPARE(host.messages(Vormak::Error), errors);
    // The three media of the start and the new one. In the cases "add" and "edit" a medium already
    // listed is stored, so no row is added.
    if (path == QLatin1String("new") && accept)
        QCOMPARE(model->rowCount(), 4);
    // A stored change leaves no medium chosen.
    if (accept)
        QCOMPARE(host.enabledActions(), (QStringList{ "New", "Export" }));

    QVERIFY(shown.wait(10000));
    // Coarse timers may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(shown.count(), 1);
    // Its progress shows in the main window's status area until it ends.
    QPointer<QWidget> progress = shown.at(0).at(0).value<QWidget*>();
    QVERIFY(qobject_cast<ProgressStatusWidget*>(progress.data()));
    QVERIFY(host.window.statusBar()->isAncestorOf(progress));

    // The thread object removes itself from the table at some point after its end, perhaps during
    // the waits below. A QPointer then turns null where a plain pointer would dangle.
    QPointer<CheckManufacturers> thread = host.table->findChild<CheckManufacturers*>();
    QVERIFY(thread);
    QSignalSpy finished(thread.data(), &CheckManufacturers::finished);
    // Looks at the count before waiting, since wait() sees just signals that come after it was
    // called.
    QVERIFY(finished.count() > 0 || finished.wait(15000));
    QVERIFY(!thread || thread->isFinished());
    QTRY_VERIFY(thread.isNull());
    QTRY_VERIFY(!progress || !progress->isVisible());
    // Counted again after the thread has gone, to see that the end of one check did not start
    // another.
    QCOMPARE(shown.count(), 1);
}

// A start while a check runs does nothing.
void TestResultSummary::noSecondCheckWhileOneRuns()
{
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    host.table->setResultset(threeMedia());
    QSignalSpy shown(host.table, &VWidget::showStatusWidget);
    // Starts the check at once and so skips the two seconds that a change through the editor waits
    // for.
    QVERIFY(QMetaObject::invokeMethod(host.table, "startCheckManufacturer"));
    QCOMPARE(shown.count(), 1);
    QPointer<CheckManufacturers> thread = host.table->findChild<CheckManufacturers*>();
    QVERIFY(thread);
    QVERIFY(QMetaObject::invokeMethod(host.table, "startCheckManufacturer"));
    QCOMPARE(shown.count(), 1);
    // The signal count alone would miss a second thread that started without showing its progress.
    QCOMPARE(host.table->findChildren<CheckManufacturers*>().size(), 1);
    QVERIFY(checkGone(host.table));

    // The next change starts a new one.
    QVERIFY(QMetaObject::invokeMethod(host.table, "startCheckManufacturer"));
    QCOMPARE(shown.count(), 2);
    QVERIFY(checkGone(host.table));
}

void TestResultSummary::consentAskedOnce_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestResultSummary::consentAskedOnce()
{
    QFETCH(bool, yes);
    // init() has stored a refusal. Without any value the user counts as not yet asked.
    QSettings().remove(QStringLiteral("sendMINRanges"));
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    host.table->setResultset(threeMedia());

    // Queued first, because the question is answered within the call that starts the check.
    answerer.answer(yes ? QMessageBox::Yes : QMessageBox::No);
    QVERIFY(QMetaObject::invokeMethod(host.table, "startCheckManufacturer"));
    QCOMPARE(answerer.answered().size(), 1);
    const DialogAnswerer::Record question = answerer.answered().at(0);
    QCOMPARE(question.title, QStringLiteral("Send and load MIN ranges"));
    QCOMPARE(question.text,
             QStringLiteral("Should the calculated MIN ranges and the related manufacturer data be send to the "
                            "central database at 127.0.0.1?\n If you say yes here, you also recieve those data to "
                            "make adding new media faster and more easy.\n You can revoke your approval at the "
                            "settings dialog at any time."));
    QCOMPARE(question.buttons.size(), 2);
    QVERIFY(question.buttons.contains(QStringLiteral("Yes")) && question.buttons.contains(QStringLiteral("No")));
    // Needed beside the value itself: a missing setting also reads as false, so after "No" the
    // next line would pass even if the answer had not been saved.
    QVERIFY(QSettings().contains(QStringLiteral("sendMINRanges")));
    QCOMPARE(QSettings().value(QStringLiteral("sendMINRanges")).toBool(), yes);
    QVERIFY(checkGone(host.table));

    QSignalSpy shown(host.table, &VWidget::showStatusWidget);
    // The second start must run without asking, after a refusal just as after a consent. The check
    // itself still takes place in both cases, which the signal count shows.
    QVERIFY(QMetaObject::invokeMethod(host.table, "startCheckManufacturer"));
    QCOMPARE(shown.count(), 1);
    QCOMPARE(answerer.answered().size(), 1);
    QVERIFY(checkGone(host.table));
}

// A new medium stored through the dialog counts as stored afterwards: the
// next save finds nothing to offer and stores nothing twice.
void TestResultSummary::saveHookStoresOnce()
{
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    Host host({ plugin });
    host.table->setResultset(threeMedia());

    answerer.answerWith([](QWidget* dialog) {
        auto* view = dialog->findChild<VTableView*>(QStringLiteral("tableView"));
        QVERIFY(view && view->model());
        // Of the three media in the table, "Fresh" alone is offered; the other two have their rows
        // in the database.
        QCOMPARE(view->model()->rowCount(), 1);
        view->selectRow(0);
        QTest::mouseClick(okButton(dialog), Qt::LeftButton);
    });
    // Required by the signature of save() and never opened: what gets saved are media in the
    // database and not a file.
    QFile unused;
    QString error;
    QVERIFY(host.table->save(&unused, error));
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().at(0).className, QStringLiteral("InsertManualMedia"));
    QCOMPARE(materials(cat), (QStringList{ "Mine", "Theirs", "Fresh" }));

    // Both this save and the closing of the window look for unsaved media again. The number of
    // dialogs stays at one and "Fresh" is in the table of materials once.
    QVERIFY(host.table->save(&unused, error));
    host.window.close();
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(materials(cat), (QStringList{ "Mine", "Theirs", "Fresh" }));
}

void TestResultSummary::closingOffersUnsavedMedia_data()
{
    QTest::addColumn<bool>("withNew");
    QTest::newRow("no new media") << false;
    QTest::newRow("a new medium") << true;
}

// Closing offers the new media once, and nothing when there is none.
void TestResultSummary::closingOffersUnsavedMedia()
{
    QFETCH(bool, withNew);
    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // The answer is prepared just for the row that expects a dialog, so in the other row a dialog
    // would be noticed as unexpected.
    if (withNew)
        answerer.reject();
    {
        Host host({ plugin });
        QList<Medium*> media{ stored(1, QStringLiteral("Mine"), Me, Me) };
        if (withNew)
            media << fresh(QStringLiteral("Fresh"));
        host.table->setResultset(modelOf(media));
        host.window.close();
        QCOMPARE(answerer.answered().size(), withNew ? 1 : 0);
    }
    // Checked a second time after the block has destroyed the host, as the destruction of the
    // table must not offer the same media again.
    QCOMPARE(answerer.answered().size(), withNew ? 1 : 0);
    if (withNew)
        QCOMPARE(answerer.answered().at(0).title, QStringLiteral("Insert Unsaved Media"));
    // The rejected dialog stores nothing, so "Fresh" is given up and the catalogue keeps its one
    // title.
    QCOMPARE(materials(cat), QStringList{ "Mine" });
}

// A check that outlasts the old two-second wait: destroying the table waits
// for its thread instead of deleting it while it runs.
void TestResultSummary::destroyedDuringCheck()
{
    // Read into local variables in this thread, since the holder thread uses them by reference.
    // They are declared before the guard that joins the thread, so they still exist until it has
    // ended.
    const QString socket = SorvTest::socketPath();
    const QString database = cat.db->name();
    // Written by the holder and polled by the test, hence atomic. There are two flags because a
    // lock that failed must end the wait as well, and not look like one that is merely slow.
    std::atomic<bool> locked{ false };
    std::atomic<bool> lockFailed{ false };
    std::unique_ptr<QThread> holder(QThread::create([&] {
        {
            // Opened, used and closed in the same thread, as a QSqlDatabase may be used just by
            // the thread that created it. The inner block makes the connection and its query go
            // out of scope before removeDatabase(), which expects that nothing uses the connection
            // any more.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("lockholder"));
            db.setHostName(QStringLiteral("localhost"));
            db.setUserName(QStringLiteral("root"));
            db.setDatabaseName(database);
            db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socket);
            QSqlQuery query(db);
            // A WRITE lock keeps other sessions from reading the table, too, so the check has to
            // stop at its first statement on it until the lock is given up.
            if (!db.open() || !query.exec(QStringLiteral("LOCK TABLES sorvanite_mintypes WRITE"))) {
                lockFailed = true;
            } else {
                locked = true;
                // Longer than the table's wait for idleness and the 2 s that
                // a timed wait would give the thread: the length of the
                // check under test, not a synchronisation.
                QThread::msleep(6000);
                query.exec(QStringLiteral("UNLOCK TABLES"));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("lockholder"));
    }));
    holder->start();
    // Whatever ends the test, the holder is not left running.
    const auto joinHolder = qScopeGuard([&holder] { holder->wait(); });
    // Ends as soon as either flag is set. The check must not be started earlier, for it could then
    // finish before the table is locked.
    QVERIFY(QTest::qWaitFor([&] { return locked || lockFailed; }, SorvTest::hangBound(10000)));
    QVERIFY(!lockFailed);

    DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // On the heap, so that the test itself decides when the window and its table are destroyed.
    auto host = std::make_unique<Host>(QList<MediaPlugin*>{ plugin });
    host->table->setResultset(threeMedia());
    QVERIFY(QMetaObject::invokeMethod(host->table, "startCheckManufacturer"));
    QPointer<CheckManufacturers> thread = host->table->findChild<CheckManufacturers*>();
    QVERIFY(thread);
    // The check waits for the table the other session holds.
    const bool blocked = QTest::qWaitFor(
        [&] {
            // Asks the server whether another session is held up by a lock on that table. This
            // query contains the same table name in its own text, so its own connection has to be
            // left out or it could match itself. A result above zero means that the check is
            // really waiting, not just started.
            return cat.db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                                 " WHERE DB = DATABASE() AND ID <> CONNECTION_ID() AND INFO LIKE '%sorvanite_mintypes%'"
                                                 " AND STATE LIKE '%lock%'"))
                       .toInt()
                > 0;
        },
        3000);
    QVERIFY2(blocked, "the check never waited for the MIN types");
    // Without this the destruction below might meet a thread that had already ended, which would
    // not show any waiting.
    QVERIFY(thread->isRunning());

    // Returns once the table has let its thread finish, which takes until the holder gives up the
    // lock. The thread object must be gone directly afterwards, with no event loop in between.
    host.reset();
    QVERIFY(thread.isNull());
    QVERIFY(holder->wait(10000));
}

// Supplies main() with an application object and runs the slots of the class. The class is defined
// in a source file and uses Q_OBJECT, so the generated moc file has to be included after it.
QTEST_MAIN(TestResultSummary)
#include "tst_resultsummary.moc"
