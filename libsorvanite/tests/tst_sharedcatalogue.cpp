// Two users edit the same medium of the shared catalogue: both load it, the
// other user (a login of its own) saves first, then this user saves. What
// this user did not change keeps the other's edit; a field both changed to
// different values refuses this user's save, whole, with a message naming the
// medium and the field; and what this user sees afterwards is what is stored.

#include <mediamodelfixture.h>
#include "testpaths.h"

#include <editor/editmedium.h>
#include <model/materialperson.h>
#include <model/materialpersonsmodel.h>
#include <model/mediamodel.h>
#include <model/medium.h>
#include <min/mediummin.h>
#include <min/minmodel.h>

#include <signaltexts.h>
#include <storerefusals.h>

#include <vfileservice.h>
#include <vsqldatabase.h>
#include <vstoreattempt.h>
#include <vwidget.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>

using namespace MediaTest;
using SorvTest::changedFieldRefusal;
using SorvTest::signalTexts;

namespace {

// Ids the seed in init() writes: Bob's row in sorvanite_users and the medium both users load.
// load() and stored() find the medium by Shared, so a seed with another id would leave them
// reading nothing.
const unsigned Bob = 9;
const unsigned Shared = 1;

// Encodes an 8 by 8 image of a single colour as PNG, which is lossless, so edit() decodes exactly
// the colour asked for. One flat colour also lets stored() judge the saved cover by a single
// pixel.
QByteArray coverOf(const QString& colour)
{
    QImage image(QSize(8, 8), QImage::Format_RGB32);
    image.fill(QColor(colour));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Linear search by name; the first match wins. Gives nullptr when nobody has the name, or when the
// entry found is not a MaterialPerson, and edit() turns that into a failed change.
MaterialPerson* personNamed(Medium& medium, const QString& name)
{
    for (Person* person : medium.materialPersons()->personList()) {
        if (person->name() == name)
            return qobject_cast<MaterialPerson*>(person);
    }
    return nullptr;
}

// Finds an entry by its number as the medium holds it at this moment, including entries still
// unsaved. Gives nullptr when there is none.
MediumMIN* minNumbered(Medium& medium, const QString& number)
{
    for (MediumMIN* min : medium.mins()->minList()) {
        if (min->min() == number)
            return min;
    }
    return nullptr;
}

// One edit as a user makes it: "title=…", "description=…", "listPrice=…",
// "manufacturer=<id>", "genre=<id>", "cover=<colour>", "+keyword=…",
// "-keyword=…", "+file=…", "-file=…", "+person=<id>", "-person=<name>",
// "role:<name>=<role id>", "+min=…", "-min=…", "min:<number>=<number>".
bool edit(Medium& medium, const QString& change)
{
    // What stands before the first '=' selects the edit and may itself carry a name:
    // "role:Miller=2" gives "role:Miller" here, from which mid(5) later takes "Miller".
    const QString what = change.section(QLatin1Char('='), 0, 0);
    // Taken from the first '=' to the end, so a value may contain further '=' characters.
    const QString value = change.section(QLatin1Char('='), 1);
    // The branches for persons and MINs look the entry up within their condition. When it is
    // missing they do not match, the chain runs on to the last else, and the caller's QVERIFY2
    // names the change that could not be made.
    if (what == QLatin1String("title"))
        medium.setTitle(value);
    else if (what == QLatin1String("description"))
        medium.setDescription(value);
    else if (what == QLatin1String("listPrice"))
        medium.setListPrice(value.toDouble());
    else if (what == QLatin1String("manufacturer"))
        medium.setManufacturer(value.toUInt(), true);
    else if (what == QLatin1String("genre"))
        medium.setGenre(value.toUInt(), true);
    else if (what == QLatin1String("cover"))
        medium.setImage(QImage::fromData(coverOf(value)));
    else if (what == QLatin1String("+keyword"))
        medium.addKeyword(value);
    else if (what == QLatin1String("-keyword"))
        return medium.removeKeyword(value);
    else if (what == QLatin1String("+file"))
        return medium.addFile(VFileService().info(value));
    else if (what == QLatin1String("-file"))
        return medium.removeFile(value);
    else if (what == QLatin1String("+person"))
        return medium.materialPersons()->addPerson(value.toUInt(), 1, 0);
    else if (what == QLatin1String("-person") && personNamed(medium, value))
        personNamed(medium, value)->setMarkForRemovel(true);
    else if (what.startsWith(QLatin1String("role:")) && personNamed(medium, what.mid(5)))
        personNamed(medium, what.mid(5))->setRole(value.toUInt(), true);
    else if (what == QLatin1String("+min"))
        medium.setMIN(value, 1u);
    else if (what == QLatin1String("-min") && minNumbered(medium, value))
        minNumbered(medium, value)->setMarkForRemovel(true);
    else if (what.startsWith(QLatin1String("min:")) && minNumbered(medium, what.mid(4)))
        minNumbered(medium, what.mid(4))->setMIN(value);
    else
        return false;
    // Reached by the branches that do not return a result of their own; for those, true means that
    // the setter was called, not that the medium accepted the value.
    return true;
}

}

Q_DECLARE_METATYPE(QList<QStringList>)

class TestSharedCatalogue : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test and cleanupTestCase() once after the last,
    // while init() runs again before each data row. The database is therefore built once, and the
    // rows in it are seeded anew for each case.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void twoUsersEditOneMedium_data();
    void twoUsersEditOneMedium();
    void tidiedValues_data();
    void tidiedValues();
    void newMediumIsWrittenWhole();
    void refusedSaveKeepsTheEditorOpen();
    void savedWhileAnotherSaveHoldsIt();

private:
    // The medium as stored, one entry per field or list, for comparisons.
    QStringList stored() const;
    // Loads the shared medium as the given user sees it.
    std::unique_ptr<Medium> load(unsigned user) const;
    // The login is state of the one Catalogue, not of a Medium. Whoever switches to Bob has to
    // switch back before this user edits and saves, as the tests do after bobStores().
    void loginAsMe() const { cat.loginAs(QString()); }
    void loginAsBob() const { cat.loginAs(m_bob); }
    // Bob loads the shared medium, makes his changes and stores them.
    void bobStores(const QStringList& changes) const;

