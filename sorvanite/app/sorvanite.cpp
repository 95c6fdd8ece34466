/*
 * Runs the application part: it takes the connection values from the command line, asks the main
 * window for menus and actions, and opens pages and dialogs when those actions fire. init comes
 * first and starts the plug-ins once the menu entries are requested; show then builds the cart,
 * the search and the first page from the plug-in lists that init filled. Pages go through
 * showPage, one at a time in the central area, and dialogs through runModal. Views and plug-ins
 * are tied to the part with connectByPass, and the ByPass slots near the end emit the part's own
 * signals on their behalf.
 */
#include "app/sorvanite.h"

#include "part/categories.h"
#include "part/projects.h"
#include "views/checkmanufacturersstatusdialog.h"
#include "views/searchwidget.h"
#include "views/shoppingcart.h"
#include "views/summary.h"
#include "widgets/editgenres.h"
#include "widgets/editmanufacturers.h"
#include "widgets/editmaterialpersons.h"
#include "widgets/editmintypes.h"
#include "widgets/editroles.h"
#include "widgets/edituser.h"

#include <vaboutperson.h>
#include <vaction.h>
#include <vcmdlineargs.h>
#include <vcmdlineoption.h>
#include <vdbbackupdialog.h>
#include <vupdatenoticedialog.h>

#include <QMenu>
#include <QPointer>
#include <QSqlDatabase>

Sorvanite::Sorvanite()
    : VPart(nullptr)
{
}

Sorvanite::~Sorvanite()
{
    unloadPlugins();
    // A page can still store edits while it closes, so it has to go before the database
    // connections are removed below.
    emit setCentralWidget(nullptr);
    // Every connection of the process ends with the part; the window has
    // stopped the views' threads before it destroys the part.
    const QStringList names = QSqlDatabase::connectionNames();
    // connectionNames returned a list of its own, so removing connections does not disturb the
    // loop.
    for (const QString& name : names)
        QSqlDatabase::removeDatabase(name);
    // Null in the standalone program, where the delete does nothing.
    delete partMenu;
    partMenu = nullptr;
    // The QPointer reads null if the window has already deleted the cart or show never ran, so the
    // cart is not deleted twice.
    delete cart.data();
}

// This path and the one from resourceDir are relative, so they are resolved against the working
// directory of the process and not against the place of the program file.
QString Sorvanite::translationDir() const
{
    return QStringLiteral(".") + QStringLiteral("/lang");
}

QString Sorvanite::resourceDir() const
{
    return QStringLiteral(".") + QStringLiteral("/rcc");
}

QList<VCmdLineOption*> Sorvanite::cmdLineArgs() const
{
    return {
        new VCmdLineOption(QStringLiteral("[user] <argument>"), QStringLiteral("u"),
                           tr("username to connect to the database"), QString()),
        new VCmdLineOption(QStringLiteral("[password] <argument>"), QStringLiteral("p"),
                           tr("password to connect to the database"), QString()),
        new VCmdLineOption(QStringLiteral("[host] <argument>"), QStringLiteral("h"),
                           tr("host where the database is running on"), QString()),
        new VCmdLineOption(QStringLiteral("[database] <argument>"), QStringLiteral("d"),
                           tr("name of the database which should be used"), QString()),
        new VCmdLineOption(QStringLiteral("[driver] <argument>"), QStringLiteral("t"),
                           tr("Driver to connect to database (Should be QMYSQL)"), QString()),
    };
}

ShoppingCart* Sorvanite::shoppingCart() const
{
    return cart.data();
}

// The names are compared with regard to case, so "host" gives the host while "Host" falls through
// to the null string, as any unknown name does.
QString Sorvanite::connectionValue(const QString& name) const
{
    if (name == QLatin1String("user"))
        return user;
    if (name == QLatin1String("password"))
        return password;
    if (name == QLatin1String("host"))
        return host;
    if (name == QLatin1String("database"))
        return database;
    if (name == QLatin1String("driver"))
        return driver;
    return QString();
}

