// Two users, each a login of their own, edit the same book, disc or movie of
// the shared catalogue: both load it, the other user saves first, then this
// user saves. A disc's tracks merge as the other lists do; a track only the
// other user owns is listed and left as it is; a medium the other user
// removed meanwhile is refused with a word, every kind alike; and a seeded
// run of random edits on both sides ends, round after round, either in the
// merge of both or in the conflict message with nothing written.

#include <dialoganswerer.h>
#include <pluginfixture.h>
#include <querythreads.h>
#include <sessionkiller.h>
#include <signaltexts.h>
#include <storerefusals.h>

#include "editor/editmedium.h"
#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "model/medium.h"
#include <vquerythread.h>
#include <vsqldatabase.h>
#include <vunsurecommit.h>
#include <vwidget.h>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <map>
#include <memory>
#include <optional>
#include <hangbound.h>

using SorvTest::changedFieldRefusal;
using SorvTest::removedMediumRefusal;
using SorvTest::signalTexts;

namespace {

// These ids key the rows that initTestCase puts into sorvanite_users, which tie each user to a
// database login, and they are the ids handed to Medium::load and matched against usersId. The
// owner lists in the tests are written out in ascending id order, so Me has to stay below Bob.
const unsigned Me = 7;
const unsigned Bob = 9;

// Goes through the children in row order and returns the first one with this title, or null when
// the medium has no child model or no such child. A child marked for removal still counts as
// found. The pointer belongs to the medium's model and must not be deleted.
Medium* childTitled(Medium& parent, const QString& title)
{
    MediaModel* children = parent.childs();
    for (int row = 0; children && row < children->rowCount(); ++row) {
        Medium* child = children->mediumFromIndex(children->index(row, 0));
        if (child && child->title() == title)
            return child;
    }
    return nullptr;
}

// A disc's tracks as "title:number", by number and title.
QString tracksShown(Medium& disc)
{
    // The number comes first in the pair, so the plain sort orders by number and then by title.
    // That is the ORDER BY of tracksStored, which lets the two strings be compared directly.
    QList<QPair<int, QString>> shown;
    MediaModel* children = disc.childs();
    for (int row = 0; children && row < children->rowCount(); ++row) {
        Medium* child = children->mediumFromIndex(children->index(row, 0));
        // A track marked for removal is left out before the save has taken it away, so the string
        // shows the disc as it would look after a successful store.
        if (child && !child->markForRemovel())
            shown << qMakePair(child->value(QStringLiteral("nr"), 0).toInt(), child->title());
    }
    std::sort(shown.begin(), shown.end());
    QStringList out;
    // The pair is turned round on output: (5, "Two") becomes "Two:5". A disc with no tracks gives
    // an empty string.
    for (const auto& track : shown)
        out << QStringLiteral("%1:%2").arg(track.second).arg(track.first);
    return out.join(QLatin1Char(','));
}

// The medium's editor as the program opens it from `opener`: the editor's
// and the medium's messages go there, and it shows the medium for editing.
std::unique_ptr<EditMedium> openEditor(Medium* medium, VWidget* opener)
{
    // The caller of editWidget takes over the editor here. Since the medium and the opener are
    // only borrowed, both are declared ahead of the editor in the tests and so outlive it.
    std::unique_ptr<EditMedium> editor(medium->editWidget(opener));
    if (!editor)
        return nullptr;
    // Both connections are made before the editor is given the medium, so a message raised while
    // it fills its fields already reaches the opener and the spy on it.
    VObject::connectByPass(opener, editor.get());
    VObject::connectByPass(opener, medium);
    editor->setEditMode(medium, true);
    editor->show();
    return editor;
}

// Selects, as a click would, the row of the editor's list `view` that shows
// `name`; false when the list or the row is not there.
bool chooseIn(EditMedium* editor, const char* view, const QString& name)
{
    auto* list = editor->findChild<QAbstractItemView*>(QLatin1String(view));
    if (!list || !list->model())
        return false;
    // The search starts at row 0 of column 0 and stops at the first hit, because the hit limit is
    // 1. The size test below therefore tells "found" from "not found"; it does not detect that
    // several rows contain the name.
    const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                                       Qt::MatchContains);
    if (found.size() != 1)
        return false;
    // Selecting through the selection model does not emit clicked, so the signal is raised by name
    // afterwards. The selection is set first, so a slot that reads it already sees the chosen row.
    list->selectionModel()->select(found.first(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QMetaObject::invokeMethod(list, "clicked", Q_ARG(QModelIndex, found.first()));
    return true;
}

}

// Qt Test runs initTestCase first, then each test once for every row of its _data function, then
// cleanupTestCase. The tests share one database but each makes a medium of its own, so rows left
// behind by one test do not decide the result of another. Code that acts for Bob switches back to
// this user's login when it is done.
class TestTwoWriters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void tracksOfOneDisc_data();
    void tracksOfOneDisc();
    void trackOnlyTheOtherOwns_data();
    void trackOnlyTheOtherOwns();
    void removedMediumIsRefused_data();
    void removedMediumIsRefused();
    void partialSaveIsTold_data();
    void partialSaveIsTold();
    void partialSaveAfterCutIsTold();
    void randomRounds();

private:
    MediaPlugin* plugin(const QString& type) const { return fixture.plugin(type); }
    // A medium stored by this user and owned by Bob too: description
    // "plain", keywords alpha and beta; a disc has the tracks One, Two and
    // Three at 1, 2 and 3.
    unsigned make(const QString& type, const QString& title);
    std::unique_ptr<Medium> load(const QString& type, unsigned id, unsigned user) const;
    // Bob owns every medium this user owns, the tracks included.
    bool shareWithBob() const;
    // One edit as a user makes it: "title=…", "description=…", "+keyword=…",
    // "-keyword=…", and on a disc "-track=<title>", "nr:<title>=<number>",
    // "+track=Extra@<number>" (a track of the catalogue),
    // "+new=<title>@<number>" (a new track).
    bool edit(Medium& medium, const QString& change) const;
    QString tracksStored(unsigned disc) const;
    // A disc this user owns, and Bob too, whose tracks each user's program
    // added in turn, in the order of `adds`: "Me:<title>@<number>" or
    // "Bob:<title>@<number>". This user's tracks are Bob's too; Bob's are
    // his alone.
    unsigned discAddedToInTurn(const QStringList& adds);
    // The rows of the disc's track `title`: its core row, its track row and
    // its owners' rows.
    QStringList rowsOfTrack(unsigned disc, const QString& title) const;
    // Deletes a medium and every row that names it, as another user's tool
    // would.
    void removeEverywhere(unsigned id) const;
    QStringList checksums() const;
    // Changes which account the default connection is set up with: Bob's account name for Bob, an
    // empty name for this user. The user id given to Medium::load is separate, so a caller acting
    // for Bob must both switch the login and pass his id.
    void loginAs(unsigned user) const { db->configureDefault(user == Bob ? m_bob : QString()); }
    // Both users load the medium, Bob makes his edits and saves; the medium
    // as this user loaded it, or none when a step failed.
    std::unique_ptr<Medium> bobSavesFirst(const QString& type, unsigned id, const QStringList& bobs);

    SorvTest::PluginsFixture fixture;
    // Borrowed from the fixture, which owns the database. It is set in initTestCase and is null
    // before that.
    SorvTest::TestDatabase* db = nullptr;
    // Bob's login name as addAccount returned it. It goes into his row of sorvanite_users as well,
    // so that the program can match the login to the user.
    QString m_bob;
    // Id of the catalogue track "Extra", stored once in initTestCase. Each "+track" edit puts this
    // same track on the disc, which is how both users can add one and the same medium.
    unsigned m_extra = 0;
};

