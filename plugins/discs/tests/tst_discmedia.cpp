// Discs and tracks as the rest of the system sees them: through Medium's
// virtuals, Qt properties and their child models, stored and read back.

#include "discsfixture.h"

#include <commitproxy.h>
#include <connectionbesidedefault.h>
#include <dialoganswerer.h>
#include <signaltexts.h>

#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "model/medium.h"

#include <vsqldatabase.h>
#include <vstoreattempt.h>
#include <vtransactionscope.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QHeaderView>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <vquerythread.h>

using DiscsTest::Fixture;

namespace {

// One row of input for newDisc(). The values are handed on as written, so a test can pass a
// lower-case side or none at all.
struct TrackData
{
    QString title;
    unsigned disc;
    // Stays a null string for CD tracks. A lower-case letter is allowed: "b" on a record is
    // expected back as "B".
    QString side;
    unsigned nr;
    // Text in the form HH:mm:ss, which newDisc() parses into a QTime; "00:09:10" is nine minutes
    // and ten seconds.
    QString length;
};

// The tables a disc with tracks is stored in.
const char* const DiscTables[] = { "sorvanite_materials", "sorvanite_userownmaterials", "cds_cds", "cds_tracks",
                                   "sorvanite_materialhasmaterials", "cds_ondisc" };

// One disc with its two tracks, each stored once.
const QStringList OneDiscTwoTracks{ "sorvanite_materials=3", "sorvanite_userownmaterials=3", "cds_cds=1",
                                    "cds_tracks=2", "sorvanite_materialhasmaterials=2", "cds_ondisc=2" };

}

// Every test function and every data row runs between init() and cleanup() on emptied media
// tables, so the tests can compare absolute row counts. The database and the loaded plug-in are
// set up once and shared by the whole run. Tables that clearMedia() does not empty, such as
// cds_devices, keep what a test adds, so the test must remove it itself.
class TestDiscMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void storesInOneTransactionAndLoadsBack_data();
    void storesInOneTransactionAndLoadsBack();
    void removedTrackLeavesNoRows();
    void trackStandsOnceOnADisc_data();
    void trackStandsOnceOnADisc();
    void placeOfALinkFoundStored();
    void sideChangeAloneIsStored();
    void placesOnTheAttemptsConnection();
    void selectFromGenericRow();
    void missingPlaceStopsLoading();
    void failedStoreRollsBackAndRetryStoresOnce_data();
    void failedStoreRollsBackAndRetryStoresOnce();
    void ownRowFailureTellsNoStatement_data();
    void ownRowFailureTellsNoStatement();
    void failedCommitIsReported();
    void commitAnswerLost_data();
    void commitAnswerLost();
    void discWithoutDeviceWritesNothing();
    void trackListFollowsLPFlag();
    void editablePlaceColumns_data();
    void editablePlaceColumns();
    void trackModelRefusesDiscs();
    void tracksFromValueList_data();
    void tracksFromValueList();
    void tracksGetOwnCopyOfArtist();
    void trackKeysFollowMode_data();
    void trackKeysFollowMode();
    void deviceLookups_data();
    void deviceLookups();
    void deviceLookupOnQueryThread();
    void partsOfATrack();
    void tableExport_data();
    void tableExport();
    void mixedListSeesPlainMedia();

private:
    Medium* newDisc(bool isLP, const QList<TrackData>& tracks);
    Medium* loadDisc(unsigned id);
    // A disc of two tracks ("One" and "Two" on disc 1), stored and loaded
    // back, as a user opens it to change its tracks.
    void loadTwoTrackDisc(std::unique_ptr<Medium>* back);
    // Each table a disc is stored in, as "table=rows".
    QStringList discRows() const;
    // The disc's links as "title@link:places", by title, and as its list
    // has them (entries taken off left out).
    QStringList linksStored(unsigned disc) const;
    static QStringList linksListed(Medium& disc);

    Fixture fixture;
    // Lives for one test: init() makes it and cleanup() checks and destroys it.
    std::unique_ptr<SorvTest::DialogAnswerer> answerer;
    // A test adds one for each dialog it provokes on purpose; cleanup() compares the sum with the
    // dialogs answered and sets it back to 0.
    int expectedDialogs = 0;
};

QStringList TestDiscMedia::discRows() const
{
    QStringList rows;
    // The rows come in the order of DiscTables, which is also the order of OneDiscTwoTracks. The
    // two lists are compared element by element, so a table added to one needs its entry at the
    // same position in the other.
    for (const char* table : DiscTables)
        rows << QStringLiteral("%1=%2").arg(QLatin1String(table)).arg(fixture.count(QLatin1String(table)));
    return rows;
}

QStringList TestDiscMedia::linksStored(unsigned disc) const
{
    // The LEFT JOIN keeps a link that has no place, which then ends in ":0", while a link with two
    // places ends in ":2". A sound entry for track Two under link 5 reads "Two@5:1".
    return fixture.db->column(QStringLiteral("SELECT CONCAT(m.title, '@', l.id, ':', COUNT(o.id)) FROM "
                                             "sorvanite_materialhasmaterials l JOIN sorvanite_materials m ON "
                                             "m.id=l.hasMaterialsId LEFT JOIN cds_ondisc o ON o.materialhasmaterialsId=l.id "
                                             "WHERE l.materialsId=%1 GROUP BY l.id ORDER BY m.title, l.id")
                                  .arg(disc));
}

QStringList TestDiscMedia::linksListed(Medium& disc)
{
    QStringList listed;
    MediaModel* tracks = disc.childs();
    for (int row = 0; row < tracks->rowCount(); ++row) {
        const Medium* track = tracks->mediumFromIndex(tracks->index(row, 0));
        // The ":1" is written as a fixed text, not counted. The result therefore equals
        // linksStored() only if each stored link has exactly one place.
        if (!track->markForRemovel())
            listed << QStringLiteral("%1@%2:1").arg(track->title()).arg(track->materialHasMaterialsId());
    }
    // The list may hold its tracks in another order than the catalogue query, for instance after
    // one was taken off and added again. Sorting brings both to title order.
    listed.sort();
    return listed;
}

// The checks inside setUp() return only from setUp(), but they mark this function as failed, and
// Qt Test then runs none of the test functions.
void TestDiscMedia::initTestCase()
{
    fixture.setUp(QStringLiteral("discmedia"));
}

void TestDiscMedia::cleanupTestCase()
{
    fixture.tearDown();
}

// Qt Test calls this before each data row too, not just once for a test function, so a row finds
// no media left by the row before it.
void TestDiscMedia::init()
{
    fixture.clearMedia();
    answerer = std::make_unique<SorvTest::DialogAnswerer>();
    answerer->setRejectUnexpected(true);
}

// Runs also when a failed check made the test return early. Anything that would disturb the next
// test, such as the commit switch or the trigger, is therefore undone here and not only at the end
// of the tests that use it.
void TestDiscMedia::cleanup()
{
    VTransactionScope::failCommitsForTesting(false);
    // Tests that go on to a second save have dropped the trigger already, hence IF EXISTS. All of
    // them use the one name refuse_row, so this single statement covers them.
    fixture.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_row"));
    // Only the dialogs a test asked for.
    QCOMPARE(answerer->answered().size(), expectedDialogs);
    expectedDialogs = 0;
    answerer.reset();
}

