/*
 * Shows a media model in a sortable table and runs the toolbar and context menu actions on its
 * current row. init builds the proxy, menus and actions and has to run before setResultset puts a
 * model in. A click reaches indexChanged, which maps it to the source model, keeps it in
 * currentIndex and enables what suits the medium; the actions then read currentIndex. Changes to
 * media schedule a prefix check in a thread of its own, and closing the panel offers unsaved media
 * for storing.
 */
#include "views/resultsummary.h"

#include "editor/editmedium.h"
#include "editor/mediumloandialog.h"
#include "editor/mediumownerdialog.h"
#include "model/currentuser.h"
#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "model/medium.h"
#include "model/mediumexport.h"
#include "views/checkmanufacturers.h"
#include "views/insertmanualmedia.h"
#include "views/shoppingcart.h"
#include "widgets/progressstatuswidget.h"
#include "widgets/shownsortproxy.h"

#include <vaction.h>
#include <vconnectionscope.h>
#include <vfileinfo.h>
#include <vfileservice.h>
#include <vobject.h>
#include <vtoolbar.h>

#include <QCloseEvent>
#include <QCursor>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalMapper>
#include <QSqlQuery>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QToolButton>

namespace {
// How long after a change the prefix check starts.
const int CheckDelay = 2000;
}