void TestTwoWriters::initTestCase()
{
    QString error;
    // The fixture has to be up before anything else, as both the database pointer and the media
    // plugins used below come from it.
    QVERIFY2(fixture.setUp({ "libdiscs.so", "libfilms.so", "libvolumes.so" }, QStringLiteral("twowriters"), error),
             qPrintable(error));
    db = fixture.db.get();

    m_bob = db->addAccount(QStringLiteral("bob"));
    QVERIFY(!m_bob.isEmpty());
    // This user's row takes the login name of the connection that is open now, Bob's row the
    // account just created. The genre gets id 1 because the media made here are all given genre 1.
    for (const QString& sql :
         { QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES (%1, 'Me', 'I', '%2', '')")
               .arg(Me)
               .arg(VSqlDatabase::database().userName()),
           QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES (%1, 'Bob', 'B', '%2', '')")
               .arg(Bob)
               .arg(m_bob),
           QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Rock')") })
        QVERIFY2(db->exec(sql), qPrintable(sql));
    // The media are also given manufacturer 1, so the manufacturers are seeded before the first
    // medium is stored.
    QVERIFY(SorvTest::seedManufacturers(*db));

    // A track of the catalogue that either user may put on a disc.
    std::unique_ptr<Medium> extra(plugin(QStringLiteral("track"))->newMedium(QStringLiteral("track"), nullptr));
    extra->setTitle(QStringLiteral("Extra"));
    extra->setManufacturer(1, true);
    extra->setGenre(1, true);
    // The spy is attached before the store, so that a failure can print the medium's own messages
    // instead of a bare false.
    QSignalSpy errors(extra.get(), &Medium::error);
    QVERIFY2(extra->store(true, true), qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
    m_extra = extra->id();
    // The store above makes an ownership row for this user only. Sharing copies it, so "Extra"
    // belongs to both users before any test runs.
    QVERIFY(shareWithBob());
}

void TestTwoWriters::cleanupTestCase()
{
    fixture.tearDown();
}

bool TestTwoWriters::shareWithBob() const
{
    // Copies ownership in one direction, from this user to Bob, and the NOT IN leaves out what Bob
    // already owns. It can therefore run after every store without making a second row, and a
    // track that only Bob owns stays his alone. Price, evaluation and the other owner columns are
    // not copied.
    return db->exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPriceCurrenciesId) "
                                   "SELECT materialsId, %1, boughtPriceCurrenciesId FROM sorvanite_userownmaterials "
                                   "WHERE usersId=%2 AND materialsId NOT IN (SELECT materialsId FROM "
                                   "sorvanite_userownmaterials WHERE usersId=%1)")
                        .arg(Bob)
                        .arg(Me));
}

unsigned TestTwoWriters::make(const QString& type, const QString& title)
{
    // The medium has to be stored under this user's login to become this user's. The login is left
    // that way, also when a step below fails.
    loginAs(Me);
    std::unique_ptr<Medium> medium(plugin(type)->newMedium(type, nullptr));
    if (!medium)
        return 0;
    medium->setTitle(title);
    medium->setManufacturer(1, true);
    medium->setGenre(1, true);
    medium->setDescription(QStringLiteral("plain"));
    medium->addKeyword(QStringLiteral("alpha"));
    medium->addKeyword(QStringLiteral("beta"));
    // Only discs and movies carry a device: "DVD" for a movie, "CD" for a disc. Books and tracks
    // skip this.
    if (type == QLatin1String("musicdevice") || type == QLatin1String("movie"))
        medium->setValue(QStringLiteral("device"), type == QLatin1String("movie") ? QStringLiteral("DVD") : QStringLiteral("CD"));
    // Setting "track" appends a new track from a list of disc number, track number, title and
    // length. The counter is raised before use, so One, Two and Three get the numbers 1, 2 and 3
    // that the expected strings of the tests build on.
    if (type == QLatin1String("musicdevice")) {
        int number = 0;
        for (const char* track : { "One", "Two", "Three" })
            medium->setValue(QStringLiteral("track"),
                             QStringList { "1", QString::number(++number), QLatin1String(track), "00:01:00" });
    }
    QSignalSpy errors(medium.get(), &Medium::error);
    if (!medium->store(true, true)) {
        qWarning() << signalTexts(errors);
        return 0;
    }
    // An id of 0 stands for failure throughout, so a medium that was stored but could not be
    // shared is reported as not made.
    return shareWithBob() ? medium->id() : 0;
}

// Gives a fresh object on each call, which is what lets the tests hold two views of the same
// stored medium at once. The result is null when the plugin makes no medium or the load fails.
std::unique_ptr<Medium> TestTwoWriters::load(const QString& type, unsigned id, unsigned user) const
{
    std::unique_ptr<Medium> medium(plugin(type)->newMedium(type, nullptr));
    if (!medium || !medium->load(id, user))
        return nullptr;
    return medium;
}

bool TestTwoWriters::edit(Medium& medium, const QString& change) const
{
    // The text is cut at the first "=", so a value may itself contain one. "nr:Two=5" gives
    // "nr:Two" and "5"; "+track=Extra@4" gives "+track" and "Extra@4".
    const QString what = change.section(QLatin1Char('='), 0, 0);
    const QString value = change.section(QLatin1Char('='), 1);
    if (what == QLatin1String("title")) {
        medium.setTitle(value);
    } else if (what == QLatin1String("description")) {
        medium.setDescription(value);
    } else if (what == QLatin1String("+keyword")) {
        medium.addKeyword(value);
    } else if (what == QLatin1String("-keyword")) {
        // Unlike adding, removing reports whether it worked, and that result is passed on. An edit
        // naming a keyword the medium refuses to drop fails the step.
        return medium.removeKeyword(value);
    } else if (what == QLatin1String("-track") && childTitled(medium, value)) {
        // This only marks the track; the link is taken away by the next store. A title that is not
        // on the disc fails the condition above, falls through to the last branch and returns
        // false, so a misspelt test row does not pass as an edit.
        childTitled(medium, value)->setMarkForRemovel();
    } else if (what.startsWith(QLatin1String("nr:")) && childTitled(medium, what.mid(3))) {
        // mid(3) cuts off "nr:", so "nr:Three" looks up the track "Three".
        return childTitled(medium, what.mid(3))->setValue(QStringLiteral("nr"), value.toUInt());
    } else if (what == QLatin1String("+track") && medium.childs()) {
        // The name before "@" is not read here: the track put on the disc is the one with the id
        // m_extra. Only the number behind "@" is used, so "Extra@4" places it at 4.
        MediaModel* children = medium.childs();
        if (!children->addMedium(m_extra))
            return false;
        // The added track is taken to be the last row, so its disc and track number must be set
        // before anything else is appended to the model.
        Medium* added = children->mediumFromIndex(children->index(children->rowCount() - 1, 0));
        return added && added->setValue(QStringLiteral("disc"), 1u)
            && added->setValue(QStringLiteral("nr"), value.section(QLatin1Char('@'), 1).toUInt());
    } else if (what == QLatin1String("+new")) {
        // The value is written title first, "Four@4", while the list wants the number before the
        // title, hence the swapped sections. New tracks get the length 00:02:00, which
        // trackOnlyTheOtherOwns checks again later.
        return medium.setValue(QStringLiteral("track"),
                               QStringList { "1", value.section(QLatin1Char('@'), 1), value.section(QLatin1Char('@'), 0, 0),
                                             "00:02:00" });
    } else {
        return false;
    }
    return true;
}

