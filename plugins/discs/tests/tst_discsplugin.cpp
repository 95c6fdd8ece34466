// The disc plug-in as the application finds it: loaded from "./plugins" by
// its interface id, its factories by material-type key, and its schema on
// top of the core schema.

#include "discsfixture.h"

#include <schemachecks.h>

#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "model/medium.h"
#include "model/searchdetailswidget.h"
#include "model/vpluginloader.h"

#include <vquerythread.h>
#include <vsetupwizarddb.h>
#include <vsqldatabase.h>
#include <vsqlinit.h>

#include <QAction>
#include <QSignalSpy>
#include <QTableView>
#include <QTranslator>
#include <QtTest>

#include <memory>

using namespace SchemaChecks;

namespace {

// Answers for the disc medium's own context only, so a wrong context shows.
class GermanTypes : public QTranslator
{
public:
    // A translator without a loaded file counts as empty, and installTranslator() returns false
    // for an empty one. The override lets this one be installed with nothing but code behind it.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "CD") == 0 && qstrcmp(sourceText, "Music Device") == 0)
            return QStringLiteral("Tontr\u00e4ger");
        // A null string tells Qt that there is no translation here, so the lookup goes on and
        // finally falls back to the source text.
        return QString();
    }
};

}

// Qt Test runs the private slots in the order of their declaration, and a slot with the suffix
// _data supplies the rows for the one without it. All tests share one database and one plug-in
// object, so a test that inserts rows has to remove them.
class TestDiscsPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void acceptedByBothInterfaces();
    void initiateOffersDeviceMenuEntry();
    void factories_data();
    void factories();
    void newMediumKeepsThread();
    void typeNames_data();
    void typeNames();
    void wizardObjectsAreIndependent();
    void typeNamesFollowLanguage();
    void discListHidesTrackColumn();

    void schemaTables_data();
    void schemaTables();
    void schemaForeignKeys();
    void schemaDefaultRows();
    void schemaViewsReadDiscsAndTracks();
    void applyingAgainChangesNothing();

private:
    // Gives the schema behind a wizard object, or null if the object is null or not a
    // VSetupWizardDB. Callers check for null before using it.
    VSqlInit* schemaOf(VSetupWizardObject* wizard) const;

    DiscsTest::Fixture fixture;
    // Both pointers are borrowed from the fixture, which holds the database and the plug-in, and
    // are set in initTestCase().
    SorvTest::TestDatabase* db = nullptr;
    MediaPlugin* plugin = nullptr;
};

void TestDiscsPlugin::initTestCase()
{
    fixture.setUp(QStringLiteral("discs"));
    plugin = fixture.plugin;
    db = fixture.db.get();
}

void TestDiscsPlugin::cleanupTestCase()
{
    fixture.tearDown();
}

VSqlInit* TestDiscsPlugin::schemaOf(VSetupWizardObject* wizard) const
{
    VSetupWizardDB* step = qobject_cast<VSetupWizardDB*>(wizard);
    return step ? step->schema() : nullptr;
}

void TestDiscsPlugin::acceptedByBothInterfaces()
{
    QObject* object = plugin;
    // qt_metacast() is asked by interface id and compares the string exactly, version included, so
    // a changed version in either id makes this fail. It returns null for an id the object does
    // not know.
    QVERIFY(object->qt_metacast("Sorvanite.MediaPlugin/0.4.0"));
    QVERIFY(object->qt_metacast("Sorvanite.SorvanitePlugin/0.4.0"));
    QVERIFY(object->inherits("CDs"));
    QCOMPARE(object->property("name").toString(), QStringLiteral("Music"));
    QVERIFY(object->property("icon").value<QIcon>().isNull());
    QVERIFY(!object->property("description").toString().isEmpty());
    QCOMPARE(plugin->settingsModelItem(), nullptr);

    // A second load hands out the same object.
    QList<VModuleListWidgetItem*> protocol;
    // The loader fills the protocol list with items that nobody else takes here, so they are
    // deleted right after the call. Only the returned plug-ins matter.
    const QList<MediaPlugin*> again = VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
    qDeleteAll(protocol);
    // Comparing whole lists checks two things: the object is the one the fixture already holds,
    // and no other media plug-in is found in the directory.
    QCOMPARE(again, QList<MediaPlugin*>() << plugin);
}

