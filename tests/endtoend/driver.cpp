/*
 * Drives the whole program from inside its own process, as a user would, and checks what it shows.
 * runChild notes the phase, installs the message recorder and runs the launcher; when the
 * application object is made, Qt calls startDriver, which queues the steps of that phase in a
 * Driver. The Driver polls on a timer, waits until a step's condition holds and then runs its act
 * from a fresh event, so steps go on while a modal dialog is open. The globals carry the state
 * between the steps and the final checks. Phases run in separate processes and build on stored
 * data, such as the loan phase 1 leaves for phase 2.
 */
#include "driver.h"

#include "launcher.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include "testpaths.h"

#include <vfiledialog.h>
#include <vmodulelistwidgetitem.h>
#include <vopenfileexternal.h>
#include <vormak.h>
#include <vpartmainwindow.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <QWizard>
#include <QWizardPage>

#include <cstdio>
#include <cstdlib>

namespace EndToEnd {

namespace {

// Stays 0 unless runChild sets it, and 0 makes startDriver do nothing. It must be set before the
// launcher creates the application object.
int g_phase = 0;
// Taken from the -d and -u arguments in runChild, and compared with what the wizard's fields show.
QString g_database;
QString g_login;
// Names the place in a failure report. It ends in " (waiting)" until the step's act begins, which
// tells a condition that never came true from a check that failed.
QString g_step;
// Every warning, critical and fatal message in order of arrival; describeWindows prints them with
// a failure.
QStringList g_warnings;
// The subset that fails the run in runChild even if all steps passed.
QStringList g_fatalWarnings;
// Files the program asked to have opened, collected by the handler that startDriver installs.
QStringList g_opened;
// Warnings a step provoked on purpose, which later checks do not count.
QStringList g_expectedProblems;
// Set when the last step is scheduled. runChild reads it to tell a finished run from a program
// that ended early.
bool g_allStepsStarted = false;
// While set, no step starts: a check is waiting for its condition.
bool g_holding = false;
// The handler that was active before recordMessage; messages are passed on to it so that they
// still appear in the output.
QtMessageHandler g_previousHandler = nullptr;

void say(const QString& text)
{
    std::fprintf(stdout, "%s\n", qPrintable(text));
    // Flushed line by line, as stdout to a pipe is buffered and a reader would otherwise see the
    // steps late.
    std::fflush(stdout);
}

QString describeWindows();

// A failed check: the reason, what is on the screen, and the process ends
// at once (no teardown that could hang or hide the reason).
[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "E2E FAIL [phase %d, step \"%s\"]: %s\n%s\n", g_phase, qPrintable(g_step), qPrintable(why),
                 qPrintable(describeWindows()));
    // Both streams are flushed by hand because _Exit runs no destructors or exit handlers and need
    // not write out buffered text.
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(3);
}

// The text is built before the call even when the condition holds, so the expression for it must
// not use a pointer that the condition is there to test.
void expect(bool condition, const QString& why)
{
    if (!condition)
        fail(why);
}

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Debug and info messages are passed on without being recorded.
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        g_warnings << message;
        // Connections removed under a running query, threads deleted while
        // they run: the shutdown went wrong even when nothing crashed.
        if (message.contains(QLatin1String("still in use")) || message.contains(QLatin1String("QThread: Destroyed")))
            g_fatalWarnings << message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Finds the window anew on each call, since it does not exist during the wizard and goes away at
// the end. It may be hidden, so steps that need it on the screen also test isVisible.
VPartMainWindow* mainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<VPartMainWindow*>(widget))
            return window;
    }
    return nullptr;
}

// Tries the active modal widget first, because that is the one a user could operate. If it does
// not match, any visible top-level widget may, so a window behind a dialog is still found.
QWidget* shownTopLevel(const std::function<bool(QWidget*)>& match)
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal->isVisible() && match(modal))
            return modal;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && match(widget))
            return widget;
    }
    return nullptr;
}

QWidget* shownNamed(const QString& objectName)
{
    return shownTopLevel([&](QWidget* w) { return w->objectName() == objectName; });
}

// Uses inherits, so subclasses match too: asking for "EditMedium" also finds an editor derived
// from it. The name is the one the meta-object knows.
QWidget* shownOfClass(const char* className)
{
    return shownTopLevel([&](QWidget* w) { return w->inherits(className); });
}

// The cast inside the match keeps other windows with the same title out; the outer one only
// restores the type.
QMessageBox* shownBox(const QString& title)
{
    return qobject_cast<QMessageBox*>(shownTopLevel(
        [&](QWidget* w) { return qobject_cast<QMessageBox*>(w) && w->windowTitle() == title; }));
}

// Collects the state for a failure report. As fail calls this, nothing in here may call fail,
// expect or need, or a failure would recurse.
QString describeWindows()
{
    QStringList lines;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        QString line = QStringLiteral("  window %1 \"%2\" (%3)")
                           .arg(QLatin1String(widget->metaObject()->className()), widget->windowTitle(),
                                widget->objectName());
        if (auto* box = qobject_cast<QMessageBox*>(widget))
            line += QStringLiteral(": ") + box->text();
        // A refused wizard page explains itself in a label, so the visible labels of the current
        // page are added.
        if (auto* wizard = qobject_cast<QWizard*>(widget); wizard && wizard->currentPage()) {
            line += QStringLiteral(" page \"%1\"").arg(wizard->currentPage()->title());
            for (QLabel* label : wizard->currentPage()->findChildren<QLabel*>()) {
                if (label->isVisible() && !label->text().isEmpty())
                    line += QStringLiteral(" | ") + label->text();
            }
        }
        lines << line;
        // For the main window only the central page is searched, which leaves the tables in its
        // docks out. A window without a central page gives an empty list.
        QWidget* inside = widget;
        if (auto* window = qobject_cast<VPartMainWindow*>(widget))
            inside = window->centralWidget();
        for (QAbstractItemView* view : inside ? inside->findChildren<QAbstractItemView*>() : QList<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model())
                continue;
            QStringList cells;
            // At most 5 rows of 8 columns are printed, while the line below still gives the full
            // row count.
            for (int row = 0; row < qMin(view->model()->rowCount(), 5); ++row) {
                QStringList values;
                for (int column = 0; column < qMin(view->model()->columnCount(), 8); ++column)
                    values << view->model()->index(row, column).data().toString();
                cells << values.join(QLatin1Char('|'));
            }
            lines << QStringLiteral("    view %1: %2 rows [%3], current row %4")
                         .arg(view->objectName())
                         .arg(view->model()->rowCount())
                         .arg(cells.join(QStringLiteral(", ")))
                         .arg(view->currentIndex().row());
        }
    }
    // Messages belong to the main window and are listed even when it is hidden.
    if (VPartMainWindow* window = mainWindow()) {
        for (const auto& message : window->messages())
            lines << QStringLiteral("  message %1: %2").arg(message.first).arg(message.second);
    }
    for (const QString& warning : qAsConst(g_warnings))
        lines << QStringLiteral("  qWarning: ") + warning;
    return lines.join(QLatin1Char('\n'));
}

// Finds a named descendant at any depth, hidden ones included, and never returns null: a missing
// one ends the process with its type, name and parent. In a step's condition it therefore suits
// only widgets that must exist already; where one may still be on its way, findChild is used.
template <class T>
T* need(QObject* parent, const QString& objectName)
{
    T* found = parent ? parent->findChild<T*>(objectName) : nullptr;
    if (!found)
        fail(QStringLiteral("no %1 \"%2\" in %3")
                 .arg(QLatin1String(T::staticMetaObject.className()), objectName,
                      parent ? parent->objectName() : QStringLiteral("nothing")));
    return found;
}

// Looks at the menu's direct entries by object name, so submenus are not searched and the shown
// wording does not matter. No return is needed after fail, which does not come back.
QAction* menuAction(const QString& menuName, const QString& actionName)
{
    VPartMainWindow* window = mainWindow();
    QMenu* menu = window ? window->menu(menuName) : nullptr;
    expect(menu, QStringLiteral("no menu %1").arg(menuName));
    for (QAction* action : menu->actions()) {
        if (action->objectName() == actionName)
            return action;
    }
    fail(QStringLiteral("no entry %1 in %2").arg(actionName, menuName));
}

// Gives the entries in menu order, which checkWindow relies on. An unknown menu gives an empty
// list, but the main window has to exist.
QStringList entryNames(const QString& menuName)
{
    QStringList names;
    if (QMenu* menu = mainWindow()->menu(menuName)) {
        for (QAction* action : menu->actions())
            names << action->objectName();
    }
    return names;
}

// Errors and warnings the window showed; informations go to the status bar.
QStringList shownProblems()
{
    // Covers the window's whole message list, so a problem from an early step is still found by a
    // later check. Expected ones are left out by their exact text, however often they were shown.
    QStringList problems;
    if (VPartMainWindow* window = mainWindow()) {
        for (const auto& message : window->messages()) {
            if ((message.first == Vormak::Error || message.first == Vormak::Warning)
                && !g_expectedProblems.contains(message.second))
                problems << message.second;
        }
    }
    return problems;
}

void expectNoProblems()
{
    const QStringList problems = shownProblems();
    expect(problems.isEmpty(), QStringLiteral("the window showed: ") + problems.join(QStringLiteral(" / ")));
}

// Searches messages of every level for a part of their text, also those from earlier steps.
bool informed(const QString& part)
{
    if (VPartMainWindow* window = mainWindow()) {
        for (const auto& message : window->messages()) {
            if (message.second.contains(part))
                return true;
        }
    }
    return false;
}

// Brings a widget on a hidden tab or stack page to the front, as a user
// would by choosing that tab.
void reveal(QWidget* widget)
{
    // Goes up to the top-level widget, so nested tabs are all brought forward. A QTabWidget keeps
    // its pages in a QStackedWidget, which is why looking for stacks covers both; the indexOf test
    // passes over children of a stack that are not its pages.
    for (QWidget* w = widget; w && w->parentWidget(); w = w->parentWidget()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget())) {
            if (stack->indexOf(w) >= 0)
                stack->setCurrentWidget(w);
        }
    }
}

// Sends real key events so that validators and change signals act as for a user. The old text is
// selected and deleted first, and the final comparison catches characters the field dropped or
// altered.
void typeInto(QLineEdit* edit, const QString& text)
{
    reveal(edit);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    expect(edit->text() == text, QStringLiteral("%1 took \"%2\" as \"%3\"").arg(edit->objectName(), text, edit->text()));
}

