/*
 * Loads the file service plug-in from its shared library and checks its answers, its effects on
 * disk and the warnings it emits. The library is loaded once, and the test slots share that one
 * object through two pointers, one for the Qt object and one for the service interface. Slots
 * ending in _data supply rows to the slot of the same name. The handler for opening files is set
 * statically, outside the plug-in, so the open test installs its own and it is replaced after each
 * row. Files are written only below temporary folders.
 */
#include <runtimetree.h>
#include <vfileserviceplugin.h>
#include <vlibrary.h>
#include <vopenfileexternal.h>

#include <QtTest>
#include "testpaths.h"

namespace {

const QString kPlugin = SorvTest::runtimePath("/plugins/fileservice/libvfilesystem.so");

// Answers for the plug-in's own context only, so a wrong context shows.
class FakeTranslator : public QTranslator
{
public:
    // A QTranslator without a loaded file counts as empty, and installTranslator() returns false
    // for an empty one, which would fail the check in translation().
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // A null string means "no translation here", so Qt falls back to the source text and the
        // comparison with the German text fails.
        if (qstrcmp(context, "VFileSystemPlugin") != 0)
            return QString();
        if (qstrcmp(sourceText, "Local Filesystem") == 0)
            return QStringLiteral("Lokales Dateisystem");
        if (qstrcmp(sourceText, "Handles files on the local filesystem.") == 0)
            return QStringLiteral("Verwaltet Dateien im lokalen Dateisystem.");
        return QString();
    }
};

// Filled by the handler in open(). The count tells "never called" apart from "called with empty
// strings".
struct OpenCall
{
    int count = 0;
    QString file;
    QString program;
};

}

class TestVFileSystem : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test treats these two names specially: initTestCase() runs once before the tests, and a
    // failure there stops them from running; cleanup() runs after each test and after each data
    // row.
    void initTestCase();
    void cleanup();

    void acceptance();
    void identity();
    void translation();
    void info_data();
    void info();
    void add_data();
    void add();
    void open_data();
    void open();
    void changesNothing();

private:
    // Both pointers refer to the same object, and nothing here deletes it. Their addresses may
    // differ, because the interface can be a separate base class.
    QObject* m_instance = nullptr;
    VFileServicePlugin* m_plugin = nullptr;
    // Lives as long as the test object, so the file that info_data() writes is still there when
    // the rows of info() run.
    QTemporaryDir m_dir;
};

void TestVFileSystem::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo::exists(kPlugin), qPrintable(kPlugin));
    QString error;
    m_instance = VLibrary::pluginInstance(kPlugin, VFileServicePlugin_iid, error);
    QVERIFY2(m_instance, qPrintable(error));
    // The cast gives null when the loaded object does not declare the interface, so it is checked
    // separately from loading.
    m_plugin = qobject_cast<VFileServicePlugin*>(m_instance);
    QVERIFY(m_plugin);
}

void TestVFileSystem::cleanup()
{
    // Runs even when open() returns early on a failed check. The handler refers to a local
    // variable of that function, so it must not remain set for a later test.
    VOpenFileExternal::setHandler({});
}

void TestVFileSystem::acceptance()
{
    // The class name and the interface id yield the plug-in; other names
    // fall through to the framework object.
    QCOMPARE(m_instance->qt_metacast("VFileSystemPlugin"), static_cast<void*>(m_instance));
    // Compared with m_plugin, not m_instance, because asking for the interface id yields the
    // address of the interface part.
    QCOMPARE(m_instance->qt_metacast(VFileServicePlugin_iid), static_cast<void*>(m_plugin));
    QVERIFY(m_instance->qt_metacast("VObject"));
    QVERIFY(m_instance->qt_metacast("QObject"));
    QVERIFY(!m_instance->qt_metacast("LibVormak.VPart/0.1.0"));
    QVERIFY(!m_instance->qt_metacast("VFileService"));

    // One instance per process.
    QString error;
    QCOMPARE(VLibrary::pluginInstance(kPlugin, VFileServicePlugin_iid, error), m_instance);
    QVERIFY(!m_instance->parent());
}

void TestVFileSystem::identity()
{
    QCOMPARE(m_plugin->serviceId(), QStringLiteral("vfilesystem"));
    QCOMPARE(m_plugin->name(), QStringLiteral("Local Filesystem"));
    // Read through Qt's property system as well; an unknown property would give an empty string
    // and fail here.
    QCOMPARE(m_instance->property("name").toString(), QStringLiteral("Local Filesystem"));
    QCOMPARE(m_instance->property("description").toString(),
             QStringLiteral("Handles files on the local filesystem."));
    QVERIFY(!m_plugin->settingsWidget());
}

