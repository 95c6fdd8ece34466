// A disc's tracks as a user makes them: a new disc from the result table,
// its tracks made and picked in the small dialog of its track list, entries
// taken off, saves; then what the catalogue holds, and what the result
// table, View → Reload, the editor opened again and another user's program
// show of it. Some rows bring the store what the small dialog never makes:
// a track an older program linked twice, a track taken off and added again
// whose first save the server refused, a track picked before the disc's
// tracks had come, another user's link of the track picked here.

#include "discsfixture.h"

#include <dialoganswerer.h>
#include <querythreads.h>

#include "editor/addmedium.h"
#include "editor/editmedium.h"
#include "editor/mediumchildswidget.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "views/resultsummary.h"

#include <vlistaddbutton.h>
#include <vlistremovebutton.h>
#include <vpartmainwindow.h>
#include <vquerythread.h>
#include <vtableview.h>

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSqlQuery>
#include <QTabWidget>

using DiscsTest::Fixture;
using SorvTest::DialogAnswerer;

namespace {

const unsigned Me = 7;
const unsigned Bob = 9;

// What the window shows when the server refuses a track's place.
const QString RefusedText = QStringLiteral("Could not store child model!");
// A lock of the test's own session that the search's thread waits for
// before it reads the found disc's tracks.
const QString HeldTracks = QStringLiteral("disctracks_held");

QLineEdit* field(QWidget* editor, const char* widget)
{
    QWidget* holder = editor->findChild<QWidget*>(QLatin1String(widget));
    return holder ? holder->findChild<QLineEdit*>() : nullptr;
}

QPushButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

// The row of a view that shows title in some column; invalid when none does.
QModelIndex rowShowing(QAbstractItemView* view, const QString& title, bool skipTakenOff = false)
{
    QAbstractItemModel* model = view->model();
    auto* children = qobject_cast<MediaModel*>(model);
    for (int row = 0; row < model->rowCount(); ++row) {
        if (skipTakenOff && children && children->mediumFromIndex(model->index(row, 0))->markForRemovel())
            continue;
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->index(row, column).data().toString() == title)
                return model->index(row, column);
        }
    }
    return QModelIndex();
}

// The disc editor's page of tracks, as a user opens it.
void showTracksPage(QWidget* editor)
{
    auto* pages = editor->findChild<QTabWidget*>(QStringLiteral("lowerTabWidget"));
    pages->setCurrentWidget(editor->findChild<MediumChildsWidget*>());
}

void clickOn(QAbstractItemView* view, const QModelIndex& index)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// The entries of a disc's list that are not taken off, as "title@link".
QStringList listed(Medium* disc)
{
    QStringList out;
    MediaModel* tracks = disc ? disc->childs() : nullptr;
    for (int row = 0; tracks && row < tracks->rowCount(); ++row) {
        const Medium* track = tracks->mediumFromIndex(tracks->index(row, 0));
        if (!track->markForRemovel())
            out << QStringLiteral("%1@%2").arg(track->title()).arg(track->materialHasMaterialsId());
    }
    out.sort();
    return out;
}

// Under X, for the eye, when SORVANITE_TRACKS_SCREENSHOT names a file prefix.
void screenshot(QWidget* shown, const QString& name)
{
    const QString target = qEnvironmentVariable("SORVANITE_TRACKS_SCREENSHOT");
    if (target.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QCoreApplication::processEvents();
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(target + QLatin1Char('-') + name + QStringLiteral(".png")));
}

}

class TestDiscTracks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void tracksAsStored_data();
    void tracksAsStored();