// Copies the options into the members that setupWizardObjects later hands to DBInit. Without args
// the members stay as they are. The result false tells init to go on.
bool Sorvanite::processCommandlineArgs(VCmdLineArgs* args)
{
    if (!args)
        return false;
    // The order of this table counts because the loop can stop early. If user and password have
    // values and host is given empty, the first two are copied while host, database and driver
    // keep what they held.
    const QList<QPair<QString, QString*>> fields{
        { QStringLiteral("user"), &user },         { QStringLiteral("password"), &password },
        { QStringLiteral("host"), &host },         { QStringLiteral("database"), &database },
        { QStringLiteral("driver"), &driver },
    };
    for (const auto& field : fields) {
        // An option given without a value ends the copying.
        if (args->isSet(field.first) && args->getOption(field.first).isEmpty())
            break;
        *field.second = args->getOption(field.first);
    }
    return false;
}

// Names the action, connects it and asks the window to place it in the menu called menu, in front
// of the entry called before. Menus and entries are found by object name, so the name is set
// before the request goes out.
void Sorvanite::requestAction(QAction* action, const QString& objectName, const char* slot, const QString& menu,
                              const QString& before)
{
    action->setObjectName(objectName);
    // The slot arrives as the text made by SLOT(), which Qt resolves at run time: a misspelt or
    // renamed slot still compiles and only prints a warning here. Separators pass null and stay
    // unconnected.
    if (slot)
        connect(action, SIGNAL(triggered()), this, slot);
    emit addAction(action, menu, before);
}

void Sorvanite::addFileEntry(QAction* action, const QString& objectName, const char* slot, const QString& menu)
{
    requestAction(action, objectName, slot, menu, QStringLiteral("fileMenuSeperatorBeforeExit"));
}

// Requests the menu entries, then loads the plug-ins, then starts the update check if the part
// runs on its own. The entries go out in the order written, and several of them name an anchor
// that an earlier request created.
int Sorvanite::init(VCmdLineArgs* args, bool standalone)
{
    if (processCommandlineArgs(args))
        return 0;

    QString fileMenu = QStringLiteral("fileMenu");
    // Inside a host program the part gets a submenu of its own, with the object name
    // "fileSorvanite". It must be announced before the entries below, because they name it as
    // their target.
    if (!standalone) {
        partMenu = new QMenu(shortName());
        partMenu->setObjectName(QStringLiteral("file") + shortName());
        fileMenu = partMenu->objectName();
        emit addMenu(partMenu, QStringLiteral("fileMenu"), QStringLiteral("fileNewAction"));
    }

    addFileEntry(new VAction(tr("Projects"), nullptr), QStringLiteral("fileProjectsAction"), SLOT(fileProjects()),
                 fileMenu);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    // The separator has no slot; it goes through the same path so that it lands between Projects
    // and the editors.
    addFileEntry(separator, QStringLiteral("sorvaniteSeperator"), nullptr, fileMenu);
    addFileEntry(new VAction(tr("Genres"), nullptr), QStringLiteral("fileGenresAction"), SLOT(fileGenres()),
                 fileMenu);
    addFileEntry(new VAction(tr("Manufacturer"), this), QStringLiteral("fileManufacturerAction"),
                 SLOT(fileManufacturer()), fileMenu);
    addFileEntry(new VAction(tr("Material Persons"), this), QStringLiteral("fileMaterialPersonsAction"),
                 SLOT(fileMaterialPersons()), fileMenu);
    addFileEntry(new VAction(tr("Roles"), this), QStringLiteral("fileRolesAction"), SLOT(fileRoles()), fileMenu);
    addFileEntry(new VAction(QString(), QStringLiteral(":icons/edituser.png"), tr("User"), this, true),
                 QStringLiteral("fileUserAction"), SLOT(fileUser()), fileMenu);
    addFileEntry(new VAction(tr("MIN Types"), this), QStringLiteral("fileMinTypesAction"), SLOT(fileMinTypes()),
                 fileMenu);

    // Holds the entry that Check Manufacturer is placed in front of. Standalone, this becomes the
    // backup entry just requested, so the wanted order is Check Manufacturer, Database Backups,
    // then the separator before the wizard.
    QString editAnchor = QStringLiteral("editMenuSeperatorBeforeSetupWizard");
    if (standalone) {
        requestAction(new VAction(tr("Database Backups"), this), QStringLiteral("editDBBackupAction"),
                      SLOT(editDBBackup()), QStringLiteral("editMenu"), editAnchor);
        editAnchor = QStringLiteral("editDBBackupAction");
    }
    requestAction(new VAction(tr("Check Manufacturer"), this), QStringLiteral("editCheckManufacturerAction"),
                  SLOT(editCheckManufacturers()), QStringLiteral("editMenu"), editAnchor);

    // In a host program the view menu is shared, so the entry carries the part's name: "Sorvanite
    // Summary" instead of "Summary".
    const QString summaryText =
        standalone ? tr("Summary") : QStringLiteral("%1 %2").arg(shortName(), tr("Summary"));
    requestAction(new VAction(summaryText, this), QStringLiteral("viewSorvaniteSummary"), SLOT(viewSummary()),
                  QStringLiteral("viewMenu"), QString());

    requestAction(new VAction(tr("About Plugins"), this), QStringLiteral("helpAboutPluginsAction"),
                  SLOT(helpAboutPlugins()), QStringLiteral("helpMenu"), QStringLiteral("helpDependenciesAction"));

    // Has to follow the creation of partMenu: addActionByPass looks at that pointer when a
    // starting plug-in asks for a place in the file menu.
    loadPlugins();

    // A hosted part leaves out this check.
    if (standalone) {
        auto* notice = new VUpdateNoticeDialog(icon(), website(), nullptr, Qt::WindowFlags());
        connectByPass(this, notice);
        notice->check(QString());
    }
    return 2;
}