ResultSummary::ResultSummary(QList<MediaPlugin*> plugins, QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
    , mediaPlugins(plugins)
{
    setupUi(this);
    checkTimer = new QTimer(this);
    checkTimer->setSingleShot(true);
}

ResultSummary::~ResultSummary()
{
    // close() runs closeEvent, which still needs the model to offer the unsaved media, so it comes
    // before the deletions. It is left out when a close has already asked the user and the panel
    // was not shown again since.
    if (!closeHandled)
        close();

    // The proxy is detached first so that it never reads from a model being deleted.
    if (proxy)
        proxy->setSourceModel(nullptr);
    delete model;
    model = nullptr;
    delete proxy;
    proxy = nullptr;

    if (checkThread) {
        // A thread is never deleted while it runs: without a time limit.
        disconnect(checkThread, &CheckManufacturers::finished, this, &ResultSummary::stopCheckManufacturer);
        // With the finished signal disconnected, stopCheckManufacturer cannot clear or delete the
        // thread object while this code waits on it. A job still busy after the wait is cancelled;
        // quit() then ends the event loop and wait() blocks until the thread is done.
        checkThread->waitForIdle();
        if (checkThread->isBusy())
            checkThread->cancel();
        checkThread->quit();
        checkThread->wait();
        delete checkThread;
        checkThread = nullptr;
    }
    // Whoever receives the toolbar through addToolBar may give it another parent, so its deletion
    // is not left to this widget's child cleanup.
    delete toolBar.data();
}

void ResultSummary::init(ShoppingCart* newCart)
{
    cart = newCart;
    // Both mappers turn a plain triggered() into a call with a string: the translated kind for
    // addNew, the file id for openFile.
    kindMapper = new QSignalMapper(this);
    connect(kindMapper, SIGNAL(mapped(QString)), this, SLOT(addNew(QString)));
    fileMapper = new QSignalMapper(this);
    connect(fileMapper, SIGNAL(mapped(QString)), this, SLOT(openFile(QString)));

    newAction = new VAction(QStringLiteral("document-new"), QStringLiteral(":/icons/filenew.png"), tr("New"), this,
                            false);
    addSelectedAction = new VAction(QStringLiteral("insert-object"), QString(), tr("Add Selected"), this, false);
    editAction = new VAction(QStringLiteral("document-properties"), QString(), tr("Edit / Show Details"), this, false);
    buyAction = new VAction(tr("Buy"), this);
    exportAction = new VAction(QStringLiteral("document-export"), QStringLiteral(":/icons/fileexport.png"),
                               tr("Export"), this, false);
    loanAction = new VAction(tr("Loaning"), this);
    ownerAction = new VAction(QString(), QStringLiteral(":/icons/edituser.png"), tr("Owner Manager"), this, false);

    toolBar = new VToolBar(this);
    toolBar->setObjectName(QStringLiteral("resultSummaryToolbar"));
    newButton = new QToolButton(toolBar);
    // addWidget returns the action that stands for the button in the bar. setResultset needs it to
    // swap the button for the plain New action and back.
    newButtonEntry = toolBar->addWidget(newButton);
    newButton->setPopupMode(QToolButton::MenuButtonPopup);
    kindMenu = new QMenu(newButton);

    for (MediaPlugin* plugin : qAsConst(mediaPlugins)) {
        if (!plugin)
            continue;
        for (const QString& key : plugin->supportedMaterialTypes()) {
            // Only a translation of exactly two parts is used, and its first part is the name
            // shown. Names that differ just in case are listed once: after "Book", a "book" from
            // another plugin is skipped.
            const QStringList translated = plugin->translateMaterialType(key);
            if (translated.size() != 2)
                continue;
            if (!kindNames.contains(translated.first(), Qt::CaseInsensitive))
                kindNames << translated.first();
        }
    }

    for (VAction* action : { addSelectedAction, editAction, buyAction, exportAction, loanAction, ownerAction })
        toolBar->addAction(action);
    emit addToolBar(toolBar, Qt::TopToolBarArea);

    for (VAction* action : { addSelectedAction, editAction, buyAction, exportAction, loanAction, ownerAction })
        action->setEnabled(false);

    connect(newAction, SIGNAL(triggered()), kindMapper, SLOT(map()));
    // The empty string makes New ask for a medium without a special kind, just as fileNew does.
    kindMapper->setMapping(newAction, QString());
    connect(addSelectedAction, SIGNAL(triggered()), this, SLOT(addSelected()));
    connect(editAction, SIGNAL(triggered()), this, SLOT(edit()));
    connect(buyAction, SIGNAL(triggered()), this, SLOT(buy()));
    connect(exportAction, SIGNAL(triggered()), this, SLOT(exportMedias()));
    connect(loanAction, SIGNAL(triggered()), this, SLOT(loanManager()));
    connect(ownerAction, SIGNAL(triggered()), this, SLOT(ownerManager()));

    connect(tableView, SIGNAL(clicked(QModelIndex)), this, SLOT(indexChanged(QModelIndex)));
    connect(tableView, SIGNAL(doubleClicked(QModelIndex)), this, SLOT(doubleClicked(QModelIndex)));
    connect(tableView, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(contextMenu(QPoint)));
    // The view reports clicks on rows only; one beside them clears the choice.
    tableView->viewport()->installEventFilter(this);
    tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    tableView->setSortingEnabled(true);

    // The view works on proxy indexes from here on. Each index taken from it has to go through
    // mapToSource before the model can use it.
    proxy = new ShownSortProxy(tableView);
    proxy->setDynamicSortFilter(true);
    tableView->setModel(proxy);

    // Read once here; indexChanged and followOwners compare owners with this value.
    currentUserId = CurrentUser::id();
}

// Takes over newModel and deletes the one shown before; null empties the table. The view's
// delegates and the kind menu are rebuilt for the new model.
void ResultSummary::setResultset(MediaModel* newModel)
{
    // Runs while the old model still exists: it clears currentIndex and disables the row actions,
    // so nothing refers to that model once it is deleted.
    indexChanged(QModelIndex());

    tableView->deleteDelegates();
    if (proxy)
        proxy->setSourceModel(nullptr);
    // The same model handed in again stays.
    if (model != newModel)
        delete model;
    model = nullptr;

    if (kindMenu) {
        // actions() returns a copy of the list, so entries can be removed and deleted inside the
        // loop.
        for (QAction* entry : kindMenu->actions()) {
            if (entry == newAction)
                continue;
            kindMenu->removeAction(entry);
            delete entry;
        }
    }

    model = newModel;
    if (model) {
        if (proxy)
            proxy->setSourceModel(model);
        model->configureView(tableView);
        model->hideAndResizeColumns(tableView);
        stretchTitleColumn();
        // The comparison is with the exact class name, so a model of a derived class with its own
        // meta object gets no kind entries, and its New button offers no choice.
        if (kindMenu && qstrcmp(model->metaObject()->className(), "MediaModel") == 0) {
            for (const QString& name : qAsConst(kindNames)) {
                QAction* entry = kindMenu->addAction(name);
                connect(entry, SIGNAL(triggered()), kindMapper, SLOT(map()));
                kindMapper->setMapping(entry, name);
            }
        }
    }

    if (newButton && toolBar) {
        newButton->setMenu(kindMenu);
        newButton->setDefaultAction(newAction);
        const QList<QAction*> shown = toolBar->actions();
        // A menu with fewer than two entries is no real choice, so the plain action replaces the
        // button: one kind gives a simple New, three kinds give the button with its drop-down. The
        // newcomer is inserted before the old entry is removed, because that entry marks the place
        // in the bar.
        if (kindMenu->actions().size() < 2 && shown.contains(newButtonEntry)) {
            toolBar->insertAction(newButtonEntry, newAction);
            toolBar->removeAction(newButtonEntry);
        } else if (kindMenu->actions().size() >= 2 && shown.contains(newAction)) {
            toolBar->insertAction(newAction, newButtonEntry);
            toolBar->removeAction(newAction);
        }
    }

    // The second call sees the new model, so Export is enabled at once if it has rows.
    indexChanged(QModelIndex());
}

void ResultSummary::stretchTitleColumn()
{
    // The titles take whatever width the other columns leave, also after the
    // window is resized; the other columns keep their widths.
    QHeaderView* header = tableView->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    // Without a model or a title column in the header's range, every column stays adjustable by
    // hand.
    const int title = model ? model->titleColumn() : -1;
    if (title >= 0 && title < header->count())
        header->setSectionResizeMode(title, QHeaderView::Stretch);
}

int ResultSummary::enableActions()
{
    return 0x1025 | Vormak::Reload;
}

// A refused save asks the user to reload the medium: the listed media read
// themselves again, each through the search's thread.
bool ResultSummary::reload(QString&)
{
    if (!model)
        return true;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (Medium* medium = model->mediumFromIndex(model->index(row, 0)))
            medium->reload();
    }
    return true;
}

