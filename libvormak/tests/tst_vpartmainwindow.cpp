/*
 * Drives VPartMainWindow the way a part does: signals emitted on an object joined to the window
 * ask for menus, messages, widgets, help or settings, and the tests read the outcome from the
 * window. Each test gets a new window, a new WindowTestPart and a settings sandbox. Tests that
 * take the part through init() to the end first create a test database, because init() opens the
 * default connection. File dialogs, the web browser and the settings dialog are answered by
 * handlers, so no test waits for a person. The order of destruction is followed through a string
 * list that the helper widgets and the part append to.
 */
#include "dialoganswerer.h"
#include "settingssandbox.h"
#include "testdatabase.h"
#include "windowtestpart.h"

#include "vfiledialog.h"
#include "vobject.h"
#include "vopenfileexternal.h"
#include "vpartmainwindow.h"
#include "vsettingsdialog.h"
#include "vsettingswidget.h"
#include "vwidget.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <memory>

namespace {

// Points the user's settings into a folder that would have to be made inside
// a file in `dir`: unwritable for any user.
bool makeSettingsUnwritable(const QTemporaryDir& dir)
{
    // A folder cannot be made below a regular file, whatever rights the user has, so this works
    // for an administrator as well, where taking away write permission would not.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    if (!blocker.open(QIODevice::WriteOnly))
        return false;
    blocker.close();
    // Both formats are redirected, so it does not matter which one a QSettings object uses.
    // setPath() holds for the whole process but only for QSettings objects made afterwards, so
    // this has to run before init().
    for (QSettings::Format format : { QSettings::NativeFormat, QSettings::IniFormat })
        QSettings::setPath(format, QSettings::UserScope, blocker.fileName() + QStringLiteral("/config"));
    return true;
}

// The name an entry is found by: its own, or its sub-menu's.
QString entryName(const QAction* a)
{
    // The action that stands for a menu has no name of its own here, so "fileMenu" is found
    // through a->menu(). An entry with neither gives an empty string.
    if (!a->objectName().isEmpty())
        return a->objectName();
    return a->menu() ? a->menu()->objectName() : QString();
}

// A document widget whose offered actions the test sets.
class DocumentWidget : public VWidget
{
    Q_OBJECT
public:
    // `log` may be null. If it is given, the list has to live until the widget is destroyed, since
    // the destructor writes to it.
    explicit DocumentWidget(int bits, QStringList* log = nullptr)
        : m_bits(bits), m_log(log) {}
    ~DocumentWidget() override
    {
        // The QPointers turn null when their object is destroyed, so the line shows what was still
        // alive at this moment: 1 for alive, 0 for gone or never set.
        if (m_log)
            m_log->append(QStringLiteral("central dock=%1 toolbar=%2 part=%3")
                              .arg(!dock.isNull()).arg(!toolBar.isNull()).arg(!part.isNull()));
    }

    void setBits(int bits) { m_bits = bits; }
    int enableActions() override { return m_bits; }
    // Nothing is written. The call is recorded with the file it was given, and the result follows
    // failText: empty means success, any other text is handed back as the error.
    bool save(QFile* file, QString& error) override
    {
        calls.append(QStringLiteral("save"));
        saveFile = file ? file->fileName() : QStringLiteral("<null>");
        saveFileWasOpen = file && file->isOpen();
        error = failText;
        return failText.isEmpty();
    }
    // Always fails. With an empty failText that is a failure without a message, a case
    // documentHooks() needs.
    bool fileNew(QString& error) override
    {
        calls.append(QStringLiteral("new"));
        error = failText;
        return false;
    }

    QStringList calls;
    // Stays empty until save() is called; a call without a file leaves "<null>", so the two cases
    // can be told apart.
    QString saveFile;
    bool saveFileWasOpen = false;
    QString failText;
    // Set only by closeTearsDownInOrder(). They watch the objects and do not own them.
    QPointer<QDockWidget> dock;
    QPointer<QToolBar> toolBar;
    QPointer<QObject> part;

private:
    int m_bits;
    QStringList* m_log;
};

// Logs its own destruction and whether the part was still alive then. The object name is needed
// because QMainWindow::saveState() tells docks and tool bars apart by it.
class LoggingDock : public QDockWidget
{
public:
    LoggingDock(QStringList* log, QObject* part)
        : m_log(log), m_part(part) { setObjectName(QStringLiteral("loggingDock")); }
    ~LoggingDock() override { m_log->append(QStringLiteral("dock part=%1").arg(!m_part.isNull())); }

private:
    QStringList* m_log;
    QPointer<QObject> m_part;
};

// The same for a tool bar, so that the log shows its place between the dock and the part.
class LoggingToolBar : public QToolBar
{
public:
    LoggingToolBar(QStringList* log, QObject* part)
        : m_log(log), m_part(part) { setObjectName(QStringLiteral("loggingToolBar")); }
    ~LoggingToolBar() override { m_log->append(QStringLiteral("toolbar part=%1").arg(!m_part.isNull())); }

private:
    QStringList* m_log;
    QPointer<QObject> m_part;
};

// A settings page that logs its name at each attempt to save, failed ones included. The test
// clears failWith to let the next attempt through.
class TestSettingsPage : public VSettingsWidget
{
    Q_OBJECT
public:
    TestSettingsPage(const QString& name, QStringList* log)
        : m_log(log) { setName(name); }
    bool saveSettings(QString& error) override
    {
        m_log->append(name());
        if (failWith.isEmpty())
            return true;
        error = failWith;
        return false;
    }
    QString failWith;

private:
    QStringList* m_log;
};

// The actions whose state depends on what the central widget offers. Tests go through the whole
// list, so an action that is wrongly enabled is noticed as well as one that is missing.
const QStringList documentActionNames = {
    QStringLiteral("fileNewAction"), QStringLiteral("fileOpenAction"), QStringLiteral("fileSaveAction"),
    QStringLiteral("filePrintAction"), QStringLiteral("fileCloseAction"), QStringLiteral("editUndoAction"),
    QStringLiteral("editRedoAction"), QStringLiteral("editCutAction"), QStringLiteral("editCopyAction"),
    QStringLiteral("editPasteAction"), QStringLiteral("viewReloadAction")
};

}

