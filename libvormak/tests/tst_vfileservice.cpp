/*
 * Runs VFileService against folders with and without the file-system plug-in and checks which
 * service it picks, what it passes on and what its settings page stores. The plug-in directory,
 * the list of loaded services, the open handler and the settings are shared by all tests, and
 * cleanup() resets them except for the loaded list. A test therefore sets the directory, calls
 * reloadServices() and only then makes a front-end object. Opening goes to a handler that records
 * the call, so no outside program starts.
 */
#include <runtimetree.h>
#include <settingssandbox.h>
#include <vfileservice.h>
#include <vfileserviceplugin.h>
#include <vopenfileexternal.h>
#include <vsettingsmodelitem.h>
#include <vsettingswidget.h>

#include <QComboBox>
#include <QtTest>

#include <memory>
#include "testpaths.h"

namespace {

const QString kFileSystemPlugin = SorvTest::runtimePath("/plugins/fileservice/libvfilesystem.so");
// A loadable plug-in of another interface.
const QString kOtherPlugin = SorvTest::testPluginPath("/parts/vtestother.so");
const QString kServiceDir = QStringLiteral("plugins/fileservice");
// An absent key and a key naming an unloaded service are different cases: the first lets the
// service pick one, the second leaves it without any.
const QString kKey = QStringLiteral("fileService/serviceId");

// What the open handler saw: how often it ran, and the arguments of the last call.
struct OpenCall
{
    int count = 0;
    QString file;
    QString program;
};

}

class TestVFileService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void chosenService_data();
    void chosenService();
    void passThrough_data();
    void passThrough();
    void directoryOrder_data();
    void directoryOrder();
    void loadsOnce();
    void settingsPage();

private:
    // Points the service at one of the two prepared folders and rescans.
    void useServices(bool withFileSystem);
    void setOpenHandler(OpenCall& call, bool result);

    SorvTest::SettingsSandbox m_settings{ QStringLiteral("tst_vfileservice") };
    // Both trees are filled once in initTestCase() and shared by the tests, so a test that removes
    // a plug-in has to build a tree of its own, as loadsOnce() does.
    SorvTest::RuntimeTree m_withPlugin;
    SorvTest::RuntimeTree m_withoutPlugin;
    QString m_file;
};

void TestVFileService::initTestCase()
{
    QVERIFY2(QFileInfo::exists(kFileSystemPlugin), qPrintable(kFileSystemPlugin));
    QVERIFY2(QFileInfo::exists(kOtherPlugin), qPrintable(kOtherPlugin));
    QVERIFY(m_withPlugin.isValid() && m_withoutPlugin.isValid());

    // Beside the service: a text file, a text file that looks like a
    // library, and a real plug-in that answers another interface.
    QVERIFY(!m_withPlugin.addPlugin(kFileSystemPlugin, kServiceDir).isEmpty());
    QVERIFY(!m_withPlugin.addFile(kServiceDir, QStringLiteral("readme.txt"), "no plug-in\n").isEmpty());
    QVERIFY(!m_withPlugin.addFile(kServiceDir, QStringLiteral("libbroken.so"), "no library\n").isEmpty());
    QVERIFY(!m_withPlugin.addPlugin(kOtherPlugin, kServiceDir).isEmpty());
    QVERIFY(!m_withoutPlugin.addFile(kServiceDir, QStringLiteral("readme.txt"), "no plug-in\n").isEmpty());
    // The folder without the service still holds a foreign plug-in and a text file, so finding no
    // service means that both were turned down, not that the folder was empty.
    QVERIFY(!m_withoutPlugin.addPlugin(kOtherPlugin, kServiceDir).isEmpty());

    // Ten bytes, which passThrough() expects back as the size.
    m_file = m_withPlugin.addFile(QStringLiteral("doc"), QStringLiteral("manual.txt"), "0123456789");
    QVERIFY(!m_file.isEmpty());
}

// Runs after each data row, also after a failed one. Rows that set no directory or no variable
// count on finding neither left over from the row before. The loaded services stay, which is why
// the tests rescan before they look at them.
void TestVFileService::cleanup()
{
    m_settings.clear();
    VOpenFileExternal::setHandler({});
    VFileService::setPluginDirectory(QString());
    qunsetenv("VORMAK_FILESERVICE_PATH");
}

