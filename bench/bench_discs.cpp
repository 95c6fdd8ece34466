// Storing discs with their tracks through the disc plug-in's medium and
// searching a large disc catalogue through its model, each against the same
// statements run directly with QSqlQuery, on the server's socket and over a
// link with a LAN's latency (linkrelay.h). The plug-in is loaded as a file
// from "./plugins", so this runs with the runtime tree as working directory
// and needs the private server (SORVANITE_TEST_SOCKET); see bench/run.sh.

#include "benchsupport.h"
#include "linkrelay.h"

#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "model/medium.h"
#include "model/searchdetailswidget.h"
#include "model/sqlconstraint.h"
#include "model/vpluginloader.h"

#include "../tests/support/querythreads.h"
#include "../tests/support/settingssandbox.h"
#include "../tests/support/testdatabase.h"

#include <vsqldatabase.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace BenchSupport;

namespace {

// Catalogue titles are padded to six digits, and LPAD cuts longer numbers off, so a size above
// 999999 would produce repeated titles. The searches also use this number as the row count at
// which they are complete.
const int CatalogueSize = 100000;
// storeDiscs() stores in ten equal blocks, so this count and the one for the link have to be
// multiples of ten: 1000 gives blocks of 100, and 300 gives blocks of 30.
const int DiscCount = 1000;
// Over the link each disc costs a hundred round trips: fewer discs keep the
// run short, and the ratio is per disc all the same.
const int LinkedDiscCount = 300;
// The track number appears as two digits at the end of a seeded title and as the seconds of a
// track's length, so it has to stay below 60 for QTime(0, 3, nr) to be a valid time.
const int TracksPerDisc = 12;
// Discs of the catalogue that have their tracks, for the search that reads them.
const int TrackedDiscs = 2000;

// The names are looked up as keys in the map from sessionCounters(), so they must be spelled as
// the server reports them. A name the server does not report reads as 0 in both maps and shows up
// as 0.0 rather than as an error.
const char* const Counters[] = { "Com_stmt_prepare", "Com_stmt_execute", "Com_stmt_close", "Com_select",
                                 "Com_insert",       "Com_update",       "Com_delete",     "Questions" };

// Bulk inserts can leave the optimizer with outdated row estimates. Set-up therefore calls this
// twice: before the join that links tracks to discs, and again when the link, place and owner rows
// are in.
bool analyze()
{
    return exec(QStringLiteral("ANALYZE TABLE sorvanite_materials, sorvanite_userownmaterials, "
                               "sorvanite_materialhasmaterials, cds_cds, cds_tracks, cds_ondisc"));
}

// The statement counters of the default connection.
QMap<QString, qint64> sessionCounters()
{
    // If the query fails, the map stays empty. Callers do not test for that, and counterDelta()
    // then takes every reading as 0.
    QMap<QString, qint64> counters;
    // The counters belong to one session, so they have to be read over the same connection whose
    // statements are being counted, which is the default one here.
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("SHOW SESSION STATUS")))
        return counters;
    // The server reports texts among its numbers, and toLongLong() turns those into 0. That does
    // no harm, because just the names in Counters are looked up later.
    while (query.next())
        counters.insert(query.value(0).toString(), query.value(1).toLongLong());
    return counters;
}

// What ran between two readings, per unit; the reading itself is one
// statement and is left out.
QString counterDelta(const QMap<QString, qint64>& before, const QMap<QString, qint64>& after, double units)
{
    QStringList parts;
    for (const char* name : Counters) {
        const QString key = QLatin1String(name);
        // The difference is taken from two totals that have been growing since the session began.
        // With Questions at 200 before and 351 after, the delta is 151, and taking off the second
        // reading leaves 150. For one disc that prints as 150.0, while a search divides by its
        // number of rows.
        qint64 delta = after.value(key) - before.value(key);
        if (key == QLatin1String("Questions"))
            delta -= 1;
        parts << QStringLiteral("%1 %2").arg(key).arg(double(delta) / units, 0, 'f', 1);
    }
    return parts.join(QStringLiteral(", "));
}

}

// QtTest runs the private slots in the order of their declaration, with initTestCase() once before
// them and a _data slot supplying the rows of the benchmark it is named after. All benchmarks
// share one database and storeDiscs() leaves its discs there, so each search is limited by a title
// prefix, "Catalogue" or "Tracked disc", that the stored titles do not have.
class BenchDiscs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void storeDiscs_data();
    void storeDiscs();
    void searchCatalogue_data();
    void searchCatalogue();
    void searchDiscsWithTracks_data();
    void searchDiscsWithTracks();

