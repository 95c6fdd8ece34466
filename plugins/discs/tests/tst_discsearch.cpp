// The disc page of the search dock: its conditions, its device list, and a
// search through the disc view with them.

#include "discsfixture.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/searchdetailswidget.h"
#include "model/sqlconstraint.h"

#include <vquerythread.h>
#include <vsqldatabase.h>

#include <listedmedia.h>
#include <listedsearch.h>
#include <paintedcells.h>
#include <querythreads.h>
#include <sessionstatus.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDateEdit>
#include <QSpinBox>
#include <QSqlQuery>

#include <functional>
#include <memory>
#include <vector>
#include <hangbound.h>

using DiscsTest::Fixture;
using SorvTest::startedThread;
using SorvTest::stopThread;

class TestDiscSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void untouchedFormGivesNothing();
    void conditions_data();
    void conditions();
    void deviceList();
    void emptyDeviceTableLeavesListDisabled();
    void searchReadsDiscView_data();
    void searchReadsDiscView();
    void searchGivesEachDiscItsTracks();
    void searchGivesTracksWhatALoadGives_data();
    void searchGivesTracksWhatALoadGives();
    void searchReadsNoDiscOnItsOwn();
    void plainSearchReadsDiscRowsTogether();
    void discUsedBeforeItsRowCame();
    void searchRowsShowTheirLists();

private:
    SearchDetailsWidget* newForm() const;
    void storeDisc(const QString& title, unsigned discs, const QStringList& tracks = {}, bool isLP = false,
                   const QDate& date = QDate());
    // Each disc of the catalogue loaded on its own, by title, as describe gives
    // it; "not loaded" for a disc whose load fails unless evenIfFailed.
    QStringList loadedOneByOne(const std::function<QString(Medium*)>& describe, bool evenIfFailed = false) const;
    // A disc's own columns as "discs|isLP|device|date".
    static QString ownColumnsOf(Medium* disc);
    // The discs found by a search without conditions, through the core's
    // view of all media, on thread.
    MediaModel* plainSearch(VQueryThread* thread) const;
    // Each disc's tracks as "title|disc|side|nr|link", one string per disc.
    static QString tracksOf(Medium* disc);
    // tracksOf() of every disc of model, sorted.
    static QStringList tracksOfAll(MediaModel* model);

    Fixture fixture;
};

void TestDiscSearch::initTestCase()
{
    fixture.setUp(QStringLiteral("discsearch"));
}

void TestDiscSearch::cleanupTestCase()
{
    fixture.tearDown();
}

void TestDiscSearch::init()
{
    fixture.clearMedia();
}

SearchDetailsWidget* TestDiscSearch::newForm() const
{
    return fixture.plugin->searchWidget(QStringLiteral("musicdevice"));
}

void TestDiscSearch::storeDisc(const QString& title, unsigned discs, const QStringList& tracks, bool isLP,
                               const QDate& date)
{
    std::unique_ptr<Medium> disc(fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr));
    disc->setTitle(title);
    disc->setProperty("manufacturer", QStringLiteral("Acme"));
    disc->setProperty("genre", QStringLiteral("Rock"));
    disc->setProperty("discs", discs);
    disc->setProperty("isLP", isLP);
    disc->setProperty("publicationDate", date);
    disc->setValue(QStringLiteral("device"), isLP ? QStringLiteral("LP") : QStringLiteral("CD"));
    for (int i = 0; i < tracks.size(); ++i) {
        Medium* track = disc->childs()->addEmptyMedium();
        track->setTitle(tracks.at(i));
        track->setProperty("manufacturer", QStringLiteral("Acme"));
        track->setProperty("genre", QStringLiteral("Rock"));
        track->setValue(QStringLiteral("disc"), 1 + i / 2);
        if (isLP)
            track->setValue(QStringLiteral("side"), i % 2 ? QStringLiteral("B") : QStringLiteral("A"));
        track->setValue(QStringLiteral("nr"), i % 2 + 1);
    }
    QVERIFY(disc->store(true, true));
}

QStringList TestDiscSearch::loadedOneByOne(const std::function<QString(Medium*)>& describe, bool evenIfFailed) const
{
    QStringList loaded;
    QSqlQuery ids(fixture.db->admin());
    if (!ids.exec(QStringLiteral("SELECT id FROM cds_viewcds ORDER BY title")))
        return loaded;
    while (ids.next()) {
        std::unique_ptr<Medium> disc(fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr));
        const bool ok = disc->load(ids.value(0).toUInt(), 0);
        loaded << (ok || evenIfFailed ? describe(disc.get()) : QStringLiteral("not loaded"));
    }
    return loaded;
}

