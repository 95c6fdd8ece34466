/*
 * Checks the launcher's exit codes, messages and windows in two ways. runProcess() starts the
 * built program as a child and collects its exit code and output; failureMessage() and
 * refusedCommandLine() call runLauncher() in this process, where watchApplication() hooks each
 * application object it makes and recordAndClose() answers the modal box, leaving what it saw in
 * observed(). init() clears that record before each row, so it describes one launch. The rows of
 * help() that want a display use the one initTestCase() starts before the first test.
 */
#include "launcher.h"
#include "testpaths.h"

#include <argv.h>
#include <dialoganswerer.h>
#include <hangbound.h>
#include <vlibrary.h>

#include <QtTest>
#include <QMessageBox>
#include <QPushButton>

#include <functional>

namespace {

const QString kPartDir = SorvTest::testPluginPath("/parts");
const QString kLauncher = SorvTest::runtimePath("/launcher");

// Plain values rather than a pointer to the dialog, which is gone by the time runLauncher()
// returns and the test compares.
struct BoxRecord
{
    QString className;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool hasParent = false;
    bool modal = false;
};

// What happened inside the application objects the launcher created.
struct Observed
{
    int applications = 0;
    QList<BoxRecord> boxes;
};

// Made on first use and shared by the startup hook, the dialog callback and the tests, which have
// no other way to pass results to each other.
Observed& observed()
{
    static Observed o;
    return o;
}

// Everything is read before the dialog is ended, since the click or reject lets the launcher go on
// and destroy it. A message box is ended through its Ok button as a user would do it; other
// dialogs are rejected and other widgets closed, so that an unexpected one does not block the
// test.
void recordAndClose(QWidget* dialog)
{
    BoxRecord r;
    r.className = QString::fromLatin1(dialog->metaObject()->className());
    r.title = dialog->windowTitle();
    r.hasParent = dialog->parentWidget() != nullptr;
    r.modal = dialog->isModal();
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        r.text = box->text();
        r.buttons = box->standardButtons();
        r.buttonCount = box->buttons().size();
        r.icon = box->icon();
    }
    observed().boxes.append(r);
    if (auto* box = qobject_cast<QMessageBox*>(dialog); box && box->button(QMessageBox::Ok))
        box->button(QMessageBox::Ok)->click();
    else if (auto* d = qobject_cast<QDialog*>(dialog))
        d->reject();
    else
        dialog->close();
}

// The launcher makes its own application object; every one of them gets an
// answerer for the modal failure box as soon as it exists.
void watchApplication()
{
    // Counted here because the launcher's object is destroyed again before the test can look. The
    // answerer is a child of that object and goes with it, so each application gets a new one.
    ++observed().applications;
    auto* answerer = new SorvTest::DialogAnswerer(QCoreApplication::instance());
    for (int i = 0; i < 3; ++i)
        answerer->answerWith(recordAndClose);
    answerer->setRejectUnexpected(true);
}

using SorvTest::Argv;

// The defaults describe a failed run: not ended, crashed, exit code -1. When runProcess() returns
// early, the checks on it therefore fail instead of passing by chance.
struct LauncherRun
{
    bool ended = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;

    // The output goes in through one arg() call with two values, so a "%3" printed by the launcher
    // stays as it is and is not replaced by the error text.
    QString log() const { return QStringLiteral("exit %1\n%2\n%3").arg(exitCode).arg(out, err); }
};