private:

    // Builds a disc with its tracks in memory, without storing it. The disc is made without a
    // parent, so the caller owns it and puts it into a unique_ptr.
    Medium* newDisc(const QString& title);
    // An empty disc model of the plug-in, owned by the caller.
    std::unique_ptr<MediaModel> newResults() const;
    // Writes the rows of one disc through statements the caller has already prepared, inside a
    // transaction the caller begins and commits. The outcome is passed back in ok, because a
    // QVERIFY that fails in here ends this method but not its caller.
    void storeDirect(QSqlQuery& material, QSqlQuery& owner, QSqlQuery& cd, QSqlQuery& track, QSqlQuery& link,
                     QSqlQuery& place, const QString& title, unsigned me, bool& ok);

    // Created before the database and released after it, in initTestCase() and cleanupTestCase().
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
    // Picked from the loaded plug-ins by initTestCase(), which fails if none matches, so the
    // benchmarks use it without testing it for null. This class does not delete it.
    MediaPlugin* m_plugin = nullptr;
    // The ids from here on are looked up by name once the schema is in place, since their values
    // depend on the order in which rows were inserted. Set-up stops if one of them is 0.
    unsigned m_discType = 0;
    unsigned m_trackType = 0;
    unsigned m_device = 0;
    unsigned m_me = 0;
    // Owner of the seeded catalogue. The discs stored directly belong to m_me instead, so the two
    // groups of media can be told apart by their owner.
    unsigned m_other = 0;
};