QString TestDiscSearch::tracksOf(Medium* disc)
{
    QStringList tracks;
    MediaModel* model = disc->childs();
    for (int row = 0; model && row < model->rowCount(); ++row) {
        Medium* track = model->mediumFromIndex(model->index(row, 0));
        tracks << QStringLiteral("%1|%2|%3|%4|%5")
                      .arg(track->title(), track->value(QStringLiteral("disc"), 0).toString(),
                           track->value(QStringLiteral("side"), 0).toString(),
                           track->value(QStringLiteral("nr"), 0).toString())
                      .arg(track->materialHasMaterialsId());
    }
    return disc->title() + QLatin1Char(':') + tracks.join(QLatin1Char(','));
}

QStringList TestDiscSearch::tracksOfAll(MediaModel* model)
{
    QStringList all;
    for (int row = 0; row < model->rowCount(); ++row)
        all << tracksOf(model->mediumFromIndex(model->index(row, 0)));
    all.sort();
    return all;
}

void TestDiscSearch::untouchedFormGivesNothing()
{
    std::unique_ptr<SearchDetailsWidget> form(newForm());
    QCOMPARE(form->objectName(), QStringLiteral("CDSearchWidget"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Searchdetails"));
    QVERIFY(form->constraints().isEmpty());
    QCOMPARE(form->findChild<QDateEdit*>(QStringLiteral("pubDateEdit"))->date(), QDate(1900, 1, 1));
}

void TestDiscSearch::conditions_data()
{
    QTest::addColumn<int>("discs");
    QTest::addColumn<int>("discsMode");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("dateMode");
    QTest::addColumn<QStringList>("fragments");
    QTest::addColumn<QVariantList>("values");

    QTest::newRow("discs more") << 2 << 1 << QDate() << 0 << QStringList{ "discs>=?" } << QVariantList{ 2 };
    QTest::newRow("discs less") << 3 << 0 << QDate() << 0 << QStringList{ "discs<=?" } << QVariantList{ 3 };
    QTest::newRow("discs equal") << 1 << 2 << QDate() << 0 << QStringList{ "discs=?" } << QVariantList{ 1 };
    QTest::newRow("date earlier") << 0 << 0 << QDate(1995, 3, 17) << 0 << QStringList{ "publicationDate<=?" }
                                  << QVariantList{ QDate(1995, 3, 17) };
    QTest::newRow("both, discs first") << 2 << 2 << QDate(1995, 3, 1) << 1
                                       << QStringList{ "discs=?", "publicationDate>=?" }
                                       << QVariantList{ 2, QDate(1995, 3, 1) };
}

void TestDiscSearch::conditions()
{
    QFETCH(int, discs);
    QFETCH(int, discsMode);
    QFETCH(QDate, date);
    QFETCH(int, dateMode);
    QFETCH(QStringList, fragments);
    QFETCH(QVariantList, values);

    std::unique_ptr<SearchDetailsWidget> form(newForm());
    form->findChild<QSpinBox*>(QStringLiteral("discsEdit"))->setValue(discs);
    form->findChild<QComboBox*>(QStringLiteral("discsModeEdit"))->setCurrentIndex(discsMode);
    if (date.isValid())
        form->findChild<QDateEdit*>(QStringLiteral("pubDateEdit"))->setDate(date);
    form->findChild<QComboBox*>(QStringLiteral("pubDateModeEdit"))->setCurrentIndex(dateMode);

    const QList<SqlConstraint> constraints = form->constraints();
    QStringList gotFragments;
    QVariantList gotValues;
    for (const SqlConstraint& c : constraints) {
        QVERIFY(c.isValid());
        gotFragments << c.constraint();
        gotValues << c.bindValues();
    }
    QCOMPARE(gotFragments, fragments);
    QCOMPARE(gotValues, values);
}

void TestDiscSearch::deviceList()
{
    std::unique_ptr<SearchDetailsWidget> form(newForm());
    QComboBox* devices = form->findChild<QComboBox*>(QStringLiteral("deviceEdit"));
    QVERIFY(devices->isEnabled());
    QStringList names;
    for (int i = 0; i < devices->count(); ++i)
        names << devices->itemText(i);
    QCOMPARE(names, (QStringList{ "CD", "DVD", "LP" }));
    QCOMPARE(devices->currentText(), QStringLiteral("CD"));
    // The device does not narrow the search: the list has no "any" entry.
    QVERIFY(form->constraints().isEmpty());
}

void TestDiscSearch::emptyDeviceTableLeavesListDisabled()
{
    QVERIFY(fixture.db->exec(QStringLiteral("CREATE TABLE kept_devices AS SELECT * FROM cds_devices")));
    QVERIFY(fixture.db->exec(QStringLiteral("DELETE FROM cds_devices")));
    std::unique_ptr<SearchDetailsWidget> form(newForm());
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO cds_devices SELECT * FROM kept_devices")));
    QVERIFY(fixture.db->exec(QStringLiteral("DROP TABLE kept_devices")));
    QComboBox* devices = form->findChild<QComboBox*>(QStringLiteral("deviceEdit"));
    QVERIFY(!devices->isEnabled());
    QCOMPARE(devices->count(), 0);
}

void TestDiscSearch::searchReadsDiscView_data()
{
    QTest::addColumn<int>("discs");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("more or equal") << 2 << 1 << QStringList{ "Box Set", "Triple" };
    QTest::newRow("equal") << 3 << 2 << QStringList{ "Triple" };
    QTest::newRow("less or equal") << 1 << 0 << QStringList{ "Single" };
}

void TestDiscSearch::searchReadsDiscView()
{
    QFETCH(int, discs);
    QFETCH(int, mode);
    QFETCH(QStringList, titles);

    storeDisc(QStringLiteral("Single"), 1);
    storeDisc(QStringLiteral("Box Set"), 2);
    storeDisc(QStringLiteral("Triple"), 3);

    VQueryThread* thread = startedThread();
    {
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("musicdevice"), thread));
        model->setParent(nullptr);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::unique_ptr<SearchDetailsWidget> form(newForm());
        form->findChild<QSpinBox*>(QStringLiteral("discsEdit"))->setValue(discs);
        form->findChild<QComboBox*>(QStringLiteral("discsModeEdit"))->setCurrentIndex(mode);
        model->load({}, {}, -1, form.get());
        QVERIFY(QTest::qWaitFor([&] { return !model->isLoading(); }, SorvTest::hangBound(10000)));
        QStringList found;
        for (int row = 0; row < model->rowCount(); ++row) {
            Medium* disc = model->mediumFromIndex(model->index(row, 0));
            QCOMPARE(QString::fromLatin1(disc->metaObject()->className()), QStringLiteral("CD"));
            found << disc->title();
        }
        found.sort();
        QCOMPARE(found, titles);
    }
    stopThread(thread);
}