// init() and cleanup() run around each test and each data row, so no window, part or answer
// carries over from one row to the next.
class TestVPartMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void standardMenus();
    void requestPosition_data();
    void requestPosition();
    void messages();
    void centralWidgetReplaced();
    void statusWidgetLeavesBar();
    void documentActions_data();
    void documentActions();
    void save_data();
    void save();
    void documentHooks();
    void initDeclines_data();
    void initDeclines();
    void initOpensDefaultConnection();
    void initConnectionFailure();
    void unwritableSettingsWarn();
    void startupMessagesInFront();
    void closeTearsDownInOrder();
    void firstStartSize();
    void help_data();
    void help();
    void settingsSavedThenReloaded();
    void about();

private:
    // Finds an action only if it is a descendant of the window, and gives null otherwise.
    QAction* action(const QString& name) const { return m_window->findChild<QAction*>(name); }
    // Initialises m_window with m_part against a fresh test database.
    bool initWindow(SorvTest::TestDatabase& db);

    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    // QPointers, because the window deletes its part on closing and deletes m_child with itself;
    // cleanup() can then delete what is left without deleting anything twice.
    QPointer<VPartMainWindow> m_window;
    QPointer<WindowTestPart> m_part;
    // Stands for any object of the part that is joined to the window.
    QPointer<VObject> m_child;
    // One entry for each file dialog asked for, as "save" or "open" and the filter.
    QStringList m_fileDialogs;
    // What the next file dialog returns; empty stands for a cancelled one.
    QString m_fileDialogAnswer;
};

void TestVPartMainWindow::init()
{
    // Comes before the window is made, so that the window meets the sandbox's settings and not the
    // user's.
    m_settings.reset(new SorvTest::SettingsSandbox(QStringLiteral("tst_vpartmainwindow")));
    m_window = new VPartMainWindow;
    m_part = new WindowTestPart;
    m_child = new VObject(m_window);
    // Joins the child's signals to the window without init(), so menus, messages and widgets can
    // be tested with no part and no database.
    VObject::connectByPass(m_window, m_child);
    m_fileDialogs.clear();
    m_fileDialogAnswer.clear();
    VFileDialog::setHandler([this](bool save, const QString&, const QString&, const QString& filter) {
        // The form of arg() with two texts fills both places in one pass, so a percent sign in the
        // filter is not taken for a place of its own.
        m_fileDialogs.append(QStringLiteral("%1 %2").arg(save ? "save" : "open", filter));
        return m_fileDialogAnswer;
    });
}

void TestVPartMainWindow::cleanup()
{
    // The window goes first and takes its part along. m_part is then null, and deleting null does
    // nothing.
    delete m_window.data();
    // Only a part the window never took is still the test's.
    delete m_part.data();
    VFileDialog::setHandler(nullptr);
    // The handler set in help() refers to local variables of that test, which no longer exist at
    // this point.
    VOpenFileExternal::setHandler(nullptr);
    // Last, so that whatever the window stores while it is destroyed still lands in the sandbox.
    m_settings.reset();
}

bool TestVPartMainWindow::initWindow(SorvTest::TestDatabase& db)
{
    if (!db.create())
        return false;
    // 2 is the result of a start that went through; 0 and 1 are the results initDeclines() covers.
    // The database comes first because init() opens the connection.
    return m_window->init(m_part, nullptr) == 2;
}