// Builds the catalogue in an order that matters: schema, users and genre, catalogue discs, tracked
// discs, their tracks, then links, places and owners. Several statements select from whatever
// sorvanite_materials holds at that moment, so moving a step changes which media it covers.
void BenchDiscs::initTestCase()
{
    QElapsedTimer setUp;
    setUp.start();
    m_settings = std::make_unique<SorvTest::SettingsSandbox>();
    BENCH_CORE_DATABASE(m_db, "benchdiscs");
    QString err;

    // Every media plug-in of the runtime tree is loaded as the program loads
    // them; the disc one is picked by the type it serves.
    QList<VModuleListWidgetItem*> protocol;
    const QList<MediaPlugin*> plugins = VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
    // The loader adds list entries to protocol for a display that does not exist here, so they are
    // deleted at once. The plug-ins themselves are kept.
    qDeleteAll(protocol);
    for (MediaPlugin* plugin : plugins) {
        if (plugin->isSupportedMaterialType(QStringLiteral("musicdevice")))
            m_plugin = plugin;
    }
    QVERIFY2(m_plugin, "no disc plug-in in ./plugins: run from the runtime tree");
    // The cds_ tables and the material types looked up below have to exist before anything is
    // inserted, so the schema of the plug-in is applied first.
    QVERIFY2(SorvTest::applyPluginSchema(m_plugin, err), qPrintable(err));

    QSqlDatabase db = QSqlDatabase::database();
    QVERIFY(db.open());
    // The first user carries the name of the database login, which is how m_me is found again
    // below. The other one exists to own the catalogue.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_users (name, givenName, userName, email) VALUES "
                                "('Me', 'I', '%1', ''), ('Other', 'O', 'other', '')")
                     .arg(db.userName())));
    // The id is fixed at 1 because the seeding statements, newDisc() and storeDirect() all refer
    // to genre 1 directly.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Rock')")));
    QVERIFY(SorvTest::seedManufacturers(*m_db));
    m_me = number(QStringLiteral("SELECT id FROM sorvanite_users WHERE userName='%1'").arg(db.userName()));
    m_other = number(QStringLiteral("SELECT id FROM sorvanite_users WHERE userName='other'"));
    m_discType = number(QStringLiteral("SELECT id FROM sorvanite_materialtypes WHERE name='musicdevice'"));
    m_trackType = number(QStringLiteral("SELECT id FROM sorvanite_materialtypes WHERE name='track'"));
    m_device = number(QStringLiteral("SELECT id FROM cds_devices WHERE name='CD'"));
    QVERIFY(m_me && m_other && m_discType && m_trackType && m_device);

    // The catalogue belongs to another user, so a search runs its first step
    // empty and its second step over every disc.
    // count media of type, their titles and the rest made from seq.
    auto insertMaterials = [](unsigned type, const QString& values, int count) {
        // values is a piece of SQL that has to deliver title, list price, currency and
        // description, in that order. It is inserted before count is filled in, so it must not
        // contain a numbered place marker of its own; the track titles resolve theirs before they
        // are passed. seq_1_to_N is a virtual table of MariaDB's sequence engine with one row per
        // number.
        return exec(QStringLiteral("INSERT INTO sorvanite_materials (materialtypesId, manufacturersId, genresId, "
                                   "title, listPrice, listPriceCurrenciesId, description) SELECT %1, 1, 1, %2 "
                                   "FROM seq_1_to_%3")
                        .arg(type)
                        .arg(values)
                        .arg(count));
    };
    // Thanks to the zeros, the order of the titles is the order of the numbers: "Catalogue disc
    // 000042" comes before "Catalogue disc 000100".
    QVERIFY(insertMaterials(m_discType, QStringLiteral("CONCAT('Catalogue disc ', LPAD(seq, 6, '0')), 9.99, 1, "
                                                       "'Bench disc'"),
                            CatalogueSize));
    // There is no WHERE, so this must run while sorvanite_materials holds nothing but the
    // catalogue discs. The disc count runs from 1 to 3, for example 1 + 5 % 3 = 3 for id 5, so a
    // search for at least one disc matches the whole catalogue.
    QVERIFY(exec(QStringLiteral("INSERT INTO cds_cds (materialsId, discs, publicationDate, devicesId, isLP) "
                                "SELECT id, 1 + id % 3, '1960-01-01' + INTERVAL (id % 20000) DAY, %1, 0 "
                                "FROM sorvanite_materials")
                     .arg(m_device)));
    // This also covers the whole table and has to stay ahead of the tracked discs, which get their
    // owner in a statement of their own further down. A second owner row for a disc would be a
    // second row for the searches to find.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                                "boughtPriceCurrenciesId, evaluation, wish, giftOnly, literatureOnly) "
                                "SELECT id, %1, 0, 1, 0, 0, 0, 0 FROM sorvanite_materials")
                     .arg(m_other)));
    // Confirms that the view shows each catalogue disc exactly once, which the row counts expected
    // by searchCatalogue() rest on.
    QCOMPARE(number(QStringLiteral("SELECT COUNT(*) FROM cds_viewcds")), unsigned(CatalogueSize));

    // Discs with their tracks, placed on the disc as the program places them.
    QVERIFY(insertMaterials(m_discType, QStringLiteral("CONCAT('Tracked disc ', LPAD(seq, 5, '0')), 12.5, 1, ''"),
                            TrackedDiscs));
    // The titles of the tracks begin with "Tracked disc " as well, so this has to run before they
    // are inserted. Afterwards the pattern would make discs of the tracks too.
    QVERIFY(exec(QStringLiteral("INSERT INTO cds_cds (materialsId, discs, publicationDate, devicesId, isLP) "
                                "SELECT id, 1, '1990-01-01', %1, 0 FROM sorvanite_materials "
                                "WHERE title LIKE 'Tracked disc %'")
                     .arg(m_device)));
    // One running number is split into disc and track. With 12 tracks, seq 13 gives (13 - 1) DIV
    // 12 + 1 = 2 and (13 - 1) MOD 12 + 1 = 1, so the title is "Tracked disc 00002 track 01". The
    // first part repeats the disc's title exactly, which the link statement below depends on.
    QVERIFY(insertMaterials(m_trackType,
                            QStringLiteral("CONCAT('Tracked disc ', LPAD((seq - 1) DIV %1 + 1, 5, '0'), ' track ', "
                                           "LPAD((seq - 1) MOD %1 + 1, 2, '0')), 0, 1, ''")
                                .arg(TracksPerDisc),
                            TrackedDiscs * TracksPerDisc));
    QVERIFY(exec(QStringLiteral("INSERT INTO cds_tracks (materialsId, length) SELECT id, '00:03:30' "
                                "FROM sorvanite_materials WHERE materialtypesId=%1").arg(m_trackType)));
    // Statistics of the filled tables, so that the joins below and the
    // searches get a plan for what the tables hold now, not for the few rows
    // counted while the bulk insert began.
    QVERIFY(analyze());
    // The first 18 characters of a track title are its disc's title: "Tracked disc " has 13 and
    // the number 5. Changing the padding or the prefix means changing this length. Sorting by
    // track id makes the link ids rise in track order, and the direct query of
    // searchDiscsWithTracks() reads them back in that order.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialhasmaterials (materialsId, hasMaterialsId) "
                                "SELECT d.id, t.id FROM sorvanite_materials t JOIN sorvanite_materials d "
                                "ON d.title=LEFT(t.title, 18) AND d.materialtypesId=%1 "
                                "WHERE t.materialtypesId=%2 ORDER BY t.id")
                     .arg(m_discType)
                     .arg(m_trackType)));
    // The place refers to the link row, not to the track. The number comes from the last two
    // characters of the title, so "track 07" becomes number 7.
    QVERIFY(exec(QStringLiteral("INSERT INTO cds_ondisc (materialhasmaterialsId, disc, side, number) "
                                "SELECT l.id, 1, '', RIGHT(t.title, 2) FROM sorvanite_materialhasmaterials l "
                                "JOIN sorvanite_materials t ON t.id=l.hasMaterialsId")));
    // This shorter pattern is meant to match both kinds of media, so 2000 discs and 24000 tracks
    // get an owner in one statement.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                                "boughtPriceCurrenciesId, evaluation, wish, giftOnly, literatureOnly) "
                                "SELECT id, %1, 0, 1, 0, 0, 0, 0 FROM sorvanite_materials WHERE title LIKE 'Tracked%'")
                     .arg(m_other)));
    // 2000 discs with 12 tracks make 24000 places. A lower count would mean that the join on the
    // title prefix had missed some tracks.
    QCOMPARE(number(QStringLiteral("SELECT COUNT(*) FROM cds_ondisc")), unsigned(TrackedDiscs * TracksPerDisc));
    QVERIFY(analyze());
    qInfo("an empty exchange with the server on its socket: %.0f µs", medianExchangeMicroseconds());
    // Each benchmark opens the default connection itself, after routeOverLink() has settled which
    // way it goes.
    db.close();
    qInfo("set-up of the catalogue: %lld ms", setUp.elapsed());
}

// Takes things down in the reverse order of set-up: the connection first, then the database it
// used, and the settings last.
void BenchDiscs::cleanupTestCase()
{
    VSqlDatabase::database().close();
    m_db.reset();
    m_settings.reset();
}

