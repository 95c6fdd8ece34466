/*
 * Checks the list model behind the projects window against a real database, without any widgets.
 * Each test loads the projects of one user into a fresh model and then looks at rows, ownership,
 * forwarded signals or reloading. The model owns its Project objects and replaces them on reload,
 * so pointers taken from it hold only until then. User 7 is the login's user with two projects,
 * user 5 another one with a single project.
 */
#include "projectsfixture.h"

#include "part/project.h"
#include "part/projectsmodel.h"

#include "model/mediamodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

using namespace ProjectsTest;

namespace {

// Takes any item model, so the same helper reads the projects model and a sorting proxy on top of
// it, each in its own row order.
QStringList namesOf(const QAbstractItemModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data().toString();
    return names;
}

}

class TestProjectsModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadsTheProjectsOfAUser_data();
    void loadsTheProjectsOfAUser();
    void loginWithoutUserRow();
    void loadTwiceListsTwice();
    void projectsCarryTheirMedia();
    void shape();
    void renameMovesInSortedList();
    void addedProjectsAreOwnedAndForwarded();
    void modelTester();

private:
    // Runs as part of init(), after the database has been set up.
    void insertProjects();

    Database m_data;
};

void TestProjectsModel::init()
{
    m_data.setUp();
    insertProjects();
}

void TestProjectsModel::cleanup()
{
    m_data.tearDown();
}

void TestProjectsModel::insertProjects()
{
    QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO sorvanite_projects (id, name, usersId, description) VALUES"
                                           " (1, 'Orchard', 7, ''), (2, 'Shed', 5, ''), (3, 'Garden', 7, 'beds')")));
    // Project 2 has a medium as well, although it belongs to user 5.
    QVERIFY(m_data.db->exec(QStringLiteral("INSERT INTO sorvanite_projectscollection (projectsId, materialsId, comment)"
                                           " VALUES (3, 1, 'red'), (3, 2, ''), (2, 4, 'tools')")));
}

void TestProjectsModel::loadsTheProjectsOfAUser_data()
{
    QTest::addColumn<unsigned>("user");
    QTest::addColumn<unsigned>("userId");
    QTest::addColumn<QStringList>("names");

    // User 0 stands for the login's own user, and userId() afterwards gives the id it was resolved
    // to.
    QTest::newRow("the login's user") << 0u << Me << QStringList { "Orchard", "Garden" };
    QTest::newRow("a given user") << Other << Other << QStringList { "Shed" };
    // Having no projects is not an error: load() succeeds and the list stays empty.
    QTest::newRow("a user without projects") << 9u << 9u << QStringList();
}

void TestProjectsModel::loadsTheProjectsOfAUser()
{
    QFETCH(unsigned, user);
    QFETCH(unsigned, userId);
    QFETCH(QStringList, names);

    ProjectsModel model;
    QVERIFY(model.load(user));
    QCOMPARE(model.userId(), userId);
    // Both lists are sorted before comparing, as the test asks for no particular row order.
    QStringList loaded = namesOf(model);
    loaded.sort();
    QStringList expected = names;
    expected.sort();
    QCOMPARE(loaded, expected);
    // Loading must not leave the default connection open.
    QVERIFY(!defaultConnection().isOpen());
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.projectFromIndex(model.index(row, 0))->usersId(), userId);

    // A reload lists the same user's projects again, as new objects.
    Project* before = model.projectFromIndex(model.index(0, 0));
    // QPointer turns null when its object is deleted. That shows that reload() destroys the old
    // projects, after which "before" must not be used.
    QPointer<Project> watch(before);
    QVERIFY(model.reload());
    QCOMPARE(model.userId(), userId);
    loaded = namesOf(model);
    loaded.sort();
    QCOMPARE(loaded, expected);
    QVERIFY(!watch);
}

void TestProjectsModel::loginWithoutUserRow()
{
    // The projects still refer to user 7, so the foreign key checks are off while that user is
    // deleted.
    QVERIFY(m_data.db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    QVERIFY(m_data.db->exec(QStringLiteral("DELETE FROM sorvanite_users WHERE id=7")));
    QVERIFY(m_data.db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));

    ProjectsModel model;
    // The login cannot be resolved to a user, so load() fails, userId() stays 0 and a reload has
    // no user to work with either.
    QVERIFY(!model.load(0));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.userId(), 0u);
    QVERIFY(!model.reload());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!defaultConnection().isOpen());
}

void TestProjectsModel::loadTwiceListsTwice()
{
    ProjectsModel model;
    QVERIFY(model.load(0));
    QVERIFY(model.load(0));
    // load() appends and does not clear: two projects loaded twice make four rows. Rows 0 and 2
    // show the same project through two separate objects.
    QCOMPARE(model.rowCount(), 4);
    QVERIFY(model.projectFromIndex(model.index(0, 0)) != model.projectFromIndex(model.index(2, 0)));
    QCOMPARE(model.index(0, 0).data(), model.index(2, 0).data());

    QVERIFY(model.reload());
    // reload() replaces the list, which brings the four rows back to two.
    QCOMPARE(model.rowCount(), 2);
}