void TestVFileSystem::translation()
{
    FakeTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // A failed QCOMPARE returns at once, so the values are gathered first and compared only after
    // the translator is removed. With the English name already read in identity(), a name cached
    // on first use would show up here.
    const QString name = m_plugin->name();
    const QString description = m_instance->property("description").toString();
    const QString id = m_plugin->serviceId();
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(name, QStringLiteral("Lokales Dateisystem"));
    QCOMPARE(description, QStringLiteral("Verwaltet Dateien im lokalen Dateisystem."));
    QCOMPARE(id, QStringLiteral("vfilesystem"));
}

void TestVFileSystem::info_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint64>("size");

    const QString existing = m_dir.filePath(QStringLiteral("seven.txt"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("1234567"), qint64(7));
    file.close();

    QTest::newRow("existing absolute") << existing << true << quint64(7);
    QTest::newRow("missing absolute") << m_dir.filePath(QStringLiteral("gone.txt")) << true << quint64(0);
    // Same file name as the first row but without its folder: a path must be absolute to give a
    // valid info, while a missing file may still be valid with size 0.
    QTest::newRow("relative") << QStringLiteral("seven.txt") << false << quint64(0);
    QTest::newRow("empty") << QString() << false << quint64(0);
}

void TestVFileSystem::info()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QFETCH(quint64, size);

    const VFileInfo result = m_plugin->info(id);
    QCOMPARE(result.isValid(), valid);
    QCOMPARE(result.id(), valid ? id : QString());
    // The whole path, not only the file name.
    QCOMPARE(result.name(), valid ? id : QString());
    QCOMPARE(result.size(), size);
}

void TestVFileSystem::add_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("existsAfter");
    QTest::addColumn<quint64>("size");

    // Existing files hold five bytes, so a size of 5 with create true shows that the file was not
    // truncated.
    QTest::newRow("existing, create false") << QStringLiteral("five.bin") << true << false << true << true << quint64(5);
    QTest::newRow("existing, create true") << QStringLiteral("five.bin") << true << true << true << true << quint64(5);
    QTest::newRow("missing, create true") << QStringLiteral("new.bin") << false << true << true << true << quint64(0);
    QTest::newRow("missing, create false") << QStringLiteral("new.bin") << false << false << false << false << quint64(0);
    // Creating a file does not extend to creating its parent folder.
    QTest::newRow("missing folder, create true") << QStringLiteral("nofolder/new.bin") << false << true << false << false << quint64(0);
}

void TestVFileSystem::add()
{
    QFETCH(QString, relative);
    QFETCH(bool, exists);
    QFETCH(bool, create);
    QFETCH(bool, valid);
    QFETCH(bool, existsAfter);
    QFETCH(quint64, size);

    SorvTest::RuntimeTree tree;
    QVERIFY(tree.isValid());
    if (exists)
        QVERIFY(!tree.addFile(QString(), relative, "12345").isEmpty());
    // Worked out from the tree before the directory change; add() must turn the relative name into
    // this same path.
    const QString absolute = QFileInfo(tree.path(relative)).absoluteFilePath();

    VFileInfo result;
    {
        // Given relative to the working directory, as a file dialog may.
        SorvTest::RuntimeTree::ChdirScope chdir(tree);
        QVERIFY(chdir.isValid());
        // A relative QFileInfo is resolved against the current directory, so the call has to
        // happen inside this scope.
        result = m_plugin->add(QFileInfo(relative), create);
    }

    QCOMPARE(result.isValid(), valid);
    QCOMPARE(result.id(), valid ? absolute : QString());
    QCOMPARE(result.name(), valid ? absolute : QString());
    QCOMPARE(result.size(), size);
    const QFileInfo after(absolute);
    QCOMPARE(after.exists(), existsAfter);
    if (existsAfter && !exists)
        QCOMPARE(after.size(), qint64(0));
}