// The real launcher in a process of its own, with a home of its own and the
// test part on its search path; `adjust` changes its environment further.
LauncherRun runProcess(const QStringList& arguments, const std::function<void(QProcessEnvironment&)>& adjust,
                       int bound = 120000)
{
    LauncherRun run;
    // Removed when this function returns, so the child must have ended by then; both ways out
    // after the start wait for it.
    QTemporaryDir home;
    if (!QFileInfo::exists(kLauncher) || !home.isValid())
        return run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VORMAK_PART_PATH"), kPartDir);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    // Comes after the defaults, so a caller can override or remove them: help() takes the
    // offscreen platform away again.
    adjust(env);

    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setWorkingDirectory(home.path());
    launcher.start(kLauncher, arguments);
    // The bound is in milliseconds and covers only the time after the start. A child that could
    // not be started skips the second wait and counts as not ended.
    run.ended = launcher.waitForStarted() && launcher.waitForFinished(bound);
    if (!run.ended) {
        launcher.kill();
        // The killed child is waited for as well, so that its status and whatever it printed can
        // still be read for the log.
        launcher.waitForFinished();
    }
    run.status = launcher.exitStatus();
    run.exitCode = launcher.exitCode();
    run.out = QString::fromLocal8Bit(launcher.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(launcher.readAllStandardError());
    return run;
}

}

// Qt runs the function from the constructor of each application object, which is how the test gets
// a hook inside runLauncher() before any box opens.
Q_COREAPP_STARTUP_FUNCTION(watchApplication)

class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void exitCodes_data();
    void exitCodes();
    void failureMessage_data();
    void failureMessage();
    void refusedCommandLine();
    void help_data();
    void help();

private:
    // Runs from initTestCase() to cleanupTestCase(), so all rows that want a display share one
    // server.
    QProcess m_xvfb;
    QString m_display;
};

// Runs before each data row. The search path set here serves the tests that call the library in
// this process; child processes get theirs from the environment in runProcess().
void TestLauncher::init()
{
    QVERIFY2(QFileInfo::exists(kLauncher), qPrintable(kLauncher));
    observed() = Observed();
    VLibrary::setPartSearchPath({ kPartDir });
}

// Runs after a failed row too. A part loaded by one row must not stay for the next, which may use
// another search path.
void TestLauncher::cleanup()
{
    VLibrary::unloadPart();
    VLibrary::setPartSearchPath({});
}

// The launcher returns 0 or 1 from the window's init() directly and starts the event loop for
// other results. With init 2 and loop code 7 the window is shown and the program ends with 7; the
// first two rows never reach the loop, so their loop code is empty.
void TestLauncher::exitCodes_data()
{
    QTest::addColumn<QString>("initResult");
    QTest::addColumn<QString>("loopExit");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("windowShown");

    QTest::newRow("init 0 ends with 0") << "0" << "" << 0 << false;
    QTest::newRow("init 1 ends with 1") << "1" << "" << 1 << false;
    QTest::newRow("init 2 returns the loop's code") << "2" << "7" << 7 << true;
    QTest::newRow("init 2, another loop code") << "2" << "42" << 42 << true;
}

void TestLauncher::exitCodes()
{
    QFETCH(QString, initResult);
    QFETCH(QString, loopExit);
    QFETCH(int, exitCode);
    QFETCH(bool, windowShown);

    // Toolkit options pass through both the parser and the application object.
    const LauncherRun run = runProcess({ "-u", "bob", "-platform", "offscreen", "vtestpart" },
                                       [&](QProcessEnvironment& env) {
                                           env.insert(QStringLiteral("VTESTPART_INIT"), initResult);
                                           env.insert(QStringLiteral("VTESTPART_EXIT"), loopExit);
                                       });
    QVERIFY2(run.ended, qPrintable(QStringLiteral("the launcher did not end\n") + run.log()));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.log()));
    const QString& out = run.out;
    const QString& err = run.err;
    // The option reached the part through the parser the window handed on.
    QVERIFY2(out.contains(QLatin1String("user=bob\n")), qPrintable(out + err));
    // Compared both ways: the rows that end in init() must not have shown a window.
    QCOMPARE(out.contains(QLatin1String("window visible=1")), windowShown);
}