// The file is not used, and the result is true whatever the user chooses in the dialog.
bool ResultSummary::save(QFile*, QString&)
{
    save();
    return true;
}

void ResultSummary::save()
{
    if (!model)
        return;
    // The dialog works on copies and returns at once when no listed medium is unsaved, so calling
    // this on every close does not bother the user needlessly.
    auto* dialog = new InsertManualMedia(this);
    VObject::connectByPass(this, dialog);
    dialog->setupMedia(model);
    dialog->exec();
    delete dialog;
}

bool ResultSummary::fileNew(QString&)
{
    addNew(QString());
    return true;
}

// An empty translatedType asks for a medium of no special kind. Without a model there is nothing
// to create one, which ends in the same error as a failed creation.
void ResultSummary::addNew(QString translatedType)
{
    Medium* medium = model ? model->newSpecialMedium(translatedType) : nullptr;
    if (!medium) {
        emit error(tr("Could not add medium"));
        return;
    }
    EditMedium* dialog = medium->editWidget(this);
    if (!dialog) {
        // No editor has taken the medium yet, so it has to be deleted here.
        delete medium;
        emit error(tr("Could no get edit wigdet"));
        return;
    }
    VObject::connectByPass(this, dialog);
    dialog->setNewMode(model, medium, true);
    if (dialog->exec() != QDialog::Accepted)
        emit error(tr("Could not add medium!"));
    delete dialog;
    startCheckManufacturerTimer();
}

void ResultSummary::addSelected()
{
    if (!model)
        return;
    Medium* medium = model->mediumFromIndex(currentIndex);
    if (!medium) {
        emit error(tr("Please select a medium"));
        return;
    }
    if (medium->edit(1, this)) {
        // The choice is dropped before the reload, after which the old index might stand for
        // another medium or none.
        indexChanged(QModelIndex());
        startCheckManufacturerTimer();
        model->reload();
    } else {
        emit error(tr("Could not store medium"));
    }
}

void ResultSummary::edit()
{
    if (!model)
        return;
    Medium* medium = model->mediumFromIndex(currentIndex);
    if (!medium) {
        emit error(tr("Please select a medium"));
        return;
    }
    if (medium->edit(0, this)) {
        // The editor has an owner page as well.
        followOwners(medium);
        indexChanged(QModelIndex());
        model->reload();
        startCheckManufacturerTimer();
    } else {
        emit error(tr("Could not store changes"));
    }
}

void ResultSummary::buy()
{
    if (!model || !currentIndex.isValid())
        return;
    Medium* medium = model->mediumFromIndex(currentIndex);
    if (medium && cart)
        cart->addMedium(medium);
}

