/*
 * Loads parts through VLibrary by name and by file, and checks which file is found first, what
 * error a failure gives and who owns the part. VLibrary keeps the loaded part between calls, so
 * cleanup() unloads it, and init() restores the search path, before the next row runs. Copies of
 * one built part and plain text files are the main material: a text file can be found but not
 * loaded, which makes visible which candidate was taken. Environment variables and the working
 * directory are changed on the way and put back.
 */
#include <vcmdlineoption.h>
#include <vlibrary.h>
#include <vpart.h>

#include "plugins/otherid/otherplugin.h"
#include "testpaths.h"

#include <QtTest>

namespace {

// NotPart is a plug-in that can be opened but is no part, NotLoadable a file that cannot be opened
// as a plug-in, NotFound a name without a file. The data table carries the values as int, which
// needs no meta type of its own.
enum Outcome { Loaded, NotPart, NotLoadable, NotFound };

const QString kPartDir = SorvTest::testPluginPath("/parts");
const QString kPartDataDir = SorvTest::testPluginPath("/partdata");

// Has the lib prefix, so finding it as vtestpart already uses the second spelling tried for a
// name.
QString builtPart() { return kPartDir + QStringLiteral("/libvtestpart.so"); }

// "part:<name>" places a copy of the test part, "text:<name>" a text file;
// names may contain sub-folders.
bool populate(const QString& root, const QStringList& entries)
{
    // Example: "part:parts/p.so" splits into the kind part and the path parts/p.so below root, and
    // the folder parts is made first. The first failure ends the run, with the earlier files left
    // in place.
    for (const QString& entry : entries) {
        const QString kind = entry.section(QLatin1Char(':'), 0, 0);
        const QString target = QDir(root).filePath(entry.section(QLatin1Char(':'), 1));
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return false;
        if (kind == QLatin1String("part")) {
            // QFile::copy does not overwrite, so naming the same target twice fails here.
            if (!QFile::copy(builtPart(), target))
                return false;
        } else {
            QFile file(target);
            if (!file.open(QIODevice::WriteOnly) || file.write("not a library\n") < 0)
                return false;
        }
    }
    return true;
}

// Asks QPluginLoader about the same file, so the expected message holds Qt's own wording instead
// of a copy that could differ between versions. Meant for files that cannot be loaded; for any
// other it returns a text that matches no real error, and the comparison fails.
QString loaderError(const QString& file)
{
    QPluginLoader loader(file);
    if (loader.instance())
        return QStringLiteral("unexpectedly loadable");
    return QStringLiteral("Could not load %1:\n%2").arg(file, loader.errorString());
}

}

class TestVLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void acceptance_data();
    void acceptance();
    void sameInstance();
    void searchOrder_data();
    void searchOrder();
    void resources();
    void translations();
    void pluginInstance();

private:
    QString expand(QString text) const;

    QTemporaryDir m_tmp;
    // Where the program started; tests that change the working directory return here.
    QString m_startDir;
};

void TestVLibrary::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY2(QFileInfo::exists(builtPart()), qPrintable(builtPart()));
    QVERIFY(populate(m_tmp.path(), { QStringLiteral("text:textpart.so") }));
    // Taken before any test moves away.
    m_startDir = QDir::currentPath();
}

// Every row starts with the two known folders and no environment path; a test that needs another
// order replaces them. The second folder is what lets textpart be found by name.
void TestVLibrary::init()
{
    qunsetenv("VORMAK_PART_PATH");
    VLibrary::setPartSearchPath({ kPartDir, m_tmp.path() });
}

void TestVLibrary::cleanup()
{
    // Otherwise the next row would start with a part already loaded, and its checks for a missing
    // part would fail.
    VLibrary::unloadPart();
    QDir::setCurrent(m_startDir);
    qunsetenv("VORMAK_PART_PATH");
    qunsetenv("VTESTPART_RESOURCE_DIR");
    qunsetenv("VTESTPART_TRANSLATION_DIR");
}

// The table names files by markers because the temporary folder and the program path are known
// only at run time. Takes its argument by value, changes that copy and returns it.
QString TestVLibrary::expand(QString text) const
{
    return text.replace(QLatin1String("%PARTS%"), kPartDir)
               .replace(QLatin1String("%TMP%"), m_tmp.path())
               .replace(QLatin1String("%SELF%"), QCoreApplication::applicationFilePath());
}

