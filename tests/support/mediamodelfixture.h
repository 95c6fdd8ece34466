#ifndef SORVTEST_MEDIAMODELFIXTURE_H
#define SORVTEST_MEDIAMODELFIXTURE_H

// A catalogue for media-model tests: a database with the core schema, the
// logged-in user (id 7) and another user (id 8), the material types of the
// test media plug-in, and a runtime tree whose "./plugins" holds that plug-in.

#include "part/dbinit.h"
#include <pluginfixture.h>
#include <querythreads.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include "model/mediaplugin.h"
#include "model/searchplugin.h"
#include "model/vpluginloader.h"
#include <testpaths.h>

#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace MediaTest {

const unsigned Me = 7;
const unsigned Other = 8;
enum Type { Book = 1, Track = 2, Broken = 3 };

const QString MediaPluginFile = SorvTest::testPluginPath("/mediamodel/media/libmediatest_media.so");
const QString SearchPluginDir = SorvTest::testPluginPath("/mediamodel/search");

class Catalogue : public SorvTest::PluginFixture
{
public:
    // Call from initTestCase.
    void setUp(const QString& tag)
    {
        settings = std::make_unique<SorvTest::SettingsSandbox>();
        QString err;
        QVERIFY2(createCoreDatabase(tag, err), qPrintable(err));
        QVERIFY2(enterTree(MediaPluginFile, err), qPrintable(err));
    }

    // Call from init: an empty catalogue with the two users and the types.
    void reset()
    {
        QVERIFY(db);
        db->configureDefault();
        settings->clear();
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
        for (const char* table : { "sorvanite_users", "sorvanite_materialtypes", "sorvanite_materials",
                                   "sorvanite_userownmaterials", "sorvanite_materialhasmaterials",
                                   "sorvanite_projects", "sorvanite_projectscollection", "sorvanite_gifts",
                                   "sorvanite_materialhaskeywords", "sorvanite_materialhasfiles",
                                   "sorvanite_materialhasmins", "sorvanite_materialhaspersons" })
            QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
        const QString me = VSqlDatabase::database().userName();
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES"
                                        " (%1, 'Me', 'I', '%2', ''), (%3, 'Other', 'O', 'other', '')")
                             .arg(Me).arg(me).arg(Other)));
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materialtypes (id, name) VALUES"
                                        " (1, 'testbook'), (2, 'testtrack'), (3, 'testbroken')")));
    }

    // Call from init of editor tests, after reset(): also empties the
    // catalogues and link tables the editor writes, and seeds genre 1
    // "Rock", manufacturers 1 "Acme" and 2 "Beta", roles 1 "Author" and
    // 2 "Artist", the persons 1 "Miller, Anna" and 2 "Smith, Bob" and the
    // keyword "JAZZ".
    void resetEditorTables()
    {
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
        for (const char* table : { "sorvanite_genres", "sorvanite_manufacturers", "sorvanite_manufacturersmins",
                                   "sorvanite_materialpersons", "sorvanite_materialpersonsroles",
                                   "sorvanite_keywords", "sorvanite_loanedmaterials" })
            QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
        for (const char* sql :
             { "INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Rock')",
               "INSERT INTO sorvanite_materialpersonsroles (id, name) VALUES (1, 'Author'), (2, 'Artist')",
               "INSERT INTO sorvanite_materialpersons (id, name, givenName) VALUES (1, 'Miller', 'Anna'),"
               " (2, 'Smith', 'Bob')",
               "INSERT INTO sorvanite_keywords (id, keyword) VALUES (1, 'JAZZ')" })
            QVERIFY(db->exec(QString::fromUtf8(sql)));
        QVERIFY(SorvTest::seedManufacturers(*db, { QStringLiteral("Beta") }));
    }

    // A user row that logs in with an account of its own on the private
    // server; returns the login (empty on failure). loginAs() then makes it
    // the current user of the default connection.
    QString addLoginUser(unsigned id, const QString& name, const QString& tag) const
    {
        const QString login = db->addAccount(tag);
        if (login.isEmpty())
            return login;
        if (!db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                     " VALUES (%1, '%2', '%2', '%3', '')")
                          .arg(id).arg(name, login)))
            return QString();
        return login;
    }
    void loginAs(const QString& login) const { db->configureDefault(login); }

    int count(const QString& sql) const { return db->scalar(sql).toInt(); }

    // CHECKSUM TABLE of the given tables (all "sorvanite_" tables when
    // empty), as "table=sum" lines: equal lists mean nothing was written.
    QStringList checksums(const QStringList& tables = QStringList()) const
    {
        return db->checksums(tables.isEmpty() ? db->column(QStringLiteral("SHOW TABLES LIKE 'sorvanite\\_%'")) : tables);
    }

    // A medium row, and an ownership row when owner is not 0.
    bool addMaterial(unsigned id, int type, const QString& title, unsigned owner, bool wish = false) const
    {
        QSqlQuery query(db->admin());
        query.prepare(QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, title) VALUES (?, ?, ?)"));
        query.addBindValue(id);
        query.addBindValue(type ? QVariant(type) : QVariant(QVariant::Int));
        query.addBindValue(title);
        if (!query.exec()) {
            qWarning() << query.lastError().text();
            return false;
        }
        return owner == 0 || addOwner(id, owner, wish);
    }

    // Gives a medium row and its ownership rows the keys a store needs:
    // manufacturer, genre and the currencies.
    bool completeMaterial(unsigned id) const
    {
        return db->exec(QStringLiteral("UPDATE sorvanite_materials SET manufacturersId=1, genresId=1,"
                                       " listPriceCurrenciesId=1 WHERE id=%1").arg(id))
            && db->exec(QStringLiteral("UPDATE sorvanite_userownmaterials SET boughtPriceCurrenciesId=1"
                                       " WHERE materialsId=%1").arg(id));
    }

    bool addOwner(unsigned material, unsigned owner, bool wish = false) const
    {
        return db->exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, wish)"
                                       " VALUES (%1, %2, %3)")
                            .arg(material).arg(owner).arg(wish ? 1 : 0));
    }

    static MediaPlugin* mediaPlugin()
    {
        return VPluginLoader<MediaPlugin>::doLoadPlugin(QStringLiteral("plugins/libmediatest_media.so"), nullptr);
    }

    static SearchPlugin* searchPlugin(const QString& name)
    {
        return VPluginLoader<SearchPlugin>::doLoadPlugin(
            SearchPluginDir + QStringLiteral("/libmediatest_search_") + name + QStringLiteral(".so"), nullptr);
    }

    static QStringList searchLog() { return qApp->property("testSearchLog").toStringList(); }
    static void clearSearchLog() { qApp->setProperty("testSearchLog", QStringList()); }
};

using SorvTest::startedThread;
using SorvTest::stopThread;

// Waits until every statement queued on the thread so far has delivered its
// signals. Twice covers a statement that a finished statement queued.
inline bool flush(VQueryThread* thread, int rounds = 1)
{
    return SorvTest::flushThread(thread, rounds);
}

inline SqlConstraint constraint(const QString& text, const QVariantList& values = QVariantList())
{
    SqlConstraint c;
    c.setConstraint(text);
    for (const QVariant& value : values)
        c.addBindValue(value);
    return c;
}

}

#endif
