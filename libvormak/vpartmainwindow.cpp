/*
 * Hosts one part in a main window: it builds the standard menus, starts the part, carries out what
 * the part asks for and takes everything down again in order. Requests arrive in the ByPass slots,
 * which init connects before it starts the part, and messages all pass through showMessage. The
 * document actions follow the central widget, whose bits refreshActions turns into enabled
 * entries. Closing the window, quitting the application and destroying the window all lead to
 * tearDown, which does its work once for each init.
 */
#include "vpartmainwindow.h"
#include "vaboutperson.h"
#include "vdependencyitem.h"
#include "vfiledialog.h"
#include "vlibrary.h"
#include "vobject.h"
#include "vopenfileexternal.h"
#include "vpart.h"
#include "vsettingsdialog.h"
#include "vsettingsmodelitem.h"
#include "vsetupwizard.h"
#include "vsetupwizardobject.h"
#include "vsqldatabase.h"
#include "vwidget.h"
#include "vxmlmodel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSqlError>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

// Written by storeWindowState and read by init; under another key a stored layout is no longer
// found.
static const char* const geometryKey = "mainWindow/geometry";
static const char* const stateKey = "mainWindow/state";

VPartMainWindow::VPartMainWindow(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
    Vormak::registerMetaTypes();
    setObjectName(QStringLiteral("vPartMainWindow"));
    buildMenus();
    // The first call creates the status bar.
    statusBar();
    // There is no central widget yet, so this disables every document action.
    refreshActions();
}

VPartMainWindow::~VPartMainWindow()
{
    // A window deleted without being closed still shuts its part down in order.
    tearDown();
}

QMenu* VPartMainWindow::addStandardMenu(const QString& title, const QString& objectName)
{
    QMenu* m = menuBar()->addMenu(title);
    m->setObjectName(objectName);
    registerMenu(m);
    // A widget can change what it allows without telling the window, so the entries are brought up
    // to date each time a menu opens.
    connect(m, &QMenu::aboutToShow, this, &VPartMainWindow::refreshActions);
    return m;
}

QAction* VPartMainWindow::addStandardAction(QMenu* m, const QString& text, const QString& objectName,
                                            const QString& themeIcon, QKeySequence::StandardKey key)
{
    QAction* a = m->addAction(text);
    a->setObjectName(objectName);
    if (!themeIcon.isEmpty())
        a->setIcon(QIcon::fromTheme(themeIcon));
    // setShortcuts takes all the key bindings the platform has for the standard key, not just the
    // first.
    if (key != QKeySequence::UnknownKey)
        a->setShortcuts(key);
    return a;
}

void VPartMainWindow::addSeparator(QMenu* m, const QString& objectName)
{
    m->addSeparator()->setObjectName(objectName);
}