void TestDiscsPlugin::initiateOffersDeviceMenuEntry()
{
    qRegisterMetaType<QAction*>();
    // The signal is emitted during initiate(), so the spy must be connected first. Its arguments
    // are the action and two names that are compared as plain strings below.
    QSignalSpy added(plugin, SIGNAL(addAction(QAction*, QString, QString)));
    QVERIFY(plugin->initiate());
    QCOMPARE(added.size(), 1);
    QAction* action = added.at(0).at(0).value<QAction*>();
    QVERIFY(action);
    QCOMPARE(action->objectName(), QStringLiteral("editDevicesAction"));
    QCOMPARE(action->text(), QStringLiteral("Music Devices"));
    // The plug-in is the parent and therefore owns the action; whoever receives the signal must
    // not delete it.
    QCOMPARE(action->parent(), static_cast<QObject*>(plugin));
    QCOMPARE(added.at(0).at(1).toString(), QStringLiteral("fileMenu"));
    QCOMPARE(added.at(0).at(2).toString(), QStringLiteral("fileMenuSeperatorBeforeExit"));
    QVERIFY(plugin->unload());
}

void TestDiscsPlugin::factories_data()
{
    // Empty class names mean that the factories must return null for the key. The attribute list
    // then has to be empty too, and the key must not count as supported.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("mediumClass");
    QTest::addColumn<QString>("modelClass");
    QTest::addColumn<bool>("searchForm");
    QTest::addColumn<QStringList>("attributes");

    // The order of the attributes matters as well as their names, since discListHidesTrackColumn()
    // uses an attribute's position as the column number in the view.
    QTest::newRow("disc") << "musicdevice" << "CD" << "CDsModel" << true
                          << QStringList{ "source", "title", "persons", "manufacturer", "pubDate", "discs", "min",
                                          "device", "track", "listPrice", "listPriceCurrency", "description", "owner" };
    QTest::newRow("track") << "track" << "Track" << "TracksModel" << false
                           << QStringList{ "source", "title", "persons", "length", "owner" };
    // Keys are case-sensitive: "Track" is the displayed name and not the key "track", so nothing
    // is created for it.
    QTest::newRow("other case") << "Track" << QString() << QString() << false << QStringList();
    QTest::newRow("unknown") << "book" << QString() << QString() << false << QStringList();
    QTest::newRow("empty") << QString() << QString() << QString() << false << QStringList();
}

void TestDiscsPlugin::factories()
{
    QFETCH(QString, key);
    QFETCH(QString, mediumClass);
    QFETCH(QString, modelClass);
    QFETCH(bool, searchForm);
    QFETCH(QStringList, attributes);

    // A missing medium is turned into an empty class name, so supported and unsupported keys go
    // through the same comparison.
    std::unique_ptr<Medium> medium(plugin->newMedium(key, nullptr));
    QCOMPARE(medium ? QString::fromLatin1(medium->metaObject()->className()) : QString(), mediumClass);
    if (medium)
        QCOMPARE(medium->group(), key);

    std::unique_ptr<MediaModel> model(plugin->newModel(key, nullptr));
    QCOMPARE(model ? QString::fromLatin1(model->metaObject()->className()) : QString(), modelClass);
    if (model) {
        QCOMPARE(model->parent(), static_cast<QObject*>(plugin));
        // An empty model of the same class, for the result table.
        std::unique_ptr<MediaModel> empty(model->createNewModel());
        QCOMPARE(QString::fromLatin1(empty->metaObject()->className()), modelClass);
        // The plug-in was the model's parent up to here. Detaching the model leaves the unique_ptr
        // as its only owner.
        model->setParent(nullptr);
    }

    std::unique_ptr<SearchDetailsWidget> form(plugin->searchWidget(key));
    QCOMPARE(bool(form), searchForm);
    if (form) {
        // The form comes without a parent, so the caller has to delete it, which the unique_ptr
        // does.
        QCOMPARE(form->parent(), nullptr);
        QCOMPARE(form->searchTable(), QStringLiteral("cds_viewcds"));
    }

    QCOMPARE(plugin->supportedAttributes(key), attributes);
    // A key is supported exactly when newMedium() creates something for it; this line keeps the
    // two answers in step.
    QCOMPARE(plugin->isSupportedMaterialType(key), !mediumClass.isEmpty());
}