private:
    // One editor session on the disc: its steps, then Ok. `seen` gets a line
    // per track made ("title|label|genre -> selected") and per refusal.
    void runSession(EditMedium* editor, unsigned disc, const QStringList& steps, QStringList& seen);
    // Ok on the editor while the server refuses every place of a track: the
    // editor stays open, nothing of the save is stored, and `seen` gets the
    // message shown.
    void okRefused(EditMedium* editor, unsigned disc, QStringList& seen);
    // The disc's links as stored, as "title@link", by title.
    QStringList stored(unsigned disc);
    // A further link of the disc to the track titled title, with a place,
    // written on a connection of its own. Without a place given, the one
    // after the place of the track's first link.
    void linkOnTheSide(unsigned disc, const QString& title, const QVariantList& place = {});

    Fixture fixture;
    VQueryThread* thread = nullptr;
    QString bobLogin;
    std::unique_ptr<DialogAnswerer> answerer;
};

void TestDiscTracks::initTestCase()
{
    fixture.setUp(QStringLiteral("disctracks"));
    // An edit through the result list starts the manufacturers' check two
    // seconds later; on a slow machine its question came up within a row.
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);
    thread = SorvTest::startedThread();
    QVERIFY(thread);
    bobLogin = fixture.db->addAccount(QStringLiteral("bob"));
    QVERIFY(!bobLogin.isEmpty());
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) "
                                            "VALUES (%1, 'Bob', 'B', '%2', '')").arg(Bob).arg(bobLogin)));
}

void TestDiscTracks::cleanupTestCase()
{
    SorvTest::stopThread(thread);
    fixture.tearDown();
}

void TestDiscTracks::init()
{
    fixture.clearMedia();
}

void TestDiscTracks::cleanup()
{
    QSqlQuery release(fixture.db->admin());
    release.exec(QStringLiteral("DO RELEASE_LOCK('%1')").arg(HeldTracks));
}

QStringList TestDiscTracks::stored(unsigned disc)
{
    // A link with other than one place shows its count and matches no entry.
    return fixture.db->column(
        QStringLiteral("SELECT CONCAT(m.title, '@', l.id, IF(COUNT(o.id)=1, '', CONCAT(' with places: ', COUNT(o.id)))) "
                       "FROM sorvanite_materialhasmaterials l JOIN sorvanite_materials m ON m.id=l.hasMaterialsId "
                       "LEFT JOIN cds_ondisc o ON o.materialhasmaterialsId=l.id WHERE l.materialsId=%1 GROUP BY l.id "
                       "ORDER BY m.title, l.id")
            .arg(disc));
}

void TestDiscTracks::linkOnTheSide(unsigned disc, const QString& title, const QVariantList& place)
{
    const QString track = QStringLiteral("(SELECT id FROM sorvanite_materials WHERE title='%1')").arg(title);
    const QString values = place.isEmpty()
        ? QStringLiteral("SELECT l.id, o.disc, o.side, o.number + 1 FROM sorvanite_materialhasmaterials l, cds_ondisc o "
                         "WHERE l.materialsId=%1 AND l.hasMaterialsId=%2 AND o.materialhasmaterialsId=(SELECT MIN(id) "
                         "FROM sorvanite_materialhasmaterials WHERE materialsId=%1 AND hasMaterialsId=%2) "
                         "ORDER BY l.id DESC LIMIT 1").arg(disc).arg(track)
        : QStringLiteral("SELECT MAX(id), %3, NULL, %4 FROM sorvanite_materialhasmaterials WHERE materialsId=%1 AND "
                         "hasMaterialsId=%2").arg(disc).arg(track).arg(place.value(0).toUInt()).arg(place.value(1).toUInt());
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasmaterials (materialsId, hasMaterialsId) "
                                            "VALUES (%1, %2)").arg(disc).arg(track)));
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO cds_ondisc (materialhasmaterialsId, disc, side, number) %1")
                                 .arg(values)));
}