// Expects an index of the view, not of the source model. An invalid one clears the choice, leaving
// only Export enabled if there are rows.
void ResultSummary::indexChanged(QModelIndex index)
{
    if (!model || !proxy)
        return;
    currentIndex = proxy->mapToSource(index);
    for (VAction* action : { addSelectedAction, editAction, buyAction, exportAction, loanAction, ownerAction })
        action->setEnabled(false);
    exportAction->setEnabled(model->rowCount() > 0);

    if (!currentIndex.isValid())
        return;
    Medium* medium = model->mediumFromIndex(currentIndex);
    if (!medium)
        return;
    buyAction->setEnabled(true);
    // A medium that is not stored yet can be added or bought, but it has no id that editing, loans
    // or owners could refer to.
    if (medium->id() == 0) {
        addSelectedAction->setEnabled(true);
        return;
    }
    // Only a medium listed under someone else can be added: with current user 3, a medium of user
    // 5 can, one of user 3 cannot.
    addSelectedAction->setEnabled(medium->user() != currentUserId);
    editAction->setEnabled(true);
    loanAction->setEnabled(true);
    ownerAction->setEnabled(true);
}

void ResultSummary::doubleClicked(QModelIndex)
{
    // The first click of the pair has already set currentIndex and the enabled states. Editing
    // goes first; a medium that cannot be edited, such as an unsaved one, is added instead.
    if (editAction && editAction->isEnabled())
        editAction->trigger();
    else if (addSelectedAction && addSelectedAction->isEnabled())
        addSelectedAction->trigger();
}

// Gives the selected rows as source indexes, which is what the model and the exporter work with;
// the list is empty when nothing is selected.
QList<QModelIndex> ResultSummary::selectedSourceRows() const
{
    QList<QModelIndex> rows;
    if (!proxy || !tableView->selectionModel())
        return rows;
    for (const QModelIndex& row : tableView->selectionModel()->selectedRows(0))
        rows << proxy->mapToSource(row);
    return rows;
}

void ResultSummary::contextMenu(QPoint pos)
{
    if (!model)
        return;
    // A right click chooses the row under the pointer just like a left click, so the actions in
    // the menu match that row. Beside the rows it clears the choice.
    indexChanged(tableView->indexAt(pos));

    QMenu* menu = new QMenu;
    model->addCustomContextItems(menu, selectedSourceRows());

    Medium* medium = currentIndex.isValid() ? model->mediumFromIndex(currentIndex) : nullptr;
    if (medium && !medium->files().isEmpty()) {
        QMenu* files = menu->addMenu(tr("Files"));
        for (const VFileInfo& file : medium->files()) {
            QAction* entry = files->addAction(file.name());
            connect(entry, SIGNAL(triggered()), fileMapper, SLOT(map()));
            // The mapping lasts as long as the entry: QSignalMapper forgets it when the entry is
            // deleted together with the menu.
            fileMapper->setMapping(entry, file.id());
        }
    }

    for (VAction* action : { newAction, addSelectedAction, editAction, buyAction, exportAction, loanAction, ownerAction })
        menu->addAction(action->actionWithText());

    menu->exec(QCursor::pos());
    delete menu;
}

void ResultSummary::exportMedias()
{
    if (!model || !proxy || !tableView)
        return;
    auto* exporter = new MediumExport(this);
    VObject::connectByPass(this, exporter);
    // Export is enabled without a chosen row, so the list of rows handed over can be empty.
    exporter->exportMedium(model, selectedSourceRows(), Medium::Table, QString(), QString());
    exporter->deleteLater();
}

