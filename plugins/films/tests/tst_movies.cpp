// The movie plug-in as the application sees it: loaded from "./plugins" by
// its interface id, its material type, factories and menu entry, and the
// schema it hands to the set-up wizard.

#include "moviefixture.h"

#include <schemachecks.h>

#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/searchdetailswidget.h"
#include <vquerythread.h>

#include <QAction>
#include <QSignalSpy>
#include <QTranslator>

using namespace SchemaChecks;

namespace {

// Answers only in the contexts the plug-in's texts belong to, so a text
// translated in the wrong context shows.
class GermanTranslator : public QTranslator
{
public:
    // An empty translator is refused by installTranslator, and a QTranslator without a loaded file
    // counts as empty, so this has to answer false.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // Context and source text form one key: the text Movie is known in the context Movie,
        // while the same text asked for in the context Movies finds nothing.
        const QString key = QLatin1String(context) + QLatin1Char('/') + QLatin1String(sourceText);
        if (key == QLatin1String("Movie/Movie"))
            return QStringLiteral("Film");
        if (key == QLatin1String("Movies/Movies"))
            return QStringLiteral("Filme");
        if (key == QLatin1String("Movies/Movie Devices"))
            return QStringLiteral("Filmgeräte");
        // A null string tells Qt that there is no translation here, so the untranslated source
        // text comes back and the comparison with the German text fails.
        return QString();
    }
};

}

// Runs every check on one plug-in object and one database, both held by the fixture from
// initTestCase to cleanupTestCase. Qt Test calls the slots in the order of their declaration, and
// the schema tests at the end depend on that order.
class TestMovies : public QObject
{
    Q_OBJECT

private:
    MovieTest::Fixture fixture;
    // Casts across from the plug-in interface to the QObject behind it, which gives access to the
    // meta-object, properties and signals. The result is null if the object is no QObject;
    // identity checks that first.
    QObject* object() const { return dynamic_cast<QObject*>(fixture.plugin); }
    QSqlDatabase db() const { return fixture.db->admin(); }

private slots:
    void initTestCase() { fixture.setUp(QStringLiteral("movies"), false); }
    void cleanupTestCase() { fixture.tearDown(); }

    void identity();
    void materialType();
    void translatedType();
    void factories_data();
    void factories();
    void newMediumHasThread();
    void searchFormForAnyKey();
    void menuEntry();
    void wizardObjectsAreIndependent();

    // Has to stay ahead of the two tests below: it expects a database without the movie type, and
    // applying the schema adds that type for good. viewJoinsMaterials in turn reads the view the
    // schema has created by then.
    void schemaOnEmptyCatalogue();
    void secondApplyChangesNothing();
    void viewJoinsMaterials();
};

void TestMovies::identity()
{
    QObject* plugin = object();
    QVERIFY(plugin);
    QCOMPARE(plugin->metaObject()->className(), "Movies");
    // qt_metacast knows the class name and the interface ids declared for the class, and returns
    // null for others. The version is part of the id, so a changed version number makes these
    // lines fail.
    QVERIFY(plugin->qt_metacast("Sorvanite.MediaPlugin/0.4.0"));
    QVERIFY(plugin->qt_metacast("Sorvanite.SorvanitePlugin/0.4.0"));
    QVERIFY(plugin->qt_metacast("Movies"));
    QVERIFY(!plugin->qt_metacast("Sorvanite.SearchPlugin/0.4.0"));
    QCOMPARE(plugin->property("name").toString(), QStringLiteral("Movie"));
    QCOMPARE(plugin->property("description").toString(), QStringLiteral("Plugin is able to handle media Movies"));
    QVERIFY(fixture.plugin->icon().isNull());
    QVERIFY(!fixture.plugin->settingsModelItem());
    // The following tests go on using this object, so unload must report success and still leave
    // it alive.
    QVERIFY(fixture.plugin->unload());
    // One object per process, however often the file is loaded.
    QCOMPARE(VPluginLoader<MediaPlugin>::doLoadPlugin(QStringLiteral("plugins/libfilms.so"), nullptr), fixture.plugin);
}

void TestMovies::materialType()
{
    MediaPlugin* plugin = fixture.plugin;
    QCOMPARE(plugin->supportedMaterialTypes(), QStringList{ QStringLiteral("movie") });
    QVERIFY(plugin->isSupportedMaterialType(QStringLiteral("movie")));
    // Keys are compared with their case: movie is the key, Movie is its English display name.
    QVERIFY(!plugin->isSupportedMaterialType(QStringLiteral("Movie")));
    QVERIFY(!plugin->isSupportedMaterialType(QString()));
    // The list holds the singular first and the plural second; a key of another plug-in gives an
    // empty list.
    QCOMPARE(plugin->translateMaterialType(QStringLiteral("movie")),
             (QStringList{ QStringLiteral("Movie"), QStringLiteral("Movies") }));
    QVERIFY(plugin->translateMaterialType(QStringLiteral("book")).isEmpty());
    QCOMPARE(plugin->untranslateMaterialType(QStringLiteral("Movie")), QStringLiteral("movie"));
    // The key is not a display name.
    QVERIFY(plugin->untranslateMaterialType(QStringLiteral("movie")).isNull());
}