void TestDiscsPlugin::newMediumKeepsThread()
{
    // The thread is never started. Only its address matters, which the medium must hand back
    // unchanged.
    VQueryThread thread;
    std::unique_ptr<Medium> track(plugin->newMedium(QStringLiteral("track"), &thread));
    QVERIFY(track);
    QCOMPARE(track->queryThread(), &thread);
    QCOMPARE(track->table(), QStringLiteral("cds_viewtracks"));
    // The track is released while the thread it points to still exists.
    track.reset();
}

void TestDiscsPlugin::typeNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("names");

    // The first string is the displayed name and the second the description. Only the first is
    // used for the way back to the key.
    QTest::newRow("disc") << "musicdevice" << QStringList{ "Music Device", "All medias where music is stored on" };
    QTest::newRow("track") << "track" << QStringList{ "Track", "A single track" };
    QTest::newRow("unknown") << "Audio CD" << QStringList();
}

void TestDiscsPlugin::typeNames()
{
    QFETCH(QString, key);
    QFETCH(QStringList, names);

    QCOMPARE(plugin->supportedMaterialTypes(), (QStringList{ "musicdevice", "track" }));
    QCOMPARE(plugin->translateMaterialType(key), names);
    if (!names.isEmpty())
        QCOMPARE(plugin->untranslateMaterialType(names.first()), key);
    // The reverse lookup accepts displayed names, not keys. For "track" this also depends on case,
    // as "Track" maps to the key while "track" must give a null string.
    QVERIFY(plugin->untranslateMaterialType(key).isNull());
}

void TestDiscsPlugin::wizardObjectsAreIndependent()
{
    // Each call must create a new object that belongs to the caller, with a schema of its own.
    std::unique_ptr<VSetupWizardObject> first(plugin->wizardObject());
    std::unique_ptr<VSetupWizardObject> second(plugin->wizardObject());
    QVERIFY(first && second && first != second);
    VSqlInit* one = schemaOf(first.get());
    VSqlInit* two = schemaOf(second.get());
    QVERIFY(one && two && one != two);
    QCOMPARE(one->objectName(), QStringLiteral("CDsDB"));
    // Deleting the first object and then reading from the second schema shows that neither depends
    // on the other.
    first.reset();
    QCOMPARE(two->objectName(), QStringLiteral("CDsDB"));
}

void TestDiscsPlugin::typeNamesFollowLanguage()
{
    GermanTypes german;
    QVERIFY(QCoreApplication::installTranslator(&german));
    // Both lookups run while the translator is installed. The German name must lead to the key and
    // the English one must no longer match, so the names have to be translated at the time of the
    // call and not kept from an earlier one.
    const QString translated = plugin->untranslateMaterialType(QStringLiteral("Tontr\u00e4ger"));
    const QString old = plugin->untranslateMaterialType(QStringLiteral("Music Device"));
    // The translator is removed before the comparisons, because a failing QCOMPARE leaves the
    // function at once.
    QCoreApplication::removeTranslator(&german);
    QCOMPARE(translated, QStringLiteral("musicdevice"));
    QVERIFY(old.isNull());
}