QString TestTwoWriters::tracksStored(unsigned disc) const
{
    // Reads the links from the database, not from a loaded medium, in the form and order of
    // tracksShown. The left join keeps a linked medium that has no cds_ondisc row and shows its
    // number as "-", so a half-written track becomes visible instead of dropping out of the list.
    return db->scalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(m.title, ':', IFNULL(o.number, '-')) ORDER BY o.number, "
                                     "m.title SEPARATOR ',') FROM sorvanite_materialhasmaterials l JOIN "
                                     "sorvanite_materials m ON m.id=l.hasMaterialsId LEFT JOIN cds_ondisc o ON "
                                     "o.materialhasmaterialsId=l.id WHERE l.materialsId=%1")
                          .arg(disc))
        .toString();
}

unsigned TestTwoWriters::discAddedToInTurn(const QStringList& adds)
{
    loginAs(Me);
    std::unique_ptr<Medium> disc(plugin(QStringLiteral("musicdevice"))->newMedium(QStringLiteral("musicdevice"), nullptr));
    disc->setTitle(QStringLiteral("In Turn"));
    disc->setManufacturer(1, true);
    disc->setGenre(1, true);
    disc->setValue(QStringLiteral("device"), QStringLiteral("CD"));
    QSignalSpy errors(disc.get(), &Medium::error);
    if (!disc->store(true, true) || !shareWithBob()) {
        qWarning() << signalTexts(errors);
        return 0;
    }
    const unsigned id = disc->id();
    // This user's disc stays loaded from before Bob's first track: its
    // saves merge what Bob added meanwhile.
    std::unique_ptr<Medium> mine = load(QStringLiteral("musicdevice"), id, Me);
    for (const QString& add : adds) {
        // The owner is cut off and the rest becomes a normal edit: "Bob:Intro@1" turns into
        // "+new=Intro@1" made on Bob's medium.
        const bool bobs = add.startsWith(QLatin1String("Bob:"));
        const QString change = QStringLiteral("+new=") + add.section(QLatin1Char(':'), 1);
        loginAs(bobs ? Bob : Me);
        std::unique_ptr<Medium> his = bobs ? load(QStringLiteral("musicdevice"), id, Bob) : nullptr;
        Medium* adding = bobs ? his.get() : mine.get();
        QSignalSpy told(adding, &Medium::error);
        // The steps run from left to right and stop at the first failure. After a track of this
        // user, ownership is copied so that Bob has it too; after a track of Bob's that step is
        // skipped.
        const bool added = adding && edit(*adding, change) && adding->store(false, true) && (bobs || shareWithBob());
        // Switched back before the result is looked at, so that the early return leaves the right
        // login as well.
        loginAs(Me);
        if (!added) {
            qWarning() << add << signalTexts(told);
            return 0;
        }
    }
    return id;
}

QStringList TestTwoWriters::rowsOfTrack(unsigned disc, const QString& title) const
{
    // The title goes into the SQL as it is, so it must not contain a quote. It also has to be
    // unique on the disc for the id to be the right one.
    const QString id = db->scalar(QStringLiteral("SELECT m.id FROM sorvanite_materialhasmaterials l JOIN "
                                                 "sorvanite_materials m ON m.id=l.hasMaterialsId WHERE "
                                                 "l.materialsId=%1 AND m.title='%2'")
                                      .arg(disc)
                                      .arg(title))
                           .toString();
    // CONCAT_WS skips NULL columns, so a row with unset fields still gives a text instead of NULL.
    // Each row starts with its kind and the whole is sorted, which gives a fixed order of core,
    // owner and track rows, so two calls can be compared as lists.
    return db->column(QStringLiteral("SELECT CONCAT_WS('|', 'core', id, title, manufacturersId, genresId, listPrice, "
                                     "description) FROM sorvanite_materials WHERE id=%1 UNION ALL "
                                     "SELECT CONCAT_WS('|', 'track', id, length) FROM cds_tracks WHERE materialsId=%1 "
                                     "UNION ALL SELECT CONCAT_WS('|', 'owner', id, usersId, boughtPrice, "
                                     "boughtPriceCurrenciesId, evaluation, wish, giftOnly, literatureOnly) FROM "
                                     "sorvanite_userownmaterials WHERE materialsId=%1 ORDER BY 1")
                          .arg(id));
}