// The values mirror those storeDirect() binds, such as price 14.5, date 1995-03-01, 12 tracks and
// lengths of three minutes plus nr seconds. A change to one has to be made in the other, or the
// two sides no longer store the same rows.
Medium* BenchDiscs::newDisc(const QString& title)
{
    Medium* disc = m_plugin->newMedium(QStringLiteral("musicdevice"), nullptr);
    disc->setTitle(title);
    disc->setManufacturer(1u, false);
    disc->setManufacturer(QStringLiteral("Acme"), false);
    disc->setGenre(1u, false);
    disc->setGenre(QStringLiteral("Rock"), false);
    disc->setListPrice(14.5);
    // The plug-in's own fields are reached through Qt properties, because its disc class is not
    // known here. setProperty() reports no error for a misspelt name but adds a dynamic property,
    // so these names have to match exactly.
    disc->setProperty("discs", 1u);
    disc->setProperty("publicationDate", QDate(1995, 3, 1));
    disc->setValue(QStringLiteral("device"), QString::number(m_device));
    for (int nr = 1; nr <= TracksPerDisc; ++nr) {
        // The new track comes from the disc's own list of children and is just filled here. The
        // caller handles the disc alone.
        Medium* track = disc->childs()->addEmptyMedium();
        track->setTitle(QStringLiteral("%1 track %2").arg(title).arg(nr));
        track->setManufacturer(1u, false);
        track->setManufacturer(QStringLiteral("Acme"), false);
        track->setGenre(1u, false);
        track->setGenre(QStringLiteral("Rock"), false);
        track->setValue(QStringLiteral("disc"), 1u);
        track->setValue(QStringLiteral("nr"), unsigned(nr));
        track->setValue(QStringLiteral("length"), QTime(0, 3, nr));
    }
    return disc;
}

std::unique_ptr<MediaModel> BenchDiscs::newResults() const
{
    std::unique_ptr<MediaModel> results(m_plugin->newModel(QStringLiteral("musicdevice"), nullptr));
    // The returned unique_ptr deletes the model, so it must not have a Qt parent that would delete
    // it too. A null result from the plug-in is passed on, and both searches check for it.
    if (results)
        results->setParent(nullptr);
    return results;
}

void BenchDiscs::storeDirect(QSqlQuery& material, QSqlQuery& owner, QSqlQuery& cd, QSqlQuery& track,
                             QSqlQuery& link, QSqlQuery& place, const QString& title, unsigned me, bool& ok)
{
    // Set to false first, so that each early return through a failing QVERIFY2 below leaves the
    // caller with a failure. It becomes true after the last row.
    ok = false;
    // Inserts a medium and its owner row and returns the new id. QVERIFY cannot be used in here,
    // since it returns without a value; an invalid QVariant reports the failure instead, and the
    // code outside the lambda checks it.
    auto insertMaterial = [&](unsigned type, const QString& text) -> QVariant {
        material.bindValue(QStringLiteral(":materialtypesId"), type);
        material.bindValue(QStringLiteral(":manufacturersId"), 1u);
        material.bindValue(QStringLiteral(":genresId"), 1u);
        material.bindValue(QStringLiteral(":title"), text);
        material.bindValue(QStringLiteral(":listPrice"), 14.5);
        material.bindValue(QStringLiteral(":listPriceCurrenciesId"), 1u);
        // An empty string, not a null one: a null QString would be bound as SQL NULL. The empty
        // image below and the side of a track follow the same rule.
        material.bindValue(QStringLiteral(":description"), QString(""));
        material.bindValue(QStringLiteral(":image"), QByteArray(""));
        if (!material.exec())
            return QVariant();
        // The id has to be taken before the same query inserts the next medium.
        const QVariant id = material.lastInsertId();
        owner.bindValue(QStringLiteral(":materialsId"), id);
        owner.bindValue(QStringLiteral(":usersId"), me);
        if (!owner.exec())
            return QVariant();
        return id;
    };
    const QVariant discId = insertMaterial(m_discType, title);
    // Either of the two inserts in the lambda may have failed, so both error texts are joined. The
    // one that succeeded adds no text of its own.
    QVERIFY2(discId.isValid(), qPrintable(material.lastError().text() + owner.lastError().text()));
    cd.bindValue(QStringLiteral(":materialsId"), discId);
    cd.bindValue(QStringLiteral(":discs"), 1u);
    cd.bindValue(QStringLiteral(":publicationDate"), QStringLiteral("1995-03-01"));
    cd.bindValue(QStringLiteral(":devicesId"), m_device);
    cd.bindValue(QStringLiteral(":isLP"), false);
    QVERIFY2(cd.exec(), qPrintable(cd.lastError().text()));
    // A track takes five inserts: medium, owner, track, link and place. With three for the disc
    // itself that makes 3 + 12 * 5 = 63 per disc, besides the beginning and the commit of the
    // transaction.
    for (int nr = 1; nr <= TracksPerDisc; ++nr) {
        const QVariant trackId = insertMaterial(m_trackType, QStringLiteral("%1 track %2").arg(title).arg(nr));
        QVERIFY2(trackId.isValid(), qPrintable(material.lastError().text() + owner.lastError().text()));
        track.bindValue(QStringLiteral(":materialsId"), trackId);
        track.bindValue(QStringLiteral(":length"), QTime(0, 3, nr).toString(QStringLiteral("HH:mm:ss")));
        QVERIFY2(track.exec(), qPrintable(track.lastError().text()));
        link.bindValue(QStringLiteral(":materialsId"), discId);
        link.bindValue(QStringLiteral(":hasMaterialsId"), trackId);
        QVERIFY2(link.exec(), qPrintable(link.lastError().text()));
        // The place needs the id of the link just inserted, so it is read from that query before
        // the next round of the loop uses it again.
        place.bindValue(QStringLiteral(":materialhasmaterialsId"), link.lastInsertId());
        place.bindValue(QStringLiteral(":disc"), 1u);
        place.bindValue(QStringLiteral(":side"), QString(""));
        place.bindValue(QStringLiteral(":number"), unsigned(nr));
        QVERIFY2(place.exec(), qPrintable(place.lastError().text()));
    }
    ok = true;
}

