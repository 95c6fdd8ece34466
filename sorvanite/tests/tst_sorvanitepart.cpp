// The application part hosted in a real main window, offscreen, on the private
// server: its options, menus, plug-ins, set-up steps, settings tree, docks and
// teardown, and the module the launcher loads.

#include "app/sorvanite.h"

#include "part/dbinit.h"
#include <catalogue.h>
#include "part/settingsgeneral.h"
#include "part/setupuser.h"
#include "views/shoppingcart.h"
#include "views/summary.h"

#include <argv.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include "model/mediaplugin.h"
#include "model/medium.h"
#include "model/searchplugin.h"
#include "testpaths.h"

#include <vcmdlineargs.h>
#include <vcmdlineoption.h>
#include <vlibrary.h>
#include <vmodulelistwidgetitem.h>
#include <vpartmainwindow.h>
#include <vsettingsmodelitem.h>
#include <vsetupwizarddb.h>
#include <vsqldatabase.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QtTest>

#include <memory>

namespace {

// The part returns this from name(), and it is expected again as the title of the settings root
// and at the end of the database step's title. The part's "name" property is a different, shorter
// text, which identity() checks separately.
const QString PartName = QStringLiteral("Sorvanite - Media Organizer");

// "parttest_both" becomes the path ending in "/partplugins/libparttest_both.so". The %1 is filled
// in on what testPluginPath() returns, so it has to come through that call unchanged.
QString pluginFile(const QString& target)
{
    return SorvTest::testPluginPath("/partplugins/lib%1.so").arg(target);
}

// The log is a dynamic property of the application object, which code in separately loaded
// libraries can reach without linking to this test. Entries read like "initiate Shop One", "unload
// Shop One" or "delete Shop One". init() empties it, so the entries belong to one data row.
QStringList pluginLog()
{
    return qApp->property("partPluginLog").toStringList();
}

// Rows and test code may spell the same file differently, for instance relative to the working
// directory, so both sides are resolved before they are compared. A file that does not exist gives
// an empty string.
QString canonical(const QString& file)
{
    return QFileInfo(file).canonicalFilePath();
}

// The entries of a menu by object name; a sub-menu by its menu's name.
QStringList entries(const QMenu* menu)
{
    // A missing menu yields an empty list, so the caller sees a failed comparison and not a crash.
    QStringList out;
    if (!menu)
        return out;
    // Separators are listed like any other entry, and an entry without an object name still holds
    // its place as an empty string. Position and count can therefore be compared directly.
    for (const QAction* action : menu->actions())
        out << (action->menu() ? action->menu()->objectName() : action->objectName());
    return out;
}

// Gives the first entry with that object name, or null for no match or a null menu. Sub-menus are
// not searched.
QAction* entryNamed(const QMenu* menu, const QString& name)
{
    for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

// Serves both the media and the search plug-in lists. The order of the list is kept, because the
// tests compare load order as well as content.
template <class Plugin>
QStringList namesOf(const QList<Plugin*>& plugins)
{
    QStringList out;
    for (const Plugin* plugin : plugins)
        out << plugin->name();
    return out;
}

QStringList namesOf(const QList<VModuleListWidgetItem*>& rows)
{
    QStringList out;
    for (const VModuleListWidgetItem* row : rows)
        out << row->name();
    return out;
}

// Turns a set-up step into a short text, so a whole list of steps can be compared in one go and a
// mismatch prints readably.
QString describe(VSetupWizardObject* step)
{
    // The two steps of the part itself are recognised by type. The database step also shows its
    // title because that carries the part's name; the user step needs no more than its type.
    // Anything else, such as a plug-in's step, goes by title, and a null step becomes "null"
    // instead of a crash.
    if (auto* database = qobject_cast<VSetupWizardDB*>(step))
        return QStringLiteral("database: ") + database->title();
    if (qobject_cast<SetupUser*>(step))
        return QStringLiteral("user");
    return step ? step->title() : QStringLiteral("null");
}

// Collects Qt's complaints about connections removed while still in use.
class InUseWarnings
{
public:
    // A message handler is a plain function without an object, so the texts and the earlier
    // handler live in static storage. For the same reason two objects must not be alive at once:
    // the second would store handle() as its own predecessor, and the next message would call
    // itself without end.
    InUseWarnings()
    {
        // The texts outlive the object that collected them, so whatever an earlier data row left
        // has to go first.
        seen().clear();
        previous() = qInstallMessageHandler(&InUseWarnings::handle);
    }
    ~InUseWarnings() { qInstallMessageHandler(previous()); }
    static QStringList& seen()
    {
        static QStringList texts;
        return texts;
    }

private:
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.contains(QLatin1String("still in use")))
            seen() << text;
        // Messages are passed on, so Qt Test still logs them and applies its own handling. With no
        // earlier handler the chain ends here.
        if (previous())
            previous()(type, context, text);
    }
};

}

// Each test starts a part through startStandalone() or startJoined(), looks at the window and the
// part, and leaves taking them down to cleanup(). Menus, docks and messages are read from the
// window, since that is where the part's requests arrive; plug-in lists, rows and steps are read
// from the part.
class TestSorvanitePart : public QObject
{
    Q_OBJECT

private:
    // The sandbox and the database last for the whole run. The members from the runtime tree to
    // the arguments are renewed for each test and released in cleanup() in a fixed order.
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::TestDatabase> db;
    std::unique_ptr<SorvTest::RuntimeTree> tree;
    // Makes the runtime tree the working directory, because the part looks for "./plugins"
    // relative to it.
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> chdir;
    std::unique_ptr<VPartMainWindow> window;
    // A closing window deletes the part. The guarded pointer then turns null by itself, so tests
    // can check for that and cleanup() can delete whatever is left without deleting twice.
    QPointer<Sorvanite> part;
    std::unique_ptr<VCmdLineArgs> args;
    // Files put into "plugins", in the order the scan is expected to meet them. Tests match the
    // part's rows against this list by index.
    QStringList placed;
    // Slots a test asked for that the part does not have.
    QStringList missingSlots;