// Builds a disc in memory only: nothing is written until the caller stores it, and the caller owns
// the result. Names such as "Acme" and "Rock" match rows that the fixture has put into the
// database.
Medium* TestDiscMedia::newDisc(bool isLP, const QList<TrackData>& tracks)
{
    Medium* disc = fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr);
    disc->setTitle(QStringLiteral("Blue Train"));
    disc->setProperty("manufacturer", QStringLiteral("Acme"));
    disc->setProperty("genre", QStringLiteral("Rock"));
    disc->setProperty("discs", 2u);
    disc->setProperty("publicationDate", QDate(1995, 3, 1));
    // The LP flag is set before the tracks are added, because it decides whether a track accepts a
    // side.
    disc->setProperty("isLP", isLP);
    disc->setValue(QStringLiteral("device"), isLP ? QStringLiteral("LP") : QStringLiteral("CD"));
    for (const TrackData& data : tracks) {
        // The track is created inside the disc's own list, since a track that stands alone refuses
        // disc and number.
        Medium* track = disc->childs()->addEmptyMedium();
        track->setTitle(data.title);
        track->setProperty("manufacturer", QStringLiteral("Acme"));
        track->setProperty("genre", QStringLiteral("Rock"));
        track->setValue(QStringLiteral("disc"), data.disc);
        // On a CD the track refuses a side and setValue() returns false. The result is ignored on
        // purpose of the shared loop, which serves CDs and records alike.
        track->setValue(QStringLiteral("side"), data.side);
        track->setValue(QStringLiteral("nr"), data.nr);
        track->setValue(QStringLiteral("length"), QTime::fromString(data.length, QStringLiteral("HH:mm:ss")));
    }
    return disc;
}

// The caller owns the disc. Null means that loading failed, and the half-filled disc is already
// deleted, so a test that wants to look at the error must call load() itself.
Medium* TestDiscMedia::loadDisc(unsigned id)
{
    Medium* disc = fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr);
    // Loading reads the tracks with their places too.
    if (!disc->load(id, 0)) {
        delete disc;
        return nullptr;
    }
    return disc;
}

void TestDiscMedia::storesInOneTransactionAndLoadsBack_data()
{
    QTest::addColumn<bool>("isLP");
    // Each entry is "disc|side|number" as stored in cds_ondisc. A CD track has an empty side, so
    // number 3 on disc 2 reads "2||3".
    QTest::addColumn<QStringList>("positions");
    QTest::addColumn<QDate>("date");

    QTest::newRow("cd") << false << QStringList{ "1||1", "2||3" } << QDate(1995, 3, 1);
    // A record track without a side is stored on side A.
    QTest::newRow("lp") << true << QStringList{ "1|A|1", "2|B|3" } << QDate(1995, 3, 1);
    QTest::newRow("cd without date") << false << QStringList{ "1||1", "2||3" } << QDate();
}

// Follows a disc through a first save, a second save without changes and a load into a new object,
// and compares the tables as well as what the loaded object gives back.
void TestDiscMedia::storesInOneTransactionAndLoadsBack()
{
    QFETCH(bool, isLP);
    QFETCH(QStringList, positions);
    QFETCH(QDate, date);

    // The lower-case "b" must come back as "B" on the record and vanish on the CD. The numbers 1
    // and 3 leave a gap, so a number replaced by the mere row position would show.
    const QList<TrackData> tracks{ { "Moment's Notice", 1, QString(), 1, "00:09:10" },
                                   { "Lazy Bird", 2, "b", 3, "00:07:00" } };
    std::unique_ptr<Medium> disc(newDisc(isLP, tracks));
    QVERIFY(disc->setProperty("publicationDate", date));
    QSignalSpy errors(disc.get(), SIGNAL(error(QString)));
    QVERIFY(disc->store(true, true));
    QCOMPARE(errors.size(), 0);

    // The disc and its two tracks are each a material of their own, which makes three rows here
    // and in the user's table, but only two links.
    QCOMPARE(fixture.count("sorvanite_materials"), 3);
    QCOMPARE(fixture.count("sorvanite_userownmaterials"), 3);
    QCOMPARE(fixture.count("cds_cds"), 1);
    QCOMPARE(fixture.count("cds_tracks"), 2);
    QCOMPARE(fixture.count("sorvanite_materialhasmaterials"), 2);
    QStringList stored;
    QSqlQuery query(fixture.db->admin());
    // Ordering by number gives the rows the order of the tracks list above, so they can be
    // compared with positions directly. A NULL side turns into an empty string through toString().
    QVERIFY(query.exec("SELECT disc, side, number FROM cds_ondisc ORDER BY number"));
    while (query.next())
        stored << QStringLiteral("%1|%2|%3").arg(query.value(0).toString(), query.value(1).toString(),
                                                 query.value(2).toString());
    QCOMPARE(stored, positions);

    // Storing again adds no row.
    QVERIFY(disc->store(false, true));
    QCOMPARE(fixture.count("cds_cds"), 1);
    QCOMPARE(fixture.count("cds_ondisc"), 2);

    // A new object is loaded so that the comparison rests on what the database holds and not on
    // values still kept in the first disc.
    std::unique_ptr<Medium> back(loadDisc(disc->id()));
    QVERIFY(back);
    QCOMPARE(back->title(), QStringLiteral("Blue Train"));
    QCOMPARE(back->property("discs").toUInt(), 2u);
    QCOMPARE(back->property("publicationDate").toDate(), date);
    // An invalid date must be stored as NULL. The property alone could not show this, since
    // another unusable value in the column might also be read back as an invalid date.
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT publicationDate IS NULL FROM cds_cds")).toBool(), !date.isValid());
    QCOMPARE(back->property("isLP").toBool(), isLP);
    QCOMPARE(back->value(QStringLiteral("device"), 0).toString(), isLP ? QStringLiteral("LP") : QStringLiteral("CD"));
    MediaModel* backTracks = back->childs();
    QCOMPARE(backTracks->rowCount(), 2);
    // A record's track list has one column more than a CD's, for the side.
    QCOMPARE(backTracks->columnCount(), isLP ? 6 : 5);
    for (int row = 0; row < 2; ++row) {
        Medium* track = backTracks->mediumFromIndex(backTracks->index(row, 0));
        QCOMPARE(track->title(), tracks.at(row).title);
        // Put together in the same form as the rows read from the table, so one expected list
        // serves both checks.
        QCOMPARE(QStringLiteral("%1|%2|%3").arg(track->value(QStringLiteral("disc"), 0).toString(),
                                               track->value(QStringLiteral("side"), 0).toString(),
                                               track->value(QStringLiteral("nr"), 0).toString()),
                 positions.at(row));
        QCOMPARE(track->value(QStringLiteral("length"), 0).toString(), tracks.at(row).length);
    }
}

// Fills the caller's pointer instead of returning the disc, because QVERIFY and QCOMPARE contain a
// plain return and so need a void function. For the same reason a failure ends only this helper,
// and callers must ask QTest::currentTestFailed() before they use the pointer.
void TestDiscMedia::loadTwoTrackDisc(std::unique_ptr<Medium>* back)
{
    std::unique_ptr<Medium> disc(newDisc(false, { { "One", 1, QString(), 1, "00:01:00" },
                                                  { "Two", 1, QString(), 2, "00:02:00" } }));
    QVERIFY(disc->store(true, true));
    back->reset(loadDisc(disc->id()));
    QVERIFY(*back);
    QCOMPARE((*back)->childs()->rowCount(), 2);
}

