// The part's dependency description, merged from the files of "./depends", its
// help set-up and its icon, against throw-away folders and the built runtime tree.

#include "runtimetree.h"
#include "app/sorvanite.h"
#include "testpaths.h"

#include <vdependencyitem.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using SorvTest::RuntimeTree;

namespace {

using Files = QList<QPair<QString, QByteArray>>;

// Each arg() call fills the lowest marker still left, so the order has to be file, line, column,
// parser text. The tests compare whole messages, so the blank before the line break matters too.
const QString ConvertError = QStringLiteral(
    "Can not convert data from %1 into an XML-DOM-Document. \n Error at line %2, Column %3: %4");

// The children are inserted as ready-made markup and are not escaped. entry("Main", "<dependency
// name=\"Qt\"/>") gives a Main element with one child called Qt.
QByteArray entry(const char* name, const char* children = "")
{
    return QByteArray("<dependency name=\"") + name + "\">" + children + "</dependency>\n";
}

// "Name(Child,Child(Grandchild))": the names of the tree in their order.
QString describe(const VXmlItem* item)
{
    // The cast is unchecked, so this may only be used on trees made up entirely of VDependencyItem
    // objects. An item without children is written without parentheses.
    QString text = static_cast<const VDependencyItem*>(item)->name();
    QStringList children;
    for (int row = 0; row < item->rowCount(); ++row)
        children << describe(item->child(row));
    if (!children.isEmpty())
        text += QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
    return text;
}

// Searches depth first and looks at an item before its children, so the first name containing the
// text wins, with case respected. The result is owned by the tree and is valid only as long as its
// root; null means that nothing matched.
const VDependencyItem* findByName(const VXmlItem* item, const QString& part)
{
    const auto* dependency = static_cast<const VDependencyItem*>(item);
    if (dependency->name().contains(part))
        return dependency;
    for (int row = 0; row < item->rowCount(); ++row) {
        if (const VDependencyItem* found = findByName(item->child(row), part))
            return found;
    }
    return nullptr;
}

}

class TestSorvaniteDepends : public QObject
{
    Q_OBJECT

private slots:
    void dependencies_data();
    void dependencies();
    void shippedDependencies();
    void helpSetup();
    void shippedHelpPages_data();
    void shippedHelpPages();
    void icon();
};