void TestDiscTracks::tracksAsStored_data()
{
    // In an editor session "new:T", "pick:T", "remove:T"; "other:T" another
    // user links the track T to the disc where this user's new entry of it
    // stands; "refused" the server refuses the Ok, and the session goes on;
    // "tracks come" the disc's tracks held back come now. "save" ends a
    // session. Between sessions, "older:T" links T once more, as an older
    // program did, and a search finds the disc again; "found, tracks held"
    // a search finds the disc, its tracks held back on the way.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("refused");  // the tracks the small dialog refused to add
    QTest::addColumn<QStringList>("expected"); // the disc's tracks as stored at the end

    const QString one = QStringLiteral("Track One");
    const QString two = QStringLiteral("Track Two");
    const QString three = QStringLiteral("Track Three");
    QTest::newRow("three tracks made") << QStringList { "new:" + one, "new:" + two, "new:" + three, "save" }
                                       << QStringList {} << QStringList { one, three, two };
    // As the user did: after the third New the first row was an earlier track.
    QTest::newRow("an earlier track picked again")
        << QStringList { "new:" + one, "new:" + two, "new:" + three, "pick:" + two, "save" } << QStringList { two }
        << QStringList { one, three, two };
    QTest::newRow("picked again after the save")
        << QStringList { "new:" + one, "new:" + two, "save", "pick:" + one, "save" } << QStringList { one }
        << QStringList { one, two };
    QTest::newRow("an entry taken off") << QStringList { "new:" + one, "new:" + two, "new:" + three, "save",
                                                         "remove:" + two, "save" }
                                        << QStringList {} << QStringList { one, three };
    QTest::newRow("taken off and added again")
        << QStringList { "new:" + one, "new:" + two, "save", "remove:" + two, "pick:" + two, "save" }
        << QStringList {} << QStringList { one, two };
    QTest::newRow("linked twice before, one taken off")
        << QStringList { "new:" + one, "new:" + two, "save", "older:" + two, "remove:" + two, "save" }
        << QStringList {} << QStringList { one, two };
    // The refused save gives the entry taken off back at the end of the list,
    // after the one added again.
    QTest::newRow("taken off and added again, the first Ok refused")
        << QStringList { "new:" + one, "new:" + two, "save", "remove:" + two, "pick:" + two, "refused", "save" }
        << QStringList {} << QStringList { one, two };
    QTest::newRow("linked twice before, both taken off, added again, the first Ok refused")
        << QStringList { "new:" + one, "new:" + two, "save", "older:" + two, "remove:" + two, "remove:" + two,
                         "pick:" + two, "refused", "save" }
        << QStringList {} << QStringList { one, two };
    // The list is not complete yet when the small dialog looks at it.
    QTest::newRow("picked before the disc's tracks came")
        << QStringList { "new:" + one, "new:" + two, "save", "found, tracks held", "pick:" + two, "tracks come",
                         "save" }
        << QStringList {} << QStringList { one, two };
    QTest::newRow("picked here, linked by another user meanwhile")
        << QStringList { "new:" + one, "new:" + two, "save", "remove:" + two, "save", "pick:" + two, "other:" + two,
                         "save" }
        << QStringList {} << QStringList { one, two };
}