// The object names given here are the keys by which menu() and entryNamed() find a place for a
// part's own entries. Changing one, its spelling included, makes requests that use it miss their
// menu or land at the end of it.
void VPartMainWindow::buildMenus()
{
    struct DocumentEntry
    {
        Vormak::Action action;
        const char* objectName;
        const char* themeIcon;
        QKeySequence::StandardKey key;
    };
    auto document = [this](QMenu* m, const QString& text, const DocumentEntry& e) {
        QAction* a = addStandardAction(m, text, QLatin1String(e.objectName), QLatin1String(e.themeIcon), e.key);
        m_documentActions.insert(e.action, a);
        // Copied out of the entry, which is a temporary of the call below and is gone by the time
        // the action is triggered.
        const Vormak::Action action = e.action;
        connect(a, &QAction::triggered, this, [this, action] { runDocumentAction(action); });
    };

    QMenu* file = addStandardMenu(tr("&File"), QStringLiteral("fileMenu"));
    document(file, tr("&New"), { Vormak::New, "fileNewAction", "document-new", QKeySequence::New });
    document(file, tr("&Open..."), { Vormak::Open, "fileOpenAction", "document-open", QKeySequence::Open });
    document(file, tr("&Save"), { Vormak::Save, "fileSaveAction", "document-save", QKeySequence::Save });
    document(file, tr("&Print..."), { Vormak::Print, "filePrintAction", "document-print", QKeySequence::Print });
    document(file, tr("&Close"), { Vormak::Close, "fileCloseAction", "document-close", QKeySequence::Close });
    addSeparator(file, QStringLiteral("fileMenuSeperatorBeforeExit"));
    QAction* exit = addStandardAction(file, tr("E&xit"), QStringLiteral("fileExitAction"),
                                      QStringLiteral("application-exit"), QKeySequence::Quit);
    // On macOS the roles move these entries into the application menu, whatever their translated
    // text says.
    exit->setMenuRole(QAction::QuitRole);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = addStandardMenu(tr("&Edit"), QStringLiteral("editMenu"));
    document(edit, tr("&Undo"), { Vormak::Undo, "editUndoAction", "edit-undo", QKeySequence::Undo });
    document(edit, tr("&Redo"), { Vormak::Redo, "editRedoAction", "edit-redo", QKeySequence::Redo });
    addSeparator(edit, QStringLiteral("editMenuSeperatorBeforeCut"));
    document(edit, tr("Cu&t"), { Vormak::Cut, "editCutAction", "edit-cut", QKeySequence::Cut });
    document(edit, tr("&Copy"), { Vormak::Copy, "editCopyAction", "edit-copy", QKeySequence::Copy });
    document(edit, tr("&Paste"), { Vormak::Paste, "editPasteAction", "edit-paste", QKeySequence::Paste });
    addSeparator(edit, QStringLiteral("editMenuSeperatorBeforeSetupWizard"));
    QAction* wizard = addStandardAction(edit, tr("Setup &Wizard..."), QStringLiteral("editSetupWizardAction"),
                                        QStringLiteral("tools-wizard"));
    // Started by hand, the wizard offers every set-up object, including those that are not needed
    // now.
    connect(wizard, &QAction::triggered, this, [this] { runSetupWizard(false); });
    QAction* settings = addStandardAction(edit, tr("&Settings..."), QStringLiteral("editSettingsAction"),
                                          QStringLiteral("configure"), QKeySequence::Preferences);
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &VPartMainWindow::showSettingsByPass);

    QMenu* view = addStandardMenu(tr("&View"), QStringLiteral("viewMenu"));
    document(view, tr("&Reload"), { Vormak::Reload, "viewReloadAction", "view-refresh", QKeySequence::Refresh });

    QMenu* help = addStandardMenu(tr("&Help"), QStringLiteral("helpMenu"));
    QAction* contents = addStandardAction(help, tr("&Contents"), QStringLiteral("helpContentsAction"),
                                          QStringLiteral("help-contents"), QKeySequence::HelpContents);
    connect(contents, &QAction::triggered, this, [this] { showHelpByPass(QString()); });
    QAction* dependencies = addStandardAction(help, tr("&Dependencies"), QStringLiteral("helpDependenciesAction"));
    connect(dependencies, &QAction::triggered, this, &VPartMainWindow::showDependencies);
    QAction* about = addStandardAction(help, tr("&About"), QStringLiteral("helpAboutAction"),
                                       QStringLiteral("help-about"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &VPartMainWindow::showAbout);
    QAction* aboutQt = addStandardAction(help, tr("About &Qt"), QStringLiteral("helpAboutQtAction"));
    aboutQt->setMenuRole(QAction::AboutQtRole);
    connect(aboutQt, &QAction::triggered, qApp, &QApplication::aboutQt);
}

// The name is read once, here, so it has to be set beforehand. A menu without a name is left out,
// and a later one with the same name replaces the earlier entry.
void VPartMainWindow::registerMenu(QMenu* m)
{
    if (m && !m->objectName().isEmpty())
        m_menus.insert(m->objectName(), m);
}