void TestTwoWriters::removeEverywhere(unsigned id) const
{
    // The deletes run on the administrator's connection, so they depend neither on the rights of
    // the login set at the moment nor on a medium's own store.
    QSqlQuery query(db->admin());
    // Finds the tables by column name in the schema, so a plugin's new table is covered without a
    // change here. Views are told by their names and left out. The names are read into a list in
    // full because the same query object is used again afterwards.
    auto tablesWith = [&query, this](const QString& column) {
        QStringList tables;
        query.exec(QStringLiteral("SELECT table_name FROM information_schema.columns WHERE table_schema='%1' AND "
                                  "column_name='%2' AND table_name NOT LIKE 'view%%' AND table_name NOT LIKE '%%\\_view%%'")
                       .arg(db->name(), column));
        while (query.next())
            tables << query.value(0).toString();
        return tables;
    };
    const QString links = QStringLiteral("SELECT id FROM sorvanite_materialhasmaterials WHERE materialsId=%1 OR "
                                         "hasMaterialsId=%1")
                              .arg(id);
    QStringList statements;
    // Rows that hang on a link go first, since the subquery finds them through links that must
    // still be there. Then come the links, then the other rows naming the medium, and its core row
    // last.
    for (const QString& table : tablesWith(QStringLiteral("materialhasmaterialsId")))
        statements << QStringLiteral("DELETE FROM %1 WHERE materialhasmaterialsId IN (%2)").arg(table, links);
    statements << QStringLiteral("DELETE FROM sorvanite_materialhasmaterials WHERE materialsId=%1 OR hasMaterialsId=%1")
                      .arg(id);
    for (const QString& table : tablesWith(QStringLiteral("materialsId"))) {
        // The link table has a materialsId column too, but its rows are already covered by the
        // statement above, which also catches links where the medium is the contained side.
        if (table != QLatin1String("sorvanite_materialhasmaterials"))
            statements << QStringLiteral("DELETE FROM %1 WHERE materialsId=%2").arg(table).arg(id);
    }
    statements << QStringLiteral("DELETE FROM sorvanite_materials WHERE id=%1").arg(id);
    for (const QString& sql : statements)
        QVERIFY2(query.exec(sql), qPrintable(sql));
    QCOMPARE(db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE id=%1").arg(id)).toInt(), 0);
}

QStringList TestTwoWriters::checksums() const
{
    // The marks of the stores' commits are the program's bookkeeping, not the catalogue.
    QStringList tables = db->column(QStringLiteral("SHOW FULL TABLES WHERE Table_type='BASE TABLE'"));
    tables.removeAll(VUnsureCommit::markTable());
    return db->checksums(tables);
}

std::unique_ptr<Medium> TestTwoWriters::bobSavesFirst(const QString& type, unsigned id, const QStringList& bobs)
{
    loginAs(Me);
    // This user's medium is loaded before Bob saves, so it still holds the older state when it is
    // handed back. Loading it later would leave nothing to merge and no conflict to find.
    std::unique_ptr<Medium> mine = load(type, id, Me);
    if (!mine) {
        qWarning() << "This user's load failed";
        return nullptr;
    }
    loginAs(Bob);
    std::unique_ptr<Medium> his = load(type, id, Bob);
    // From here on done is only ever lowered. When Bob's load failed it starts false, and the &&
    // below then keeps the null medium from being used; after one failed edit the later ones are
    // not made either.
    bool done = his != nullptr;
    for (const QString& change : bobs) {
        done = done && edit(*his, change);
        if (!done)
            qWarning() << "Bob's edit failed:" << change;
    }
    if (done) {
        QSignalSpy errors(his.get(), &Medium::error);
        // A medium that was loaded is stored with false as the first argument, whereas the newly
        // made ones above pass true.
        done = his->store(false, true);
        if (!done)
            qWarning() << "Bob's save:" << signalTexts(errors);
    }
    loginAs(Me);
    // The move is written out because a local inside a conditional expression is not moved by
    // itself, and a unique_ptr cannot be copied.
    return done ? std::move(mine) : nullptr;
}

void TestTwoWriters::tracksOfOneDisc_data()
{
    QTest::addColumn<QStringList>("bobs");  // the other user's edits, saved first
    QTest::addColumn<QStringList>("mine");  // this user's edits, saved then
    QTest::addColumn<QString>("refusedOn"); // the field named by the refusal; empty: stored
    QTest::addColumn<QString>("expected");  // the disc's tracks as stored then

    // These are the tracks that make puts on a new disc, so each row's expected text can be read
    // as a change to this one.
    const QString seed = QStringLiteral("One:1,Two:2,Three:3");
    QTest::newRow("removed there, others edited here")
        << QStringList { "-track=Two" } << QStringList { "title=Alpha", "nr:Three=7" } << QString() << "One:1,Three:7";
    QTest::newRow("removed on both") << QStringList { "-track=Two" } << QStringList { "-track=Two" } << QString()
                                     << "One:1,Three:3";
    QTest::newRow("moved there, left here") << QStringList { "nr:Two=5" } << QStringList { "title=Alpha" } << QString()
                                            << "One:1,Three:3,Two:5";
    // Both sides end at 5, so there is nothing to decide between them and the save goes through.
    // Only differing values are a conflict, as in "moved to two places" with 5 and 6.
    QTest::newRow("moved alike") << QStringList { "nr:Two=5" } << QStringList { "nr:Two=5" } << QString()
                                 << "One:1,Three:3,Two:5";
    // The same catalogue track is added at the same place by both, and the expected text has it
    // once: the second save must not add a second link.
    QTest::newRow("added by both") << QStringList { "+track=Extra@4" } << QStringList { "+track=Extra@4" } << QString()
                                   << seed + ",Extra:4";
    QTest::newRow("added there, removed here") << QStringList { "+track=Extra@4" } << QStringList { "-track=One" }
                                               << QString() << "Two:2,Three:3,Extra:4";
    QTest::newRow("new tracks on both") << QStringList { "+new=Four@4" } << QStringList { "+new=Five@5" } << QString()
                                        << seed + ",Four:4,Five:5";
    // Nothing of this user's save is written, the title neither.
    QTest::newRow("moved here, removed there") << QStringList { "-track=Two" } << QStringList { "title=Alpha", "nr:Two=5" }
                                               << "Track: Two" << "One:1,Three:3";
    QTest::newRow("removed here, moved there") << QStringList { "nr:Two=5" } << QStringList { "-track=Two" }
                                               << "Track: Two" << "One:1,Three:3,Two:5";
    // For a refused row the expected text is what Bob stored: his 5 stays and this user's 6
    // appears nowhere.
    QTest::newRow("moved to two places") << QStringList { "nr:Two=5" } << QStringList { "nr:Two=6" } << "Track: Two"
                                         << "One:1,Three:3,Two:5";
    // The track was on neither side when the disc was loaded, so its place counts as changed by
    // both. The numbers 4 and 5 differ, and the save is refused although no existing track was
    // touched.
    QTest::newRow("added by both to two places") << QStringList { "+track=Extra@4" } << QStringList { "+track=Extra@5" }
                                                 << "Track: Extra" << seed + ",Extra:4";
}

void TestTwoWriters::tracksOfOneDisc()
{
    QFETCH(QStringList, bobs);
    QFETCH(QStringList, mine);
    QFETCH(QString, refusedOn);
    QFETCH(QString, expected);

    const unsigned id = make(QStringLiteral("musicdevice"), QStringLiteral("Blue Train"));
    QVERIFY(id != 0);
    std::unique_ptr<Medium> my = bobSavesFirst(QStringLiteral("musicdevice"), id, bobs);
    QVERIFY(my);
    // Taken after Bob's save and before this user's, so a difference found later can only come
    // from this user's store.
    const QStringList afterBob = checksums();
    for (const QString& change : mine)
        QVERIFY2(edit(*my, change), qPrintable(change));
    // Taken with the edits made but not yet saved. After a refusal the medium must still show
    // exactly this.
    const QString shownBefore = tracksShown(*my);
    QSignalSpy errors(my.get(), &Medium::error);
    const bool saved = my->store(false, true);

    if (!refusedOn.isEmpty()) {
        QVERIFY(!saved);
        // The list is compared as a whole, so one refusal is expected and no further message. The
        // title in it is the one this user entered, for instance "Alpha", not the stored one.
        QCOMPARE(signalTexts(errors), QStringList { changedFieldRefusal(my->title(), refusedOn) });
        QCOMPARE(checksums(), afterBob);
        QCOMPARE(tracksStored(id), expected);
        // The user's input stays for another try.
        QCOMPARE(tracksShown(*my), shownBefore);
        return;
    }
    QVERIFY2(saved, qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
    QCOMPARE(tracksStored(id), expected);
    // What this user sees is what is stored.
    QCOMPARE(tracksShown(*my), expected);
    // Saved once more unchanged, nothing moves.
    const QStringList settled = checksums();
    // The second save shows that the first one also brought the medium's idea of the stored state
    // up to date. If it still measured against the state from before Bob's save, it could refuse
    // or write again.
    QVERIFY2(my->store(false, true), qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
    QCOMPARE(checksums(), settled);
}

void TestTwoWriters::trackOnlyTheOtherOwns_data()
{
    QTest::addColumn<QStringList>("adds"); // in the order of their links
    QTest::addColumn<bool>("found");       // the disc comes from a search, else loaded on its own

    // In each list the adds follow the track numbers 1 to 3. The order of the links and the order
    // of the numbers are therefore the same, and the expected text can be joined straight from the
    // list.
    const QStringList first { "Bob:Intro@1", "Me:One@2", "Me:Two@3" };
    const QStringList middle { "Me:One@1", "Bob:Interlude@2", "Me:Two@3" };
    const QStringList last { "Me:One@1", "Me:Two@2", "Bob:Coda@3" };
    QTest::newRow("Bob's track linked first") << first << false;
    QTest::newRow("Bob's track linked in the middle") << middle << false;
    QTest::newRow("Bob's track linked last") << last << false;
    QTest::newRow("Bob's track linked first, disc found") << first << true;
    QTest::newRow("Bob's track linked in the middle, disc found") << middle << true;
    QTest::newRow("Bob's track linked last, disc found") << last << true;
}

// A disc of this user with a track that only Bob owns: this user opens it and
// sees every track with its title and place, and the disc's editor stores an
// edit at once, asking nothing; Bob's track stays his, as it was.
void TestTwoWriters::trackOnlyTheOtherOwns()
{
    QFETCH(QStringList, adds);
    QFETCH(bool, found);

    const unsigned id = discAddedToInTurn(adds);
    QVERIFY(id != 0);
    QString bobsTrack;
    QStringList placed;
    for (const QString& add : adds) {
        // "Bob:Intro@1" is cut to "Intro@1" and then rewritten as "Intro:1", the form that
        // tracksShown and tracksStored use. The title of Bob's entry is kept aside to look up his
        // track.
        const QString track = add.section(QLatin1Char(':'), 1);
        placed << track.section(QLatin1Char('@'), 0, 0) + QLatin1Char(':') + track.section(QLatin1Char('@'), 1);
        if (add.startsWith(QLatin1String("Bob:")))
            bobsTrack = track.section(QLatin1Char('@'), 0, 0);
    }
    const QString expected = placed.join(QLatin1Char(','));
    QCOMPARE(tracksStored(id), expected);
    // The rows of Bob's track before this user touches the disc. They are compared again at the
    // end, and the checks below make sure first that Bob really is its one owner, as otherwise the
    // test would prove nothing.
    const QStringList bobsRows = rowsOfTrack(id, bobsTrack);
    QCOMPARE(bobsRows.filter(QStringLiteral("owner|")).size(), 1);
    QVERIFY2(bobsRows.filter(QStringLiteral("owner|")).first().contains(QStringLiteral("|%1|").arg(Bob)),
             qPrintable(bobsRows.join(QLatin1Char('\n'))));

    loginAs(Me);
    VWidget opener;
    QSignalSpy told(&opener, &VWidget::error);
    std::unique_ptr<Medium> loaded;
    std::unique_ptr<MediaModel> search;
    VQueryThread* thread = nullptr;
    // Runs on every way out, a failed check included. The model is released before the thread it
    // works with is stopped. Being declared after both, the guard acts while they still exist, and
    // the editor further down is gone by then.
    auto stopSearch = qScopeGuard([&] {
        search.reset();
        SorvTest::stopThread(thread);
    });
    Medium* disc = nullptr;
    if (found) {
        thread = SorvTest::startedThread();
        search.reset(plugin(QStringLiteral("musicdevice"))->newModel(QStringLiteral("musicdevice"), thread));
        // Without a parent the unique_ptr is the model's only owner, so it is not deleted twice.
        search->setParent(nullptr);
        VObject::connectByPass(&opener, search.get());
        QVERIFY(search->load({}, {}, 0, nullptr));
        QVERIFY(QTest::qWaitFor([&] { return !search->isLoading(); }, SorvTest::hangBound(10000)));
        // The medium found belongs to the search model, so disc is valid only as long as search
        // is.
        for (int row = 0; row < search->rowCount(); ++row) {
            Medium* each = search->mediumFromIndex(search->index(row, 0));
            if (each && each->id() == id)
                disc = each;
        }
        QVERIFY(disc);
        // The tracks come with the search's later reads.
        QTRY_COMPARE_WITH_TIMEOUT(tracksShown(*disc), expected, SorvTest::hangBound(10000));
        QVERIFY(SorvTest::flushThread(thread, 3));
    } else {
        loaded.reset(plugin(QStringLiteral("musicdevice"))->newMedium(QStringLiteral("musicdevice"), nullptr));
        VObject::connectByPass(&opener, loaded.get());
        QVERIFY2(loaded->load(id, Me), qPrintable(signalTexts(told).join(QLatin1Char('\n'))));
        // Only borrowed: loaded keeps the medium alive to the end of the test, as search does in
        // the other branch. The checks from here on are the same for both ways of opening the
        // disc.
        disc = loaded.get();
    }
    QVERIFY(disc);
    QCOMPARE(tracksShown(*disc), expected);
    Medium* bobs = childTitled(*disc, bobsTrack);
    QVERIFY(bobs);
    // The disc was opened for this user, yet the track has to carry its real owner, since the
    // later store must leave it alone on that ground.
    QCOMPARE(bobs->user(), Bob);
    QCOMPARE(bobs->value(QStringLiteral("length"), 0).toString(), QStringLiteral("00:02:00"));

    // Any dialog, an editor asking to add a track above all, fails the save.
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    std::unique_ptr<EditMedium> editor(disc->editWidget(&opener));
    QVERIFY(editor);
    VObject::connectByPass(&opener, editor.get());
    editor->setEditMode(disc, true);
    editor->show();
    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    QVERIFY(title);
    title->setText(QStringLiteral("In Turn, edited"));
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);

    // Collected as class and title, so that a failing comparison names the dialog that came up.
    QStringList dialogs;
    for (const SorvTest::DialogAnswerer::Record& record : answerer.answered())
        dialogs << record.className + QStringLiteral(": ") + record.title;
    QCOMPARE(dialogs, QStringList());
    QCOMPARE(signalTexts(told), QStringList());
    QVERIFY(!editor->isVisible());
    // The editor being closed is not enough, as a cancelled one is closed too; the result tells
    // that the input was accepted.
    QCOMPARE(editor->result(), int(QDialog::Accepted));
    QCOMPARE(db->scalar(QStringLiteral("SELECT title FROM sorvanite_materials WHERE id=%1").arg(id)).toString(),
             QStringLiteral("In Turn, edited"));
    // The tracks are checked three times over: the links in the database, the medium in memory,
    // and all rows of Bob's track against the state before the save.
    QCOMPARE(tracksStored(id), expected);
    QCOMPARE(tracksShown(*disc), expected);
    QCOMPARE(rowsOfTrack(id, bobsTrack), bobsRows);
}

void TestTwoWriters::removedMediumIsRefused_data()
{
    QTest::addColumn<QString>("type");
    // A copy of the medium, as the shopping cart, a category, a project or
    // the add-medium dialog holds one: its id, and nothing of its stored row
    // read here that its save could hold against what is stored.
    QTest::addColumn<bool>("copy");
    const struct
    {
        const char* name;
        const char* type;
    } kinds[] = { { "book", "book" }, { "disc", "musicdevice" }, { "track", "track" }, { "movie", "movie" } };
    // Each kind runs twice, with the loaded medium and with a copy of it, which makes eight rows.
    // The name is only the label of the row; the type is what the plugin knows, so "disc" stands
    // for "musicdevice".
    for (const auto& kind : kinds) {
        QTest::newRow(kind.name) << QString::fromLatin1(kind.type) << false;
        QTest::addRow("%s, a copy", kind.name) << QString::fromLatin1(kind.type) << true;
    }
}

// The editor stays open with the input, and the user is told why.
void TestTwoWriters::removedMediumIsRefused()
{
    QFETCH(QString, type);
    QFETCH(bool, copy);
    const unsigned id = make(type, QStringLiteral("Going"));
    QVERIFY(id != 0);
    std::unique_ptr<Medium> my = load(type, id, Me);
    QVERIFY(my);
    // The copy is made before reset deletes the medium it is taken from. The check after it makes
    // sure that the copy still has the id, without which a store could not be aimed at the removed
    // row.
    if (copy)
        my.reset(my->copyMedium());
    QVERIFY(my && my->id() == id);
    VWidget opener;
    QSignalSpy told(&opener, &VWidget::error);
    std::unique_ptr<EditMedium> editor = openEditor(my.get(), &opener);
    QVERIFY(editor);

    loginAs(Bob);
    removeEverywhere(id);
    loginAs(Me);
    // Taken after the removal, so a save that brought back even one row of the medium would change
    // it.
    const QStringList afterRemoval = checksums();

    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    QVERIFY(title);
    title->setText(QStringLiteral("Still here"));
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);

    // The refusal names the title just typed into the editor, not "Going" as it was stored.
    QTRY_COMPARE(signalTexts(told), QStringList { removedMediumRefusal(QStringLiteral("Still here")) });
    QVERIFY(editor->isVisible());
    QCOMPARE(title->text(), QStringLiteral("Still here"));
    QCOMPARE(checksums(), afterRemoval);
    // The editor is hidden instead of cancelled, because it still holds unsaved input and the
    // cancel button would ask about it.
    editor->hide();
}

void TestTwoWriters::partialSaveIsTold_data()
{
    // The first column picks the list that is used in the editor, the second whether Bob removes
    // the medium or renames it, and the third is the start of the sentence that tells what had
    // been stored.
    QTest::addColumn<QString>("widget");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("stored");
    // Cleo becomes an owner, by the owner list or by a gift handed over.
    QTest::newRow("owner added, field changed there") << "owners" << false << "The owners";
    QTest::newRow("gift handed over, field changed there") << "gifts" << false << "The gifts";
    // This user leaves the owners: the medium is no longer theirs.
    QTest::newRow("left the owners, field changed there") << "self" << false << "The owners";
    // Removing the medium took this user's ownership row with it.
    QTest::newRow("left the owners, medium removed there") << "self" << true << "The owners";
}

// The owner and gift lists store their rows ahead of the medium. When the
// medium's own store is then refused, the user reads what was stored and
// what was not; after Discard the next editor shows what the catalogue holds.
void TestTwoWriters::partialSaveIsTold()
{
    QFETCH(QString, widget);
    QFETCH(bool, removed);
    QFETCH(QString, stored);
    const unsigned Cleo = 11;
    const unsigned id = make(QStringLiteral("book"), QStringLiteral("Shared"));
    QVERIFY(id != 0);
    // Cleo is a row in the user table without a login of her own. The insert ignores an existing
    // row because this test runs once per data row on the same database, and the next test adds
    // her too.
    QVERIFY(db->exec(QStringLiteral("INSERT IGNORE INTO sorvanite_users (id, name, givenName, userName, email) "
                                    "VALUES (%1, 'Cleo', 'C', 'cleo', '')")
                         .arg(Cleo)));
    if (widget == QLatin1String("gifts"))
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_gifts (materialsId, donerId, presenteeId) VALUES (%1, %2, %3)")
                             .arg(id)
                             .arg(Me)
                             .arg(Cleo)));
    // The owners as ids in ascending order. With the three users 7, 9 and 11 this gives "7,9,11",
    // which is why the expected text below can be put together in that order.
    const QString owners = QStringLiteral("SELECT GROUP_CONCAT(usersId ORDER BY usersId) FROM sorvanite_userownmaterials "
                                          "WHERE materialsId=%1")
                               .arg(id);
    const QString ownersWithCleo = QStringLiteral("%1,%2,%3").arg(Me).arg(Bob).arg(Cleo);

    std::unique_ptr<Medium> my = load(QStringLiteral("book"), id, Me);
    QVERIFY(my);
    VWidget opener;
    QSignalSpy told(&opener, &VWidget::error);
    std::unique_ptr<EditMedium> editor = openEditor(my.get(), &opener);
    QVERIFY(editor);

    // The list is changed in the open editor before Bob acts, but its rows are only stored with
    // the Ok further down. So the editor holds a change of its list and, later, a new title, both
    // made on the state from before Bob's save.
    if (widget == QLatin1String("self")) {
        QVERIFY(chooseIn(editor.get(), "ownerView", QStringLiteral("Me")));
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("removeButton")), Qt::LeftButton);
    } else if (widget == QLatin1String("owners")) {
        QVERIFY(chooseIn(editor.get(), "userView", QStringLiteral("Cleo")));
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("addButton")), Qt::LeftButton);
    } else {
        QVERIFY(chooseIn(editor.get(), "presenteesView", QStringLiteral("Cleo")));
        // The slot is called by its name through the meta-object, so the test needs neither the
        // widget's class nor its button.
        QVERIFY(QMetaObject::invokeMethod(editor->findChild<QWidget*>(QStringLiteral("giftWidget")), "giftGiven"));
    }

    loginAs(Bob);
    if (removed) {
        removeEverywhere(id);
    } else {
        // Bob turns the title "Shared" into "Bob's" while this user enters "Mine". Three different
        // values cannot be merged, so the medium's own store is refused after the list has already
        // stored its rows.
        std::unique_ptr<Medium> bobs = load(QStringLiteral("book"), id, Bob);
        QVERIFY(bobs);
        bobs->setTitle(QStringLiteral("Bob's"));
        QVERIFY(bobs->store(false, true));
    }
    loginAs(Me);

    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    QVERIFY(title);
    title->setText(QStringLiteral("Mine"));
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);

    // The texts are written out in full here so that the test holds to the words the user reads.
    // The refusal and the note on what stays stored must come as one message with a line break
    // between them, not as two.
    const QString refusal = removed
        ? QStringLiteral("Could not store \"Mine\": it no longer exists in the catalogue; another user has removed it "
                         "since it was loaded here.")
        : QStringLiteral("Could not store \"Mine\": another user has changed the field \"Title\" since it was loaded "
                         "here; reload the medium and enter your changes again.");
    QTRY_COMPARE(signalTexts(told),
                 QStringList { refusal + QLatin1Char('\n') + stored
                               + QStringLiteral(" had been stored before the medium and stay stored; nothing else of "
                                                "this save was stored.") });
    QVERIFY(editor->isVisible());
    // With the medium gone its ownership rows are gone as well, so the checks on the owners and on
    // the next editor have nothing to look at.
    if (removed) {
        editor->hide();
        return;
    }
    // What the lists stored stays, whatever becomes of the rest.
    const QString ownersNow = widget == QLatin1String("self") ? QString::number(Bob) : ownersWithCleo;
    QCOMPARE(db->scalar(owners).toString(), ownersNow);

    SorvTest::DialogAnswerer answerer;
    // The answer is set up before the click, because the click is what opens the question. That no
    // answer is pending afterwards shows that the question was really asked.
    answerer.answer(QMessageBox::Discard);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    QTRY_VERIFY(!editor->isVisible());
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(db->scalar(owners).toString(), ownersNow);
    // The medium is this user's exactly when the catalogue says so.
    QCOMPARE(my->user(), widget == QLatin1String("self") ? 0u : Me);

    // The next editor is opened on the same medium object, not on a fresh load. It can show the
    // right owners and title only if discarding has brought that object back in line with the
    // catalogue.
    std::unique_ptr<EditMedium> next(my->editWidget(&opener));
    next->setEditMode(my.get(), true);
    auto* ownerView = next->findChild<QAbstractItemView*>(QStringLiteral("ownerView"));
    QVERIFY(ownerView && ownerView->model());
    QStringList shownOwners;
    for (int row = 0; row < ownerView->model()->rowCount(); ++row)
        shownOwners << ownerView->model()->index(row, 0).data().toString();
    // The number of ids is the number of commas plus one: "7,9,11" has two and stands for three
    // owners, "9" has none and stands for one.
    QCOMPARE(shownOwners.size(), ownersNow.count(QLatin1Char(',')) + 1);
    if (widget != QLatin1String("self"))
        QVERIFY2(shownOwners.join(QLatin1Char(',')).contains(QStringLiteral("Cleo")), qPrintable(shownOwners.join(',')));
    // The title as the catalogue holds it: the other user's.
    QCOMPARE(next->findChild<QLineEdit*>(QStringLiteral("titleEdit"))->text(), QStringLiteral("Bob's"));
}