// click does nothing on a disabled button, so that case is reported here instead of showing up
// later as a step that times out. If the click opens a modal dialog, this call returns only after
// the dialog has closed.
void press(QAbstractButton* button)
{
    expect(button, QStringLiteral("no button"));
    expect(button->isEnabled(), QStringLiteral("the button %1 (%2) is disabled").arg(button->objectName(), button->text()));
    button->click();
}

QAbstractButton* boxButton(QMessageBox* box, QMessageBox::StandardButton which)
{
    QAbstractButton* button = box->button(which);
    expect(button, QStringLiteral("the message box has no such button"));
    return button;
}

// The list of a catalogue editor: its details pane may hold hidden lists.
QAbstractItemView* shownView(QWidget* dialog)
{
    // Null is accepted so that a condition can pass on the result of shownNamed before the dialog
    // is there.
    if (!dialog)
        return nullptr;
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (view->isVisible())
            return view;
    }
    return nullptr;
}

// True if any cell contains the text, not only if one equals it. A null model lists nothing.
bool listed(const QAbstractItemModel* model, const QString& text)
{
    for (int row = 0; model && row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->index(row, column).data().toString().contains(text))
                return true;
        }
    }
    return false;
}

// ---- the central widgets

QWidget* central()
{
    VPartMainWindow* window = mainWindow();
    return window ? window->centralWidget() : nullptr;
}

QWidget* searchForm()
{
    return need<QWidget>(mainWindow(), QStringLiteral("SearchWidget"));
}

// Null unless the result page is the central widget, so conditions can poll it while pages are
// being exchanged.
QTableView* resultView()
{
    QWidget* page = central();
    if (!page || page->objectName() != QLatin1String("ResultSummary"))
        return nullptr;
    return page->findChild<QTableView*>(QStringLiteral("tableView"));
}

// The table shows a proxy, and this returns the model beneath it. Its row numbers are those of the
// source, which need not be the rows seen in the view once the table is sorted or filtered.
MediaModel* resultModel()
{
    QTableView* view = resultView();
    auto* proxy = view ? qobject_cast<QSortFilterProxyModel*>(view->model()) : nullptr;
    return proxy ? qobject_cast<MediaModel*>(proxy->sourceModel()) : nullptr;
}

// An empty table that has finished loading counts as loaded, so a search without hits is
// recognised too. Steps that need a row test rowCount as well.
bool resultsLoaded()
{
    MediaModel* model = resultModel();
    return model && !model->isLoading();
}

// Columns are found by title because their positions are not fixed. A missing title ends the run,
// so callers may use the result without checking for -1.
int columnTitled(QAbstractItemModel* model, const QString& title)
{
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal).toString() == title)
            return column;
    }
    fail(QStringLiteral("no column \"%1\"").arg(title));
}

// The row is a row of the view, counted after sorting. The result page must be the central widget.
QString resultCell(int row, const QString& column)
{
    QAbstractItemModel* model = resultView()->model();
    return model->index(row, columnTitled(model, column)).data().toString();
}

// Tool bar entries are found by their shown text, unlike menu entries, which are found by object
// name.
QAction* toolAction(const QString& text)
{
    auto* bar = need<QToolBar>(mainWindow(), QStringLiteral("resultSummaryToolbar"));
    for (QAction* action : bar->actions()) {
        if (action->text() == text)
            return action;
    }
    fail(QStringLiteral("no tool bar entry %1").arg(text));
}

// The row is scrolled into sight first, since the click goes to a position in the viewport and
// would miss a cell outside it. A real click sets both the current row and the selection.
void clickRow(QTableView* view, int row, int column = 0)
{
    const QModelIndex index = view->model()->index(row, column);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(), view->visualRect(index).center());
}

// Fills in the search form and presses its button. The result page has to be there when the click
// returns, but its rows may come later, so a step that reads them waits for resultsLoaded or for a
// row. An empty title leaves the type as the only limit.
void startSearch(const QString& type, const QString& title)
{
    QWidget* form = searchForm();
    auto* types = need<QComboBox>(form, QStringLiteral("typeEdit"));
    const int entry = types->findText(type);
    expect(entry >= 0, QStringLiteral("the type list has no \"%1\"").arg(type));
    types->setCurrentIndex(entry);
    typeInto(need<QLineEdit>(form, QStringLiteral("titleEdit")), title);
    QTest::mouseClick(need<QAbstractButton>(form, QStringLiteral("searchButton")), Qt::LeftButton);
    expect(resultModel(), QStringLiteral("no result table after the search"));
}

// Null while another page is the central widget, so it also tells whether the overview is shown.
QTableView* loanTable()
{
    QWidget* page = central();
    if (!page || page->objectName() != QLatin1String("summaryWidget"))
        return nullptr;
    QWidget* loans = page->findChild<QWidget*>(QStringLiteral("loanSummary"));
    return loans ? loans->findChild<QTableView*>() : nullptr;
}

// Cell editors are children of the viewport. The visibility test passes over one that has been
// closed but not yet destroyed, so a null result means that editing has ended.
QComboBox* cellEditor(QTableView* view)
{
    for (QComboBox* combo : view->viewport()->findChildren<QComboBox*>()) {
        if (combo->isVisible())
            return combo;
    }
    return nullptr;
}

// ---- the plug-in overview

struct ModuleRow
{
    // A copy of what a row shows, which stays valid after the dialog rebuilds or removes its list
    // items.
    QString name;
    bool loaded;
};

// One inner list for each list widget named "moduleList", in the order findChildren gives. Phase 1
// takes the first as the application plug-ins and the second as the validators.
QList<QList<ModuleRow>> moduleSections(QWidget* dialog)
{
    QList<QList<ModuleRow>> sections;
    for (QListWidget* list : dialog->findChildren<QListWidget*>(QStringLiteral("moduleList"))) {
        QList<ModuleRow> rows;
        for (int i = 0; i < list->count(); ++i) {
            // List items are no QObjects, so dynamic_cast has to tell their kind.
            auto* row = dynamic_cast<VModuleListWidgetItem*>(list->item(i));
            expect(row, QStringLiteral("a plug-in row of another kind"));
            rows.append({ row->name(), row->status() });
        }
        sections.append(rows);
    }
    return sections;
}

QString describe(const QList<ModuleRow>& rows)
{
    QStringList texts;
    for (const ModuleRow& row : rows)
        texts << QStringLiteral("%1=%2").arg(row.name, row.loaded ? QStringLiteral("loaded") : QStringLiteral("failed"));
    return texts.join(QStringLiteral(", "));
}

void closeModuleDialog(QWidget* dialog)
{
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    expect(buttons && buttons->button(QDialogButtonBox::Close), QStringLiteral("the overview has no Close button"));
    press(buttons->button(QDialogButtonBox::Close));
}

void openAboutPlugins(Driver& d)
{
    // The trigger may not return before the dialog closes. The caller's next step finds the dialog
    // meanwhile, as polling goes on in the dialog's event loop.
    d.now(QStringLiteral("Help > About Plugins"),
          [] { menuAction(QStringLiteral("helpMenu"), QStringLiteral("helpAboutPluginsAction"))->trigger(); });
}

// ---- on a real X server

bool onX()
{
    // The checks that ask the X server or grab the screen are queued or run only when this holds.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A window has a handle only once its native window exists, and it can be grabbed only after the
// window system has exposed it. Steps wait for this before checkOnX.
bool exposed()
{
    VPartMainWindow* window = mainWindow();
    return window && window->windowHandle() && window->windowHandle()->isExposed();
}

QImage grabWindow()
{
    VPartMainWindow* window = mainWindow();
    QScreen* screen = window->windowHandle()->screen();
    expect(screen, QStringLiteral("the window has no screen"));
    // Grabs from the screen instead of rendering the widget, so the image shows what was really
    // painted. The window has to be exposed already.
    return screen->grabWindow(window->winId()).toImage();
}

// Compares every third pixel in both directions with the first one. A null image counts as one
// colour, so a failed grab fails the check as well.
bool oneColour(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

// Asks the X server itself, through xwininfo, whether the window is there, and then checks that
// something is painted in it.
void checkOnX()
{
    const QString title = mainWindow()->windowTitle();
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-tree") });
    expect(tree.waitForStarted(10000), QStringLiteral("xwininfo did not start: ") + tree.errorString());
    expect(tree.waitForFinished(20000) && tree.exitCode() == 0, QStringLiteral("xwininfo failed"));
    const QString listing = QString::fromLocal8Bit(tree.readAllStandardOutput());
    // "0x600007 "Sorvanite - Media Organizer": ("launcher" "launcher")  1024x700+0+0  +0+0"
    const QRegularExpression line(QStringLiteral("\"%1\".*\\s(\\d+)x(\\d+)\\+").arg(QRegularExpression::escape(title)));
    // The title may be listed more than once, so one entry with a real size is enough. In the
    // sample line above the captures are 1024 and 700.
    bool sized = false;
    auto it = line.globalMatch(listing);
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.captured(1).toInt() > 0 && match.captured(2).toInt() > 0)
            sized = true;
    }
    expect(sized, QStringLiteral("the X server lists no window \"%1\" with a size:\n%2").arg(title, listing.left(4000)));
    expect(!oneColour(grabWindow()), QStringLiteral("the grabbed window is of one colour"));
    say(QStringLiteral("E2E window on X: listed and painted"));
}

// ---- phase 1: the first start

struct WizardTrail
{
    // Kept from step to step. The pointers are QPointers because the wizard may delete its pages,
    // or be deleted, between two steps; they then read as null.
    QPointer<QWizard> wizard;
    // The page the last act dealt with. freshPage ignores it, so one page cannot satisfy two
    // steps.
    QPointer<QWizardPage> handled;
    QPointer<QPlainTextEdit> coreLog;
    // The report titles phase 1 compares with the names of the media plug-ins after the wizard.
    QStringList pluginSchemas;
};

WizardTrail& trail()
{
    static WizardTrail t;
    return t;
}

// Returns the wizard's current page only if no act has taken it yet. Several report pages look
// alike, so without the comparison with the handled page the step for the next report could start
// on the one just being left.
QWizardPage* freshPage()
{
    WizardTrail& t = trail();
    // The wizard is looked up until it first appears, and again if it has been deleted.
    if (!t.wizard)
        t.wizard = qobject_cast<QWizard*>(shownNamed(QStringLiteral("vSetupWizard")));
    if (!t.wizard || !t.wizard->isVisible())
        return nullptr;
    QWizardPage* page = t.wizard->currentPage();
    return page && page != t.handled ? page : nullptr;
}

template <class Match>
bool freshPageWith(Match match)
{
    QWizardPage* page = freshPage();
    return page && match(page);
}