void TestDiscMedia::removedTrackLeavesNoRows()
{
    std::unique_ptr<Medium> back;
    loadTwoTrackDisc(&back);
    if (QTest::currentTestFailed())
        return;
    MediaModel* tracks = back->childs();
    // Marking alone does not touch the database; the link and the place go when the disc is
    // stored.
    QVERIFY(tracks->markForRemoval(tracks->index(0, 0)));
    QVERIFY(back->store(false, true));

    QCOMPARE(tracks->rowCount(), 1);
    QCOMPARE(fixture.count("sorvanite_materialhasmaterials"), 1);
    QCOMPARE(fixture.count("cds_ondisc"), 1);
    // The first entry, number 1, was taken off. That number 2 is left shows that the right place
    // was deleted and not just one of the two.
    QCOMPARE(fixture.db->scalar("SELECT number FROM cds_ondisc").toInt(), 2);
    // The track itself stays a medium of its own.
    QCOMPARE(fixture.count("cds_tracks"), 2);

    std::unique_ptr<Medium> again(loadDisc(back->id()));
    QVERIFY(again);
    QCOMPARE(again->childs()->rowCount(), 1);
}

void TestDiscMedia::trackStandsOnceOnADisc_data()
{
    QTest::addColumn<bool>("storedDisc");     // the disc stored with One and Two first, else new
    QTest::addColumn<QStringList>("edits");   // "+T" adds track T as the small dialog does, "-T" takes it off
    QTest::addColumn<bool>("failFirst");      // the first save is refused, and saved again
    QTest::addColumn<QStringList>("expected"); // the disc's tracks as stored then

    QTest::newRow("a track twice on a new disc") << false << QStringList { "+One", "+Two", "+Two" } << false
                                                 << QStringList { "One", "Two" };
    QTest::newRow("a track on the disc added again") << true << QStringList { "+Two" } << false
                                                     << QStringList { "One", "Two" };
    QTest::newRow("taken off and added again") << true << QStringList { "-Two", "+Two" } << false
                                               << QStringList { "One", "Two" };
    // The refused save gives the entry taken off back at the end of the list.
    QTest::newRow("taken off and added again, saved twice") << true << QStringList { "-Two", "+Two" } << true
                                                            << QStringList { "One", "Two" };
}

// A disc holds a track once: one link of the two media, and one place on it.
// After the save the disc's list holds what the catalogue holds.
void TestDiscMedia::trackStandsOnceOnADisc()
{
    QFETCH(bool, storedDisc);
    QFETCH(QStringList, edits);
    QFETCH(bool, failFirst);
    QFETCH(QStringList, expected);

    std::unique_ptr<Medium> disc;
    if (storedDisc) {
        loadTwoTrackDisc(&disc);
        if (QTest::currentTestFailed())
            return;
    } else {
        // Here the two tracks are stored on another disc, so the catalogue knows them while the
        // disc under test is new and empty. Their links to that other disc must not count for this
        // one, which is why linksStored() filters by disc.
        disc.reset(newDisc(false, {}));
        std::unique_ptr<Medium> tracks(newDisc(false, { { "One", 1, QString(), 1, "00:01:00" },
                                                        { "Two", 1, QString(), 2, "00:02:00" } }));
        QVERIFY(tracks->store(true, true));
    }
    for (const QString& edit : edits) {
        // The first character is the action and the rest the title: "+Two" adds Two, "-Two" takes
        // it off.
        const QString title = edit.mid(1);
        MediaModel* tracks = disc->childs();
        if (edit.startsWith(QLatin1Char('-'))) {
            // Finds the entry by its title, since the position of a track is not part of the edit.
            int row = 0;
            while (row < tracks->rowCount() && tracks->mediumFromIndex(tracks->index(row, 0))->title() != title)
                ++row;
            QVERIFY(tracks->markForRemoval(tracks->index(row, 0)));
            continue;
        }
        // A copy of the track as a search of tracks lists it.
        const unsigned id = fixture.db->scalar(QStringLiteral("SELECT id FROM sorvanite_materials WHERE title='%1'")
                                                   .arg(title)).toUInt();
        std::unique_ptr<Medium> found(fixture.plugin->newMedium(QStringLiteral("track"), nullptr));
        QVERIFY(found->load(id, 0));
        // The list gets a copy because found is destroyed at the end of this round. Adding must
        // report success even if the disc lists the track already; the checks after the save then
        // ask for a single link.
        QVERIFY(tracks->addMedium(found->copyMedium()));
    }
    if (failFirst) {
        // The trigger makes the server refuse a new place. By then the store has reached the last
        // of the disc's tables, so the refused save has earlier work to undo.
        QVERIFY(fixture.db->exec(QStringLiteral("CREATE TRIGGER refuse_row BEFORE INSERT ON cds_ondisc FOR EACH ROW "
                                                "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'")));
        QSignalSpy errors(disc.get(), SIGNAL(error(QString)));
        // The first argument is true for a disc that was not stored before. The same value is used
        // for the retry below, because the refused save must leave the disc as new or as stored as
        // it was.
        QVERIFY(!disc->store(!storedDisc, true));
        QVERIFY(fixture.db->exec(QStringLiteral("DROP TRIGGER refuse_row")));
    }
    // A second spy, so that the messages of the refused save are not shown as the reason if this
    // one fails.
    QSignalSpy errors(disc.get(), SIGNAL(error(QString)));
    QVERIFY2(disc->store(!storedDisc, true), qPrintable(SorvTest::signalTexts(errors).join('\n')));

    const QStringList stored = linksStored(disc->id());
    QStringList titles;
    for (const QString& link : stored) {
        // Takes the part before "@", so "Two@5:1" gives "Two". The link id differs from run to run
        // and cannot stand in the expected list.
        titles << link.section(QLatin1Char('@'), 0, 0);
        QVERIFY2(link.endsWith(QLatin1String(":1")), qPrintable(stored.join(QLatin1Char(' '))));
    }
    QCOMPARE(titles, expected);
    // Compares link ids too: the open disc must know the very links that are stored, or a later
    // save would work on the wrong ones.
    QCOMPARE(linksListed(*disc), stored);
    std::unique_ptr<Medium> again(loadDisc(disc->id()));
    QVERIFY(again);
    QCOMPARE(linksListed(*again), stored);
}

// A track whose link to the disc is stored already, though this track does
// not know it: its place is that link's one place, written over.
void TestDiscMedia::placeOfALinkFoundStored()
{
    std::unique_ptr<Medium> back;
    loadTwoTrackDisc(&back);
    if (QTest::currentTestFailed())
        return;
    Medium* two = back->childs()->mediumFromIndex(back->childs()->index(1, 0));
    // The copy is the same track but does not carry the link id over, as the next check confirms.
    // That gives a track which does not know that its link exists.
    std::unique_ptr<Medium> track(two->copyMedium());
    QCOMPARE(track->materialHasMaterialsId(), 0u);
    QVERIFY(track->setValue(QStringLiteral("nr"), 7u));

    // QFAIL returns only from the lambda, but the message is recorded as a failure of the test.
    VStoreAttempt attempt([](const QString& message) { QFAIL(qPrintable(message)); });
    // Stores the track straight under the disc, past the disc's list, so that finding the existing
    // link is left to storeChild() itself.
    QVERIFY(attempt.run([&](VStoreAttempt& a) { return track->storeChild(a.db(), back.get()); }));
    QCOMPARE(track->materialHasMaterialsId(), two->materialHasMaterialsId());
    // The place was "1|2" before. Just one entry, "1|7", shows that it was written over; a second
    // row for the same link would make the list longer.
    QCOMPARE(fixture.db->column(QStringLiteral("SELECT CONCAT(disc, '|', number) FROM cds_ondisc WHERE "
                                               "materialhasmaterialsId=%1").arg(two->materialHasMaterialsId())),
             QStringList { "1|7" });
}

