/*
 * Runs VPluginLoader<MINValidatorPlugin> against built plug-ins and against files that cannot or
 * must not load. initTestCase prepares everything below m_tmp once, and the later tests only read
 * those fixtures or add files of their own. Tests of loadPlugins check the returned plug-ins
 * together with the protocol, the list of rows that reports on each file tried; tests of
 * doLoadPlugin pass a single row or none. Plug-in instances are shared within the process, so a
 * test that deletes one works on its own copy of the file. Protocol rows belong to the test, which
 * deletes them at its end.
 */
#include "model/minvalidatorplugin.h"
#include <vmodulelistwidgetitem.h>
#include "model/vpluginloader.h"
#include "testpaths.h"

#include <QtTest>

#include <unistd.h>

namespace {

using Loader = VPluginLoader<MINValidatorPlugin>;

const QString kOrderDir = SorvTest::testPluginPath("/pluginloader/order");
const QString kOther = SorvTest::testPluginPath("/pluginloader/other/loadertest_other.so");

// %1 takes the absolute path of the file; mixedDirectory fills it in for its data row.
const QString kWrongType = QStringLiteral("Could not load %1!\n(Plugin is not of specified type!)");
const QString kNotReadable = QStringLiteral("File does not exists or is not readable:\n%1");

// Lets Qt fail on the same file and builds the expected message from its error string, so no
// wording of Qt is fixed here. If the file does load, the text returned matches no loader message
// and the comparison fails.
QString loaderFailure(const QString& path)
{
    QPluginLoader loader(path);
    if (loader.instance())
        return QStringLiteral("unexpectedly loadable");
    // The two-argument arg() replaces both places in one pass, so a percent sign in the error text
    // is not taken for a placeholder. For path P and error E the result names P twice: before the
    // error and again after E.
    return QStringLiteral("While loading %1 an error occured:\n%2 %1\n").arg(path, loader.errorString());
}

// Keeps the order of the list, so comparing the result checks the load order as well as the
// content.
QStringList typesOf(const QList<MINValidatorPlugin*>& plugins)
{
    QStringList types;
    for (const MINValidatorPlugin* plugin : plugins)
        types.append(plugin->type());
    return types;
}

// The rows returned still belong to the protocol and must not be deleted through this list. A file
// without a row gives an empty list.
QList<VModuleListWidgetItem*> rowsFor(const QList<VModuleListWidgetItem*>& protocol, const QString& file)
{
    QList<VModuleListWidgetItem*> rows;
    for (VModuleListWidgetItem* row : protocol)
        if (row->file() == file)
            rows.append(row);
    return rows;
}

// Makes a file that exists and can be read but is no library, which separates a load failure from
// a missing file. The QFile closes itself on return.
bool writeText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("not a library\n") > 0;
}

// Permission bits do not keep root out.
bool permissionsApply()
{
    return ::getuid() != 0;
}

}

class TestVPluginLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scanOrder_data();
    void scanOrder();
    void mixedDirectory_data();
    void mixedDirectory();
    void loadTwice();
    void unusableFile_data();
    void unusableFile();
    void nullRow();
    void deletedInstanceIsRecreated();
    void unusableDirectory_data();
    void unusableDirectory();

private:
    // Removes its directory when the test object goes; m_mixed and m_caseDir lie inside it. QtTest
    // runs initTestCase before the data functions, so these may use the paths too.
    QTemporaryDir m_tmp;
    QString m_mixed;
    QString m_caseDir;
};