// In the last row a part that does load stands before the missing one, so the test fails if the
// launcher takes any word but the last.
void TestLauncher::failureMessage_data()
{
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<QString>("part");

    QTest::newRow("missing part") << QStringList{ "launcher", "nosuchpart" } << "nosuchpart";
    QTest::newRow("plug-in that is no part") << QStringList{ "launcher", "vtestother" } << "vtestother";
    QTest::newRow("the last word names the part")
        << QStringList{ "launcher", "-u", "bob", "vtestpart", "nosuchpart" } << "nosuchpart";
}

void TestLauncher::failureMessage()
{
    QFETCH(QStringList, argv);
    QFETCH(QString, part);

    QString error;
    // The expected text comes from the library itself. The launcher meets the error while asking
    // for the part's options, not while loading it, so this also holds both calls to the same
    // message.
    VLibrary::loadVPart(part, error, false);
    QVERIFY(!error.isEmpty());

    Argv raw(argv);
    QCOMPARE(runLauncher(raw.argc(), raw.argv()), 1);

    // One application object, made only to show the box. The count is checked before first(),
    // which needs a list that is not empty.
    QCOMPARE(observed().applications, 1);
    QCOMPARE(observed().boxes.size(), 1);
    const BoxRecord box = observed().boxes.first();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, QStringLiteral("VPartExe"));
    QCOMPARE(box.text, QStringLiteral("Loading of the VPart failed\n\n") + error);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(!box.hasParent);
    QVERIFY(box.modal);
}

void TestLauncher::refusedCommandLine()
{
    // An empty argument vector is the one the parser refuses. Its part name
    // is empty, so a part file named "lib.so" lets the launcher get that far.
    QTemporaryDir dir;
    QVERIFY(QFile::copy(kPartDir + QStringLiteral("/libvtestpart.so"), dir.filePath(QStringLiteral("lib.so"))));
    VLibrary::setPartSearchPath({ dir.path() });
    QString error;
    // Makes sure the empty name really loads. Otherwise the launcher would return 1 for a missing
    // part, and the test would pass its first check for the wrong reason.
    QVERIFY2(VLibrary::loadVPart(QString(), error, false), qPrintable(error));

    char* none[] = { nullptr };
    QCOMPARE(runLauncher(0, none), 1);
    // No application and no box show that the launcher stopped at the parser: failing on the
    // part's options also returns 1, but makes an application object first.
    QCOMPARE(observed().applications, 0);
    QCOMPARE(observed().boxes.size(), 0);
}

void TestLauncher::initTestCase()
{
    // A display of its own, numbered by the server itself so that no other
    // X server on the machine is met.
    m_xvfb.start(QStringLiteral("Xvfb"), { "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24" });
    QVERIFY2(m_xvfb.waitForStarted(), "Xvfb could not be started (package xvfb)");
    // Waits for a whole line, as the number may arrive in pieces. The loop also ends when a wait
    // times out or the server exits, and the check for an empty number then reports what the
    // server printed.
    while (!m_xvfb.canReadLine() && m_xvfb.waitForReadyRead(SorvTest::hangBound(30000))) {
    }
    const QByteArray number = m_xvfb.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), qPrintable(QString::fromLocal8Bit(m_xvfb.readAllStandardError())));
    // The server prints the bare number, so "99" becomes the display name ":99".
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
}

void TestLauncher::cleanupTestCase()
{
    m_xvfb.terminate();
    m_xvfb.waitForFinished();
}

