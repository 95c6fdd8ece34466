#ifndef DISCSFIXTURE_H
#define DISCSFIXTURE_H

// A database with the core and the disc schema, the logged-in user (id 7),
// genre 1 "Rock", manufacturer 1 "Acme", and the disc plug-in loaded from a
// runtime tree.

#include <pluginfixture.h>

#include <QtTest>
#include "testpaths.h"

namespace DiscsTest {

const QString PluginFile = SorvTest::runtimePath("/plugins/libdiscs.so");

class Fixture : public SorvTest::PluginFixture
{
public:
    void setUp(const QString& tag)
    {
        settings = std::make_unique<SorvTest::SettingsSandbox>();
        QString err;
        QVERIFY2(enterTree(PluginFile, err), qPrintable(err));
        QVERIFY2(createCoreDatabase(tag, err), qPrintable(err));
        QVERIFY2(loadPlugin(err), qPrintable(err));
        QVERIFY2(applyPluginSchema(err), qPrintable(err));

        QVERIFY(addLoggedInUser(7));
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Rock')")));
        QVERIFY(SorvTest::seedManufacturers(*db));
    }

    // Empties the media and their link tables.
    void clearMedia()
    {
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
        for (const char* table : { "cds_ondisc", "cds_trackhastracks", "cds_cds", "cds_tracks",
                                   "sorvanite_materialhasmaterials", "sorvanite_materialhaspersons",
                                   "sorvanite_materialpersons", "sorvanite_userownmaterials", "sorvanite_materials" })
            QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    }

    int count(const QString& table) const
    {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    }
};

}

#endif
