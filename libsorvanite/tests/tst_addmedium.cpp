/*
 * Drives the AddMedium dialog against a small catalogue and checks four things: what it searches
 * for, which titles it lists, what Ok hands over and what its New button creates. RecordingModel
 * notes the arguments of the searches, while RelatedMedia::Dialog presses the buttons and reads
 * the rows shown. The dialog searches by itself when it opens, so a test has to let that first
 * search finish before it types, clicks or counts. The catalogue and the list of notes are shared
 * by the tests; init() empties and refills the one and clears the other before each data row.
 */
#include "tst_relatedmediafixture.h"

#include "dialoganswerer.h"

#include "editor/addmedium.h"
#include "editor/editmedium.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/sqlconstraint.h"

#include <vsqldatabase.h>

#include <QInputDialog>
#include <QLineEdit>
#include <QHeaderView>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A model that notes every search it is asked to run; the dialog's result
// model is made from it, so the notes show the dialog's searches.
class RecordingModel : public MediaModel
{
    Q_OBJECT
public:
    // One call of load(). The plug-ins are kept as a number and the details widget as a yes or no,
    // so a note holds no pointer to either.
    struct Search
    {
        QList<SqlConstraint> constraints;
        int plugins = 0;
        int user = 0;
        bool details = false;
    };

    // Q_INVOKABLE puts the constructor into the meta-object; QMetaObject::newInstance() can make
    // an object only through a constructor marked like this.
    Q_INVOKABLE explicit RecordingModel(VQueryThread* thread, QObject* parent = nullptr)
        : MediaModel(thread, parent)
    {
    }

    bool load(QList<SqlConstraint> constraints, QList<SearchPlugin*> searchPlugins, int user,
              SearchDetailsWidget* details) override
    {
        // Noted before the base class runs, so a search counts even if MediaModel::load() returns
        // false.
        searches().append({ constraints, searchPlugins.size(), user, details != nullptr });
        return MediaModel::load(constraints, searchPlugins, user, details);
    }

    // Static because a test holds only the target model, while the searches run on another object
    // that the dialog makes. The list outlives both of them, which is why init() has to clear it.
    static QList<Search>& searches()
    {
        static QList<Search> list;
        return list;
    }
};

// Asks a throwaway medium for the column of its title, so that the sorting test follows the
// attribute's own definition and not a fixed number.
int titleColumn()
{
    Medium probe;
    return probe.attrs(QStringLiteral("title")).col;
}

}

class TestAddMedium : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    // Qt Test fills the table of a _data slot first and then runs the slot of the same name once
    // for each row, with init() before each run.
    void opensWithUsersMedia_data();
    void opensWithUsersMedia();
    void searchByTitle_data();
    void searchByTitle();
    void searchReachesOtherUsers_data();
    void searchReachesOtherUsers();
    void okTakesClickedMedium_data();
    void okTakesClickedMedium();
    void withoutTargetCallerReadsChoice();
    void newChildStartsFromParent();
    void newFails_data();
    void newFails();
    void geometryKept();

private:
    // Set up once in initTestCase() and torn down once at the end; between the tests only its
    // contents are put back.
    MediaTest::Catalogue m_catalogue;
};

void TestAddMedium::initTestCase()
{
    RelatedMedia::setUp(m_catalogue, QStringLiteral("addmedium"));
}

void TestAddMedium::cleanupTestCase()
{
    m_catalogue.tearDown();
}

// Mine: four titles with "abc" in them and "Plain"; the other user's:
// "abc of Other" and "Zulu". "ABC" is a disc, the others are tracks.
void TestAddMedium::init()
{
    // The media below have fixed ids, so whatever the previous row stored has to go first.
    RelatedMedia::reset(m_catalogue);
    RecordingModel::searches().clear();
    using namespace MediaTest;
    using RelatedMedia::addMedium;
    // The ids matter later: okTakesClickedMedium() expects 2 for "xabcx", and the disc "ABC" is
    // loaded and chosen as 3. A failed QVERIFY here ends init(), and Qt Test then does not run the
    // test for that row.
    QVERIFY(addMedium(m_catalogue, 1, RelatedMedia::Track, QStringLiteral("abcdef"), Me));
    QVERIFY(addMedium(m_catalogue, 2, RelatedMedia::Track, QStringLiteral("xabcx"), Me));
    QVERIFY(addMedium(m_catalogue, 3, RelatedMedia::Disc, QStringLiteral("ABC"), Me));
    QVERIFY(addMedium(m_catalogue, 4, RelatedMedia::Track, QStringLiteral("x abc"), Me));
    QVERIFY(addMedium(m_catalogue, 5, RelatedMedia::Track, QStringLiteral("Plain"), Me));
    // Contains "abc" as well, so a search for "abc" that went past the user's own media would show
    // it.
    QVERIFY(addMedium(m_catalogue, 20, RelatedMedia::Track, QStringLiteral("abc of Other"), Other));
    QVERIFY(addMedium(m_catalogue, 21, RelatedMedia::Track, QStringLiteral("Zulu"), Other));
}