void TestVPartMainWindow::standardMenus()
{
    // Names and order both count: requests use these names to say which menu they want and which
    // entry to stand before. An entry added to the window has to be added here in its place.
    const QList<QPair<QString, QStringList>> expected = {
        { "fileMenu", { "fileNewAction", "fileOpenAction", "fileSaveAction", "filePrintAction", "fileCloseAction",
                        "fileMenuSeperatorBeforeExit", "fileExitAction" } },
        { "editMenu", { "editUndoAction", "editRedoAction", "editMenuSeperatorBeforeCut", "editCutAction",
                        "editCopyAction", "editPasteAction", "editMenuSeperatorBeforeSetupWizard",
                        "editSetupWizardAction", "editSettingsAction" } },
        { "viewMenu", { "viewReloadAction" } },
        { "helpMenu", { "helpContentsAction", "helpDependenciesAction", "helpAboutAction", "helpAboutQtAction" } },
    };
    QStringList bar;
    for (QAction* a : m_window->menuBar()->actions())
        bar.append(entryName(a));
    QCOMPARE(bar, QStringList({ "fileMenu", "editMenu", "viewMenu", "helpMenu" }));
    for (const auto& menu : expected) {
        // Looked up by name, the same way requests name their menu.
        QMenu* m = m_window->menu(menu.first);
        QVERIFY2(m, qPrintable(menu.first));
        QStringList entries;
        for (QAction* a : m->actions())
            entries.append(entryName(a));
        QCOMPARE(entries, menu.second);
    }
    QVERIFY(action(QStringLiteral("fileMenuSeperatorBeforeExit"))->isSeparator());
}

void TestVPartMainWindow::requestPosition_data()
{
    QTest::addColumn<bool>("isMenu");
    QTest::addColumn<QString>("menuName");
    QTest::addColumn<QString>("before");
    // "-" when the request is ignored; empty for the menu bar.
    QTest::addColumn<QString>("landsIn");
    // Empty when the entry comes last.
    QTest::addColumn<QString>("followedBy");

    // followedBy is the name of the entry right after the new one, so a row checks the position
    // and not just the menu.
    QTest::newRow("action before a separator") << false << "fileMenu" << "fileMenuSeperatorBeforeExit"
                                               << "fileMenu" << "fileMenuSeperatorBeforeExit";
    QTest::newRow("action before the first entry") << false << "editMenu" << "editUndoAction"
                                                   << "editMenu" << "editUndoAction";
    QTest::newRow("action before a sub-menu") << false << "fileMenu" << "fileSorvanite"
                                              << "fileMenu" << "fileSorvanite";
    // An unknown `before` does not lose the entry; it goes to the end of the menu, just as with an
    // empty one.
    QTest::newRow("action, unknown before") << false << "viewMenu" << "noSuchEntry" << "viewMenu" << "";
    QTest::newRow("action, empty before") << false << "helpMenu" << "" << "helpMenu" << "";
    // The separator exists, but in fileMenu. `before` is looked for only in the menu that was
    // asked for, so the action comes last.
    QTest::newRow("action into the unparented sub-menu") << false << "fileSorvanite" << "fileMenuSeperatorBeforeExit"
                                                         << "fileSorvanite" << "";
    // An unknown menu is different from an unknown `before`: the request is dropped with a
    // warning.
    QTest::newRow("action, unknown menu") << false << "noSuchMenu" << "" << "-" << "";
    // An empty menu name means the menu bar, where `before` is the name of a menu.
    QTest::newRow("menu on the bar before help") << true << "" << "helpMenu" << "" << "helpMenu";
    QTest::newRow("menu on the bar, unknown before") << true << "" << "noSuchMenu" << "" << "";
    QTest::newRow("sub-menu before an entry") << true << "editMenu" << "editSettingsAction"
                                              << "editMenu" << "editSettingsAction";
    QTest::newRow("sub-menu, unknown menu") << true << "noSuchMenu" << "" << "-" << "";
}