void TestVFileSystem::open_data()
{
    QTest::addColumn<QString>("name");   // a file made in a fresh folder; empty: an invalid info
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("linkTo"); // when set, `name` is a symbolic link to this file, made beside it
    QTest::addColumn<bool>("handlerResult");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("refused");   // refused as a program, with a warning

    // The handler would return true here, so the expected false can only come from the plug-in
    // itself.
    QTest::newRow("invalid info") << QString() << false << QString() << true << false << false;
    QTest::newRow("document opened") << "report.pdf" << false << QString() << true << true << false;
    QTest::newRow("image opened") << "cover.png" << false << QString() << true << true << false;
    // A failing opener gives false without a warning; warnings are kept for refused files.
    QTest::newRow("opener fails") << "report.pdf" << false << QString() << false << false << false;
    // Refusal depends on the executable bit whatever the name, on the .desktop suffix in any case,
    // and for links on the target rather than the link's own name.
    QTest::newRow("executable script") << "run.sh" << true << QString() << true << false << true;
    QTest::newRow("executable named as a document") << "invoice.pdf" << true << QString() << true << false << true;
    QTest::newRow("desktop launcher") << "start.desktop" << false << QString() << true << false << true;
    QTest::newRow("desktop launcher, upper case") << "START.DESKTOP" << false << QString() << true << false << true;
    QTest::newRow("document linked to a launcher") << "manual.pdf" << false << "start.desktop" << true << false << true;
    QTest::newRow("document linked to a document") << "manual.pdf" << false << "report.pdf" << true << true << false;
}

void TestVFileSystem::open()
{
    QFETCH(QString, name);
    QFETCH(bool, executable);
    QFETCH(QString, linkTo);
    QFETCH(bool, handlerResult);
    QFETCH(bool, expected);
    QFETCH(bool, refused);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    if (!path.isEmpty()) {
        // For a link row the content goes into the target, and the named path becomes the link:
        // manual.pdf then points to start.desktop.
        QFile file(linkTo.isEmpty() ? path : dir.filePath(linkTo));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(executable ? "#!/bin/sh\necho attached\n" : "%PDF-1.4\n") > 0);
        file.close();
        if (executable)
            QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));
        if (!linkTo.isEmpty())
            QVERIFY(QFile::link(dir.filePath(linkTo), path));
    }

    OpenCall call;
    VOpenFileExternal::setHandler([&call, handlerResult](const QString& file, const QString& program) {
        ++call.count;
        call.file = file;
        call.program = program;
        return handlerResult;
    });
    // The string form of the signal is needed because m_instance is known here only as a QObject.
    QSignalSpy warnings(m_instance, SIGNAL(warning(QString)));
    const VFileInfo file = path.isEmpty() ? VFileInfo() : m_plugin->info(path);

    QCOMPARE(m_plugin->open(file), expected);
    // "opener fails" has a path and is not refused, so one call is expected although open()
    // returns false; "run.sh" is refused, so none is.
    const bool handed = !path.isEmpty() && !refused;
    QCOMPARE(call.count, handed ? 1 : 0);
    if (handed) {
        // For a link this is the link's own path, not that of its target.
        QCOMPARE(call.file, path);
        // The desktop's default application, not a named program.
        QVERIFY(call.program.isEmpty());
    }
    QCOMPARE(warnings.count(), refused ? 1 : 0);
    if (refused)
        QCOMPARE(warnings.at(0).at(0).toString(), QStringLiteral("Sorvanite opens documents and images only:\n") + path);
}

void TestVFileSystem::changesNothing()
{
    SorvTest::RuntimeTree tree;
    QVERIFY(tree.isValid());
    const QString source = tree.addFile(QStringLiteral("a"), QStringLiteral("keep.txt"), "keep");
    QVERIFY(!source.isEmpty());
    const QString target = tree.path(QStringLiteral("b/keep.txt"));
    // The target folder exists, so a missing folder cannot be the reason that move and copy return
    // false.
    QVERIFY(QDir().mkpath(tree.path(QStringLiteral("b"))));
    const VFileInfo file = m_plugin->info(source);

    QVERIFY(!m_plugin->move(file, target));
    QVERIFY(!m_plugin->copy(file, target));
    QVERIFY(!m_plugin->deleteFile(file));
    // The return values alone would not show a partial change, so the disk is checked too.
    QVERIFY(QFileInfo::exists(source));
    QVERIFY(!QFileInfo::exists(target));
}

// Creates a QCoreApplication without needing a display; installing a translator requires that
// application object.
QTEST_GUILESS_MAIN(TestVFileSystem)
#include "tst_vfilesystem.moc"