void TestAddMedium::opensWithUsersMedia_data()
{
    QTest::addColumn<bool>("secondLogin");
    QTest::addColumn<bool>("openBefore");
    QTest::addColumn<int>("user");
    // Written in the order the sorted titles come in: capitals before small letters, and a blank
    // before "a", so "x abc" stands before "xabcx".
    QTest::addColumn<QStringList>("shown");

    // The current user's search: the cascade, which finds the own media first.
    const QStringList mine { "ABC", "Plain", "abcdef", "x abc", "xabcx" };
    QTest::newRow("closed connection") << false << false << 0 << mine;
    QTest::newRow("open connection") << false << true << 0 << mine;
    // The user expected in the search is 0 here too, although this login has the id 9: the list
    // changes with the login and not with the number passed on.
    QTest::newRow("another login") << true << false << 0 << QStringList { "Plain", "Zulu" };
}

void TestAddMedium::opensWithUsersMedia()
{
    QFETCH(bool, secondLogin);
    QFETCH(bool, openBefore);
    QFETCH(int, user);
    QFETCH(QStringList, shown);

    // User 9 is made an owner of two existing media, 5 ("Plain") and 21 ("Zulu"), one from each of
    // the other two users' sets, which gives exactly the two titles expected. The login has to
    // change before the dialog is made, because the dialog searches on its own.
    if (secondLogin) {
        const QString login = m_catalogue.addLoginUser(9, QStringLiteral("Second"), QStringLiteral("second"));
        QVERIFY(!login.isEmpty());
        QVERIFY(m_catalogue.addOwner(5, 9));
        QVERIFY(m_catalogue.addOwner(21, 9));
        m_catalogue.loginAs(login);
    }
    if (openBefore)
        QVERIFY(VSqlDatabase::database().open());

    // Without a query thread, as the target runs no search here. Its class is what counts: it
    // makes the dialog's result model a recording one too.
    RecordingModel target(nullptr);
    AddMedium dialog(&target);
    // Compared before the search is waited for: constructing the dialog must leave the default
    // connection as it was, open or closed.
    QCOMPARE(VSqlDatabase::database().isOpen(), openBefore);
    RelatedMedia::Dialog seen { &dialog };
    QVERIFY(seen.waitForSearch());

    // Exactly one search for opening the dialog; a second one would show up here even if it listed
    // the same titles.
    QCOMPARE(RecordingModel::searches().size(), 1);
    const RecordingModel::Search first = RecordingModel::searches().first();
    QVERIFY(first.constraints.isEmpty());
    QCOMPARE(first.user, user);
    QCOMPARE(first.plugins, 0);
    QVERIFY(!first.details);
    QCOMPARE(EditorTest::sorted(seen.shown()), shown);
}

void TestAddMedium::searchByTitle_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("anywhere in the title, any case") << "abc" << QStringList { "ABC", "abcdef", "x abc", "xabcx" };
    // Searched as "% abc%", which only "x abc" fits. Had the blank been trimmed, all four titles
    // with "abc" would be listed.
    QTest::newRow("not trimmed") << " abc" << QStringList { "x abc" };
    // Becomes "%a%f%": of the user's own titles only "abcdef" has an "a" with an "f" somewhere
    // after it. "abc of Other" would fit too, but the own match keeps it out.
    QTest::newRow("wildcards kept") << "a%f" << QStringList { "abcdef" };
    QTest::newRow("nothing found") << "nothing" << QStringList();
    QTest::newRow("empty: no condition") << "" << QStringList { "ABC", "Plain", "abcdef", "x abc", "xabcx" };
}

