/*
 * Runs the project window: a sorted, filtered list picks a project, its fields are copied into the
 * edit widgets, and Save copies them back and stores them. Rows reach the list from ProjectsModel
 * through a proxy, so an index from the list must be mapped before the model accepts it.
 * m_project, m_mediaModel and m_mediumIndex describe the open project. projectChanged() with an
 * invalid index resets them, and that must happen before the model deletes its projects.
 */
#include "part/projects.h"
#include "part/project.h"
#include "part/projectsmodel.h"

#include "editor/addmedium.h"
#include "model/mediamodel.h"
#include "model/medium.h"

#include <vobject.h>

#include <QCloseEvent>
#include <QRegExp>
#include <QSettings>
#include <QSortFilterProxyModel>

namespace {
const QString GeometryGroup = QStringLiteral("geometries");
}

Projects::Projects(QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
{
    setupUi(this);
    helpButton->setIcon(QStringLiteral("help-contents"), QStringLiteral(":/icons/help.png"));

    QSettings settings;
    settings.beginGroup(GeometryGroup);
    projectsSplitter->restoreState(settings.value(projectsSplitter->objectName()).toByteArray());
    settings.endGroup();

    connect(filterEdit, &QLineEdit::textChanged, this, &Projects::filter);
    connect(projectsList, &QListView::clicked, this, &Projects::projectChanged);
    connect(helpButton, &QPushButton::clicked, this, &Projects::help);
    connect(newButton, &QPushButton::clicked, this, &Projects::newProject);
    connect(saveButton, &QPushButton::clicked, this, &Projects::store);
    connect(resultSearchButton, &QPushButton::clicked, this, &Projects::resultSearch);
    connect(resultClearButton, &QPushButton::clicked, this, &Projects::resultClear);
    connect(materialsView, &QTableView::clicked, this, &Projects::materialChanged);
    connect(matAddButton, &QPushButton::clicked, this, &Projects::materialAdd);
    connect(matRemoveButton, &QPushButton::clicked, this, &Projects::materialRemove);
    resultSearchButton->setIcon(QStringLiteral("edit-find"), QStringLiteral(":/icons/find.png"));
    resultClearButton->setIcon(QStringLiteral("edit-clear"), QStringLiteral(":/icons/clear-left.png"));

    m_proxy = new QSortFilterProxyModel(this);
    projectsList->setModel(m_proxy);
    m_projectsModel = new ProjectsModel(this);
    // What a project tells besides its store's outcome (an earlier save
    // proved stored or not) is the window's message to the user.
    VObject::connectByPass(this, m_projectsModel);
    m_proxy->setSourceModel(m_projectsModel);
    m_proxy->setDynamicSortFilter(true);
    m_proxy->sort(0, Qt::AscendingOrder);
    m_proxy->setFilterKeyColumn(0);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);

    m_projectsModel->load(0);

    // An invalid index puts both panes into their empty, disabled state. projectChanged() uses the
    // proxy and the model, so neither call can move above their creation.
    projectChanged(QModelIndex());
    materialChanged(QModelIndex());
    filterEdit->setFocus();
}

Projects::~Projects()
{
    // close() saves the splitter through closeEvent(). Deselecting comes next because it needs the
    // proxy and the model, and because m_project must be dropped before the model deletes the
    // projects.
    close();
    projectChanged(QModelIndex());
    delete m_proxy;
    m_proxy = nullptr;
    delete m_projectsModel;
    m_projectsModel = nullptr;
}

void Projects::closeEvent(QCloseEvent* event)
{
    QSettings settings;
    settings.beginGroup(GeometryGroup);
    settings.setValue(projectsSplitter->objectName(), projectsSplitter->saveState());
    settings.endGroup();
    VWidget::closeEvent(event);
}

Medium* Projects::currentMedium() const
{
    return m_mediaModel ? m_mediaModel->mediumFromIndex(m_mediumIndex) : nullptr;
}

// Keeps the choice in m_pendingResult without touching the project; store() hands it over. A
// search or a clear that is never saved leaves the project's own result as it was.
void Projects::showResult(Medium* medium)
{
    m_pendingResult = medium;
    resultEdit->setMedium(medium);
}

void Projects::projectChanged(QModelIndex index)
{
    // projectFromIndex() answers null for an index of another model, so the proxy index is
    // translated first.
    m_projectIndex = m_proxy->mapToSource(index);
    projectsList->setCurrentIndex(index);
    projectTab->setEnabled(false);
    saveButton->setEnabled(false);
    materialsView->setEnabled(false);
    matAddButton->setEnabled(false);
    clearProjectDetails();

    m_project = m_projectsModel->projectFromIndex(m_projectIndex);
    if (!m_project)
        return;
    nameEdit->setText(m_project->name());
    showResult(m_project->resultMedium());
    descriptionEdit->setPlainText(m_project->description());
    m_mediaModel = m_project->materials();
    if (m_mediaModel) {
        materialsView->setModel(m_mediaModel);
        m_mediaModel->addItemDelegates(materialsView);
        m_mediaModel->hideAndResizeColumns(materialsView);
        materialsView->setEnabled(true);
    }
    projectTab->setEnabled(true);
    matAddButton->setEnabled(true);
    saveButton->setEnabled(true);
    nameEdit->setFocus();
}