    // Set up in initTestCase(), emptied and seeded in init(), and also the direct way into the
    // database that stored() uses to look past the Medium class.
    Catalogue cat;
    // The account name that addAccount() returned. It is written to sorvanite_users as Bob's
    // userName and used again for his logins, so the three agree.
    QString m_bob;
};

// Leaves Bob logged in. The QVERIFY macros return from this function alone, so a caller has to ask
// QTest::currentTestFailed() before it goes on.
void TestSharedCatalogue::bobStores(const QStringList& changes) const
{
    loginAsBob();
    // Loaded under Bob's login at the time of the call, so his edits start from what is stored
    // then, while a medium the caller loaded earlier grows stale through his save.
    std::unique_ptr<Medium> his = load(Bob);
    QVERIFY(his);
    for (const QString& change : changes)
        QVERIFY2(edit(*his, change), qPrintable(change));
    // Created after the edits, so the text shown on failure holds the messages of the save alone.
    QSignalSpy errors(his.get(), &Medium::error);
    QVERIFY2(his->store(false, true), qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
}

void TestSharedCatalogue::initTestCase()
{
    cat.setUp(QStringLiteral("sharedcat"));
    // The directory has to be known before reloadServices() looks for services. The "+file=" edits
    // depend on one being loaded, since they get their file info from VFileService.
    VFileService::setPluginDirectory(SorvTest::runtimePath("/plugins/fileservice"));
    VFileService::reloadServices();
    QVERIFY(VFileService().serviceLoaded());
    // Needs cat.db and so has to follow setUp(). The returned name is kept because the login and
    // the seed both use it.
    m_bob = cat.db->addAccount(QStringLiteral("bob"));
    QVERIFY(!m_bob.isEmpty());
}

void TestSharedCatalogue::cleanupTestCase()
{
    cat.tearDown();
}

// The shared medium: title "Origin", manufacturer Acme, genre Rock, list
// price 10, no cover, keywords Live and Rock, two files, Miller and Smith as
// authors, two EANs; owned by this user and by Bob.
void TestSharedCatalogue::init()
{
    // Both resets come before the inserts below, which refer to rows they do not create
    // themselves, such as manufacturer 1, genre 1 and persons 1 and 2.
    cat.reset();
    cat.resetEditorTables();
    // The statements run in list order: the medium comes before the rows that link to it, and the
    // MIN types are deleted first so that id 1 is free for EAN. Repeated markers are filled
    // together: with Shared 1 and Bob 9, "(%1, %2, 1), (%1, %3, 1)" becomes one ownership row for
    // this user and "(1, 9, 1)" for Bob.
    for (const QString& sql : {
             QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES (%1, 'Bob', 'B', '%2', '')")
                 .arg(Bob)
                 .arg(m_bob),
             QStringLiteral("DELETE FROM sorvanite_mintypes"),
             QStringLiteral("INSERT INTO sorvanite_mintypes (id, name) VALUES (1, 'EAN')"),
             QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (2, 'Jazz')"),
             QStringLiteral("INSERT INTO sorvanite_materialpersons (id, name, givenName) VALUES (3, 'Jones', 'Jo')"),
             QStringLiteral("INSERT INTO sorvanite_materialpersonsroles (id, name) VALUES (3, 'Editor')"),
             QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, manufacturersId, genresId, title, "
                            "listPrice, listPriceCurrenciesId, description, image) VALUES (%1, %2, 1, 1, 'Origin', 10, "
                            "1, 'plain', '')")
                 .arg(Shared)
                 .arg(int(Book)),
             QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPriceCurrenciesId) "
                            "VALUES (%1, %2, 1), (%1, %3, 1)")
                 .arg(Shared)
                 .arg(Me)
                 .arg(Bob),
             QStringLiteral("INSERT INTO sorvanite_keywords (id, keyword) VALUES (2, 'Live'), (3, 'Rock')"),
             QStringLiteral("INSERT INTO sorvanite_materialhaskeywords (materialsId, keywordsId) VALUES (%1, 2), (%1, 3)")
                 .arg(Shared),
             QStringLiteral("INSERT INTO sorvanite_materialhasfiles (materialsId, file) VALUES (%1, '/shared/a.pdf'), "
                            "(%1, '/shared/b.pdf')")
                 .arg(Shared),
             QStringLiteral("INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId, "
                            "materialPersonsRolesId) VALUES (%1, 1, 1), (%1, 2, 1)")
                 .arg(Shared),
             QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) VALUES "
                            "(%1, 1, '4006381333931'), (%1, 1, '5012345678900')")
                 .arg(Shared) })
        QVERIFY2(cat.db->exec(sql), qPrintable(sql));
    // A case that failed within bobStores() ends with Bob still logged in, so the login is set
    // here again for the next one.
    loginAsMe();
}