void TestAddMedium::searchByTitle()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);

    RecordingModel target(nullptr);
    AddMedium dialog(&target);
    RelatedMedia::Dialog seen { &dialog };
    QVERIFY(seen.waitForSearch());

    // Typed key by key, as a user would; for the row with the empty text no key is pressed at all.
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("titleEdit")), typed);
    seen.press("searchButton");
    QVERIFY(seen.waitForSearch());

    // The opening search and the one from the button. Typing "abc" is three key presses and must
    // not start a search of its own.
    QCOMPARE(RecordingModel::searches().size(), 2);
    const RecordingModel::Search last = RecordingModel::searches().last();
    QCOMPARE(last.user, 0);
    QCOMPARE(last.plugins, 0);
    QVERIFY(!last.details);
    // An empty field must leave the condition out rather than search for "%%". The lists also have
    // to be told apart because first() may not be called on an empty one.
    if (typed.isEmpty()) {
        QVERIFY(last.constraints.isEmpty());
    } else {
        QCOMPARE(last.constraints.size(), 1);
        // The typed text belongs in the bound value and never in the SQL: "abc" gives "title LIKE
        // ?" with "%abc%".
        QCOMPARE(last.constraints.first().constraint(), QStringLiteral("title LIKE ?"));
        QCOMPARE(last.constraints.first().bindValues(), QList<QVariant> { QStringLiteral("%") + typed + "%" });
    }
    QCOMPARE(EditorTest::sorted(seen.shown()), shown);
}

// A title the current user owns no medium of is found in the other users'
// media, as the search dock's default order finds it; a backslash typed is
// itself, not the start of an escape.
void TestAddMedium::searchReachesOtherUsers_data()
{
    QTest::addColumn<QStringList>("mine");
    QTest::addColumn<QStringList>("theirs");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("only another user's") << QStringList() << QStringList { "Shared" } << "Shared"
                                         << QStringList { "Shared" };
    // Both titles contain "Shared", but the user's own one is found first, and then the other
    // user's stays out.
    QTest::newRow("own first") << QStringList { "Shared by me" } << QStringList { "Shared" } << "Shared"
                               << QStringList { "Shared by me" };
    QTest::newRow("backslash") << QStringList { "C:\\path\\notes", "C:pathnotes" } << QStringList() << "C:\\path\\"
                               << QStringList { "C:\\path\\notes" };
}

void TestAddMedium::searchReachesOtherUsers()
{
    QFETCH(QStringList, mine);
    QFETCH(QStringList, theirs);
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);

    // Starts above the ids that init() uses, 21 being the highest, and counts on through both
    // lists: the row "own first" stores 40 for this user and 41 for the other.
    unsigned id = 40;
    for (const QString& title : mine)
        QVERIFY(RelatedMedia::addMedium(m_catalogue, id++, RelatedMedia::Track, title, MediaTest::Me));
    for (const QString& title : theirs)
        QVERIFY(RelatedMedia::addMedium(m_catalogue, id++, RelatedMedia::Track, title, MediaTest::Other));

    RecordingModel target(nullptr);
    AddMedium dialog(&target);
    RelatedMedia::Dialog seen { &dialog };
    QVERIFY(seen.waitForSearch());
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("titleEdit")), typed);
    seen.press("searchButton");
    QVERIFY(seen.waitForSearch());
    QCOMPARE(EditorTest::sorted(seen.shown()), shown);
}

void TestAddMedium::okTakesClickedMedium_data()
{
    // What happens between the click on "xabcx" and the final button; "nothing" leaves out the
    // click as well. An empty title in the next column means that no medium is taken.
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("taken");

    QTest::newRow("no row clicked") << "nothing" << "";
    QTest::newRow("clicked") << "click" << "xabcx";
    QTest::newRow("view sorted after the click") << "sort" << "xabcx";
    QTest::newRow("keyboard moves after the click") << "keys" << "xabcx";
    QTest::newRow("new search after the click") << "search" << "";
    QTest::newRow("cancelled") << "cancel" << "";
}

