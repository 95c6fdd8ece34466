// What the part tells the framework about its dependencies and help pages.

#include "app/sorvanite.h"

#include <vdependencyitem.h>
#include <vxmlguard.h>
#include <vxmlparseritem.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>

namespace {
// Relative, so it depends on the working directory of the process.
const QString DependsDirectory = QStringLiteral(".") + QStringLiteral("/depends");
// This file is required and supplies the root that the other files are merged into.
const QString MainFile = QStringLiteral("sorvanite.xml");
}

VHelpSetup Sorvanite::helpSetup()
{
    VHelpSetup setup;
    setup.helpDirs.append(QDir(QStringLiteral("./doc")));
    setup.helpSet = QStringLiteral("sorvanite");
    setup.startPage = QStringLiteral("sorvanite/index.html");
    return setup;
}

// Merges the XML files of the directory into one tree and loads it into a single item. Returns
// null if the directory is missing or the main file cannot be parsed; trouble in a further file
// costs just that file.
VDependencyItem* Sorvanite::dependencies()
{
    const QDir directory(DependsDirectory);
    if (!directory.exists())
        return nullptr;

    auto read = [this](const QString& fileName, QDomDocument& document) {
        QFile file(fileName);
        // A file that cannot be opened reaches the parser as empty bytes, so the parser's verdict
        // decides in that case too.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        QString message;
        int line = 0;
        int column = 0;
        if (VXmlGuard::parse(bytes, &document, true, &message, &line, &column) == VXmlGuard::Parsed)
            return true;
        emit information(tr("Can not convert data from %1 into an XML-DOM-Document. \n Error at line %2, "
                            "Column %3: %4")
                             .arg(fileName)
                             .arg(line)
                             .arg(column)
                             .arg(message));
        return false;
    };

    QDomDocument main;
    if (!read(DependsDirectory + QLatin1Char('/') + MainFile, main))
        return nullptr;

    // Sorted by name without regard to case, so the merge order does not depend on the file
    // system.
    const QFileInfoList entries = directory.entryInfoList({ QStringLiteral("*.xml") }, QDir::Files | QDir::Readable,
                                                          QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        // Already read as the base; merging it again would put its content in twice.
        if (entry.fileName() == MainFile)
            continue;
        QDomDocument further;
        if (!read(DependsDirectory + QLatin1Char('/') + entry.fileName(), further))
            continue;
        const QDomElement root = further.documentElement();
        // Case is ignored, so a root called "Dependency" is accepted as well.
        if (root.tagName().toUpper() != QStringLiteral("dependency").toUpper()) {
            emit information(tr("Found wrong dependency file"));
            continue;
        }
        // The node belongs to another document, so a deep copy made for main is appended. The
        // whole root goes in, which makes each further file a nested dependency below the main
        // one.
        main.documentElement().appendChild(main.importNode(root, true));
    }

    auto* item = new VDependencyItem(QStringLiteral("dependency"), nullptr);
    QMap<QString, VXmlParserItem*> parsers;
    // Tells load how to create an item for a nested dependency element; the key is the tag in
    // lower case.
    parsers.insert(item->tagName().toLower(), new VXmlParserItem(item->tagName(), VDependencyItem::create));
    // A failed load is reported, yet the item is still returned with what it holds.
    if (!item->load(main.firstChildElement(QStringLiteral("dependency")), parsers))
        emit information(tr("Failed to load all dependencies."));
    // The parsers serve the load call alone and are freed once it is done.
    qDeleteAll(parsers);
    return item;
}
