// A disc filled the way a shop search hands it over (one artist, tracks added
// as value lists) gives each track an artist of its own. Whichever side goes
// first, the tracks' persons or the disc, the other keeps listing the artist;
// built with the address sanitizer this also proves no object is freed twice
// or read after it died.

#include "discsfixture.h"

#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/person.h"

#include <memory>
#include <vector>

using DiscsTest::Fixture;

class TestDiscPersonsOwnership : public QObject
{
    Q_OBJECT

public:
    enum Order { TrackPersonsFirst, TrackListFirst, DiscFirst };
    Q_ENUM(Order)

private slots:
    void initTestCase();
    void cleanupTestCase();

    void artistOutlivesEitherSide_data();
    void artistOutlivesEitherSide();
    void renamingTheDiscArtistLeavesTheTracks();

private:
    Medium* shopDisc();
    QList<Medium*> tracksOf(Medium* disc);

    Fixture fixture;
};

void TestDiscPersonsOwnership::initTestCase()
{
    fixture.setUp(QStringLiteral("discpersons"));
}

void TestDiscPersonsOwnership::cleanupTestCase()
{
    fixture.tearDown();
}

// As a search plug-in fills a found disc: plain values, the artist before the tracks.
Medium* TestDiscPersonsOwnership::shopDisc()
{
    Medium* disc = fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr);
    if (!disc)
        return nullptr;
    disc->setSource(Medium::Found);
    disc->setValue(QStringLiteral("title"), QStringLiteral("Kind of Blue"));
    disc->setValue(QStringLiteral("persons"), QStringList{ "Davis", "Miles", "Artist" });
    const QStringList titles{ "So What", "Freddie Freeloader", "Blue in Green" };
    for (int nr = 1; nr <= titles.size(); ++nr)
        disc->setValue(QStringLiteral("track"), QStringList{ "1", QString::number(nr), titles.at(nr - 1), "00:05:30" });
    return disc;
}

QList<Medium*> TestDiscPersonsOwnership::tracksOf(Medium* disc)
{
    QList<Medium*> tracks;
    MediaModel* model = disc->childs();
    for (int row = 0; model && row < model->rowCount(); ++row)
        tracks << model->mediumFromIndex(model->index(row, 0));
    return tracks;
}

void TestDiscPersonsOwnership::artistOutlivesEitherSide_data()
{
    QTest::addColumn<Order>("order");
    QTest::newRow("each track's persons, then the disc") << TrackPersonsFirst;
    QTest::newRow("the track list, then the disc") << TrackListFirst;
    QTest::newRow("the disc, then the tracks' persons") << DiscFirst;
}

void TestDiscPersonsOwnership::artistOutlivesEitherSide()
{
    QFETCH(Order, order);

    std::unique_ptr<Medium> disc(shopDisc());
    QVERIFY(disc);
    const QStringList artist{ QStringLiteral("Miles Davis") };
    QCOMPARE(disc->materialPersons()->persons(), artist);
    const QList<Medium*> tracks = tracksOf(disc.get());
    QCOMPARE(tracks.size(), 3);
    for (Medium* track : tracks) {
        QVERIFY(track->materialPersons());
        QCOMPARE(track->materialPersons()->persons(), artist);
    }

    switch (order) {
    case TrackPersonsFirst:
        for (int i = 0; i < tracks.size(); ++i) {
            MaterialPersonsModel* persons = tracks.at(i)->materialPersons();
            tracks.at(i)->setMaterialPersons(nullptr);
            delete persons;
            QCOMPARE(disc->materialPersons()->persons(), artist);
            for (int j = i + 1; j < tracks.size(); ++j)
                QCOMPARE(tracks.at(j)->materialPersons()->persons(), artist);
        }
        disc.reset();
        break;
    case TrackListFirst:
        disc->setChildModel(nullptr);
        QCOMPARE(disc->materialPersons()->persons(), artist);
        disc.reset();
        break;
    case DiscFirst: {
        // The tracks' persons are taken out whole so that they outlive the disc.
        std::vector<std::unique_ptr<MaterialPersonsModel>> kept;
        for (Medium* track : tracks) {
            MaterialPersonsModel* persons = track->materialPersons();
            track->setMaterialPersons(nullptr);
            persons->QObject::setParent(nullptr);
            kept.emplace_back(persons);
        }
        disc.reset();
        // Newest first: a shared artist would end up owned by the last track.
        while (!kept.empty()) {
            for (const auto& persons : kept)
                QCOMPARE(persons->persons(), artist);
            kept.pop_back();
        }
        break;
    }
    }
}

void TestDiscPersonsOwnership::renamingTheDiscArtistLeavesTheTracks()
{
    std::unique_ptr<Medium> disc(shopDisc());
    QVERIFY(disc);
    Person* artist = disc->materialPersons()->personFromIndex(disc->materialPersons()->index(0, 0));
    QVERIFY(artist);
    artist->setName(QStringLiteral("Coltrane"), QStringLiteral("John"), false);

    QCOMPARE(disc->materialPersons()->persons(), QStringList{ "John Coltrane" });
    const QList<Medium*> tracks = tracksOf(disc.get());
    QCOMPARE(tracks.size(), 3);
    for (Medium* track : tracks)
        QCOMPARE(track->materialPersons()->persons(), QStringList{ "Miles Davis" });
}

QTEST_MAIN(TestDiscPersonsOwnership)
#include "tst_discpersonsownership.moc"