// materialChanged() must run while m_project, m_mediaModel and commentEdit still belong to the old
// project, since it first hands the comment text to the medium being left. Clearing the editor
// earlier would pass on an empty comment, and resetting the pointers earlier would lose the text.
void Projects::clearProjectDetails()
{
    nameEdit->clear();
    showResult(nullptr);
    descriptionEdit->clear();
    materialChanged(QModelIndex());
    materialsView->setModel(nullptr);
    commentEdit->clear();
    m_project = nullptr;
    m_mediaModel = nullptr;
}

// Leaves one medium and enters another: the typed comment goes to the previous medium before
// m_mediumIndex moves on. An invalid index only leaves, with the comment editor empty and
// disabled.
void Projects::materialChanged(QModelIndex index)
{
    if (m_project) {
        if (Medium* previous = currentMedium())
            m_project->setComment(previous, commentEdit->toPlainText());
    }
    m_mediumIndex = index;
    materialsView->setCurrentIndex(index);
    matRemoveButton->setEnabled(false);
    commentEdit->setEnabled(false);
    commentEdit->clear();

    Medium* medium = m_project ? currentMedium() : nullptr;
    if (!medium)
        return;
    if (projectTab->isEnabled()) {
        matRemoveButton->setEnabled(true);
        commentEdit->setEnabled(true);
    }
    commentEdit->setPlainText(m_project->comment(medium));
}

// Closes the open project, then narrows the list to names containing the text. The text is
// escaped, so "C++" is searched literally, and an empty text shows every project. A single
// remaining row is opened at once.
void Projects::filter(QString text)
{
    projectChanged(QModelIndex());
    if (filterEdit->text() != text) {
        // Without the blocker, setText() would emit textChanged and enter filter() a second time.
        const QSignalBlocker quiet(filterEdit);
        filterEdit->setText(text);
    }
    m_proxy->setFilterRegExp(text.isEmpty() ? QString() : QRegExp::escape(text));
    if (m_proxy->rowCount() == 1) {
        const QModelIndex only = m_proxy->index(0, 0);
        projectsList->setCurrentIndex(only);
        projectChanged(only);
    }
}

void Projects::newProject()
{
    projectChanged(QModelIndex());
    // The project joins the list only in store(). Until then m_mediaModel stays null, so media can
    // be added only after the first save.
    m_project = new Project(m_projectsModel);
    nameEdit->setText(filterEdit->text());
    projectTab->setEnabled(true);
    saveButton->setEnabled(true);
    nameEdit->setFocus();
}

void Projects::store()
{
    if (!m_project)
        return;
    // Adding comes first so that the user id is set and the project's messages are connected
    // before it stores itself. After a failed store the project is already listed, and the next
    // Save does not add it again.
    if (!m_projectsModel->indexOfProject(m_project).isValid())
        m_projectsModel->addProject(m_project);
    m_project->setName(nameEdit->text());
    m_project->setResultMedium(m_pendingResult);
    m_project->setDescription(descriptionEdit->toPlainText());
    if (Medium* medium = currentMedium())
        m_project->setComment(medium, commentEdit->toPlainText());

    QString text;
    if (!m_project->store(&text)) {
        emit error(tr("Could not store project!\n%1").arg(text));
        return;
    }

    // reload() deletes every listed project, this one included. The name is therefore copied and
    // the project closed beforehand.
    const QString name = m_project->name();
    projectChanged(QModelIndex());
    m_projectsModel->reload();
    filter(name);
    QPersistentModelIndex stored;
    // The row is kept as a source index because proxy rows shift when the filter goes: row 0 under
    // the filter may be row 4 without it. Saving "Sea" while "Seaside" exists leaves two matches,
    // so no project is reopened through this index.
    if (m_proxy->rowCount() == 1)
        stored = m_proxy->mapToSource(m_proxy->index(0, 0));
    filter(QString());
    if (stored.isValid())
        projectChanged(m_proxy->mapFromSource(stored));
}

void Projects::resultSearch()
{
    AddMedium dialog(this);
    VObject::connectByPass(this, &dialog);
    if (dialog.exec() != QDialog::Accepted || !dialog.selectedMedium())
        return;
    Medium* copy = dialog.selectedMedium()->copyMedium();
    // Freed with the window unless a project takes it over first.
    if (copy && !copy->QObject::parent())
        copy->QObject::setParent(this);
    showResult(copy);
}

void Projects::resultClear()
{
    showResult(nullptr);
}

void Projects::materialAdd()
{
    if (!m_mediaModel)
        return;
    AddMedium* dialog = new AddMedium(m_mediaModel, this);
    VObject::connectByPass(this, dialog);
    dialog->exec();
    delete dialog;
}

void Projects::materialRemove()
{
    if (!m_mediaModel)
        return;
    if (Medium* medium = currentMedium())
        medium->setMarkForRemovel();
}

void Projects::help()
{
    emit showHelp(QStringLiteral("sorvanite/sect0010.html"));
}