// Changes nothing but the side, so the save depends on a changed place being noticed by itself,
// without a change to the title or another field of the track.
void TestDiscMedia::sideChangeAloneIsStored()
{
    std::unique_ptr<Medium> disc(newDisc(true, { { "One", 1, "A", 1, "00:01:00" } }));
    QVERIFY(disc->store(true, true));
    std::unique_ptr<Medium> back(loadDisc(disc->id()));
    QVERIFY(back);
    Medium* track = back->childs()->mediumFromIndex(back->childs()->index(0, 0));
    QVERIFY(track->setValue(QStringLiteral("side"), QStringLiteral("B")));
    QVERIFY(back->store(false, true));
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT side FROM cds_ondisc")).toString(), QStringLiteral("B"));
    // One row means the stored place was updated; an added second place would also contain the
    // "B".
    QCOMPARE(fixture.count("cds_ondisc"), 1);
}

// The tracks' places are read and written on the connection of the store's
// attempt, which need not be the default one: here the default connection
// names a database that does not exist.
void TestDiscMedia::placesOnTheAttemptsConnection()
{
    std::unique_ptr<Medium> back;
    loadTwoTrackDisc(&back);
    if (QTest::currentTestFailed())
        return;
    MediaModel* tracks = back->childs();
    // One track gets a new number and the other is taken off, so the single store has to update a
    // place and delete one on the given connection.
    QVERIFY(tracks->mediumFromIndex(tracks->index(0, 0))->setValue(QStringLiteral("nr"), 5u));
    QVERIFY(tracks->markForRemoval(tracks->index(1, 0)));

    const SorvTest::ConnectionBesideDefault steps(*fixture.db, QStringLiteral("storeSteps"));
    VStoreAttempt attempt([](const QString& message) { QFAIL(qPrintable(message)); });
    attempt.setConnectionName(steps.name());
    // The result is kept and checked only after the default connection has been put right. A
    // QVERIFY here would return on failure and leave the following tests with a default connection
    // that leads nowhere.
    const bool stored = attempt.run([&](VStoreAttempt& a) { return tracks->store(a.db(), back.get()); });
    fixture.db->configureDefault();
    QVERIFY(stored);

    QCOMPARE(tracks->rowCount(), 1);
    QCOMPARE(fixture.count("sorvanite_materialhasmaterials"), 1);
    // CONCAT gives NULL as soon as one part is NULL, and a CD track need not have a side, hence
    // COALESCE. "1||5" is disc 1, no side, number 5.
    QCOMPARE(fixture.db->column(QStringLiteral("SELECT CONCAT(disc, '|', COALESCE(side, ''), '|', number) FROM cds_ondisc")),
             QStringList { "1||5" });
}

void TestDiscMedia::selectFromGenericRow()
{
    std::unique_ptr<Medium> disc(newDisc(false, { { "One", 1, QString(), 1, "00:01:00" } }));
    QVERIFY(disc->store(true, true));
    // The store has written the new id into the track object, so it can be read from the list
    // without a query.
    const unsigned trackId = disc->childs()->mediumFromIndex(disc->childs()->index(0, 0))->id();

    // A row of the mixed view lacks the disc's columns: the disc reads its own row.
    QSqlQuery query(fixture.db->admin());
    QVERIFY(query.exec(QStringLiteral("SELECT * FROM viewmaterials WHERE id=%1").arg(disc->id())) && query.first());
    std::unique_ptr<Medium> back(fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr));
    // The record comes from the mixed view, yet the number of discs and the device must be there
    // afterwards.
    QVERIFY(back->select(query.record()));
    QCOMPARE(back->property("discs").toUInt(), 2u);
    QCOMPARE(back->value(QStringLiteral("device"), 0).toString(), QStringLiteral("CD"));

    // A medium that is no disc has no such row.
    QVERIFY(query.exec(QStringLiteral("SELECT * FROM viewmaterials WHERE id=%1").arg(trackId)) && query.first());
    std::unique_ptr<Medium> notADisc(fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr));
    QVERIFY(!notADisc->select(query.record()));
    std::unique_ptr<Medium> track(fixture.plugin->newMedium(QStringLiteral("track"), nullptr));
    QVERIFY(track->select(query.record()));
    QCOMPARE(track->value(QStringLiteral("length"), 0).toString(), QStringLiteral("00:01:00"));
}

// A link without a place counts as damaged data: loading the disc has to fail with a message
// instead of listing a track at an unknown position.
void TestDiscMedia::missingPlaceStopsLoading()
{
    std::unique_ptr<Medium> disc(newDisc(false, { { "One", 1, QString(), 1, "00:01:00" },
                                                  { "Two", 1, QString(), 2, "00:02:00" } }));
    QVERIFY(disc->store(true, true));
    // Removes only the place of track One; its link to the disc stays, so the disc still refers to
    // two tracks.
    QVERIFY(fixture.db->exec(QStringLiteral("DELETE FROM cds_ondisc WHERE number=1")));
    // Calls load() directly, because loadDisc() deletes the disc on failure and the spy needs it
    // alive.
    std::unique_ptr<Medium> back(fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr));
    QSignalSpy errors(back.get(), SIGNAL(error(QString)));
    QVERIFY(!back->load(disc->id(), 0));
    QVERIFY(!errors.isEmpty());
}

void TestDiscMedia::failedStoreRollsBackAndRetryStoresOnce_data()
{
    QTest::addColumn<QString>("table");

    // One row per point where the store of a disc with tracks can fail.
    QTest::newRow("disc row") << "cds_cds";
    QTest::newRow("track row") << "cds_tracks";
    QTest::newRow("track link") << "sorvanite_materialhasmaterials";
    QTest::newRow("track place") << "cds_ondisc";
}

// The trigger refuses the first insert into one table, so the data rows let the store break off
// after different amounts of work. Whatever was written before must be gone afterwards, and the
// same objects must then store normally.
void TestDiscMedia::failedStoreRollsBackAndRetryStoresOnce()
{
    QFETCH(QString, table);

    // SQLSTATE 45000 is the server's general code for an error raised by a user's own SQL. BEFORE
    // INSERT stops the row before it is written.
    QVERIFY(fixture.db->exec(QStringLiteral(
        "CREATE TRIGGER refuse_row BEFORE INSERT ON %1 FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'").arg(table)));
    std::unique_ptr<Medium> disc(newDisc(false, { { "One", 1, QString(), 1, "00:01:00" },
                                                  { "Two", 1, QString(), 2, "00:02:00" } }));
    QSignalSpy errors(disc.get(), SIGNAL(error(QString)));
    QVERIFY(!disc->store(true, true));
    QVERIFY(!errors.isEmpty());
    // The equals sign is part of the comparison, so that "cds_tracks=10" would not pass for an
    // empty table.
    for (const QString& rows : discRows())
        QVERIFY2(rows.endsWith(QLatin1String("=0")), qPrintable(rows));
    // The ids given out during the rolled-back store must return to 0. Objects that kept them
    // would refer to rows that do not exist, and the retry would treat the media as stored.
    QCOMPARE(disc->id(), 0u);
    MediaModel* tracks = disc->childs();
    for (int row = 0; row < tracks->rowCount(); ++row) {
        QCOMPARE(tracks->mediumFromIndex(tracks->index(row, 0))->id(), 0u);
        QCOMPARE(tracks->mediumFromIndex(tracks->index(row, 0))->materialHasMaterialsId(), 0u);
    }

    QVERIFY(fixture.db->exec(QStringLiteral("DROP TRIGGER refuse_row")));
    QVERIFY(disc->store(true, true));
    QCOMPARE(discRows(), OneDiscTwoTracks);
}