void TestProjectsModel::projectsCarryTheirMedia()
{
    ProjectsModel model;
    QVERIFY(model.load(0));
    Project* garden = nullptr;
    for (int row = 0; row < model.rowCount(); ++row) {
        Project* project = model.projectFromIndex(model.index(row, 0));
        if (project->name() == QLatin1String("Garden"))
            garden = project;
        else
            QCOMPARE(project->materials()->rowCount(), 0);
    }
    QVERIFY(garden);
    QCOMPARE(garden->id(), 3u);
    QCOMPARE(garden->description(), QStringLiteral("beds"));
    QCOMPARE(garden->materials()->rowCount(), 2);
    // Goes from the project to its row and back to an index, which must come out the same in
    // column 0.
    QCOMPARE(model.indexOfProject(garden), model.index(model.indexOfProject(garden).row(), 0));
    QCOMPARE(garden->parent(), &model);
}

void TestProjectsModel::shape()
{
    ProjectsModel model;
    QVERIFY(model.load(0));
    const QModelIndex first = model.index(0, 0);
    QVERIFY(first.isValid());
    // The list is flat: a project has no child rows and no parent index.
    QCOMPARE(model.rowCount(first), 0);
    QVERIFY(!model.parent(first).isValid());
    // There is one column and, with two projects, only rows 0 and 1; indexes beyond these are
    // invalid.
    QVERIFY(!model.index(0, 1).isValid());
    QVERIFY(!model.index(2, 0).isValid());
    QVERIFY(!model.index(-1, 0).isValid());
    QVERIFY(!model.index(0, 0, first).isValid());
    QVERIFY(!model.projectFromIndex(QModelIndex()));
    QVERIFY(!model.indexOfProject(nullptr).isValid());
    // Row headers count from 1 while rows count from 0.
    QCOMPARE(model.headerData(0, Qt::Vertical), QVariant(1));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QVERIFY(!model.headerData(1, Qt::Horizontal).isValid());
    // Names are offered for display only; changes go through the Project object.
    QVERIFY(!model.data(first, Qt::EditRole).isValid());
    QVERIFY(!(model.flags(first) & Qt::ItemIsEditable));
    QVERIFY(!model.store());
}

void TestProjectsModel::renameMovesInSortedList()
{
    ProjectsModel model;
    QVERIFY(model.load(0));
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    sorted.sort(0);
    QCOMPARE(namesOf(sorted), (QStringList { "Garden", "Orchard" }));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The proxy's row 0 need not be row 0 of the model, so the index is mapped back first.
    Project* garden = model.projectFromIndex(sorted.mapToSource(sorted.index(0, 0)));
    garden->setName(QStringLiteral("Yard"));
    QVERIFY(!changed.isEmpty());
    const QModelIndex row = model.indexOfProject(garden);
    QCOMPARE(changed.last().at(0).toModelIndex(), row);
    QCOMPARE(changed.last().at(1).toModelIndex(), row);
    // The proxy sorts again when it receives dataChanged. "Garden" renamed to "Yard" moves behind
    // "Orchard"; without the signal it would keep its old place.
    QCOMPARE(namesOf(sorted), (QStringList { "Orchard", "Yard" }));
}

void TestProjectsModel::addedProjectsAreOwnedAndForwarded()
{
    ProjectsModel model;
    QVERIFY(model.load(Other));
    QSignalSpy errors(&model, &ProjectsModel::error);
    QSignalSpy warnings(&model, &ProjectsModel::warning);
    QSignalSpy informations(&model, &ProjectsModel::information);

    // The cast picks the overload taking a pointer, as addProject() also accepts a record.
    QVERIFY(!model.addProject(static_cast<Project*>(nullptr)));
    Project* added = new Project;
    QVERIFY(model.addProject(added));
    // The project was created without a user or parent; adding it gives it the model's user and
    // makes the model its owner.
    QCOMPARE(added->usersId(), Other);
    QCOMPARE(added->parent(), &model);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.projectFromIndex(model.index(1, 0)), added);

    // The model passes the messages of its projects on, and the count of one shows that the error
    // is not forwarded twice.
    emit added->error(QStringLiteral("e"));
    emit added->warning(QStringLiteral("w"));
    emit added->information(QStringLiteral("i"));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("e"));
    QCOMPARE(warnings.first().first().toString(), QStringLiteral("w"));
    QCOMPARE(informations.first().first().toString(), QStringLiteral("i"));

    // A new project from the model can be stored and is listed after a reload.
    Project* created = model.addProject();
    QCOMPARE(created->usersId(), Other);
    created->setName(QStringLiteral("Pond"));
    QString error;
    QVERIFY2(created->store(&error), qPrintable(error));
    // Deletes "added" and "created", so neither pointer may be used from here on. The project
    // "added" was never stored and is missing from the new list, while "Pond" comes back from the
    // database.
    QVERIFY(model.reload());
    QStringList names = namesOf(model);
    names.sort();
    QCOMPARE(names, (QStringList { "Pond", "Shed" }));
    QVERIFY(model.clear());
    QCOMPARE(model.rowCount(), 0);
}

void TestProjectsModel::modelTester()
{
    ProjectsModel model;
    // Attached before the first load, so it watches the model's signals through loading, adding,
    // renaming, reloading and clearing, and reports an inconsistency as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(model.load(0));
    model.addProject()->setName(QStringLiteral("Pond"));
    model.projectFromIndex(model.index(0, 0))->setName(QStringLiteral("Meadow"));
    QVERIFY(model.reload());
    // An empty record describes no project and is refused.
    QVERIFY(model.addProject(QSqlRecord()) == false);
    QVERIFY(model.clear());
}

QTEST_MAIN(TestProjectsModel)
#include "tst_projectsmodel.moc"