// Returns 1 for a null part or a refused catalogue, and otherwise what the part's own init
// returned. With 0 or 1 from the part it stops at once: no wizard, no database connection, and the
// part is not shown. The window takes the part over in every case, so tearDown disposes of it
// after an early return too.
int VPartMainWindow::init(VPart* part, VCmdLineArgs* args)
{
    if (!part)
        return 1;
    m_part = part;
    // Lets tearDown run again for this part after an earlier one was shut down.
    m_tornDown = false;

    VSqlDatabase::setupDefaultConnection();
    // Joined before the part's init, so that messages and requests sent from inside it already
    // arrive.
    VObject::connectByPass(this, part);
    // The part declares this signal itself; VPart has no meta-object.
    if (part->metaObject()->indexOfSignal("showSetupWizard()") >= 0) {
        // Queued: the wizard's own event loop must not run inside the emission.
        connect(part, SIGNAL(showSetupWizard()), this, SLOT(partRequestsSetupWizard()), Qt::QueuedConnection);
    }
    setWindowTitle(part->name());
    setWindowIcon(part->icon());

    const int r = part->init(args, true);
    if (r == 0 || r == 1)
        return r;

    warnUnwritableSettings();
    // While this is set, runSetupWizard leaves a refusal in m_refusal and shows no message of its
    // own, so that the start can be broken off here.
    m_starting = true;
    m_refusal.clear();
    runSetupWizard(true);
    m_starting = false;
    if (!m_refusal.isEmpty()) {
        refuseNewerCatalogue(m_refusal);
        return 1;
    }

    // Opened once and kept open for the session; the part removes it.
    VSqlDatabase db = VSqlDatabase::database();
    // A failed connection is reported but does not stop the start; the part is still shown.
    if (!db.isOpen() && !db.open())
        errorByPass(tr("Could not connect to the database:\n%1").arg(db.lastError().text()));

    part->show();

    const QSettings settings;
    // An empty or unusable stored value makes restoreGeometry return false.
    if (!restoreGeometry(settings.value(QLatin1String(geometryKey)).toByteArray())) {
        // A first start: room for the docks and the page, not their minimum.
        const QSize room = screen() ? screen()->availableGeometry().size() : QSize(1024, 720);
        // Each dimension is limited on its own: with 1280 x 680 available the window becomes 1024
        // x 680.
        resize(QSize(1024, 720).boundedTo(room));
    }
    // Qt matches docks and tool bars by object name, so the state is restored after the part has
    // been shown and has had its chance to add them.
    restoreState(settings.value(QLatin1String(stateKey)).toByteArray());

    // Unique, so that a second init on the same window does not connect the slot again.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &VPartMainWindow::applicationQuits, Qt::UniqueConnection);
    refreshActions();
    return r;
}

VPart* VPartMainWindow::part() const
{
    return m_part.data();
}

// Registered menus come first; the search through the children then finds menus that were not
// registered under this name. The result is null for an empty or unknown name.
QMenu* VPartMainWindow::menu(const QString& objectName) const
{
    if (objectName.isEmpty())
        return nullptr;
    if (QMenu* m = m_menus.value(objectName).data())
        return m;
    return findChild<QMenu*>(objectName);
}

QList<QPair<int, QString>> VPartMainWindow::messages() const
{
    return m_messages;
}

// ---- start-up checks

void VPartMainWindow::warnUnwritableSettings()
{
    // QSettings tells a failed write only afterwards, and then nobody asks:
    // the set-up would come back at every start without a word. So the
    // folder is tried with a file of its own.
    const QSettings settings;
    const QFileInfo file(settings.fileName());
    // Creates the folder if it is missing, as it may be on a first start.
    bool writable = QDir().mkpath(file.absolutePath());
    if (writable) {
        // The probe file removes itself at the end of this block.
        QTemporaryFile probe(file.absolutePath() + QStringLiteral("/.vormak-XXXXXX"));
        writable = probe.open();
    }
    // A writable folder can still hold a read-only settings file. If the file does not exist yet,
    // the folder alone decides.
    if (writable && file.exists())
        writable = file.isWritable();
    if (!writable) {
        warningByPass(tr("The settings cannot be saved in %1. Changes to the settings, the database connection "
                         "among them, are lost when the program ends.")
                          .arg(QDir::toNativeSeparators(file.absoluteFilePath())));
    }
}

void VPartMainWindow::refuseNewerCatalogue(const QString& refusal)
{
    // A catalogue of a newer program is not written to: the program ends
    // once the user has read why, before anything of the part can write.
    const QString text = tr("%1\n\nThe program ends now and leaves the database unchanged.").arg(refusal);
    m_messages.append(qMakePair(int(Vormak::Error), text));
    emit messageShown(Vormak::Error, text);
    // Unlike in showMessage, a blocking box is wanted here: init must not return before the user
    // has closed it.
    QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("newerCatalogueBox"));
    box.exec();
}