void TestDiscMedia::ownRowFailureTellsNoStatement_data()
{
    QTest::addColumn<QString>("kind");   // "disc", "track", or "track on a disc": a new track stored with its disc
    QTest::addColumn<QString>("write");  // the statement the server refuses
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sentence"); // what the message begins with

    // These texts are compared word for word with the messages of the store, spelling included, so
    // a change of the message needs the same change here.
    const QString disc = QStringLiteral("Could not execute SQL statement!");
    const QString track = QStringLiteral("Could not execute the query to modife tracks table!");
    QTest::newRow("new disc") << "disc" << "INSERT" << "cds_cds" << disc;
    QTest::newRow("stored disc") << "disc" << "UPDATE" << "cds_cds" << disc;
    QTest::newRow("new track") << "track" << "INSERT" << "cds_tracks" << track;
    QTest::newRow("stored track") << "track" << "UPDATE" << "cds_tracks" << track;
    // Only the track's row is refused here, while the disc's own row goes through, so the track's
    // sentence has to reach the user through the disc.
    QTest::newRow("new track on a disc") << "track on a disc" << "INSERT" << "cds_tracks" << track;
}

// The server refuses the own row of a disc or a track: the user reads a plain
// sentence and the server's words, never the statement.
void TestDiscMedia::ownRowFailureTellsNoStatement()
{
    QFETCH(QString, kind);
    QFETCH(QString, write);
    QFETCH(QString, table);
    QFETCH(QString, sentence);

    std::unique_ptr<Medium> medium;
    if (kind == QLatin1String("track")) {
        medium.reset(fixture.plugin->newMedium(QStringLiteral("track"), nullptr));
        medium->setTitle(QStringLiteral("Moment's Notice"));
        medium->setProperty("manufacturer", QStringLiteral("Acme"));
        medium->setProperty("genre", QStringLiteral("Rock"));
        medium->setValue(QStringLiteral("length"), QTime(0, 9, 10));
    } else {
        // A plain disc has no tracks, so nothing but its own row is in question. The other kind
        // gets one track, whose insert is the one refused.
        medium.reset(newDisc(false, kind == QLatin1String("disc") ? QList<TrackData>()
                                                                  : QList<TrackData> { { "One", 1, QString(), 1, "00:01:00" } }));
    }
    // An UPDATE needs a row that exists, so the medium is stored before the trigger is made. The
    // change that follows, for example from 00:09:10 to 00:09:11, gives the second store something
    // to write.
    if (write == QLatin1String("UPDATE")) {
        QVERIFY(medium->store(true, true));
        if (kind == QLatin1String("disc"))
            medium->setProperty("discs", 3u);
        else
            medium->setValue(QStringLiteral("length"), QTime(0, 9, 11));
    }
    QVERIFY(fixture.db->exec(QStringLiteral("CREATE TRIGGER refuse_row BEFORE %1 ON %2 FOR EACH ROW "
                                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Refused by the catalogue'")
                                 .arg(write, table)));
    // Set up after the first store, so it holds only messages of the refused one.
    QSignalSpy errors(medium.get(), SIGNAL(error(QString)));
    QVERIFY(!medium->store(true, true));

    const QStringList told = SorvTest::signalTexts(errors);
    // The server's words must appear in exactly one message, and that message must begin with the
    // expected sentence and a line break. Other messages may come with it.
    const QStringList own = told.filter(QStringLiteral("Refused by the catalogue"));
    QVERIFY2(own.size() == 1 && own.first().startsWith(sentence + QLatin1Char('\n')),
             qPrintable(told.join(QLatin1String("\n--\n"))));
    // Searches the joined text of all messages without regard to case. The expected sentences must
    // therefore stay free of these words themselves, or the check would fail on them.
    for (const char* statement : { "INSERT", "UPDATE", "SELECT", "WHERE", "materialsId", "cds_" })
        QVERIFY2(!told.join(QLatin1Char('\n')).contains(QLatin1String(statement), Qt::CaseInsensitive),
                 qPrintable(told.join(QLatin1String("\n--\n"))));
}

void TestDiscMedia::failedCommitIsReported()
{
    std::unique_ptr<Medium> disc(newDisc(false, {}));
    QSignalSpy errors(disc.get(), SIGNAL(error(QString)));
    // The switch stays on until it is turned off again. Should the next check fail and return,
    // cleanup() turns it off.
    VTransactionScope::failCommitsForTesting(true);
    QVERIFY(!disc->store(true, true));
    VTransactionScope::failCommitsForTesting(false);
    // Just one message: the failed commit must not be reported a second time by a medium or a list
    // further in.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Could not store medium! Commit has failed!"));
    // The failed commit was rolled back: the disc gives back what it was
    // handed, and the retry stores it once.
    QCOMPARE(disc->id(), 0u);
    QVERIFY(disc->store(true, true));
    QCOMPARE(fixture.count("sorvanite_materials"), 1);
    QCOMPARE(fixture.count("cds_cds"), 1);
}

void TestDiscMedia::commitAnswerLost_data()
{
    QTest::addColumn<bool>("edit");
    // Kept as an int because the column then needs no registered meta type for the enum; the test
    // casts it back.
    QTest::addColumn<int>("fault");
    // Whether the rows are in the database after the fault. The store's return value must say the
    // same.
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("information");

    const int answer = int(SorvTest::CommitProxy::DropAnswer);
    const int commit = int(SorvTest::CommitProxy::DropCommit);
    // The texts come from VStoreAttempt itself, so the test follows a change of their wording.
    const QStringList storedAfterAll { VStoreAttempt::storedAfterAllText() };
    const QStringList notStored { VStoreAttempt::connectionLostText() };
    QTest::newRow("new disc, answer cut off") << false << answer << true << QStringList() << storedAfterAll;
    QTest::newRow("new disc, commit cut off") << false << commit << false << notStored << QStringList();
    // A stored disc with a track added: the new track's row tells.
    QTest::newRow("track added, answer cut off") << true << answer << true << QStringList() << storedAfterAll;
    QTest::newRow("track added, commit cut off") << true << commit << false << notStored << QStringList();
}

// The server's answer to the COMMIT of a disc with tracks is lost: whether
// it was stored is asked at once, and saving again stores no disc and no
// track twice.
void TestDiscMedia::commitAnswerLost()
{
    QFETCH(bool, edit);
    QFETCH(int, fault);
    QFETCH(bool, stored);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, information);

    // The default connection runs through the proxy as long as this object lives, so the store's
    // COMMIT passes it and can be spoiled.
    SorvTest::ProxiedDefaultConnection proxied(*fixture.db);
    QString error;
    QVERIFY2(proxied.start(&error), qPrintable(error));
    SorvTest::CommitProxy& proxy = proxied.proxy();

    std::unique_ptr<Medium> disc(newDisc(false, { { "One", 1, QString(), 1, "00:01:00" } }));
    // For the edited disc track One is stored before the fault is armed, and only Two is new.
    // Otherwise the disc and both tracks are new in the spoiled store.
    if (edit)
        QVERIFY(disc->store(true, true));
    Medium* added = disc->childs()->addEmptyMedium();
    added->setTitle(QStringLiteral("Two"));
    added->setProperty("manufacturer", QStringLiteral("Acme"));
    added->setProperty("genre", QStringLiteral("Rock"));
    added->setValue(QStringLiteral("disc"), 1u);
    added->setValue(QStringLiteral("nr"), 2u);
    added->setValue(QStringLiteral("length"), QTime(0, 2));
    // 0 for a new disc, the row's id for one stored above. After a lost commit the disc has to be
    // back at this value.
    const unsigned discId = disc->id();

    QSignalSpy errorSpy(disc.get(), SIGNAL(error(QString)));
    QSignalSpy informationSpy(disc.get(), SIGNAL(information(QString)));
    // Armed only now, so the commits of the preparing store pass untouched.
    proxy.spoilNextCommit(SorvTest::CommitProxy::Fault(fault));
    const int commitsBefore = proxy.commits();
    QCOMPARE(disc->store(true, true), stored);
    // One more commit and no second: the question whether the data was stored must be settled
    // without sending the work again.
    QCOMPARE(proxy.commits(), commitsBefore + 1);
    QCOMPARE(SorvTest::signalTexts(errorSpy), errors);
    QCOMPARE(SorvTest::signalTexts(informationSpy), information);
    // Every medium holds its row exactly when the store was committed.
    if (stored) {
        QVERIFY(added->id() != 0);
        QCOMPARE(fixture.count("cds_tracks"), 2);
    } else {
        QCOMPARE(disc->id(), discId);
        QCOMPARE(added->id(), 0u);
        QCOMPARE(added->materialHasMaterialsId(), 0u);
        // With edit set, track One stems from the earlier, undisturbed store and stays; without it
        // nothing was stored.
        QCOMPARE(fixture.count("cds_tracks"), edit ? 1 : 0);
    }

    // Saved again: one disc with its two tracks, each once.
    errorSpy.clear();
    QVERIFY2(disc->store(true, true), qPrintable(SorvTest::signalTexts(errorSpy).join(QLatin1Char('\n'))));
    QCOMPARE(discRows(), OneDiscTwoTracks);
    QStringList ids;
    MediaModel* tracks = disc->childs();
    for (int row = 0; row < tracks->rowCount(); ++row)
        ids << QString::number(tracks->mediumFromIndex(tracks->index(row, 0))->id());
    ids << QString::number(disc->id());
    // Both lists are sorted as text, so "10" comes before "9" in each of them. The order is not
    // numeric, but it is the same on both sides.
    ids.sort();
    QStringList rows = fixture.db->column(QStringLiteral("SELECT id FROM sorvanite_materials"));
    rows.sort();
    // Equal lists mean that each object points to a stored row and that no material is left over
    // from the spoiled store.
    QCOMPARE(ids, rows);
}

