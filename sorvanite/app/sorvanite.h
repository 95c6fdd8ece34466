/*
 * Declares the part that a host loads as a Qt plug-in and drives through the VPart interface:
 * init, then show, then the slots behind the menu actions. Signals inherited from VPart carry
 * requests up to the window, and the ByPass slots accept the same kinds of request from views and
 * plug-ins. The plug-in lists are the shared state: loading fills them, the views, the wizard and
 * the settings read them, and unloading takes entries out and deletes them.
 */
#ifndef SORVANITE_H
#define SORVANITE_H

#include <vpart.h>

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class MediaPlugin;
class QMenu;
class SearchPlugin;
class ShoppingCart;
class SorvanitePlugin;
class VModuleListWidgetItem;

// The application part: the program's menus, plug-ins, docks and pages, hosted
// by the framework's main window. Everything it shows goes up as a request.
class Sorvanite : public VPart
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VPart_iid)
    Q_INTERFACES(VPart)
    Q_PROPERTY(QString name READ shortName)
    Q_PROPERTY(QString description READ description)
    Q_PROPERTY(QIcon icon READ icon)

public:
    Sorvanite();
    ~Sorvanite() override;

    QString translationDir() const override;
    QString resourceDir() const override;
    QList<VCmdLineOption*> cmdLineArgs() const override;
    int init(VCmdLineArgs* args, bool standalone) override;
    QString name() const override;
    QString shortName() const override;
    QIcon icon() const override;
    QString description() const override;
    QUrl website() const override;
    QString versionString() const override;
    VHelpSetup helpSetup() override;
    VDependencyItem* dependencies() override;
    QList<VSetupWizardObject*> setupWizardObjects() override;
    QList<VAboutPerson*> aboutPersons() override;
    VSettingsModelItem* settingsModelItem() override;

    // What the part holds, for the views that ask and for tests.
    QList<MediaPlugin*> loadedMediaPlugins() const { return mediaPlugins; }
    // Like its neighbours this returns a copy of the list but not of the objects: the pointers
    // stay the part's and dangle once unloadPlugin has deleted what they point to.
    QList<SearchPlugin*> loadedSearchPlugins() const { return searchPlugins; }
    // Holds rows for files that failed to load as well, so it can be longer than the two plug-in
    // lists together.
    QList<VModuleListWidgetItem*> pluginRows() const { return pluginItems; }
    // Null before show and after the window has deleted the cart. Defined in the source file,
    // since reading the QPointer needs the complete ShoppingCart type.
    ShoppingCart* shoppingCart() const;
    QString connectionValue(const QString& name) const;

signals:
    void showSetupWizard() override;

public slots:
    void show() override;

private slots:
    bool loadPlugins();
    // Loads the file named in the row and passes the instance to the overload below.
    bool loadPlugin(VModuleListWidgetItem* plugin, bool emitSetupWizard);
    bool loadPlugin(VModuleListWidgetItem* plugin);
    // Lists and starts an instance. With emitSetupWizard a successful start also requests the
    // wizard, which the scan in loadPlugins does not want.
    bool loadPlugin(SorvanitePlugin* plugin, bool emitSetupWizard);
    bool loadPlugin(SorvanitePlugin* plugin);
    // Finds the plug-in by the row's name. On success the row itself may be deleted, so the caller
    // must drop its pointer.
    bool unloadPlugin(VModuleListWidgetItem* plugin);
    // Deletes the plug-in and its row; both pointers are invalid after the result true.
    bool unloadPlugin(QObject* plugin);
    bool unloadPlugins();
    bool reloadPlugins();
    void fileNewMedia();
    void fileProjects();
    void fileGenres();
    void fileManufacturer();
    void fileMaterialPersons();
    void fileRoles();
    void fileUser();
    void fileMinTypes();
    void editSetupWizard();
    void editDBBackup();
    void editCheckManufacturers();
    void viewSummary();
    void helpAboutPlugins();

    void errorByPass(const QString& msg) override;
    void warningByPass(const QString& msg) override;
    void informationByPass(const QString& msg) override;
    void addMenuByPass(QMenu* newMenu, const QString& parent, QString before) override;
    void addMenuByPass(QMenu* newMenu, const QString& parent);
    void addActionByPass(QAction* newAction, const QString& parent, QString before) override;
    void addActionByPass(QAction* newAction, const QString& parent);
    void addToolBarByPass(QToolBar* newToolBar, Qt::ToolBarArea area) override;
    void addToolBarByPass(QToolBar* newToolBar);
    void addNewDockWidgetByPass(QDockWidget* widget, const Qt::DockWidgetArea& area) override;
    void setCentralWidgetByPass(QWidget* centralWidget) override;
    void showSettingsByPass() override;
    void showHelpByPass(const QString& page) override;
    void showStatusWidgetByPass(QWidget* widget) override;
    void reloadSettingsRequestByPass() override;

private:
    bool processCommandlineArgs(VCmdLineArgs* args);
    void addFileEntry(QAction* action, const QString& objectName, const char* slot, const QString& menu);
    // A null slot leaves the action unconnected.
    void requestAction(QAction* action, const QString& objectName, const char* slot, const QString& menu,
                       const QString& before);
    // Replaces the central page by the one makePage builds.
    void showPage(const std::function<QWidget*()>& makePage);
    // Deletes the dialog after it has closed.
    void runModal(QDialog* dialog);
    VModuleListWidgetItem* rowNamed(const QString& name) const;
    void warnRefusedFiles(const QStringList& files);

    // The part owns these objects. A plug-in is in one of the two lists, never in both.
    QList<MediaPlugin*> mediaPlugins;
    QList<SearchPlugin*> searchPlugins;
    // Rows are matched to plug-ins by name, not by pointer.
    QList<VModuleListWidgetItem*> pluginItems;
    // The cart lives in a dock the window owns and may delete first.
    QPointer<ShoppingCart> cart;
    // These five values come from the command line and are passed to the database step of the
    // wizard.
    QString user;
    QString password;
    QString host;
    QString database;
    QString driver;
    // Set only when the part runs inside a host program; addActionByPass uses it to tell the two
    // cases apart.
    QMenu* partMenu = nullptr;
};

#endif