void TestVPartMainWindow::requestPosition()
{
    QFETCH(bool, isMenu);
    QFETCH(QString, menuName);
    QFETCH(QString, before);
    QFETCH(QString, landsIn);
    QFETCH(QString, followedBy);

    // The part's own sub-menu has no parent, so only the window's registry knows it.
    std::unique_ptr<QMenu> partMenu(new QMenu(QStringLiteral("TestPart")));
    partMenu->setObjectName(QStringLiteral("fileSorvanite"));
    // Puts the sub-menu in front of the first entry of fileMenu, which the rows that use
    // fileSorvanite build on.
    emit m_child->addMenu(partMenu.get(), QStringLiteral("fileMenu"), QStringLiteral("fileNewAction"));
    QCOMPARE(m_window->menu(QStringLiteral("fileSorvanite")), partMenu.get());
    QCOMPARE(m_window->menu(QStringLiteral("fileMenu"))->actions().value(0), partMenu->menuAction());

    std::unique_ptr<QMenu> newMenu(new QMenu(QStringLiteral("New")));
    newMenu->setObjectName(QStringLiteral("newEntry"));
    // Belongs to m_child and goes with it, while the two menus without a parent stay with the
    // test.
    auto* newAction = new QAction(QStringLiteral("New"), m_child);
    newAction->setObjectName(QStringLiteral("newEntry"));
    // A menu appears among the entries as its menuAction(), so that is what is searched for below.
    QAction* entry = isMenu ? newMenu->menuAction() : newAction;

    // Has to be set before the request is made. QtTest also fails the test when an announced
    // message does not come, so this checks that the warning is given.
    if (landsIn == QLatin1String("-"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("noSuchMenu")));
    if (isMenu)
        emit m_child->addMenu(newMenu.get(), menuName, before);
    else
        emit m_child->addAction(newAction, menuName, before);

    if (landsIn == QLatin1String("-")) {
        // The dropped entry must not have ended up in some other menu or on the bar.
        QCOMPARE(entry->associatedWidgets().size(), 0);
        return;
    }
    const QList<QAction*> entries = landsIn.isEmpty() ? m_window->menuBar()->actions()
                                                      : m_window->menu(landsIn)->actions();
    const int at = entries.indexOf(entry);
    QVERIFY2(at >= 0, "the entry is not where it was asked for");
    // For the last entry there is no next one, and the empty string matches the rows with an empty
    // followedBy.
    QCOMPARE(at + 1 < entries.size() ? entryName(entries.at(at + 1)) : QString(), followedBy);
    // A menu added by request can itself be named in later requests.
    if (isMenu)
        QCOMPARE(m_window->menu(QStringLiteral("newEntry")), newMenu.get());
}

void TestVPartMainWindow::messages()
{
    // The message boxes open only when the window is shown, and their visibility is checked below.
    m_window->show();
    QSignalSpy shown(m_window.data(), &VPartMainWindow::messageShown);
    emit m_child->error(QStringLiteral("First problem"));
    emit m_child->warning(QStringLiteral("Second problem"));
    emit m_child->information(QStringLiteral("Saved."));

    const QList<QPair<int, QString>> expected{ { int(Vormak::Error), QStringLiteral("First problem") },
                                               { int(Vormak::Warning), QStringLiteral("Second problem") },
                                               { int(Vormak::Information), QStringLiteral("Saved.") } };
    // messages() keeps all three in the order they came, while the status bar shows only the
    // latest.
    QCOMPARE(m_window->messages(), expected);
    QCOMPARE(shown.size(), 3);
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Saved."));

    // Each problem has its own box, and closing one leaves the other.
    QList<QPointer<QMessageBox>> boxes;
    for (QMessageBox* box : m_window->findChildren<QMessageBox*>())
        boxes.append(box);
    // Three messages but two boxes: the information goes to the status bar alone.
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes.at(0)->isVisible() && boxes.at(1)->isVisible());
    // Picked by text, so that nothing depends on the order in which findChildren() returns the
    // boxes.
    QPointer<QMessageBox> first = boxes.at(0)->text() == QLatin1String("First problem") ? boxes.at(0) : boxes.at(1);
    QPointer<QMessageBox> second = first == boxes.at(0) ? boxes.at(1) : boxes.at(0);
    first->accept();
    QTRY_VERIFY(first.isNull());
    // Carries out deletions still pending. If closing the first box had also scheduled the second
    // for deletion, it would be gone now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(second);
    QVERIFY(second->isVisible());
}

void TestVPartMainWindow::centralWidgetReplaced()
{
    QStringList log;
    // The log gets one line for each widget destroyed, so its size counts the destructions.
    QPointer<DocumentWidget> first = new DocumentWidget(0, &log);
    emit m_child->setCentralWidget(first);
    QCOMPARE(m_window->centralWidget(), first.data());

    // Asked for again: nothing happens.
    emit m_child->setCentralWidget(first);
    QVERIFY(first);

    QPointer<DocumentWidget> second = new DocumentWidget(0, &log);
    emit m_child->setCentralWidget(second);
    // Gone when the request returns, not at the next event loop turn.
    QVERIFY(first.isNull());
    QCOMPARE(log.size(), 1);
    QCOMPARE(m_window->centralWidget(), second.data());

    // A null request empties the place and destroys the widget that was there. The second one
    // finds nothing to do, and the log stays at two lines, one for each widget.
    emit m_child->setCentralWidget(nullptr);
    QVERIFY(second.isNull());
    // The cast gives both sides of QCOMPARE the same type.
    QCOMPARE(m_window->centralWidget(), static_cast<QWidget*>(nullptr));
    emit m_child->setCentralWidget(nullptr);
    QCOMPARE(log.size(), 2);
}

