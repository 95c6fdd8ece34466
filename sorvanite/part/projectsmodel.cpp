/*
 * Keeps the projects of one user in a list and offers them as a flat model. load() and reload()
 * find the user id, read that user's rows and let a Project fill itself from each row. Every index
 * carries its Project pointer, which is why clear() invalidates persistent indexes before it
 * deletes anything. Plain indexes and Project pointers held elsewhere must be given up before
 * clear() or reload().
 */
#include "part/projectsmodel.h"
#include "part/project.h"

#include <vconnectionscope.h>

#include <QSqlQuery>
#include <QVariant>

namespace {
const QString TablePrefix = QStringLiteral("sorvanite");
}

ProjectsModel::ProjectsModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_headers { tr("Name") }
{
}

ProjectsModel::~ProjectsModel()
{
    clear();
}

QModelIndex ProjectsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid())
        return QModelIndex();
    if (column < 0 || column >= columnCount() || row < 0 || row >= m_projects.size())
        return QModelIndex();
    // The stored pointer is what projectFromIndex() casts back, so it must stay a Project*.
    return createIndex(row, column, m_projects.at(row));
}

QModelIndex ProjectsModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int ProjectsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_projects.size();
}

int ProjectsModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ProjectsModel::data(const QModelIndex& index, int role) const
{
    // The proxy of the projects window sorts and filters by the display role, its default, so the
    // project name decides both.
    if (role != Qt::DisplayRole)
        return QVariant();
    Project* project = projectFromIndex(index);
    return project ? QVariant(project->name()) : QVariant();
}

QVariant ProjectsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractItemModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= m_headers.size())
        return QVariant();
    return m_headers.at(section);
}

// Looks up the row of the database login. Without a match m_userId keeps its value, and the
// callers take 0 as "no user".
void ProjectsModel::findUser(QSqlDatabase db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id FROM ") + TablePrefix + QStringLiteral("_users WHERE userName=:userName"));
    query.bindValue(QStringLiteral(":userName"), db.userName());
    query.exec();
    if (query.next())
        m_userId = query.value(QStringLiteral("id")).toUInt();
}

bool ProjectsModel::readProjects(QSqlDatabase db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT * FROM ") + TablePrefix + QStringLiteral("_projects WHERE usersId=:usersId"));
    query.bindValue(QStringLiteral(":usersId"), m_userId);
    query.exec();
    bool outcome = true;
    while (query.next()) {
        // Connected and given its owner before it fills itself.
        Project* project = new Project(this);
        addProject(project);
        // A project that fails to load stays in the list and the loop goes on; the result only
        // tells that at least one failed.
        if (!project->load(query.record()))
            outcome = false;
    }
    return outcome;
}

bool ProjectsModel::load(unsigned int user)
{
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    // An id that is already known is used again: after load(7), load(0) reads the projects of user
    // 7 without asking for the login. Nothing is cleared here, so a second load() appends the same
    // rows again.
    if (user == 0) {
        if (m_userId == 0)
            findUser(connection.db());
    } else {
        m_userId = user;
    }
    if (m_userId == 0)
        return false;
    return readProjects(connection.db());
}

bool ProjectsModel::reload()
{
    // Clearing first keeps the old rows from being listed twice. If the connection or the user is
    // missing afterwards, the list stays empty.
    if (!clear())
        return false;
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    if (m_userId == 0)
        findUser(connection.db());
    if (m_userId == 0)
        return false;
    return readProjects(connection.db());
}

bool ProjectsModel::clear()
{
    emit layoutAboutToBeChanged();
    // Views and proxies keep indexes across a layout change; none may outlive its project.
    for (const QModelIndex& kept : persistentIndexList())
        changePersistentIndex(kept, QModelIndex());
    // The list is emptied before the projects are deleted, so a lookup during their destruction
    // finds no row with a dying pointer.
    const QList<Project*> projects = m_projects;
    m_projects.clear();
    qDeleteAll(projects);
    emit layoutChanged();
    return m_projects.isEmpty();
}

void ProjectsModel::connectProject(Project* project)
{
    connect(project, &Project::error, this, &ProjectsModel::errorByPass);
    connect(project, &Project::warning, this, &ProjectsModel::warningByPass);
    connect(project, &Project::information, this, &ProjectsModel::informationByPass);
    connect(project, &Project::changed, this, &ProjectsModel::itemChanged);
}

// Takes ownership and must be called once per project, as duplicates are not checked: a second
// entry would double its messages and make clear() delete it twice. Projects::store() asks
// indexOfProject() first for this reason.
bool ProjectsModel::addProject(Project* project)
{
    if (!project)
        return false;
    connectProject(project);
    project->setUsersId(m_userId);
    emit layoutAboutToBeChanged();
    m_projects.append(project);
    if (project->parent() != this)
        project->setParent(this);
    emit layoutChanged();
    return true;
}

Project* ProjectsModel::addProject()
{
    Project* project = new Project(this);
    addProject(project);
    return project;
}

bool ProjectsModel::addProject(QSqlRecord record)
{
    Project* project = new Project(this);
    // Added before loading, so messages sent while it fills itself are forwarded.
    addProject(project);
    return project->load(record);
}

Project* ProjectsModel::projectFromIndex(const QModelIndex& index) const
{
    // The model check guards the cast below, since a foreign index, such as one of a proxy, holds
    // a different internal pointer.
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.model() != this)
        return nullptr;
    return static_cast<Project*>(index.internalPointer());
}

QModelIndex ProjectsModel::indexOfProject(Project* project) const
{
    const int row = m_projects.indexOf(project);
    return row < 0 ? QModelIndex() : index(row, 0);
}

bool ProjectsModel::store()
{
    return false;
}

void ProjectsModel::addItemDelegates(QAbstractItemView*)
{
}

void ProjectsModel::hideAndResizeColumns(QTableView*)
{
}

void ProjectsModel::errorByPass(QString message)
{
    emit error(message);
}

void ProjectsModel::warningByPass(QString message)
{
    emit warning(message);
}

void ProjectsModel::informationByPass(QString message)
{
    emit information(message);
}

void ProjectsModel::itemChanged(Project* project)
{
    // A change in a project that is not listed is ignored. With one column, the first and last
    // changed cell are the same.
    const QModelIndex first = indexOfProject(project);
    if (!first.isValid())
        return;
    emit dataChanged(first, index(first.row(), columnCount() - 1));
}
