#include "launcher.h"

#include <vcmdlineargs.h>
#include <vcmdlineoption.h>
#include <vlibrary.h>
#include <vpart.h>
#include <vpartmainwindow.h>

#include <QApplication>
#include <QMessageBox>

namespace {

// Deliberately untranslated: no translation may be loaded at this point.
void showFailure(const QString& error)
{
    QMessageBox::critical(nullptr, QStringLiteral("VPartExe"),
                          QStringLiteral("Loading of the VPart failed\n\n") + error,
                          QMessageBox::Ok, QMessageBox::NoButton);
}

}

int runLauncher(int argc, char** argv)
{
    // With no arguments at all the program's own path stands as the name.
    const QString partName = (argc > 0 && argv[argc - 1]) ? QString::fromLocal8Bit(argv[argc - 1]) : QString();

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