void TestVPartMainWindow::statusWidgetLeavesBar()
{
    m_window->show();
    QPointer<QLabel> status = new QLabel(QStringLiteral("Working..."));
    // close() then deletes the widget while the bar still has it in its layout, the case this test
    // is about.
    status->setAttribute(Qt::WA_DeleteOnClose);
    emit m_child->showStatusWidget(status);
    QVERIFY(m_window->statusBar()->isAncestorOf(status));
    QVERIFY(status->isVisible());

    status->close();
    QTRY_VERIFY(status.isNull());

    // The bar lays out again without the deleted widget.
    auto* next = new QLabel(QStringLiteral("Next"));
    emit m_child->showStatusWidget(next);
    m_window->statusBar()->adjustSize();
    QVERIFY(next->isVisible());
    // Only direct children count, so the new label has to belong to the bar itself.
    QCOMPARE(m_window->statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).contains(next), true);
}

void TestVPartMainWindow::documentActions_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QStringList>("enabled");

    QTest::newRow("nothing offered") << 0 << QStringList();
    // 0x1025 is 0x1000 + 0x0020 + 0x0004 + 0x0001, four bits for three actions. 0x1000 only says
    // that saving needs no file and enables nothing, as the last row shows.
    QTest::newRow("result table 0x1025") << 0x1025
                                         << QStringList({ "fileNewAction", "fileSaveAction", "fileCloseAction" });
    // 0x0010 + 0x0008 + 0x0002, one bit for each of the three actions.
    QTest::newRow("open, print, reload") << 0x001A
                                         << QStringList({ "fileOpenAction", "filePrintAction", "viewReloadAction" });
    // Five neighbouring bits, 0x0040 up to 0x0400, for the five edit actions.
    QTest::newRow("editing") << 0x07C0
                             << QStringList({ "editUndoAction", "editRedoAction", "editCutAction",
                                              "editCopyAction", "editPasteAction" });
    QTest::newRow("saving without a file alone") << 0x1000 << QStringList();
}

void TestVPartMainWindow::documentActions()
{
    QFETCH(int, bits);
    QFETCH(QStringList, enabled);

    emit m_child->setCentralWidget(new DocumentWidget(bits));
    for (const QString& name : documentActionNames) {
        QVERIFY2(action(name), qPrintable(name));
        // Compares both ways: an action in the list has to be enabled, and one that is not has to
        // be disabled.
        QVERIFY2(action(name)->isEnabled() == enabled.contains(name), qPrintable(name));
    }
    // The entries that are not document actions stay usable.
    QVERIFY(action(QStringLiteral("editSettingsAction"))->isEnabled());
    QVERIFY(action(QStringLiteral("fileExitAction"))->isEnabled());
}

void TestVPartMainWindow::save_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("dialogAnswer");
    QTest::addColumn<bool>("dialogShown");
    // What save() received; empty when it was not called.
    QTest::addColumn<QString>("savedTo");

    // 0x1025 contains 0x1000, so save() gets a null file and no dialog comes up. The answer is
    // given all the same; if the dialog were asked after all, its path would turn up in savedTo.
    QTest::newRow("without a file") << 0x1025 << "/tmp/unused.txt" << false << "<null>";
    QTest::newRow("to a chosen file") << 0x0004 << "/tmp/chosen.txt" << true << "/tmp/chosen.txt";
    // 0x0004 without 0x1000 needs a file name. An empty answer ends the action before save() is
    // called.
    QTest::newRow("dialog cancelled") << 0x0004 << "" << true << "";
}

void TestVPartMainWindow::save()
{
    QFETCH(int, bits);
    QFETCH(QString, dialogAnswer);
    QFETCH(bool, dialogShown);
    QFETCH(QString, savedTo);

    m_fileDialogAnswer = dialogAnswer;
    auto* widget = new DocumentWidget(bits);
    emit m_child->setCentralWidget(widget);
    // trigger() does nothing on a disabled action, so this also relies on the window having
    // updated its actions when the widget was set. Both values used contain 0x0004, the bit for
    // saving.
    action(QStringLiteral("fileSaveAction"))->trigger();

    QCOMPARE(m_fileDialogs.size(), dialogShown ? 1 : 0);
    if (dialogShown)
        QVERIFY(m_fileDialogs.first().startsWith(QLatin1String("save ")));
    QCOMPARE(widget->saveFile, savedTo);
    QCOMPARE(widget->calls.size(), savedTo.isEmpty() ? 0 : 1);
    // The widget opens the file itself.
    QVERIFY(!widget->saveFileWasOpen);
}

