/*
 * Drives the projects window through simulated typing and clicks, then checks both what the window
 * shows and what the database holds. Each test starts from the five projects that init() inserts,
 * builds its own window and works through the filter, the list, the form and the save button.
 * Tests on failing or conflicting saves listen to the window's error signal and compare the exact
 * message. The expected names and counts rest on the rows from init(), so changing those rows
 * means changing the tests.
 */
#include "projectsfixture.h"
#include "settingssandbox.h"

#include "part/projects.h"

#include "model/mediamodel.h"
#include "model/medium.h"

#include <QSettings>
#include <QSignalSpy>

using namespace ProjectsTest;

// Qt Test runs init() and cleanup() around each test function, and around each data row of those
// with a _data() function. A test may therefore alter projects, settings or even the schema
// without preparing the ground for the next one.
class TestProjects : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void filterSelectsTheOnlyMatch_data();
    void filterSelectsTheOnlyMatch();
    void newProjectGetsMediaAfterFirstSave();
    void savedNameInsideAnotherLeavesNoSelection();
    void failingSaveAddsTheProjectOnce();
    void commentsAndRemovalsAreSaved();
    void projectRemovedElsewhereIsTold();
    void savedInTwoWindows_data();
    void savedInTwoWindows();
    void splitterIsRemembered();
    void help();

private:
    // Clicks the middle of the item as a user would, so that the view's own selection handling
    // runs.
    void click(QAbstractItemView* view, const QModelIndex& index);
    QStringList listed(Projects& window) const;

    // Held by pointer so that each test gets a new sandbox and cleanup() can end it at a set
    // moment.
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    Database m_data;
};

void TestProjects::init()
{
    // The sandbox comes first, since the windows read and write QSettings as soon as they are
    // built and closed.
    m_settings = std::make_unique<SorvTest::SettingsSandbox>(QStringLiteral("tst_projects"));
    m_data.setUp();
    // Project 2 belongs to user 5, the others to user 7, so the window lists four names. The last
    // two names belong together: read as a regular expression, "a+b.c[d]" would match "aab_cd" and
    // not itself, which shows whether the filter takes its text literally.
    QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO sorvanite_projects (id, name, usersId, description) VALUES"
                                           " (1, 'Garden 2', 7, ''), (2, 'Shed', 5, ''), (3, 'Garden', 7, 'beds'),"
                                           " (4, 'a+b.c[d]', 7, ''), (5, 'aab_cd', 7, '')")));
    // Only project 3, "Garden", has media: medium 1 with a comment and medium 2 with an empty one.
    QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO sorvanite_projectscollection (projectsId, materialsId, comment)"
                                           " VALUES (3, 1, 'red'), (3, 2, '')")));
}

void TestProjects::cleanup()
{
    // Undone in the reverse order of init(), so the settings sandbox outlives the database.
    m_data.tearDown();
    m_settings.reset();
}

void TestProjects::click(QAbstractItemView* view, const QModelIndex& index)
{
    // A failing check returns from this helper only; the calling test is marked as failed but runs
    // on.
    QVERIFY(index.isValid());
    // An item scrolled out of view has its rectangle outside the viewport, and the click would
    // miss it.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
}

// Reads the names through the view's own model, so the result has the filter and the sorting
// applied, in the order the user sees.
QStringList TestProjects::listed(Projects& window) const
{
    QStringList names;
    QAbstractItemModel* model = window.projectsList->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

void TestProjects::filterSelectsTheOnlyMatch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("shown");

    // Capitals sort before small letters, hence "Garden 2" ahead of "a+b.c[d]". Other tests rely
    // on this order when they click row 0 to get "Garden".
    QTest::newRow("nothing") << "" << QStringList { "Garden", "Garden 2", "a+b.c[d]", "aab_cd" } << "";
    QTest::newRow("two matches") << "gar" << QStringList { "Garden", "Garden 2" } << "";
    // The filter finds text inside a name: "DEN 2" is part of "Garden 2" but not of "Garden", so
    // one row is left and becomes selected.
    QTest::newRow("one match, any case") << "DEN 2" << QStringList { "Garden 2" } << "Garden 2";
    QTest::newRow("plus, dot and brackets are literal") << "a+b.c[d]" << QStringList { "a+b.c[d]" } << "a+b.c[d]";
    // "Shed" does exist in the table, but for user 5, so it must not turn up here.
    QTest::newRow("no match") << "Shed" << QStringList() << "";
}