// The discs a search finds get the tracks, places and links that loading each
// disc on its own gives, however their reads are grouped; a disc stored
// before its tracks have come loses none of them.
void TestDiscSearch::searchGivesEachDiscItsTracks()
{
    storeDisc(QStringLiteral("Alpha"), 1, { "One", "Two", "Three" });
    storeDisc(QStringLiteral("Beta"), 2, { "Side one", "Side two" }, true);
    storeDisc(QStringLiteral("Gamma"), 1);

    const QStringList expected = loadedOneByOne(tracksOf);
    QCOMPARE(expected.size(), 3);
    QVERIFY(expected.at(0).contains(QStringLiteral("Three|2||1|")));
    QVERIFY(expected.at(1).contains(QStringLiteral("Side two|1|B|2|")));

    VQueryThread* thread = startedThread();
    {
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("musicdevice"), thread));
        model->setParent(nullptr);
        model->load({}, {}, -1, nullptr);
        QVERIFY(QTest::qWaitFor([&] { return !model->isLoading(); }, SorvTest::hangBound(10000)));
        QCOMPARE(model->rowCount(), 3);
        Medium* alpha = nullptr;
        for (int row = 0; row < model->rowCount(); ++row) {
            Medium* disc = model->mediumFromIndex(model->index(row, 0));
            if (disc->title() == QLatin1String("Alpha"))
                alpha = disc;
        }
        QVERIFY(alpha);
        alpha->setTitle(QStringLiteral("Alpha"));
        alpha->setDescription(QStringLiteral("stored as soon as it was found"));
        QVERIFY(alpha->store(false, true));

        auto found = [&] { return tracksOfAll(model.get()); };
        QVERIFY(QTest::qWaitFor([&] { return found() == expected; }, SorvTest::hangBound(10000)));
        QCOMPARE(found(), expected);
    }
    stopThread(thread);
    QCOMPARE(fixture.count("sorvanite_materialhasmaterials"), 5);
    QCOMPARE(fixture.count("cds_ondisc"), 5);
}