void BenchDiscs::storeDiscs_data()
{
    addLinkRows();
}

// Compares storing discs through the plug-in with inserting the same rows directly. One disc of
// each side is counted in statements first, then both sides are timed in turns, and at the end the
// rows in the database are counted, so that a fast but incomplete store cannot pass.
void BenchDiscs::storeDiscs()
{
    QFETCH(bool, linked);
    // Empty when the row runs on the socket, and every later test of link relies on that. It is
    // declared before the queries so that it is destroyed after them.
    std::unique_ptr<LinkedDefaultConnection> link;
    QVERIFY(routeOverLink(*m_db, linked, link));
    const int discCount = link ? LinkedDiscCount : DiscCount;
    // Kept open, as the running program keeps it.
    QSqlDatabase db = QSqlDatabase::database();
    QVERIFY(db.open());
    // QtTest may call a benchmark function more than once.
    static int runs = 0;
    // The number becomes part of every title. The counts at the end therefore find just the discs
    // of this call, although those of earlier calls are still in the database.
    ++runs;

    // What one disc costs in statements, from a disc stored before the clock;
    // over the link, in exchanges too. The first store of a session prepares
    // what the later ones keep: the second one is counted.
    QString pluginStatements;
    // -1 stands for not measured. The figure is taken and printed on the linked rows alone.
    int pluginExchanges = -1;
    {
        std::unique_ptr<Medium> first(newDisc(QStringLiteral("First %1").arg(runs)));
        QVERIFY(first->store(true, true));
        std::unique_ptr<Medium> disc(newDisc(QStringLiteral("Counted %1").arg(runs)));
        const auto before = sessionCounters();
        // Read after the first status query, just as the difference below is taken before the
        // second one, so that the exchanges of the two readings stay out of the figure.
        const int sent = link ? link->relay().commands() : 0;
        QVERIFY(disc->store(true, true));
        if (link)
            pluginExchanges = link->relay().commands() - sent;
        pluginStatements = counterDelta(before, sessionCounters(), 1);
    }

    // The same rows per disc, each disc in a transaction of its own, run
    // directly.
    QSqlQuery material(db);
    QSqlQuery owner(db);
    QSqlQuery cd(db);
    QSqlQuery track(db);
    QSqlQuery linkRow(db);
    QSqlQuery place(db);
    // These statements are prepared before anything is counted or timed and then used for each
    // disc, which matches the plug-in side, where the first store of the session has already
    // prepared what it keeps.
    QVERIFY(material.prepare(directMaterialInsert()));
    QVERIFY(owner.prepare(directOwnerInsert()));
    QVERIFY(cd.prepare(QStringLiteral("INSERT INTO cds_cds (materialsId, discs, publicationDate, devicesId, isLP) "
                                      "VALUES (:materialsId, :discs, :publicationDate, :devicesId, :isLP)")));
    QVERIFY(track.prepare(QStringLiteral("INSERT INTO cds_tracks (materialsId, length) VALUES (:materialsId, :length)")));
    QVERIFY(linkRow.prepare(QStringLiteral("INSERT INTO sorvanite_materialhasmaterials (materialsId, hasMaterialsId) "
                                           "VALUES (:materialsId, :hasMaterialsId)")));
    QVERIFY(place.prepare(QStringLiteral("INSERT INTO cds_ondisc (materialhasmaterialsId, disc, side, number) "
                                         "VALUES (:materialhasmaterialsId, :disc, :side, :number)")));
    bool ok = false;
    QString directStatements;
    int directExchanges = -1;
    {
        const auto before = sessionCounters();
        const int sent = link ? link->relay().commands() : 0;
        QVERIFY(db.transaction());
        storeDirect(material, owner, cd, track, linkRow, place, QStringLiteral("Counted direct %1").arg(runs), m_me, ok);
        // A failure inside storeDirect() returns here as usual, so it takes this check to stop
        // before the commit.
        QVERIFY(ok);
        QVERIFY(db.commit());
        if (link)
            directExchanges = link->relay().commands() - sent;
        directStatements = counterDelta(before, sessionCounters(), 1);
    }

    // The plug-in's stores and the direct ones take turns in blocks, so that
    // both meet the server, and a machine whose speed drifts, in the same
    // state.
    qint64 pluginMs = 0;
    qint64 directMs = 0;
    CpuTime pluginCpu;
    CpuTime directCpu;
    // Ten blocks, of 100 discs on the socket and 30 over the link. The loops below always run a
    // whole block, so a count that is not a multiple of ten would store too many discs, and one
    // below ten would make the step 0.
    const int block = discCount / 10;
    // The body runs once. What QtTest measures for it covers both sides and the building of the
    // discs, so the figures that count are the sums kept by hand and printed at the end.
    QBENCHMARK_ONCE {
        QElapsedTimer clock;
        for (int start = 0; start < discCount; start += block) {
            for (int i = start; i < start + block; ++i) {
                // Building a disc looks its device and types up: only the store counts.
                std::unique_ptr<Medium> disc(newDisc(QStringLiteral("Stored %1-%2").arg(runs).arg(i)));
                const CpuTime cpu = CpuTime::start();
                clock.start();
                // The result is kept and checked after the clock has been read, so that the check
                // is not part of the time.
                const bool stored = disc->store(true, true);
                pluginMs += clock.elapsed();
                pluginCpu.add(cpu);
                QVERIFY(stored);
            }
            const CpuTime cpu = CpuTime::start();
            clock.start();
            // Nothing has to be built on this side, so the whole block is timed in one go. Each
            // disc still gets its own transaction, because one commit for the block would spare
            // the server work that the other side has to do.
            for (int i = start; i < start + block; ++i) {
                QVERIFY(db.transaction());
                storeDirect(material, owner, cd, track, linkRow, place,
                            QStringLiteral("Direct %1-%2").arg(runs).arg(i), m_me, ok);
                QVERIFY(ok);
                QVERIFY(db.commit());
            }
            directMs += clock.elapsed();
            directCpu.add(cpu);
        }
    }

    for (const QString& prefix : { QStringLiteral("Stored"), QStringLiteral("Direct") }) {
        // The last percent sign has no digit after it, so arg() leaves it as the SQL wildcard, as
        // in "Stored 1-%". The dash keeps run 1 from matching the titles of run 10.
        const QString pattern = QStringLiteral("%1 %2-%").arg(prefix).arg(runs);
        QCOMPARE(number(QStringLiteral("SELECT COUNT(*) FROM cds_viewcds WHERE title LIKE '%1'").arg(pattern)),
                 unsigned(discCount));
        // A track counts when it has both its link and its place, so this checks three tables at
        // once. On the socket the result has to be 1000 * 12 = 12000, over the link 300 * 12 =
        // 3600.
        QCOMPARE(number(QStringLiteral("SELECT COUNT(*) FROM cds_viewtracks t JOIN sorvanite_materialhasmaterials l "
                                       "ON l.hasMaterialsId=t.id JOIN cds_ondisc o ON o.materialhasmaterialsId=l.id "
                                       "WHERE t.title LIKE '%1'")
                             .arg(pattern)),
                 unsigned(discCount * TracksPerDisc));
    }
    db.close();

    qInfo("storing %d discs of %d tracks on the %s: CD::store %lld ms, direct INSERTs %lld ms, ratio %s", discCount,
          TracksPerDisc, QTest::currentDataTag(), pluginMs, directMs, qPrintable(ratio(pluginMs, directMs)));
    qInfo("processor time per disc: CD::store %s; direct %s", qPrintable(pluginCpu.per(discCount)),
          qPrintable(directCpu.per(discCount)));
    qInfo("statements per disc through the plug-in: %s", qPrintable(pluginStatements));
    qInfo("statements per disc direct: %s", qPrintable(directStatements));
    if (link)
        qInfo("exchanges with the server per disc: through the plug-in %d, direct %d", pluginExchanges,
              directExchanges);
}