// Matches the report of the core schema and those of the plug-ins alike; the order of the steps
// tells them apart.
bool isReport(QWizardPage* page)
{
    return page->findChild<QWidget*>(QStringLiteral("vSetupWizardDBReport")) != nullptr;
}

// Marks the current page as dealt with. An act has to call it before it presses Next, while the
// wizard still shows the page its condition found.
QWizardPage* takePage()
{
    WizardTrail& t = trail();
    t.handled = t.wizard->currentPage();
    return t.handled;
}

// If the page refuses its input, the wizard stays where it is. The page is already marked as
// handled, so the next step waiting for a fresh page runs into its time limit.
void wizardNext()
{
    press(trail().wizard->button(QWizard::NextButton));
}

// Queues the full wizard run of phase 1: every page is checked as well as filled in. The order
// must be the wizard's page order, since a step whose page has passed would never start.
void wizardSteps(Driver& d)
{
    d.step(
        QStringLiteral("the wizard's database page"),
        [] { return freshPageWith([](QWizardPage* p) { return p->findChild<QWidget*>(QStringLiteral("vDBSettings")); }); },
        [] {
            QWizardPage* page = takePage();
            expect(trail().wizard->windowTitle() == QLatin1String("Set-up"), trail().wizard->windowTitle());
            // The values of the command line, not empty fields.
            const QList<QPair<QString, QString>> fields{ { QStringLiteral("dbHost"), QStringLiteral("localhost") },
                                                         { QStringLiteral("dbUser"), g_login },
                                                         { QStringLiteral("dbName"), g_database } };
            for (const auto& field : fields) {
                const QString shown = need<QLineEdit>(page, field.first)->text();
                expect(shown == field.second,
                       QStringLiteral("%1 shows \"%2\", not \"%3\"").arg(field.first, shown, field.second));
            }
            expect(need<QComboBox>(page, QStringLiteral("dbDriver"))->currentText() == QLatin1String("QMYSQL"),
                   QStringLiteral("the driver is not QMYSQL"));
            wizardNext();
        },
        60000);
    d.step(
        QStringLiteral("the core schema's update report"), [] { return freshPageWith(isReport); },
        [] {
            QWizardPage* page = takePage();
            expect(page->title() == QLatin1String("Configure and Update Database of Sorvanite - Media Organizer"),
                   QStringLiteral("report titled \"%1\"").arg(page->title()));
            // Only remembered here. The text is checked in the next step, after the wizard has
            // moved past the report.
            trail().coreLog = need<QPlainTextEdit>(page, QStringLiteral("dbUpdateLog"));
            wizardNext();
        });
    d.step(
        QStringLiteral("Create your user"),
        [] { return freshPageWith([](QWizardPage* p) { return p->findChild<QWidget*>(QStringLiteral("EditUserDetailsWidget")); }); },
        [] {
            QWizardPage* page = takePage();
            expect(page->title() == QLatin1String("Create your user"), QStringLiteral("page \"%1\"").arg(page->title()));
            expect(trail().coreLog && !trail().coreLog->toPlainText().trimmed().isEmpty(),
                   QStringLiteral("the update report stayed empty"));
            say(QStringLiteral("E2E update report: ") + trail().coreLog->toPlainText().simplified().left(300));
            auto* login = need<QLineEdit>(page, QStringLiteral("userNameEdit"));
            // The login comes from the command line and must not be editable, so only the name
            // fields are typed.
            expect(login->text() == g_login && login->isReadOnly(),
                   QStringLiteral("the login field shows \"%1\"").arg(login->text()));
            typeInto(need<QLineEdit>(page, QStringLiteral("nameEdit")), OwnerName);
            typeInto(need<QLineEdit>(page, QStringLiteral("givenNameEdit")), OwnerGivenName);
            wizardNext();
        });
    // One report each for the music, movie and book plug-ins. They may come in any order, so the
    // titles are collected and compared in phase 1.
    for (int i = 0; i < 3; ++i) {
        d.step(QStringLiteral("a media plug-in's schema report"), [] { return freshPageWith(isReport); }, [] {
            QWizardPage* page = takePage();
            trail().pluginSchemas << page->title();
            wizardNext();
        });
    }
    d.step(
        QStringLiteral("the shop's page"),
        [] { return freshPageWith([](QWizardPage* p) { return p->findChild<QWidget*>(QStringLiteral("tokenEdit")); }); },
        [] {
            QWizardPage* page = takePage();
            typeInto(need<QLineEdit>(page, QStringLiteral("tokenEdit")), QStringLiteral("e2e-access-key"));
            typeInto(need<QLineEdit>(page, QStringLiteral("secretEdit")), QStringLiteral("e2e-secret"));
            auto* locale = need<QComboBox>(page, QStringLiteral("localeEdit"));
            const int germany = locale->findText(QStringLiteral("DE"));
            expect(germany >= 0, QStringLiteral("no locale DE"));
            locale->setCurrentIndex(germany);
            // The shop's page is the last one, so Finish ends the wizard instead of Next.
            press(trail().wizard->button(QWizard::FinishButton));
        });
}

// ---- phases 4 and 5: a first start that keeps the defaults, and the next

void noWizard(Driver& d);

// The wizard as a user meets it who only fills in what is asked for: the
// given name is forgotten at first, the shop's page is left as it opens.
void wizardWithDefaults(Driver& d)
{
    // The same pages in the same order as in wizardSteps, but passed without checking their
    // contents, as phase 1 covers those.
    d.step(
        QStringLiteral("the wizard's database page"),
        [] { return freshPageWith([](QWizardPage* p) { return p->findChild<QWidget*>(QStringLiteral("vDBSettings")); }); },
        [] {
            takePage();
            wizardNext();
        },
        60000);
    d.step(QStringLiteral("the core schema's update report"), [] { return freshPageWith(isReport); }, [] {
        takePage();
        wizardNext();
    });
    // Only the family name is typed, so pressing Next is meant to fail and leave the wizard on
    // this page.
    d.step(
        QStringLiteral("Create your user, without a given name"),
        [] { return freshPageWith([](QWizardPage* p) { return p->findChild<QWidget*>(QStringLiteral("EditUserDetailsWidget")); }); },
        [] {
            QWizardPage* page = takePage();
            typeInto(need<QLineEdit>(page, QStringLiteral("nameEdit")), OwnerName);
            wizardNext();
        });
    d.step(
        QStringLiteral("the given name asked for"),
        [] {
            // The reverse of freshPage: the wizard must still be on the page already handled, now
            // with the request for the given name on it.
            QWizardPage* page = trail().wizard ? trail().wizard->currentPage() : nullptr;
            if (!page || page != trail().handled)
                return false;
            for (QLabel* label : page->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text() == QLatin1String("Please enter your given name"))
                    return true;
            }
            return false;
        },
        [] {
            // Works on the handled page, because it was taken in the step before and would no
            // longer count as fresh.
            typeInto(need<QLineEdit>(trail().handled, QStringLiteral("givenNameEdit")), OwnerGivenName);
            wizardNext();
        },
        10000);
    for (int i = 0; i < 3; ++i) {
        d.step(QStringLiteral("a media plug-in's schema report"), [] { return freshPageWith(isReport); }, [] {
            takePage();
            wizardNext();
        });
    }
    d.step(
        QStringLiteral("the shop's page, left as it opens"),
        [] { return freshPageWith([](QWizardPage* p) { return p->findChild<QWidget*>(QStringLiteral("tokenEdit")); }); },
        [] {
            QWizardPage* page = takePage();
            // The environment names the State that the test's locale should preselect; an empty
            // value stands for a locale without one.
            const QString state = need<QComboBox>(page, QStringLiteral("localeEdit"))->currentText();
            const QString expected = qEnvironmentVariable("SORVANITE_E2E_STATE");
            expect(state == expected, QStringLiteral("the State shown is \"%1\", not \"%2\"").arg(state, expected));
            const QString target = qEnvironmentVariable("SORVANITE_WIZARD_SCREENSHOT");
            // A picture is taken only on X and only if a target file is named. The grab covers the
            // wizard's window, not the whole screen.
            if (onX() && !target.isEmpty()) {
                QWizard* wizard = trail().wizard;
                QScreen* screen = wizard->windowHandle() ? wizard->windowHandle()->screen() : nullptr;
                expect(screen && screen->grabWindow(wizard->winId()).save(target), QStringLiteral("could not save ") + target);
                say(QStringLiteral("E2E wizard screenshot: ") + target);
            }
            press(trail().wizard->button(QWizard::FinishButton));
        });
    // Read while the steps are being queued, before the wizard opens. With a State preselected the
    // Finish above ends the wizard and no further step is needed.
    if (!qEnvironmentVariableIsEmpty("SORVANITE_E2E_STATE"))
        return;
    // A locale without a State of the shop: the page asks for one.
    d.step(
        QStringLiteral("the State asked for"),
        [] {
            QWizardPage* page = trail().wizard ? trail().wizard->currentPage() : nullptr;
            // The wizard has to be still visible: had it accepted Finish, it would be gone and the
            // missing State would have gone unnoticed.
            if (!page || page != trail().handled || !trail().wizard->isVisible())
                return false;
            for (QLabel* label : page->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text() == QLatin1String("Please choose the State of the shop."))
                    return true;
            }
            return false;
        },
        [] {
            auto* state = need<QComboBox>(trail().handled, QStringLiteral("localeEdit"));
            state->setCurrentIndex(state->findText(QStringLiteral("US")));
            // Finish is pressed a second time, now with a State chosen.
            press(trail().wizard->button(QWizard::FinishButton));
        },
        10000);
}

// Here the wizard has to appear, so this phase does not forbid it as the later starts do.
void phaseFour(Driver& d)
{
    wizardWithDefaults(d);
    // The wizard must be gone as well as the window shown, so that closing the window acts on the
    // started program and not on its set-up.
    d.step(
        QStringLiteral("the main window after the wizard"),
        [] {
            VPartMainWindow* window = mainWindow();
            return window && window->isVisible() && central() && !(trail().wizard && trail().wizard->isVisible());
        },
        [] {
            expectNoProblems();
            mainWindow()->close();
        },
        120000);
}

void phaseFive(Driver& d)
{
    // Registered before the steps, so a wizard that comes up at any time during the wait ends the
    // run at once.
    noWizard(d);
    d.step(
        QStringLiteral("the main window at once"),
        [] {
            VPartMainWindow* window = mainWindow();
            return window && window->isVisible() && central();
        },
        [] {
            expectNoProblems();
            mainWindow()->close();
        },
        120000);
}