void TestAddMedium::okTakesClickedMedium()
{
    QFETCH(QString, after);
    QFETCH(QString, taken);

    // The searches are not looked at here, so a plain MediaModel will do. The cast says which
    // pointer type the null stands for when the constructor is chosen.
    MediaModel target(static_cast<VQueryThread*>(nullptr));
    AddMedium dialog(&target);
    RelatedMedia::Dialog seen { &dialog };
    QVERIFY(seen.open(QSize(900, 500)));
    // Set up after the dialog has opened, so only messages from the clicks and buttons below are
    // counted.
    QSignalSpy errors(&dialog, &VDialog::error);

    QTableView* view = seen.view();
    // The click alone already makes the choice; Ok only hands it over.
    if (after != QLatin1String("nothing")) {
        QVERIFY(seen.click(QStringLiteral("xabcx")));
        QCOMPARE(dialog.selectedMedium()->title(), QStringLiteral("xabcx"));
    }
    if (after == QLatin1String("sort")) {
        const QStringList before = seen.shown();
        const Qt::SortOrder order = view->horizontalHeader()->sortIndicatorOrder();
        // Turns round the order the header shows, so that the rows move. The next check makes sure
        // they did: if the clicked row had stayed in place, a choice kept as a row number would
        // pass unnoticed.
        view->sortByColumn(titleColumn(), order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
        QVERIFY(seen.shown() != before);
    } else if (after == QLatin1String("keys")) {
        const QModelIndex clicked = view->currentIndex();
        // With five rows, a click on row 0 leads over 1 and 2 back to 1, and a click on row 4
        // stays there twice and ends on 3. The medium taken is still the clicked one, so the
        // choice does not follow the current row.
        view->setFocus();
        // Away from the clicked row, whether it is at the top or the bottom.
        for (Qt::Key key : { Qt::Key_Down, Qt::Key_Down, Qt::Key_Up })
            QTest::keyClick(view, key);
        QVERIFY(view->currentIndex().row() != clicked.row());
    } else if (after == QLatin1String("search")) {
        seen.press("searchButton");
        QVERIFY(seen.waitForSearch());
        // The row is filled again: only the reset keeps Ok from taking it.
        QVERIFY(seen.rowOf(QStringLiteral("xabcx")).isValid());
    }
    seen.press(after == QLatin1String("cancel") ? "cancelButton" : "addButton");

    // A medium had been clicked in this row too: cancelling must neither add it to the target nor
    // report anything.
    if (after == QLatin1String("cancel")) {
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(target.rowCount(), 0);
        QVERIFY(errors.isEmpty());
        return;
    }
    // Ok without a choice reports once, adds nothing and keeps the dialog open, so that the user
    // can still choose.
    if (taken.isEmpty()) {
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("Please select a medium!"));
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(target.rowCount(), 0);
        return;
    }
    QVERIFY(errors.isEmpty());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(target.rowCount(), 1);
    // The target gets an object of its own with the same id and title. The two must differ,
    // because the result model keeps the chosen one.
    Medium* copy = target.mediumFromIndex(target.index(0, 0));
    Medium* chosen = dialog.selectedMedium();
    QVERIFY(chosen);
    QVERIFY(copy != chosen);
    QCOMPARE(copy->title(), taken);
    QCOMPARE(copy->id(), 2u);
    QCOMPARE(chosen->title(), taken);
    // The original stays with the dialog.
    QVERIFY(seen.results()->indexFromMedium(chosen).isValid());
}

void TestAddMedium::withoutTargetCallerReadsChoice()
{
    // On the heap, so that the test can delete the dialog halfway and look at what becomes of the
    // choice.
    auto* dialog = new AddMedium;
    RelatedMedia::Dialog seen { dialog };
    QVERIFY(seen.open(QSize(900, 500)));
    // Every kind of medium, each as its plug-in makes it.
    QCOMPARE(EditorTest::sorted(seen.shown()), (QStringList { "ABC", "Plain", "abcdef", "x abc", "xabcx" }));
    QVERIFY(!dialog->selectedMedium());

    QVERIFY(seen.click(QStringLiteral("ABC")));
    seen.press("addButton");
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // A QPointer turns null when its object is destroyed. The check after the delete thus shows
    // that the medium goes with the dialog: a caller has to read the choice before deleting it.
    QPointer<Medium> chosen = dialog->selectedMedium();
    QVERIFY(chosen);
    QCOMPARE(chosen->title(), QStringLiteral("ABC"));
    QCOMPARE(chosen->id(), 3u);
    // The class its plug-in made, not a bare Medium; QCOMPARE compares the text of two C strings,
    // not their addresses.
    QCOMPARE(chosen->metaObject()->className(), "EditorTestDisc");

    delete dialog;
    QVERIFY(!chosen);
}