    // The part ends every connection of the process; the test database
    // makes its own again when asked, the default one comes back here.
    void restoreConnections()
    {
        // A test whose part never ended the connections still has the default one, and it is left
        // as it is.
        if (!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
            db->configureDefault();
    }

    // Puts the built test plug-ins into "./plugins" in this directory order.
    bool placePlugins(const QStringList& targets)
    {
        // The numbers force the scan order through the file names: search_shop followed by
        // media_alpha becomes "10_parttest_search_shop.so" and "20_parttest_media_alpha.so",
        // although plain alphabetical order would put media first. Nine files per call keep this
        // order; a tenth would be "100_", which sorts before "20_". Each call starts again at 10.
        int position = 10;
        for (const QString& target : targets) {
            const QString file = tree->addPlugin(pluginFile(target), QStringLiteral("plugins"),
                                                 SorvTest::RuntimeTree::Copy,
                                                 QStringLiteral("%1_%2.so").arg(position).arg(target));
            // Stops at the first file that could not be put in place, before it is listed, so
            // placed names just the files that are really there.
            if (file.isEmpty())
                return false;
            placed << file;
            position += 10;
        }
        return true;
    }

    // The options come from the part, so the part has to exist before this is called.
    void makeArgs(const QStringList& words)
    {
        args = std::make_unique<VCmdLineArgs>();
        // The program's name takes the first place, as in a real argv, so that the first of the
        // words is not taken for it.
        SorvTest::Argv argv(QStringList{ QStringLiteral("sorvanite") } + words);
        args->init(argv.argc(), argv.argv());
        for (VCmdLineOption* option : part->cmdLineArgs())
            args->add(option);
    }

    // The window's own start: init with standalone true, the automatic set-up
    // check, the connection and show().
    bool startStandalone(const QStringList& words = {})
    {
        // If a window is still held, as on the second start in cartAcrossRestart(), the new one is
        // built before the old one is deleted.
        window = std::make_unique<VPartMainWindow>();
        part = new Sorvanite;
        makeArgs(words);
        // Any answer other than 2 counts as a failed start.
        return window->init(part, args.get()) == 2;
    }

    // The part joined to the window by hand and started with standalone false.
    bool startJoined(const QStringList& words = {})
    {
        window = std::make_unique<VPartMainWindow>();
        part = new Sorvanite;
        // The connection has to stand before init(), because the part sends its menu entries and
        // messages while it starts. Joined later, the window would miss them.
        VObject::connectByPass(window.get(), part);
        makeArgs(words);
        // This goes to the part's init() directly and not through the window, so the window's own
        // steps around it do not happen. A test that needs the docks calls show() itself.
        return part->init(args.get(), false) == 2;
    }

    // A file the loader refused has a row with an empty name, so it cannot be found this way.
    VModuleListWidgetItem* rowNamed(const QString& name) const
    {
        for (VModuleListWidgetItem* row : part->pluginRows()) {
            if (row->name() == name)
                return row;
        }
        return nullptr;
    }

    // Calls a slot of the part by name. False comes back both when the slot answers false and when
    // there is no such slot; only missingSlots tells the two apart. cleanup() insists that it is
    // empty, so a check such as QVERIFY(!invoke(...)) cannot pass merely because the slot has
    // gone.
    template <class Arg>
    bool invoke(const char* slot, Arg arg, const char* type)
    {
        // The argument travels as a bare address with a type name beside it, so the text in type
        // has to match the real type of arg. The compiler cannot check this.
        bool result = false;
        // The call has to run at once: a queued one could not give back a return value, and the
        // address of arg is good only until this function returns.
        const bool called = QMetaObject::invokeMethod(part, slot, Qt::DirectConnection, Q_RETURN_ARG(bool, result),
                                                      QGenericArgument(type, &arg));
        if (!called)
            missingSlots << QStringLiteral("%1(%2)").arg(QLatin1String(slot), QLatin1String(type));
        return result;
    }

    bool invoke(const char* slot)
    {
        bool result = false;
        // The same bookkeeping for slots without an argument, noted for example as
        // "unloadPlugins()".
        if (!QMetaObject::invokeMethod(part, slot, Qt::DirectConnection, Q_RETURN_ARG(bool, result)))
            missingSlots << QLatin1String(slot) + QStringLiteral("()");
        return result;
    }

    // The view menu's entry that shows and hides the cart's dock.
    QAction* cartViewEntry() const
    {
        // The entry is found by its exact visible text and by being checkable, so another entry
        // with the same words but no check mark is passed over.
        const QMenu* view = window->menu(QStringLiteral("viewMenu"));
        for (QAction* action : view ? view->actions() : QList<QAction*>()) {
            if (action->isCheckable() && action->text() == QLatin1String("Shopping Cart"))
                return action;
        }
        return nullptr;
    }

    // What the user sees of the cart: the dock open, Reload and Buy on it.
    bool cartShowsItsButtons() const
    {
        ShoppingCart* cart = part ? part->shoppingCart() : nullptr;
        if (!cart)
            return false;
        // The button is looked up again on each poll, so one that is created or shown late still
        // counts. isVisible() is false while a parent is hidden, so a button on a closed dock does
        // not pass.
        const auto shown = [cart](const char* name) {
            auto* button = cart->findChild<QPushButton*>(QLatin1String(name));
            return button && button->isVisible();
        };
        // Events keep being handled during the wait, which ends as soon as the condition holds and
        // gives up after five seconds.
        return QTest::qWaitFor([&] { return cart->isVisible() && shown("reloadButton") && shown("buyButton"); },
                               5000);
    }

    int cartRows() const
    {
        ShoppingCart* cart = part ? part->shoppingCart() : nullptr;
        auto* view = cart ? cart->findChild<QListView*>(QStringLiteral("shoppingCartView")) : nullptr;
        // -1 stands for a missing cart, view or model, and 0 for a cart that is there but empty. A
        // test that expects 0 therefore also proves that the view has a model.
        return view && view->model() ? view->model()->rowCount() : -1;
    }

private slots:
    // The user row takes its userName from the login of the default connection, so it fits
    // whatever account the private server runs under.
    void initTestCase()
    {
        settings = std::make_unique<SorvTest::SettingsSandbox>(QStringLiteral("sorvanitepart"));
        db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("sorvanitepart"));
        SORV_REQUIRE_CATALOGUE(*db);
        // The login has its user, so an automatic set-up run has nothing to do.
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                        " VALUES (1, 'Me', 'I', '%1', '')")
                             .arg(VSqlDatabase::database().userName())));
        VSqlDatabase::database().close();
    }

    void init()
    {
        // A test has to begin with the default connection registered, even if the one before ended
        // with all of them removed.
        restoreConnections();
        tree = std::make_unique<SorvTest::RuntimeTree>();
        QVERIFY(tree->isValid());
        // The tree must be complete before it becomes the working directory; after this, relative
        // paths such as "./plugins" lead into it.
        chdir = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(*tree);
        QVERIFY(chdir->isValid());
        // The log lives on the application object and the two lists on this one, so none of them
        // would start empty for the next data row by itself.
        qApp->setProperty("partPluginLog", QStringList());
        placed.clear();
        missingSlots.clear();
    }

    void cleanup()
    {
        // As the window tears down: its page and docks first, then the part.
        window.reset();
        // After window->close() the pointer is already null, and deleting null does nothing.
        delete part.data();
        args.reset();
        // The working directory is left before the tree under it is removed.
        chdir.reset();
        tree.reset();
        // Dock positions and the update notice's values would otherwise reach the next test's
        // window.
        settings->clear();
        restoreConnections();
        // This check comes last because a failing QCOMPARE returns at once, and by now everything
        // has been released.
        QCOMPARE(missingSlots, QStringList());
    }

    void cleanupTestCase()
    {
        // restoreConnections() works through db, so it cannot come after the reset.
        restoreConnections();
        db.reset();
        settings.reset();
    }

    // ---- options

    void cmdLineOptions_data()
    {
        // The index is the option's position in cmdLineArgs(), so the rows fix the order of the
        // options as well as their texts.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("longName");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<QString>("description");
        QTest::newRow("user") << 0 << "[user] <argument>" << "user" << "u" << "username to connect to the database";
        QTest::newRow("password") << 1 << "[password] <argument>" << "password" << "p"
                                  << "password to connect to the database";
        QTest::newRow("host") << 2 << "[host] <argument>" << "host" << "h" << "host where the database is running on";
        QTest::newRow("database") << 3 << "[database] <argument>" << "database" << "d"
                                  << "name of the database which should be used";
        QTest::newRow("driver") << 4 << "[driver] <argument>" << "driver" << "t"
                                << "Driver to connect to database (Should be QMYSQL)";
    }

    void cmdLineOptions()
    {
        QFETCH(int, index);
        QFETCH(QString, longName);
        QFETCH(QString, name);
        QFETCH(QString, shortName);
        QFETCH(QString, description);
        part = new Sorvanite;
        const QList<VCmdLineOption*> first = part->cmdLineArgs();
        // A second call must build new options and not hand out the first five again, since each
        // list is given away to an argument object. The last check compares the two at the same
        // index by address.
        const QList<VCmdLineOption*> second = part->cmdLineArgs();
        // All ten options are handed over before the first check, because a failing check leaves
        // the function.
        std::unique_ptr<VCmdLineArgs> owner(new VCmdLineArgs);
        for (VCmdLineOption* option : first + second)
            owner->add(option);
        QCOMPARE(first.size(), 5);
        QCOMPARE(second.size(), 5);
        const VCmdLineOption* option = first.at(index);
        QCOMPARE(option->longName(), longName);
        QCOMPARE(option->name(), name);
        QCOMPARE(option->shortName(), shortName);
        QCOMPARE(option->description(), description);
        QCOMPARE(option->defaultValue(), QString());
        QVERIFY(option->takesValue());
        QVERIFY(second.at(index) != option);
    }

    // The values land in the fields of their own names, and the database
    // step gets each one in its own place.
    void connectionValues_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("expected"); // user, password, host, database, driver
        QTest::newRow("none") << QStringList() << QStringList{ "", "", "", "", "" };
        QTest::newRow("long forms") << QStringList{ "--user", "anna", "--password", "secret", "--host", "db.local",
                                                    "--database", "media", "--driver", "QMYSQL" }
                                    << QStringList{ "anna", "secret", "db.local", "media", "QMYSQL" };
        QTest::newRow("short forms") << QStringList{ "-u", "ben", "-p", "word", "-h", "127.0.0.1", "-d", "films",
                                                     "-t", "QMARIADB" }
                                     << QStringList{ "ben", "word", "127.0.0.1", "films", "QMARIADB" };
        QTest::newRow("only the driver") << QStringList{ "-t", "QMYSQL" } << QStringList{ "", "", "", "", "QMYSQL" };
        // The driver is on the command line, yet an empty one is expected: the empty value for the
        // database stops the copying before it reaches the driver. An option that is merely absent
        // does not stop it, as the row above shows, where four are missing and "QMYSQL" still
        // arrives.
        QTest::newRow("empty database ends the copying")
            << QStringList{ "-u", "carl", "-p", "pw", "-h", "host2", "-d", "", "-t", "QMYSQL" }
            << QStringList{ "carl", "pw", "host2", "", "" };
    }

    void connectionValues()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, expected);
        // The fields are filled while the part starts, so the words must be given to the start and
        // cannot be set afterwards.
        QVERIFY(startJoined(words));
        const QStringList names{ "user", "password", "host", "database", "driver" };
        QStringList values;
        for (const QString& name : names)
            values << part->connectionValue(name);
        QCOMPARE(values, expected);

        const QList<VSetupWizardObject*> steps = part->setupWizardObjects();
        // value(0) gives null for an empty list, which the next check reports; at(0) would abort
        // the run.
        auto* step = qobject_cast<VSetupWizardDB*>(steps.value(0));
        QVERIFY(step);
        VSqlInit* schema = step->schema();
        QVERIFY(qobject_cast<DBInit*>(schema));
        // The texts are copied out while the step still exists, and compared only after the steps
        // are deleted, so that a mismatch does not leave them behind.
        const QStringList handed{ schema->user(), schema->password(), schema->host(), schema->database(),
                                  schema->driver() };
        qDeleteAll(steps);
        QCOMPARE(handed, expected);
    }

    // ---- menus

    void menus_data()
    {
        QTest::addColumn<bool>("standalone");
        QTest::addColumn<QStringList>("fileMenu");
        QTest::addColumn<QStringList>("subMenu");
        QTest::addColumn<QStringList>("editMenu");
        QTest::addColumn<QString>("summaryText");
        QTest::addColumn<int>("notices");

        // The expected menus are put together from shared pieces, so the two forms differ only
        // where they are meant to. Standalone, the file menu has 5 + 8 + 2 = 15 entries, with the
        // part's own in front of Exit. Inside another program it has 1 + 5 + 2 = 8, and the part's
        // 8 sit in the sub-menu at the top.
        const QStringList framework{ "fileNewAction", "fileOpenAction", "fileSaveAction", "filePrintAction",
                                     "fileCloseAction" };
        const QStringList exit{ "fileMenuSeperatorBeforeExit", "fileExitAction" };
        const QStringList own{ "fileProjectsAction", "sorvaniteSeperator", "fileGenresAction",
                               "fileManufacturerAction", "fileMaterialPersonsAction", "fileRolesAction",
                               "fileUserAction", "fileMinTypesAction" };
        const QStringList editHead{ "editUndoAction", "editRedoAction", "editMenuSeperatorBeforeCut",
                                    "editCutAction", "editCopyAction", "editPasteAction",
                                    "editCheckManufacturerAction" };
        const QStringList editTail{ "editMenuSeperatorBeforeSetupWizard", "editSetupWizardAction",
                                    "editSettingsAction" };

        // The backup entry in the edit menu and the update notice belong to the standalone form
        // alone. The manufacturer check stands in both.
        QTest::newRow("standalone") << true << QStringList(framework + own + exit) << QStringList()
                                    << QStringList(editHead + QStringList{ "editDBBackupAction" } + editTail)
                                    << "Summary" << 1;
        QTest::newRow("inside another program")
            << false << QStringList(QStringList{ "fileSorvanite" } + framework + exit) << own
            << QStringList(editHead + editTail) << "Sorvanite Summary" << 0;
    }

    void menus()
    {
        QFETCH(bool, standalone);
        QFETCH(QStringList, fileMenu);
        QFETCH(QStringList, subMenu);
        QFETCH(QStringList, editMenu);
        QFETCH(QString, summaryText);
        QFETCH(int, notices);

        // With an address to point at, the update check shows its notice.
        {
            // The inner block ends the life of the settings object, which writes its values out
            // before the part starts and reads them.
            QSettings s;
            s.setValue(QStringLiteral("updateNotice/enabled"), true);
            s.setValue(QStringLiteral("updateNotice/address"), QStringLiteral("https://127.0.0.1/sorvanite"));
        }
        QVERIFY(standalone ? startStandalone() : startJoined());

        QCOMPARE(entries(window->menu(QStringLiteral("fileMenu"))), fileMenu);
        // own is whichever menu holds the part's entries, so the checks that follow serve both
        // forms.
        QMenu* own = standalone ? window->menu(QStringLiteral("fileMenu")) : window->menu(QStringLiteral("fileSorvanite"));
        QVERIFY(own);
        if (!standalone) {
            QCOMPARE(own->title(), QStringLiteral("Sorvanite"));
            QCOMPARE(entries(own), subMenu);
        }
        const QStringList texts{ "Projects", "", "Genres", "Manufacturer", "Material Persons", "Roles", "User",
                                 "MIN Types" };
        const QList<QAction*> ownActions = own->actions();
        // The part's entries start at 5 in the standalone file menu, behind the window's own five,
        // and at 0 in the sub-menu. Finding the start by name lets one loop compare the texts in
        // both.
        const int first = entries(own).indexOf(QStringLiteral("fileProjectsAction"));
        QVERIFY(first >= 0);
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(ownActions.at(first + i)->text(), texts.at(i));
        QVERIFY(ownActions.at(first + 1)->isSeparator());

        QCOMPARE(entries(window->menu(QStringLiteral("editMenu"))), editMenu);
        QCOMPARE(entries(window->menu(QStringLiteral("helpMenu"))),
                 (QStringList{ "helpContentsAction", "helpAboutPluginsAction", "helpDependenciesAction",
                               "helpAboutAction", "helpAboutQtAction" }));
        QAction* viewEntry = entryNamed(window->menu(QStringLiteral("viewMenu")), QStringLiteral("viewSorvaniteSummary"));
        QVERIFY(viewEntry);
        QCOMPARE(viewEntry->text(), summaryText);

        // A child's later request for the file menu lands where the part's
        // own file entries are.
        VObject child;
        // The child is joined to the part and not to the window, so its request passes through the
        // part. That is where "fileMenu" can be turned into the sub-menu.
        VObject::connectByPass(part, &child);
        auto* childAction = new QAction(QStringLiteral("Child entry"), part);
        childAction->setObjectName(QStringLiteral("childAction"));
        emit child.addAction(childAction, QStringLiteral("fileMenu"), QString());
        // The entry goes to the very end of the menu, which in the standalone form is even behind
        // Exit.
        QCOMPARE(own->actions().last(), childAction);
        if (!standalone)
            QVERIFY(!window->menu(QStringLiteral("fileMenu"))->actions().contains(childAction));

        QList<QWidget*> shown;
        // The list of top-level widgets includes hidden ones, so visibility is checked as well.
        // The dialogs are collected first and closed only after they have been counted.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("vUpdateNoticeDialog") && widget->isVisible())
                shown << widget;
        }
        QCOMPARE(shown.size(), notices);
        for (QWidget* notice : shown)
            notice->close();
    }

    // ---- plug-ins

    void pluginScan_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QStringList>("plugins");
        QTest::addColumn<QStringList>("media");
        QTest::addColumn<QStringList>("search");
        QTest::addColumn<QStringList>("started");
        QTest::addColumn<QString>("failing");

        // The columns separate what was listed from what was started. A plug-in that fails to
        // start stays in the media list, one that answers both ids counts as a search plug-in
        // alone, and one that answers neither is in no list and not started, though its file still
        // gets a row.
        QTest::newRow("no plug-in folder") << false << QStringList() << QStringList() << QStringList()
                                           << QStringList() << QString();
        // The shop is placed first, so it is also started first. The log follows the order of the
        // files and not the kind of plug-in.
        QTest::newRow("media and search")
            << true << QStringList{ "parttest_search_shop", "parttest_media_alpha" } << QStringList{ "Media Alpha" }
            << QStringList{ "Shop One" } << QStringList{ "initiate Shop One", "initiate Media Alpha" } << QString();
        QTest::newRow("one fails to start")
            << true << QStringList{ "parttest_media_failing", "parttest_media_alpha" }
            << QStringList{ "Media Failing", "Media Alpha" } << QStringList()
            << QStringList{ "initiate Media Failing", "initiate Media Alpha" } << "Media Failing";
        QTest::newRow("answers both ids") << true << QStringList{ "parttest_both" } << QStringList()
                                          << QStringList{ "Both Ids" } << QStringList{ "initiate Both Ids" }
                                          << QString();
        QTest::newRow("answers neither id") << true << QStringList{ "parttest_neither" } << QStringList()
                                            << QStringList() << QStringList() << QString();
    }

    void pluginScan()
    {
        QFETCH(bool, folder);
        QFETCH(QStringList, plugins);
        QFETCH(QStringList, media);
        QFETCH(QStringList, search);
        QFETCH(QStringList, started);
        QFETCH(QString, failing);
        // The tree comes with a "plugins" folder, so the row without one has to remove it. This
        // row places no files, so nothing brings the folder back before the start.
        if (!folder)
            QVERIFY(QDir(tree->path(QStringLiteral("plugins"))).removeRecursively());
        QVERIFY(placePlugins(plugins));

        QVERIFY(startStandalone());
        QVERIFY(qobject_cast<Summary*>(window->centralWidget()));
        QCOMPARE(namesOf(part->loadedMediaPlugins()), media);
        QCOMPARE(namesOf(part->loadedSearchPlugins()), search);
        QCOMPARE(pluginLog(), started);

        const QList<VModuleListWidgetItem*> rows = part->pluginRows();
        QCOMPARE(rows.size(), placed.size());
        for (int i = 0; i < rows.size(); ++i) {
            VModuleListWidgetItem* row = rows.at(i);
            QCOMPARE(canonical(row->file()), canonical(placed.at(i)));
            // With an empty failing name no row is meant to fail; even the plug-in that answers
            // neither id must then have a good status.
            const bool failed = row->name() == failing;
            QCOMPARE(row->status(), !failed);
            if (failed)
                QCOMPARE(row->errorMessage(), QStringLiteral("Cannot initiate module\n %1").arg(row->file()));
        }

        QList<QPair<int, QString>> messages;
        if (!failing.isEmpty())
            messages << qMakePair(int(Vormak::Information),
                                  QStringLiteral("Could not load %1! Details at Help->Plugins").arg(failing));
        // The whole list is compared, so an unexpected extra message fails the test just as a
        // missing one does.
        QCOMPARE(window->messages(), messages);
    }

    // A file in "./plugins" that the loader refuses is named in a warning
    // at start; the good ones load as before.
    void refusedFilesWarn_data()
    {
        QTest::addColumn<int>("keep"); // bytes of a built plug-in kept, or -1: a text file
        QTest::newRow("truncated plug-in") << 4096;
        QTest::newRow("not a library") << -1;
    }

    void refusedFilesWarn()
    {
        QFETCH(int, keep);
        QVERIFY(placePlugins({ QStringLiteral("parttest_media_alpha") }));
        QFile built(pluginFile(QStringLiteral("parttest_media_beta")));
        QVERIFY(built.open(QIODevice::ReadOnly));
        // Either the first 4096 bytes of a real plug-in, which begin like a library but break off,
        // or a short text that has nothing of a library about it.
        const QByteArray bytes = keep < 0 ? QByteArray("not a plug-in\n") : built.read(keep);
        // The name sorts behind "10_parttest_media_alpha.so", so the good plug-in comes first in
        // the scan.
        const QString broken = tree->addFile(QStringLiteral("plugins"), QStringLiteral("90_broken.so"), bytes);
        QVERIFY(!broken.isEmpty());

        QVERIFY(startStandalone());
        QCOMPARE(namesOf(part->loadedMediaPlugins()), QStringList{ "Media Alpha" });
        QCOMPARE(window->messages().size(), 1);
        QCOMPARE(window->messages().first().first, int(Vormak::Warning));
        const QString text = window->messages().first().second;
        // The warning must carry the full path of the refused file, so the user can find it, and
        // must not mention the file that loaded.
        QVERIFY2(text.contains(QFileInfo(broken).absoluteFilePath()), qPrintable(text));
        QVERIFY2(!text.contains(QFileInfo(placed.first()).fileName()), qPrintable(text));
    }

    // The overview's Load on a row whose plug-in is listed already.
    void loadRowAgain_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("name");
        QTest::newRow("started") << "parttest_media_alpha" << "Media Alpha";
        QTest::newRow("failed to start") << "parttest_media_failing" << "Media Failing";
    }

    void loadRowAgain()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, name);
        QVERIFY(placePlugins({ plugin }));
        QVERIFY(startStandalone());
        VModuleListWidgetItem* row = rowNamed(name);
        QVERIFY(row);
        // The spy is attached after the start, so only requests caused by the calls below are
        // counted.
        QSignalSpy wizard(part.data(), SIGNAL(showSetupWizard()));

        QVERIFY(!invoke("loadPlugin", row, "VModuleListWidgetItem*"));
        // Starts as true, so the false checked below can only have come from the slot.
        bool result = true;
        QVERIFY(QMetaObject::invokeMethod(part, "loadPlugin", Qt::DirectConnection, Q_RETURN_ARG(bool, result),
                                          Q_ARG(VModuleListWidgetItem*, row), Q_ARG(bool, true)));
        QVERIFY(!result);

        QCOMPARE(namesOf(part->loadedMediaPlugins()), QStringList{ name });
        // A single "initiate" means that neither call started the plug-in again. This holds for
        // the failing one too: it is listed, so it is not given a second try.
        QCOMPARE(pluginLog(), QStringList{ QStringLiteral("initiate ") + name });
        QCOMPARE(part->pluginRows().size(), 1);
        QCOMPARE(wizard.count(), 0);
    }

    // A row's file loaded anew starts its plug-in without writing a row of
    // its own; only the form with the flag asks for the set-up wizard.
    void loadRowStartsPlugin_data()
    {
        QTest::addColumn<bool>("withFlag");
        QTest::addColumn<int>("wizardRequests");
        QTest::newRow("one argument") << false << 0;
        QTest::newRow("asking for the wizard") << true << 1;
    }

    void loadRowStartsPlugin()
    {
        QFETCH(bool, withFlag);
        QFETCH(int, wizardRequests);
        QVERIFY(startStandalone());
        VModuleListWidgetItem row;
        // The file lies in "lib" and is added after the start, so the scan of "plugins" has not
        // met it and no row exists for it yet.
        row.setFile(tree->addPlugin(pluginFile(QStringLiteral("parttest_search_shop")), QStringLiteral("lib")));
        QVERIFY(!row.file().isEmpty());
        QSignalSpy wizard(part.data(), SIGNAL(showSetupWizard()));

        // Starts as false, so a true result has to come from the slot.
        bool result = false;
        if (withFlag)
            QVERIFY(QMetaObject::invokeMethod(part, "loadPlugin", Qt::DirectConnection, Q_RETURN_ARG(bool, result),
                                              Q_ARG(VModuleListWidgetItem*, &row), Q_ARG(bool, true)));
        else
            result = invoke("loadPlugin", &row, "VModuleListWidgetItem*");
        QVERIFY(result);
        QCOMPARE(namesOf(part->loadedSearchPlugins()), QStringList{ "Shop One" });
        QCOMPARE(pluginLog(), QStringList{ "initiate Shop One" });
        QVERIFY(part->pluginRows().isEmpty());
        QCOMPARE(wizard.count(), wizardRequests);
    }

    void unloadWithNoneThenReload()
    {
        QVERIFY(startStandalone());
        QVERIFY(part->pluginRows().isEmpty());
        // With nothing loaded there is nothing that could fail, so the answer is true.
        QVERIFY(invoke("unloadPlugins"));

        // The plug-in arrives only after the start, so finding it proves that the reload reads the
        // folder again.
        QVERIFY(placePlugins({ "parttest_media_alpha" }));
        // The scan's own answer is false even when it loads something.
        QVERIFY(!invoke("reloadPlugins"));
        QCOMPARE(namesOf(part->loadedMediaPlugins()), QStringList{ "Media Alpha" });
        QCOMPARE(part->pluginRows().size(), 1);
        QCOMPARE(pluginLog(), QStringList{ "initiate Media Alpha" });
    }

    // Rows of files that are no usable plug-in stay; every file of the new
    // scan gets a new row behind them.
    void reloadKeepsRowsOfFailedFiles()
    {
        // "05_" sorts before the "10_" that placePlugins() begins with. The file is also the first
        // entry in placed, so list and scan keep the same order.
        QVERIFY(!tree->addFile(QStringLiteral("plugins"), QStringLiteral("05_notaplugin.so"), "not a library").isEmpty());
        placed << tree->path(QStringLiteral("plugins/05_notaplugin.so"));
        QVERIFY(placePlugins({ "parttest_neither", "parttest_media_alpha", "parttest_media_failing" }));
        QVERIFY(startStandalone());
        const QList<VModuleListWidgetItem*> before = part->pluginRows();
        QCOMPARE(before.size(), 4);
        QVERIFY(!before.at(0)->errorMessage().isEmpty());
        QCOMPARE(before.at(1)->name(), QStringLiteral("Neither Id"));

        QVERIFY(!invoke("reloadPlugins"));
        const QList<VModuleListWidgetItem*> after = part->pluginRows();
        // Of the four rows, the text file's and that of "Neither Id" stay, and the new scan adds
        // four more: 2 + 4 = 6. The plug-in that loaded but failed to start loses its old row like
        // a working one.
        QCOMPARE(after.size(), 6);
        // This compares pointers, so the first two must be the very same row objects and not equal
        // copies.
        QCOMPARE(after.mid(0, 2), before.mid(0, 2));
        for (int i = 0; i < placed.size(); ++i)
            QCOMPARE(canonical(after.at(2 + i)->file()), canonical(placed.at(i)));
        QCOMPARE(namesOf(after.mid(2)), (QStringList{ "", "Neither Id", "Media Alpha", "Media Failing" }));
        // Index 5 is the new row of "Media Failing", the last file of the scan, which has failed
        // to start again.
        QVERIFY(!after.at(5)->status());
        QCOMPARE(namesOf(part->loadedMediaPlugins()), (QStringList{ "Media Alpha", "Media Failing" }));
        // Each plug-in is unloaded and deleted before the next one is touched, and all of them are
        // gone before the first is started anew. The failed one goes through the same steps.
        QCOMPARE(pluginLog(), (QStringList{ "initiate Media Alpha", "initiate Media Failing", "unload Media Alpha",
                                            "delete Media Alpha", "unload Media Failing", "delete Media Failing",
                                            "initiate Media Alpha", "initiate Media Failing" }));
    }

    void unloadByRow()
    {
        QVERIFY(placePlugins({ "parttest_media_alpha", "parttest_search_shop" }));
        QVERIFY(startStandalone());
        // A list that shows the row loses it when the row is deleted.
        QListWidget list;
        VModuleListWidgetItem* row = rowNamed(QStringLiteral("Shop One"));
        QVERIFY(row);
        list.addItem(row);

        QVERIFY(invoke("unloadPlugin", row, "VModuleListWidgetItem*"));
        QCOMPARE(list.count(), 0);
        QCOMPARE(namesOf(part->pluginRows()), QStringList{ "Media Alpha" });
        QVERIFY(part->loadedSearchPlugins().isEmpty());
        QCOMPARE(namesOf(part->loadedMediaPlugins()), QStringList{ "Media Alpha" });
        // The first two entries are the starts of both plug-ins. What follows must concern the
        // shop alone.
        QCOMPARE(pluginLog().mid(2), (QStringList{ "unload Shop One", "delete Shop One" }));

        // A row or object the part does not know must be refused and change nothing, so the
        // remaining plug-in's row is still there at the end.
        VModuleListWidgetItem stranger;
        QVERIFY(!invoke("unloadPlugin", &stranger, "VModuleListWidgetItem*"));
        QObject plain;
        QVERIFY(!invoke("unloadPlugin", &plain, "QObject*"));
        QCOMPARE(part->pluginRows().size(), 1);
    }

    // A plug-in answering both ids was listed as a search plug-in; unloading
    // takes it from that list and deletes it, not what its media cast gives.
    void unloadBothIds()
    {
        QVERIFY(placePlugins({ "parttest_both" }));
        QVERIFY(startStandalone());
        QCOMPARE(namesOf(part->loadedSearchPlugins()), QStringList{ "Both Ids" });
        QVERIFY(invoke("unloadPlugins"));
        QVERIFY(part->loadedSearchPlugins().isEmpty());
        QVERIFY(part->loadedMediaPlugins().isEmpty());
        QVERIFY(part->pluginRows().isEmpty());
        // One "unload" and one "delete" show that answering two ids does not lead to the plug-in
        // being taken down twice.
        QCOMPARE(pluginLog().mid(1), (QStringList{ "unload Both Ids", "delete Both Ids" }));
    }

    // ---- set-up steps and settings tree

    void wizardAndSettings_data()
    {
        QTest::addColumn<QStringList>("plugins");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("nodes");
        const QString database = QStringLiteral("database: Configure and Update Database of ") + PartName;
        // Without plug-ins, just the part's own two steps and two settings pages are left.
        QTest::newRow("no plug-ins") << QStringList() << QStringList{ database, "user" }
                                     << QStringList{ "General", "File Service" };
        // The shop comes first in the folder; media steps still lead.
        QTest::newRow("media and search")
            << QStringList{ "parttest_search_shop", "parttest_media_beta", "parttest_media_plain",
                            "parttest_media_alpha" }
            << QStringList{ database, "user", "Media Beta", "Media Alpha", "Shop One" }
            << QStringList{ "General", "File Service", "Media Beta", "Media Alpha", "Shop One" };
    }

    void wizardAndSettings()
    {
        QFETCH(QStringList, plugins);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, nodes);
        QVERIFY(placePlugins(plugins));
        QVERIFY(startStandalone());

        const QList<VSetupWizardObject*> first = part->setupWizardObjects();
        // Both lists are alive together while they are compared. If the first were deleted before
        // this call, new steps could be given the same addresses and look reused.
        const QList<VSetupWizardObject*> second = part->setupWizardObjects();
        QStringList described;
        for (VSetupWizardObject* step : first)
            described << describe(step);
        const bool fresh = !QSet<VSetupWizardObject*>(first.begin(), first.end())
                                .intersects(QSet<VSetupWizardObject*>(second.begin(), second.end()));
        // The caller has to delete the steps. That happens before the checks, and after describe()
        // has read them.
        qDeleteAll(first);
        qDeleteAll(second);
        QCOMPARE(described, steps);
        QVERIFY(fresh);

        // Each call builds a tree of its own that belongs to the caller. The root is a bare
        // heading without page or parent, so it can be hung into a larger tree.
        std::unique_ptr<VSettingsModelItem> root(part->settingsModelItem());
        std::unique_ptr<VSettingsModelItem> again(part->settingsModelItem());
        QVERIFY(root && again && root != again);
        QCOMPARE(root->title(), PartName);
        QVERIFY(!root->page());
        QVERIFY(!root->parent());
        QStringList titles;
        for (const VSettingsModelItem* node : root->children())
            titles << node->title();
        QCOMPARE(titles, nodes);
        QVERIFY(qobject_cast<SettingsGeneral*>(root->children().at(0)->page()));
        QVERIFY(again->children().at(0)->page() != root->children().at(0)->page());
    }

    // ---- the part itself

    void identity()
    {
        part = new Sorvanite;
        QCOMPARE(part->property("name").toString(), QStringLiteral("Sorvanite"));
        QCOMPARE(part->name(), PartName);
        QCOMPARE(part->property("description").toString(), part->description());
        // The cast to VPart comes before the one to void*, because a base class may lie at another
        // address than the whole object. The checks below expect the interface id and the class
        // name to lead to this same address.
        void* asPart = static_cast<VPart*>(part.data());
        QCOMPARE(part->qt_metacast("LibVormak.VPart/0.1.0"), asPart);
        QCOMPARE(part->qt_metacast("Sorvanite"), asPart);
        // In the meta-object chain the part comes directly after VObject; VPart is reached through
        // its interface id instead.
        QCOMPARE(part->metaObject()->superClass(), &VObject::staticMetaObject);
        QCOMPARE(part->versionString(), QStringLiteral("0.5.0-rc1"));
        // Both folders are relative, so they follow the working directory.
        QCOMPARE(part->translationDir(), QStringLiteral("./lang"));
        QCOMPARE(part->resourceDir(), QStringLiteral("./rcc"));
    }

    void show()
    {
        QVERIFY(startStandalone());
        auto* cartDock = window->findChild<QDockWidget*>(QStringLiteral("shoppingCartDockWidget"));
        auto* searchDock = window->findChild<QDockWidget*>(QStringLiteral("searchDockWidget"));
        QVERIFY(cartDock && searchDock);
        QCOMPARE(window->dockWidgetArea(cartDock), Qt::RightDockWidgetArea);
        // The window is never shown in this test, so isVisible() would be false for each dock.
        // isHidden() tells whether the dock itself is closed.
        QVERIFY(cartDock->isHidden());
        QVERIFY(part->shoppingCart());
        QCOMPARE(cartDock->widget(), part->shoppingCart());
        QCOMPARE(window->dockWidgetArea(searchDock), Qt::LeftDockWidgetArea);
        QVERIFY(!searchDock->isHidden());
        QVERIFY(qobject_cast<Summary*>(window->centralWidget()));

        // The old page has gone, with its own storing, before the new one
        // reads the database.
        QAction* entry = entryNamed(window->menu(QStringLiteral("viewMenu")), QStringLiteral("viewSorvaniteSummary"));
        QVERIFY(entry);
        // The second round replaces a page that the menu entry itself put there, and not the one
        // from the start.
        for (int round = 0; round < 2; ++round) {
            QPointer<QWidget> old = window->centralWidget();
            // When destroyed() is emitted the guarded pointer has already been cleared, so the
            // plain address is kept. It serves only to leave the old page out of the count.
            QWidget* oldAddress = old.data();
            // -1 means the old page was never destroyed, which differs from 0, destroyed with no
            // newer page around.
            int newerPages = -1;
            connect(old.data(), &QObject::destroyed, this, [&newerPages, oldAddress] {
                newerPages = 0;
                for (QWidget* widget : QApplication::allWidgets()) {
                    if (widget != oldAddress && widget->objectName() == QLatin1String("summaryWidget"))
                        ++newerPages;
                }
            });
            entry->trigger();
            // The page must be gone by the time trigger() returns, so deletion at some later turn
            // of the event loop would fail here.
            QVERIFY(old.isNull());
            QCOMPARE(newerPages, 0);
            QVERIFY(qobject_cast<Summary*>(window->centralWidget()));
        }
    }

    // ---- the shopping cart across a start

    void cartAcrossRestart_data()
    {
        QTest::addColumn<bool>("mediumAdded");
        QTest::addColumn<bool>("shownAtQuit");
        QTest::newRow("a medium in the cart, shown at quit") << true << true;
        QTest::newRow("opened empty from the view menu, shown at quit") << false << true;
        QTest::newRow("a medium in the cart, closed at quit") << true << false;
    }

    // The window brings its docks back as they were at quit; the cart keeps
    // no media across a start, and a cart that shows has its buttons.
    void cartAcrossRestart()
    {
        QFETCH(bool, mediumAdded);
        QFETCH(bool, shownAtQuit);

        QVERIFY(startStandalone());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QAction* cartEntry = cartViewEntry();
        QVERIFY(cartEntry);
        Medium medium;
        medium.setTitle(QStringLiteral("A book to buy"));
        // Adding a medium must open the dock by itself, while the other row opens it from the view
        // menu. The check for visible buttons serves both.
        if (mediumAdded)
            part->shoppingCart()->addMedium(&medium);
        else
            cartEntry->trigger();
        QVERIFY(cartShowsItsButtons());
        QCOMPARE(cartRows(), mediumAdded ? 1 : 0);
        // The entry is a toggle, so using it now closes the dock again.
        if (!shownAtQuit)
            cartEntry->trigger();
        QVERIFY(window->close());
        QVERIFY(part.isNull());

        // Closing the window has deleted the part, and with it each connection of the process, so
        // the second start needs the default one back.
        restoreConnections();
        QVERIFY(startStandalone());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* cartDock = window->findChild<QDockWidget*>(QStringLiteral("shoppingCartDockWidget"));
        QVERIFY(cartDock);
        QCOMPARE(!cartDock->isHidden(), shownAtQuit);
        cartEntry = cartViewEntry();
        QVERIFY(cartEntry);
        QCOMPARE(cartEntry->isChecked(), shownAtQuit);
        // A dock that was closed at quit is opened here, because a restored cart has to show its
        // buttons then as well.
        if (!shownAtQuit)
            cartEntry->trigger();
        QVERIFY(cartShowsItsButtons());
        QCOMPARE(cartRows(), 0);
    }

    // ---- teardown

    void teardown_data()
    {
        QTest::addColumn<bool>("handedToWindow");
        QTest::newRow("window closes") << true;
        QTest::newRow("window deleted before the part") << false;
    }

    void teardown()
    {
        QFETCH(bool, handedToWindow);
        // Set up before the start and alive to the end of the function, so complaints during the
        // whole teardown are caught.
        InUseWarnings warnings;
        if (handedToWindow) {
            QVERIFY(startStandalone());
            window->show();
            // Makes sure there is something to end; without open connections the empty list
            // checked at the end would prove nothing.
            QVERIFY(!QSqlDatabase::connectionNames().isEmpty());
            QVERIFY(window->close());
            QVERIFY(part.isNull());
        } else {
            QVERIFY(startJoined());
            // startJoined() does not show the part, so the cart and its dock exist only from here
            // on.
            part->show();
            QVERIFY(part->shoppingCart());
            // The cart goes with its dock; the part must not delete it again.
            window.reset();
            // Deleting the window leaves the part alive, since nobody handed it over, but its
            // pointer to the cart must have turned null.
            QVERIFY(part);
            QVERIFY(!part->shoppingCart());
            delete part.data();
        }
        QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
        QCOMPARE(InUseWarnings::seen(), QStringList());
    }

    // ---- the module

    void module()
    {
        // Loads the part the way a launcher does, by name from a folder of modules, and not
        // through the class linked into this test.
        VLibrary::setPartSearchPath({ SorvTest::runtimePath("/parts") });
        QString error;
        VPart* loaded = VLibrary::loadVPart(QStringLiteral("sorvanite"), error, false);
        QVERIFY2(loaded, qPrintable(error));
        // Shows that the interface id leads to the same object across the library boundary.
        QCOMPARE(loaded->qt_metacast("LibVormak.VPart/0.1.0"), static_cast<void*>(loaded));
        VLibrary::unloadPart();
        VLibrary::setPartSearchPath({});
        // A QSettings object made without arguments finds its storage by these two names, so they
        // are set again for whatever runs after the module was loaded.
        QCoreApplication::setOrganizationName(QStringLiteral("VormakTest"));
        QCoreApplication::setApplicationName(QStringLiteral("sorvanitepart"));
    }
};

// With the widgets module in use this macro creates a QApplication, which the windows need. The
// moc output is included below because the class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_MAIN(TestSorvanitePart)

#include "tst_sorvanitepart.moc"