// The window needs 640 by 480 and the page beside the docks a width of 250. A narrow page can
// occur in a large window when the docks take too much.
bool hasRoom()
{
    VPartMainWindow* window = mainWindow();
    return window && window->width() >= 640 && window->height() >= 480 && central() && central()->width() >= 250;
}

// The page beside the search dock keeps room for its table. A new page is
// laid out after the event that brought it, so the room may take a moment;
// the steps wait meanwhile. Reported, not failed at once: the orchestrator
// decides what a cramped window means.
void roomy()
{
    // qWaitFor runs the event loop, so the Driver's timer goes on firing during the wait. Without
    // the flag, poll could start the next step in the middle of the act that called this. The
    // result is dropped because hasRoom is asked again right after.
    g_holding = true;
    (void)QTest::qWaitFor(hasRoom, 5000);
    g_holding = false;
    if (hasRoom())
        return;
    VPartMainWindow* window = mainWindow();
    // The widths of the visible docks tell which of them takes the room away.
    QStringList docks;
    for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
        if (dock->isVisible())
            docks << QStringLiteral("%1 %2 wide").arg(dock->objectName()).arg(dock->width());
    }
    say(QStringLiteral("%1 at \"%2\": a window of %3x%4 with a page %5 wide; %6")
            .arg(CrampedMarker, g_step)
            .arg(window->width())
            .arg(window->height())
            .arg(central() ? central()->width() : 0)
            .arg(docks.join(QStringLiteral(", "))));
}

// Checks the freshly started window: title, menus, docks and overview. It serves phase 1 and,
// through mainWindowShown, phases 2 and 3, so it may only ask for what holds on a first start and
// on later ones.
void checkWindow()
{
    VPartMainWindow* window = mainWindow();
    expect(window->windowTitle() == QLatin1String("Sorvanite - Media Organizer"),
           QStringLiteral("title \"%1\"").arg(window->windowTitle()));

    // Room for the search dock and the overview beside it, also on a first start.
    roomy();

    const QStringList file = entryNames(QStringLiteral("fileMenu"));
    // These are object names, in menu order, and have to be spelt exactly as the program sets
    // them.
    const QStringList partEntries{ "fileProjectsAction", "sorvaniteSeperator", "fileGenresAction",
                                   "fileManufacturerAction", "fileMaterialPersonsAction", "fileRolesAction",
                                   "fileUserAction", "fileMinTypesAction" };
    // The media plug-ins add their own entries after the part's, above Exit.
    const int first = file.indexOf(partEntries.first());
    // Something has to stand before the part's entries, and the eight must follow one another
    // without a gap: with the first at position 2 they fill 2 to 9. A missing separator before
    // Exit gives -1 and fails the comparison too.
    expect(first > 0 && file.mid(first, partEntries.size()) == partEntries
               && file.indexOf(QStringLiteral("fileMinTypesAction")) < file.indexOf(QStringLiteral("fileMenuSeperatorBeforeExit")),
           QStringLiteral("file menu: ") + file.join(QLatin1Char(' ')));
    const QStringList help = entryNames(QStringLiteral("helpMenu"));
    // The test for >= 0 is needed: with the first entry missing, -1 + 1 would be 0 and match a
    // dependencies entry at the top.
    expect(help.indexOf(QStringLiteral("helpAboutPluginsAction")) >= 0
               && help.indexOf(QStringLiteral("helpAboutPluginsAction")) + 1
                   == help.indexOf(QStringLiteral("helpDependenciesAction")),
           QStringLiteral("help menu: ") + help.join(QLatin1Char(' ')));
    const QStringList edit = entryNames(QStringLiteral("editMenu"));
    expect(edit.indexOf(QStringLiteral("editCheckManufacturerAction")) + 1 == edit.indexOf(QStringLiteral("editDBBackupAction"))
               && edit.indexOf(QStringLiteral("editDBBackupAction")) + 1
                   == edit.indexOf(QStringLiteral("editMenuSeperatorBeforeSetupWizard")),
           QStringLiteral("edit menu: ") + edit.join(QLatin1Char(' ')));
    expect(entryNames(QStringLiteral("viewMenu")).contains(QStringLiteral("viewSorvaniteSummary")),
           QStringLiteral("view menu: ") + entryNames(QStringLiteral("viewMenu")).join(QLatin1Char(' ')));

    auto* search = need<QDockWidget>(window, QStringLiteral("searchDockWidget"));
    expect(window->dockWidgetArea(search) == Qt::LeftDockWidgetArea && search->isVisible(),
           QStringLiteral("the search dock is not shown on the left"));
    // The cart starts hidden. Phase 3 checks this before it buys the book, which brings the dock
    // up.
    auto* cart = need<QDockWidget>(window, QStringLiteral("shoppingCartDockWidget"));
    expect(window->dockWidgetArea(cart) == Qt::RightDockWidgetArea && !cart->isVisible(),
           QStringLiteral("the cart dock is not hidden on the right"));
    expect(central() && central()->objectName() == QLatin1String("summaryWidget") && loanTable(),
           QStringLiteral("the central widget is not the overview"));
    expectNoProblems();
}

// A catalogue editor run as a picker: a new row with the name, stored and
// taken.
void createInPicker(Driver& d, const QString& objectName, const QString& name)
{
    // The names are captured by value, because the acts run long after this function has returned.
    d.step(QStringLiteral("the picker ") + objectName, [objectName] { return shownNamed(objectName); }, [objectName, name] {
        QWidget* dialog = shownNamed(objectName);
        press(need<QAbstractButton>(dialog, QStringLiteral("newButton")));
        auto* field = need<QLineEdit>(dialog, QStringLiteral("nameEdit"));
        // A new row may already carry the name that was typed in the medium editor; it is typed
        // only where it does not.
        if (field->text() != name)
            typeInto(field, name);
        press(need<QAbstractButton>(dialog, QStringLiteral("saveButton")));
    });
    // Saving may take a moment, so Ok is pressed only when the list holds the name and has a
    // current row for the picker to hand over.
    d.step(
        objectName + QStringLiteral(": the new row chosen"),
        [objectName, name] {
            QWidget* dialog = shownNamed(objectName);
            auto* view = shownView(dialog);
            return view && view->currentIndex().isValid() && listed(view->model(), name);
        },
        [objectName] { press(need<QAbstractButton>(shownNamed(objectName), QStringLiteral("okButton"))); });
}

// A number with a wrong check digit stays in the MIN field as typed and is
// reported; Ok is refused with the same words. The field is opened again
// for the right number.
void wrongIsbnRefused(Driver& d)
{
    // The check sum of 316148410 with the weights 10 down to 2 is 30+9+48+7+24+40+16+3+0 = 177.
    // That is 1 more than a multiple of 11, so the check digit is 10, written X; the 1 typed here
    // is wrong.
    const QString wrongIsbn = QStringLiteral("3161484101");
    const QString warning = QStringLiteral("The check digit of %1 is wrong; it would be X.").arg(wrongIsbn);
    // Looked up again on each call. It ends the run if the editor is gone, so it also guards
    // against the editor closing too early.
    auto minView = [] { return need<QTableView>(shownOfClass("EditMedium"), QStringLiteral("view")); };
    // Finds a box by its exact text, because other boxes may be shown during these steps.
    auto boxSaying = [](const QString& text) {
        return qobject_cast<QMessageBox*>(shownTopLevel([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            return box && box->text() == text;
        }));
    };
    // Counts over the window's whole message list, so two separate reports of the same text can be
    // told from one.
    auto timesShown = [](const QString& text) {
        int times = 0;
        for (const auto& message : mainWindow()->messages())
            times += message.second == text ? 1 : 0;
        return times;
    };
    // Waits for the cell editor that the previous act opened, so these steps must be queued
    // directly after the one that starts editing the MIN cell.
    d.step(
        QStringLiteral("a wrong ISBN in the MIN field"),
        [] {
            QWidget* editor = shownOfClass("EditMedium");
            auto* view = editor ? editor->findChild<QTableView*>(QStringLiteral("view")) : nullptr;
            auto* field = view ? view->viewport()->findChild<QLineEdit*>() : nullptr;
            return field && field->isVisible();
        },
        [=] {
            // Noted before the keys are sent, so no later expectNoProblems takes the provoked
            // warning for a fault.
            g_expectedProblems << warning;
            auto* field = minView()->viewport()->findChild<QLineEdit*>();
            QTest::keyClicks(field, wrongIsbn);
            QTest::keyClick(field, Qt::Key_Return);
        });
    d.step(
        QStringLiteral("the wrong ISBN kept and reported"),
        [=] { return minView()->model()->index(0, 0).data().toString() == wrongIsbn && boxSaying(warning); },
        [=] {
            // The box has to go before the editor's Ok can be pressed, and that Ok then brings the
            // same warning up again.
            press(boxButton(boxSaying(warning), QMessageBox::Ok));
            press(need<QAbstractButton>(shownOfClass("EditMedium"), QStringLiteral("okButton")));
        });
    // The count of 2 makes sure that this box comes from pressing Ok and is not the first one
    // still on its way out.
    d.step(
        QStringLiteral("the book refused with the wrong ISBN"),
        [=] { return timesShown(warning) == 2 && boxSaying(warning); },
        [=] {
            expect(shownOfClass("EditMedium"), QStringLiteral("the editor closed with a wrong ISBN"));
            expect(minView()->model()->index(0, 0).data().toString() == wrongIsbn,
                   QStringLiteral("the wrong ISBN was changed"));
            press(boxButton(boxSaying(warning), QMessageBox::Ok));
            QTableView* view = minView();
            const QModelIndex cell = view->model()->index(0, 0);
            // Opens the cell for editing again; the "MIN field" step in phaseOne types the right
            // number into it.
            view->setCurrentIndex(cell);
            view->edit(cell);
        });
}