// ---- messages

void VPartMainWindow::showMessage(int type, const QString& reported)
{
    QString text = reported;
    // A failure while the database server does not answer says so, whatever
    // the operation that failed put into its own text.
    if (type != Vormak::Information && VSqlDatabase::serverUnreachable()) {
        const QString unreachable = VSqlDatabase::serverUnreachableText();
        // The failed operation may have quoted this sentence already; it is not repeated then.
        if (!text.contains(unreachable))
            text += QLatin1String("\n\n") + unreachable;
    }
    // Recorded and signalled with the completed text before anything is displayed, so messages()
    // also has those whose box is held back.
    m_messages.append(qMakePair(type, text));
    emit messageShown(type, text);
    // Information stays in the status bar for five seconds and opens no box.
    if (type == Vormak::Information) {
        statusBar()->showMessage(text, 5000);
        return;
    }
    // A dialog running modally blocks the window, so the box goes on top of
    // that dialog. Other boxes are skipped: closing one would delete the next.
    QWidget* parent = this;
    // Walks from the active modal widget up through its parents. A dialog run with exec() is
    // application modal and is taken; a message box opened with open() is only window modal, so
    // the search goes on to its parent. If nothing fits, this window stays the parent.
    for (QWidget* w = QApplication::activeModalWidget(); w; w = w->parentWidget()) {
        if (w->isWindow() && w->windowModality() == Qt::ApplicationModal) {
            parent = w;
            break;
        }
    }
    auto* box = new QMessageBox(type == Vormak::Error ? QMessageBox::Critical : QMessageBox::Warning,
                                windowTitle(), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Only boxes that belong to the window itself wait. One on top of a modal dialog, such as the
    // wizard during start-up, opens at once.
    if (parent == this && !m_shown) {
        // Opened now, a box of the start-up would end up behind the window
        // that is shown after it.
        m_heldBoxes.append(box);
        return;
    }
    // Never exec(): no nested event loop inside the emission that brought the message.
    box->open();
}

void VPartMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // From here on showMessage opens the window's boxes directly.
    m_shown = true;
    // Once the window is up, so that the boxes come in front of it.
    if (!m_heldBoxes.isEmpty())
        QTimer::singleShot(0, this, &VPartMainWindow::openHeldBoxes);
}

void VPartMainWindow::openHeldBoxes()
{
    // The list is copied and cleared first, so that a message arriving while the boxes open cannot
    // disturb the loop. A box destroyed in the meantime reads as null and is skipped.
    const QList<QPointer<QMessageBox>> boxes = m_heldBoxes;
    m_heldBoxes.clear();
    for (const QPointer<QMessageBox>& box : boxes) {
        if (box)
            box->open();
    }
}

void VPartMainWindow::errorByPass(const QString& text)
{
    showMessage(Vormak::Error, text);
}

void VPartMainWindow::warningByPass(const QString& text)
{
    showMessage(Vormak::Warning, text);
}

void VPartMainWindow::informationByPass(const QString& text)
{
    showMessage(Vormak::Information, text);
}

// ---- requests

static QAction* entryNamed(const QList<QAction*>& actions, const QString& name)
{
    // An empty name would otherwise match the first action that has no name. Null makes Qt's
    // insert functions append at the end.
    if (name.isEmpty())
        return nullptr;
    for (QAction* a : actions) {
        // A submenu can be addressed by the name of its action or by that of the menu itself.
        if (a->objectName() == name || (a->menu() && a->menu()->objectName() == name))
            return a;
    }
    return nullptr;
}