void TestVLibrary::acceptance_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("file");

    QTest::newRow("real part by name") << "vtestpart" << "" << int(Loaded) << "";
    QTest::newRow("real part by file") << "%PARTS%/libvtestpart.so" << "" << int(Loaded) << "";
    // Found without the lib prefix, unlike the real part.
    QTest::newRow("plug-in of another interface")
        << "vtestother" << "" << int(NotPart) << "%PARTS%/vtestother.so";
    // The metadata claims to be a part but the object is none, so a load has to look at the object
    // too.
    QTest::newRow("part id only in the metadata")
        << "vtestimposter" << "" << int(NotPart) << "%PARTS%/vtestimposter.so";
    QTest::newRow("text file") << "textpart" << "" << int(NotLoadable) << "%TMP%/textpart.so";
    // The test program itself: the file exists, so no search takes place and the loader has to
    // turn it down.
    QTest::newRow("program without a part") << "%SELF%" << "" << int(NotLoadable) << "%SELF%";
    // The two folders need not exist. They are there to show up in the list of searched places.
    QTest::newRow("missing name") << "nosuchpart" << "/nowhere/one:/nowhere/two" << int(NotFound) << "";
}

void TestVLibrary::acceptance()
{
    QFETCH(QString, name);
    QFETCH(QString, environment);
    QFETCH(int, outcome);
    QFETCH(QString, file);
    name = expand(name);
    file = expand(file);
    if (!environment.isEmpty())
        qputenv("VORMAK_PART_PATH", environment.toLocal8Bit());
    // Marker names: a successful load has to replace both, a failed one has to leave the
    // application name alone.
    QCoreApplication::setOrganizationName(QStringLiteral("before"));
    QCoreApplication::setApplicationName(QStringLiteral("before"));

    // A success must clear the text, not just leave it as it was.
    QString error = QStringLiteral("stale");
    VPart* part = VLibrary::loadVPart(name, error, false);

    switch (outcome) {
    case Loaded:
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(part);
        QCOMPARE(VLibrary::part(), part);
        QCOMPARE(part->shortName(), QStringLiteral("VTestPart"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Vormak"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("VTestPart"));
        // Returns at once, because the checks after the switch are for failures only.
        return;
    case NotPart:
        QCOMPARE(error, QStringLiteral("%1 is not an application part").arg(file));
        break;
    case NotLoadable:
        QCOMPARE(error, loaderError(file));
        break;
    case NotFound: {
        const QString cwd = QDir::currentPath();
        // The full order of the search: the set path, the environment path, parts below the
        // working directory, the working directory itself, then parts beside the program.
        const QString searched = QStringList{ kPartDir, m_tmp.path(), "/nowhere/one", "/nowhere/two",
                                              cwd + "/parts", cwd,
                                              QCoreApplication::applicationDirPath() + "/parts" }
                                     .join(QStringLiteral(", "));
        QCOMPARE(error, QStringLiteral("Could not find the part %1 (searched: %2)").arg(name, searched));
        break;
    }
    }
    QVERIFY(!part);
    QVERIFY(!VLibrary::part());
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("before"));
}

void TestVLibrary::sameInstance()
{
    QString error;
    VPart* first = VLibrary::loadVPart(QStringLiteral("vtestpart"), error, false);
    QVERIFY2(first, qPrintable(error));
    // Given by file this time and with the last argument true, yet it has to be the object already
    // loaded.
    QCOMPARE(VLibrary::loadVPart(builtPart(), error, true), first);

    const QList<VCmdLineOption*> options = VLibrary::cmdLineArgs(QStringLiteral("vtestpart"), error);
    QVERIFY(error.isEmpty());
    QStringList names;
    for (VCmdLineOption* option : options)
        names.append(option->name());
    // The caller owns the options, so their names are copied out first. Reading them must not
    // replace the loaded part, which is checked next.
    qDeleteAll(options);
    QCOMPARE(names, (QStringList{ "user", "database" }));
    QCOMPARE(VLibrary::part(), first);

    // The framework owns the part: unloading deletes it, and a later load
    // gives a working one again.
    QPointer<VPart> guard(first);
    VLibrary::unloadPart();
    QVERIFY(guard.isNull());
    QVERIFY(!VLibrary::part());
    VPart* second = VLibrary::loadVPart(QStringLiteral("vtestpart"), error, false);
    QVERIFY2(second, qPrintable(error));
    QCOMPARE(second->shortName(), QStringLiteral("VTestPart"));

    // A part deleted behind the library's back is not handed out again.
    delete second;
    QVERIFY(!VLibrary::part());
    VPart* third = VLibrary::loadVPart(QStringLiteral("vtestpart"), error, false);
    QVERIFY2(third, qPrintable(error));
    QCOMPARE(third->shortName(), QStringLiteral("VTestPart"));

    // A working part is loaded at this point. Its options must not be handed out for a name that
    // is no part.
    const QList<VCmdLineOption*> failed = VLibrary::cmdLineArgs(QStringLiteral("vtestother"), error);
    QVERIFY(failed.isEmpty());
    QVERIFY(error.endsWith(QLatin1String("is not an application part")));
}

// A text file is the trap in these rows: the first file found is used, and if it cannot be loaded
// the search does not go on. With text:p.so in the set path and part:p.so in the environment path
// the load fails, which proves that the set path came first.
void TestVLibrary::searchOrder_data()
{
    QTest::addColumn<QStringList>("setFiles");
    QTest::addColumn<QStringList>("envFiles");
    QTest::addColumn<QStringList>("cwdFiles");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loads");

    QTest::newRow("set path before VORMAK_PART_PATH")
        << QStringList{ "text:p.so" } << QStringList{ "part:p.so" } << QStringList{} << "p" << false;
    QTest::newRow("VORMAK_PART_PATH searched")
        << QStringList{} << QStringList{ "part:p.so" } << QStringList{} << "p" << true;
    QTest::newRow("VORMAK_PART_PATH before ./parts")
        << QStringList{} << QStringList{ "part:p.so" } << QStringList{ "text:parts/p.so" } << "p" << true;
    QTest::newRow("./parts searched")
        << QStringList{} << QStringList{} << QStringList{ "part:parts/p.so" } << "p" << true;
    QTest::newRow("./parts before .")
        << QStringList{} << QStringList{} << QStringList{ "text:parts/p.so", "part:p.so" } << "p" << false;
    QTest::newRow(". searched")
        << QStringList{} << QStringList{} << QStringList{ "part:p.so" } << "p" << true;
    QTest::newRow("<name>.so before lib<name>.so")
        << QStringList{ "text:p.so", "part:libp.so" } << QStringList{} << QStringList{} << "p" << false;
    QTest::newRow("lib<name>.so when <name>.so is missing")
        << QStringList{ "part:libp.so" } << QStringList{} << QStringList{} << "p" << true;
    // x.bin is no usual library name and x.bin.so is a trap beside it: adding the suffix to an
    // existing file would fail the load.
    QTest::newRow("existing file used as it is")
        << QStringList{ "part:x.bin", "text:x.bin.so" } << QStringList{} << QStringList{} << "%SET%/x.bin" << true;
    // Here p is a file in the working directory, so it is used before p.so in the set path is
    // tried.
    QTest::newRow("existing relative file used as it is")
        << QStringList{ "text:p.so" } << QStringList{} << QStringList{ "part:p" } << "p" << true;
}

void TestVLibrary::searchOrder()
{
    QFETCH(QStringList, setFiles);
    QFETCH(QStringList, envFiles);
    QFETCH(QStringList, cwdFiles);
    QFETCH(QString, name);
    QFETCH(bool, loads);

    QTemporaryDir setDir, envDir, cwdDir;
    QVERIFY(populate(setDir.path(), setFiles));
    QVERIFY(populate(envDir.path(), envFiles));
    QVERIFY(populate(cwdDir.path(), cwdFiles));
    // Done here and not in expand(), because the folder is new for each row.
    name.replace(QLatin1String("%SET%"), setDir.path());

    // Replaces the path from init(), so that only the three folders of this row matter.
    VLibrary::setPartSearchPath({ setDir.path() });
    qputenv("VORMAK_PART_PATH", envDir.path().toLocal8Bit());
    QVERIFY(QDir::setCurrent(cwdDir.path()));

    QString error;
    VPart* part = VLibrary::loadVPart(name, error, false);
    // Back before the checks, since a failed one returns at once and the temporary folder would
    // then be removed while still in use as the working directory.
    QDir::setCurrent(m_startDir);
    if (loads) {
        QVERIFY2(part, qPrintable(error));
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY(!part);
        // The message has to be about loading. A part that was not found would also give null, but
        // would not show that the text file was chosen.
        QVERIFY2(error.startsWith(QLatin1String("Could not load ")), qPrintable(error));
    }
}

void TestVLibrary::resources()
{
    // Set before the first load, so that the part can find its folder.
    qputenv("VTESTPART_RESOURCE_DIR", QString(kPartDataDir + "/rcc").toLocal8Bit());
    const QString resource = QStringLiteral(":/vtestpart/hello.txt");

    QString error;
    QVERIFY2(VLibrary::loadVPart(QStringLiteral("vtestpart"), error, false), qPrintable(error));
    // Loading with false leaves the resources out.
    QVERIFY(!QFile::exists(resource));

    // The part is already loaded, and the resources still have to be added by this second call.
    QVERIFY2(VLibrary::loadVPart(QStringLiteral("vtestpart"), error, true), qPrintable(error));
    QFile file(resource);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("hello from the part\n"));
}