void TestDiscMedia::discWithoutDeviceWritesNothing()
{
    std::unique_ptr<Medium> disc(newDisc(false, {}));
    // An unknown name is kept as typed and can be read back, but it leads to no device, and that
    // stops the store.
    disc->setValue(QStringLiteral("device"), QStringLiteral("Wax cylinder"));
    QCOMPARE(disc->value(QStringLiteral("device"), 0).toString(), QStringLiteral("Wax cylinder"));
    // The answer has to be queued first, because the dialog opens inside store() and the test
    // cannot act until it is closed.
    answerer->reject();
    ++expectedDialogs;
    QVERIFY(!disc->store(true, false));
    // Nothing pending means the dialog did appear and took the answer. Without this check a store
    // that failed for another reason would look the same here.
    QCOMPARE(answerer->pending(), 0);
    QCOMPARE(fixture.count("sorvanite_materials"), 0);
    QCOMPARE(fixture.count("cds_cds"), 0);
}

void TestDiscMedia::trackListFollowsLPFlag()
{
    std::unique_ptr<Medium> disc(newDisc(false, { { "One", 1, QString(), 1, "00:01:00" },
                                                  { "Two", 1, QString(), 2, "00:02:00" },
                                                  { "Three", 1, QString(), 3, "00:03:00" } }));
    MediaModel* tracks = disc->childs();
    // Watches the model's signals while the columns change and reports a broken rule of the model
    // interface as a test failure.
    QAbstractItemModelTester tester(tracks, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTableView view;
    view.setModel(tracks);
    // The header counts its sections from the model's signals. A list that merely returned a new
    // columnCount() without announcing it would leave the view at the old number.
    QCOMPARE(view.horizontalHeader()->count(), 5);

    disc->setProperty("isLP", true);
    QCOMPARE(view.horizontalHeader()->count(), 6);
    QStringList headers;
    for (int column = 0; column < tracks->columnCount(); ++column)
        headers << tracks->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers.first(), QStringLiteral("LP"));
    QCOMPARE(headers.at(1), QStringLiteral("Side"));
    QCOMPARE(headers.last(), QStringLiteral("Length"));
    // The tracks already in the list must change with the flag too, not only the list's columns.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(tracks->mediumFromIndex(tracks->index(row, 0))->supportedAttributes().size(), 6);

    disc->setProperty("isLP", false);
    QCOMPARE(view.horizontalHeader()->count(), 5);
}

void TestDiscMedia::editablePlaceColumns_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("isLP");
    // The editable columns stand first, so their number describes them fully: with 3, columns 0 to
    // 2 accept input and the others do not.
    QTest::addColumn<int>("editableColumns");

    QTest::newRow("cd") << "musicdevice" << false << 2;
    QTest::newRow("lp") << "musicdevice" << true << 3;
    QTest::newRow("in track") << "track" << false << 1;
}

void TestDiscMedia::editablePlaceColumns()
{
    QFETCH(QString, parent);
    QFETCH(bool, isLP);
    QFETCH(int, editableColumns);

    std::unique_ptr<Medium> container(fixture.plugin->newMedium(parent, nullptr));
    container->setProperty("isLP", isLP);
    MediaModel* tracks = container->childs();
    QVERIFY(tracks);
    // Repeated calls must give the same model; a new one each time would lose the tracks added
    // through an earlier pointer.
    QCOMPARE(tracks, container->childs());
    // flags() needs a valid index, so the list must have a row.
    tracks->addEmptyMedium();
    for (int column = 0; column < tracks->columnCount(); ++column)
        QCOMPARE(bool(tracks->flags(tracks->index(0, column)) & Qt::ItemIsEditable), column < editableColumns);

    // A result list of tracks is read-only.
    std::unique_ptr<MediaModel> alone(fixture.plugin->newModel(QStringLiteral("track"), nullptr));
    // Takes away any parent, so that unique_ptr is the only owner and the list belongs to no
    // medium.
    alone->setParent(nullptr);
    alone->addEmptyMedium();
    for (int column = 0; column < alone->columnCount(); ++column)
        QVERIFY(!(alone->flags(alone->index(0, column)) & Qt::ItemIsEditable));
}

void TestDiscMedia::trackModelRefusesDiscs()
{
    std::unique_ptr<Medium> disc(fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr));
    Medium* other = fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr);
    // QPointer turns null if the list deletes the medium it refuses. The delete at the end then
    // does nothing, and otherwise it frees the medium, so the test holds for both ways.
    QPointer<Medium> guard(other);
    disc->childs()->addMedium(other);
    QCOMPARE(disc->childs()->rowCount(), 0);
    delete guard.data();
}

void TestDiscMedia::tracksFromValueList_data()
{
    QTest::addColumn<bool>("isLP");
    // For a CD the order is disc, number, title, length; a record has the side after the disc.
    // Lists of the wrong length for the kind of disc are refused, and so is an empty title.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("position");

    QTest::newRow("cd") << false << QStringList{ "2", "7", "So What", "00:09:22" } << true << "2||7";
    QTest::newRow("lp") << true << QStringList{ "1", "b", "3", "So What", "00:09:22" } << true << "1|B|3";
    QTest::newRow("lp entries on cd") << false << QStringList{ "1", "B", "3", "So What", "00:09:22" } << false
                                      << QString();
    QTest::newRow("cd entries on lp") << true << QStringList{ "2", "7", "So What", "00:09:22" } << false << QString();
    QTest::newRow("no title") << false << QStringList{ "2", "7", "", "00:09:22" } << false << QString();
}