void TestAddMedium::newChildStartsFromParent()
{
    // Declared before the dialog, which gets only the bare pointer: locals are destroyed in
    // reverse order, so the disc outlives the dialog.
    std::unique_ptr<Medium> disc(RelatedMedia::loaded(QStringLiteral("disc"), 3));
    QVERIFY(disc && disc->childs());
    // Names that the catalogue gives other ids: a look-up would change them.
    disc->setManufacturer(2u, false);
    // The unsigned number sets the id and the string sets the name. The editor must show the pairs
    // unchanged, 2 with "Beta Records" and 1 with "Rock & Roll".
    disc->setManufacturer(QStringLiteral("Beta Records"), false);
    disc->setGenre(1u, false);
    disc->setGenre(QStringLiteral("Rock & Roll"), false);

    AddMedium dialog(disc.get());
    RelatedMedia::Dialog seen { &dialog };
    QVERIFY(seen.open(QSize(900, 500)));
    // Only what fits into the disc.
    QCOMPARE(EditorTest::sorted(seen.shown()), (QStringList { "Plain", "abcdef", "x abc", "xabcx" }));
    QSignalSpy errors(&dialog, &VDialog::error);

    // What the editor held while it was open, copied out because the checks run after it has
    // closed. If no editor comes, the kind stays empty and the ids stay 0, and the comparisons
    // below fail.
    struct Seen
    {
        int mode = -1;
        QString kind;
        unsigned manufacturer = 0;
        QString manufacturerName;
        unsigned genre = 0;
        QString genreName;
        bool resultModelUnchanged = false;
    } editorSaw;
    // Compared twice: the count must be the same while the new medium is being edited, and one
    // higher after it is saved, here 4 and then 5.
    const int rowsBefore = seen.results()->rowCount();
    SorvTest::DialogAnswerer answerer;
    // A question about the manufacturer or genre would mean a look-up lost them.
    answerer.setRejectUnexpected(true);
    // The answers are laid down before the button is pressed, as the editor opens and closes
    // within that press.
    answerer.answerWith([&](QWidget* widget) {
        auto* editor = qobject_cast<EditMedium*>(widget);
        if (!editor || !editor->medium())
            return;
        Medium* fresh = editor->medium();
        editorSaw = { editor->mode(), QString::fromLatin1(fresh->metaObject()->className()), fresh->manufacturer(),
                      fresh->manufacturerName(), fresh->genre(), fresh->genreName(),
                      seen.results()->rowCount() == rowsBefore };
        QTest::keyClicks(editor->findChild<QWidget*>(QStringLiteral("titleWidget"))->findChild<QLineEdit*>(),
                         QStringLiteral("Fresh Track"));
        editor->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        // A save that failed leaves the editor open: end it, so the test can tell.
        if (editor->isVisible())
            editor->reject();
    });
    seen.press("newButton");
    // One window in all: the kind of medium is not asked for, unlike in newFails(), where the
    // dialog has no parent medium and a chooser comes first.
    QCOMPARE(answerer.answered().size(), 1);

    QCOMPARE(editorSaw.mode, int(EditMedium::New));
    QCOMPARE(editorSaw.kind, QStringLiteral("EditorTestTrack"));
    QCOMPARE(editorSaw.manufacturer, 2u);
    QCOMPARE(editorSaw.manufacturerName, QStringLiteral("Beta Records"));
    QCOMPARE(editorSaw.genre, 1u);
    QCOMPARE(editorSaw.genreName, QStringLiteral("Rock & Roll"));
    QVERIFY(editorSaw.resultModelUnchanged);
    QVERIFY(errors.isEmpty());

    // Stored, and listed among the results.
    const unsigned fresh =
        m_catalogue.db->scalar(QStringLiteral("SELECT id FROM sorvanite_materials WHERE title='Fresh Track'")).toUInt();
    // toUInt() gives 0 when the query found no row, so 0 means that the track was not stored.
    QVERIFY(fresh != 0);
    QCOMPARE(m_catalogue.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE id=%1 AND"
                                              " materialtypesId=5 AND manufacturersId=2 AND genresId=1").arg(fresh)),
             1);
    // Storing the track must also enter the current user as its owner, once.
    QCOMPARE(m_catalogue.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE materialsId=%1"
                                              " AND usersId=%2").arg(fresh).arg(MediaTest::Me)),
             1);
    QCOMPARE(seen.results()->rowCount(), rowsBefore + 1);
    QVERIFY(dialog.isVisible());

    // Chosen for the disc: linked only when the disc is stored.
    QVERIFY(seen.click(QStringLiteral("Fresh Track")));
    seen.press("addButton");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Ok puts the track among the disc's children in memory, while the table of links is still
    // empty.
    QCOMPARE(RelatedMedia::titles(disc->childs()), QStringList { "Fresh Track" });
    QCOMPARE(RelatedMedia::links(m_catalogue), QStringList());
    QSignalSpy discErrors(disc.get(), &Medium::error);
    // value() gives an empty entry where the list has none, so the message can be built even if
    // the disc reported no error.
    QVERIFY2(disc->store(false, true), qPrintable(discErrors.value(0).value(0).toString()));
    QCOMPARE(RelatedMedia::links(m_catalogue), QStringList { QStringLiteral("3>%1").arg(fresh) });
}