// The owner list stores its rows ahead of the medium. When the session is
// cut while the medium itself is stored, the user reads that the owners stay
// stored and the medium was not; the next Ok stores the medium, and the
// owner's row once.
void TestTwoWriters::partialSaveAfterCutIsTold()
{
    const unsigned Cleo = 11;
    const unsigned id = make(QStringLiteral("book"), QStringLiteral("Cut"));
    QVERIFY(id != 0);
    QVERIFY(db->exec(QStringLiteral("INSERT IGNORE INTO sorvanite_users (id, name, givenName, userName, email) "
                                    "VALUES (%1, 'Cleo', 'C', 'cleo', '')")
                         .arg(Cleo)));
    const QString owners = QStringLiteral("SELECT GROUP_CONCAT(usersId ORDER BY usersId) FROM sorvanite_userownmaterials "
                                          "WHERE materialsId=%1")
                               .arg(id);
    const QString ownersWithCleo = QStringLiteral("%1,%2,%3").arg(Me).arg(Bob).arg(Cleo);
    const QString title = QStringLiteral("SELECT title FROM sorvanite_materials WHERE id=%1").arg(id);

    std::unique_ptr<Medium> my = load(QStringLiteral("book"), id, Me);
    QVERIFY(my);
    VWidget opener;
    QSignalSpy told(&opener, &VWidget::error);
    std::unique_ptr<EditMedium> editor = openEditor(my.get(), &opener);
    QVERIFY(editor);
    // Cleo is put on the owner list and the title is changed in the same editor, so one Ok has two
    // stores to make, of which only the first is to succeed.
    QVERIFY(chooseIn(editor.get(), "userView", QStringLiteral("Cleo")));
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("addButton")), Qt::LeftButton);
    editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"))->setText(QStringLiteral("Mine"));

    VSqlDatabase::database().close();
    QVERIFY(VSqlDatabase::database().open());
    // The connection id is asked on the default connection, freshly opened, since that is the
    // session the editor's store runs on and the one to be ended.
    QSqlQuery session(VSqlDatabase::database());
    QVERIFY(session.exec(QStringLiteral("SELECT CONNECTION_ID()")) && session.next());
    // The book's own row held: the owners' store, which takes its turn on
    // the medium's row, goes through; the medium's own store waits for the
    // book's row until its session is ended.
    QVERIFY(db->exec(QStringLiteral("BEGIN")));
    QVERIFY(db->exec(QStringLiteral("SELECT id FROM books_books WHERE materialsId=%1 FOR UPDATE").arg(id)));
    {
        SorvTest::SessionKiller killer(db->admin().connectOptions(), session.value(0).toULongLong());
        // The killer has to be ready before the click. The click runs the save in this thread and
        // does not come back while the store waits for the locked row, so nothing after it could
        // end the session.
        QVERIFY(QTest::qWaitFor([&killer] { return killer.ready(); }, SorvTest::hangBound(10000)));
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
        // Gives the book's row free again; otherwise the second Ok would wait for it as the first
        // one did.
        QVERIFY(db->exec(QStringLiteral("ROLLBACK")));
        QVERIFY(killer.killed());
    }

    QTRY_COMPARE(signalTexts(told),
                 QStringList { QStringLiteral("The connection to the database server was lost while the medium was "
                                              "stored. The server discards an unfinished store, so the medium was not "
                                              "stored.\nThe owners had been stored before the medium and stay stored; "
                                              "nothing else of this save was stored.") });
    QVERIFY(editor->isVisible());
    // The owners have the new row while the title is still the old one: the first store was kept
    // and the second left nothing behind.
    QCOMPARE(db->scalar(owners).toString(), ownersWithCleo);
    QCOMPARE(db->scalar(title).toString(), QStringLiteral("Cut"));

    QCoreApplication::processEvents();
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    QTRY_VERIFY(!editor->isVisible());
    // The count is still the one message of the first try, so the second save went through without
    // any.
    QCOMPARE(signalTexts(told).size(), 1);
    QCOMPARE(db->scalar(title).toString(), QStringLiteral("Mine"));
    // A second row for Cleo would show here as "7,9,11,11", since the ids are joined without
    // removing doubles.
    QCOMPARE(db->scalar(owners).toString(), ownersWithCleo);
}