void TestVLibrary::translations()
{
    const QString lang = kPartDataDir + QStringLiteral("/lang");
    if (!QFileInfo::exists(lang + "/vtestpart_de.qm"))
        QSKIP("lrelease was not found at build time");
    qputenv("VTESTPART_TRANSLATION_DIR", lang.toLocal8Bit());
    // Holds the current default locale, to be put back below.
    const QLocale before;
    // Has to come before the load, because the locale decides which translation is taken.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    QString error;
    QVERIFY2(VLibrary::loadVPart(QStringLiteral("vtestpart"), error, false), qPrintable(error));
    // No translation is installed yet, so the source text comes back.
    QCOMPARE(QCoreApplication::translate("VTestPart", "Hello"), QStringLiteral("Hello"));

    QVERIFY2(VLibrary::loadVPart(QStringLiteral("vtestpart"), error, true), qPrintable(error));
    // Both texts are read before the locale is put back, and compared only afterwards: a failed
    // comparison returns at once and would leave German set for the tests that follow.
    const QString part = QCoreApplication::translate("VTestPart", "Hello");
    const QString framework = QCoreApplication::translate("VLibraryTest", "Hello");
    QLocale::setDefault(before);
    QCOMPARE(part, QStringLiteral("Hallo"));
    QCOMPARE(framework, QStringLiteral("Hallo Vormak"));
}