void TestVFileService::useServices(bool withFileSystem)
{
    const SorvTest::RuntimeTree& tree = withFileSystem ? m_withPlugin : m_withoutPlugin;
    // The directory has to be set before the rescan; on its own it changes nothing in the list
    // already loaded.
    VFileService::setPluginDirectory(tree.path(kServiceDir));
    // Announced before the rescan that emits it. QtTest fails the test if the warning does not
    // come, so this also checks that the broken library is reported, and it covers one such
    // warning only.
    if (withFileSystem)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("libbroken\\.so")));
    VFileService::reloadServices();
}

void TestVFileService::setOpenHandler(OpenCall& call, bool result)
{
    // Holds a reference to the caller's record, so that record must live as long as a file may be
    // opened. The result is what the handler reports back for each call.
    VOpenFileExternal::setHandler([&call, result](const QString& file, const QString& program) {
        ++call.count;
        call.file = file;
        call.program = program;
        return result;
    });
}

void TestVFileService::chosenService_data()
{
    QTest::addColumn<bool>("withFileSystem");
    // An invalid variant stands for a setting that is absent, not for an empty one.
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("serviceId");

    const QString fs = QStringLiteral("vfilesystem");
    QTest::newRow("plug-in, nothing set") << true << QVariant() << true << fs;
    QTest::newRow("plug-in, vfilesystem set") << true << QVariant(fs) << true << fs;
    // A stored id is never swapped for the service at hand: webdav stays the reported id, with
    // nothing loaded behind it.
    QTest::newRow("plug-in, unknown service set") << true << QVariant(QStringLiteral("webdav")) << false << QStringLiteral("webdav");
    QTest::newRow("no plug-in, nothing set") << false << QVariant() << false << QString();
    QTest::newRow("no plug-in, vfilesystem set") << false << QVariant(fs) << false << fs;
}

void TestVFileService::chosenService()
{
    QFETCH(bool, withFileSystem);
    QFETCH(QVariant, setting);
    QFETCH(bool, loaded);
    QFETCH(QString, serviceId);

    // An invalid variant must not be written, since even that would create the key and spoil the
    // check for an absent setting below.
    if (setting.isValid())
        QSettings().setValue(kKey, setting);
    useServices(withFileSystem);

    // Only the service plug-in is taken; the other files are passed over.
    const QList<VFileServicePlugin*> services = VFileService::services();
    QCOMPARE(services.size(), withFileSystem ? 1 : 0);
    if (withFileSystem)
        QCOMPARE(services.first()->serviceId(), QStringLiteral("vfilesystem"));

    // Made after the rescan, so that it chooses from the new list.
    VFileService service;
    QCOMPARE(service.serviceLoaded(), loaded);
    QCOMPARE(service.serviceId(), serviceId);
    // The choice is not written back: an absent setting stays absent.
    QCOMPARE(QSettings().contains(kKey), setting.isValid());
    if (loaded)
        return;

    // From here on no service is loaded and each operation has to refuse. The handler would report
    // success, so a false from open() can only come from the front-end itself, and the count of 0
    // shows that the handler was not even asked.
    OpenCall call;
    setOpenHandler(call, true);
    QVERIFY(!service.add(QFileInfo(m_file), false).isValid());
    QVERIFY(!service.add(QFileInfo(m_file), true).isValid());
    QVERIFY(!service.info(m_file).isValid());
    // Filled by hand, because without a service add() returns no usable description.
    VFileInfo file;
    file.setId(m_file);
    file.setName(m_file);
    QVERIFY(!service.open(file));
    QCOMPARE(call.count, 0);
    QVERIFY(!service.move(file, m_file + QStringLiteral(".moved")));
    QVERIFY(!service.copy(file, m_file + QStringLiteral(".copy")));
    QVERIFY(!service.deleteFile(file));
    // The refused move and delete must have left the file where it was; later tests still need it.
    QVERIFY(QFileInfo::exists(m_file));
}