// An empty menuName puts the menu into the menu bar, any other name into that menu. If the parent
// is unknown, the request is logged and dropped; if only the entry to insert before is unknown,
// the menu goes to the end.
void VPartMainWindow::addMenuByPass(QMenu* newMenu, const QString& menuName, QString before)
{
    if (!newMenu)
        return;
    if (menuName.isEmpty()) {
        menuBar()->insertMenu(entryNamed(menuBar()->actions(), before), newMenu);
    } else {
        QMenu* parentMenu = menu(menuName);
        if (!parentMenu) {
            qWarning("VPartMainWindow: no menu \"%s\" for the menu \"%s\"", qPrintable(menuName),
                     qPrintable(newMenu->objectName()));
            return;
        }
        parentMenu->insertMenu(entryNamed(parentMenu->actions(), before), newMenu);
    }
    // Registered once it is in place, so that later requests can name it as their parent.
    registerMenu(newMenu);
}

void VPartMainWindow::addActionByPass(QAction* action, const QString& menuName, QString before)
{
    if (!action)
        return;
    QMenu* m = menu(menuName);
    if (!m) {
        qWarning("VPartMainWindow: no menu \"%s\" for the action \"%s\"", qPrintable(menuName),
                 qPrintable(action->objectName()));
        return;
    }
    QAction* beforeEntry = entryNamed(m->actions(), before);
    // The action is already in this menu and names itself as its successor, so it stays where it
    // is.
    if (beforeEntry == action)
        return;
    m->insertAction(beforeEntry, action);
    // An action can bring a submenu along, which then becomes addressable like any other.
    if (action->menu())
        registerMenu(action->menu());
}

void VPartMainWindow::addToolBarByPass(QToolBar* toolBar, Qt::ToolBarArea area)
{
    if (toolBar)
        QMainWindow::addToolBar(area, toolBar);
}

void VPartMainWindow::addNewDockWidgetByPass(QDockWidget* dock, const Qt::DockWidgetArea& area)
{
    if (dock)
        addDockWidget(area, dock);
}

// Deletes the old central widget and puts the given one in its place; null leaves the window
// without one. Passing the current widget again keeps it and only refreshes the actions.
void VPartMainWindow::setCentralWidgetByPass(QWidget* widget)
{
    // Guarded, because the old widget's destructor may delete the new one too. The pointer is then
    // null and nothing is set.
    QPointer<QWidget> next = widget;
    // The sizes have to be read while the old widget still holds the layout.
    if (next && next != centralWidget())
        keepDockSizes();
    // The old widget's destructor may ask for another central widget; each
    // one replaced is gone before this returns.
    while (QWidget* old = centralWidget()) {
        if (old == next)
            break;
        // Taken out before it is deleted, so that a nested call from its destructor does not find
        // the same widget and delete it a second time.
        takeCentralWidget();
        delete old;
    }
    if (next && centralWidget() != next) {
        QMainWindow::setCentralWidget(next);
        // Covers a widget deleted by someone else. Queued, so that the actions are worked out
        // after its destructor has finished.
        connect(next.data(), &QObject::destroyed, this, &VPartMainWindow::refreshActions, Qt::QueuedConnection);
    }
    refreshActions();
}

void VPartMainWindow::keepDockSizes()
{
    // Once a state is restored, Qt lays a new central widget out at its
    // minimum and hands the rest to the docks beside it. The docks get their
    // sizes back as soon as the new widget has been laid out.
    if (!isVisible())
        return;
    QList<QPointer<QDockWidget>> across;
    QList<int> widths;
    QList<QPointer<QDockWidget>> above;
    QList<int> heights;
    // Direct children only: docks of a main window nested in the central widget are not this
    // window's to resize.
    for (QDockWidget* dock : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden and floating docks take no room in the layout.
        if (!dock->isVisible() || dock->isFloating())
            continue;
        const Qt::DockWidgetArea area = dockWidgetArea(dock);
        if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
            across << dock;
            widths << dock->width();
        } else if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea) {
            above << dock;
            heights << dock->height();
        }
    }
    if (across.isEmpty() && above.isEmpty())
        return;
    QTimer::singleShot(0, this, [this, across, widths, above, heights] {
        auto apply = [this](const QList<QPointer<QDockWidget>>& docks, const QList<int>& sizes, Qt::Orientation o) {
            QList<QDockWidget*> live;
            QList<int> kept;
            for (int i = 0; i < docks.size(); ++i) {
                // A dock deleted or removed since then is dropped together with its size, so the
                // pairs stay matched: of widths 200 and 300, if the first dock is gone, the second
                // still gets 300.
                if (docks.at(i) && dockWidgetArea(docks.at(i)) != Qt::NoDockWidgetArea) {
                    live << docks.at(i).data();
                    kept << sizes.at(i);
                }
            }
            if (!live.isEmpty())
                resizeDocks(live, kept, o);
        };
        apply(across, widths, Qt::Horizontal);
        apply(above, heights, Qt::Vertical);
    });
}