// A failed check here keeps QtTest from running any of the tests, so they can rely on every
// fixture being in place.
void TestVPluginLoader::initTestCase()
{
    for (const QString& name : QStringList{ "A.so", "b.so", "c.so" })
        QVERIFY2(QFileInfo::exists(kOrderDir + "/" + name), qPrintable(name));
    QVERIFY(QFileInfo::exists(kOther));
    QVERIFY(m_tmp.isValid());

    // One file of each kind; the names give the scan order.
    m_mixed = m_tmp.filePath(QStringLiteral("mixed"));
    const QDir mixed(m_mixed);
    // Creates the parent folder along with e_sub, so it has to come before the files are put into
    // it.
    QVERIFY(QDir().mkpath(m_mixed + "/e_sub"));
    QVERIFY(QFile::copy(kOrderDir + "/A.so", mixed.filePath("a_validator.so")));
    QVERIFY(QFile::copy(kOther, mixed.filePath("b_other.so")));
    QVERIFY(writeText(mixed.filePath("c_text.so")));
    QVERIFY(writeText(mixed.filePath("d_locked.so")));
    // The rights are taken away only after the text is written, since a locked file could not be
    // opened for writing.
    QVERIFY(QFile::setPermissions(mixed.filePath("d_locked.so"), QFileDevice::Permissions()));
    // A valid validator one level down: a scan that went into sub-directories would return an
    // extra plug-in of type b.
    QVERIFY(QFile::copy(kOrderDir + "/b.so", mixed.filePath("e_sub/b.so")));

    // The built validators A, b and c again, under the names a, B and c.
    m_caseDir = m_tmp.filePath(QStringLiteral("case"));
    QVERIFY(QDir().mkpath(m_caseDir));
    QVERIFY(QFile::copy(kOrderDir + "/A.so", m_caseDir + "/a.so"));
    QVERIFY(QFile::copy(kOrderDir + "/b.so", m_caseDir + "/B.so"));
    QVERIFY(QFile::copy(kOrderDir + "/c.so", m_caseDir + "/c.so"));

    QVERIFY(writeText(m_tmp.filePath(QStringLiteral("locked.so"))));
    QVERIFY(QFile::setPermissions(m_tmp.filePath(QStringLiteral("locked.so")), QFileDevice::Permissions()));
}

void TestVPluginLoader::scanOrder_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("b, A and c") << kOrderDir << QStringList{ "A.so", "b.so", "c.so" };
    // Upper case sorts first in byte order, so only these names show
    // that case is ignored.
    QTest::newRow("a, B and c") << m_caseDir << QStringList{ "a.so", "B.so", "c.so" };
}

void TestVPluginLoader::scanOrder()
{
    QFETCH(QString, directory);
    QFETCH(QStringList, files);

    // A row already in the protocol shows that the loader appends and leaves earlier entries
    // alone: 1 old row and 3 new ones make 4.
    VModuleListWidgetItem* earlier = new VModuleListWidgetItem(nullptr, 0);
    QList<VModuleListWidgetItem*> protocol{ earlier };

    const QList<MINValidatorPlugin*> plugins = Loader::loadPlugins(directory, protocol);

    // The type comes from the library, not from its file name, so both data rows expect the same
    // list. In m_caseDir a byte-order scan would take B.so, a.so, c.so and return b, A, c.
    QCOMPARE(typesOf(plugins), (QStringList{ "A", "b", "c" }));
    QCOMPARE(protocol.size(), 4);
    QCOMPARE(protocol.first(), earlier);
    for (int i = 0; i < files.size(); ++i) {
        // Shifted by one, because the earlier row holds index 0: file 0 has its row at index 1.
        const VModuleListWidgetItem* row = protocol.at(i + 1);
        QCOMPARE(row->file(), QDir(directory).absoluteFilePath(files.at(i)));
        QVERIFY(row->status());
        QVERIFY(row->errorMessage().isEmpty());
        QCOMPARE(row->name(), plugins.at(i)->type());
        QCOMPARE(row->type(), 0);
        // Rows that sit in no list widget have no owner to delete them, hence the qDeleteAll
        // below.
        QVERIFY(!row->listWidget());
    }
    qDeleteAll(protocol);
}