void BenchDiscs::searchCatalogue_data()
{
    QTest::addColumn<bool>("discView");
    QTest::addColumn<bool>("linked");
    // With a disc count, the disc form sends the search to the disc view;
    // by title only, it goes through the view of all media, whose rows lack
    // the discs' own columns.
    QTest::newRow("disc view") << true << false;
    QTest::newRow("all media view") << false << false;
    QTest::addRow("disc view, %s", qPrintable(linkTag())) << true << true;
    QTest::addRow("all media view, %s", qPrintable(linkTag())) << false << true;
}

// Times the model from load() until its first rows, its last row and the point where the details
// of the discs are in, then runs the two steps of the search directly. The discView column decides
// whether the search form takes part and which view both sides read.
void BenchDiscs::searchCatalogue()
{
    QFETCH(bool, discView);
    QFETCH(bool, linked);
    std::unique_ptr<LinkedDefaultConnection> link;
    QVERIFY(routeOverLink(*m_db, linked, link));
    SqlConstraint title;
    // Among the seeded titles just the 100000 catalogue discs begin with this word, so neither the
    // tracked discs nor those left by storeDiscs() change the number of rows.
    title.setConstraint(QStringLiteral("title LIKE ?"));
    title.addBindValue(QStringLiteral("Catalogue%"));
    std::unique_ptr<SearchDetailsWidget> form;
    if (discView) {
        form.reset(m_plugin->searchWidget(QStringLiteral("musicdevice")));
        QVERIFY(form);
        // The fields are found by their object names, so renaming them in the form makes the check
        // below fail.
        QSpinBox* discs = form->findChild<QSpinBox*>(QStringLiteral("discsEdit"));
        QComboBox* discsMode = form->findChild<QComboBox*>(QStringLiteral("discsModeEdit"));
        QVERIFY(discs && discsMode);
        // At least one disc is true of the whole catalogue. The condition moves the search to the
        // disc view without removing any rows, which keeps the rows of this benchmark comparable.
        discs->setValue(1);
        discsMode->setCurrentIndex(1);
        // Makes sure that the form has reacted before any time is taken. Otherwise the row could
        // measure the view of all media under the wrong name.
        QCOMPARE(form->searchTable(), QStringLiteral("cds_viewcds"));
        QCOMPARE(form->constraints().size(), 1);
    }

    // Kept open, as the running program keeps it: each row's disc reads its
    // lists and tracks over it.
    QVERIFY(QSqlDatabase::database().open());
    Timing model;
    QString rowStatements;
    qint64 completeMs = -1;
    qint64 completePause = -1;
    QBENCHMARK_ONCE {
        const std::unique_ptr<MediaModel> results = newResults();
        QVERIFY(results);
        QElapsedTimer clock;
        QEventLoop loop;
        connect(results.get(), &QAbstractItemModel::layoutChanged, &loop, [&] {
            // layoutChanged can arrive more than once, so the time is taken at the first signal
            // that finds rows. A negative value means that none has been seen yet.
            if (model.firstMs < 0 && results->rowCount() > 0)
                model.firstMs = clock.elapsed();
            // Ends the wait once the whole catalogue is in. If that never happens, the guard timer
            // stops the loop after ten minutes and the comparison of the row count reports the
            // failure.
            if (results->rowCount() >= CatalogueSize)
                loop.quit();
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(600000);
        const auto before = sessionCounters();
        clock.start();
        const PauseWatch pauses;
        QVERIFY(results->load({ title }, {}, 0, form.get()));
        loop.exec();
        model.lastMs = clock.elapsed();
        model.longestStallMs = pauses.longestMs();
        model.rows = results->rowCount();
        rowStatements = counterDelta(before, sessionCounters(), qMax(1, model.rows));
        QTRY_VERIFY_WITH_TIMEOUT(!results->isLoading(), 60000);
        // The lists, tracks, own columns and device names come after the
        // rows, on the thread; each round covers what the one before queued.
        QVERIFY(SorvTest::flushThread(results->queryThread(), 3));
        completeMs = clock.elapsed();
        completePause = pauses.longestMs();
    }
    QCOMPARE(model.rows, CatalogueSize);

    // The search's two steps straight through the driver: the current user's
    // discs (none match) and then the other users'. The ratios compare with
    // the second step, whose rows the search shows.
    auto runDirect = [&](const QString& userCondition, Timing& times) {
        // Each of the two steps opens the default connection and closes it again, and the clock
        // starts after the opening, so connecting is not counted but preparing is.
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(db.open());
        QElapsedTimer clock;
        clock.start();
        QSqlQuery query(db);
        if (discView) {
            query.prepare(QStringLiteral("SELECT * FROM cds_viewcds WHERE title LIKE ? AND materialtypesId=? AND "
                                         "discs>=? AND %1 ORDER BY title").arg(userCondition));
            query.addBindValue(QStringLiteral("Catalogue%"));
            query.addBindValue(m_discType);
            query.addBindValue(1);
        } else {
            query.prepare(QStringLiteral("SELECT * FROM viewmaterials WHERE title LIKE ? AND materialtypesId=? AND "
                                         "%1 ORDER BY title").arg(userCondition));
            query.addBindValue(QStringLiteral("Catalogue%"));
            query.addBindValue(m_discType);
        }
        // Both statements end with the user condition, so the user is bound last in either case.
        // Placeholders are filled by position; a new condition must be bound in the place where it
        // stands in the text.
        query.addBindValue(m_me);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        readTimed(query, clock, times);
        db.close();
    };
    Timing ownStep;
    runDirect(QStringLiteral("usersId=?"), ownStep);
    // The login owns no disc of the catalogue, so this step returns nothing. Its time is that of
    // an empty search and is reported separately.
    QCOMPARE(ownStep.rows, 0);
    Timing direct;
    runDirect(QStringLiteral("usersId<>?"), direct);
    QCOMPARE(direct.rows, CatalogueSize);

    qInfo("search over %d discs: model first rows %lld ms, last %lld ms, longest pause of the event loop %lld ms; "
          "direct first %lld ms, last %lld ms; ratio first %s, last %s",
          CatalogueSize, model.firstMs, model.lastMs, model.longestStallMs, direct.firstMs, direct.lastMs,
          qPrintable(ratio(model.firstMs, direct.firstMs)), qPrintable(ratio(model.lastMs, direct.lastMs)));
    qInfo("the search's first step, the current user's discs, direct: %lld ms", ownStep.lastMs);
    qInfo("statements per found disc on the program's own connection: %s", qPrintable(rowStatements));
    qInfo("every disc complete (lists, tracks, own columns, device names) after %lld ms; longest pause of the "
          "event loop until then %lld ms", completeMs, completePause);
}

void BenchDiscs::searchDiscsWithTracks_data()
{
    addLinkRows();
}

// The same kind of search on the 2000 discs that have tracks, timed until the tracks have been
// read too. The model's contents are then checked against what initTestCase() inserted, before the
// direct queries are timed.
void BenchDiscs::searchDiscsWithTracks()
{
    QFETCH(bool, linked);
    std::unique_ptr<LinkedDefaultConnection> link;
    QVERIFY(routeOverLink(*m_db, linked, link));
    SqlConstraint title;
    title.setConstraint(QStringLiteral("title LIKE ?"));
    title.addBindValue(QStringLiteral("Tracked disc%"));

    QVERIFY(QSqlDatabase::database().open());
    qint64 rowsMs = -1;
    qint64 completeMs = -1;
    qint64 longestPause = 0;
    int tracks = 0;
    QBENCHMARK_ONCE {
        const std::unique_ptr<MediaModel> results = newResults();
        QVERIFY(results);
        QElapsedTimer clock;
        QEventLoop loop;
        connect(results.get(), &QAbstractItemModel::layoutChanged, &loop, [&] {
            // This ends the wait for the rows alone. The tracks are waited for afterwards, by
            // flushing the model's query thread.
            if (results->rowCount() >= TrackedDiscs)
                loop.quit();
        });
        clock.start();
        const PauseWatch pauses;
        QVERIFY(results->load({ title }, {}, 0, nullptr));
        loop.exec();
        rowsMs = clock.elapsed();
        QCOMPARE(results->rowCount(), TrackedDiscs);
        QTRY_VERIFY_WITH_TIMEOUT(!results->isLoading(), 60000);
        // Each round waits for what the one before queued, and for a slow GUI thread.
        bool flushed = false;
        for (int round = 0; round < 40 && !flushed; ++round)
            flushed = SorvTest::flushThread(results->queryThread(), 3);
        QVERIFY(flushed);
        completeMs = clock.elapsed();
        longestPause = pauses.longestMs();
        for (int row = 0; row < results->rowCount(); ++row) {
            // The children are counted through the model as a view would reach them, so a disc
            // without its tracks lowers the sum compared below.
            Medium* disc = results->mediumFromIndex(results->index(row, 0));
            QVERIFY(disc && disc->childs());
            tracks += disc->childs()->rowCount();
        }
        // The tracks of one disc, in their order and place.
        Medium* last = results->mediumFromIndex(results->index(TrackedDiscs - 1, 0));
        QCOMPARE(last->childs()->rowCount(), TracksPerDisc);
        for (int nr = 1; nr <= TracksPerDisc; ++nr) {
            // Rows start at 0 and track numbers at 1, so track 7 is expected in row 6, with a
            // title ending in "track 07" and the value 7 for its number. This would notice tracks
            // that arrived complete but in the wrong order.
            Medium* track = last->childs()->mediumFromIndex(last->childs()->index(nr - 1, 0));
            QCOMPARE(track->title(), QStringLiteral("%1 track %2").arg(last->title()).arg(nr, 2, 10, QLatin1Char('0')));
            QCOMPARE(track->value(QStringLiteral("nr"), Qt::DisplayRole).toUInt(), unsigned(nr));
        }
    }
    QCOMPARE(tracks, TrackedDiscs * TracksPerDisc);

    // The discs, then their tracks with their places, straight through the driver.
    qint64 directMs = 0;
    {
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(db.open());
        QElapsedTimer clock;
        clock.start();
        QSqlQuery discs(db);
        // The current user's own step is left out here, so this is the single query whose rows the
        // search shows.
        QVERIFY(discs.exec(QStringLiteral("SELECT * FROM viewmaterials WHERE title LIKE 'Tracked disc%' AND "
                                          "materialtypesId=%1 AND usersId<>%2 ORDER BY title")
                               .arg(m_discType)
                               .arg(m_me)));
        Timing read;
        readTimed(discs, clock, read);
        QSqlQuery children(db);
        // The pattern also fits the titles of tracks, but d is joined through materialsId, the
        // disc's side of a link, so each track comes back once, under its disc.
        QVERIFY(children.exec(QStringLiteral("SELECT l.materialsId, t.*, o.* FROM sorvanite_materialhasmaterials l "
                                             "JOIN cds_viewtracks t ON t.id=l.hasMaterialsId JOIN cds_ondisc o ON "
                                             "o.materialhasmaterialsId=l.id JOIN sorvanite_materials d ON "
                                             "d.id=l.materialsId WHERE d.title LIKE 'Tracked disc%' "
                                             "ORDER BY l.materialsId, l.id")));
        Timing childRead;
        readTimed(children, clock, childRead);
        // The clock has been running since before the first query, so this covers both result
        // sets. It is compared with the time at which the model had its discs and tracks together.
        directMs = clock.elapsed();
        QCOMPARE(childRead.rows, TrackedDiscs * TracksPerDisc);
        db.close();
    }
    qInfo("search over %d discs of %d tracks: model rows %lld ms, every disc with its tracks after %lld ms, longest "
          "pause of the event loop %lld ms; direct discs and tracks %lld ms; ratio %s",
          TrackedDiscs, TracksPerDisc, rowsMs, completeMs, longestPause, directMs,
          qPrintable(ratio(completeMs, directMs)));
}

// Written out instead of using QTEST_MAIN, because the time limit has to be in the environment
// before QtTest runs. 1800000 ms is half an hour, and a limit already set by the caller is left
// alone.
int main(int argc, char** argv)
{
    // One search over the whole catalogue takes minutes, longer than QtTest
    // grants a test function by default.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    // A full QApplication is needed, since one of the benchmarks creates the search form, which is
    // a widget.
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    BenchDiscs bench;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_discs.moc"
