// The shop plug-in as the program finds it: a file in "./plugins", accepted
// by its interface ids only, with its fixed identity.

#include <runtimetree.h>

#include "model/searchplugin.h"
#include "model/vpluginloader.h"
#include "testpaths.h"

#include <vmodulelistwidgetitem.h>

#include <QtTest>

// Loads the built module from a temporary program tree through the program's own loader, so the
// checks see what the program would see.
class TestAmazonPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsByInterfaceId();
    void copyWithoutIdIsRefused();
    void identity();
    void categoriesAndAttributes();

private:
    // Loads the plug-ins below the folder and returns the plug-in if there is exactly one, else
    // null. When the loader left a protocol entry, `error` gets the message of the first.
    static SearchPlugin* loadFrom(const QString& folder, QString* error = nullptr);

    SorvTest::RuntimeTree tree;
    SearchPlugin* plugin = nullptr;
};

SearchPlugin* TestAmazonPlugin::loadFrom(const QString& folder, QString* error)
{
    // The loader gets the relative path "./plugins", so the working directory has to be the tree
    // while it runs.
    SorvTest::RuntimeTree::ChdirScope inTree(folder);
    QList<VModuleListWidgetItem*> protocol;
    const QList<SearchPlugin*> plugins = VPluginLoader<SearchPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
    // The message is copied before the entries are deleted below.
    if (error && !protocol.isEmpty())
        *error = protocol.first()->errorMessage();
    qDeleteAll(protocol);
    return plugins.size() == 1 ? plugins.first() : nullptr;
}

void TestAmazonPlugin::initTestCase()
{
    QVERIFY(tree.isValid());
    QVERIFY(!tree.addPlugin(SorvTest::runtimePath("/plugins/libshopsearch.so")).isEmpty());
    plugin = loadFrom(tree.path());
    QVERIFY(plugin);
}

void TestAmazonPlugin::loadsByInterfaceId()
{
    // Class and interfaces are asked for by name, so the test needs no header of the plug-in.
    // qt_metacast answers null for an interface id the class does not declare.
    QObject* object = plugin;
    QVERIFY(object->inherits("Amazon"));
    QVERIFY(object->qt_metacast("Sorvanite.SearchPlugin/0.4.0"));
    QVERIFY(object->qt_metacast("Sorvanite.SorvanitePlugin/0.4.0"));
    // One instance per process, however often the folder is read.
    QCOMPARE(loadFrom(tree.path()), plugin);
}

void TestAmazonPlugin::copyWithoutIdIsRefused()
{
    SorvTest::RuntimeTree other;
    QVERIFY(!other.addPlugin(SorvTest::testPluginPath("/shopsearch/libshopsearch_noid.so")).isEmpty());
    // The text is checked as well as the null result: a module that merely could not be found
    // would also give null.
    QString error;
    QVERIFY(!loadFrom(other.path(), &error));
    QVERIFY2(error.contains(QLatin1String("Plugin is not of specified type")), qPrintable(error));
}

void TestAmazonPlugin::identity()
{
    QCOMPARE(plugin->name(), QStringLiteral("Amazon"));
    QCOMPARE(plugin->property("name").toString(), QStringLiteral("Amazon"));
    QCOMPARE(plugin->description(), QStringLiteral("Searches Amazon with Amazon Web Services"));
    QCOMPARE(plugin->settingsGroup(), QStringLiteral("amazon"));
    // The logo ships inside the module.
    QVERIFY(!plugin->icon().isNull());
    QVERIFY(!plugin->icon().pixmap(16, 16).isNull());
    QVERIFY(plugin->initiate());
    QVERIFY(*plugin == *plugin);
    QVERIFY(!(*plugin != *plugin));
}

void TestAmazonPlugin::categoriesAndAttributes()
{
    const QMap<QString, QString> categories = plugin->supportedCategories();
    // QMap keys come sorted with capitals before small letters, so "notsupported" stands last.
    QCOMPARE(categories.keys(), QStringList({ "Books", "Magazines", "Music", "Music Tracks", "Software", "Video",
                                              "notsupported" }));
    QCOMPARE(categories.value("notsupported"), QStringLiteral("Not Supported"));
    QCOMPARE(categories.value("Music Tracks"), QStringLiteral("Music Tracks"));
    const QMap<QString, QString> attributes = plugin->supportedAttributes();
    // These are the shop's attribute keys, again in sorted order; the values are the texts shown
    // for them.
    QCOMPARE(attributes.keys(), QStringList({ "discs", "edition", "pages", "pubDate", "track" }));
    QCOMPARE(attributes.value("pubDate"), QStringLiteral("Publication Date"));
    QCOMPARE(attributes.value("discs"), QStringLiteral("Number Of Discs"));
}

QTEST_MAIN(TestAmazonPlugin)
#include "tst_amazonplugin.moc"