// An empty message stands for a successful load, "loader" is a marker the test replaces with Qt's
// own error, and other texts are templates for the path. With 0 rows the file must leave no trace
// in the protocol.
void TestVPluginLoader::mixedDirectory_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("needsPermissions");

    QTest::newRow("plug-in of the interface") << "a_validator.so" << 1 << "" << false;
    QTest::newRow("plug-in of another interface") << "b_other.so" << 1 << kWrongType << false;
    QTest::newRow("text file") << "c_text.so" << 1 << "loader" << false;
    QTest::newRow("unreadable file") << "d_locked.so" << 0 << "" << true;
    QTest::newRow("file in a sub-directory") << "e_sub/b.so" << 0 << "" << false;
}

// Each data row scans the whole folder again but judges only the protocol row of its own file, so
// a failure names the kind of file at fault.
void TestVPluginLoader::mixedDirectory()
{
    QFETCH(QString, file);
    QFETCH(int, rows);
    QFETCH(QString, message);
    QFETCH(bool, needsPermissions);
    // Root can read the locked file, so the expected 0 rows would not hold for it.
    if (needsPermissions && !permissionsApply())
        QSKIP("running as root: file permissions do not apply");

    const QString path = QDir(m_mixed).absoluteFilePath(file);
    if (message == QLatin1String("loader"))
        message = loaderFailure(path);
    else if (!message.isEmpty())
        message = message.arg(path);

    QList<VModuleListWidgetItem*> protocol;
    const QList<MINValidatorPlugin*> plugins = Loader::loadPlugins(m_mixed, protocol);

    // Only the validator comes back, whatever else the folder holds.
    QCOMPARE(typesOf(plugins), QStringList{ "A" });
    const QList<VModuleListWidgetItem*> mine = rowsFor(protocol, path);
    QCOMPARE(mine.size(), rows);
    if (rows) {
        QCOMPARE(mine.first()->errorMessage(), message);
        QCOMPARE(mine.first()->status(), message.isEmpty());
    }
    qDeleteAll(protocol);
}

// Qt keeps one instance per loaded library, so a second scan returns the same pointers, while the
// protocol rows are made anew each time.
void TestVPluginLoader::loadTwice()
{
    QList<VModuleListWidgetItem*> first;
    QList<VModuleListWidgetItem*> second;
    const QList<MINValidatorPlugin*> before = Loader::loadPlugins(kOrderDir, first);
    const QList<MINValidatorPlugin*> after = Loader::loadPlugins(kOrderDir, second);

    QCOMPARE(after, before);
    QCOMPARE(second.size(), 3);
    for (int i = 0; i < second.size(); ++i) {
        QVERIFY(!first.contains(second.at(i)));
        QCOMPARE(second.at(i)->file(), first.at(i)->file());
        QVERIFY(second.at(i)->status());
    }
    qDeleteAll(first);
    qDeleteAll(second);
}

void TestVPluginLoader::unusableFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("needsPermissions");

    QTest::newRow("missing, relative path") << "no/such/plugin.so" << false;
    QTest::newRow("missing, absolute path") << m_tmp.filePath(QStringLiteral("absent.so")) << false;
    QTest::newRow("unreadable") << m_tmp.filePath(QStringLiteral("locked.so")) << true;
}

void TestVPluginLoader::unusableFile()
{
    QFETCH(QString, path);
    QFETCH(bool, needsPermissions);
    if (needsPermissions && !permissionsApply())
        QSKIP("running as root: file permissions do not apply");

    // An absolute path passes through unchanged; a relative one is resolved against the working
    // directory, so in /work the first data row becomes /work/no/such/plugin.so. Both the row and
    // its message must carry this full path.
    const QString absolute = QDir::current().absoluteFilePath(path);
    VModuleListWidgetItem row(nullptr, 0);
    QVERIFY(!Loader::doLoadPlugin(path, &row));
    QCOMPARE(row.file(), absolute);
    QCOMPARE(row.errorMessage(), kNotReadable.arg(absolute));
    QVERIFY(!row.status());
}