void TestMovies::translatedType()
{
    // The plug-in was loaded before this translator existed, so German answers show that display
    // names are translated at each call and not once at loading. All answers are collected before
    // the translator is removed, and compared afterwards.
    GermanTranslator german;
    QVERIFY(QCoreApplication::installTranslator(&german));
    MediaPlugin* plugin = fixture.plugin;
    const QStringList texts = plugin->translateMaterialType(QStringLiteral("movie"));
    const QString fromGerman = plugin->untranslateMaterialType(QStringLiteral("Film"));
    const QString fromEnglish = plugin->untranslateMaterialType(QStringLiteral("Movie"));
    QCoreApplication::removeTranslator(&german);

    QCOMPARE(texts, (QStringList{ QStringLiteral("Film"), QStringLiteral("Filme") }));
    QCOMPARE(fromGerman, QStringLiteral("movie"));
    // The way back from name to key knows the names of the current language: under German, Film
    // leads to movie and Movie leads nowhere.
    QVERIFY(fromEnglish.isNull());
}

void TestMovies::factories_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("handled");
    QTest::newRow("movie") << "movie" << true;
    QTest::newRow("display name") << "Movie" << false;
    QTest::newRow("other type") << "book" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMovies::factories()
{
    QFETCH(QString, key);
    QFETCH(bool, handled);
    MediaPlugin* plugin = fixture.plugin;

    // The factories hand over ownership and return null for a key they do not handle. The null
    // second argument leaves the object without a query thread.
    std::unique_ptr<Medium> medium(plugin->newMedium(key, nullptr));
    QCOMPARE(bool(medium), handled);
    std::unique_ptr<MediaModel> model(plugin->newModel(key, nullptr));
    QCOMPARE(bool(model), handled);
    const QStringList attributes = plugin->supportedAttributes(key);
    // For the unhandled rows medium and model are null, so the test has to end before they are
    // used below.
    if (!handled) {
        QVERIFY(attributes.isEmpty());
        return;
    }
    QCOMPARE(medium->metaObject()->className(), "Movie");
    QCOMPARE(medium->group(), QStringLiteral("movie"));
    QCOMPARE(medium->name(), QStringLiteral("Movie"));
    QCOMPARE(medium->table(), QStringLiteral("movies_viewmovies"));
    QCOMPARE(model->metaObject()->className(), "MoviesModel");
    // The item model's own parent(QModelIndex) hides QObject::parent, hence the qualified call.
    // The model is a child of the plug-in, yet may be deleted earlier: a deleted child takes
    // itself off its parent's list.
    QCOMPARE(model->QObject::parent(), object());
    QCOMPARE(attributes,
             (QStringList{ "source", "title", "persons", "manufacturer", "genre", "pubDate", "min", "device",
                           "listPrice", "listPriceCurrency", "description", "owner" }));
    // A new model of the same class, made through the meta-object.
    std::unique_ptr<MediaModel> another(model->createNewModel());
    QCOMPARE(another->metaObject()->className(), "MoviesModel");
    std::unique_ptr<Medium> made(model->newMedium());
    QCOMPARE(made->metaObject()->className(), "Movie");
}

void TestMovies::newMediumHasThread()
{
    // Declared before the medium so that it outlives it, also when a check fails and returns
    // early. The thread is not started; the pointer alone is compared.
    VQueryThread thread;
    std::unique_ptr<Medium> medium(fixture.plugin->newMedium(QStringLiteral("movie"), &thread));
    QVERIFY(medium);
    QCOMPARE(medium->queryThread(), &thread);
    medium.reset();
}

void TestMovies::searchFormForAnyKey()
{
    // Callers ask isSupportedMaterialType first; the form does not look at the key.
    for (const QString& key : { QStringLiteral("movie"), QStringLiteral("book") }) {
        std::unique_ptr<SearchDetailsWidget> form(fixture.plugin->searchWidget(key));
        QVERIFY(form);
        // Without a parent, the form belongs to the caller alone, which is why the unique_ptr may
        // delete it.
        QVERIFY(!form->parent());
        QCOMPARE(form->metaObject()->className(), "MovieSearchWidget");
        QCOMPARE(form->searchTable(), QStringLiteral("movies_viewmovies"));
    }
}

void TestMovies::menuEntry()
{
    GermanTranslator german;
    QVERIFY(QCoreApplication::installTranslator(&german));
    // The spy stores signal arguments as QVariant, so the pointer type has to be known to the
    // meta-type system before the signal is recorded.
    qRegisterMetaType<QAction*>();
    // The signal is reached through a plain QObject, which takes the string form of the
    // connection; isValid shows whether the signature was found. The spy must exist before
    // initiate, which emits the signal during the call.
    QSignalSpy added(object(), SIGNAL(addAction(QAction*, QString, QString)));
    QVERIFY(added.isValid());
    const bool initiated = fixture.plugin->initiate();
    QCoreApplication::removeTranslator(&german);
    QVERIFY(initiated);
    QCOMPARE(added.count(), 1);
    auto* action = added.first().at(0).value<QAction*>();
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("Filmgeräte"));
    QCOMPARE(action->objectName(), QStringLiteral("editDevicesAction"));
    // The plug-in owns the action, so the test does not delete it.
    QCOMPARE(action->parent(), object());
    QCOMPARE(added.first().at(1).toString(), QStringLiteral("fileMenu"));
    QCOMPARE(added.first().at(2).toString(), QStringLiteral("fileMenuSeperatorBeforeExit"));
}