void VPartMainWindow::showSettingsByPass()
{
    if (!m_part)
        return;
    VSettingsModelItem* root = m_part->settingsModelItem();
    if (!root)
        return;
    // Guarded, because exec() runs an event loop in which the dialog can be destroyed along with
    // this window. Deleting the null pointer then does nothing.
    QPointer<VSettingsDialog> dialog = new VSettingsDialog(root, this);
    // Its successful saves ask for a settings reload through this join.
    VObject::connectByPass(this, dialog);
    dialog->exec();
    delete dialog.data();
}

void VPartMainWindow::showHelpByPass(const QString& page)
{
    if (!m_part)
        return;
    const VHelpSetup help = m_part->helpSetup();
    // Without a keyword index every keyword leads to the start page.
    QString name = page;
    if (name.isEmpty() || name.startsWith(QLatin1String("keyword:")))
        name = help.startPage;
    if (!name.isEmpty()) {
        // The folders are tried in order and the first that has the page wins. A page that was
        // found ends the search even if it could not be opened, so the user gets one message, not
        // two.
        for (const QDir& dir : help.helpDirs) {
            const QString file = dir.absoluteFilePath(name);
            if (QFileInfo(file).isFile()) {
                if (!VOpenFileExternal::openFile(file))
                    warningByPass(tr("The help page %1 could not be shown: no web browser could be started.")
                                      .arg(name));
                return;
            }
        }
    }
    warningByPass(tr("The help page %1 was not found.").arg(name));
}

void VPartMainWindow::showStatusWidgetByPass(QWidget* widget)
{
    if (!widget)
        return;
    statusBar()->addWidget(widget);
    // Giving a widget a new parent hides it, so it has to be shown explicitly.
    widget->show();
}

void VPartMainWindow::reloadSettingsRequestByPass()
{
    if (m_part)
        m_part->reloadSettings();
}

// ---- document actions

VWidget* VPartMainWindow::documentWidget() const
{
    // Null if there is no central widget or it is not a VWidget. documentActions then reports no
    // action, and all document entries go grey.
    return qobject_cast<VWidget*>(centralWidget());
}

int VPartMainWindow::documentActions() const
{
    VWidget* w = documentWidget();
    return w ? w->enableActions() : int(Vormak::NoAction);
}

void VPartMainWindow::refreshActions()
{
    const int bits = documentActions();
    // The key of each entry is its bit: with 0x0005 New and Save are enabled and all others
    // disabled.
    for (auto it = m_documentActions.constBegin(); it != m_documentActions.constEnd(); ++it)
        it.value()->setEnabled(bits & it.key());
}

// The bits are asked for again, because the widget may have changed since the menu entries were
// last refreshed. Actions it does not offer now are ignored.
void VPartMainWindow::runDocumentAction(Vormak::Action action)
{
    QPointer<VWidget> w = documentWidget();
    const int bits = documentActions();
    if (!w || !(bits & action))
        return;
    // Closing deletes the widget, so it is handled apart from the calls that go on to use it and
    // report an error.
    if (action == Vormak::Close) {
        setCentralWidgetByPass(nullptr);
        return;
    }
    QString error;
    bool ok = false;
    switch (action) {
    case Vormak::New:
        ok = w->fileNew(error);
        break;
    case Vormak::Open: {
        const QString path = VFileDialog::getOpenFileName(this, tr("Open"), QString(),
                                                          w->fileFilters(Vormak::OpenFilter));
        // An empty path means that the user cancelled. The dialog runs an event loop, during which
        // the widget may have gone.
        if (path.isEmpty() || !w)
            return;
        // Handed over unopened and destroyed at the end of this case, so the widget cannot keep
        // the pointer for later.
        QFile file(path);
        ok = w->load(&file, error);
        break;
    }
    case Vormak::Save:
        // With Save and SaveWithoutFile both set (0x1004) the widget gets a null device and no
        // file dialog appears. With Save alone the user is asked for a path.
        if (bits & Vormak::SaveWithoutFile) {
            ok = w->save(nullptr, error);
        } else {
            const QString path = VFileDialog::getSaveFileName(this, tr("Save"), QString(),
                                                              w->fileFilters(Vormak::SaveFilter));
            if (path.isEmpty() || !w)
                return;
            QFile file(path);
            ok = w->save(&file, error);
        }
        break;
    case Vormak::Print:
        ok = w->print(error);
        break;
    case Vormak::Undo:
        ok = w->undo(error);
        break;
    case Vormak::Redo:
        ok = w->redo(error);
        break;
    case Vormak::Cut:
        ok = w->cut(error);
        break;
    case Vormak::Copy:
        ok = w->copy(error);
        break;
    case Vormak::Paste:
        ok = w->paste(error);
        break;
    case Vormak::Reload:
        ok = w->reload(error);
        break;
    default:
        return;
    }
    // A failure without a text is passed over in silence; the widget has to fill in error for the
    // user to be told.
    if (!ok && !error.isEmpty())
        errorByPass(error);
    refreshActions();
}