void TestSorvaniteDepends::dependencies_data()
{
    QTest::addColumn<bool>("hasFolder");
    QTest::addColumn<Files>("files");
    // Kept apart from "tree", because a root without a name also gives an empty description.
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QStringList>("messages");

    const QByteArray main = entry("Main", "<dependency name=\"Qt\"/>");
    const QByteArray broken = "<dependency name=\"Broken\">\n  <name>Broken</nam>\n</dependency>\n";

    // Without the folder the result is null and nothing is reported, unlike a folder that merely
    // lacks the main file.
    QTest::newRow("no depends folder") << false << Files() << true << QString() << QStringList();

    // Only names that end in ".xml" are taken. The text file and the ".orig" copy hold valid
    // entries, so they would appear in the tree if they were read.
    QTest::newRow("only the main file")
        << true
        << Files { { "sorvanite.xml", main }, { "notes.txt", entry("NoXml") }, { "sorvanite.xml.orig", entry("Copy") } }
        << false << "Main(Qt)" << QStringList();

    // The root tag is accepted in capitals, and the further entry is added behind the children
    // that the main file already has.
    QTest::newRow("root tag in capitals, merged with its children")
        << true
        << Files { { "sorvanite.xml", main },
                   { "extra.xml", "<DEPENDENCY name=\"Extra\"><dependency name=\"Sub\"/></DEPENDENCY>" } }
        << false << "Main(Qt,Extra(Sub))" << QStringList();

    // Names compare without case for the order, but only the exact name is the main file.
    QTest::newRow("further files in name order")
        << true
        << Files { { "sorvanite.xml", main },
                   { "c.xml", entry("C") },
                   { "Sorvanite.xml", entry("Upper") },
                   { "B.xml", entry("B") },
                   { "a.xml", entry("A") },
                   { "folder.xml/", QByteArray() } }
        << false << "Main(Qt,A,B,C,Upper)" << QStringList();

    // One bad file costs only its own entry: the files before and after it are still merged, and
    // the message names the file by its path relative to the working directory.
    QTest::newRow("broken further file skipped")
        << true << Files { { "sorvanite.xml", main }, { "a.xml", entry("A") }, { "b.xml", broken }, { "c.xml", entry("C") } }
        << false << "Main(Qt,A,C)"
        << QStringList { ConvertError.arg(QStringLiteral("./depends/b.xml")).arg(2).arg(20).arg(QStringLiteral("tag mismatch")) };

    // Checked as any XML from elsewhere: a tree too deep for the parser is refused unread.
    QTest::newRow("further file nested too deep")
        << true
        << Files { { "sorvanite.xml", main }, { "a.xml", entry("A") },
                   { "deep.xml", QByteArray("<a>").repeated(30000) + QByteArray("</a>").repeated(30000) } }
        << false << "Main(Qt,A)"
        << QStringList { ConvertError.arg(QStringLiteral("./depends/deep.xml")).arg(0).arg(0).arg(
               QStringLiteral("The document is nested deeper than 256 levels.")) };

    // The file is well-formed and even contains a dependency, but its root decides, so nothing of
    // it is merged.
    QTest::newRow("further file with another root")
        << true
        << Files { { "sorvanite.xml", main }, { "a.xml", entry("A") }, { "plugins.xml", "<plugins><dependency name=\"P\"/></plugins>" } }
        << false << "Main(Qt,A)" << QStringList { QStringLiteral("Found wrong dependency file") };

    QTest::newRow("main file missing")
        << true << Files { { "a.xml", entry("A") } } << true << QString()
        << QStringList { ConvertError.arg(QStringLiteral("./depends/sorvanite.xml")).arg(1).arg(1).arg(
               QStringLiteral("unexpected end of file")) };

    // The result is null even though a.xml is fine, because the further entries are added to the
    // main file's tree and there is none.
    QTest::newRow("main file broken")
        << true << Files { { "sorvanite.xml", broken }, { "a.xml", entry("A") } } << true << QString()
        << QStringList { ConvertError.arg(QStringLiteral("./depends/sorvanite.xml")).arg(2).arg(20).arg(
               QStringLiteral("tag mismatch")) };

    // The main file's root is never checked: the load finds no "dependency" to start from.
    QTest::newRow("main file with another root")
        << true
        << Files { { "sorvanite.xml", "<dependencies>" + entry("Qt") + "</dependencies>" }, { "a.xml", entry("A") } }
        << false << QString() << QStringList { QStringLiteral("Failed to load all dependencies.") };
}