void TestProjects::filterSelectsTheOnlyMatch()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    QFETCH(QString, shown);

    Projects window;
    window.show();
    // A selected project is dropped by any typing.
    window.filterEdit->setText(QStringLiteral("Garden 2"));
    // The full name "Garden 2" leaves one row, which is selected without a click. This gives the
    // following clear() a selection to drop.
    QVERIFY(window.projectTab->isEnabled());
    window.filterEdit->clear();
    QVERIFY(!window.projectTab->isEnabled());

    // With an empty string no key is sent, so the "nothing" row checks the state that clear() left
    // behind.
    QTest::keyClicks(window.filterEdit, typed);
    QCOMPARE(listed(window), names);
    QCOMPARE(window.nameEdit->text(), shown);
    QCOMPARE(window.projectTab->isEnabled(), !shown.isEmpty());
    QCOMPARE(window.saveButton->isEnabled(), !shown.isEmpty());
    QCOMPARE(window.matAddButton->isEnabled(), !shown.isEmpty());
    if (!shown.isEmpty())
        QCOMPARE(window.projectsList->currentIndex().data().toString(), shown);
}

void TestProjects::newProjectGetsMediaAfterFirstSave()
{
    Projects window;
    window.show();
    QTest::keyClicks(window.filterEdit, QStringLiteral("Pond"));
    // No project matches "Pond", so nothing is selected, and the new project takes the filter text
    // as its name.
    QTest::mouseClick(window.newButton, Qt::LeftButton);
    QCOMPARE(window.nameEdit->text(), QStringLiteral("Pond"));
    QVERIFY(window.projectTab->isEnabled());
    QVERIFY(window.saveButton->isEnabled());
    // Until the first save the project has no row that media could refer to: it can be saved, but
    // the media view has no model and adding is disabled.
    QVERIFY(!window.matAddButton->isEnabled());
    QVERIFY(!window.materialsView->model());

    window.descriptionEdit->setPlainText(QStringLiteral("fish"));
    QTest::mouseClick(window.saveButton, Qt::LeftButton);
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects WHERE name='Pond'"
                                         " AND usersId=7 AND description='fish'")),
             1);
    // Saving empties the filter, so the list shows the four earlier projects and the new one,
    // which is selected again.
    QCOMPARE(window.filterEdit->text(), QString());
    QCOMPARE(listed(window).size(), 5);
    QCOMPARE(window.nameEdit->text(), QStringLiteral("Pond"));
    QCOMPARE(window.projectsList->currentIndex().data().toString(), QStringLiteral("Pond"));
    QVERIFY(window.matAddButton->isEnabled());
    QVERIFY(window.materialsView->model());
}

void TestProjects::savedNameInsideAnotherLeavesNoSelection()
{
    Projects window;
    window.show();
    // Row 0 is "Garden", which sorts before "Garden 2".
    click(window.projectsList, window.projectsList->model()->index(0, 0));
    QCOMPARE(window.nameEdit->text(), QStringLiteral("Garden"));
    window.descriptionEdit->setPlainText(QStringLiteral("raised beds"));
    QTest::mouseClick(window.saveButton, Qt::LeftButton);

    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects WHERE id=3"
                                         " AND description='raised beds'")),
             1);
    QCOMPARE(window.filterEdit->text(), QString());
    QCOMPARE(listed(window).size(), 4);
    // The saved name "Garden" is also contained in "Garden 2" and so does not single out one row.
    // The window ends with no project selected and an empty form, although the description was
    // stored.
    QVERIFY(!window.projectsList->currentIndex().isValid());
    QVERIFY(!window.projectTab->isEnabled());
    QCOMPARE(window.nameEdit->text(), QString());
}

void TestProjects::failingSaveAddsTheProjectOnce()
{
    // From here on the server refuses each insert into the projects table, while the rows from
    // init() are already in place. The save thus fails in the database and not in a check of the
    // window.
    QVERIFY(m_data.db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sorvanite_projects FOR EACH ROW"
                                           " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'")));
    Projects window;
    window.show();
    QSignalSpy errors(&window, &VWidget::error);
    QTest::mouseClick(window.newButton, Qt::LeftButton);
    window.nameEdit->setText(QStringLiteral("Pond"));
    QTest::mouseClick(window.saveButton, Qt::LeftButton);
    // The second click tries the same unsaved project again. Adding it to the list on each attempt
    // would show "Pond" twice.
    QTest::mouseClick(window.saveButton, Qt::LeftButton);

    QCOMPARE(errors.size(), 2);
    // The spy keeps one argument list for each emission, so this is the text of the second
    // failure.
    QCOMPARE(errors.last().first().toString(),
             QStringLiteral("Could not store project!\nCould not update or insert project!"));
    QCOMPARE(window.nameEdit->text(), QStringLiteral("Pond"));
    QVERIFY(window.saveButton->isEnabled());
    QCOMPARE(listed(window).count(QStringLiteral("Pond")), 1);
    // Only the five rows from init() remain; neither attempt left anything behind.
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects")), 5);
}