// Reads the tables by SQL rather than through Medium, so a mistake in loading cannot hide one in
// saving. The order of the entries is part of the contract: the tests pick title, description,
// manufacturer, genre, keywords and files by the positions 0, 1, 3, 4, 6 and 7.
QStringList TestSharedCatalogue::stored() const
{
    const QString id = QString::number(Shared);
    // A missing value and an empty text both come out as an empty string, so "description=" stands
    // for either.
    auto one = [this](const QString& sql) { return cat.db->scalar(sql).toString(); };
    // Stays "none" for the seed, whose image column is empty.
    QString cover = QStringLiteral("none");
    const QByteArray bytes = cat.db->scalar(QStringLiteral("SELECT image FROM sorvanite_materials WHERE id=") + id).toByteArray();
    if (!bytes.isEmpty()) {
        // Covers are kept as JPEG: near the colour, not equal to it.
        const QColor seen = QImage::fromData(bytes).pixelColor(4, 4);
        // The limits leave room for JPEG loss: a pixel of 254, 0, 0 still counts as red. A colour
        // outside both ranges is given by its name, so a failed comparison shows what was really
        // stored.
        cover = seen.red() > 200 && seen.blue() < 50 ? QStringLiteral("red")
            : seen.blue() > 200 && seen.red() < 50  ? QStringLiteral("blue")
                                                     : seen.name();
    }
    // The lists are sorted within GROUP_CONCAT, so the order in which a save writes its rows does
    // not matter. The seed's persons, for example, read "persons=Miller:Author,Smith:Author".
    return {
        QStringLiteral("title=") + one(QStringLiteral("SELECT title FROM sorvanite_materials WHERE id=") + id),
        QStringLiteral("description=") + one(QStringLiteral("SELECT description FROM sorvanite_materials WHERE id=") + id),
        QStringLiteral("listPrice=") + one(QStringLiteral("SELECT listPrice FROM sorvanite_materials WHERE id=") + id),
        QStringLiteral("manufacturer=") + one(QStringLiteral("SELECT manufacturersId FROM sorvanite_materials WHERE id=") + id),
        QStringLiteral("genre=") + one(QStringLiteral("SELECT genresId FROM sorvanite_materials WHERE id=") + id),
        QStringLiteral("cover=") + cover,
        QStringLiteral("keywords=") + one(QStringLiteral("SELECT GROUP_CONCAT(keyword ORDER BY keyword) FROM "
                                                         "viewmaterialskeywords WHERE materialsId=") + id),
        QStringLiteral("files=") + one(QStringLiteral("SELECT GROUP_CONCAT(file ORDER BY file) FROM "
                                                      "sorvanite_materialhasfiles WHERE materialsId=") + id),
        QStringLiteral("persons=") + one(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(p.name, ':', r.name) ORDER BY p.name) "
                                                        "FROM sorvanite_materialhaspersons l JOIN sorvanite_materialpersons "
                                                        "p ON p.id=l.materialPersonsId JOIN sorvanite_materialpersonsroles r "
                                                        "ON r.id=l.materialPersonsRolesId WHERE l.materialsId=") + id),
        QStringLiteral("mins=") + one(QStringLiteral("SELECT GROUP_CONCAT(min ORDER BY min) FROM sorvanite_materialhasmins "
                                                     "WHERE materialsId=") + id),
    };
}