void TestVFileService::passThrough_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<bool>("opened");

    // The first two rows differ only in how the service is chosen, the last two only in what the
    // handler answers.
    QTest::newRow("chosen by default, opened") << QVariant() << true;
    QTest::newRow("chosen, opened") << QVariant(QStringLiteral("vfilesystem")) << true;
    QTest::newRow("chosen, not opened") << QVariant(QStringLiteral("vfilesystem")) << false;
}

void TestVFileService::passThrough()
{
    QFETCH(QVariant, setting);
    QFETCH(bool, opened);

    if (setting.isValid())
        QSettings().setValue(kKey, setting);
    useServices(true);
    OpenCall call;
    setOpenHandler(call, opened);

    VFileService service;
    QVERIFY(service.serviceLoaded());
    const VFileInfo added = service.add(QFileInfo(m_file), false);
    QVERIFY(added.isValid());
    // For this service the path serves as both id and name.
    QCOMPARE(added.id(), m_file);
    QCOMPARE(added.name(), m_file);

    // A new front-end reaches the same service, as a medium loading its links does.
    const VFileInfo described = VFileService().info(added.id());
    QVERIFY(described == added);
    QCOMPARE(described.size(), quint64(10));

    // The handler's answer has to come back unchanged: a refusal there makes open() return false,
    // although the call was passed on.
    QCOMPARE(service.open(described), opened);
    QCOMPARE(call.count, 1);
    QCOMPARE(call.file, m_file);
    // No program was asked for, so the handler gets an empty one.
    QVERIFY(call.program.isEmpty());
}

void TestVFileService::directoryOrder_data()
{
    QTest::addColumn<bool>("setDirectory");
    QTest::addColumn<bool>("environment");
    QTest::addColumn<bool>("localFolder");
    QTest::addColumn<QString>("expected");

    // Going down the rows, the source that won is taken away and the next one has to step in: set
    // directory, environment, folder below the working directory, install directory.
    QTest::newRow("set wins") << true << true << true << QStringLiteral("set");
    QTest::newRow("environment before local") << false << true << true << QStringLiteral("env");
    QTest::newRow("local folder") << false << false << true << QStringLiteral("local");
    QTest::newRow("install directory") << false << false << false << QStringLiteral("install");
}

void TestVFileService::directoryOrder()
{
    QFETCH(bool, setDirectory);
    QFETCH(bool, environment);
    QFETCH(bool, localFolder);
    QFETCH(QString, expected);

    // Only the expected folder holds the service, so a wrong order shows
    // in serviceLoaded() as well.
    SorvTest::RuntimeTree tree;
    QVERIFY(tree.isValid());
    // The local folder lies below work, because it is looked up relative to the working directory.
    const QHash<QString, QString> folders = {
        { QStringLiteral("set"), tree.path(QStringLiteral("set")) },
        { QStringLiteral("env"), tree.path(QStringLiteral("env")) },
        { QStringLiteral("local"), tree.path(QStringLiteral("work/plugins/fileservice")) },
    };
    // All three folders exist in every row, so a source is not passed over merely because its
    // folder is missing. In the install row no key matches and the plug-in is copied nowhere.
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        QVERIFY(QDir().mkpath(it.value()));
        if (it.key() == expected)
            QVERIFY(QFile::copy(kFileSystemPlugin, it.value() + QStringLiteral("/libvfilesystem.so")));
    }
    // Whether the local folder counts depends only on where the test runs: from work it is
    // plugins/fileservice, from lang it is out of reach.
    const QString workDir = tree.path(localFolder ? QStringLiteral("work") : QStringLiteral("lang"));

    if (setDirectory)
        VFileService::setPluginDirectory(folders.value(QStringLiteral("set")));
    if (environment)
        qputenv("VORMAK_FILESERVICE_PATH", QFile::encodeName(folders.value(QStringLiteral("env"))));
    // Declared after the tree, so it is destroyed first, and in force before the directory is
    // asked for.
    SorvTest::RuntimeTree::ChdirScope chdir(workDir);
    QVERIFY(chdir.isValid());

    const QString want = expected == QLatin1String("install")
        ? SorvTest::runtimePath("/lib/libvormak/fileservice")
        : folders.value(expected);
    // Both sides are cleaned, so that a different spelling of the same path is no failure.
    QCOMPARE(QDir::cleanPath(VFileService::pluginDirectory()), QDir::cleanPath(want));
    VFileService::reloadServices();
    // The install directory is expected to give no service, so that row rests on the path
    // comparison alone.
    QCOMPARE(VFileService().serviceLoaded(), expected != QLatin1String("install"));
}