void TestProjects::commentsAndRemovalsAreSaved()
{
    Projects window;
    window.show();
    QTest::keyClicks(window.filterEdit, QStringLiteral("garden"));
    // "garden" matches two projects, so none is selected by typing and the click is needed.
    click(window.projectsList, window.projectsList->model()->index(0, 0));
    QCOMPARE(window.nameEdit->text(), QStringLiteral("Garden"));
    QAbstractItemModel* media = window.materialsView->model();
    QVERIFY(media);
    QCOMPARE(media->rowCount(), 2);
    // A comment belongs to a medium, so with none chosen there is nothing to edit.
    QVERIFY(!window.commentEdit->isEnabled());

    // Which row holds which medium is the media model's business.
    auto rowOf = [&](unsigned id) {
        // The media view shows the MediaModel directly, without a proxy, so the rows found here
        // are valid for clicks in the view.
        MediaModel* model = qobject_cast<MediaModel*>(media);
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->mediumFromIndex(model->index(row, 0))->id() == id)
                return row;
        return -1;
    };
    // Both rows are looked up before anything is removed, as a removal could shift them.
    const int rose = rowOf(1);
    const int tulip = rowOf(2);
    QVERIFY(rose >= 0 && tulip >= 0);

    click(window.materialsView, media->index(rose, 1));
    QCOMPARE(window.commentEdit->toPlainText(), QStringLiteral("red"));
    QVERIFY(window.commentEdit->isEnabled());
    QVERIFY(window.matRemoveButton->isEnabled());
    window.commentEdit->setPlainText(QStringLiteral("white"));
    // Another medium keeps the typed comment in the project.
    click(window.materialsView, media->index(tulip, 1));
    QCOMPARE(window.commentEdit->toPlainText(), QString());
    // Removes the medium clicked last, the tulip, and leaves the edited rose in the project.
    QTest::mouseClick(window.matRemoveButton, Qt::LeftButton);
    QTest::mouseClick(window.saveButton, Qt::LeftButton);

    // The entries read project:medium:comment. "3:1:red" has become "3:1:white" and "3:2:" is
    // gone, both through the one save.
    QCOMPARE(m_data.collection(), QStringList { QStringLiteral("3:1:white") });
}

void TestProjects::projectRemovedElsewhereIsTold()
{
    Projects window;
    window.show();
    QSignalSpy errors(&window, &VWidget::error);
    QSignalSpy information(&window, &VWidget::information);
    QTest::keyClicks(window.filterEdit, QStringLiteral("garden"));
    click(window.projectsList, window.projectsList->model()->index(0, 0));
    QCOMPARE(window.nameEdit->text(), QStringLiteral("Garden"));
    // The media rows go first, so that none is left pointing at a project that no longer exists.
    QVERIFY(m_data.db->exec(QStringLiteral("DELETE FROM sorvanite_projectscollection WHERE projectsId=3")));
    QVERIFY(m_data.db->exec(QStringLiteral("DELETE FROM sorvanite_projects WHERE id=3")));

    window.descriptionEdit->setPlainText(QStringLiteral("raised beds"));
    QTest::mouseClick(window.saveButton, Qt::LeftButton);

    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(),
             QStringLiteral("Could not store project!\nCould not store the project \"Garden\": it no longer exists in "
                            "the catalogue; it has been removed elsewhere since it was loaded here. Nothing of this "
                            "save was stored. To keep it, create it again with \"New\"."));
    QVERIFY(information.isEmpty());
    // Checks the id and the name, as a save that fell back to inserting could bring the project
    // back under a new id.
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projects WHERE id=3 OR name='Garden'")), 0);
    // The window still holds the two media in memory; writing them would leave rows without a
    // project.
    QCOMPARE(m_data.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projectscollection WHERE projectsId=3")), 0);
    // The form keeps what the user typed.
    QCOMPARE(window.nameEdit->text(), QStringLiteral("Garden"));
    QCOMPARE(window.descriptionEdit->toPlainText(), QStringLiteral("raised beds"));
}