void TestDiscsPlugin::discListHidesTrackColumn()
{
    std::unique_ptr<MediaModel> model(plugin->newModel(QStringLiteral("musicdevice"), nullptr));
    model->setParent(nullptr);
    QTableView view;
    model->configureView(&view);
    // The positions in the attribute list serve as column numbers: with the list expected in
    // factories_data(), track is column 8 and owner is column 12.
    const int track = plugin->supportedAttributes(QStringLiteral("musicdevice")).indexOf(QStringLiteral("track"));
    const int owner = plugin->supportedAttributes(QStringLiteral("musicdevice")).indexOf(QStringLiteral("owner"));
    QVERIFY(view.isColumnHidden(track));
    QVERIFY(!view.isColumnHidden(owner));
    QVERIFY(view.itemDelegateForColumn(owner));
    QVERIFY(view.itemDelegateForColumn(owner)->inherits("DelegateUser"));
    // Only the owner gets a delegate of its own.
    for (int column = 0; column < model->columnCount(); ++column) {
        if (column != owner)
            QCOMPARE(view.itemDelegateForColumn(column), nullptr);
    }
}

void TestDiscsPlugin::schemaTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("indexes");

    // All five tables declare the same id column, so it is written once. The strings are compared
    // in full, which means that a changed width, null rule or default fails the test.
    const QString id = QStringLiteral("id int(10) unsigned NOT NULL auto_increment");
    // The index entry "name(10)" stands for an index on the first ten characters of the name, not
    // on all fifty.
    QTest::newRow("devices") << "cds_devices"
                             << QStringList{ id, "name varchar(50) NOT NULL", "description varchar(500) NULL" }
                             << QStringList{ "name(10)" };
    QTest::newRow("cds") << "cds_cds"
                         << QStringList{ id, "materialsId int(10) unsigned NOT NULL", "discs int(10) unsigned NULL",
                                         "publicationDate date NULL", "devicesId int(10) unsigned NULL",
                                         "isLP tinyint(1) NOT NULL DEFAULT 0" }
                         << QStringList{ "devicesId", "materialsId" };
    QTest::newRow("tracks") << "cds_tracks"
                            << QStringList{ id, "materialsId int(10) unsigned NOT NULL", "length time NULL" }
                            << QStringList{ "materialsId" };
    QTest::newRow("ondisc") << "cds_ondisc"
                            << QStringList{ id, "materialhasmaterialsId int(10) unsigned NOT NULL",
                                            "disc int(2) unsigned NULL", "side varchar(1) NULL",
                                            "number int(3) unsigned NULL DEFAULT 0" }
                            << QStringList{ "disc", "materialhasmaterialsId", "number" };
    QTest::newRow("trackhastracks") << "cds_trackhastracks"
                                    << QStringList{ id, "materialhasmaterialsId int(10) unsigned NOT NULL",
                                                    "number int(3) unsigned NULL DEFAULT 0" }
                                    << QStringList{ "materialhasmaterialsId" };
}

void TestDiscsPlugin::schemaTables()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, indexes);

    // Columns are expected in the order of the table, while the index names are listed
    // alphabetically, as with "devicesId" before "materialsId" for cds_cds.
    QCOMPARE(columnsOf(db->admin(), table), columns);
    QCOMPARE(indexesOf(db->admin(), table), indexes);
}

void TestDiscsPlugin::schemaForeignKeys()
{
    // Each key is written as "column->table.column". The expected list starts with devicesId
    // although the table has materialsId first.
    QCOMPARE(foreignKeysOf(db->admin(), QStringLiteral("cds_cds")),
             (QStringList{ "devicesId->cds_devices.id", "materialsId->sorvanite_materials.id" }));
    QCOMPARE(foreignKeysOf(db->admin(), QStringLiteral("cds_tracks")),
             QStringList{ "materialsId->sorvanite_materials.id" });
    // Both link tables hang on the row that ties two materials together, not on a material itself.
    for (const char* table : { "cds_ondisc", "cds_trackhastracks" })
        QCOMPARE(foreignKeysOf(db->admin(), QLatin1String(table)),
                 QStringList{ "materialhasmaterialsId->sorvanite_materialhasmaterials.id" });
}