void TestVPartMainWindow::documentHooks()
{
    QPointer<DocumentWidget> widget = new DocumentWidget(Vormak::New | Vormak::Close);
    emit m_child->setCentralWidget(widget);

    // A text from a failed hook has to reach the user unchanged, as an error.
    widget->failText = QStringLiteral("Could not start a new list.");
    action(QStringLiteral("fileNewAction"))->trigger();
    QCOMPARE(m_window->messages().size(), 1);
    QCOMPARE(m_window->messages().first().first, int(Vormak::Error));
    QCOMPARE(m_window->messages().first().second, widget->failText);

    // Failing without a text shows nothing.
    widget->failText.clear();
    action(QStringLiteral("fileNewAction"))->trigger();
    QCOMPARE(widget->calls, QStringList({ "new", "new" }));
    QCOMPARE(m_window->messages().size(), 1);

    // The offer is read again when a menu opens.
    widget->setBits(Vormak::Save | Vormak::Close);
    emit m_window->menu(QStringLiteral("fileMenu"))->aboutToShow();
    QVERIFY(!action(QStringLiteral("fileNewAction"))->isEnabled());
    QVERIFY(action(QStringLiteral("fileSaveAction"))->isEnabled());

    action(QStringLiteral("fileCloseAction"))->trigger();
    // The widget is gone as soon as the action returns, and with nothing left to offer an action,
    // each of them is disabled.
    QVERIFY(widget.isNull());
    QVERIFY(!m_window->centralWidget());
    for (const QString& name : documentActionNames)
        QVERIFY2(!action(name)->isEnabled(), qPrintable(name));
}

void TestVPartMainWindow::initDeclines_data()
{
    QTest::addColumn<bool>("withPart");
    QTest::addColumn<int>("partResult");
    QTest::addColumn<int>("expected");

    // The 2 in this row is never asked for; the 1 is the window's own answer to a missing part.
    QTest::newRow("no part") << false << 2 << 1;
    QTest::newRow("part declines with 0") << true << 0 << 0;
    QTest::newRow("part declines with 1") << true << 1 << 1;
}

void TestVPartMainWindow::initDeclines()
{
    QFETCH(bool, withPart);
    QFETCH(int, partResult);
    QFETCH(int, expected);

    m_part->initResult = partResult;
    QCOMPARE(m_window->init(withPart ? m_part.data() : nullptr, nullptr), expected);
    QCOMPARE(m_part->initCalls, withPart ? 1 : 0);
    // A part that declines is not shown, nor is it asked for its set-up wizard.
    QCOMPARE(m_part->showCalls, 0);
    QCOMPARE(m_part->wizardObjectCalls, 0);
}

void TestVPartMainWindow::initOpensDefaultConnection()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    // The `false` keeps database() from opening the connection itself, which would make this check
    // and the one after init() worthless.
    QVERIFY(!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());

    QCOMPARE(m_window->init(m_part, nullptr), 2);
    // The part is told that it runs in a window of its own.
    QVERIFY(m_part->initStandalone);
    QCOMPARE(m_part->showCalls, 1);
    QCOMPARE(m_window->part(), m_part.data());
    QCOMPARE(m_window->windowTitle(), m_part->name());
    QVERIFY(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());
    QCOMPARE(m_window->messages().size(), 0);

    // The part's requests now reach the window.
    emit m_part->information(QStringLiteral("Ready."));
    QCOMPARE(m_window->messages().value(0).second, QStringLiteral("Ready."));
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Ready."));
}

void TestVPartMainWindow::initConnectionFailure()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    // QSqlDatabase objects are handles to one shared connection, so changing this temporary one
    // changes what init() opens. It has to happen after the database is set up and before init().
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false)
        .setDatabaseName(db.name() + QStringLiteral("_missing"));

    // A failed connection does not stop the start: the part is shown all the same, and the failure
    // becomes a message.
    QCOMPARE(m_window->init(m_part, nullptr), 2);
    QCOMPARE(m_part->showCalls, 1);
    QCOMPARE(m_window->messages().size(), 1);
    QCOMPARE(m_window->messages().first().first, int(Vormak::Error));
    QVERIFY2(m_window->messages().first().second.startsWith(QLatin1String("Could not connect to the database:\n")),
             qPrintable(m_window->messages().first().second));
    QVERIFY(m_window->messages().first().second.contains(db.name() + QStringLiteral("_missing")));
    // Shown without blocking, once the window is up.
    QMessageBox* box = m_window->findChild<QMessageBox*>();
    // The box exists but waits, because the window is not visible yet.
    QVERIFY(box && !box->isVisible());
    m_window->show();
    QTRY_VERIFY(box->isVisible());
}

// What the start reports (a plug-in the part could not load, settings that
// cannot be saved) comes in front of the window, not behind it: each box
// opens after the window is shown, as the window's own.
void TestVPartMainWindow::startupMessagesInFront()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QTemporaryDir dir;
    QVERIFY(makeSettingsUnwritable(dir));
    // Runs inside the part's own init(), well before the window is shown.
    m_part->duringInit = [](WindowTestPart* part) { emit part->warning(QStringLiteral("A plug-in could not be loaded.")); };

    QCOMPARE(m_window->init(m_part, nullptr), 2);
    // One message from the part and one about the settings.
    QCOMPARE(m_window->messages().size(), 2);
    const QList<QMessageBox*> boxes = m_window->findChildren<QMessageBox*>();
    QCOMPARE(boxes.size(), 2);
    for (QMessageBox* box : boxes)
        QVERIFY2(!box->isVisible(), qPrintable(box->text()));

    // As the launcher does after init().
    m_window->setVisible(true);
    // The window handles compared below are those of windows on the screen, so the main window has
    // to be there first.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QStringList texts;
    for (QMessageBox* box : boxes) {
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->parentWidget(), m_window.data());
        QVERIFY(box->windowHandle());
        // The transient parent is what tells the window system to keep the box in front of this
        // window.
        QCOMPARE(box->windowHandle()->transientParent(), m_window->windowHandle());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        texts << box->text();
    }
    // The texts are searched, not compared in order, so either box may come first.
    QVERIFY2(texts.contains(QStringLiteral("A plug-in could not be loaded.")), qPrintable(texts.join('|')));
    QVERIFY2(texts.filter(QStringLiteral("cannot be saved")).size() == 1, qPrintable(texts.join('|')));
}