void TestDiscSearch::searchGivesTracksWhatALoadGives_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<bool>("whole"); // every track still comes as it came before the damage
    QTest::newRow("whole") << QString() << false << true;
    // Neither way reads the places after a track whose place is missing.
    QTest::newRow("place missing")
        << "DELETE o FROM cds_ondisc o JOIN sorvanite_materialhasmaterials l ON l.id=o.materialhasmaterialsId "
           "JOIN sorvanite_materials t ON t.id=l.hasMaterialsId WHERE t.title='Two'"
        << false << false;
    // Both ways keep the track that cannot be read and stop there.
    QTest::newRow("track row missing")
        << "DELETE r FROM cds_tracks r JOIN sorvanite_materials t ON t.id=r.materialsId WHERE t.title='Two'" << false
        << false;
    // A track is listed whoever owns it, and whether anybody does.
    QTest::newRow("track nobody owns")
        << "DELETE u FROM sorvanite_userownmaterials u JOIN sorvanite_materials t ON t.id=u.materialsId "
           "WHERE t.title='Two'"
        << false << true;
    QTest::newRow("track only another user owns")
        << "UPDATE sorvanite_userownmaterials u JOIN sorvanite_materials t ON t.id=u.materialsId SET u.usersId=8 "
           "WHERE t.title='Two'"
        << false << true;
    // Another user's disc has its tracks under that user.
    QTest::newRow("another user's disc") << "UPDATE sorvanite_userownmaterials SET usersId=8" << true << true;
}

// The tracks of the discs a search finds are read with the other discs', not
// track by track on the program's own connection, and each disc gets the
// tracks that loading it on its own gives, faults of the catalogue included.
void TestDiscSearch::searchGivesTracksWhatALoadGives()
{
    QFETCH(QString, damage);
    QFETCH(bool, otherUser);
    QFETCH(bool, whole);
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT IGNORE INTO sorvanite_users (id, name, userName) "
                                            "VALUES (8, 'Other', 'other')")));
    storeDisc(QStringLiteral("Alpha"), 2, { "One", "Two", "Three", "Four" });
    storeDisc(QStringLiteral("Beta"), 1, { "Side one", "Side two" }, true);
    storeDisc(QStringLiteral("Gamma"), 1);
    const int tracks = 6;
    const QStringList undamaged = loadedOneByOne(tracksOf);
    QCOMPARE(undamaged.size(), 3);
    QVERIFY(undamaged.at(0).contains(QStringLiteral("Four|2||2|")));
    if (!damage.isEmpty())
        QVERIFY(fixture.db->exec(damage));
    const QStringList expected = otherUser ? undamaged : loadedOneByOne(tracksOf, true);
    QCOMPARE(expected.at(0) == undamaged.at(0), whole);

    if (otherUser) {
        // Loaded on its own for its owner, too.
        const unsigned id = fixture.db->scalar(QStringLiteral("SELECT id FROM cds_viewcds WHERE title='Alpha'")).toUInt();
        std::unique_ptr<Medium> alpha(fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr));
        QVERIFY(alpha->load(id, 8));
        QCOMPARE(tracksOf(alpha.get()), expected.at(0));
    }

    VSqlDatabase own = VSqlDatabase::database();
    QVERIFY(own.isOpen() || own.open());
    const int before = SorvTest::sessionStatus(own, QStringLiteral("Com_select"));
    VQueryThread* thread = startedThread();
    {
        std::unique_ptr<MediaModel> model(plainSearch(thread));
        // Each track list is watched from before its tracks come: they are
        // announced to views as any rows are, and never one by one.
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        int trackNotices = 0;
        const auto watched = SorvTest::atRows(model.get(), 3, [&] {
            for (int row = 0; row < model->rowCount(); ++row) {
                MediaModel* tracks = model->mediumFromIndex(model->index(row, 0))->childs();
                QCOMPARE(tracks->rowCount(), 0);
                testers.push_back(std::make_unique<QAbstractItemModelTester>(
                    tracks, QAbstractItemModelTester::FailureReportingMode::QtTest));
                connect(tracks, &QAbstractItemModel::dataChanged, tracks, [&] { ++trackNotices; });
            }
        });
        QVERIFY(QTest::qWaitFor([&] { return !model->isLoading(); }, SorvTest::hangBound(10000)));
        QVERIFY(*watched);
        QCOMPARE(model->rowCount(), 3);
        auto found = [&] { return tracksOfAll(model.get()); };
        // Compared below whether or not they came, to show what differs.
        if (!QTest::qWaitFor([&] { return found() == expected; }, SorvTest::hangBound(10000)))
            qWarning("the tracks did not come as expected");
        QVERIFY(SorvTest::flushThread(thread, 3));
        QCOMPARE(found().join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
        QCOMPARE(trackNotices, 0);
    }
    stopThread(thread);
    const int selects = SorvTest::sessionStatus(own, QStringLiteral("Com_select")) - before;
    QVERIFY2(selects < tracks, qPrintable(QStringLiteral("%1 statements for %2 tracks").arg(selects).arg(tracks)));
}