void TestMovies::wizardObjectsAreIndependent()
{
    // Both objects live at the same time, so different addresses really mean different objects and
    // different schemas.
    std::unique_ptr<VSetupWizardObject> first(fixture.plugin->wizardObject());
    std::unique_ptr<VSetupWizardObject> second(fixture.plugin->wizardObject());
    auto* a = qobject_cast<VSetupWizardDB*>(first.get());
    auto* b = qobject_cast<VSetupWizardDB*>(second.get());
    QVERIFY(a && b);
    QVERIFY(a != b);
    QVERIFY(a->schema() && b->schema());
    QVERIFY(a->schema() != b->schema());
    QCOMPARE(a->schema()->objectName(), QStringLiteral("MoviesDB"));
    QCOMPARE(a->parent(), object());
    QCOMPARE(a->schema()->label(), QStringLiteral("movies"));
    QCOMPARE(a->schema()->displayName(), QStringLiteral("Movie"));
    QCOMPARE(a->schema()->version(), 5);
}

void TestMovies::schemaOnEmptyCatalogue()
{
    // The core schema alone holds no movie type yet.
    QCOMPARE(fixture.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialtypes WHERE name='movie'")), 0);
    QString error;
    QVERIFY2(fixture.applyPluginSchema(error), qPrintable(error));

    QCOMPARE(columnsOf(db(), QStringLiteral("movies_devices")),
             (QStringList{ "id int(10) unsigned NOT NULL auto_increment", "name varchar(50) NOT NULL",
                           "description varchar(500) NULL" }));
    // The index covers the first 10 characters of the name, not all 50.
    QCOMPARE(indexesOf(db(), QStringLiteral("movies_devices")), QStringList{ "name(10)" });
    QCOMPARE(columnsOf(db(), QStringLiteral("movies_movies")),
             (QStringList{ "id int(10) unsigned NOT NULL auto_increment", "materialsId int(10) unsigned NOT NULL",
                           "publicationDate date NULL", "devicesId int(10) unsigned NULL" }));
    QCOMPARE(foreignKeysOf(db(), QStringLiteral("movies_movies")),
             (QStringList{ "devicesId->movies_devices.id", "materialsId->sorvanite_materials.id" }));

    // Ordering by id also fixes the order of insertion: DVD comes before File.
    QCOMPARE(joined(rows(db(), QStringLiteral("SELECT name, description FROM movies_devices ORDER BY id"))),
             (QStringList{ "DVD|Digital Versatile Disc", "File|File on HDD" }));
    QCOMPARE(column(db(), QStringLiteral("SELECT name FROM sorvanite_materialtypes WHERE name='movie'")),
             QStringList{ "movie" });
    QCOMPARE(joined(rows(db(), QStringLiteral("SELECT name, description FROM sorvanite_materialpersonsroles "
                                              "WHERE name IN ('Actor', 'Director') ORDER BY id"))),
             (QStringList{ "Actor|The artist who perfoms in the movie", "Director|The director of the movie" }));
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT version FROM dbmoduleversions WHERE module='movies'")).toInt(), 5);
}

void TestMovies::secondApplyChangesNothing()
{
    QString error;
    // Applying the schema here first makes the snapshot one of a complete schema, whether or not
    // the test above has run.
    QVERIFY2(fixture.applyPluginSchema(error), qPrintable(error));
    const QString before = snapshot(db());
    QVERIFY2(fixture.applyPluginSchema(error), qPrintable(error));
    QCOMPARE(snapshot(db()), before);
}

void TestMovies::viewJoinsMaterials()
{
    // One row per movie and owner, with every column of the core view.
    QSqlQuery query(db());
    // LIMIT 0 fetches no rows but still describes the columns. Reading the core view at run time
    // means that a column added there is expected in the movie view as well.
    QVERIFY(query.exec(QStringLiteral("SELECT * FROM viewmaterials LIMIT 0")));
    QStringList expected;
    for (int i = 0; i < query.record().count(); ++i)
        expected << query.record().fieldName(i);
    // The two movie columns follow the core columns, and the list comparison checks this order
    // too.
    expected << "publicationDate" << "devicesId";
    QVERIFY(query.exec(QStringLiteral("SELECT * FROM movies_viewmovies LIMIT 0")));
    QStringList actual;
    for (int i = 0; i < query.record().count(); ++i)
        actual << query.record().fieldName(i);
    QCOMPARE(actual, expected);
}

QTEST_MAIN(TestMovies)
#include "tst_movies.moc"