namespace {

// A medium as the random rounds see it.
struct Shape
{
    QString title;
    QString description;
    QSet<QString> keywords;
    // Track title to track number. A title can stand here only once, and the map's sorted order
    // keeps the printed text the same from run to run.
    std::map<QString, int> tracks;

    bool operator==(const Shape& other) const
    {
        return title == other.title && description == other.description && keywords == other.keywords
            && tracks == other.tracks;
    }
    QString text() const
    {
        // A QSet has no fixed order, so the words are sorted before they are joined. A shape
        // prints like "North | red | alpha,beta | One:1,Two:6".
        QStringList words = keywords.values();
        words.sort();
        QStringList placed;
        for (const auto& track : tracks)
            placed << QStringLiteral("%1:%2").arg(track.first).arg(track.second);
        return QStringLiteral("%1 | %2 | %3 | %4").arg(title, description, words.join(QLatin1Char(',')),
                                                     placed.join(QLatin1Char(',')));
    }
};

// One value after both saves, or nothing on a conflict.
template <typename T>
std::optional<T> merged(const T& loaded, const T& bobs, const T& mine)
{
    // Whoever left the value alone yields to the other. Loaded 2, Bob 5, mine 2 gives 5; loaded 2,
    // Bob 2, mine 6 gives 6; both at 5 gives 5; Bob 5 and mine 6 gives nothing, which is the
    // conflict.
    if (mine == loaded)
        return bobs;
    if (bobs == loaded || bobs == mine)
        return mine;
    return std::nullopt;
}

std::optional<Shape> bothSaved(const Shape& loaded, const Shape& bobs, const Shape& mine)
{
    // Computes what the store should end in from the three shapes alone, without asking the
    // program, so that it can serve as the measure for the stored result.
    Shape result;
    const auto title = merged(loaded.title, bobs.title, mine.title);
    const auto description = merged(loaded.description, bobs.description, mine.description);
    if (!title || !description)
        return std::nullopt;
    result.title = *title;
    result.description = *description;
    // All three sides are walked, so a word that is missing on one of them is still looked at.
    // Meeting the same word again does no harm, as it gives the same answer.
    for (const QSet<QString>& side : { loaded.keywords, bobs.keywords, mine.keywords }) {
        for (const QString& word : side) {
            // The result can be read without a test: with only "there" and "not there" to choose
            // from, two sides that both differ from the loaded state are equal, so a keyword is
            // never a conflict.
            if (*merged(loaded.keywords.contains(word), bobs.keywords.contains(word), mine.keywords.contains(word)))
                result.keywords.insert(word);
        }
    }
    // A missing track is given the place -1, which makes removing it an ordinary change of value.
    // Loaded 2, Bob -1 and mine 2 gives -1, the track is gone; loaded 2, Bob -1 and mine 6 is a
    // conflict.
    auto placeIn = [](const Shape& shape, const QString& track) {
        const auto at = shape.tracks.find(track);
        return at == shape.tracks.end() ? -1 : at->second;
    };
    for (const Shape* side : { &loaded, &bobs, &mine }) {
        for (const auto& track : side->tracks) {
            const auto place = merged(placeIn(loaded, track.first), placeIn(bobs, track.first), placeIn(mine, track.first));
            if (!place)
                return std::nullopt;
            if (*place >= 0)
                result.tracks[track.first] = *place;
        }
    }
    return result;
}

// A few edits of one user, made on the medium and on its shape alike.
QStringList randomEdits(QRandomGenerator& random, bool disc, Shape& shape)
{
    QStringList edits;
    // One to three tries. A try that finds nothing to change adds no edit, so the list can be
    // shorter than this and even empty.
    const int count = 1 + random.bounded(3);
    for (int i = 0; i < count; ++i) {
        // Kinds 0 to 3 suit every medium, 4 to 6 need tracks and are drawn only for a disc.
        const int kind = random.bounded(disc ? 7 : 4);
        // The track is drawn on every pass, even when the kind has no use for it. Any change in
        // the number or order of the draws gives a known seed other edits than before.
        const QString track = QStringList { "One", "Two", "Three" }.at(random.bounded(3));
        switch (kind) {
        case 0:
            shape.title = random.bounded(2) ? QStringLiteral("North") : QStringLiteral("South");
            edits << QStringLiteral("title=") + shape.title;
            break;
        case 1:
            shape.description = random.bounded(2) ? QStringLiteral("red") : QStringLiteral("blue");
            edits << QStringLiteral("description=") + shape.description;
            break;
        case 2: {
            const QString word = random.bounded(2) ? QStringLiteral("gamma") : QStringLiteral("delta");
            shape.keywords.insert(word);
            edits << QStringLiteral("+keyword=") + word;
            break;
        }
        case 3: {
            const QString word = random.bounded(2) ? QStringLiteral("alpha") : QStringLiteral("beta");
            // The edit is written down only when the word was still there, as the function edit
            // reports a failed removal as an error.
            if (shape.keywords.remove(word))
                edits << QStringLiteral("-keyword=") + word;
            break;
        }
        case 4:
            // Once a track is erased from the shape, later passes no longer move or remove it, so
            // the edits stay possible in the order they are listed.
            if (shape.tracks.erase(track))
                edits << QStringLiteral("-track=") + track;
            break;
        case 5:
            if (shape.tracks.count(track)) {
                // Both users draw from the same two places, 5 and 6. So when both move one track
                // they sometimes agree and sometimes conflict, and the rounds reach both outcomes.
                shape.tracks[track] = 5 + random.bounded(2);
                edits << QStringLiteral("nr:%1=%2").arg(track).arg(shape.tracks[track]);
            }
            break;
        default:
            // "Extra" is added at most once per user and is not among the tracks that the other
            // kinds draw. Its places 4 and 5 again leave room for both agreement and conflict.
            if (!shape.tracks.count(QStringLiteral("Extra"))) {
                shape.tracks[QStringLiteral("Extra")] = 4 + random.bounded(2);
                edits << QStringLiteral("+track=Extra@%1").arg(shape.tracks[QStringLiteral("Extra")]);
            }
            break;
        }
    }
    return edits;
}

}