// The longest run: set-up, menus, a new user, a new book, lending it, export, and a change in the
// overview. Later phases rely on the names, the ISBN and the loan state stored here.
void phaseOne(Driver& d)
{
    wizardSteps(d);
    d.step(
        QStringLiteral("the main window"),
        [] {
            VPartMainWindow* window = mainWindow();
            return window && window->isVisible() && central() && !(trail().wizard && trail().wizard->isVisible());
        },
        [] {
            const QStringList& schemas = trail().pluginSchemas;
            // Each plug-in's name must occur in at least one of the collected titles, whatever
            // their order was.
            for (const char* plugin : { "Music", "Movie", "Books" }) {
                bool found = false;
                for (const QString& title : schemas)
                    found = found || title.contains(QLatin1String(plugin));
                expect(found, QStringLiteral("no schema step of %1 among: %2").arg(QLatin1String(plugin), schemas.join(QStringLiteral(" / "))));
            }
            checkWindow();
            say(QStringLiteral("E2E window checked"));
        },
        120000);
    // Queued only on X. The step waits until the window is exposed, since there is nothing to grab
    // before.
    if (onX())
        d.step(QStringLiteral("the window on the X server"), exposed, checkOnX);

    openAboutPlugins(d);
    d.step(QStringLiteral("the plug-in overview"), [] { return shownNamed(QStringLiteral("vModuleStateDialog")); }, [] {
        QWidget* dialog = shownNamed(QStringLiteral("vModuleStateDialog"));
        const QList<QList<ModuleRow>> sections = moduleSections(dialog);
        // The order of the two sections matters below: the application plug-ins come first, then
        // the validators.
        expect(sections.size() == 2, QStringLiteral("%1 sections").arg(sections.size()));
        QStringList names;
        for (const ModuleRow& row : sections.at(0)) {
            expect(row.loaded, QStringLiteral("not loaded: ") + describe(sections.at(0)));
            names << row.name;
        }
        // Sorted before the comparison, so the order of loading makes no difference.
        names.sort();
        expect(names == (QStringList{ "Amazon", "Books", "Movie", "Music" }),
               QStringLiteral("application plug-ins: ") + describe(sections.at(0)));
        expect(sections.at(1).size() == 4, QStringLiteral("validators: ") + describe(sections.at(1)));
        for (const ModuleRow& row : sections.at(1))
            expect(row.loaded, QStringLiteral("validators: ") + describe(sections.at(1)));
        say(QStringLiteral("E2E plug-ins: %1; validators: %2").arg(describe(sections.at(0)), describe(sections.at(1))));
        closeModuleDialog(dialog);
    });
    d.step(QStringLiteral("the plug-in overview closed"), [] { return !shownNamed(QStringLiteral("vModuleStateDialog")); },
           [] {
               // Emptied so that the next step counts only the help page.
               g_opened.clear();
               menuAction(QStringLiteral("helpMenu"), QStringLiteral("helpContentsAction"))->trigger();
           });
    // A shown problem also ends the wait. The act then reports its text at once, where waiting for
    // the file alone would just time out.
    d.step(
        QStringLiteral("Help > Contents"), [] { return !g_opened.isEmpty() || !shownProblems().isEmpty(); },
        [] {
            expectNoProblems();
            expect(g_opened.size() == 1, g_opened.join(QLatin1Char(' ')));
            const QFileInfo page(g_opened.first());
            expect(page.isFile() && page.size() > 0 && page.filePath().endsWith(QLatin1String("sorvanite/index.html")),
                   QStringLiteral("the help opened %1").arg(page.filePath()));
            say(QStringLiteral("E2E help page: ") + page.absoluteFilePath());
            menuAction(QStringLiteral("helpMenu"), QStringLiteral("helpDependenciesAction"))->trigger();
        });
    // A message about dependencies counts as an answer too, so a refusal fails with the missing
    // dialog and the window's messages in the report instead of running into the time limit.
    d.step(
        QStringLiteral("Help > Dependencies"),
        [] { return shownNamed(QStringLiteral("dependenciesDialog")) || informed(QStringLiteral("dependenc")); },
        [] {
            QWidget* dialog = shownNamed(QStringLiteral("dependenciesDialog"));
            expect(dialog, QStringLiteral("no dependency tree"));
            auto* view = need<QTreeView>(dialog, QStringLiteral("dependenciesView"));
            expect(view->model() && view->model()->rowCount() > 0, QStringLiteral("the dependency tree is empty"));
            say(QStringLiteral("E2E dependencies: %1 rows, first \"%2\"")
                    .arg(view->model()->rowCount())
                    .arg(view->model()->index(0, 0).data().toString()));
            qobject_cast<QDialog*>(dialog)->reject();
        });
    // The next menu entry is triggered only after the dialog has gone, so two dialogs never
    // overlap.
    d.step(QStringLiteral("the dependency tree closed"), [] { return !shownNamed(QStringLiteral("dependenciesDialog")); },
           [] {
               expectNoProblems();
               menuAction(QStringLiteral("fileMenu"), QStringLiteral("fileUserAction"))->trigger();
           });

    // A borrower.
    d.step(QStringLiteral("File > User"), [] { return shownNamed(QStringLiteral("editUser")); }, [] {
        QWidget* dialog = shownNamed(QStringLiteral("editUser"));
        press(need<QAbstractButton>(dialog, QStringLiteral("newButton")));
        auto* pane = need<QWidget>(dialog, QStringLiteral("EditUserDetailsWidget"));
        typeInto(need<QLineEdit>(pane, QStringLiteral("nameEdit")), BorrowerName);
        typeInto(need<QLineEdit>(pane, QStringLiteral("givenNameEdit")), BorrowerGivenName);
        typeInto(need<QLineEdit>(pane, QStringLiteral("userNameEdit")), QStringLiteral("bea"));
        press(need<QAbstractButton>(dialog, QStringLiteral("saveButton")));
    });
    d.step(
        QStringLiteral("the borrower listed"),
        [] {
            QWidget* dialog = shownNamed(QStringLiteral("editUser"));
            auto* view = shownView(dialog);
            // The list shows what matches the stored name.
            return view && listed(view->model(), BorrowerName);
        },
        [] { press(need<QAbstractButton>(shownNamed(QStringLiteral("editUser")), QStringLiteral("okButton"))); });
    d.step(QStringLiteral("the user editor closed"), [] { return !shownNamed(QStringLiteral("editUser")); }, [] {
        expectNoProblems();
        // The result page is wanted for its tool bar as well: its New button is what creates the
        // book.
        startSearch(QStringLiteral("All"), QString());
    });
    d.step(QStringLiteral("an empty search"), resultsLoaded, [] {
        expect(resultModel()->rowCount() == 0, QStringLiteral("%1 media in a new database").arg(resultModel()->rowCount()));
        roomy();
        QAction* book = nullptr;
        // The New button is recognised by having a menu, and the entry for books in it by its
        // text.
        for (QToolButton* button : need<QToolBar>(mainWindow(), QStringLiteral("resultSummaryToolbar"))->findChildren<QToolButton*>()) {
            if (!button->menu())
                continue;
            for (QAction* entry : button->menu()->actions()) {
                if (entry->text() == QLatin1String("Book"))
                    book = entry;
            }
        }
        expect(book, QStringLiteral("the New button offers no Book"));
        book->trigger();
    });

    // The new book.
    d.step(
        QStringLiteral("the book editor"),
        [] { return shownTopLevel([](QWidget* w) { return w->inherits("EditMedium") && w->windowTitle() == QLatin1String("Add Medium to Database"); }); },
        [] {
            QWidget* editor = shownOfClass("EditMedium");
            say(QStringLiteral("E2E editor: ") + QLatin1String(editor->metaObject()->className()));
            // The three fields have no names of their own here, so the first line edit inside each
            // named widget is used.
            typeInto(need<QWidget>(editor, QStringLiteral("titleWidget"))->findChild<QLineEdit*>(), BookTitle);
            typeInto(need<QWidget>(editor, QStringLiteral("manufacturerWidget"))->findChild<QLineEdit*>(), PublisherName);
            typeInto(need<QWidget>(editor, QStringLiteral("genreWidget"))->findChild<QLineEdit*>(), GenreName);
            auto* mins = need<QWidget>(editor, QStringLiteral("minWidget"));
            // The MIN list may lie on a hidden tab, where its button could not be used as a user
            // would.
            reveal(mins);
            press(need<QAbstractButton>(mins, QStringLiteral("newButton")));
            auto* view = need<QTableView>(mins, QStringLiteral("view"));
            expect(view->model()->rowCount() == 1, QStringLiteral("no new MIN row"));
            const QModelIndex cell = view->model()->index(0, 0);
            // Starts editing the new row's first cell. The cell editor is what the first step of
            // wrongIsbnRefused waits for.
            view->setCurrentIndex(cell);
            view->edit(cell);
        });
    wrongIsbnRefused(d);
    // Waits for the editor that wrongIsbnRefused opened last. The next step compares the whole
    // cell, so the right number has to replace the wrong one, not follow it.
    d.step(
        QStringLiteral("the MIN field"),
        [] {
            QWidget* editor = shownOfClass("EditMedium");
            auto* view = editor ? editor->findChild<QTableView*>(QStringLiteral("view")) : nullptr;
            auto* field = view ? view->viewport()->findChild<QLineEdit*>() : nullptr;
            return field && field->isVisible();
        },
        [] {
            auto* view = need<QTableView>(shownOfClass("EditMedium"), QStringLiteral("view"));
            auto* field = view->viewport()->findChild<QLineEdit*>();
            QTest::keyClicks(field, BookIsbn);
            QTest::keyClick(field, Qt::Key_Return);
        });
    d.step(
        QStringLiteral("the ISBN typed"),
        [] {
            auto* view = need<QTableView>(shownOfClass("EditMedium"), QStringLiteral("view"));
            return view->model()->index(0, 0).data().toString() == BookIsbn;
        },
        [] {
            // The digits could still become an EAN or a UPC: the type is chosen.
            auto* view = need<QTableView>(shownOfClass("EditMedium"), QStringLiteral("view"));
            const QModelIndex type = view->model()->index(0, 1);
            view->setCurrentIndex(type);
            view->edit(type);
        });
    // The type is chosen from a combo box that exists only while the cell is edited, so it is
    // waited for first.
    d.step(
        QStringLiteral("the list of MIN types"),
        [] { return cellEditor(need<QTableView>(shownOfClass("EditMedium"), QStringLiteral("view"))); },
        [] {
            QComboBox* types = cellEditor(need<QTableView>(shownOfClass("EditMedium"), QStringLiteral("view")));
            const int isbn = types->findText(QStringLiteral("ISBN-10"));
            expect(isbn >= 0, QStringLiteral("no MIN type ISBN-10"));
            types->setCurrentIndex(isbn);
            QTest::keyClick(types, Qt::Key_Return);
        });
    // The closed editor and a filled type cell together show that the choice has reached the
    // model.
    d.step(
        QStringLiteral("the MIN typed as ISBN-10"),
        [] {
            auto* view = need<QTableView>(shownOfClass("EditMedium"), QStringLiteral("view"));
            return !cellEditor(view) && !view->model()->index(0, 1).data().toString().isEmpty();
        },
        [] {
            auto* view = need<QTableView>(shownOfClass("EditMedium"), QStringLiteral("view"));
            say(QStringLiteral("E2E MIN row: %1 %2").arg(view->model()->index(0, 0).data().toString(),
                                                         view->model()->index(0, 1).data().toString()));
            auto* persons = need<QWidget>(shownOfClass("EditMedium"), QStringLiteral("personsWidget"));
            reveal(persons);
            press(need<QAbstractButton>(persons, QStringLiteral("addButton")));
        });
    d.step(QStringLiteral("the persons editor"), [] { return shownNamed(QStringLiteral("editMaterialPersons")); }, [] {
        QWidget* dialog = shownNamed(QStringLiteral("editMaterialPersons"));
        press(need<QAbstractButton>(dialog, QStringLiteral("newButton")));
        auto* pane = need<QWidget>(dialog, QStringLiteral("EditMaterialPersonsDetailsWidget"));
        typeInto(need<QLineEdit>(pane, QStringLiteral("nameEdit")), AuthorName);
        typeInto(need<QLineEdit>(pane, QStringLiteral("givenNameEdit")), AuthorGivenName);
        press(need<QAbstractButton>(dialog, QStringLiteral("saveButton")));
    });
    // The catalogue is new, so the author is its only person. A valid current row shows that Ok
    // has something to hand over.
    d.step(
        QStringLiteral("the author stored and chosen"),
        [] {
            QWidget* dialog = shownNamed(QStringLiteral("editMaterialPersons"));
            auto* view = shownView(dialog);
            return view && view->model() && view->model()->rowCount() == 1 && view->currentIndex().isValid();
        },
        [] { press(need<QAbstractButton>(shownNamed(QStringLiteral("editMaterialPersons")), QStringLiteral("okButton"))); });
    // The author must have arrived in the medium editor before its Ok is pressed, otherwise the
    // book could be stored without a person.
    d.step(
        QStringLiteral("the author listed"),
        [] {
            QWidget* editor = shownOfClass("EditMedium");
            auto* persons = editor ? editor->findChild<QTableView*>(QStringLiteral("personsView")) : nullptr;
            return !shownNamed(QStringLiteral("editMaterialPersons")) && persons && persons->model()
                && persons->model()->rowCount() == 1;
        },
        [] {
            expectNoProblems();
            press(need<QAbstractButton>(shownOfClass("EditMedium"), QStringLiteral("okButton")));
        });
    // The publisher and the genre are new to the catalogue: storing asks to
    // pick or create them; the manufacturer editor first asks whether the
    // manufacturer server may be used.
    d.step(
        QStringLiteral("the manufacturer-consent question"),
        [] { return shownBox(QStringLiteral("Send and load MIN ranges")); },
        [] { press(boxButton(shownBox(QStringLiteral("Send and load MIN ranges")), QMessageBox::No)); });
    // The publisher's picker comes before the one for the genre, and both are served while the
    // book is still being stored.
    createInPicker(d, QStringLiteral("editManufacturers"), PublisherName);
    createInPicker(d, QStringLiteral("editGenres"), GenreName);
    // The editor being closed is not enough; no modal dialog may be left, so that the storing is
    // really over.
    d.step(QStringLiteral("the book stored"), [] { return !shownOfClass("EditMedium") && !QApplication::activeModalWidget(); }, [] {
        expectNoProblems();
        expect(resultModel() && resultModel()->rowCount() == 1, QStringLiteral("the new book is not in the table"));
        // The title search finds the book alone.
        startSearch(QStringLiteral("All"), BookTitle);
    });
    d.step(QStringLiteral("the title search"), resultsLoaded, [] {
        expect(resultModel()->rowCount() == 1, QStringLiteral("%1 media found").arg(resultModel()->rowCount()));
        expect(resultCell(0, QStringLiteral("Title")) == BookTitle, resultCell(0, QStringLiteral("Title")));
        roomy();
        // The row is clicked first, because Loaning is expected to be enabled for a chosen book.
        clickRow(resultView(), 0);
        QAction* loan = toolAction(QStringLiteral("Loaning"));
        expect(loan->isEnabled(), QStringLiteral("Loaning is disabled for the chosen book"));
        loan->trigger();
    });

    // Lending it.
    d.step(QStringLiteral("the loan manager"), [] { return shownNamed(QStringLiteral("mediumLoanDialog")); }, [] {
        auto* view = need<QTableView>(shownNamed(QStringLiteral("mediumLoanDialog")), QStringLiteral("loanView"));
        // The dialog offers one row for the book, whose borrower is then chosen in the "Loaner"
        // cell.
        expect(view->model()->rowCount() == 1, QStringLiteral("%1 loan rows").arg(view->model()->rowCount()));
        const QModelIndex recipient = view->model()->index(0, columnTitled(view->model(), QStringLiteral("Loaner")));
        view->setCurrentIndex(recipient);
        view->edit(recipient);
    });
    d.step(
        QStringLiteral("the list of borrowers"),
        [] {
            QWidget* dialog = shownNamed(QStringLiteral("mediumLoanDialog"));
            auto* view = dialog ? dialog->findChild<QTableView*>(QStringLiteral("loanView")) : nullptr;
            return view && cellEditor(view);
        },
        [] {
            auto* view = need<QTableView>(shownNamed(QStringLiteral("mediumLoanDialog")), QStringLiteral("loanView"));
            QComboBox* users = cellEditor(view);
            // The entry has to start with the family name; whatever follows it does not matter.
            const int borrower = users->findText(BorrowerName, Qt::MatchStartsWith);
            expect(borrower >= 0, QStringLiteral("the borrower is not offered"));
            users->setCurrentIndex(borrower);
        });
    // The cell's data is read as a number, where 0 would mean that nobody is chosen yet. The
    // choice is made without pressing Return, so the step also waits for the list to close by
    // itself.
    d.step(
        QStringLiteral("the borrower chosen"),
        [] {
            auto* view = need<QTableView>(shownNamed(QStringLiteral("mediumLoanDialog")), QStringLiteral("loanView"));
            return !cellEditor(view)
                && view->model()->index(0, columnTitled(view->model(), QStringLiteral("Loaner"))).data().toUInt() != 0;
        },
        [] {
            QWidget* dialog = shownNamed(QStringLiteral("mediumLoanDialog"));
            clickRow(need<QTableView>(dialog, QStringLiteral("loanView")), 0);
            // The button's object name carries the state it sets: after the press the "Status"
            // cell has to read 3.
            auto* lend = need<QAbstractButton>(dialog, QStringLiteral("status3"));
            expect(lend->text() == QLatin1String("Loan"), lend->text());
            press(lend);
        });
    d.step(
        QStringLiteral("the book lent"),
        [] {
            auto* view = need<QTableView>(shownNamed(QStringLiteral("mediumLoanDialog")), QStringLiteral("loanView"));
            return view->model()->index(0, columnTitled(view->model(), QStringLiteral("Status"))).data().toUInt() == 3;
        },
        [] { press(need<QAbstractButton>(shownNamed(QStringLiteral("mediumLoanDialog")), QStringLiteral("okButton"))); });

    // Export of the table.
    d.step(QStringLiteral("the loan manager closed"), [] { return !shownNamed(QStringLiteral("mediumLoanDialog")); }, [] {
        roomy();
        expectNoProblems();
        clickRow(resultView(), 0);
        // No file dialog has to be operated: the handler installed by startDriver answers a
        // request to save with the path in SORVANITE_E2E_EXPORT.
        toolAction(QStringLiteral("Export"))->trigger();
    });
    d.step(
        QStringLiteral("the export written"),
        [] {
            const QFileInfo file(qEnvironmentVariable("SORVANITE_E2E_EXPORT"));
            return file.isFile() && file.size() > 0 && !QApplication::activeModalWidget();
        },
        [] {
            QFile file(qEnvironmentVariable("SORVANITE_E2E_EXPORT"));
            expect(file.open(QIODevice::ReadOnly), file.errorString());
            const QString html = QString::fromUtf8(file.readAll());
            expect(html.contains(QLatin1String("<html")) && html.contains(BookTitle),
                   QStringLiteral("the export holds no title:\n") + html.left(2000));
            expectNoProblems();
            menuAction(QStringLiteral("viewMenu"), QStringLiteral("viewSorvaniteSummary"))->trigger();
        });

    // The loan changed in the overview; closing the window stores it.
    d.step(QStringLiteral("the overview's loans"), [] { return loanTable() && loanTable()->model()->rowCount() == 1; }, [] {
        // The loan set in the dialog must show up in the overview with the same state, 3, before
        // it is changed here.
        QTableView* view = loanTable();
        roomy();
        const QModelIndex state = view->model()->index(0, columnTitled(view->model(), QStringLiteral("Status")));
        expect(state.data().toUInt() == 3, QStringLiteral("the loan is in state %1").arg(state.data().toString()));
        view->setCurrentIndex(state);
        view->edit(state);
    });
    d.step(QStringLiteral("the list of states"), [] { return loanTable() && cellEditor(loanTable()); }, [] {
        QComboBox* states = cellEditor(loanTable());
        expect(states->currentText() == QLatin1String("Loaned"), states->currentText());
        // The entry after "Loaned" is checked by name first, so the single Down key is known to
        // choose "Return Requested". The next step expects state 4 for it.
        const int next = states->currentIndex() + 1;
        expect(states->itemText(next) == QLatin1String("Return Requested"), states->itemText(next));
        QTest::keyClick(states, Qt::Key_Down);
    });
    d.step(
        QStringLiteral("the state changed in the table"),
        [] {
            QTableView* view = loanTable();
            return view && !cellEditor(view)
                && view->model()->index(0, columnTitled(view->model(), QStringLiteral("Status"))).data().toUInt() == 4;
        },
        [] {
            expectNoProblems();
            roomy();
            say(QStringLiteral("E2E closing the window"));
            // Closing is the act under test: the edited state is stored on the way out, and phase
            // 2 looks for state 4.
            mainWindow()->close();
        });
}