void TestProjects::savedInTwoWindows_data()
{
    QTest::addColumn<QString>("mine");    // the name typed here
    QTest::addColumn<QString>("refusal"); // empty: stored
    QTest::addColumn<QString>("stored");  // name|description of the row afterwards
    QTest::addColumn<QString>("shown");   // name|description the window shows afterwards

    // The name is left as loaded here, so only the description counts as changed. It joins the
    // other window's new name, and the form then shows "Orchard" too.
    QTest::newRow("renamed there, description here")
        << "Garden" << QString() << "Orchard|raised beds" << "Orchard|raised beds";
    // The loaded name "Garden" became "Orchard" there and "Park" here. The conflict in one field
    // stops the whole save: the row keeps "beds", although nobody else touched the description.
    QTest::newRow("renamed on both")
        << "Park"
        << "Could not store project!\nCould not store the project \"Park\": its field \"Name\" has been changed "
           "elsewhere since it was loaded here. Nothing of this save was stored."
        << "Orchard|beds" << "Park|raised beds";
}

// The same project open in two windows (two programs of one login): the one
// saved first renames it, the other changes its description and maybe the
// name too. Saved, the window shows the project as stored with both changes;
// refused, it says which field and keeps what the user typed.
void TestProjects::savedInTwoWindows()
{
    QFETCH(QString, mine);
    QFETCH(QString, refusal);
    QFETCH(QString, stored);
    QFETCH(QString, shown);

    Projects here;
    Projects there;
    // Both windows must load the project before either saves, otherwise the second would start
    // from the new name and no conflict could arise.
    for (Projects* window : { &here, &there }) {
        window->show();
        QTest::keyClicks(window->filterEdit, QStringLiteral("garden"));
        click(window->projectsList, window->projectsList->model()->index(0, 0));
        QCOMPARE(window->nameEdit->text(), QStringLiteral("Garden"));
    }
    // Listens to this window alone, since the save in the other one is only preparation.
    QSignalSpy errors(&here, &VWidget::error);
    there.nameEdit->setText(QStringLiteral("Orchard"));
    QTest::mouseClick(there.saveButton, Qt::LeftButton);

    here.nameEdit->setText(mine);
    here.descriptionEdit->setPlainText(QStringLiteral("raised beds"));
    QTest::mouseClick(here.saveButton, Qt::LeftButton);
    QCOMPARE(errors.size(), refusal.isEmpty() ? 0 : 1);
    if (!refusal.isEmpty())
        QCOMPARE(errors.first().first().toString(), refusal);
    // Looked up by id because the name differs between the cases.
    QCOMPARE(m_data.db->scalar(QStringLiteral("SELECT CONCAT(name, '|', description) FROM sorvanite_projects WHERE id=3"))
                 .toString(),
             stored);
    QCOMPARE(QStringLiteral("%1|%2").arg(here.nameEdit->text(), here.descriptionEdit->toPlainText()), shown);
    // Whether stored or refused, the save must neither drop nor double the project's media.
    QCOMPARE(m_data.collection(), (QStringList { QStringLiteral("3:1:red"), QStringLiteral("3:2:") }));
}

void TestProjects::splitterIsRemembered()
{
    // Declared outside the block because it is compared again after the window has been destroyed.
    QByteArray state;
    {
        Projects window;
        window.resize(600, 400);
        window.show();
        window.projectsSplitter->setSizes({ 150, 420 });
        // Taken before close(), which is the step expected to write this very state to the
        // settings.
        state = window.projectsSplitter->saveState();
        window.close();
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("geometries/projectsSplitter")).toByteArray(), state);
        // Changed after closing, so the state written on destruction can be told apart from the
        // one written by close().
        window.projectsSplitter->setSizes({ 400, 170 });
    }
    // Destroying the window saved the last layout again.
    QSettings settings;
    const QByteArray last = settings.value(QStringLiteral("geometries/projectsSplitter")).toByteArray();
    QVERIFY(last != state);

    Projects again;
    // The window is never shown, so the layout must already have been restored on construction.
    QCOMPARE(again.projectsSplitter->saveState(), last);
}

// The window opens no help itself; it emits showHelp with the page as its argument.
void TestProjects::help()
{
    Projects window;
    QSignalSpy help(&window, &VWidget::showHelp);
    QTest::mouseClick(window.helpButton, Qt::LeftButton);
    QCOMPARE(help.size(), 1);
    QCOMPARE(help.first().first().toString(), QStringLiteral("sorvanite/sect0010.html"));
}

// The test class is defined in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestProjects)
#include "tst_projects.moc"
