#ifndef PROJECTSMODEL_H
#define PROJECTSMODEL_H

#include <QAbstractItemModel>
#include <QList>
#include <QSqlRecord>
#include <QStringList>

class Project;
class QAbstractItemView;
class QSqlDatabase;
class QTableView;

// The projects of one user as a flat one-column list, in the order they were
// added. Owns its projects and forwards their messages.
class ProjectsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit ProjectsModel(QObject* parent = nullptr);
    ~ProjectsModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    using QObject::parent;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Appends the projects of a user; 0 means the user of the database login.
    bool load(unsigned int user);
    bool reload();
    bool clear();
    bool addProject(Project* project);
    Project* addProject();
    bool addProject(QSqlRecord record);
    void connectProject(Project* project);
    Project* projectFromIndex(const QModelIndex& index) const;
    QModelIndex indexOfProject(Project* project) const;
    // Projects store themselves.
    bool store();
    void addItemDelegates(QAbstractItemView* view);
    void hideAndResizeColumns(QTableView* view);

    unsigned int userId() const { return m_userId; }

signals:
    void error(QString message);
    void warning(QString message);
    void information(QString message);

public slots:
    void errorByPass(QString message);
    void warningByPass(QString message);
    void informationByPass(QString message);
    void itemChanged(Project* project);

private:
    void findUser(QSqlDatabase db);
    bool readProjects(QSqlDatabase db);

    QList<Project*> m_projects;
    QStringList m_headers;
    unsigned int m_userId = 0;
};

#endif
