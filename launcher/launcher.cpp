#include "launcher.h"

#include <vcmdlineargs.h>
#include <vcmdlineoption.h>
#include <vlibrary.h>
#include <vpart.h>
#include <vpartmainwindow.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {

// Deliberately untranslated: no translation may be loaded at this point.
void showFailure(const QString& error)
{
    QMessageBox::critical(nullptr, QStringLiteral("VPartExe"),
                          QStringLiteral("Loading of the VPart failed\n\n") + error,
                          QMessageBox::Ok, QMessageBox::NoButton);
}

bool asked(int argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && qstrcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

// The last word names the part. Without arguments it is the program's own
// path, and an option there is one the user gave without a part after it.
bool partNamed(int argc, char** argv)
{
    return argc > 1 && argv[argc - 1] && argv[argc - 1][0] != '-';
}

QString programName(int argc, char** argv)
{
    return argc > 0 && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QString();
}

// The parts a user may name: every plug-in on the search path that loads as one.
QStringList partsOnSearchPath()
{
    QStringList names;
    for (const QString& directory : VLibrary::partSearchPath()) {
        const QFileInfoList files = QDir(directory).entryInfoList({ QStringLiteral("*.so") }, QDir::Files, QDir::Name);
        for (const QFileInfo& file : files) {
            QString name = file.completeBaseName();
            if (name.startsWith(QLatin1String("lib")))
                name.remove(0, 3);
            QString error;
            const QList<VCmdLineOption*> options = VLibrary::cmdLineArgs(name, error);
            qDeleteAll(options);
            if (error.isEmpty() && !names.contains(name))
                names.append(name);
        }
    }
    return names;
}

// The usage with the options of the named part, or of every part on the
// search path. False, with the framework's error, when the named part
// cannot be consulted.
bool usageOfParts(int argc, char** argv, const QStringList& parts, QString& text, QString& error)
{
    text.clear();
    for (const QString& part : parts) {
        const QList<VCmdLineOption*> options = VLibrary::cmdLineArgs(part, error);
        if (!error.isEmpty()) {
            qDeleteAll(options);
            return false;
        }
        VCmdLineArgs args;
        args.init(argc, argv);
        for (VCmdLineOption* option : options)
            args.add(option);
        const QString usage = args.usage();
        if (text.isEmpty())
            text = usage.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n');
        text += QLatin1Char('\n') + part + QLatin1Char('\n') + usage.section(QLatin1Char('\n'), 1);
    }
    if (parts.isEmpty()) {
        text = QStringLiteral("Usage: %1 [options] <part>\nNo part was found in: %2\n")
                   .arg(programName(argc, argv), VLibrary::partSearchPath().join(QLatin1String(", ")));
    }
    return true;
}

// "name version" of the named part, or of every part on the search path.
bool versionsOfParts(const QStringList& parts, QString& text, QString& error)
{
    text.clear();
    for (const QString& part : parts) {
        const VPart* loaded = VLibrary::loadVPart(part, error, false);
        if (!error.isEmpty() || !loaded) {
            if (error.isEmpty())
                error = QStringLiteral("%1 is not an application part").arg(part);
            return false;
        }
        text += part + QLatin1Char(' ') + loaded->versionString() + QLatin1Char('\n');
    }
    if (parts.isEmpty()) {
        error = QStringLiteral("No part was found in: %1").arg(VLibrary::partSearchPath().join(QLatin1String(", ")));
        return false;
    }
    return true;
}

void print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

enum class Question { Help, Version, NoPart };

// Answered on the terminal, without an application object: these end at
// once, also where no window can be opened. A command line that names no
// part gets the usage and the failure code.
int answerOnTerminal(int argc, char** argv, Question question)
{
    const QStringList parts = partNamed(argc, argv) ? QStringList{ QString::fromLocal8Bit(argv[argc - 1]) }
                                                    : partsOnSearchPath();
    QString text;
    QString error;
    const bool answered = question == Question::Version ? versionsOfParts(parts, text, error)
                                                        : usageOfParts(argc, argv, parts, text, error);
    // A part left loaded would be destroyed after the libraries it relies on.
    VLibrary::unloadPart();
    if (!answered) {
        print(stderr, error + QLatin1Char('\n'));
        return 1;
    }
    if (question == Question::NoPart) {
        print(stderr, QStringLiteral("No part was named: the last word names the part to start.\n") + text);
        return 1;
    }
    print(stdout, text);
    return 0;
}

// Qt ends the process when the application object can open no display.
// While the launcher creates it, that end is told on the terminal with what
// the launcher had to show, and the program ends with the failure code.
QtMessageHandler g_previousHandler = nullptr;
QString g_untold;

void endWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        return;
    }
    print(stderr, g_untold + QStringLiteral("No window can be opened here: %1\n").arg(message));
    std::_Exit(1);
}

void guardApplication(const QString& untold)
{
    g_untold = untold.isEmpty() ? QString() : untold + QLatin1Char('\n');
    g_previousHandler = qInstallMessageHandler(endWithoutDisplay);
}

void applicationMade()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    g_untold.clear();
}

}

int runLauncher(int argc, char** argv)
{
    // With no arguments at all the program's own path stands as the name.
    const QString partName = (argc > 0 && argv[argc - 1]) ? QString::fromLocal8Bit(argv[argc - 1]) : QString();

    if (asked(argc, argv, "--help"))
        return answerOnTerminal(argc, argv, Question::Help);
    if (asked(argc, argv, "--version"))
        return answerOnTerminal(argc, argv, Question::Version);
    if (argc > 0 && !partNamed(argc, argv))
        return answerOnTerminal(argc, argv, Question::NoPart);

    QString error;
    const QList<VCmdLineOption*> options = VLibrary::cmdLineArgs(partName, error);
    if (!error.isEmpty()) {
        qDeleteAll(options);
        const QString failure = QStringLiteral("Loading of the VPart failed\n\n") + error;
        guardApplication(failure);
        QApplication app(argc, argv);
        applicationMade();
        showFailure(error);
        return 1;
    }

    // Lives until the process ends, like the window.
    auto* args = new VCmdLineArgs;
    if (!args->init(argc, argv)) {
        qDeleteAll(options);
        return 1;
    }
    for (VCmdLineOption* option : options)
        args->add(option);
    const QString withoutValue = args->optionWithoutValue();
    if (!withoutValue.isEmpty()) {
        print(stderr, QStringLiteral("The option %1 needs a value: the last word, %2, names the part.\n")
                          .arg(withoutValue, partName));
        return 1;
    }

    guardApplication(QString());
    QApplication app(argc, argv);
    applicationMade();

    VPart* part = VLibrary::loadVPart(partName, error, true);
    if (!error.isEmpty() || !part) {
        showFailure(error);
        return 1;
    }

    auto* window = new VPartMainWindow(nullptr, Qt::WindowFlags());
    const int result = window->init(part, args);
    if (result == 0 || result == 1)
        return result;
    window->setVisible(true);
    return app.exec();
}