void TestVLibrary::pluginInstance()
{
    const QString other = kPartDir + QStringLiteral("/vtestother.so");
    QString error = QStringLiteral("stale");

    QObject* instance = VLibrary::pluginInstance(other, TestOtherInterface_iid, error);
    QVERIFY2(instance, qPrintable(error));
    QVERIFY(error.isEmpty());
    // The object comes back as a plain QObject, so the caller casts it to the interface it asked
    // for.
    auto* iface = qobject_cast<TestOtherInterface*>(instance);
    QVERIFY(iface);
    QCOMPARE(iface->answer(), 42);

    error = QStringLiteral("stale");
    // A plug-in that loads but has another interface gives null and an empty error. That sets it
    // apart from a file that cannot be loaded, for which the text below is filled in, and lets a
    // caller pass it over in silence.
    QVERIFY(!VLibrary::pluginInstance(other, VPart_iid, error));
    QVERIFY(error.isEmpty());

    const QString text = m_tmp.path() + QStringLiteral("/textpart.so");
    QVERIFY(!VLibrary::pluginInstance(text, TestOtherInterface_iid, error));
    QCOMPARE(error, loaderError(text));
}

// No windows are shown here, but the application names and translations need at least a core
// application object.
QTEST_GUILESS_MAIN(TestVLibrary)
#include "tst_vlibrary.moc"