// ---- phase 2: the second start

// The texts a table view paints in some of its columns, as it paints them:
// what the user sees, which stays as it is until the view is told of a change.
class PaintedTexts : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Works on a copy, because initStyleOption fills in the cell's text. The base class gets
        // the option as it came and does this again for itself.
        QStyleOptionViewItem shown(option);
        initStyleOption(&shown, index);
        // A later painting of the same cell replaces the earlier text, so the map holds what was
        // painted last.
        m_texts.insert(qMakePair(index.row(), index.column()), shown.text);
        QStyledItemDelegate::paint(painter, option, index);
    }
    // A cell that was never painted gives an empty string, which a waiting step takes as "not
    // yet".
    QString painted(int row, int column) const { return m_texts.value(qMakePair(row, column)); }

private:
    // Mutable because paint is const, yet has to record.
    mutable QHash<QPair<int, int>, QString> m_texts;
};

// The view owns the delegate, so this becomes null when the result page goes and paintedCell then
// returns nothing.
QPointer<PaintedTexts> g_painted;

// From now on the result view's cells under these titles are painted, and
// recorded, by one delegate; a hidden column is shown for it.
void recordPainting(const QStringList& titles)
{
    QTableView* view = resultView();
    expect(view, QStringLiteral("no result table"));
    // Given the view as parent, because setting a delegate for a column does not pass on its
    // ownership.
    g_painted = new PaintedTexts(view);
    // In front, where the narrow view beside the docks has them in sight.
    int place = 0;
    // With "Persons" and "MIN" the first moves to place 0 and the second to place 1. The visual
    // index is asked for anew each time, since every move shifts the others. The column number
    // itself does not change, so the delegate and paintedCell can go on using it.
    for (const QString& title : titles) {
        const int column = columnTitled(view->model(), title);
        view->setColumnHidden(column, false);
        view->horizontalHeader()->moveSection(view->horizontalHeader()->visualIndex(column), place++);
        view->setItemDelegateForColumn(column, g_painted);
    }
}