void TestSorvaniteDepends::dependencies()
{
    QFETCH(bool, hasFolder);
    QFETCH(Files, files);
    QFETCH(bool, isNull);
    QFETCH(QString, tree);
    QFETCH(QStringList, messages);

    RuntimeTree runtime;
    QVERIFY(runtime.isValid());
    if (!hasFolder)
        QVERIFY(QDir(runtime.path(QStringLiteral("depends"))).removeRecursively());
    // A name with a trailing slash stands for a directory. "folder.xml/" checks that a folder is
    // not read as a file just because its name fits.
    for (const auto& file : qAsConst(files)) {
        if (file.first.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(runtime.path(QStringLiteral("depends"))).mkdir(file.first));
        else
            QVERIFY(!runtime.addFile(QStringLiteral("depends"), file.first, file.second).isEmpty());
    }
    // The part looks for "./depends" relative to the working directory, so the change has to come
    // before dependencies() is called and has to last until it returns.
    RuntimeTree::ChdirScope inside(runtime);
    QVERIFY(inside.isValid());

    Sorvanite part;
    // The spies are connected before the call, as messages sent earlier would be lost to them.
    QSignalSpy information(&part, &VObject::information);
    QSignalSpy warnings(&part, &VObject::warning);
    QSignalSpy errors(&part, &VObject::error);
    // The caller owns the returned tree and deletes it, and the pointer may be null.
    const std::unique_ptr<VDependencyItem> root(part.dependencies());

    QStringList shown;
    for (const QList<QVariant>& signal : qAsConst(information))
        shown << signal.first().toString();
    // Compares number, order and wording. Together with the two checks below it requires problems
    // to be reported as information and not as warnings or errors.
    QCOMPARE(shown, messages);
    QCOMPARE(warnings.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(root == nullptr, isNull);
    if (root) {
        QCOMPARE(root->tagName(), QStringLiteral("dependency"));
        // The merged tree has to stand on its own, without hanging below the document it was read
        // from.
        QVERIFY(!root->parent());
        QCOMPARE(describe(root.get()), tree);
    }
}

void TestSorvaniteDepends::shippedDependencies()
{
    // The build keeps the runtime copy current.
    QFile source(SorvTest::sourcePath("/sorvanite/app/depends/sorvanite.xml"));
    QFile shipped(SorvTest::runtimePath("/depends/sorvanite.xml"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    // Compared byte by byte, so a stale copy in the runtime folder fails even if it would still
    // parse.
    QCOMPARE(shipped.readAll(), source.readAll());

    RuntimeTree::ChdirScope inside(SorvTest::runtimePath());
    QVERIFY(inside.isValid());
    Sorvanite part;
    QSignalSpy information(&part, &VObject::information);
    const std::unique_ptr<VDependencyItem> root(part.dependencies());
    QVERIFY(root);
    QCOMPARE(information.count(), 0);
    QCOMPARE(root->name(), QStringLiteral("Sorvanite"));
    // Ties the version in the description to the one the part itself reports, so the two have to
    // be changed together.
    QCOMPARE(root->version(), part.versionString());

    const VDependencyItem* qt = findByName(root.get(), QStringLiteral("Qt"));
    QVERIFY(qt);
    QVERIFY(qt->version().startsWith(QLatin1String("5.15")));
    QVERIFY(!qt->license().isEmpty());
    QVERIFY(!qt->website().isEmpty());
    QVERIFY(!qt->description().isEmpty());
    // findByName() matches parts of names, so an entry may carry more text around these words.
    for (const char* name : { "MariaDB", "QMYSQL", "QCA", "OpenSSL", "libvormak" })
        QVERIFY2(findByName(root.get(), QLatin1String(name)), name);
}

void TestSorvaniteDepends::helpSetup()
{
    Sorvanite part;
    const VHelpSetup setup = part.helpSetup();
    QCOMPARE(setup.helpDirs.size(), 1);
    // The folder is given relative to the working directory, so it leads to the help pages only
    // when the program runs in its runtime folder.
    QCOMPARE(setup.helpDirs.first(), QDir(QStringLiteral("./doc")));
    QCOMPARE(setup.helpSet, QStringLiteral("sorvanite"));
    QVERIFY(setup.indexFile.isEmpty());
    QCOMPARE(setup.startPage, QStringLiteral("sorvanite/index.html"));

    // The start page is there where the program runs.
    RuntimeTree::ChdirScope inside(SorvTest::runtimePath());
    QVERIFY(inside.isValid());
    // filePath() joins the two to "./doc/sorvanite/index.html", which is resolved against the
    // directory entered just above.
    QVERIFY(QFileInfo(setup.helpDirs.first().filePath(setup.startPage)).isFile());
}

void TestSorvaniteDepends::shippedHelpPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("link");
    // The projects window opens its own section.
    QTest::newRow("start page") << "index.html" << "href=\"sect0010.html\"";
    QTest::newRow("projects") << "sect0010.html" << "href=\"index.html\"";
}

void TestSorvaniteDepends::shippedHelpPages()
{
    QFETCH(QString, page);
    QFETCH(QString, link);
    QFile shipped(SorvTest::runtimePath("/doc/sorvanite/") + page);
    QVERIFY2(shipped.open(QIODevice::ReadOnly), qPrintable(shipped.fileName()));
    const QString html = QString::fromUtf8(shipped.readAll());
    // The two pages have to link to each other, so a reader who lands in the projects section can
    // get back to the start page.
    QVERIFY(html.contains(link));
    QVERIFY(html.contains(QLatin1String("<title>")));
    // The help viewer works offline: nothing is fetched from elsewhere.
    QVERIFY(!html.contains(QRegularExpression(QStringLiteral("(src|href)=\"(https?:)?//"))));
    QVERIFY(!html.contains(QLatin1String("<link")));
    QVERIFY(!html.contains(QLatin1String("<script")));
}

void TestSorvaniteDepends::icon()
{
    Sorvanite part;
    const QIcon icon = part.icon();
    QVERIFY(!icon.isNull());
    // An icon is not scaled up beyond its largest picture, so asking for 512 pixels reveals that
    // this is 128 by 128.
    QCOMPARE(icon.pixmap(QSize(512, 512)).size(), QSize(128, 128));
    // Reads the icon once more through the property system, which must lead to the same picture as
    // the direct call.
    QCOMPARE(part.property("icon").value<QIcon>().pixmap(QSize(512, 512)).size(), QSize(128, 128));
}

QTEST_MAIN(TestSorvaniteDepends)
#include "tst_sorvanitedepends.moc"