void TestAddMedium::newFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");

    // A chooser that is closed without a choice gives the same message as a kind for which no
    // medium can be made.
    QTest::newRow("kind not chosen") << "" << "Could not add medium";
    QTest::newRow("kind makes no medium") << "Broken" << "Could not add medium";
    // Message texts are compared letter by letter, so the spelling here has to stay that of the
    // dialog.
    QTest::newRow("kind without editor") << "Sleeve" << "Could no get edit wigdet";
    // Nothing was typed, so nothing failed.
    QTest::newRow("editor cancelled") << "Track" << "";
}

void TestAddMedium::newFails()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);

    AddMedium dialog;
    RelatedMedia::Dialog seen { &dialog };
    QVERIFY(seen.open());
    const QStringList shown = seen.shown();
    // Taken before the button is pressed and compared at the end: none of these ways out may leave
    // a trace in the database.
    const QStringList before = m_catalogue.checksums();
    QSignalSpy errors(&dialog, &VDialog::error);

    QStringList offered;
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    answerer.answerWith([&](QWidget* widget) {
        auto* chooser = qobject_cast<QInputDialog*>(widget);
        // For another window nothing is noted, and the checks for the offered kinds fail on the
        // empty list.
        if (!chooser)
            return;
        offered = chooser->comboBoxItems();
        if (kind.isEmpty()) {
            chooser->reject();
            return;
        }
        chooser->setTextValue(kind);
        chooser->accept();
    });
    // The editor, when one opens.
    answerer.reject();
    seen.press("newButton");

    QVERIFY(offered.contains(QStringLiteral("Track")));
    QVERIFY(offered.contains(QStringLiteral("Sleeve")));
    // The answers are used in order. "Track" needs both, the chooser's and the editor's; the other
    // kinds stop after the chooser and leave the second unused.
    QCOMPARE(answerer.answered().size(), kind == QLatin1String("Track") ? 2 : 1);
    if (answerer.answered().size() == 2)
        QCOMPARE(answerer.answered().last().className, QStringLiteral("EditMedium"));
    QCOMPARE(errors.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(errors.first().first().toString(), message);
    QVERIFY(dialog.isVisible());
    QCOMPARE(seen.shown(), shown);
    QCOMPARE(m_catalogue.checksums(), before);
}

void TestAddMedium::geometryKept()
{
    {
        // In a block of its own, because the settings are looked at only after this dialog has
        // been destroyed.
        AddMedium first;
        QVERIFY(EditorTest::showExposed(&first));
        first.resize(640, 420);
        // The window system may apply a new size later, so the comparison is repeated until it
        // holds or time runs out.
        QTRY_COMPARE(first.size(), QSize(640, 420));
        QVERIFY(RelatedMedia::Dialog { &first }.waitForSearch());
    }
    QVERIFY(QSettings().contains(QStringLiteral("geometries/AddMediumGeometry")));
    AddMedium second;
    // Compared without showing the dialog: the constructor itself has to bring the kept size back.
    QCOMPARE(second.size(), QSize(640, 420));
}

QTEST_MAIN(TestAddMedium)
#include "tst_addmedium.moc"