// The result of setValue() and the number of tracks are checked together: a refused list must not
// leave a half-filled track behind.
void TestDiscMedia::tracksFromValueList()
{
    QFETCH(bool, isLP);
    QFETCH(QStringList, entries);
    QFETCH(bool, added);
    QFETCH(QString, position);

    std::unique_ptr<Medium> disc(newDisc(isLP, {}));
    QCOMPARE(disc->setValue(QStringLiteral("track"), entries), added);
    QCOMPARE(disc->childs()->rowCount(), added ? 1 : 0);
    if (!added)
        return;
    Medium* track = disc->childs()->mediumFromIndex(disc->childs()->index(0, 0));
    QCOMPARE(track->title(), QStringLiteral("So What"));
    QCOMPARE(QStringLiteral("%1|%2|%3").arg(track->value(QStringLiteral("disc"), 0).toString(),
                                           track->value(QStringLiteral("side"), 0).toString(),
                                           track->value(QStringLiteral("nr"), 0).toString()),
             position);
    QCOMPARE(track->value(QStringLiteral("length"), 0).toString(), QStringLiteral("00:09:22"));
    // Label and genre are not in the entries; the new track takes them from the disc.
    QCOMPARE(track->manufacturerName(), QStringLiteral("Acme"));
    QCOMPARE(track->genreName(), QStringLiteral("Rock"));
}

// The persons must be copied for each track. If the tracks shared the disc's objects, deleting a
// track would take the artist away from the disc as well.
void TestDiscMedia::tracksGetOwnCopyOfArtist()
{
    std::unique_ptr<Medium> disc(newDisc(false, {}));
    disc->setMaterialPerson(QStringLiteral("Davis"), QStringLiteral("Miles"), QStringLiteral("Artist"));
    QCOMPARE(disc->materialPersons()->rowCount(), 1);
    for (int nr = 1; nr <= 3; ++nr)
        QVERIFY(disc->setValue(QStringLiteral("track"), QStringList{ "1", QString::number(nr), "Take", "00:01:00" }));
    MediaModel* tracks = disc->childs();
    for (int row = 0; row < 3; ++row) {
        Medium* track = tracks->mediumFromIndex(tracks->index(row, 0));
        QCOMPARE(track->materialPersons()->persons(), QStringList{ disc->materialPersons()->persons() });
    }
    // Dropping the tracks leaves the disc its artist.
    while (tracks->rowCount() > 0) {
        Medium* track = tracks->mediumFromIndex(tracks->index(0, 0));
        QVERIFY(tracks->removeMedium(track));
        delete track;
    }
    QCOMPARE(disc->materialPersons()->rowCount(), 1);
    // value(0) gives an empty string for an empty list, so a lost artist shows as a failed check
    // and not as an access past the end.
    QVERIFY(disc->materialPersons()->persons().value(0).contains(QStringLiteral("Davis")));

    // "Various" artists are not handed on.
    std::unique_ptr<Medium> sampler(newDisc(false, {}));
    sampler->setMaterialPerson(QStringLiteral("Various"), QString(), QStringLiteral("Artist"));
    QVERIFY(sampler->setValue(QStringLiteral("track"), QStringList{ "1", "1", "Take", "00:01:00" }));
    QCOMPARE(sampler->childs()->mediumFromIndex(sampler->childs()->index(0, 0))->materialPersons()->rowCount(), 0);
}

void TestDiscMedia::trackKeysFollowMode_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("isLP");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("result");
    // What the track gives back afterwards. A refused value leaves the default, "0" for a number
    // and an empty text for the side.
    QTest::addColumn<QString>("read");

    // A track that stands alone has no place; a CD track has no side.
    QTest::newRow("nr alone") << QString() << false << "nr" << QVariant(4) << false << "0";
    QTest::newRow("nr on cd") << "musicdevice" << false << "nr" << QVariant(4) << true << "4";
    QTest::newRow("nr not a number") << "musicdevice" << false << "nr" << QVariant("x") << false << "0";
    QTest::newRow("disc in track") << "track" << false << "disc" << QVariant(2) << false << "0";
    QTest::newRow("side on cd") << "musicdevice" << false << "side" << QVariant("B") << false << "";
    QTest::newRow("side b") << "musicdevice" << true << "side" << QVariant("B") << true << "B";
    QTest::newRow("side a lower") << "musicdevice" << true << "side" << QVariant("a") << true << "A";
    // Accepted and refused do not tell the whole story: two letters make setValue() return true,
    // but the side reads empty afterwards.
    QTest::newRow("side two letters") << "musicdevice" << true << "side" << QVariant("AB") << true << "";
    QTest::newRow("side empty") << "musicdevice" << true << "side" << QVariant("") << true << "";
    QTest::newRow("no length") << QString() << false << "length" << QVariant() << true << "";
}

// Sets one key on a track that stands alone or lies in a list, and compares both the answer of
// setValue() and the value read back.
void TestDiscMedia::trackKeysFollowMode()
{
    QFETCH(QString, parent);
    QFETCH(bool, isLP);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, result);
    QFETCH(QString, read);

    std::unique_ptr<Medium> container;
    std::unique_ptr<Medium> alone;
    // Not owned here: the track belongs either to alone or to the list of container, both of which
    // live until the end of the function.
    Medium* track;
    if (parent.isEmpty()) {
        alone.reset(fixture.plugin->newMedium(QStringLiteral("track"), nullptr));
        track = alone.get();
    } else {
        container.reset(fixture.plugin->newMedium(parent, nullptr));
        container->setProperty("isLP", isLP);
        track = container->childs()->addEmptyMedium();
    }
    QCOMPARE(track->setValue(key, value), result);
    QCOMPARE(track->value(key, 0).toString(), read);
}

void TestDiscMedia::deviceLookups_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("name");
    // Extra rows to insert first; empty where the devices of the plug-in's own schema will do.
    QTest::addColumn<QString>("sql");

    QTest::newRow("by name") << QVariant("DVD") << "DVD" << "";
    // A text that is a number is taken as an id: "2" finds the device LP.
    QTest::newRow("by id") << QVariant("2") << "LP" << "";
    QTest::newRow("id 0") << QVariant(0) << "" << "";
    QTest::newRow("empty name") << QVariant("") << "" << "";
    QTest::newRow("unknown id") << QVariant(99) << "" << "";
    // Two rows of one name leave the device unknown.
    QTest::newRow("ambiguous") << QVariant("Twin") << "Twin"
                               << "INSERT INTO cds_devices (name) VALUES ('Twin'), ('Twin')";
}

void TestDiscMedia::deviceLookups()
{
    QFETCH(QVariant, value);
    QFETCH(QString, name);
    QFETCH(QString, sql);

    if (!sql.isEmpty())
        QVERIFY(fixture.db->exec(sql));
    std::unique_ptr<Medium> disc(newDisc(false, {}));
    QSignalSpy changed(disc.get(), SIGNAL(changed(Medium*)));
    // Returns true even for an unknown id or an ambiguous name. That no device was found shows
    // only later, when the disc is stored.
    QVERIFY(disc->setValue(QStringLiteral("device"), value));
    QVERIFY(!changed.isEmpty());
    QCOMPARE(disc->value(QStringLiteral("device"), 0).toString(), name);
    if (!sql.isEmpty()) {
        // Without a known device the disc cannot be stored: its editor asks.
        answerer->reject();
        ++expectedDialogs;
        QVERIFY(!disc->store(true, true));
        // clearMedia() does not empty cds_devices, so the two rows would otherwise stay for the
        // tests that follow.
        QVERIFY(fixture.db->exec(QStringLiteral("DELETE FROM cds_devices WHERE name='Twin'")));
    }
}