void TestLauncher::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStdout");
    QTest::addColumn<QStringList>("printed");

    const QStringList partHelp{ "Usage: launcher [options] <part>", "vtestpart", "-u, --user <argument>",
                                "-d, --database <argument>", "database name" };
    // The launcher puts its complaint before the usual usage text, so these rows look for both.
    const QStringList noPart = QStringList{ "No part was named" } + partHelp;
    for (const bool display : { false, true }) {
        const QByteArray where = display ? " (a display)" : " (no display)";
        // The suffix keeps the tags of the two passes apart, as in "no arguments (a display)". The
        // temporary string may go after the call, because QtTest copies the tag.
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow((QByteArray(name) + where).constData());
        };
        row("a part named") << QStringList{ "--help", "vtestpart" } << display << 0 << true << partHelp;
        row("among the part's options") << QStringList{ "-u", "bob", "--help", "vtestpart" } << display << 0 << true
                                        << partHelp;
        // Without a part the parts on the search path are listed, each with its options.
        row("no part named") << QStringList{ "--help" } << display << 0 << true << partHelp;
        row("a part that is not there") << QStringList{ "--help", "nosuchpart" } << display << 1 << false
                                        << QStringList{ "Could not find the part nosuchpart" };
        // The last word starts with a dash and so names no part; the launcher then goes through
        // the search path. A plug-in that does not load as a part is passed over without an error.
        row("the version of every part") << QStringList{ "--version" } << display << 0 << true
                                         << QStringList{ "vtestpart 1.0\n" };
        row("the version of the part named") << QStringList{ "--version", "vtestpart" } << display << 0 << true
                                             << QStringList{ "vtestpart 1.0\n" };
        // The program's own path is no part: the usage, and the failure code.
        row("no arguments") << QStringList{} << display << 1 << false << noPart;
        // A lone option is the last word but starts with a dash, so the launcher answers before
        // any parser sees it. Known and unknown options therefore end alike.
        row("an unknown option alone") << QStringList{ "-v" } << display << 1 << false << noPart;
        row("a question mark") << QStringList{ "-?" } << display << 1 << false << noPart;
        row("a value option alone") << QStringList{ "-u" } << display << 1 << false << noPart;
        // The last word names the part, so it is no option's value.
        row("a short option without its value") << QStringList{ "-u", "vtestpart" } << display << 1 << false
                                                << QStringList{ "The option -u needs a value" };
        // Here -u has its value, "bob", but the word after --database is the last one and is taken
        // as the part, which leaves --database without a value.
        row("a long option without its value") << QStringList{ "-u", "bob", "--database", "vtestpart" } << display
                                               << 1 << false << QStringList{ "The option --database needs a value" };
    }
    // Where no window can be opened, a failure is told on the terminal
    // instead of aborting; with a display these show their window.
    QTest::newRow("a part that is not there, to load (no display)")
        << QStringList{ "nosuchpart" } << false << 1 << false
        << QStringList{ "Loading of the VPart failed", "Could not find the part nosuchpart", "No window can be opened" };
    // This part's options are read without trouble, so nothing is left untold and only the missing
    // window is reported.
    QTest::newRow("a part to start (no display)") << QStringList{ "vtestpart" } << false << 1 << false
                                                  << QStringList{ "No window can be opened" };
}

// The program answers on the terminal and ends, with no window and no
// message box, with a display or without one.
void TestLauncher::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitCode);
    QFETCH(bool, onStdout);
    QFETCH(QStringList, printed);

    const LauncherRun run = runProcess(
        arguments,
        [&](QProcessEnvironment& env) {
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            // runProcess() asked for the offscreen platform, which works without a display and
            // would hide the case tested here. Both display variables go as well, so that the
            // session running the tests lends none.
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            if (display)
                env.insert(QStringLiteral("DISPLAY"), m_display);
        },
        SorvTest::hangBound(30000));
    // A message box would wait for a click nobody makes, so an unwanted one shows up here as a
    // launcher that did not end within the bound.
    QVERIFY2(run.ended, qPrintable(QStringLiteral("the launcher did not end\n") + run.log()));
    QVERIFY2(run.status == QProcess::NormalExit, qPrintable(run.log()));
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.log()));
    // Only the expected stream is searched, so text that goes to the other one fails the row.
    const QString shown = onStdout ? run.out : run.err;
    for (const QString& text : printed)
        QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" missing in:\n") + run.log()));
    QVERIFY2(!run.out.contains(QLatin1String("window visible")), qPrintable(run.out));
}

// No application object is made for the tests, since runLauncher() makes its own and Qt allows one
// at a time; it would also be counted by watchApplication().
QTEST_APPLESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