// A search does not read anything of a disc it finds on the program's own
// connection: with thousands of discs that would hold the window.
void TestDiscSearch::searchReadsNoDiscOnItsOwn()
{
    for (int i = 0; i < 10; ++i)
        storeDisc(QStringLiteral("Disc %1").arg(i), 1);
    // Kept open, as the running program keeps it.
    VSqlDatabase own = VSqlDatabase::database();
    QVERIFY(own.isOpen() || own.open());
    const int before = SorvTest::sessionStatus(own, QStringLiteral("Com_select"));
    QVERIFY(before >= 0);

    VQueryThread* thread = startedThread();
    {
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("musicdevice"), thread));
        model->setParent(nullptr);
        // Through the disc view, which has the rows of the discs' own table.
        std::unique_ptr<SearchDetailsWidget> form(newForm());
        form->findChild<QSpinBox*>(QStringLiteral("discsEdit"))->setValue(1);
        form->findChild<QComboBox*>(QStringLiteral("discsModeEdit"))->setCurrentIndex(1);
        model->load({}, {}, -1, form.get());
        QVERIFY(QTest::qWaitFor([&] { return !model->isLoading(); }, SorvTest::hangBound(10000)));
        QCOMPARE(model->rowCount(), 10);
        QVERIFY(SorvTest::flushThread(thread, 2));
    }
    stopThread(thread);
    // The search's own look-ups only, whatever the number of discs.
    const int selects = SorvTest::sessionStatus(own, QStringLiteral("Com_select")) - before;
    QVERIFY2(selects < 10, qPrintable(QStringLiteral("%1 statements for 10 discs").arg(selects)));
}

QString TestDiscSearch::ownColumnsOf(Medium* disc)
{
    return QStringLiteral("%1|%2|%3|%4")
        .arg(disc->property("discs").toString(), disc->property("isLP").toString(),
             disc->value(QStringLiteral("device"), 0).toString(), disc->property("publicationDate").toString());
}

MediaModel* TestDiscSearch::plainSearch(VQueryThread* thread) const
{
    MediaModel* model = fixture.plugin->newModel(QStringLiteral("musicdevice"), thread);
    model->setParent(nullptr);
    model->load({}, {}, -1, nullptr);
    return model;
}

