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

namespace {

// Deliberately untranslated: no translation may be loaded at this point.
void showFailure(const QString& error)
{
    QMessageBox::critical(nullptr, QStringLiteral("VPartExe"),
                          QStringLiteral("Loading of the VPart failed\n\n") + error,
                          QMessageBox::Ok, QMessageBox::NoButton);
}

bool helpAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && qstrcmp(argv[i], "--help") == 0)
            return true;
    }
    return false;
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

// Answered on the terminal, without an application object: "--help" must
// end at once, also where no window can be opened.
int printHelp(int argc, char** argv, const QString& partName)
{
    const bool named = partName != QLatin1String("--help");
    const QStringList parts = named ? QStringList{ partName } : partsOnSearchPath();
    QString text;
    for (const QString& part : parts) {
        QString error;
        const QList<VCmdLineOption*> options = VLibrary::cmdLineArgs(part, error);
        if (!error.isEmpty()) {
            qDeleteAll(options);
            VLibrary::unloadPart();
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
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
                   .arg(argc > 0 && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QString(),
                        VLibrary::partSearchPath().join(QLatin1String(", ")));
    }
    // A part left loaded would be destroyed after the libraries it relies on.
    VLibrary::unloadPart();
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

}

int runLauncher(int argc, char** argv)
{
    // With no arguments at all the program's own path stands as the name.
    const QString partName = (argc > 0 && argv[argc - 1]) ? QString::fromLocal8Bit(argv[argc - 1]) : QString();

    if (helpAsked(argc, argv))
        return printHelp(argc, argv, partName);

    QString error;
    const QList<VCmdLineOption*> options = VLibrary::cmdLineArgs(partName, error);
    if (!error.isEmpty()) {
        qDeleteAll(options);
        QApplication app(argc, argv);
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

    QApplication app(argc, argv);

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