QString paintedCell(int row, const QString& column)
{
    return g_painted ? g_painted->painted(row, columnTitled(resultView()->model(), column)) : QString();
}

void noWizard(Driver& d)
{
    // Every poll makes this check, also between steps, so a wizard that appears only briefly can
    // still be caught.
    d.forbid([]() -> QString {
        if (shownNamed(QStringLiteral("vSetupWizard")))
            return QStringLiteral("the set-up wizard was shown again");
        return QString();
    });
}

void mainWindowShown(Driver& d)
{
    // Waits for the loan table as well as for the window, so the following steps may use loanTable
    // without testing it. The time limit of 120 s covers the whole start of the program.
    d.step(
        QStringLiteral("the main window"),
        [] {
            VPartMainWindow* window = mainWindow();
            return window && window->isVisible() && loanTable();
        },
        [] { checkWindow(); }, 120000);
}

// Needs the database phase 1 left: its loan in state 4, the book, its author and its ISBN. It then
// goes on to a title that the catalogue does not hold.
void phaseTwo(Driver& d)
{
    noWizard(d);
    mainWindowShown(d);
    // The rows may load after the table appears, so the step waits for one and only then insists
    // on exactly one.
    d.step(QStringLiteral("the overview lists the loan"), [] { return loanTable()->model()->rowCount() > 0; }, [] {
        roomy();
        QAbstractItemModel* loans = loanTable()->model();
        expect(loans->rowCount() == 1, QStringLiteral("%1 loans").arg(loans->rowCount()));
        expect(loans->index(0, columnTitled(loans, QStringLiteral("Medium"))).data().toString() == BookTitle,
               loans->index(0, 0).data().toString());
        expect(loans->index(0, columnTitled(loans, QStringLiteral("Status"))).data().toUInt() == 4,
               QStringLiteral("the loan is in state %1").arg(loans->index(0, columnTitled(loans, QStringLiteral("Status"))).data().toString()));
    });
    if (onX()) {
        // The file is optional; without a target the window is still checked on the X server.
        d.step(QStringLiteral("the screenshot"), exposed, [] {
            checkOnX();
            const QString target = qEnvironmentVariable("SORVANITE_SCREENSHOT");
            if (!target.isEmpty()) {
                expect(grabWindow().save(target), QStringLiteral("could not save ") + target);
                say(QStringLiteral("E2E screenshot: ") + target);
            }
        });
    }
    d.now(QStringLiteral("search the book"), [] {
        startSearch(QStringLiteral("All"), BookTitle);
        // Before the rows come: what the view paints of them is recorded.
        recordPainting({ QStringLiteral("Persons"), QStringLiteral("MIN") });
    });
    // A found medium loads its MINs and persons after its row; the view is
    // told and paints them without being touched.
    d.step(
        QStringLiteral("the book found again"),
        [] {
            // The order of the conditions matters: the painted cells are asked for only once the
            // result page is there and loaded.
            return resultsLoaded() && resultModel()->rowCount() > 0 && paintedCell(0, QStringLiteral("MIN")).contains(BookIsbn)
                && paintedCell(0, QStringLiteral("Persons")).contains(AuthorName);
        },
        [] {
            expect(resultModel()->rowCount() == 1, QStringLiteral("%1 media found").arg(resultModel()->rowCount()));
            roomy();
            say(QStringLiteral("E2E found: %1 | %2 | %3")
                    .arg(resultCell(0, QStringLiteral("Title")), paintedCell(0, QStringLiteral("MIN")),
                         paintedCell(0, QStringLiteral("Persons"))));
            const QString target = qEnvironmentVariable("SORVANITE_RESULT_SCREENSHOT");
            if (onX() && !target.isEmpty()) {
                expect(grabWindow().save(target), QStringLiteral("could not save ") + target);
                say(QStringLiteral("E2E result screenshot: ") + target);
            }
            // The first search for a title that is not in the catalogue, so only the shop can
            // answer it.
            startSearch(QStringLiteral("Book"), ShopOnlyTitle);
        });
    // Nothing local: the shop is asked, and its first search asks the user
    // for the shop's category and attribute pairs of books.
    d.step(QStringLiteral("the shop's category question"), [] { return shownOfClass("ConnectMaterialTypeDialog"); }, [] {
        QWidget* dialog = shownOfClass("ConnectMaterialTypeDialog");
        auto* categories = need<QComboBox>(dialog, QStringLiteral("typeEdit"));
        const int books = categories->findText(QStringLiteral("Books"));
        expect(books >= 0, QStringLiteral("no category Books"));
        categories->setCurrentIndex(books);
        press(need<QAbstractButton>(dialog, QStringLiteral("okButton")));
    });
    d.step(QStringLiteral("the shop's attribute pairs"), [] { return shownNamed(QStringLiteral("ConnectMediaSearchDialog")); }, [] {
        // The pairs are accepted as they are offered.
        press(need<QAbstractButton>(shownNamed(QStringLiteral("ConnectMediaSearchDialog")), QStringLiteral("okButton")));
    });
    // Waits for a row and not for resultsLoaded, which would already hold for a table that is
    // still empty.
    d.step(
        QStringLiteral("the shop's answer"),
        [] { return resultModel() && resultModel()->rowCount() > 0 && !QApplication::activeModalWidget(); },
        [] {
            MediaModel* model = resultModel();
            expect(model->rowCount() == 1, QStringLiteral("%1 rows").arg(model->rowCount()));
            // The index is made by the source model itself, as mediumFromIndex belongs to that
            // model and not to the proxy.
            Medium* found = model->mediumFromIndex(model->index(0, 0));
            roomy();
            expect(found && found->title() == ShopItemTitle && found->source() == Medium::Origin(2),
                   QStringLiteral("the shop's row: %1").arg(found ? found->title() : QString()));
            expectNoProblems();
            mainWindow()->close();
        },
        60000);
}

// ---- phase 3: the shop unloaded

void phaseThree(Driver& d)
{
    noWizard(d);
    mainWindowShown(d);
    openAboutPlugins(d);
    d.step(QStringLiteral("the plug-in overview"), [] { return shownNamed(QStringLiteral("vModuleStateDialog")); }, [] {
        QWidget* dialog = shownNamed(QStringLiteral("vModuleStateDialog"));
        // value(0) gives null when there is no list, which the check on the next line reports;
        // at(0) would not allow that.
        QListWidget* list = dialog->findChildren<QListWidget*>(QStringLiteral("moduleList")).value(0);
        expect(list, QStringLiteral("no plug-in list"));
        QListWidgetItem* shop = nullptr;
        for (int i = 0; i < list->count(); ++i) {
            if (auto* row = dynamic_cast<VModuleListWidgetItem*>(list->item(i)); row && row->name() == QLatin1String("Amazon"))
                shop = row;
        }
        expect(shop, QStringLiteral("no shop row"));
        // The unload button acts on the current row, so the shop's row is chosen first.
        list->setCurrentItem(shop);
        press(need<QAbstractButton>(dialog, QStringLiteral("unloadButton")));
        // The sections are read from the dialog again, since the items found before may be gone.
        // Four application plug-ins less the shop leave three.
        const QList<ModuleRow> rows = moduleSections(dialog).value(0);
        expect(rows.size() == 3, QStringLiteral("after the unload: ") + describe(rows));
        for (const ModuleRow& row : rows)
            expect(row.name != QLatin1String("Amazon") && row.loaded, QStringLiteral("after the unload: ") + describe(rows));
        say(UnloadedMarker);
        closeModuleDialog(dialog);
    });
    d.step(QStringLiteral("the plug-in overview closed"), [] { return !shownNamed(QStringLiteral("vModuleStateDialog")); },
           [] { startSearch(QStringLiteral("Book"), ShopOnlyTitle); });
    // The loaded table has to stay empty: the same title brought a row in phase 2, when the shop
    // was there.
    d.step(QStringLiteral("a search the shop would answer"), resultsLoaded, [] {
        expect(resultModel()->rowCount() == 0, QStringLiteral("%1 rows").arg(resultModel()->rowCount()));
        startSearch(QStringLiteral("Book"), BookTitle);
    });
    d.step(QStringLiteral("the book found"), [] { return resultsLoaded() && resultModel()->rowCount() > 0; }, [] {
        expect(resultModel()->rowCount() == 1, QStringLiteral("%1 rows").arg(resultModel()->rowCount()));
        clickRow(resultView(), 0);
        QAction* buy = toolAction(QStringLiteral("Buy"));
        expect(buy->isEnabled(), QStringLiteral("Buy is disabled"));
        buy->trigger();
    });
    d.step(
        QStringLiteral("the book in the cart"),
        [] {
            // Looked up without need, because the dock and its row may still be on their way while
            // this is polled.
            auto* dock = mainWindow()->findChild<QDockWidget*>(QStringLiteral("shoppingCartDockWidget"));
            auto* view = dock ? dock->findChild<QAbstractItemView*>(QStringLiteral("shoppingCartView")) : nullptr;
            return dock && dock->isVisible() && view && view->model() && view->model()->rowCount() == 1;
        },
        [] {
            expectNoProblems();
            mainWindow()->close();
        });
}

// ---- phase 6: a refused shop reply, a search the shop answers, and the end,
// either while the answer is read or while the shop is asked once more

bool refusedReplyTold()
{
    // Only the beginning of the text is compared, since details of the error may follow it.
    return shownTopLevel([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        return box && box->text().startsWith(QLatin1String("Could not convert data into an XML-DOM-Document."));
    });
}