// Rows of the core's view lack the discs' own columns: a search reads them for
// many discs at a time, not one disc at a time on the program's connection,
// and each disc gets what reading it on its own gives.
void TestDiscSearch::plainSearchReadsDiscRowsTogether()
{
    const int Discs = 30;
    for (int i = 0; i < Discs; ++i)
        storeDisc(QStringLiteral("Disc %1").arg(i, 2, 10, QLatin1Char('0')), 1 + i % 3, {}, i % 2 == 1,
                  QDate(1960 + i, 1 + i % 12, 1));
    const QStringList expected = loadedOneByOne(ownColumnsOf);
    QCOMPARE(expected.size(), Discs);
    QCOMPARE(expected.at(3), QStringLiteral("1|true|LP|1963-04-01"));

    VSqlDatabase own = VSqlDatabase::database();
    QVERIFY(own.isOpen() || own.open());
    const int before = SorvTest::sessionStatus(own, QStringLiteral("Com_select"));
    VQueryThread* thread = startedThread();
    {
        const int threadBefore = SorvTest::threadSessionStatus(thread, QStringLiteral("Com_select"));
        QVERIFY(threadBefore >= 0);
        std::unique_ptr<MediaModel> model(plainSearch(thread));
        QVERIFY(QTest::qWaitFor([&] { return !model->isLoading(); }, SorvTest::hangBound(10000)));
        QCOMPARE(model->rowCount(), Discs);
        // Device names are looked up after the rows, on the thread too.
        QVERIFY(SorvTest::flushThread(thread, 3));
        const int selects = SorvTest::sessionStatus(own, QStringLiteral("Com_select")) - before;
        QVERIFY2(selects < Discs, qPrintable(QStringLiteral("%1 statements for %2 discs").arg(selects).arg(Discs)));
        // The search's steps and a statement per list, not one per disc.
        const int onThread = SorvTest::threadSessionStatus(thread, QStringLiteral("Com_select")) - threadBefore;
        QVERIFY2(onThread < Discs, qPrintable(QStringLiteral("%1 statements on the thread").arg(onThread)));
        QStringList found;
        for (int row = 0; row < model->rowCount(); ++row)
            found << ownColumnsOf(model->mediumFromIndex(model->index(row, 0)));
        QCOMPARE(found, expected);
    }
    stopThread(thread);
}

// A disc used while its own columns are still coming reads them first: a store
// writes what is stored, not empty columns, and the late row does not
// overwrite a change.
void TestDiscSearch::discUsedBeforeItsRowCame()
{
    for (int i = 0; i < 3; ++i)
        storeDisc(QStringLiteral("Disc %1").arg(i), 4, {}, false, QDate(1971, 5, 1));
    VQueryThread* thread = startedThread();
    {
        std::unique_ptr<MediaModel> model(plainSearch(thread));
        // Announced with the last row, before the discs' own rows are asked for.
        const auto used = SorvTest::atRows(model.get(), 3, [&] {
            Medium* first = model->mediumFromIndex(model->index(0, 0));
            first->setDescription(QStringLiteral("stored at once"));
            QVERIFY(first->store(false, true));
            model->mediumFromIndex(model->index(1, 0))->setProperty("discs", 7u);
        });
        QVERIFY(QTest::qWaitFor([&] { return !model->isLoading(); }, SorvTest::hangBound(10000)));
        QVERIFY(*used);
        QVERIFY(SorvTest::flushThread(thread, 3));
        QCOMPARE(ownColumnsOf(model->mediumFromIndex(model->index(0, 0))), QStringLiteral("4|false|CD|1971-05-01"));
        QCOMPARE(ownColumnsOf(model->mediumFromIndex(model->index(1, 0))), QStringLiteral("7|false|CD|1971-05-01"));
    }
    stopThread(thread);
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT COUNT(*) FROM cds_cds WHERE discs=4 AND devicesId<>0 "
                                               "AND publicationDate='1971-05-01'")).toInt(), 3);
}

// Several hundred discs found by a search, each with its persons, its
// numbers, its own columns and its device, which come after the rows: what a
// view painted at the model's notices is what the model holds once all has
// come.
void TestDiscSearch::searchRowsShowTheirLists()
{
    SorvTest::ListedMedia listed;
    listed.type = QStringLiteral("musicdevice");
    listed.owner = 7;
    QString error;
    QVERIFY2(listed.write(*fixture.db, error), qPrintable(error));
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO cds_cds (materialsId, discs, devicesId, isLP) SELECT m.id, 1, "
                                            "(SELECT id FROM cds_devices WHERE name=IF(m.id MOD 2, 'CD', 'DVD')), 0 "
                                            "FROM sorvanite_materials m WHERE m.id > %1").arg(listed.firstId)));
    VQueryThread* thread = startedThread();
    {
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("musicdevice"), thread));
        model->setParent(nullptr);
        SorvTest::PaintedCells painted(model.get());
        SorvTest::searchListed(model.get(), thread, listed, painted);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(painted.painted(1, QStringLiteral("Persons")), SorvTest::ListedMedia::persons(2));
        QCOMPARE(painted.painted(0, QStringLiteral("Device")), QStringLiteral("CD"));
        QCOMPARE(painted.painted(1, QStringLiteral("Device")), QStringLiteral("DVD"));
    }
    stopThread(thread);
}

QTEST_MAIN(TestDiscSearch)
#include "tst_discsearch.moc"