void TestVFileService::loadsOnce()
{
    SorvTest::RuntimeTree tree;
    QVERIFY(tree.isValid());
    // A tree of its own, because the placed file is removed below.
    const QString placed = tree.addPlugin(kFileSystemPlugin, kServiceDir);
    QVERIFY(!placed.isEmpty());
    VFileService::setPluginDirectory(tree.path(kServiceDir));
    VFileService::reloadServices();
    const QList<VFileServicePlugin*> first = VFileService::services();
    QCOMPARE(first.size(), 1);

    // Neither a changed folder nor another directory triggers a rescan.
    QVERIFY(QFile::remove(placed));
    VFileService::setPluginDirectory(m_withoutPlugin.path(kServiceDir));
    // Compares pointers: the very same plug-in objects must come back, not newly loaded ones.
    QCOMPARE(VFileService::services(), first);
    QVERIFY(VFileService().serviceLoaded());

    // Only now does the directory set above take effect, and it holds no service.
    VFileService::reloadServices();
    QVERIFY(VFileService::services().isEmpty());
    QVERIFY(!VFileService().serviceLoaded());
}

// Goes through three states: a service with nothing stored, a stored id that is not loaded, and no
// service at all. Each state gets a new node, since the page is to show what holds when it is
// made.
void TestVFileService::settingsPage()
{
    useServices(true);
    {
        // The caller owns the node. The page is used only while its node lives.
        std::unique_ptr<VSettingsModelItem> node(VFileService::settings());
        QVERIFY(node);
        QCOMPARE(node->title(), QStringLiteral("File Service"));
        // The file-system service brings no page of its own.
        QVERIFY(node->children().isEmpty());
        VSettingsWidget* page = node->page();
        QVERIFY(page);
        auto* combo = page->findChild<QComboBox*>();
        QVERIFY(combo);
        QCOMPARE(combo->count(), 1);
        // The list shows the title, while the setting holds the id.
        QCOMPARE(combo->itemText(0), QStringLiteral("Local Filesystem"));
        QCOMPARE(combo->currentIndex(), 0);

        QString error;
        // Saving the page stores the preselected service, unlike merely making a front-end, which
        // leaves an absent setting absent.
        QVERIFY(page->saveSettings(error));
        QCOMPARE(QSettings().value(kKey).toString(), QStringLiteral("vfilesystem"));
    }

    // A stored choice that is not loaded selects nothing and is kept on saving.
    QSettings().setValue(kKey, QStringLiteral("webdav"));
    {
        std::unique_ptr<VSettingsModelItem> node(VFileService::settings());
        auto* combo = node->page()->findChild<QComboBox*>();
        QVERIFY(combo);
        QCOMPARE(combo->currentIndex(), -1);
        QString error;
        QVERIFY(node->page()->saveSettings(error));
        QCOMPARE(QSettings().value(kKey).toString(), QStringLiteral("webdav"));
    }

    // Without service plug-ins nothing can be chosen and nothing is written.
    m_settings.clear();
    useServices(false);
    std::unique_ptr<VSettingsModelItem> node(VFileService::settings());
    auto* combo = node->page()->findChild<QComboBox*>();
    QVERIFY(combo);
    QCOMPARE(combo->count(), 0);
    QVERIFY(!combo->isEnabled());
    QString error;
    // Having nothing to store is no error: saving still reports success.
    QVERIFY(node->page()->saveSettings(error));
    QVERIFY(!QSettings().contains(kKey));
}

// The settings page builds widgets, which need a full application object.
QTEST_MAIN(TestVFileService)
#include "tst_vfileservice.moc"
