// The projects window with the add-medium dialog over a real catalogue.

#include "tst_relatedmediafixture.h"

#include <dialoganswerer.h>

#include "part/projects.h"

#include <QSignalSpy>

class TestProjectsAddMedium : public QObject
{
    Q_OBJECT

private slots:
    // The catalogue is set up once for the whole program, while init() puts it back to a known
    // content before each test.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void chosenMediaAreSaved();
    void cancelledSearchKeepsTheResult();

private:
    // Answers the next add-medium dialog by choosing the title and pressing
    // its add button, or by cancelling when the title is empty.
    void choose(SorvTest::DialogAnswerer& answerer, const QString& title);
    // Typing is enough, as "Garden" is the only project and a single match gets selected.
    void selectGarden(Projects& window);

    MediaTest::Catalogue m_catalogue;
};

void TestProjectsAddMedium::initTestCase()
{
    RelatedMedia::setUp(m_catalogue, QStringLiteral("projectsaddmedium"));
}

void TestProjectsAddMedium::cleanupTestCase()
{
    m_catalogue.tearDown();
}

void TestProjectsAddMedium::init()
{
    RelatedMedia::reset(m_catalogue);
    using namespace MediaTest;
    // The tests recognise the media by these ids: 2 is "xabcx", chosen as material, and 3 is
    // "ABC", chosen as the result.
    QVERIFY(RelatedMedia::addMedium(m_catalogue, 2, RelatedMedia::Track, QStringLiteral("xabcx"), Me));
    QVERIFY(RelatedMedia::addMedium(m_catalogue, 3, RelatedMedia::Disc, QStringLiteral("ABC"), Me));
    // Starts without a result and without media, so whatever a test finds later came from its own
    // saves.
    QVERIFY(m_catalogue.db->exec(QStringLiteral("INSERT INTO sorvanite_projects (id, name, usersId, description)"
                                                " VALUES (1, 'Garden', 7, '')")));
}

void TestProjectsAddMedium::choose(SorvTest::DialogAnswerer& answerer, const QString& title)
{
    // Has to be called before the click that opens the dialog. The title is captured by value
    // because the handler runs after choose() has returned.
    answerer.answerWith([title](QWidget* widget) {
        RelatedMedia::Dialog seen { widget };
        // The search must finish before a title can be clicked. A search that does not finish or a
        // title that is not found also ends in cancel, so the dialog does not stay open and the
        // test fails at its later checks.
        if (!seen.waitForSearch() || title.isEmpty() || !seen.click(title)) {
            seen.press("cancelButton");
            return;
        }
        seen.press("addButton");
    });
}

void TestProjectsAddMedium::selectGarden(Projects& window)
{
    QTest::keyClicks(window.filterEdit, QStringLiteral("Garden"));
    QCOMPARE(window.nameEdit->text(), QStringLiteral("Garden"));
}

void TestProjectsAddMedium::chosenMediaAreSaved()
{
    Projects window;
    window.show();
    selectGarden(window);
    SorvTest::DialogAnswerer answerer;

    choose(answerer, QStringLiteral("ABC"));
    QTest::mouseClick(window.resultSearchButton, Qt::LeftButton);
    choose(answerer, QStringLiteral("xabcx"));
    QTest::mouseClick(window.matAddButton, Qt::LeftButton);
    QCOMPARE(answerer.answered().size(), 2);
    // Two dialogs were answered but only one row was added: the result is kept apart from the
    // project's media.
    QCOMPARE(window.materialsView->model()->rowCount(), 1);

    QSignalSpy errors(&window, &VWidget::error);
    QTest::mouseClick(window.saveButton, Qt::LeftButton);
    // value() yields empty entries when the spy holds nothing, so the message can be built without
    // an error present.
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
    // Here count() returns the first value of the query, so 3 is the id of "ABC" and not a number
    // of rows.
    QCOMPARE(m_catalogue.count(QStringLiteral("SELECT resultId FROM sorvanite_projects WHERE id=1")), 3);
    QCOMPARE(m_catalogue.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_projectscollection"
                                              " WHERE projectsId=1 AND materialsId=2 AND comment=''")),
             1);
    // Reselected after the save, with the stored medium.
    QCOMPARE(window.nameEdit->text(), QStringLiteral("Garden"));
    QCOMPARE(window.materialsView->model()->rowCount(), 1);
}

void TestProjectsAddMedium::cancelledSearchKeepsTheResult()
{
    Projects window;
    window.show();
    selectGarden(window);
    SorvTest::DialogAnswerer answerer;

    choose(answerer, QStringLiteral("ABC"));
    QTest::mouseClick(window.resultSearchButton, Qt::LeftButton);
    // The empty title makes the handler cancel the second search.
    choose(answerer, QString());
    QTest::mouseClick(window.resultSearchButton, Qt::LeftButton);
    QCOMPARE(answerer.answered().size(), 2);
    QTest::mouseClick(window.saveButton, Qt::LeftButton);
    // The cancelled dialog must not overwrite the "ABC" picked before, so its id 3 is stored.
    QCOMPARE(m_catalogue.count(QStringLiteral("SELECT resultId FROM sorvanite_projects WHERE id=1")), 3);

    // Clearing the result stores none.
    QTest::mouseClick(window.resultClearButton, Qt::LeftButton);
    QTest::mouseClick(window.saveButton, Qt::LeftButton);
    // A cleared result is stored as NULL, not as the id 0.
    QVERIFY(m_catalogue.db->scalar(QStringLiteral("SELECT resultId FROM sorvanite_projects WHERE id=1")).isNull());
}

QTEST_MAIN(TestProjectsAddMedium)
#include "tst_projectsaddmedium.moc"