void TestDiscsPlugin::schemaDefaultRows()
{
    // Ordering by id pins the positions as well as the texts. Other tests count on them, for
    // example on id 2 being LP.
    QCOMPARE(joined(rows(db->admin(), QStringLiteral("SELECT name, description FROM cds_devices ORDER BY id"))),
             (QStringList{ "CD|Compact Disc", "LP|Long-Playing record", "DVD|Digital Versatile Disc" }));
    QCOMPARE(column(db->admin(), QStringLiteral("SELECT name FROM sorvanite_materialtypes ORDER BY id")),
             (QStringList{ "musicdevice", "track" }));
    QCOMPARE(joined(rows(db->admin(), QStringLiteral("SELECT name, description FROM sorvanite_materialpersonsroles"))),
             QStringList{ "Artist|The artist which performs an track" });
}

// The inserts run from the rows referred to towards those that refer to them, so that the foreign
// keys hold: users and materials come first, then ownership, then the disc and the track. Two
// media with two owners each make four ownership rows, hence two rows in each view.
void TestDiscsPlugin::schemaViewsReadDiscsAndTracks()
{
    // One disc and one track, each owned by two users: the views give a row
    // per medium and owner with the plug-in's own columns.
    for (const char* sql :
         { "INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES (1, 'A', 'A', 'a', ''),"
           " (2, 'B', 'B', 'b', '')",
           "INSERT INTO sorvanite_materials (id, materialtypesId, title) VALUES (1, 1, 'Disc'), (2, 2, 'Song')",
           "INSERT INTO sorvanite_userownmaterials (materialsId, usersId) VALUES (1, 1), (1, 2), (2, 1), (2, 2)",
           "INSERT INTO cds_cds (materialsId, discs, publicationDate, devicesId, isLP) VALUES (1, 2, '1995-03-01', 2, 1)",
           "INSERT INTO cds_tracks (materialsId, length) VALUES (2, '00:03:15')" })
        QVERIFY(db->exec(QString::fromLatin1(sql)));
    // The two rows are identical because usersId is used for sorting but not selected.
    QCOMPARE(joined(rows(db->admin(), QStringLiteral("SELECT id, title, discs, publicationDate, devicesId, isLP "
                                                     "FROM cds_viewcds ORDER BY usersId"))),
             (QStringList{ "1|Disc|2|1995-03-01|2|1", "1|Disc|2|1995-03-01|2|1" }));
    // The expected id 2 is the one given to the song in sorvanite_materials; the insert into
    // cds_tracks names no id of its own.
    QCOMPARE(joined(rows(db->admin(), QStringLiteral("SELECT id, title, length FROM cds_viewtracks"))),
             (QStringList{ "2|Song|00:03:15", "2|Song|00:03:15" }));
    // The rows go in the opposite direction, referring tables first. Only users 1 and 2 are
    // deleted, so that other users in the table stay.
    for (const char* sql : { "DELETE FROM cds_cds", "DELETE FROM cds_tracks", "DELETE FROM sorvanite_userownmaterials",
                             "DELETE FROM sorvanite_materials", "DELETE FROM sorvanite_users WHERE id IN (1, 2)" })
        QVERIFY(db->exec(QString::fromLatin1(sql)));
}

void TestDiscsPlugin::applyingAgainChangesNothing()
{
    // Taken before the schema is touched, so that the same call after apply() shows whether
    // anything moved.
    const QString before = snapshot(db->admin());
    std::unique_ptr<VSetupWizardObject> wizard(plugin->wizardObject());
    VSqlInit* schema = schemaOf(wizard.get());
    QVERIFY(schema);
    // The status has to be Current before apply() runs; otherwise the test would exercise an
    // update and not a repeated run.
    QCOMPARE(schema->status(), VSqlInit::Current);
    QString err;
    // On failure the text that apply() left in err becomes the test's message.
    QVERIFY2(schema->apply(err), qPrintable(err));
    QCOMPARE(snapshot(db->admin()), before);
}

QTEST_MAIN(TestDiscsPlugin)
#include "tst_discsplugin.moc"
