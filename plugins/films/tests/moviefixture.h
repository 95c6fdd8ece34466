#ifndef MOVIEFIXTURE_H
#define MOVIEFIXTURE_H

// A database with the core schema and the movie plug-in's schema, and a
// runtime tree whose "./plugins" holds the built movie plug-in.

#include <pluginfixture.h>

#include "model/medium.h"
#include "testpaths.h"

#include <QtTest>

namespace MovieTest {

const unsigned Me = 7;

const QString PluginFile = SorvTest::runtimePath("/plugins/libfilms.so");

class Fixture : public SorvTest::PluginFixture
{
public:
    // From initTestCase; withMovieSchema false leaves only the core schema.
    void setUp(const QString& tag, bool withMovieSchema = true)
    {
        settings = std::make_unique<SorvTest::SettingsSandbox>();
        QString error;
        QVERIFY2(createCoreDatabase(tag, error), qPrintable(error));
        QVERIFY2(enterTree(PluginFile, error), qPrintable(error));
        QVERIFY2(loadPlugin(error), qPrintable(error));
        if (withMovieSchema)
            QVERIFY2(applyPluginSchema(error), qPrintable(error));
    }

    int count(const QString& sql) const { return db->scalar(sql).toInt(); }

    // From init: no media, the logged-in user (id 7), genre 1 "Drama" and
    // studio 1 "Acme"; the device catalogue as the schema leaves it
    // (1 "DVD", 2 "File").
    void reset()
    {
        db->configureDefault();
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
        for (const char* table : { "movies_movies", "movies_devices", "sorvanite_users", "sorvanite_materials",
                                   "sorvanite_userownmaterials", "sorvanite_genres", "sorvanite_manufacturers",
                                   "sorvanite_materialhaspersons", "sorvanite_materialpersons" })
            QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
        QVERIFY(db->exec(QStringLiteral("INSERT INTO movies_devices (id, name, description) VALUES"
                                        " (1, 'DVD', 'Digital Versatile Disc'), (2, 'File', 'File on HDD')")));
        QVERIFY(addLoggedInUser(Me));
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Drama')")));
        QVERIFY(SorvTest::seedManufacturers(*db));
    }

    // A movie ready to store: title, studio, genre, and the device when given.
    Medium* newMovie(const QString& title, const QVariant& device = QVariant(), VQueryThread* thread = nullptr) const
    {
        Medium* movie = plugin->newMedium(QStringLiteral("movie"), thread);
        if (!movie)
            return nullptr;
        movie->setTitle(title);
        movie->setManufacturer(1, true);
        movie->setGenre(1, true);
        if (device.isValid())
            movie->setValue(QStringLiteral("device"), device);
        return movie;
    }
};

}

#endif
