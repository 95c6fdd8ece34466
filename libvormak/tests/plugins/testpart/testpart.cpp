/*
 * A part whose behaviour a test steers through environment variables and follows on standard
 * output. The directories, the result of init() and the exit code come from fromEnvironment(); the
 * remaining methods return fixed or empty answers. Unless init() is told to return 0 or 1, it also
 * schedules the end of the application.
 */
#include "testpart.h"

#include <vcmdlineargs.h>
#include <vcmdlineoption.h>

#include <QApplication>
#include <QWidget>
#include <QTimer>

#include <cstdio>

namespace {
// An unset variable and an empty one both give the fallback.
QString fromEnvironment(const char* name, const QString& fallback)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : QString::fromLocal8Bit(value);
}
}

TestPart::TestPart(QObject* parent)
    : VPart(parent)
{
}

QString TestPart::translationDir() const { return fromEnvironment("VTESTPART_TRANSLATION_DIR", QStringLiteral("./lang")); }
QString TestPart::resourceDir() const { return fromEnvironment("VTESTPART_RESOURCE_DIR", QStringLiteral("./rcc")); }

QList<VCmdLineOption*> TestPart::cmdLineArgs() const
{
    return {
        new VCmdLineOption(QStringLiteral("[user] <argument>"), QStringLiteral("u"), QStringLiteral("user name")),
        new VCmdLineOption(QStringLiteral("[database] <argument>"), QStringLiteral("d"), QStringLiteral("database name"),
                           QStringLiteral("defaultdb"))
    };
}

int TestPart::init(VCmdLineArgs* args, bool standalone)
{
    Q_UNUSED(standalone)
    if (args) {
        std::printf("user=%s\n", qPrintable(args->getOption(QStringLiteral("user"))));
        // Flushed at once, as output to a pipe is buffered and a reader would otherwise see the
        // line late.
        std::fflush(stdout);
    }
    // Text that is not a number becomes 0, not the fallback.
    const int result = fromEnvironment("VTESTPART_INIT", QStringLiteral("2")).toInt();
    if (result != 0 && result != 1) {
        // Read now and copied into the lambda, which runs after init() has returned.
        const int code = fromEnvironment("VTESTPART_EXIT", QStringLiteral("7")).toInt();
        // Fires once the event loop runs.
        QTimer::singleShot(0, QCoreApplication::instance(), [code] {
            bool visible = false;
            // The class is matched by name, so its header is not needed; one visible main window
            // is enough.
            for (QWidget* w : QApplication::topLevelWidgets())
                visible = visible || (w->inherits("VPartMainWindow") && w->isVisible());
            std::printf("window visible=%d\n", visible ? 1 : 0);
            std::fflush(stdout);
            // Has an effect only on a running event loop, hence the timer.
            QCoreApplication::exit(code);
        });
    }
    return result;
}

// Gives "VTestPart - Test".
QString TestPart::name() const { return shortName() + QStringLiteral(" - Test"); }
QString TestPart::shortName() const { return QStringLiteral("VTestPart"); }
QIcon TestPart::icon() const { return QIcon(); }
QString TestPart::description() const { return QStringLiteral("A part for tests."); }
QUrl TestPart::website() const { return QUrl(QStringLiteral("https://example.invalid/vtestpart")); }
QString TestPart::versionString() const { return QStringLiteral("1.0"); }
VHelpSetup TestPart::helpSetup() { return VHelpSetup(); }
VDependencyItem* TestPart::dependencies() { return nullptr; }
QList<VSetupWizardObject*> TestPart::setupWizardObjects() { return {}; }
QList<VAboutPerson*> TestPart::aboutPersons() { return {}; }
VSettingsModelItem* TestPart::settingsModelItem() { return nullptr; }
void TestPart::show() {}