// Makes a separate Medium on each call, so two callers share no state but the database. A failed
// load gives a null pointer, which the tests check before use.
std::unique_ptr<Medium> TestSharedCatalogue::load(unsigned user) const
{
    auto medium = std::make_unique<Medium>(nullptr, nullptr);
    if (!medium->load(Shared, user))
        return nullptr;
    return medium;
}

void TestSharedCatalogue::twoUsersEditOneMedium_data()
{
    // Each row has to supply its values in this order. A row with refusedOn set is judged against
    // the snapshot taken after Bob's save; for the others, expected is laid over the seed, so it
    // names just the entries that change.
    QTest::addColumn<QStringList>("bobs");     // the other user's edits, saved first
    QTest::addColumn<QStringList>("mine");     // this user's edits, saved then
    QTest::addColumn<QString>("refusedOn");    // the field both changed; empty: stored
    QTest::addColumn<QStringList>("expected"); // the stored medium where it differs from the seed

    const QStringList none;
    // Bob's description has to survive although this user's medium still holds "plain" from its
    // own load; a save that wrote every column would put "plain" back.
    QTest::newRow("different fields") << QStringList { "description=Bob's notes" } << QStringList { "title=Alpha" }
                                      << QString() << QStringList { "title=Alpha", "description=Bob's notes" };
    QTest::newRow("manufacturer and genre") << QStringList { "genre=2" } << QStringList { "manufacturer=2" } << QString()
                                            << QStringList { "manufacturer=2", "genre=2" };
    QTest::newRow("cover and price") << QStringList { "listPrice=12.5" } << QStringList { "cover=red" } << QString()
                                     << QStringList { "listPrice=12.5", "cover=red" };
    // Both end at the same value, so there is nothing to decide between and the save goes through
    // without a message.
    QTest::newRow("same field, same value") << QStringList { "title=Agreed" } << QStringList { "title=Agreed" }
                                            << QString() << QStringList { "title=Agreed" };
    // Nothing of this user's save is written, the title's neighbours neither.
    QTest::newRow("same field") << QStringList { "title=Bob's title" }
                                << QStringList { "description=mine", "+keyword=Mine", "title=Alpha" } << "Title"
                                << QStringList { "title=Bob's title" };
    // Set again to what was loaded, a field is no change of this user's.
    QTest::newRow("field set to its loaded value") << QStringList { "manufacturer=2" }
                                                   << QStringList { "manufacturer=1", "listPrice=3" } << QString()
                                                   << QStringList { "manufacturer=2", "listPrice=3" };
    QTest::newRow("same price") << QStringList { "listPrice=11" } << QStringList { "listPrice=12" } << "List Price"
                                << QStringList { "listPrice=11" };
    // Covers are compared like other fields, although the stored picture is a JPEG and not the
    // image that was set.
    QTest::newRow("same cover") << QStringList { "cover=blue" } << QStringList { "cover=red" } << "Cover image"
                                << QStringList { "cover=blue" };
    // Lists are merged entry by entry: from Live and Rock, Bob's removal leaves Live and this
    // user's addition joins it. The stored spelling is JAZZ although "Jazz" was entered.
    QTest::newRow("keywords") << QStringList { "-keyword=Rock" } << QStringList { "+keyword=Jazz" } << QString()
                              << QStringList { "keywords=JAZZ,Live" };
    // The second removal is spelled "rock" while "Rock" was loaded. edit() passes on the result of
    // removeKeyword(), so the row also requires that the case does not matter there. An entry both
    // took away is no conflict.
    QTest::newRow("keyword removed by both") << QStringList { "-keyword=Rock" } << QStringList { "-keyword=rock" }
                                             << QString() << QStringList { "keywords=Live" };
    // Starting from a and b, Bob takes a away and this user adds c, which has to give b and c.
    // Writing this user's whole list would bring a back.
    QTest::newRow("files") << QStringList { "-file=/shared/a.pdf" } << QStringList { "+file=/shared/c.pdf" } << QString()
                           << QStringList { "files=/shared/b.pdf,/shared/c.pdf" };
    QTest::newRow("persons") << QStringList { "-person=Smith" } << QStringList { "+person=3" } << QString()
                             << QStringList { "persons=Jones:Author,Miller:Author" };
    // A role belongs to its person, so changes to Miller and to Smith do not meet, even though
    // both are in the persons list.
    QTest::newRow("roles of two persons") << QStringList { "role:Miller=2" } << QStringList { "role:Smith=3" }
                                          << QString() << QStringList { "persons=Miller:Artist,Smith:Editor" };
    // The title was changed by this user alone, yet it is not written either: one conflict among
    // the persons holds back the whole save.
    QTest::newRow("role of one person") << QStringList { "role:Smith=2" } << QStringList { "role:Smith=3", "title=Alpha" }
                                        << "Persons" << QStringList { "persons=Miller:Author,Smith:Artist" };
    // Removing a person and giving that person a new role count as two different changes of the
    // same entry. The save must not bring Smith back.
    QTest::newRow("role of a removed person") << QStringList { "-person=Smith" } << QStringList { "role:Smith=3" }
                                              << "Persons" << QStringList { "persons=Miller:Author" };
    QTest::newRow("MINs") << QStringList { "-min=5012345678900" } << QStringList { "+min=9783161484100" } << QString()
                          << QStringList { "mins=4006381333931,9783161484100" };
    // Both users renumber the same loaded entry. Keeping both results would turn one number into
    // two, so this is a conflict and not two additions.
    QTest::newRow("same MIN") << QStringList { "min:4006381333931=4006381333948" }
                              << QStringList { "min:4006381333931=4006381333955" } << "MIN"
                              << QStringList { "mins=4006381333948,5012345678900" };
    // Covers several merges in one save. Keywords go from Live and Rock to JAZZ and Rock, files
    // from a and b to b and c, and among the persons Bob's role for Miller stands beside this
    // user's new Jones.
    QTest::newRow("all at once") << QStringList { "description=Bob's", "-keyword=Live", "+file=/shared/c.pdf", "role:Miller=2",
                                                  "-min=4006381333931" }
                                 << QStringList { "title=Alpha", "+keyword=Jazz", "-file=/shared/a.pdf", "+person=3",
                                                  "+min=9783161484100" }
                                 << QString()
                                 << QStringList { "title=Alpha", "description=Bob's", "keywords=JAZZ,Rock",
                                                  "files=/shared/b.pdf,/shared/c.pdf",
                                                  "persons=Jones:Author,Miller:Artist,Smith:Author",
                                                  "mins=5012345678900,9783161484100" };
}