void TestDiscMedia::deviceLookupOnQueryThread()
{
    VQueryThread thread;
    thread.start();
    QVERIFY(thread.waitForStart());
    // The thread needs a connection of its own, since a Qt SQL connection may be used only in the
    // thread that made it. It is opened with the details of the default one.
    const VSqlDatabase def = VSqlDatabase::database();
    thread.dbSetup(def.databaseName(), def.userName(), def.password(), def.hostName(), def.driverName());
    {
        // The inner block destroys the disc before the thread is stopped, so the disc cannot refer
        // to a thread that is gone.
        std::unique_ptr<Medium> disc(newDisc(false, {}));
        disc->setThread(&thread);
        // By id the name follows later; by name the id does.
        disc->setValue(QStringLiteral("device"), 2u);
        // Still empty, because no events have been handled since the call and the answer cannot
        // have been delivered yet. The wait that follows runs the event loop for up to five
        // seconds.
        QCOMPARE(disc->value(QStringLiteral("device"), 0).toString(), QString());
        QVERIFY(QTest::qWaitFor([&] { return disc->value(QStringLiteral("device"), 0).toString() == "LP"; }, 5000));

        QSignalSpy changed(disc.get(), SIGNAL(changed(Medium*)));
        disc->setValue(QStringLiteral("device"), QStringLiteral("DVD"));
        // One signal comes at once for the new name. The second, awaited below, comes when the id
        // has been found.
        QCOMPARE(changed.size(), 1);
        QVERIFY(changed.wait(5000));
        disc->setThread(nullptr);
        QVERIFY(disc->store(true, true));
        // The join goes by the stored id, so it shows that the id of DVD was saved and not the 2
        // set before it.
        QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT d.name FROM cds_cds c JOIN cds_devices d ON d.id=c.devicesId"))
                     .toString(),
                 QStringLiteral("DVD"));
    }
    thread.cancelQuery();
    thread.quit();
    // A QThread must not be destroyed while it runs, so the test waits for its end before the
    // local object goes.
    thread.wait();
}

void TestDiscMedia::partsOfATrack()
{
    std::unique_ptr<Medium> work(fixture.plugin->newMedium(QStringLiteral("track"), nullptr));
    work->setTitle(QStringLiteral("Suite"));
    work->setProperty("manufacturer", QStringLiteral("Acme"));
    work->setProperty("genre", QStringLiteral("Rock"));
    MediaModel* parts = work->childs();
    // Four columns against five on a CD: a part has a number within its track but no disc.
    QCOMPARE(parts->columnCount(), 4);
    for (unsigned nr = 1; nr <= 2; ++nr) {
        Medium* part = parts->addEmptyMedium();
        part->setTitle(QStringLiteral("Part %1").arg(nr));
        part->setProperty("manufacturer", QStringLiteral("Acme"));
        part->setProperty("genre", QStringLiteral("Rock"));
        QVERIFY(part->setValue(QStringLiteral("nr"), nr));
        QVERIFY(!part->setValue(QStringLiteral("disc"), 1));
    }
    QVERIFY(work->store(true, true));
    // The numbers of parts go into a table of their own, and none may turn up among the places on
    // discs.
    QCOMPARE(fixture.count("cds_trackhastracks"), 2);
    QCOMPARE(fixture.count("cds_ondisc"), 0);

    std::unique_ptr<Medium> back(fixture.plugin->newMedium(QStringLiteral("track"), nullptr));
    QVERIFY(back->load(work->id(), 0));
    QCOMPARE(back->childs()->rowCount(), 2);
    QStringList numbers;
    for (int row = 0; row < 2; ++row)
        numbers << back->childs()->mediumFromIndex(back->childs()->index(row, 0))->value(QStringLiteral("nr"), 0).toString();
    // The test makes no demand on the order in which the parts are loaded.
    numbers.sort();
    QCOMPARE(numbers, (QStringList{ "1", "2" }));

    QVERIFY(back->childs()->markForRemoval(back->childs()->index(0, 0)));
    QVERIFY(back->store(false, true));
    // The number and the link of the removed part must both go, leaving one row in each table.
    QCOMPARE(fixture.count("cds_trackhastracks"), 1);
    QCOMPARE(fixture.count("sorvanite_materialhasmaterials"), 1);
}

// The persons column shows the family name and the first letter of the given name. The empty
// entries stand for columns that these media have no value for.
void TestDiscMedia::tableExport_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("row");

    QTest::newRow("disc") << "musicdevice"
                          << QStringList{ "Title", "Persons", "Discs", "Label", "MIN", "Wish" }
                          << QStringList{ "Blue Train", "Coltrane, J", "2", "Acme", "", "" };
    QTest::newRow("track") << "track" << QStringList{ "Title", "Persons", "Length", "Wish" }
                           << QStringList{ "Blue Train", "Coltrane, J", "00:10:43", "" };
}

void TestDiscMedia::tableExport()
{
    QFETCH(QString, type);
    QFETCH(QStringList, header);
    QFETCH(QStringList, row);

    std::unique_ptr<Medium> medium(fixture.plugin->newMedium(type, nullptr));
    medium->setTitle(QStringLiteral("Blue Train"));
    medium->setProperty("manufacturer", QStringLiteral("Acme"));
    // Both kinds get a disc count and a length, and the results are not checked, because each kind
    // exports only the columns listed for it.
    medium->setProperty("discs", 2u);
    medium->setProperty("length", QTime(0, 10, 43));
    medium->setMaterialPerson(QStringLiteral("Coltrane"), QStringLiteral("John"), QStringLiteral("Artist"));

    QTextDocument document;
    // Starts with a single cell. The header call fills the existing row and brings the table to
    // the needed width; the data call then adds a second row.
    QTextTable* table = QTextCursor(&document).insertTable(1, 1);
    QVERIFY(medium->exportTextTable(table, Medium::Table, true));
    QVERIFY(medium->exportTextTable(table, Medium::Table, false));
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), header.size());
    for (int column = 0; column < header.size(); ++column) {
        QTextTableCell cell = table->cellAt(0, column);
        QCOMPARE(QTextCursor(cell.firstCursorPosition()).block().text(), header.at(column));
        cell = table->cellAt(1, column);
        QCOMPARE(cell.firstCursorPosition().block().text(), row.at(column));
    }
    // Another format and a missing table must both be refused by the return value.
    QVERIFY(!medium->exportTextTable(table, Medium::Bibtex, false));
    QVERIFY(!medium->exportTextTable(nullptr, Medium::Table, false));
}

// In a list of mixed media a disc or track must answer like a plain Medium, so the expected values
// are taken from a fresh Medium instead of being written out here.
void TestDiscMedia::mixedListSeesPlainMedia()
{
    const QStringList plain = Medium().supportedAttributes();
    for (const char* type : { "musicdevice", "track" }) {
        std::unique_ptr<Medium> medium(fixture.plugin->newMedium(QLatin1String(type), nullptr));
        medium->setProperty("discs", 3u);
        medium->setCompatibilityMode(true);
        QCOMPARE(medium->supportedAttributes(), plain);
        // The disc count of 3 was set before the mode was switched on, and must now be hidden.
        QCOMPARE(medium->value(QStringLiteral("discs"), 0), Medium().value(QStringLiteral("discs"), 0));
        QVERIFY(!medium->setValue(QStringLiteral("track"), QStringList{ "1", "1", "Take", "00:01:00" }));
    }
}

// The class with Q_OBJECT stands in this source file, so the moc output has to be included after
// it. The macro also creates the application object that the table view and the dialogs need.
QTEST_MAIN(TestDiscMedia)
#include "tst_discmedia.moc"