// The row is optional: success and the failures by wrong interface, non-library and missing file
// must all work without one to report to.
void TestVPluginLoader::nullRow()
{
    MINValidatorPlugin* plugin = Loader::doLoadPlugin(kOrderDir + "/b.so", nullptr);
    QVERIFY(plugin);
    QCOMPARE(plugin->type(), QStringLiteral("b"));

    QVERIFY(!Loader::doLoadPlugin(kOther, nullptr));
    QVERIFY(!Loader::doLoadPlugin(m_mixed + "/c_text.so", nullptr));
    QVERIFY(!Loader::doLoadPlugin(m_tmp.filePath(QStringLiteral("absent.so")), nullptr));
}

void TestVPluginLoader::deletedInstanceIsRecreated()
{
    // The application deletes a plug-in it unloads; loading the file again
    // must give a live object, not the deleted one.
    const QString copy = m_tmp.filePath(QStringLiteral("recreated.so"));
    // A copy under its own path has an instance of its own, so deleting it does not leave other
    // tests with a dangling pointer to the one from c.so.
    QVERIFY(QFile::copy(kOrderDir + "/c.so", copy));

    MINValidatorPlugin* first = Loader::doLoadPlugin(copy, nullptr);
    QVERIFY(first);
    // Turns null when the object is destroyed, which proves the instance is gone before the file
    // is loaded again.
    QPointer<QObject> guard(first);
    delete first;
    QVERIFY(guard.isNull());

    VModuleListWidgetItem row(nullptr, 0);
    // Comparing addresses would prove nothing, as a new object may get the address of the old one;
    // the call to type() below uses the object instead.
    MINValidatorPlugin* second = Loader::doLoadPlugin(copy, &row);
    QVERIFY(second);
    QCOMPARE(second->type(), QStringLiteral("c"));
    QVERIFY(row.status());
}

void TestVPluginLoader::unusableDirectory_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("needsPermissions");

    QTest::newRow("missing") << m_tmp.filePath(QStringLiteral("nowhere")) << false;
    // The path names a loadable validator, so an empty result shows that the loader does not fall
    // back to loading the file itself.
    QTest::newRow("a file, not a folder") << kOrderDir + "/A.so" << false;
    QTest::newRow("unreadable") << m_tmp.filePath(QStringLiteral("closed")) << true;
}

void TestVPluginLoader::unusableDirectory()
{
    QFETCH(QString, directory);
    QFETCH(bool, needsPermissions);
    if (needsPermissions && !permissionsApply())
        QSKIP("running as root: file permissions do not apply");
    // The folder gets a valid plug-in before it is closed, so an empty result comes from the
    // missing rights and not from an empty folder.
    if (needsPermissions) {
        QVERIFY(QDir().mkpath(directory));
        QVERIFY(QFile::copy(kOrderDir + "/A.so", directory + "/A.so"));
        QVERIFY(QFile::setPermissions(directory, QFileDevice::Permissions()));
    }

    VModuleListWidgetItem* earlier = new VModuleListWidgetItem(nullptr, 0);
    QList<VModuleListWidgetItem*> protocol{ earlier };
    const QList<MINValidatorPlugin*> plugins = Loader::loadPlugins(directory, protocol);
    // Given back before the first check that could leave the function, so that the temporary
    // directory can be removed afterwards.
    if (needsPermissions)
        QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QVERIFY(plugins.isEmpty());
    // An unusable directory adds no row, not even one with an error.
    QCOMPARE(protocol, QList<VModuleListWidgetItem*>{ earlier });
    qDeleteAll(protocol);
}

// Runs without a GUI application, which suffices because the rows are never put into a widget.
QTEST_GUILESS_MAIN(TestVPluginLoader)
#include "tst_vpluginloader.moc"