// Gives "Sorvanite - Media Organizer", which also titles the database step of the wizard and the
// root of the settings tree.
QString Sorvanite::name() const
{
    return QStringLiteral("%1 - Media Organizer").arg(shortName());
}

// Also forms the object name of the part's submenu, so a change here changes the name under which
// that menu is found.
QString Sorvanite::shortName() const
{
    return QStringLiteral("Sorvanite");
}

QIcon Sorvanite::icon() const
{
    return QIcon(QStringLiteral(":icons/128x128/sorvanite.png"));
}

QString Sorvanite::description() const
{
    return tr("Sorvanite organizes media collections of different types.");
}

// The base address passes through tr, so a translation can lead to its own site; the path is
// appended afterwards and stays the same.
QUrl Sorvanite::website() const
{
    return QUrl(QStringLiteral("%1/sorvanite").arg(tr("https://www.sorvanite.org")));
}

QString Sorvanite::versionString() const
{
    return QStringLiteral("0.5.0-rc1");
}

QList<VAboutPerson*> Sorvanite::aboutPersons()
{
    return { new VAboutPerson(QStringLiteral("Mira"), QStringLiteral("Sorvan"), 2, nullptr) };
}

// ---- views

void Sorvanite::show()
{
    // The cart is made first because the search takes it in its init. Both receive plug-in lists
    // that are filled by the part's own init, so show has to run after that.
    cart = new ShoppingCart(searchPlugins, nullptr);
    connectByPass(this, cart);
    // Connected before init, so that what the cart requests while it sets itself up already has a
    // receiver. The search below keeps the same order.
    cart->init(true);

    auto* search = new SearchWidget(nullptr);
    connectByPass(this, search);
    search->init(mediaPlugins, searchPlugins, cart);

    viewSummary();
}

// Takes a function rather than a finished widget, so that the new page is not constructed until
// the old one has been removed. A page built by the caller could read data before the old page had
// stored its edits.
void Sorvanite::showPage(const std::function<QWidget*()>& makePage)
{
    // The old page stores its edits as it closes, before the new one reads.
    emit setCentralWidget(nullptr);
    QWidget* page = makePage();
    // The page is connected before it is shown, so its requests are forwarded from the start.
    connectByPass(this, page);
    emit setCentralWidget(page);
}

void Sorvanite::viewSummary()
{
    // The lambda reads mediaPlugins when the page is built, so the summary gets the list as it
    // stands after any reload.
    showPage([this] { return new Summary(mediaPlugins, nullptr); });
}

void Sorvanite::fileProjects()
{
    showPage([] { return new Projects(nullptr); });
}

void Sorvanite::fileNewMedia()
{
    showPage([] { return new Categories(nullptr); });
}