// Rounds of random edits by both users on a book, a disc with tracks and a
// movie in turn. The seed is printed; SORV_TWOWRITERS_SEED runs another.
void TestTwoWriters::randomRounds()
{
    const quint32 seed = qEnvironmentVariableIsSet("SORV_TWOWRITERS_SEED")
        ? quint32(qEnvironmentVariableIntValue("SORV_TWOWRITERS_SEED"))
        : 20261213u;
    qInfo("Two writers, seed %u", seed);
    QRandomGenerator random(seed);
    const QStringList types { "book", "musicdevice", "movie" };
    const int rounds = 90;
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        // The types take turns, so the 90 rounds give 30 to each.
        const QString type = types.at(round % types.size());
        const bool disc = type == QLatin1String("musicdevice");
        const QString context = QStringLiteral("seed %1, round %2 (%3)").arg(seed).arg(round).arg(type);
        const unsigned id = make(type, QStringLiteral("Round %1").arg(round));
        QVERIFY2(id != 0, qPrintable(context));

        // This must match what make stores, word for word, because all three shapes and with them
        // the expected result start from it.
        Shape loaded { QStringLiteral("Round %1").arg(round), QStringLiteral("plain"),
                       { QStringLiteral("alpha"), QStringLiteral("beta") }, {} };
        if (disc)
            loaded.tracks = { { QStringLiteral("One"), 1 }, { QStringLiteral("Two"), 2 }, { QStringLiteral("Three"), 3 } };
        Shape bobs = loaded;
        Shape mine = loaded;
        // Both users draw from the one generator, Bob first. Swapping the two calls would change
        // what every seed does.
        const QStringList bobEdits = randomEdits(random, disc, bobs);
        const QStringList myEdits = randomEdits(random, disc, mine);
        const QString told = QStringLiteral("%1: Bob %2; me %3").arg(context, bobEdits.join(QLatin1Char(';')),
                                                                    myEdits.join(QLatin1Char(';')));

        std::unique_ptr<Medium> my = bobSavesFirst(type, id, bobEdits);
        QVERIFY2(my, qPrintable(told));
        const QStringList afterBob = checksums();
        for (const QString& change : myEdits)
            QVERIFY2(edit(*my, change), qPrintable(told + QStringLiteral(": ") + change));
        QSignalSpy errors(my.get(), &Medium::error);
        const bool saved = my->store(false, true);

        auto stored = [&]() {
            Shape now;
            const QString key = QString::number(id);
            now.title = db->scalar(QStringLiteral("SELECT title FROM sorvanite_materials WHERE id=") + key).toString();
            now.description = db->scalar(QStringLiteral("SELECT description FROM sorvanite_materials WHERE id=") + key).toString();
            // The words are brought to lower case because the edits use lower-case words, whatever
            // form the database gives back.
            for (const QString& word : db->column(QStringLiteral("SELECT keyword FROM viewmaterialskeywords WHERE "
                                                                 "materialsId=") + key))
                now.keywords.insert(word.toLower());
            const QString tracks = tracksStored(id);
            for (const QString& track : tracks.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString title = track.section(QLatin1Char(':'), 0, 0);
                // A track linked twice shows as a place no shape has.
                now.tracks[title] = now.tracks.count(title) ? -2 : track.section(QLatin1Char(':'), 1).toInt();
            }
            return now;
        };
        const std::optional<Shape> expected = bothSaved(loaded, bobs, mine);
        // On a conflict the whole save has to be refused, even if only one of several edits
        // clashes. The field in the message is not compared, as more than one may clash; that
        // there is exactly one message is.
        if (!expected) {
            ++refused;
            QVERIFY2(!saved, qPrintable(told));
            const QStringList texts = signalTexts(errors);
            QVERIFY2(texts.size() == 1 && texts.first().startsWith(QStringLiteral("Could not store \"%1\": another user "
                                                                                  "has changed the field").arg(my->title())),
                     qPrintable(told + QStringLiteral(": ") + texts.join(QLatin1Char('\n'))));
            QVERIFY2(checksums() == afterBob, qPrintable(told));
            continue;
        }
        QVERIFY2(saved, qPrintable(told + QStringLiteral(": ") + signalTexts(errors).join(QLatin1Char('\n'))));
        const Shape now = stored();
        QVERIFY2(now == *expected,
                 qPrintable(told + QStringLiteral("\nstored   ") + now.text() + QStringLiteral("\nexpected ")
                            + expected->text()));
        // In the rounds that are stored, the disc in memory must show the merged tracks too, Bob's
        // included, without being loaded again.
        if (disc)
            QVERIFY2(tracksShown(*my) == tracksStored(id), qPrintable(told));
    }
    // The count shows how many rounds took the path of the conflict. A count near 0 or near the
    // total would mean that one of the two outcomes is hardly exercised.
    qInfo("Two writers: %d of %d rounds refused as conflicts", refused, rounds);
}

// This supplies main with the application object that the widgets need. The moc output is included
// below it because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestTwoWriters)
#include "tst_twowriters.moc"