// Settings that cannot be written would bring the set-up back at every start
// without a word.
void TestVPartMainWindow::unwritableSettingsWarn()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QTemporaryDir dir;
    QVERIFY(makeSettingsUnwritable(dir));

    QCOMPARE(m_window->init(m_part, nullptr), 2);
    QCOMPARE(m_part->showCalls, 1);
    QCOMPARE(m_window->messages().size(), 1);
    QCOMPARE(m_window->messages().first().first, int(Vormak::Warning));
    const QString text = m_window->messages().first().second;
    // The user needs to know which file is meant, in the notation of the platform. QSettings()
    // still points into the blocked folder here, so it gives the same name.
    QVERIFY2(text.contains(QDir::toNativeSeparators(QSettings().fileName())), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("cannot be saved")), qPrintable(text));
}

void TestVPartMainWindow::closeTearsDownInOrder()
{
    // Dock, tool bar, central widget and part all write to this list when they are destroyed, so
    // it has to live through close().
    QStringList log;
    m_part->log = &log;
    SorvTest::TestDatabase db;
    QVERIFY2(initWindow(db), qPrintable(db.error()));
    m_window->show();

    auto* dock = new LoggingDock(&log, m_part);
    auto* toolBar = new LoggingToolBar(&log, m_part);
    auto* central = new DocumentWidget(0, &log);
    central->dock = dock;
    central->toolBar = toolBar;
    central->part = m_part.data();
    // Requests go through the part this time, since init() has joined it to the window.
    emit m_part->addNewDockWidget(dock, Qt::LeftDockWidgetArea);
    emit m_part->addToolBar(toolBar, Qt::TopToolBarArea);
    emit m_part->setCentralWidget(central);

    QVERIFY(m_window->close());
    // A 1 means the object was still alive. The central widget goes while dock, tool bar and part
    // exist, then dock and tool bar while the part exists, and the part last; a destructor may
    // therefore still use whatever follows it in this order.
    QCOMPARE(log, QStringList({ "central dock=1 toolbar=1 part=1", "dock part=1", "toolbar part=1", "part" }));
    QVERIFY(m_part.isNull());
    QVERIFY(!m_window->part());

    // The window itself stays, and so does what it stored.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_window);
    // The layout has to be stored before the docks and tool bars are taken down.
    QVERIFY(!QSettings().value(QStringLiteral("mainWindow/state")).toByteArray().isEmpty());
    QVERIFY(!QSettings().value(QStringLiteral("mainWindow/geometry")).toByteArray().isEmpty());
    // Still four lines: nothing was destroyed later than close().
    QCOMPARE(log.size(), 4);
}

// With no stored geometry the window opens with room for docks and page.
void TestVPartMainWindow::firstStartSize()
{
    SorvTest::TestDatabase db;
    QVERIFY(initWindow(db));
    const QSize room = m_window->screen()->availableGeometry().size();
    // boundedTo() takes the smaller value for width and height separately, so with 1366 x 700
    // available the window is 1024 x 700. The sandbox is new, so no stored geometry interferes.
    QCOMPARE(m_window->size(), QSize(1024, 720).boundedTo(room));
}

void TestVPartMainWindow::help_data()
{
    QTest::addColumn<QString>("page");
    // Relative to the second help folder; empty when nothing opens.
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("browserStarts");

    QTest::newRow("page") << "sect0010.html" << "sect0010.html" << "" << true;
    // A keyword opens the start page, just as an empty request does.
    QTest::newRow("keyword") << "keyword:loans" << "index.html" << "" << true;
    QTest::newRow("contents") << "" << "index.html" << "" << true;
    // The browser would start here, so the warning can only come from the page that was not found.
    QTest::newRow("missing page") << "sect9999.html" << ""
                                  << "The help page sect9999.html was not found." << true;
    // The page is found and handed over; only the start fails, and the text differs from that of a
    // missing page.
    QTest::newRow("no browser") << "sect0010.html" << "sect0010.html"
                                << "The help page sect0010.html could not be shown: no web browser could be started."
                                << false;
}