// The loan or owner dialog of a medium, run modally.
template <class Dialog>
bool ResultSummary::runMediumDialog(Medium* medium)
{
    if (!medium)
        return false;
    auto* dialog = new Dialog(medium, this);
    VObject::connectByPass(this, dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    delete dialog;
    return accepted;
}

void ResultSummary::loanManager()
{
    // A missing medium is caught in runMediumDialog. Unlike after the owner dialog, the row's
    // owner is not looked up again.
    if (model)
        runMediumDialog<MediumLoanDialog>(model->mediumFromIndex(currentIndex));
}

void ResultSummary::ownerManager()
{
    Medium* medium = model ? model->mediumFromIndex(currentIndex) : nullptr;
    if (runMediumDialog<MediumOwnerDialog>(medium))
        followOwners(medium);
}

// A row shows the owner its medium was found under. When that user owns it no
// longer, the row follows the owners it has now: the current user when one
// of them, else the first of them, else nobody.
void ResultSummary::followOwners(Medium* medium)
{
    if (!medium || medium->id() == 0)
        return;
    QList<unsigned int> owners;
    {
        // The block ends the use of the connection before the medium is changed. The query is
        // declared after the connection and so is destroyed before it, as Qt requires. If the
        // connection or the query fails, the row keeps the owner it shows.
        VConnectionScope connection;
        if (!connection.isOpen())
            return;
        QSqlQuery query(connection.db());
        query.prepare(QStringLiteral("SELECT usersId FROM sorvanite_userownmaterials WHERE materialsId=? "
                                     "ORDER BY usersId"));
        query.addBindValue(medium->id());
        if (!query.exec())
            return;
        while (query.next())
            owners << query.value(0).toUInt();
    }
    if (owners.contains(medium->user()))
        return;
    // With owners 2, 5 and 9 and a row still showing 7, current user 5 gives 5, while current user
    // 4 gives 2, the lowest id because of the sorting. An empty list gives 0, for nobody.
    medium->setUser(owners.contains(currentUserId) ? currentUserId : owners.value(0, 0));
}

void ResultSummary::startCheckManufacturer()
{
    // One check at a time: a start that comes while another is running is dropped, not queued.
    if (checkThread)
        return;
    // The answer decides only whether the results are sent; the check itself runs either way.
    const bool consent = CheckManufacturers::consent(this, "ResultSummary");
    // The question runs an event loop in which an earlier start may have come.
    if (checkThread)
        return;

    auto* progress = new ProgressStatusWidget(this);
    checkThread = new CheckManufacturers(this);
    connect(checkThread, &CheckManufacturers::setStep, progress, &ProgressStatusWidget::setLabel);
    connect(checkThread, &CheckManufacturers::setOverallRange, progress,
            QOverload<int>::of(&ProgressStatusWidget::setRange));
    connect(checkThread, &CheckManufacturers::overallIncrease, progress, &ProgressStatusWidget::increaseValue);
    connect(checkThread, &CheckManufacturers::finished, progress, &ProgressStatusWidget::removeMe);
    connect(progress, &ProgressStatusWidget::canceled, checkThread, &CheckManufacturers::cancel);
    connect(checkThread, &CheckManufacturers::finished, this, &ResultSummary::stopCheckManufacturer);

    emit showStatusWidget(progress);

    // Connected before start(), since a started signal sent earlier would be lost and the thread
    // would sit idle.
    if (consent)
        connect(checkThread, &QThread::started, checkThread, &CheckManufacturers::runChecksAndSendData);
    else
        connect(checkThread, &QThread::started, checkThread, &CheckManufacturers::runChecks);
    checkThread->start(QThread::InheritPriority);
}

void ResultSummary::stopCheckManufacturer()
{
    if (!checkThread)
        return;
    CheckManufacturers* thread = checkThread;
    // Cleared first, so a repeated call returns at once. The cancel comes before the wait to let a
    // job that is still running end early instead of holding up this thread.
    checkThread = nullptr;
    thread->cancel();
    thread->quit();
    thread->wait();
    // This runs inside the thread object's own finished signal.
    thread->deleteLater();
}

void ResultSummary::openFile(QString uniqueId)
{
    if (uniqueId.isEmpty())
        return;
    VFileService service;
    // Without a file service the user is sent to the settings and has to open the file again; the
    // request is not remembered.
    if (!service.serviceLoaded()) {
        emit warning(tr("You have no file service selected right now. Please do that now and open the file again."));
        emit showSettings();
        return;
    }
    const VFileInfo file = service.info(uniqueId);
    if (!file.isValid()) {
        emit error(tr("No valid file selected"));
        return;
    }
    // A refused file says why.
    VObject::connectByPass(this, &service);
    if (service.open(file))
        emit information(tr("Opened %1").arg(file.name()));
    else
        emit error(tr("Could not open the file %1.").arg(file.name()));
}

void ResultSummary::closeEvent(QCloseEvent* event)
{
    // Saving comes first, while the model is still there. The flag then keeps the destructor from
    // asking about the same media again.
    save();
    closeHandled = true;
    VWidget::closeEvent(event);
}

void ResultSummary::showEvent(QShowEvent* event)
{
    // A panel shown again may gather new unsaved media, so the next close or the destructor has to
    // ask once more.
    closeHandled = false;
    VWidget::showEvent(event);
}

bool ResultSummary::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tableView->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
        // The event position is relative to the viewport, as indexAt expects. The event is passed
        // on in any case, so the view still handles the click itself.
        if (!tableView->indexAt(pos).isValid())
            indexChanged(QModelIndex());
    }
    return VWidget::eventFilter(watched, event);
}

void ResultSummary::startCheckManufacturerTimer()
{
    checkTimer->stop();
    QTimer::singleShot(CheckDelay, this, SLOT(startCheckManufacturer()));
}