// ---- set-up wizard, about, dependencies

void VPartMainWindow::partRequestsSetupWizard()
{
    // By the time the queued request arrives the part may be gone or a wizard may be running;
    // runSetupWizard checks both.
    runSetupWizard(true);
}

// Runs the part's set-up objects, either all of them or only those that report a need. True means
// that nothing is left open, which includes having nothing to run and a wizard without pages.
// False means no part, a wizard already running, a refusal or a cancelled wizard.
bool VPartMainWindow::runSetupWizard(bool onlyNeeded)
{
    if (!m_part || m_wizardRunning)
        return false;
    // The wizard runs its own event loop, in which a second request can arrive. The flag turns
    // that one away until the end of this run.
    m_wizardRunning = true;

    // New objects on every run; this window owns them.
    const QList<VSetupWizardObject*> all = m_part->setupWizardObjects();
    QList<VSetupWizardObject*> run;
    for (VSetupWizardObject* object : all) {
        if (object && (!onlyNeeded || object->needed()))
            run.append(object);
    }

    bool finished = true;
    QString refusal;
    // Checked before a wizard is built, so after a refusal no page is shown.
    if (!run.isEmpty() && !VSetupWizard::checkNewer(run, &refusal)) {
        if (m_starting)
            m_refusal = refusal;
        else
            errorByPass(refusal);
        finished = false;
    } else if (!run.isEmpty()) {
        // Guarded for the same reason as the settings dialog: it can be destroyed while it runs.
        QPointer<VSetupWizard> wizard = new VSetupWizard(run, this);
        if (m_part)
            wizard->setWindowIcon(m_part->icon());
        if (wizard->hasPages())
            finished = wizard->exec() == QDialog::Accepted;
        delete wizard.data();
        if (!finished)
            warningByPass(tr("The set-up was not finished."));
    }

    // Goes through all objects, not just those that ran, because the ones filtered out have to be
    // deleted too. This comes after the wizard that used them is gone.
    for (VSetupWizardObject* object : all) {
        if (object)
            object->deleteLater();
    }
    m_wizardRunning = false;
    return finished;
}