void TestVPartMainWindow::help()
{
    QFETCH(QString, page);
    QFETCH(QString, opened);
    QFETCH(QString, warning);
    QFETCH(bool, browserStarts);

    // The first folder is empty, so a page is found only if the search goes on to the next one.
    QTemporaryDir empty, pages;
    for (const char* name : { "sect0010.html", "index.html" }) {
        // Opening for writing creates the file. Empty ones are enough, as only their existence
        // matters.
        QFile f(pages.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Folders and start page are set before init(), so they are in place whenever the window asks
    // the part for its help.
    m_part->help.helpDirs = { QDir(empty.path()), QDir(pages.path()) };
    m_part->help.startPage = QStringLiteral("index.html");
    SorvTest::TestDatabase db;
    QVERIFY2(initWindow(db), qPrintable(db.error()));

    QStringList openedFiles;
    VOpenFileExternal::setHandler([&](const QString& file, const QString& program) {
        // File and program are joined, so the comparison with the bare path below also shows that
        // no particular program was asked for.
        openedFiles.append(file + program);
        return browserStarts;
    });
    emit m_part->showHelp(page);

    QCOMPARE(openedFiles, opened.isEmpty() ? QStringList() : QStringList(pages.filePath(opened)));
    QCOMPARE(m_window->messages().size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QCOMPARE(m_window->messages().first(), qMakePair(int(Vormak::Warning), warning));
}

void TestVPartMainWindow::settingsSavedThenReloaded()
{
    QStringList saved;
    QList<QPointer<TestSettingsPage>> pages;
    // Builds a new tree whenever it is called. The pages are kept as QPointers only, so the test
    // can see them being deleted.
    m_part->settings = [&] {
        auto* root = new VSettingsModelItem(QStringLiteral("TestPart"));
        auto* general = new TestSettingsPage(QStringLiteral("General"), &saved);
        auto* failing = new TestSettingsPage(QStringLiteral("Files"), &saved);
        failing->failWith = QStringLiteral("The folder does not exist.");
        auto* inner = new TestSettingsPage(QStringLiteral("Details"), &saved);
        root->addWidget(general);
        // Turns the page into a node of its own, which can then hold "Details" below it. The order
        // in the tree is General, Files, Details.
        VSettingsModelItem* node = failing->toModelItem();
        node->addWidget(inner);
        root->addChild(node);
        pages = { general, failing, inner };
        return root;
    };
    SorvTest::TestDatabase db;
    QVERIFY2(initWindow(db), qPrintable(db.error()));

    // Has to be ready before showSettings is emitted, because the answer is given while the dialog
    // is open.
    SorvTest::DialogAnswerer answerer;
    QString shownError;
    bool stayedOpen = false;
    answerer.answerWith([&](QWidget* w) {
        auto* dialog = qobject_cast<VSettingsDialog*>(w);
        QVERIFY(dialog);
        // The first attempt meets the failing page, so the dialog has to stay open and show the
        // reason.
        dialog->accept();
        stayedOpen = dialog->isVisible();
        // All visible labels are joined, so the comparison below also fails if a second text is
        // shown or the same one appears twice.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisibleTo(dialog))
                shownError += label->text();
        // With the failure removed, the second accept() goes through and closes the dialog.
        pages.at(1)->failWith.clear();
        dialog->accept();
    });
    emit m_part->showSettings();

    QCOMPARE(answerer.answered().size(), 1);
    QVERIFY(stayedOpen);
    QCOMPARE(shownError, QStringLiteral("The folder does not exist."));
    // Every page is saved each time, in tree order.
    QCOMPARE(saved, QStringList({ "General", "Files", "Details", "General", "Files", "Details" }));
    // Only the attempt that succeeded makes the part load its settings again; the failed one does
    // not.
    QCOMPARE(m_part->reloadCalls, 1);
    // The pages have gone with the dialog, so a part must not hold on to them.
    for (const auto& page : pages)
        QVERIFY(page.isNull());
}

void TestVPartMainWindow::about()
{
    SorvTest::TestDatabase db;
    QVERIFY2(initWindow(db), qPrintable(db.error()));
    m_window->findChild<QAction*>(QStringLiteral("helpAboutAction"))->trigger();

    // Found by its name, so a message box opened for another reason would not be mistaken for it.
    auto* box = m_window->findChild<QMessageBox*>(QStringLiteral("aboutBox"));
    QVERIFY(box);
    // Not modal for the whole program: the trigger returned with the box open.
    QVERIFY(box->isVisible());
    for (const QString& part : { m_part->name(), m_part->versionString(), m_part->description(),
                                 m_part->website().toString(), QStringLiteral("Ada Quill") })
        QVERIFY2(box->text().contains(part), qPrintable(part));
    // The persons were handed over; the window does not keep them.
    QCOMPARE(m_part->madePersons.size(), 1);
    QVERIFY(m_part->madePersons.first().isNull());
}

// The moc output also covers the helper classes with Q_OBJECT in the unnamed namespace, so its
// include has to follow them in this same .cpp.
QTEST_MAIN(TestVPartMainWindow)
#include "tst_vpartmainwindow.moc"