void TestDiscTracks::okRefused(EditMedium* editor, unsigned disc, QStringList& seen)
{
    const QStringList before = stored(disc);
    QVERIFY(fixture.db->exec(QStringLiteral("CREATE TRIGGER refuse_place BEFORE INSERT ON cds_ondisc FOR EACH ROW "
                                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no places today'")));
    auto dropped = qScopeGuard([this] { QVERIFY(fixture.db->exec(QStringLiteral("DROP TRIGGER refuse_place"))); });
    const int answered = answerer->answered().size();
    answerer->answerWith([](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click(); });
    QTest::mouseClick(button(editor, "okButton"), Qt::LeftButton);
    QVERIFY(answerer->waitForAnswered(answered + 1));
    seen << QStringLiteral("refused: %1").arg(answerer->answered().last().text);
    QVERIFY(editor->isVisible());
    QCOMPARE(stored(disc), before);
}

void TestDiscTracks::runSession(EditMedium* editor, unsigned disc, const QStringList& steps, QStringList& seen)
{
    // Whatever goes wrong, the editor ends: a test that fails must not wait.
    auto* list = editor->findChild<MediumChildsWidget*>();
    showTracksPage(editor);
    auto* tracks = list->findChild<VTableView*>();
    for (const QString& step : steps) {
        const QString title = step.section(QLatin1Char(':'), 1);
        if (step == QLatin1String("refused")) {
            okRefused(editor, disc, seen);
            continue;
        }
        if (step == QLatin1String("tracks come")) {
            const int before = tracks->model()->rowCount();
            QSqlQuery release(fixture.db->admin());
            QVERIFY(release.exec(QStringLiteral("DO RELEASE_LOCK('%1')").arg(HeldTracks)));
            QVERIFY(SorvTest::flushThread(thread, 3));
            QVERIFY(tracks->model()->rowCount() > before);
            continue;
        }
        if (step.startsWith(QLatin1String("other:"))) {
            // Where this user's entry not linked yet stands, as the other
            // user's program puts the same track.
            auto* children = qobject_cast<MediaModel*>(tracks->model());
            const Medium* added = nullptr;
            for (int row = 0; row < children->rowCount(); ++row) {
                const Medium* track = children->mediumFromIndex(children->index(row, 0));
                if (track->title() == title && track->materialHasMaterialsId() == 0 && !track->markForRemovel())
                    added = track;
            }
            QVERIFY(added);
            linkOnTheSide(disc, title, QVariantList { added->value(QStringLiteral("disc"), 0),
                                                      added->value(QStringLiteral("nr"), 0) });
            continue;
        }
        if (step.startsWith(QLatin1String("remove:"))) {
            const QModelIndex entry = rowShowing(tracks, title, true);
            if (!entry.isValid()) {
                seen << QStringLiteral("not listed: %1").arg(title);
                continue;
            }
            clickOn(tracks, entry);
            QTest::mouseClick(list->findChild<VListRemoveButton*>(), Qt::LeftButton);
            continue;
        }
        const bool making = step.startsWith(QLatin1String("new:"));
        answerer->answerWith([&, making, title](QWidget* dialog) {
            auto* small = qobject_cast<AddMedium*>(dialog);
            auto* view = dialog->findChild<VTableView*>(QStringLiteral("mediumView"));
            if (making) {
                QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("titleEdit")), title);
                QString made;
                answerer->answerWith([&](QWidget* trackEditor) {
                    screenshot(trackEditor, QStringLiteral("track-editor"));
                    made = QStringLiteral("%1|%2|%3").arg(field(trackEditor, "titleWidget")->text(),
                                                          field(trackEditor, "manufacturerWidget")->text(),
                                                          field(trackEditor, "genreWidget")->text());
                    // What the user sees as the track's own: its title.
                    field(trackEditor, "titleWidget")->setText(title);
                    QTest::mouseClick(button(trackEditor, "okButton"), Qt::LeftButton);
                    if (trackEditor->isVisible()) {
                        made += QStringLiteral(" not saved");
                        qobject_cast<QDialog*>(trackEditor)->done(QDialog::Rejected);
                    }
                });
                QTest::mouseClick(button(dialog, "newButton"), Qt::LeftButton);
                // The first search may still be filling the list.
                QTest::qWaitFor([&] { return view->currentIndex().isValid(); });
                const QModelIndex current = view->currentIndex();
                const QString shown =
                    current.isValid() ? current.sibling(current.row(), rowShowing(view, title).column()).data().toString()
                                      : QString();
                seen << QStringLiteral("%1 -> %2 (%3)").arg(made, small->selectedMedium() ? small->selectedMedium()->title()
                                                                                      : QStringLiteral("none"),
                                                           shown);
                screenshot(dialog, QStringLiteral("small-dialog"));
            } else if (QTest::qWaitFor([&] { return rowShowing(view, title).isValid(); })) {
                clickOn(view, rowShowing(view, title));
            } else {
                seen << QStringLiteral("not listed: %1").arg(title);
            }
            QTest::mouseClick(button(dialog, "addButton"), Qt::LeftButton);
            if (dialog->isVisible()) {
                // The window tells why, in a box over the small dialog.
                const int answered = answerer->answered().size();
                answerer->answerWith([](QWidget* box) {
                    screenshot(box, QStringLiteral("refused"));
                    qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
                });
                QVERIFY(answerer->waitForAnswered(answered + 1));
                seen << QStringLiteral("refused %1: %2").arg(title, answerer->answered().last().text);
                QTest::mouseClick(button(dialog, "cancelButton"), Qt::LeftButton);
            }
        });
        QTest::mouseClick(list->findChild<VListAddButton*>(), Qt::LeftButton);
    }
    screenshot(editor, QStringLiteral("disc-editor"));
    QTest::mouseClick(button(editor, "okButton"), Qt::LeftButton);
    if (editor->isVisible()) {
        seen << QStringLiteral("disc not saved");
        editor->done(QDialog::Rejected);
    }
}

void TestDiscTracks::tracksAsStored()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, expected);

    answerer = std::make_unique<DialogAnswerer>();
    answerer->setRejectUnexpected(true);
    VPartMainWindow main;
    main.resize(1000, 700);
    auto* table = new ResultSummary({ fixture.plugin }, &main);
    VObject::connectByPass(&main, table);
    table->init(nullptr);
    main.setCentralWidgetByPass(table);
    main.show();
    MediaModel* results = fixture.plugin->newModel(QStringLiteral("musicdevice"), thread);
    VAbstractItemModel::connectByPass(&main, results);
    table->setResultset(results);
    QVERIFY(results->load({}, {}, 0, nullptr));
    QVERIFY(SorvTest::flushThread(thread, 3));

    QStringList seen;
    QStringList expectedSeen;
    Medium* disc = nullptr;
    QStringList session;
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("new:")))
            expectedSeen << QStringLiteral("%1|Acme|Rock -> %1 (%1)").arg(step.mid(4));
        if (step.startsWith(QLatin1String("pick:")) && refused.contains(step.mid(5)))
            expectedSeen << QStringLiteral("refused %1: \"%1\" is in the list already: a medium holds another one only "
                                           "once.").arg(step.mid(5));
        if (step.startsWith(QLatin1String("older:"))) {
            // Found again by a search, the disc lists what the catalogue holds.
            QVERIFY(disc && session.isEmpty());
            linkOnTheSide(disc->id(), step.mid(6));
            QVERIFY(results->clear());
            QVERIFY(results->load({}, {}, 0, nullptr));
            QVERIFY(SorvTest::flushThread(thread, 3));
            QCOMPARE(results->rowCount(), 1);
            disc = results->mediumFromIndex(results->index(0, 0));
            // Its tracks come after it.
            QTRY_COMPARE(listed(disc), stored(disc->id()));
            continue;
        }
        if (step == QLatin1String("found, tracks held")) {
            QVERIFY(disc && session.isEmpty());
            QSqlQuery hold(fixture.db->admin());
            QVERIFY(hold.exec(QStringLiteral("SELECT GET_LOCK('%1', 0)").arg(HeldTracks)) && hold.first()
                    && hold.value(0).toInt() == 1);
            QVERIFY(results->clear());
            QVERIFY(results->load({}, {}, 0, nullptr));
            // Queued behind the search, before the reads its rows ask for.
            thread->execQuery(this, QStringLiteral("hold"), QStringLiteral("DO GET_LOCK('%1', 20)").arg(HeldTracks));
            QTRY_COMPARE(results->rowCount(), 1);
            disc = results->mediumFromIndex(results->index(0, 0));
            QCOMPARE(listed(disc), QStringList());
            continue;
        }
        if (step == QLatin1String("refused"))
            expectedSeen << QStringLiteral("refused: ") + RefusedText;
        if (step != QLatin1String("save")) {
            session << step;
            continue;
        }
        answerer->answerWith([&](QWidget* widget) {
            auto* editor = qobject_cast<EditMedium*>(widget);
            if (!disc) {
                // A new disc: its title, label and genre typed, not saved yet.
                field(editor, "titleWidget")->setText(QStringLiteral("Kind of Blue"));
                field(editor, "manufacturerWidget")->setText(QStringLiteral("Acme"));
                field(editor, "genreWidget")->setText(QStringLiteral("Rock"));
                auto* devices = editor->findChild<QComboBox*>(QStringLiteral("deviceEdit"));
                devices->setCurrentIndex(devices->findText(QStringLiteral("CD")));
            }
            runSession(editor, disc ? disc->id() : 0, session, seen);
        });
        if (!disc) {
            QMetaObject::invokeMethod(table, "addNew", Q_ARG(QString, QString()));
            QCOMPARE(results->rowCount(), 1);
            disc = results->mediumFromIndex(results->index(0, 0));
        } else {
            auto* view = table->findChild<VTableView*>(QStringLiteral("tableView"));
            QMetaObject::invokeMethod(table, "indexChanged", Q_ARG(QModelIndex, view->model()->index(0, 0)));
            QMetaObject::invokeMethod(table, "edit");
        }
        session.clear();
        QVERIFY(disc && disc->id() != 0);
        // What the catalogue holds, each track with one place, is what the list holds.
        QCOMPARE(listed(disc), stored(disc->id()));
    }
    QCOMPARE(seen, expectedSeen);
    QStringList titles;
    for (const QString& link : stored(disc->id()))
        titles << link.section(QLatin1Char('@'), 0, 0);
    QCOMPARE(titles, expected);
    const QStringList truth = stored(disc->id());

    // View → Reload, and the editor opened again from the list.
    QAction* reload = main.findChild<QAction*>(QStringLiteral("viewReloadAction"));
    QVERIFY(reload && reload->isEnabled());
    reload->trigger();
    QVERIFY(SorvTest::flushThread(thread, 3));
    QCOMPARE(listed(disc), truth);
    QStringList reopened;
    answerer->answerWith([&](QWidget* editor) {
        showTracksPage(editor);
        auto* list = editor->findChild<MediumChildsWidget*>()->findChild<VTableView*>();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            Medium* track = qobject_cast<MediaModel*>(list->model())->mediumFromIndex(list->model()->index(row, 0));
            reopened << QStringLiteral("%1@%2").arg(track->title()).arg(track->materialHasMaterialsId());
        }
        screenshot(editor, QStringLiteral("reopened"));
        QTest::keyClick(editor, Qt::Key_Escape);
    });
    auto* view = table->findChild<VTableView*>(QStringLiteral("tableView"));
    QMetaObject::invokeMethod(table, "indexChanged", Q_ARG(QModelIndex, view->model()->index(0, 0)));
    QMetaObject::invokeMethod(table, "edit");
    reopened.sort();
    QCOMPARE(reopened, truth);

    // Another user's program, on Bob's login, reads the disc afresh.
    fixture.db->configureDefault(bobLogin);
    {
        auto back = qScopeGuard([this] { fixture.db->configureDefault(); });
        std::unique_ptr<Medium> theirs(fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr));
        QVERIFY(theirs->load(disc->id(), Me));
        QCOMPARE(listed(theirs.get()), truth);
    }
    QCOMPARE(answerer->pending(), 0);
    for (const DialogAnswerer::Record& record : answerer->answered())
        QVERIFY2(record.failure.isEmpty(), qPrintable(QStringLiteral("%1: %2: \"%3\" %4")
                                                          .arg(record.className, record.failure, record.text,
                                                               record.informativeText)));
    answerer.reset();
}

QTEST_MAIN(TestDiscTracks)
#include "tst_disctracks.moc"
