#include "editor/addmedium.h"

#include "editor/editmedium.h"
#include "model/currentuser.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/searchconditions.h"
#include "model/sqlconstraint.h"
#include "widgets/shownsortproxy.h"
#include "ui_addmedium.h"

#include <QSortFilterProxyModel>

AddMedium::AddMedium(Medium* parentMedium, QWidget* parent, Qt::WindowFlags flags)
    : VDialog(parent, flags)
{
    setup(parentMedium ? parentMedium->childs() : nullptr);
    m_parentMedium = parentMedium;
}

AddMedium::AddMedium(MediaModel* target, QWidget* parent, Qt::WindowFlags flags)
    : VDialog(parent, flags)
{
    setup(target);
}

AddMedium::AddMedium(QWidget* parent, Qt::WindowFlags flags)
    : VDialog(parent, flags)
{
    setup(nullptr);
}

AddMedium::~AddMedium()
{
    // Closing stores the geometry.
    close();
    m_ui->mediumView->setModel(nullptr);
    m_proxy->setSourceModel(nullptr);
    delete m_resultModel;
    m_resultModel = nullptr;
    delete m_ui;
}

void AddMedium::setup(MediaModel* target)
{
    m_target = target;
    m_userId = CurrentUser::id();

    m_ui = new Ui::AddMedium;
    m_ui->setupUi(this);

    // A target's kind of model searches only media that fit into it.
    m_resultModel = target ? target->createNewModel() : new MediaModel(static_cast<VQueryThread*>(nullptr), this);
    VAbstractItemModel::connectByPass(this, m_resultModel);

    m_proxy = new ShownSortProxy(m_ui->mediumView);
    m_proxy->setSourceModel(m_resultModel);
    m_proxy->setDynamicSortFilter(true);
    m_ui->mediumView->setModel(m_proxy);
    m_ui->mediumView->setSortingEnabled(true);
    m_resultModel->configureView(m_ui->mediumView);

    connect(m_ui->searchButton, &QAbstractButton::clicked, this, &AddMedium::search);
    connect(m_ui->mediumView, &QAbstractItemView::clicked, this, &AddMedium::indexChanged);
    connect(m_ui->newButton, &QAbstractButton::clicked, this, &AddMedium::newMedium);
    connect(m_ui->addButton, &QAbstractButton::clicked, this, &AddMedium::addMedium);
    connect(m_ui->cancelButton, &QAbstractButton::clicked, this, &AddMedium::reject);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &AddMedium::showMade);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &AddMedium::showMade);

    m_ui->newButton->setIcon(QStringLiteral("document-new"), QStringLiteral(":/icons/filenew.png"));
    setHelp(QStringLiteral("keyword:Add Medium"), m_ui->helpButton);

    search();
    loadGeometry();
}

Medium* AddMedium::selectedMedium() const
{
    if (!m_resultModel)
        return nullptr;
    return m_resultModel->mediumFromIndex(m_current);
}

void AddMedium::search()
{
    if (!m_resultModel)
        return;
    // The rows are about to change: a click on the old list names no medium
    // of the new one.
    m_current = QPersistentModelIndex();
    m_made = nullptr;
    m_resultModel->clear();

    QList<SqlConstraint> constraints;
    const QString title = m_ui->titleEdit->text();
    if (!title.isEmpty()) {
        SqlConstraint byTitle;
        byTitle.setConstraint(QStringLiteral("title LIKE ?"));
        byTitle.addBindValue(SearchConditions::containing(title));
        constraints.append(byTitle);
    }
    // The dialog's user is the current user: the search runs the cascade of
    // the search dock's default order, the own media first and the other
    // users' when those hold none.
    m_resultModel->load(constraints, QList<SearchPlugin*>(), 0, nullptr);
}

void AddMedium::indexChanged(QModelIndex index)
{
    m_current = m_proxy->mapToSource(index);
    m_made = nullptr;
}

void AddMedium::addMedium()
{
    Medium* medium = selectedMedium();
    if (!medium) {
        emit error(tr("Please select a medium!"));
        return;
    }
    if (m_parentMedium && holdsAlready(medium)) {
        emit error(tr("\"%1\" is in the list already: a medium holds another one only once.").arg(medium->title()));
        return;
    }
    if (m_target)
        m_target->addMedium(medium->copyMedium());
    accept();
}

bool AddMedium::holdsAlready(const Medium* medium) const
{
    if (!m_target || medium->id() == 0)
        return false;
    for (int row = 0; row < m_target->rowCount(); ++row) {
        const Medium* child = m_target->mediumFromIndex(m_target->index(row, 0));
        // One the user took off may come back: it is stored anew.
        if (child && child->id() == medium->id() && !child->markForRemovel())
            return true;
    }
    return false;
}

void AddMedium::takeParentKeys(Medium* medium) const
{
    medium->setManufacturer(m_parentMedium->manufacturer(), false);
    medium->setManufacturer(m_parentMedium->manufacturerName(), false);
    medium->setGenre(m_parentMedium->genre(), false);
    medium->setGenre(m_parentMedium->genreName(), false);
    // The parent as its open editor shows it: a label or genre typed there
    // is in the medium only once that editor saves, and a new parent has
    // none before.
    const EditMedium* editor = nullptr;
    for (QWidget* up = parentWidget(); up && !editor; up = up->parentWidget())
        editor = qobject_cast<const EditMedium*>(up);
    if (!editor || editor->medium() != m_parentMedium)
        return;
    const QString manufacturer = editor->shownValue("manufacturer").toString().trimmed();
    if (manufacturer != m_parentMedium->manufacturerName()) {
        medium->setManufacturer(0u, false);
        medium->setManufacturer(manufacturer, false);
    }
    const QString genre = editor->shownValue("genre").toString().trimmed();
    if (genre != m_parentMedium->genreName()) {
        medium->setGenre(0u, false);
        medium->setGenre(genre, false);
    }
}

void AddMedium::newMedium()
{
    if (!m_resultModel)
        return;
    Medium* medium = m_resultModel->newSpecialMedium(QString());
    if (!medium) {
        emit error(tr("Could not add medium"));
        return;
    }
    if (m_parentMedium)
        takeParentKeys(medium);
    // What was searched for and not found.
    const QString title = m_ui->titleEdit->text().trimmed();
    if (!title.isEmpty())
        medium->setTitle(title);

    EditMedium* editor = medium->editWidget(nullptr);
    if (!editor) {
        emit error(tr("Could no get edit wigdet"));
        return;
    }
    VObject::connectByPass(this, editor);
    editor->setNewMode(m_resultModel, medium, true);
    if (editor->exec() != QDialog::Accepted) {
        emit error(tr("Could not add medium!"));
    } else {
        // Ok then takes the medium just made, wherever the sorting puts it.
        m_current = m_resultModel->indexFromMedium(medium);
        m_made = medium;
        showMade();
    }
    delete editor;
}

void AddMedium::showMade()
{
    if (!m_made)
        return;
    // A search still running shows the rows it holds, the new one among
    // them, only as its next batch comes.
    const QModelIndex shown = m_proxy->mapFromSource(m_resultModel->indexFromMedium(m_made));
    if (!shown.isValid())
        return;
    m_made = nullptr;
    m_ui->mediumView->setCurrentIndex(shown);
    m_ui->mediumView->scrollTo(shown);
}