// Takes ownership of the dialog, blocks until it is closed and then deletes it. Callers must not
// use the pointer afterwards.
void Sorvanite::runModal(QDialog* dialog)
{
    // exec runs an event loop of its own in which the dialog can be destroyed from elsewhere. The
    // guard then turns null and the delete below does nothing.
    QPointer<QDialog> guard = dialog;
    connectByPass(this, dialog);
    dialog->exec();
    delete guard.data();
}

namespace {
// Fits any dialog class that has a constructor taking a QWidget pointer and a setEditMode method.
// The mode is set here, before the dialog is shown; the caller owns the result and passes it on to
// runModal.
template <class Editor>
Editor* editor()
{
    auto* dialog = new Editor(static_cast<QWidget*>(nullptr));
    dialog->setEditMode();
    return dialog;
}
}

// This and the five editor slots after it differ only in the dialog type, and each returns when
// its dialog is closed.
void Sorvanite::fileGenres()
{
    runModal(editor<EditGenres>());
}

void Sorvanite::fileManufacturer()
{
    runModal(editor<EditManufacturers>());
}

void Sorvanite::fileMaterialPersons()
{
    runModal(editor<EditMaterialPersons>());
}

void Sorvanite::fileRoles()
{
    runModal(editor<EditRoles>());
}

void Sorvanite::fileUser()
{
    runModal(editor<EditUser>());
}

void Sorvanite::fileMinTypes()
{
    runModal(editor<EditMinTypes>());
}

void Sorvanite::editCheckManufacturers()
{
    // Built directly, as this dialog is not put into an edit mode; the backup dialog below is
    // handled alike.
    runModal(new CheckManufacturersStatusDialog(nullptr));
}

void Sorvanite::editDBBackup()
{
    runModal(new VDBBackupDialog(nullptr));
}

void Sorvanite::editSetupWizard()
{
    emit showSetupWizard();
}

// ---- forwarding

void Sorvanite::errorByPass(const QString& msg)
{
    // The slot takes the message from a view or plug-in and sends it on as the part's own signal,
    // so the window needs to listen to the part alone.
    emit error(msg);
}

void Sorvanite::warningByPass(const QString& msg)
{
    emit warning(msg);
}

void Sorvanite::informationByPass(const QString& msg)
{
    emit information(msg);
}

void Sorvanite::addMenuByPass(QMenu* newMenu, const QString& parent, QString before)
{
    emit addMenu(newMenu, parent, before);
}

// The short forms of these slots fill in the missing argument and call the long form; here the
// empty name means that no position is asked for.
void Sorvanite::addMenuByPass(QMenu* newMenu, const QString& parent)
{
    addMenuByPass(newMenu, parent, QString());
}

// Lets views and plug-ins name "fileMenu" without knowing how the part is hosted.
void Sorvanite::addActionByPass(QAction* newAction, const QString& parent, QString before)
{
    QString target = parent;
    // With a submenu present, "fileMenu" becomes "fileSorvanite"; standalone, and for other menus
    // such as "viewMenu", the name passes unchanged.
    if (partMenu && parent == QLatin1String("fileMenu"))
        target = partMenu->objectName();
    emit addAction(newAction, target, before);
}

// Goes through the long form so that the redirection of "fileMenu" applies here too.
void Sorvanite::addActionByPass(QAction* newAction, const QString& parent)
{
    addActionByPass(newAction, parent, QString());
}

void Sorvanite::addToolBarByPass(QToolBar* newToolBar, Qt::ToolBarArea area)
{
    emit addToolBar(newToolBar, area);
}

// Without a stated area the tool bar goes to the top.
void Sorvanite::addToolBarByPass(QToolBar* newToolBar)
{
    addToolBarByPass(newToolBar, Qt::TopToolBarArea);
}

void Sorvanite::addNewDockWidgetByPass(QDockWidget* widget, const Qt::DockWidgetArea& area)
{
    emit addNewDockWidget(widget, area);
}

void Sorvanite::setCentralWidgetByPass(QWidget* centralWidget)
{
    emit setCentralWidget(centralWidget);
}

void Sorvanite::showSettingsByPass()
{
    emit showSettings();
}

void Sorvanite::showHelpByPass(const QString& page)
{
    emit showHelp(page);
}

void Sorvanite::showStatusWidgetByPass(QWidget* widget)
{
    emit showStatusWidget(widget);
}

void Sorvanite::reloadSettingsRequestByPass()
{
    emit reloadSettingsRequest();
}
