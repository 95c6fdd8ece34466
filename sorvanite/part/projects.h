#ifndef PROJECTS_H
#define PROJECTS_H

#include "ui_projects.h"

#include <vwidget.h>

#include <QModelIndex>

class MediaModel;
class Medium;
class Project;
class ProjectsModel;
class QCloseEvent;
class QSortFilterProxyModel;

// The projects window: the user's projects in a filtered list, the details
// and media of one project, and "Save" as the only write.
class Projects : public VWidget, public Ui::Projects
{
    Q_OBJECT

public:
    explicit Projects(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Projects() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void newProject();
    void store();
    void projectChanged(QModelIndex index);
    void resultSearch();
    void resultClear();
    void materialAdd();
    void materialRemove();
    void materialChanged(QModelIndex index);
    void filter(QString text);
    void clearProjectDetails();
    void help();

private:
    Medium* currentMedium() const;
    void showResult(Medium* medium);

    ProjectsModel* m_projectsModel = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    QModelIndex m_projectIndex;
    QModelIndex m_mediumIndex;
    Medium* m_pendingResult = nullptr;
    MediaModel* m_mediaModel = nullptr;
    Project* m_project = nullptr;
};

#endif