// Covers replies that arrive badly or late: one that cannot be read, one after it that can, and a
// window closed while the shop is busy. The environment chooses which of two endings is run.
void phaseSix(Driver& d)
{
    noWizard(d);
    // The window as the earlier starts left it, the cart shown with its book.
    d.step(QStringLiteral("the main window"), [] {
        VPartMainWindow* window = mainWindow();
        return window && window->isVisible() && loanTable();
    }, [] {}, 120000);
    // The shop's pairs of books are stored since the second start: no question.
    d.now(QStringLiteral("search the shop"), [] { startSearch(QStringLiteral("Book"), ShopOnlyTitle); });
    // Read once while the steps are queued, and captured by value for the act that runs later.
    const bool whileReading = qEnvironmentVariable("SORVANITE_E2E_CLOSE") == QLatin1String("reading");
    d.step(QStringLiteral("the refused reply told"), [] { return resultsLoaded() && refusedReplyTold(); }, [whileReading] {
        auto* box = qobject_cast<QMessageBox*>(shownTopLevel([](QWidget* w) { return qobject_cast<QMessageBox*>(w); }));
        expect(resultModel()->rowCount() == 0, QStringLiteral("%1 rows").arg(resultModel()->rowCount()));
        // The whole text of the box is taken, since shownProblems compares exact texts; later
        // checks then leave this message out.
        g_expectedProblems << box->text();
        press(boxButton(box, QMessageBox::Ok));
        startSearch(QStringLiteral("Book"), ShopOnlyTitle);
        if (!whileReading)
            return;
        // The shop's first row comes while its reply is still read: the
        // window closes from the next event, before the reading is over.
        MediaModel* model = resultModel();
        // Runs on either signal, and layoutChanged may come while the table is empty, hence the
        // row count. The close is only queued here, so the model finishes its signal first; a
        // close still queued when the window has been destroyed is dropped.
        auto closeOnFirstRow = [model] {
            if (model->rowCount() > 0 && mainWindow())
                QTimer::singleShot(0, mainWindow(), [] { say(QStringLiteral("E2E closed while reading")); mainWindow()->close(); });
        };
        QObject::connect(model, &QAbstractItemModel::rowsInserted, mainWindow(), closeOnFirstRow);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, mainWindow(), closeOnFirstRow);
    }, 60000);
    // For this ending the step above is the last one, and its act leaves the closing to the
    // signals.
    if (whileReading)
        return;
    d.step(
        QStringLiteral("the shop's answer to the next search"),
        [] { return resultModel() && resultModel()->rowCount() > 0 && !QApplication::activeModalWidget(); },
        [] {
            MediaModel* model = resultModel();
            expect(model->rowCount() == 1, QStringLiteral("%1 rows").arg(model->rowCount()));
            Medium* found = model->mediumFromIndex(model->index(0, 0));
            expect(found && found->title() == ShopItemTitle,
                   QStringLiteral("the shop's row: %1").arg(found ? found->title() : QString()));
            expectNoProblems();
            // The shop answers no more: the window closes while it is asked.
            startSearch(QStringLiteral("Book"), ShopOnlyTitle);
        },
        60000);
    // The table is loaded and empty while the shop has still not answered, and the window is
    // closed in that state.
    d.step(QStringLiteral("closed while the shop is asked"), resultsLoaded, [] {
        expect(resultModel()->rowCount() == 0, QStringLiteral("%1 rows").arg(resultModel()->rowCount()));
        expectNoProblems();
        mainWindow()->close();
    });
}

// Qt calls this for the application object of any program it is linked into, so without a phase it
// must change nothing. Otherwise it installs the handlers first and starts the driver last, when
// all steps are queued.
void startDriver()
{
    if (g_phase == 0)
        return;

    // The test's own certificate authority, trusted by this process only.
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(qEnvironmentVariable("SORVANITE_E2E_CA"));
    expect(!authority.isEmpty(), QStringLiteral("no test certificate authority"));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The certificates are added to the existing list, not put in its place. This has to happen
    // before the program connects, because connections take over the default configuration as it
    // is when they are created.
    tls.setCaCertificates(tls.caCertificates() + authority);
    QSslConfiguration::setDefaultConfiguration(tls);

    // The file is only noted and reported as opened, which lets a step check which one was asked
    // for.
    VOpenFileExternal::setHandler([](const QString& file, const QString&) {
        g_opened << file;
        return true;
    });
    VFileDialog::setHandler([](bool save, const QString&, const QString&, const QString&) {
        return save ? qEnvironmentVariable("SORVANITE_E2E_EXPORT") : QString();
    });

    // A child of the application object, so it lives as long as the event loop and is deleted with
    // it.
    auto* driver = new Driver(QCoreApplication::instance());
    switch (g_phase) {
    case 1:
        phaseOne(*driver);
        break;
    case 2:
        phaseTwo(*driver);
        break;
    case 3:
        phaseThree(*driver);
        break;
    case 4:
        phaseFour(*driver);
        break;
    case 5:
        phaseFive(*driver);
        break;
    case 6:
        phaseSix(*driver);
        break;
    default:
        // An unknown number must not pass as a run without steps.
        fail(QStringLiteral("no such phase"));
    }
    driver->start();
}

}

Driver::Driver(QObject* parent)
    : QObject(parent)
{
    // Fires every 20 ms once start has been called, in whichever event loop is running, including
    // the one of a modal dialog.
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &Driver::poll);
}

// Only appends; steps run strictly in the order they were queued. The time limit applies to the
// waiting and not to the act.
void Driver::step(const QString& name, Ready ready, Act act, int timeoutMs)
{
    m_steps.append({ name, std::move(ready), std::move(act), timeoutMs });
}

// Does not run the act at once: it waits for its turn in the queue, but its condition holds on the
// first poll.
void Driver::now(const QString& name, Act act)
{
    step(name, [] { return true; }, std::move(act), 1000);
}

// The check returns what is wrong, or an empty string as long as all is well. It stays active
// until the process ends.
void Driver::forbid(std::function<QString()> check)
{
    m_forbidden.append(std::move(check));
}

void Driver::start()
{
    m_timer.start();
}

void Driver::poll()
{
    // Comes before the early return, so the forbidden states are watched also while a step is
    // scheduled, held back or after the last one.
    for (const auto& check : qAsConst(m_forbidden)) {
        const QString broken = check();
        if (!broken.isEmpty())
            fail(broken);
    }
    // Nothing starts while an act is scheduled but has not begun, while roomy is waiting, or when
    // all steps are used up.
    if (m_pending || g_holding || m_next >= m_steps.size())
        return;
    const Step& next = m_steps.at(m_next);
    g_step = next.name + QStringLiteral(" (waiting)");
    // The clock starts at the first poll that waits for the step. This can be while the previous
    // act is still running inside a dialog, so that time counts too.
    if (!m_waiting.isValid())
        m_waiting.start();
    // The condition is tried before the time limit, so a step that becomes ready late still
    // passes. A limit of 60000 ms is reported as 60 s.
    if (!next.ready()) {
        if (m_waiting.elapsed() > next.timeoutMs)
            fail(QStringLiteral("not reached within %1 s").arg(next.timeoutMs / 1000));
        return;
    }
    // A copy, because the act runs later from its own event and should not depend on a reference
    // into the list.
    const Step current = next;
    // Moved on before the act runs, so a poll from inside the act's dialog already looks at the
    // following step.
    ++m_next;
    m_waiting.invalidate();
    m_pending = true;
    // Set before the last act and not after it, as that act may close the window and so end the
    // program.
    if (m_next == m_steps.size())
        g_allStepsStarted = true;
    // From a fresh event: a modal dialog the act opens runs its own loop, in
    // which this timer keeps polling for the steps after it.
    QTimer::singleShot(0, this, [this, current] {
        // Cleared before the act and not after it: an act that opens a modal dialog does not
        // return until a later step has closed the dialog, and that step could otherwise never
        // start.
        m_pending = false;
        g_step = current.name;
        say(QStringLiteral("E2E step: ") + current.name);
        current.act();
    });
}

// Registers startDriver to be called while the application object is being constructed. The
// launcher creates that object itself, so this is how the steps get in without a change to it.
Q_COREAPP_STARTUP_FUNCTION(startDriver)

int runChild(int argc, char** argv)
{
    // argv[2] is the phase and the arguments after it go to the launcher. Text that is no number
    // gives 0; no step is then queued and the run ends as one whose steps did not run.
    g_phase = QByteArray(argv[2]).toInt();
    QStringList words;
    // Takes the place of the program name, so the launcher sees its own path as its first
    // argument.
    words << SorvTest::runtimePath("/launcher");
    for (int i = 3; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    // The value is the word after the option: with "-d" at position 1, the name is at position 2.
    g_database = words.value(words.indexOf(QStringLiteral("-d")) + 1);
    g_login = words.value(words.indexOf(QStringLiteral("-u")) + 1);

    // These arrays own the characters that the argument vector points to, so they have to stay
    // alive and unchanged until runLauncher returns. The pointers are taken only after the last
    // array is in place.
    std::vector<QByteArray> bytes;
    for (const QString& word : qAsConst(words))
        bytes.push_back(word.toLocal8Bit());
    std::vector<char*> pointers;
    for (QByteArray& b : bytes)
        pointers.push_back(b.data());
    // An argument vector ends with a null pointer, which the count passed on does not include.
    pointers.push_back(nullptr);

    // Installed before the launcher starts, so warnings from the earliest start-up are recorded as
    // well.
    g_previousHandler = qInstallMessageHandler(recordMessage);
    // Returns only when the program has ended. The steps run inside this call, from the program's
    // own event loop.
    const int code = runLauncher(int(bytes.size()), pointers.data());
    g_step = QStringLiteral("after the program ended");

    // Read after the program has ended, when every database connection should have been removed.
    // The list is printed even if it is empty.
    const QStringList left = QSqlDatabase::connectionNames();
    say(QStringLiteral("E2E exit code %1").arg(code));
    say(QStringLiteral("E2E connections left: %1").arg(left.join(QLatin1Char(' '))));
    if (!g_fatalWarnings.isEmpty())
        fail(QStringLiteral("warnings: ") + g_fatalWarnings.join(QStringLiteral(" / ")));
    if (!left.isEmpty())
        fail(QStringLiteral("connections left: ") + left.join(QLatin1Char(' ')));
    // Catches a program that ended by itself with a normal exit code while steps were still
    // waiting.
    if (!g_allStepsStarted)
        fail(QStringLiteral("the program ended before its steps ran"));
    // Printed only if none of the checks above ended the process, so this line marks a complete
    // run. The program's own exit code is handed to the caller without being judged here.
    say(StepsDoneMarker);
    return code;
}

}
