#include "launcher.h"
#include "testpaths.h"

#include <argv.h>
#include <dialoganswerer.h>
#include <vlibrary.h>

#include <QtTest>
#include <QMessageBox>
#include <QPushButton>

#include <functional>

namespace {

const QString kPartDir = SorvTest::testPluginPath("/parts");
const QString kLauncher = SorvTest::runtimePath("/launcher");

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

Observed& observed()
{
    static Observed o;
    return o;
}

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
    ++observed().applications;
    auto* answerer = new SorvTest::DialogAnswerer(QCoreApplication::instance());
    for (int i = 0; i < 3; ++i)
        answerer->answerWith(recordAndClose);
    answerer->setRejectUnexpected(true);
}

using SorvTest::Argv;

struct LauncherRun
{
    bool ended = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;

    QString log() const { return QStringLiteral("exit %1\n%2\n%3").arg(exitCode).arg(out, err); }
};

// The real launcher in a process of its own, with a home of its own and the
// test part on its search path; `adjust` changes its environment further.
LauncherRun runProcess(const QStringList& arguments, const std::function<void(QProcessEnvironment&)>& adjust)
{
    LauncherRun run;
    QTemporaryDir home;
    if (!QFileInfo::exists(kLauncher) || !home.isValid())
        return run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VORMAK_PART_PATH"), kPartDir);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    adjust(env);

    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setWorkingDirectory(home.path());
    launcher.start(kLauncher, arguments);
    run.ended = launcher.waitForStarted() && launcher.waitForFinished(120000);
    if (!run.ended) {
        launcher.kill();
        launcher.waitForFinished();
    }
    run.status = launcher.exitStatus();
    run.exitCode = launcher.exitCode();
    run.out = QString::fromLocal8Bit(launcher.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(launcher.readAllStandardError());
    return run;
}

}

Q_COREAPP_STARTUP_FUNCTION(watchApplication)

class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void exitCodes_data();
    void exitCodes();
    void failureMessage_data();
    void failureMessage();
    void refusedCommandLine();
    void help_data();
    void help();
};

void TestLauncher::init()
{
    QVERIFY2(QFileInfo::exists(kLauncher), qPrintable(kLauncher));
    observed() = Observed();
    VLibrary::setPartSearchPath({ kPartDir });
}

void TestLauncher::cleanup()
{
    VLibrary::unloadPart();
    VLibrary::setPartSearchPath({});
}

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
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.log()));
    const QString& out = run.out;
    const QString& err = run.err;
    // The option reached the part through the parser the window handed on.
    QVERIFY2(out.contains(QLatin1String("user=bob\n")), qPrintable(out + err));
    QCOMPARE(out.contains(QLatin1String("window visible=1")), windowShown);
}

void TestLauncher::failureMessage_data()
{
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<QString>("part");

    QTest::newRow("missing part") << QStringList{ "launcher", "nosuchpart" } << "nosuchpart";
    QTest::newRow("plug-in that is no part") << QStringList{ "launcher", "vtestother" } << "vtestother";
    QTest::newRow("the last word names the part")
        << QStringList{ "launcher", "-u", "bob", "vtestpart", "nosuchpart" } << "nosuchpart";
    // Without arguments the program's own path is the name: a file, but no plug-in.
    QTest::newRow("no arguments") << QStringList{ kLauncher } << kLauncher;
}

void TestLauncher::failureMessage()
{
    QFETCH(QStringList, argv);
    QFETCH(QString, part);

    QString error;
    VLibrary::loadVPart(part, error, false);
    QVERIFY(!error.isEmpty());

    Argv raw(argv);
    QCOMPARE(runLauncher(raw.argc(), raw.argv()), 1);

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
    QVERIFY2(VLibrary::loadVPart(QString(), error, false), qPrintable(error));

    char* none[] = { nullptr };
    QCOMPARE(runLauncher(0, none), 1);
    QCOMPARE(observed().applications, 0);
    QCOMPARE(observed().boxes.size(), 0);
}

void TestLauncher::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("printed");

    const QStringList partHelp{ "Usage: launcher [options] <part>", "vtestpart", "-u, --user <argument>",
                                "-d, --database <argument>", "database name" };
    QTest::newRow("a part named") << QStringList{ "--help", "vtestpart" } << 0 << partHelp;
    QTest::newRow("among the part's options") << QStringList{ "-u", "bob", "--help", "vtestpart" } << 0 << partHelp;
    // Without a part the parts on the search path are listed, each with its options.
    QTest::newRow("no part named") << QStringList{ "--help" } << 0 << partHelp;
    QTest::newRow("a part that is not there")
        << QStringList{ "--help", "nosuchpart" } << 1 << QStringList{ "Could not find the part nosuchpart" };
}

// Asked on a terminal without a display: the answer is printed and the
// program ends, with no window and no message box.
void TestLauncher::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, printed);

    const LauncherRun run = runProcess(arguments, [](QProcessEnvironment& env) {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    });
    QVERIFY2(run.ended, qPrintable(QStringLiteral("the launcher did not end\n") + run.log()));
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.log()));
    const QString& out = run.out;
    const QString& err = run.err;
    const QString shown = exitCode == 0 ? out : err;
    for (const QString& text : printed)
        QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" missing in:\n") + out + err));
    QVERIFY2(!out.contains(QLatin1String("window visible")), qPrintable(out));
}

QTEST_APPLESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