void VPartMainWindow::showAbout()
{
    if (!m_part)
        return;
    // The box shows rich text, so every value from the part is escaped; a name containing < or &
    // would otherwise be read as markup.
    QString text = QStringLiteral("<h3>%1</h3><p>%2</p><p>%3</p>")
                       .arg(m_part->name().toHtmlEscaped(),
                            tr("Version %1").arg(m_part->versionString()).toHtmlEscaped(),
                            m_part->description().toHtmlEscaped());
    const QUrl site = m_part->website();
    if (site.isValid() && !site.isEmpty()) {
        const QString s = site.toString().toHtmlEscaped();
        text += QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(s);
    }
    const QList<VAboutPerson*> persons = m_part->aboutPersons();
    const QString categories[] = { tr("Contributor"), tr("Translator"), tr("Author") };
    QStringList lines;
    for (VAboutPerson* person : persons) {
        if (!person)
            continue;
        QString line = person->fullName().toHtmlEscaped();
        const int c = person->category();
        // The category is an index into the array above: 1 adds " (Translator)". Any other number
        // adds nothing and does not read past the array.
        if (c >= 0 && c < 3)
            line += QStringLiteral(" (%1)").arg(categories[c]);
        if (!person->email().isEmpty())
            line += QStringLiteral(" &lt;%1&gt;").arg(person->email().toHtmlEscaped());
        lines.append(line);
        // The persons belong to the caller, and this one has just been read for the last time.
        delete person;
    }
    if (!lines.isEmpty())
        text += QStringLiteral("<p>%1</p>").arg(lines.join(QStringLiteral("<br/>")));

    auto* box = new QMessageBox(QMessageBox::NoIcon, tr("About %1").arg(m_part->shortName()), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setTextFormat(Qt::RichText);
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    const QIcon icon = m_part->icon();
    if (!icon.isNull())
        box->setIconPixmap(icon.pixmap(64, 64));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void VPartMainWindow::showDependencies()
{
    if (!m_part)
        return;
    VDependencyItem* tree = m_part->dependencies();
    if (!tree) {
        informationByPass(tr("%1 lists no dependencies.").arg(m_part->shortName()));
        return;
    }
    // The model owns the tree, so it goes when the dialog has closed.
    VXmlModel model{ QUrl() };
    model.setHeaderLabels({ tr("Name"), tr("Version"), tr("License"), tr("Website") });
    model.setRootItem(tree);

    // Declared after the model and so destroyed before it; the view inside does not outlive its
    // data.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dependenciesDialog"));
    dialog.setWindowTitle(tr("Dependencies of %1").arg(m_part->shortName()));
    auto* view = new QTreeView(&dialog);
    view->setObjectName(QStringLiteral("dependenciesView"));
    view->setModel(&model);
    view->expandAll();
    view->resizeColumnToContents(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(view);
    layout->addWidget(buttons);
    dialog.resize(600, 400);
    dialog.exec();
}

// ---- shutdown

void VPartMainWindow::storeWindowState()
{
    // Has to run before tearDown, since saveState describes the docks and tool bars that tearDown
    // deletes.
    QSettings settings;
    settings.setValue(QLatin1String(geometryKey), saveGeometry());
    settings.setValue(QLatin1String(stateKey), saveState());
}

void VPartMainWindow::closeEvent(QCloseEvent* event)
{
    // After a teardown, or without a part, there is no layout worth keeping, and storing it would
    // overwrite the one from the last session.
    if (!m_tornDown && m_part)
        storeWindowState();
    tearDown();
    event->accept();
}

void VPartMainWindow::applicationQuits()
{
    // A quit without a close event still shuts down in order.
    if (!m_tornDown && m_part)
        storeWindowState();
    tearDown();
    // The event loop is ending, so objects handed to deleteLater are deleted here, while the
    // application object still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void VPartMainWindow::tearDown()
{
    if (m_tornDown)
        return;
    // Set before the work starts, so that a call arriving from one of the destructors below
    // returns at once.
    m_tornDown = true;

    // The central widget's destructor does its own closing while everything
    // it may need still exists.
    setCentralWidgetByPass(nullptr);

    // Docks and tool bars stop their threads while the part's connections live.
    const QList<QDockWidget*> docks = findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QDockWidget* dock : docks) {
        QPointer<QDockWidget> guard = dock;
        if (guard) {
            removeDockWidget(guard);
            delete guard.data();
        }
    }
    const QList<QToolBar*> toolBars = findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (QToolBar* toolBar : toolBars) {
        QPointer<QToolBar> guard = toolBar;
        if (guard) {
            removeToolBar(guard);
            delete guard.data();
        }
    }

    if (VPart* p = m_part.data()) {
        // Cleared before the part is destroyed, so that a request made during its destruction
        // finds no part and does nothing.
        m_part.clear();
        if (VLibrary::part() == p)
            VLibrary::unloadPart();
        else
            // A part handed over without the library is this window's as well.
            delete p;
    }
    // The central widget is gone, so this leaves all document actions disabled in a window that
    // lives on.
    refreshActions();
}