void TestSharedCatalogue::twoUsersEditOneMedium()
{
    QFETCH(QStringList, bobs);
    QFETCH(QStringList, mine);
    QFETCH(QString, refusedOn);
    QFETCH(QStringList, expected);

    // Taken before anybody edits; the expected state is built from it further down.
    const QStringList seed = stored();
    // As this user's result table shows it; the table owns it.
    MediaModel table(static_cast<VQueryThread*>(nullptr));
    // Has to be loaded before Bob saves, otherwise it would start from his values and there would
    // be nothing to merge. The pointer is released because the table takes the medium over.
    Medium* my = load(Me).release();
    QVERIFY(my);
    QVERIFY(table.addMedium(my));

    bobStores(bobs);
    // A QVERIFY that fails in bobStores() leaves just that function. Without this check the test
    // would go on with Bob's changes missing.
    if (QTest::currentTestFailed())
        return;
    // The state a refused save has to leave behind, taken twice: as the fields of this medium, and
    // as checksums that can also show a change outside them.
    const QStringList afterBob = stored();
    const QStringList everything = cat.checksums();

    loginAsMe();
    for (const QString& change : mine)
        QVERIFY2(edit(*my, change), qPrintable(change));
    // Read after the edits, because the refusal names the medium by its unsaved title: "Alpha" in
    // the row "same field", not the title Bob stored.
    const QString myTitle = my->title();
    // Manufacturer, genre, title, list price, description.
    const QList<int> cells { 2, 3, 4, 7, 9 };
    // Reads the cells through the model, as a view would, so it shows what the table offers and
    // not what the medium holds.
    auto painted = [&table, &cells]() {
        QStringList shown;
        for (int column : cells)
            shown << table.data(table.index(0, column)).toString();
        return shown;
    };
    // Taken after this user's edits and before the save, so a later difference comes from the save
    // itself, for example when it takes over Bob's description.
    const QStringList before = painted();
    QSignalSpy errors(my, &Medium::error);
    QSignalSpy repainted(&table, &QAbstractItemModel::dataChanged);
    const bool saved = my->store(false, true);

    if (!refusedOn.isEmpty()) {
        // A refusal means three things together: store() returns false, exactly one message is
        // sent, and neither snapshot has changed.
        QVERIFY(!saved);
        QCOMPARE(signalTexts(errors), QStringList { changedFieldRefusal(myTitle, refusedOn) });
        QCOMPARE(cat.checksums(), everything);
        QCOMPARE(stored(), afterBob);
        // The user's input stays for another try.
        QCOMPARE(my->title(), myTitle);
        return;
    }
    QVERIFY2(saved, qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
    // Starts from the seed and exchanges the entries the row names. The comparison below then also
    // proves that the fields not named kept their seeded value.
    QStringList want = seed;
    for (const QString& entry : expected) {
        // The '=' stays part of the key so that a whole field name has to match: "title=Alpha"
        // gives "title=", which replaces "title=Origin".
        const QString key = entry.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        for (QString& field : want) {
            if (field.startsWith(key))
                field = entry;
        }
    }
    QCOMPARE(stored(), want);

    // What this user sees is what is stored, and the table was told of it.
    QCOMPARE(QStringLiteral("title=") + table.data(table.index(0, 4)).toString(), want.at(0));
    QCOMPARE(QStringLiteral("description=") + table.data(table.index(0, 9)).toString(), want.at(1));
    QCOMPARE(QStringLiteral("manufacturer=") + QString::number(my->manufacturer()), want.at(3));
    QCOMPARE(QStringLiteral("genre=") + QString::number(my->genre()), want.at(4));
    // The signal is demanded just when a shown cell differs. In rows such as "files" the five
    // columns may stay as they were, and then no repaint is required.
    if (painted() != before)
        QVERIFY(!repainted.isEmpty());
    // Compared in lower case, since the spelling stored can differ from the one entered, as with
    // JAZZ and Jazz. Sorting is needed because the medium's own order is not part of the promise.
    QStringList words;
    for (const QString& word : my->keywordList())
        words << word.toLower();
    words.sort();
    QCOMPARE(QStringLiteral("keywords=") + words.join(QLatin1Char(',')), want.at(6).toLower());
    QStringList files;
    for (const VFileInfo& file : my->files())
        files << file.id();
    files.sort();
    QCOMPARE(QStringLiteral("files=") + files.join(QLatin1Char(',')), want.at(7));

    // Saved once more unchanged, nothing moves.
    const QStringList settled = cat.checksums();
    QVERIFY(my->store(false, true));
    QCOMPARE(cat.checksums(), settled);
}

// The other user's save of the medium stands within its transaction while
// this user saves it: the save waits, gives up on every try and says that
// another save held the rows, writing nothing; once the other save is done,
// saving again stores it.
void TestSharedCatalogue::savedWhileAnotherSaveHoldsIt()
{
    // Waits shortened: a lock is waited for a second here.
    VSqlDatabase::setTimeoutCapForTesting(4);
    // Runs on every way out, including the early return of a failed QVERIFY. It also closes the
    // connection, so that none opened under the short cap is left for the next test.
    const auto uncapped = qScopeGuard([] {
        VSqlDatabase::setTimeoutCapForTesting(0);
        VSqlDatabase::database().close();
    });
    // Closed after the cap is set, so that the load below works on a connection opened under it.
    VSqlDatabase::database().close();
    std::unique_ptr<Medium> my = load(Me);
    QVERIFY(my);
    QVERIFY(edit(*my, QStringLiteral("title=Alpha")));

    const QString name = QStringLiteral("bob's save");
    // Qt wants a connection removed only after the last QSqlDatabase object for it is gone. The
    // guard is declared outside the block that holds bobs, so it runs after bobs is destroyed,
    // also when a check in the block fails.
    const auto removed = qScopeGuard([&name] { QSqlDatabase::removeDatabase(name); });
    {
        // A second connection is needed because a transaction belongs to its connection: this one
        // stays open while the save below runs on another in the same thread.
        QSqlDatabase bobs = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        bobs.setUserName(m_bob);
        bobs.setDatabaseName(cat.db->name());
        bobs.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + SorvTest::socketPath());
        QVERIFY(bobs.open() && bobs.transaction());
        // The update is not committed, so MySQL keeps the row locked until the commit further
        // down.
        QVERIFY(QSqlQuery(bobs).exec(
            QStringLiteral("UPDATE sorvanite_materials SET description='Bob saving' WHERE id=%1").arg(Shared)));

        // Taken while Bob's update is already pending, so the two checksums are made under the
        // same conditions and differ only if this user's save wrote something.
        const QStringList everything = cat.checksums();
        QSignalSpy errors(my.get(), &Medium::error);
        QVERIFY(!my->store(false, true));
        QCOMPARE(signalTexts(errors), QStringList{ VStoreAttempt::lockHeldText() });
        QCOMPARE(cat.checksums(), everything);
        QCOMPARE(my->title(), QStringLiteral("Alpha"));

        // Ends the lock and makes Bob's description visible to others. The connection is closed
        // before the block ends and the guard removes it.
        QVERIFY(bobs.commit());
        bobs.close();
    }
    // A new spy for the retry, so that the earlier message about the lock does not appear in its
    // failure text.
    QSignalSpy errors(my.get(), &Medium::error);
    // The same object is saved again without a new load. The failed try must not have changed what
    // it takes as loaded, or Bob's description would be overwritten with "plain".
    QVERIFY2(my->store(false, true), qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
    QCOMPARE(stored().mid(0, 2), (QStringList{ QStringLiteral("title=Alpha"), QStringLiteral("description=Bob saving") }));
}

void TestSharedCatalogue::tidiedValues_data()
{
    // The text is put into the statement unquoted, so a row brings its own quotes and NULL can be
    // given as well.
    QTest::addColumn<QString>("description"); // as stored before both load, in SQL
    QTest::addColumn<QStringList>("bobs");
    QTest::addColumn<QStringList>("mine");
    QTest::addColumn<QStringList>("expected");

    const QStringList bobsTitle { "title=Bob's title" };
    const QStringList myDescription { "description=mine" };
    // The medium holds a tidied description while the table has the blanks. Comparing the two
    // directly would look like another user's edit and refuse a save that has no conflict.
    QTest::newRow("blanks around, mine changed") << "'  plain '" << bobsTitle << myDescription
                                                 << QStringList { "title=Bob's title", "description=mine" };
    // The other direction: this user never touched the description, so the tidied text in memory
    // must not count as a change and replace Bob's.
    QTest::newRow("blanks around, his changed") << "'  plain '" << QStringList { "description=his" }
                                                << QStringList { "title=Alpha" }
                                                << QStringList { "title=Alpha", "description=his" };
    QTest::newRow("missing, mine changed") << "NULL" << bobsTitle << myDescription
                                           << QStringList { "title=Bob's title", "description=mine" };
    QTest::newRow("missing, his changed") << "NULL" << QStringList { "description=his" } << QStringList { "title=Alpha" }
                                          << QStringList { "title=Alpha", "description=his" };
}

// The medium tidies some stored values as it loads them (blanks around a
// description, a missing one): they still count as what was loaded, so a
// change of this user's is not taken for another user's, and another user's
// change is not overwritten with the tidied value.
void TestSharedCatalogue::tidiedValues()
{
    QFETCH(QString, description);
    QFETCH(QStringList, bobs);
    QFETCH(QStringList, mine);
    QFETCH(QStringList, expected);

    // Written after the seed and before either load, so both users start from the same untidy
    // value.
    QVERIFY(cat.db->exec(QStringLiteral("UPDATE sorvanite_materials SET description=%1 WHERE id=%2")
                             .arg(description)
                             .arg(Shared)));
    std::unique_ptr<Medium> my = load(Me);
    QVERIFY(my);
    bobStores(bobs);
    if (QTest::currentTestFailed())
        return;
    loginAsMe();
    for (const QString& change : mine)
        QVERIFY2(edit(*my, change), qPrintable(change));
    QSignalSpy errors(my.get(), &Medium::error);
    QVERIFY2(my->store(false, true), qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
    // Looks for the expected entries alone and not at the whole state.
    const QStringList now = stored();
    for (const QString& entry : expected)
        QVERIFY2(now.contains(entry), qPrintable(now.join(QLatin1Char('\n'))));
}

// A medium that was never stored has nothing to keep from another user: it
// is written whole, even where it equals a stored medium another user edits.
void TestSharedCatalogue::newMediumIsWrittenWhole()
{
    Medium fresh(nullptr, nullptr);
    // Set by hand, because nothing is loaded that could supply it. Title and type equal those of
    // the seeded medium, while manufacturer and genre 2 differ from its 1.
    fresh.setType(unsigned(Book), false);
    fresh.setManufacturer(2u, true);
    fresh.setGenre(2u, true);
    fresh.setTitle(QStringLiteral("Origin"));
    fresh.setDescription(QStringLiteral("new"));
    fresh.addKeyword(QStringLiteral("Fresh"));
    // Serves both saves of this medium further down.
    QSignalSpy errors(&fresh, &Medium::error);
    QVERIFY2(fresh.store(true, true), qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
    // The save has to create a row of its own; an equal title must not lead it to the seeded
    // medium.
    QVERIFY(fresh.id() != Shared);
    // Manufacturer 2, genre 2 and the description "new" run together to "22new", so one comparison
    // shows that all three columns were written.
    QCOMPARE(cat.db->column(QStringLiteral("SELECT CONCAT(manufacturersId, genresId, description) FROM "
                                           "sorvanite_materials WHERE id=%1").arg(fresh.id())),
             QStringList { QStringLiteral("22new") });

    // Edited by another user afterwards, it keeps that edit at its next save.
    loginAsBob();
    {
        Medium his(nullptr, nullptr);
        // The seed gives Bob an ownership row for the shared medium but none for this one, so the
        // user passed is Me and just the login is Bob's.
        QVERIFY(his.load(fresh.id(), Me));
        his.setDescription(QStringLiteral("Bob's"));
        his.addKeyword(QStringLiteral("Bobs"));
        QVERIFY(his.store(true, true));
    }
    loginAsMe();
    fresh.setTitle(QStringLiteral("Fresh Title"));
    // This medium was stored but never loaded, so what its first save wrote has to serve as the
    // loaded state. Its description is still "new" in memory and must not replace Bob's.
    QVERIFY2(fresh.store(false, true), qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
    QCOMPARE(cat.db->column(QStringLiteral("SELECT CONCAT(title, '/', description) FROM sorvanite_materials WHERE id=%1")
                                .arg(fresh.id())),
             QStringList { QStringLiteral("Fresh Title/Bob's") });
    QCOMPARE(cat.db->column(QStringLiteral("SELECT keyword FROM viewmaterialskeywords WHERE materialsId=%1 ORDER BY keyword")
                                .arg(fresh.id())),
             (QStringList { QStringLiteral("Bobs"), QStringLiteral("Fresh") }));
    // The save also takes Bob's value over into the object, so this user does not go on working
    // with the old one.
    QCOMPARE(fresh.description(), QStringLiteral("Bob's"));
}

// The editor of a refused save stays open with the user's input, so that it
// can be entered again once the medium is loaded anew.
void TestSharedCatalogue::refusedSaveKeepsTheEditorOpen()
{
    std::unique_ptr<Medium> my = load(Me);
    QVERIFY(my);
    // Stands in for the window that opened the editor and collects the errors. It is declared
    // before the editor and therefore outlives it.
    VWidget opener;
    QSignalSpy told(&opener, &VWidget::error);
    std::unique_ptr<EditMedium> editor(my->editWidget(&opener));
    // Errors of the editor and of the medium are both led to the opener; the comparison with one
    // single message below also shows that the refusal is not reported twice.
    VObject::connectByPass(&opener, editor.get());
    VObject::connectByPass(&opener, my.get());
    editor->setEditMode(my.get(), true);
    editor->show();

    // Bob saves while the editor is open, so its medium was loaded before his change. The login is
    // set back before the button is clicked, because the click saves as whoever is logged in.
    loginAsBob();
    {
        std::unique_ptr<Medium> his = load(Bob);
        QVERIFY(his);
        his->setTitle(QStringLiteral("Bob's title"));
        QVERIFY(his->store(false, true));
    }
    loginAsMe();
    const QStringList afterBob = stored();

    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    QVERIFY(title);
    title->setText(QStringLiteral("My title"));
    // Saves by way of the button, so the editor's own handling of a failed store() is tested and
    // not just the medium's.
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);

    QVERIFY(editor->isVisible());
    QCOMPARE(title->text(), QStringLiteral("My title"));
    // The message has the title just typed, which shows that the input had reached the medium
    // before the save was refused.
    QCOMPARE(signalTexts(told), QStringList { changedFieldRefusal(QStringLiteral("My title"), QStringLiteral("Title")) });
    QCOMPARE(stored(), afterBob);
    editor->hide();
}

// Supplies main() with an application object for widgets, which the editor test needs. The moc
// file is included because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestSharedCatalogue)
#include "tst_sharedcatalogue.moc"
