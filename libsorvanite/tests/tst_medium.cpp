/*
 * Exercises Medium, its persons, MINs, keywords, files, cover and child media against a live
 * database that takes MySQL statements. Settings, runtime directory and database are made once;
 * before each test, and each data row of a test, the tables are emptied and seeded again, so fixed
 * ids such as type 2 or person 3 hold throughout. Tests work on Medium through the default
 * connection or a VQueryThread and check the resulting rows through the test database object.
 * Triggers, extra logins and SLEEP queries force the failures and delays that ordinary data would
 * not bring about.
 */
#include "model/materialperson.h"
#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "min/mediummin.h"
#include "min/minmodel.h"
#include "testpaths.h"

#include <catalogue.h>
#include <dialoganswerer.h>
#include <sessionstatus.h>
#include <httpserver.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include <vfileservice.h>
#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QBrush>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <hangbound.h>

namespace {

// Types 1 "generic" and 2 "disc"; manufacturers 1 Acme and 2 Beta; genre 1
// Rock; roles 1 Author, 2 Editor, 3 Artist; persons 1 Miller Anna, 2 Smith
// Bob, 3 Stone Carla; the catalogue keyword "JAZZ"; user 2 "other".
const char* const SeedStatements[] = {
    "INSERT INTO sorvanite_materialtypes (id, name) VALUES (1, 'generic'), (2, 'disc')",
    "INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Rock')",
    "INSERT INTO sorvanite_materialpersonsroles (id, name) VALUES (1, 'Author'), (2, 'Editor'), (3, 'Artist')",
    "INSERT INTO sorvanite_materialpersons (id, name, givenName) VALUES (1, 'Miller', 'Anna'), (2, 'Smith', 'Bob'),"
    " (3, 'Stone', 'Carla')",
    "INSERT INTO sorvanite_keywords (id, keyword) VALUES (1, 'JAZZ')",
    "INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES (2, 'Other', 'O', 'other', '')",
};

// The tables init() empties. MIN types and currencies are not among them, yet tests count on both:
// the type "EAN" must exist and currency 1 must be the euro, so those rows have to survive from
// when the database was made.
const char* const CleanTables[] = {
    "sorvanite_materialhaskeywords", "sorvanite_materialhasfiles", "sorvanite_materialhaspersons",
    "sorvanite_materialhasmins", "sorvanite_materialhasmaterials", "sorvanite_userownmaterials",
    "sorvanite_materials", "sorvanite_keywords", "sorvanite_materialpersons", "sorvanite_materialpersonsroles",
    "sorvanite_genres", "sorvanite_manufacturersmins", "sorvanite_manufacturers", "sorvanite_materialtypes",
    "sorvanite_users",
};

// A JPEG of noise, so that it does not compress below the size asked for.
// A square of random pixels: no encoding makes it small.
QImage noiseImage(int side)
{
    // Format_RGB32 keeps the top byte of a pixel at 0xff, hence the mask over each random 32-bit
    // number below.
    QImage image(side, side, QImage::Format_RGB32);
    // The fixed seed gives the same pixels for the same side at every run, so a failure that
    // depends on the picture can be repeated.
    QRandomGenerator random(42);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    return image;
}

// Tries ever larger squares, with sides 300, 400, 500 and so on, until the encoded JPEG has at
// least the bytes asked for. The size cannot be worked out beforehand, as it depends on the
// encoder; the pixels grow with the square of the side, 90,000 at 300 and 160,000 at 400.
QByteArray noiseJpeg(int minimumBytes)
{
    int side = 300;
    for (;;) {
        const QImage image = noiseImage(side);
        QByteArray bytes;
        // Byte array and buffer are new in each round, so an attempt that came out too small
        // leaves nothing in front of the next one.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 95);
        if (bytes.size() >= minimumBytes)
            return bytes;
        side += 100;
    }
}

// Turns the arguments of one recorded signal into strings. Callers pass errors.value(0), which is
// an empty list when nothing was recorded, so a failure message can be built whether or not an
// error was emitted.
QStringList texts(const QList<QVariant>& values)
{
    QStringList out;
    for (const QVariant& value : values)
        out << value.toString();
    return out;
}

}

// A medium class with child media, as the disc plug-in has.
class TestCarrier : public Medium
{
    Q_OBJECT
public:
    // Q_INVOKABLE makes the constructor callable through the meta-object, for code that knows only
    // the class's QMetaObject.
    Q_INVOKABLE explicit TestCarrier(VQueryThread* thread = nullptr, Medium* newParent = nullptr)
        : Medium(thread, newParent)
    {
        // The cast gives the null argument its pointer type, so that the overload is chosen by
        // type. The child model is thus made without a thread even when the carrier itself gets
        // one.
        setChildModel(new MediaModel(static_cast<VQueryThread*>(nullptr), this));
    }
};

// Qt Test calls the private slots in the order they are declared, and runs a test once for each
// row its function of the same name ending in _data adds. A failing QVERIFY or QCOMPARE returns
// from the function at once, so whatever a test must put back belongs in a scope guard or in
// init().
class TestMedium : public QObject
{
    Q_OBJECT

private:
    // Declared in the order initTestCase() makes them. Members are destroyed in reverse, so the
    // database would go before the runtime directory and the settings even without
    // cleanupTestCase().
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> inRuntime;
    std::unique_ptr<SorvTest::TestDatabase> db;
    QStringList column(const QString& sql) const;
    QStringList checksums() const;
    // Reads through the test database object rather than the default connection, so rows can be
    // counted while the latter is closed.
    int count(const QString& sql) const { return db->scalar(sql).toInt(); }
    // Must come before the login of the default connection is changed, as an open connection goes
    // on under its old login, and before the account it runs under is dropped.
    void closeDefault() { VSqlDatabase::database().close(); }
    // A medium owned by the current user (and by "other" when asked), as a
    // plain row.
    unsigned storedMedium(const QString& title, bool otherOwnsToo);
    void fillComplete(Medium* medium, const QString& title);
    std::unique_ptr<VQueryThread> startedThread();

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void textSetters();
    void titleKeepsWholeCharacters_data();
    void titleKeepsWholeCharacters();
    void attributes_data();
    void attributes();

    void selectReadsFieldsByName();
    void typeNamedWithoutThread_data();
    void typeNamedWithoutThread();
    void loadByIdAndUser_data();
    void loadByIdAndUser();
    void lookUps_data();
    void lookUps();
    void roundTrip_data();
    void roundTrip();
    void failureRollsBackAndRetryStores();
    void keyWithoutCatalogueEntryNamesItsField_data();
    void keyWithoutCatalogueEntryNamesItsField();
    void removedChildReturnsAfterRollback();
    void ownershipRowOfCurrentUser_data();
    void ownershipRowOfCurrentUser();
    void noSecondOwnershipRow();
    void newMediumOwnedByAnyLogin_data();
    void newMediumOwnedByAnyLogin();
    void loginWithoutUserIsToldWhy_data();
    void loginWithoutUserIsToldWhy();
    void newMediumKeepsEveryValue_data();
    void newMediumKeepsEveryValue();
    void pickerOnUnsavedEntry_data();
    void pickerOnUnsavedEntry();
    void pendingKeywordLoadKeepsLinks();
    void fileLinksAtLoadAndStore_data();
    void fileLinksAtLoadAndStore();
    void disabledThreadResolvesAtOnce();
};

void TestMedium::initTestCase()
{
    // Made before anything else, so that the sandbox is in place when the services load and the
    // database is set up.
    settings = std::make_unique<SorvTest::SettingsSandbox>();
    // The schema's MIN types and the file service come from the runtime tree.
    inRuntime = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(SorvTest::runtimePath());
    // The directory takes effect with the reload that follows; fileLinksAtLoadAndStore() uses the
    // same pair of calls to take the service away and bring it back.
    VFileService::setPluginDirectory(SorvTest::runtimePath("/plugins/fileservice"));
    VFileService::reloadServices();
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("medium"));
    SORV_REQUIRE_CATALOGUE(*db);
}

void TestMedium::cleanupTestCase()
{
    // Taken down in the reverse order of initTestCase(): first the connection into the database,
    // then the database, then the working directory.
    closeDefault();
    db.reset();
    inRuntime.reset();
}

void TestMedium::init()
{
    // Without an argument this returns to the usual login, after tests that configured the default
    // connection for an account of their own.
    db->configureDefault();
    // Tests drop their triggers themselves, but one that fails earlier returns before it gets
    // there. A trigger left behind would then make the stores of later tests fail.
    db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_mins"));
    db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_title"));
    // The server refuses to truncate a table that a foreign key refers to, even an empty one,
    // unless the checks are off. The setting belongs to the session, so it must be made on the
    // connection that truncates, and it is turned on again before seeding so that the seed rows
    // are checked.
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    for (const char* table : CleanTables)
        QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    for (const char* sql : SeedStatements)
        QVERIFY(db->exec(QString::fromUtf8(sql)));
    // Acme is expected as manufacturer 1 and Beta as 2; attributes() and lookUps() rely on the
    // second id.
    QVERIFY(SorvTest::seedManufacturers(*db, { QStringLiteral("Beta") }));
    // Gives the login its row in the users table. Tests expect it to have id 1: storedMedium()
    // writes usersId 1 for the current user, and loadByIdAndUser() renames the user with id 1 to
    // take the login's row away.
    QVERIFY(SorvTest::seedUser(*db, VSqlDatabase::database().userName()));
    // Each test starts with the default connection closed, so load() and store() have to open it
    // themselves.
    QCOMPARE(VSqlDatabase::database().isOpen(), false);
}

QStringList TestMedium::column(const QString& sql) const
{
    return db->column(sql);
}

// Covers the medium's own table, the owners, the keywords and the link tables, in a fixed order,
// so that two results can be compared entry by entry to show that a store changed nothing.
QStringList TestMedium::checksums() const
{
    return db->checksums({ "sorvanite_materials", "sorvanite_userownmaterials", "sorvanite_materialhaspersons",
                           "sorvanite_materialhasmins", "sorvanite_keywords", "sorvanite_materialhaskeywords",
                           "sorvanite_materialhasfiles", "sorvanite_materialhasmaterials" });
}

// Inserts the rows with plain SQL instead of Medium::store(), so tests of loading do not depend on
// storing. The title goes into the statement unquoted by the helper, so it must hold neither a
// quote nor a backslash.
unsigned TestMedium::storedMedium(const QString& title, bool otherOwnsToo)
{
    db->exec(QStringLiteral("INSERT INTO sorvanite_materials (materialtypesId, manufacturersId, genresId, title, "
                            "listPrice, listPriceCurrenciesId, description, image) VALUES (1, 1, 1, '%1', 0, 1, '', '')")
                 .arg(title));
    // Ids are handed out in rising order and nothing else inserts media at this point, so the
    // highest id is that of the row just written.
    const unsigned id = db->scalar(QStringLiteral("SELECT MAX(id) FROM sorvanite_materials")).toUInt();
    db->exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                            "boughtPriceCurrenciesId, evaluation) VALUES (%1, 1, 5, 1, 1)").arg(id));
    // The two owners' rows differ on purpose, price 5 and evaluation 1 against price 7 and
    // evaluation 2, so a test can tell which of them was read or written.
    if (otherOwnsToo)
        db->exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                                "boughtPriceCurrenciesId, evaluation) VALUES (%1, 2, 7, 1, 2)").arg(id));
    return id;
}

// Gives the medium the values a store needs without a question to the user: title, type, and
// manufacturer and genre by id and name alike. The flag false leaves out the look-up that
// lookUps() asks for with true. A manufacturer name the catalogue lacks, given without an id,
// would make store() open a picker instead.
void TestMedium::fillComplete(Medium* medium, const QString& title)
{
    medium->setTitle(title);
    medium->setType(1u, false);
    medium->setManufacturer(1u, false);
    medium->setManufacturer(QStringLiteral("Acme"), false);
    medium->setGenre(1u, false);
    medium->setGenre(QStringLiteral("Rock"), false);
}

std::unique_ptr<VQueryThread> TestMedium::startedThread()
{
    auto thread = std::make_unique<VQueryThread>();
    thread->start();
    // Returning early destroys the thread object; callers check for the null pointer before they
    // go on.
    if (!thread->waitForStart())
        return nullptr;
    // A Qt database connection may be used only in the thread that made it, so the query thread is
    // not handed this one but its name, login, password, host and driver, to connect on its own.
    const VSqlDatabase main = VSqlDatabase::database();
    thread->dbSetup(main.databaseName(), main.userName(), main.password(), main.hostName(), main.driverName());
    return thread;
}

void TestMedium::textSetters()
{
    Medium medium;
    // Two spaces and 130 letters, 132 characters in all. Cutting at 120 keeps the spaces and 118
    // letters, and trimming leaves the 118; trimming first would have kept 120 letters.
    const QString padded = QStringLiteral("  ") + QString(130, QLatin1Char('t'));
    medium.setTitle(padded);
    // Cut first, trimmed afterwards: two characters shorter than the limit.
    QCOMPARE(medium.title(), QString(118, QLatin1Char('t')));
    // Complete tags are removed, while a "<" that no ">" follows is ordinary text and stays. The
    // space at the end is trimmed.
    medium.setDescription(QStringLiteral("<b>bold</b> and <i>more</i> < open "));
    QCOMPARE(medium.description(), QStringLiteral("bold and more < open"));
}

// The sign is four bytes in UTF-8 and a pair of units in QString, where the limit is 120 units.
// After 119 letters only half of the pair would fit, so the whole pair goes; after 118 it fills
// units 119 and 120 and stays; after 120 it starts beyond the limit.
void TestMedium::titleKeepsWholeCharacters_data()
{
    QTest::addColumn<int>("letters");
    QTest::addColumn<QString>("kept");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");
    QTest::newRow("pair across the limit") << 119 << QString(119, QLatin1Char('a'));
    QTest::newRow("pair at the end of the limit") << 118 << QString(118, QLatin1Char('a')) + emoji;
    QTest::newRow("pair beyond the limit") << 120 << QString(120, QLatin1Char('a'));
}

void TestMedium::titleKeepsWholeCharacters()
{
    QFETCH(int, letters);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");
    Medium medium;
    // Set by key rather than through setTitle(), so this way in is held to the same limit. The
    // trailing "b" makes each title longer than 120 units, 118 + 2 + 1 = 121 at the least, so that
    // each one is cut.
    QVERIFY(medium.setValue(QStringLiteral("title"), QString(letters, QLatin1Char('a')) + emoji + QStringLiteral("b")));
    QTEST(medium.title(), "kept");
    // Each half of a pair stands next to its other half.
    const QString title = medium.title();
    // Looks at the pairs from both sides: a high half must have a low half after it, and a low
    // half a high half before it. The bounds are tested first, so a lone half at either end fails
    // the check instead of reading past the title.
    for (int i = 0; i < title.size(); ++i) {
        if (title.at(i).isHighSurrogate())
            QVERIFY(i + 1 < title.size() && title.at(i + 1).isLowSurrogate());
        if (title.at(i).isLowSurrogate())
            QVERIFY(i > 0 && title.at(i - 1).isHighSurrogate());
    }
}

// The last column says how the value reads back: an invalid QVariant stands for no value at all,
// an empty string for a value with empty text, and any other for text that must occur in what is
// displayed.
void TestMedium::attributes_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("readKey");
    QTest::addColumn<QVariant>("readBack");

    QTest::newRow("source refused") << "source" << QVariant(QStringLiteral("x")) << false << "source" << QVariant();
    QTest::newRow("manufacturer not a number")
        << "manufacturer" << QVariant(QStringLiteral("Acme")) << false << "manufacturer" << QVariant(QString());
    QTest::newRow("manufacturer id looks the name up")
        << "manufacturer" << QVariant(2) << true << "manufacturer" << QVariant(QStringLiteral("Beta"));
    // A person is given as name, given name and role id, the id as text: "3" is the role Artist.
    // With only two entries, as in the next row, the value is refused and no person is added.
    QTest::newRow("persons by role id") << "persons" << QVariant(QStringList{ "Miller", "Anna", "3" }) << true
                                        << "persons" << QVariant(QStringLiteral("Miller"));
    QTest::newRow("persons needs three entries")
        << "persons" << QVariant(QStringList{ "Miller", "Anna" }) << false << "persons" << QVariant(QString());
    QTest::newRow("min with type") << "min" << QVariant(QStringList{ "4006381333931", "EAN" }) << true << "min"
                                   << QVariant(QStringLiteral("4006381333931"));
    QTest::newRow("empty min") << "min" << QVariant(QString()) << false << "min" << QVariant(QString());
    QTest::newRow("owner") << "owner" << QVariant(2) << true << "owner" << QVariant(2u);
    QTest::newRow("unknown key") << "nothing" << QVariant(1) << false << "nothing" << QVariant();
}

void TestMedium::attributes()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    QFETCH(QString, readKey);
    QFETCH(QVariant, readBack);

    Medium medium;
    // Keep the MIN look-up away from the manufacturer.
    if (key == QLatin1String("min"))
        medium.setManufacturer(1u, false);
    // A refused value must also leave nothing behind, which is why the value is read back whether
    // or not it was accepted.
    QCOMPARE(medium.setValue(key, value), accepted);
    const QVariant read = medium.value(readKey, Qt::DisplayRole);
    if (!readBack.isValid())
        QVERIFY(!read.isValid());
    else if (readBack.toString().isEmpty())
        QCOMPARE(read.toString(), QString());
    else
        QVERIFY2(read.toString().contains(readBack.toString()), qPrintable(read.toString()));

    // The row interface: the source icon, a plain column and no column.
    QCOMPARE(medium.value(0, Qt::DecorationRole).userType(), int(QMetaType::QIcon));
    // A column that does not exist answers with a valid QVariant holding false, not with an
    // invalid one.
    QCOMPARE(medium.value(42, Qt::DisplayRole), QVariant(false));
    QVERIFY(!medium.value(4, Qt::ForegroundRole).isValid());
    // Marking for removal shows in the row's text colour: there is no foreground value before it
    // and a grey one after it.
    medium.setMarkForRemovel();
    QCOMPARE(medium.value(4, Qt::ForegroundRole).value<QBrush>().color(), QColor(200, 200, 200, 255));
    QCOMPARE(medium.attrs(QStringLiteral("title"), 0).col, 0);
    QCOMPARE(medium.attrs(QStringLiteral("nothing"), -1).col, -1);
}

// Rows of statements whose columns come in another order, or with more of
// them, follow each other: every value is read by its name, not by where the
// previous row had it.
void TestMedium::selectReadsFieldsByName()
{
    // Builds a row as a query would return it, each field with the type of its value. Names and
    // values are matched by position, so both lists must have the same length.
    auto record = [](const QStringList& names, const QVariantList& values) {
        QSqlRecord r;
        for (int i = 0; i < names.size(); ++i) {
            r.append(QSqlField(names.at(i), values.at(i).type()));
            r.setValue(i, values.at(i));
        }
        return r;
    };
    const QSqlRecord first = record({ "id", "title", "listPrice", "evaluation", "usersId", "description" },
                                    { 0u, "First", 1.5, 2, 7u, "one" });
    // Besides the other order, this row has a column Medium does not know and writes EVALUATION in
    // capitals, so names have to match whatever their case.
    const QSqlRecord second = record({ "extra", "description", "usersId", "EVALUATION", "listPrice", "title", "id" },
                                     { "x", "two", 8u, 4, 2.5, "Second", 0u });
    // A row with only a title and an id: price, evaluation, user and description must be at their
    // defaults, not taken from the places they had in the wider rows before.
    const QSqlRecord third = record({ "title", "id" }, { "Third", 0u });
    // The second round lets the first row follow the narrow third one, so positions remembered
    // from a smaller row would show as well.
    for (int round = 0; round < 2; ++round) {
        Medium a(nullptr, nullptr), b(nullptr, nullptr), c(nullptr, nullptr);
        a.select(first);
        b.select(second);
        c.select(third);
        QCOMPARE(a.title(), QStringLiteral("First"));
        QCOMPARE(a.listPrice(), 1.5);
        QCOMPARE(a.evaluation(), 2);
        QCOMPARE(a.user(), 7u);
        QCOMPARE(a.description(), QStringLiteral("one"));
        QCOMPARE(b.title(), QStringLiteral("Second"));
        QCOMPARE(b.listPrice(), 2.5);
        QCOMPARE(b.evaluation(), 4);
        QCOMPARE(b.user(), 8u);
        QCOMPARE(b.description(), QStringLiteral("two"));
        QCOMPARE(c.title(), QStringLiteral("Third"));
        QCOMPARE(c.listPrice(), 0.0);
        QCOMPARE(c.evaluation(), 0);
        QCOMPARE(c.user(), 0u);
        QCOMPARE(c.description(), QString());
    }
}

// The number of look-ups is that of prepared statements run on the connection. In the last row the
// medium is named "generic", which is type 1, but the row carries type 2: the row's id wins and no
// look-up takes place.
void TestMedium::typeNamedWithoutThread_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<int>("lookUps");

    QTest::newRow("known type, asked for") << "generic" << false << 1u << 1;
    QTest::newRow("unknown type, asked for") << "nosuchtype" << false << 0u << 1;
    QTest::newRow("filled from a row") << "generic" << true << 2u << 0;
}

// A medium class names its type when it is made; without a thread the id is
// looked up once, when it is first wanted, so the thousands of media a search
// fills from rows that carry the id never look it up.
void TestMedium::typeNamedWithoutThread()
{
    QFETCH(QString, group);
    QFETCH(bool, selected);
    QFETCH(unsigned, type);
    QFETCH(int, lookUps);

    // Com_stmt_execute counts the prepared statements run in one session. The connection is opened
    // here and kept open, since closing it between the two readings would start the count anew.
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.isOpen() || db.open());
    auto executed = [&db] { return SorvTest::sessionStatus(db, QStringLiteral("Com_stmt_execute")); };
    // Read before the medium is made, so that a look-up already done in the constructor would be
    // counted too.
    const int before = executed();
    Medium medium(QStringLiteral("Kind"), group, QString(), nullptr, nullptr);
    QCOMPARE(medium.typeName(), group);
    if (selected) {
        // A row as a search delivers it, with materialtypesId among its columns; that id is what
        // makes the look-up unnecessary.
        QSqlRecord row;
        for (const char* name : { "id", "materialtypesId", "title" })
            row.append(QSqlField(QLatin1String(name), QVariant::String));
        row.setValue(QStringLiteral("id"), 0u);
        row.setValue(QStringLiteral("materialtypesId"), 2u);
        row.setValue(QStringLiteral("title"), QStringLiteral("From a row"));
        medium.select(row);
    }
    // Asked twice on purpose. The first call may look the id up, the second must answer from what
    // is kept. This holds for "nosuchtype" too: its answer 0 is remembered, and the count stays at
    // 1.
    QCOMPARE(medium.type(), type);
    QCOMPARE(medium.type(), type);
    QCOMPARE(executed() - before, lookUps);
}

// User 0 stands for the current login. The medium belongs to users 1 and 2 with evaluations 1 and
// 2, so the expected evaluation tells which owner's row was read.
void TestMedium::loadByIdAndUser_data()
{
    QTest::addColumn<bool>("currentUserKnown");
    QTest::addColumn<unsigned>("user");
    QTest::addColumn<unsigned>("expectedUser");
    QTest::addColumn<int>("evaluation");
    // Without an owner the row comes from the materials table, which has no
    // owner columns: the evaluation stays at its default.
    QTest::newRow("login without users row reads the plain table") << false << 0u << 0u << 0;
    QTest::newRow("login's own row") << true << 0u << 1u << 1;
    QTest::newRow("another owner's row") << true << 2u << 2u << 2;
}

void TestMedium::loadByIdAndUser()
{
    QFETCH(bool, currentUserKnown);
    QFETCH(unsigned, user);
    QFETCH(unsigned, expectedUser);
    QFETCH(int, evaluation);
    const unsigned id = storedMedium(QStringLiteral("Loaded"), true);
    // Renaming user 1 leaves the login without a row in the users table, while the ownership row
    // of user 1 is still there and must not be taken for the login's.
    if (!currentUserKnown)
        QVERIFY(db->exec(QStringLiteral("UPDATE sorvanite_users SET userName='somebody' WHERE id=1")));

    Medium medium;
    QSignalSpy errors(&medium, &Medium::error);
    QVERIFY(medium.load(id, user));
    QVERIFY(errors.isEmpty());
    QCOMPARE(medium.id(), id);
    QCOMPARE(medium.title(), QStringLiteral("Loaded"));
    QCOMPARE(medium.user(), expectedUser);
    QCOMPARE(medium.evaluation(), evaluation);
    // load() found the connection closed and closes it again when it is done.
    QCOMPARE(VSqlDatabase::database().isOpen(), false);

    // A medium that is not there: the failure is told, the medium stays empty.
    Medium missing;
    // This test stores one medium, so an id 100 higher matches no row.
    QSignalSpy missingErrors(&missing, &Medium::error);
    QVERIFY(!missing.load(id + 100, user));
    // The message names the medium's own table, also when the plain one was read.
    QCOMPARE(texts(missingErrors.value(0)).value(0),
             QStringLiteral("Could not select medium from database. (Table: viewmaterials)"));
    QCOMPARE(missing.id(), 0u);
}

void TestMedium::lookUps_data()
{
    QTest::addColumn<bool>("threaded");
    QTest::newRow("at once") << false;
    QTest::newRow("through the query thread") << true;
}

// Runs the same look-ups directly and through the query thread; both ways must end with the same
// values. Only the waiting differs, since the thread's answers arrive through the event loop.
void TestMedium::lookUps()
{
    QFETCH(bool, threaded);
    // A second genre of the same name: a look-up by that name finds two rows.
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (2, 'Twin'), (3, 'Twin')")));
    std::unique_ptr<VQueryThread> thread = threaded ? startedThread() : nullptr;
    QVERIFY(!threaded || thread);
    Medium medium(thread.get());
    std::unique_ptr<QSignalSpy> finished;
    // Made before the first look-up is queued, so that no answer can be missed in the count below.
    if (thread)
        finished = std::make_unique<QSignalSpy>(thread.get(), SIGNAL(finished(QObject*,QVariant,bool)));

    // A name that fits two rows settles nothing: the medium keeps the name "Twin" but its genre id
    // stays 0, rather than taking one of the two at random.
    medium.setGenre(QStringLiteral("Twin"), true);
    medium.setManufacturer(QStringLiteral("Beta"), true);
    // A currency is found by its code as well as by its name: "EUR" here and "Euro" on the next
    // line both lead to id 1.
    medium.setListPriceCurrency(QStringLiteral("EUR"));
    medium.setBoughtPriceCurrency(QStringLiteral("Euro"));
    medium.setType(2u, true);
    // Five setters, one query each: genre, manufacturer, two currencies and type. Waiting for all
    // five also makes sure that no late answer disturbs the load further down.
    if (finished)
        QTRY_COMPARE(finished->size(), 5);

    QCOMPARE(medium.genre(), 0u);
    QCOMPARE(medium.genreName(), QStringLiteral("Twin"));
    QCOMPARE(medium.manufacturer(), 2u);
    QCOMPARE(medium.listPriceCurrency(), 1u);
    QCOMPARE(medium.boughtPriceCurrency(), 1u);
    QCOMPARE(medium.typeName(), QStringLiteral("disc"));
    // With a thread, load only queues: the id is still 0 when it returns.
    if (thread) {
        const unsigned id = storedMedium(QStringLiteral("Queued"), false);
        QSignalSpy errors(&medium, &Medium::error);
        QVERIFY(!medium.load(id, 1u));
        QCOMPARE(texts(errors.value(0)).value(0), QStringLiteral("Could not load medium. (Id < 1)"));
        // The wait runs the event loop, in which the queued rows reach the medium; load() has long
        // returned by then.
        QTRY_COMPARE(medium.id(), id);
        QCOMPARE(medium.title(), QStringLiteral("Queued"));
    }
}

void TestMedium::roundTrip_data()
{
    QTest::addColumn<QString>("firstKeyword");
    // "Jazz" is in the catalogue as "JAZZ": it is linked, not added again.
    QTest::newRow("keyword known in another case") << "Jazz";
    QTest::newRow("new keywords") << "Blues";
}

// Takes one medium with all kinds of linked data through store, load and store again. The first
// store must write each value, the load must give each one back, and the second store, of
// unchanged data, must leave the tables as they were.
void TestMedium::roundTrip()
{
    QFETCH(QString, firstKeyword);
    QCOMPARE(VSqlDatabase::database().isOpen(), false);

    // At least 300 * 1024 = 307,200 bytes. Encoding the picture anew would hardly give the same
    // bytes, so the comparisons below show whether the original ones were kept.
    const QByteArray cover = noiseJpeg(300 * 1024);
    QTemporaryDir attachments;
    const QString fileA = attachments.filePath(QStringLiteral("a.txt"));
    const QString fileB = attachments.filePath(QStringLiteral("b.txt"));
    // The files have to exist on disk, as the file service is asked for information on each of
    // them before they are added.
    for (const QString& name : { fileA, fileB }) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("attached");
    }

    // The class with a child model is used, because the medium gets a track as a child below.
    TestCarrier medium;
    QSignalSpy errors(&medium, &Medium::error);
    fillComplete(&medium, QStringLiteral("Round Trip"));
    medium.setListPrice(19.99);
    medium.setBoughtPrice(12.5);
    medium.setEvaluation(4);
    medium.setGiftOnly(true);
    medium.setDescription(QStringLiteral("A carrier"));
    medium.setMIN(QStringLiteral("4006381333931"), QStringLiteral("EAN"));
    medium.setMIN(QStringLiteral("349913599X"), QStringLiteral("ISBN-10"));
    medium.setMaterialPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), 1u);
    medium.setMaterialPerson(QStringLiteral("Smith"), QStringLiteral("Bob"), 2u);
    medium.setMaterialPerson(QStringLiteral("Stone"), QStringLiteral("Carla"), 3u);
    medium.addKeyword(firstKeyword);
    medium.addKeyword(QStringLiteral("Live"));
    VFileService service;
    QVERIFY(service.serviceLoaded());
    QVERIFY(medium.addFile(service.info(fileA)));
    QVERIFY(medium.addFile(service.info(fileB)));
    // Fetched as a search plug-in gives it: the JPEG bytes are kept.
    SorvTest::HttpServer server;
    server.route("GET", QStringLiteral("/cover.jpg"), SorvTest::HttpResponse(200, cover, "image/jpeg"));
    QVERIFY(server.start());
    medium.setImage(server.url(QStringLiteral("/cover.jpg")).toString());
    // setImage() with an address returns before the picture has arrived, so the test waits until
    // there is an image before it stores.
    QTRY_VERIFY_WITH_TIMEOUT(!medium.image().isNull(), SorvTest::hangBound(10000));
    Medium* child = new Medium(nullptr, &medium);
    fillComplete(child, QStringLiteral("Track One"));
    QVERIFY(medium.childs()->addMedium(child));

    // In these tests the first argument is true for a medium that has no row yet and false for one
    // that came from the database or was stored before.
    QVERIFY(medium.store(true, true));
    QVERIFY2(errors.isEmpty(), qPrintable(texts(errors.value(0)).join(QLatin1Char('\n'))));
    QCOMPARE(VSqlDatabase::database().isOpen(), false);
    QVERIFY(medium.id() != 0);
    QCOMPARE(medium.user(), 1u);
    // Holds for both data rows: "Jazz" is linked to the seeded JAZZ, and with "Blues" the seeded
    // one is simply still there.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_keywords WHERE UPPER(keyword)='JAZZ'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasmaterials")), 1);

    // Once stored, the cover is kept as its bytes: a second encoding would
    // change them at every store.
    TestCarrier loaded;
    QSignalSpy loadErrors(&loaded, &Medium::error);
    // User 0 loads the row of the current login, which is where the first store put price,
    // evaluation and gift flag.
    QVERIFY(loaded.load(medium.id(), 0));
    QVERIFY(loadErrors.isEmpty());
    QCOMPARE(loaded.title(), medium.title());
    QCOMPARE(loaded.type(), 1u);
    QCOMPARE(loaded.manufacturerName(), QStringLiteral("Acme"));
    QCOMPARE(loaded.genreName(), QStringLiteral("Rock"));
    QCOMPARE(loaded.listPrice(), 19.99);
    QCOMPARE(loaded.boughtPrice(), 12.5);
    QCOMPARE(loaded.evaluation(), 4);
    QCOMPARE(loaded.giftOnly(), true);
    QCOMPARE(loaded.description(), QStringLiteral("A carrier"));
    QCOMPARE(loaded.user(), 1u);
    QCOMPARE(loaded.source(), Medium::Local);
    QCOMPARE(loaded.minsCombined(), medium.minsCombined());
    QCOMPARE(loaded.materialPersons()->persons().size(), 3);
    QCOMPARE(loaded.materialPersonsCombined(), medium.materialPersonsCombined());
    // Both lists are sorted before they are compared, so the order in which the keywords come back
    // does not matter.
    QStringList keywords = loaded.keywordList();
    keywords.sort(Qt::CaseInsensitive);
    // A keyword linked to an existing entry reads back in the catalogue's spelling, JAZZ, not as
    // it was typed.
    QStringList expectedKeywords{ firstKeyword == QLatin1String("Jazz") ? QStringLiteral("JAZZ") : firstKeyword,
                                  QStringLiteral("Live") };
    expectedKeywords.sort(Qt::CaseInsensitive);
    QCOMPARE(keywords, expectedKeywords);
    QCOMPARE(loaded.files().size(), 2);
    QVERIFY(loaded.fileListed(fileA) && loaded.fileListed(fileB));
    QCOMPARE(loaded.imageToByteArray(), cover);
    QCOMPARE(db->scalar(QStringLiteral("SELECT image FROM sorvanite_materials WHERE id=%1").arg(medium.id()))
                 .toByteArray(),
             cover);
    QCOMPARE(loaded.childs()->rowCount(), 1);
    QCOMPARE(loaded.childs()->mediumFromIndex(loaded.childs()->index(0, 0))->title(), QStringLiteral("Track One"));

    // Storing what was loaded changes no row at all.
    const QStringList before = checksums();
    // Makes sure there is one checksum for each of the eight tables; two empty lists would compare
    // as equal below.
    QCOMPARE(before.size(), 8);
    // The loaded medium is stored, not the original, so values changed by reading them in would
    // show up as changed rows.
    QVERIFY(loaded.store(false, true));
    QVERIFY(loadErrors.isEmpty());
    QCOMPARE(checksums(), before);
}

// Lets a store fail halfway, checks that neither the database nor the medium keeps a trace of it,
// and then stores the same object again without setting anything anew.
void TestMedium::failureRollsBackAndRetryStores()
{
    // SQLSTATE 45000 is the server's general state for errors raised by a trigger or procedure.
    // The INSERT that set the trigger off fails with the given text.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER refuse_mins BEFORE INSERT ON sorvanite_materialhasmins "
                                    "FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'mins refused'")));
    // Built while the connection is closed: the driver then reports no
    // transactions, yet the store must run in one.
    Medium medium;
    QSignalSpy errors(&medium, &Medium::error);
    fillComplete(&medium, QStringLiteral("Rolled Back"));
    medium.setMaterialPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), 1u);
    medium.setMIN(QStringLiteral("4006381333931"), QStringLiteral("EAN"));
    medium.addKeyword(QStringLiteral("Live"));

    QVERIFY(!medium.store(true, true));
    // The database's own words say why.
    const QStringList failure = texts(errors.takeFirst());
    // takeFirst() removes the error from the spy, so together with the check for emptiness below
    // this shows that one signal was emitted, with one argument.
    QCOMPARE(failure.size(), 1);
    QVERIFY2(failure.first().startsWith(QLatin1String("Could not store MINs!\nmins refused")), qPrintable(failure.first()));
    QVERIFY(errors.isEmpty());
    QCOMPARE(VSqlDatabase::database().isOpen(), false);
    for (const char* table : { "sorvanite_materials", "sorvanite_userownmaterials", "sorvanite_materialhaspersons",
                               "sorvanite_materialhaskeywords" })
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0);
    // The one keyword left is the seeded JAZZ. "Live", which this medium brought along, must be
    // gone with the rest.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_keywords")), 1);
    // The medium forgets the rows that no longer exist.
    QCOMPARE(medium.id(), 0u);
    QCOMPARE(medium.user(), 0u);
    auto* person = qobject_cast<MaterialPerson*>(medium.materialPersons()->personList().value(0));
    QVERIFY(person);
    QCOMPARE(person->rowId(), 0u);
    QCOMPARE(medium.mins()->minList().value(0)->rowId(), 0u);

    QVERIFY(db->exec(QStringLiteral("DROP TRIGGER refuse_mins")));
    // With the trigger gone, the same medium is stored as new once more. Counts of exactly 1 below
    // show that the failed attempt left nothing that is now doubled.
    QVERIFY(medium.store(true, true));
    QVERIFY(errors.isEmpty());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaspersons")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasmins")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaskeywords")), 1);
    // The person has taken the id of the link row written by the second store; there is just one
    // such row to read.
    QCOMPARE(person->rowId(), db->scalar(QStringLiteral("SELECT id FROM sorvanite_materialhaspersons")).toUInt());
}

// The second column is the field's name as it appears in the message, which may differ from the
// key: boughtPriceCurrency is reported as "Currency of the bought price".
void TestMedium::keyWithoutCatalogueEntryNamesItsField_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("field");
    QTest::newRow("list price currency") << "listPriceCurrency" << "Currency";
    QTest::newRow("bought price currency") << "boughtPriceCurrency" << "Currency of the bought price";
    QTest::newRow("type") << "type" << "Type";
}

// A key the catalogue holds no row for (a currency set up elsewhere, a type
// removed meanwhile) is refused by the server's foreign key; the store says
// which field, not the server's words, and stores nothing.
void TestMedium::keyWithoutCatalogueEntryNamesItsField()
{
    QFETCH(QString, key);
    QFETCH(QString, field);
    Medium medium;
    QSignalSpy errors(&medium, &Medium::error);
    // Everything is filled in correctly first, so the id 999 set below is the only one without an
    // entry and the message can mean no other field.
    fillComplete(&medium, QStringLiteral("Nowhere"));
    if (key == QLatin1String("listPriceCurrency"))
        medium.setListPriceCurrency(999u);
    else if (key == QLatin1String("boughtPriceCurrency"))
        medium.setBoughtPriceCurrency(999u);
    else
        medium.setType(999u, false);

    QVERIFY(!medium.store(true, true));
    QCOMPARE(texts(errors.takeFirst()),
             QStringList { QStringLiteral("Could not store \"Nowhere\": the field \"%1\" holds no entry of the catalogue. "
                                          "Nothing of this save was stored; choose one and save again, or press Cancel.")
                               .arg(field) });
    QVERIFY(errors.isEmpty());
    // The message promises that nothing of this save was stored, and this holds it to that.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), 0);
}

// Stores a carrier with two children, then lets a store fail that removes one child and adds
// another. After the rollback the model must fit the database again, so that simply storing once
// more completes both changes.
void TestMedium::removedChildReturnsAfterRollback()
{
    TestCarrier carrier;
    fillComplete(&carrier, QStringLiteral("Carrier"));
    Medium* kept = new Medium(nullptr, &carrier);
    fillComplete(kept, QStringLiteral("Kept"));
    Medium* dropped = new Medium(nullptr, &carrier);
    fillComplete(dropped, QStringLiteral("Dropped"));
    QVERIFY(carrier.childs()->addMedium(kept));
    QVERIFY(carrier.childs()->addMedium(dropped));
    QVERIFY(carrier.store(true, true));
    // Counts the links between a carrier and its children. Removing a child deletes its link, so
    // this number follows each store.
    const QString links = QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasmaterials");
    QCOMPARE(count(links), 2);

    // The removal is written first, then a new child fails: the rollback
    // brings the link back, so the child must come back for the next store.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER refuse_title BEFORE INSERT ON sorvanite_materials FOR EACH ROW "
                                    "BEGIN IF NEW.title = 'Refused' THEN SIGNAL SQLSTATE '45000' "
                                    "SET MESSAGE_TEXT = 'title refused'; END IF; END")));
    // This only marks the child; its link is deleted when the carrier is stored.
    dropped->setMarkForRemovel();
    Medium* refused = new Medium(nullptr, &carrier);
    fillComplete(refused, QStringLiteral("Refused"));
    QVERIFY(carrier.childs()->addMedium(refused));
    QSignalSpy errors(&carrier, &Medium::error);
    QVERIFY(!carrier.store(false, true));
    // The carrier's own message comes last, so the last signal is taken and any before it are not
    // looked at.
    QCOMPARE(texts(errors.takeLast()), QStringList{ QStringLiteral("Could not store child model!") });
    QCOMPARE(count(links), 2);
    // Kept, Dropped and Refused: the child marked for removal is back in the model and the one
    // that failed has stayed.
    QCOMPARE(carrier.childs()->rowCount(), 3);
    QVERIFY(carrier.childs()->indexFromMedium(dropped).isValid());
    // The id of the link is what the next store needs to delete the row; with 0 the child would be
    // listed but its link could not be found.
    QVERIFY(dropped->materialHasMaterialsId() != 0);

    QVERIFY(db->exec(QStringLiteral("DROP TRIGGER refuse_title")));
    // Neither child is touched in between: the mark on Dropped is still set, so this store removes
    // it and adds Refused.
    QVERIFY(carrier.store(false, true));
    QCOMPARE(column(QStringLiteral("SELECT m.title FROM sorvanite_materialhasmaterials l JOIN sorvanite_materials m "
                                   "ON m.id = l.hasMaterialsId ORDER BY m.title")),
             (QStringList{ QStringLiteral("Kept"), QStringLiteral("Refused") }));
    QVERIFY(!carrier.childs()->indexFromMedium(dropped).isValid());
}

void TestMedium::ownershipRowOfCurrentUser_data()
{
    QTest::addColumn<bool>("loadUnderOther");
    QTest::newRow("loaded under another owner's row") << true;
    QTest::newRow("loaded without owner") << false;
}

// The medium belongs to users 1 and 2 and is loaded in ways that do not give it the login's row. A
// change to the evaluation must still end up with user 1 and leave user 2's row at 2.
void TestMedium::ownershipRowOfCurrentUser()
{
    QFETCH(bool, loadUnderOther);
    const unsigned id = storedMedium(QStringLiteral("Shared"), true);
    Medium medium;
    if (loadUnderOther) {
        QVERIFY(medium.load(id, 2));
        QCOMPARE(medium.user(), 2u);
    } else {
        // Read on the administrative connection from the plain table, which has no owner columns;
        // the medium therefore has user 0 after select().
        QSqlQuery row(db->admin());
        QVERIFY(row.exec(QStringLiteral("SELECT * FROM sorvanite_materials WHERE id=%1").arg(id)) && row.first());
        QVERIFY(medium.select(row.record()));
        QCOMPARE(medium.user(), 0u);
    }
    medium.setEvaluation(9);
    // A row of the materials table carries no owner's currency.
    medium.setBoughtPriceCurrency(1u);
    // Made just before the store, so it records only what the store has to say.
    QSignalSpy errors(&medium, &Medium::error);
    QVERIFY2(medium.store(false, true), qPrintable(texts(errors.value(0)).join(QLatin1Char('\n'))));
    // The row the look-up found is the one written: the current user's.
    QCOMPARE(column(QStringLiteral("SELECT CONCAT(usersId, ':', evaluation) FROM sorvanite_userownmaterials "
                                   "ORDER BY usersId")),
             (QStringList{ QStringLiteral("1:9"), QStringLiteral("2:2") }));
}

// A new medium's ownership row names the login's users row, whatever
// characters the login's name holds and whatever collation the catalogue
// compares login names in, with the owner's values as set.
void TestMedium::newMediumOwnedByAnyLogin_data()
{
    // The names hold what SQL treats specially, a single quote, a backslash and a double quote, or
    // letters outside ASCII. The second column is empty when the users table keeps its usual
    // collation.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("collation");
    QTest::newRow("quote and backslash") << QStringLiteral("o'ne\\il\"") << QString();
    QTest::newRow("beyond ASCII") << QStringLiteral("j\u00f6rg \u00e6") << QString();
    // A catalogue made on another server, or in its default collation.
    QTest::newRow("login names in another collation") << QStringLiteral("j\u00f6rg") << "utf8mb4_unicode_ci";
}

void TestMedium::newMediumOwnedByAnyLogin()
{
    QFETCH(QString, name);
    QFETCH(QString, collation);
    // Kept as a pattern because the column is changed twice: to the collation under test, and back
    // at the end.
    const QString loginColumn = QStringLiteral("ALTER TABLE sorvanite_users MODIFY userName VARCHAR(45) "
                                               "CHARACTER SET utf8mb4 COLLATE %1 NOT NULL");
    // init() empties the tables but does not restore their columns, so the collation has to be put
    // back here. The guard is set up before the change and runs on each way out of the test.
    auto madeCollation = qScopeGuard([&] {
        if (!collation.isEmpty())
            db->exec(loginColumn.arg(QStringLiteral("utf8mb4_general_ci")));
    });
    if (!collation.isEmpty())
        QVERIFY(db->exec(loginColumn.arg(collation)));
    // Accounts belong to the whole server, not to one database, so the login takes the second and
    // third parts of the database's name between underscores: a name like x_12_ab gives the ending
    // _12_ab.
    const QString login = name + QLatin1Char('_') + db->name().section(QLatin1Char('_'), 1, 2);
    // Account names take no placeholders: the test quotes its own.
    QString quoted = login;
    // Inside an SQL string a backslash and a single quote are each written twice, so o'ne\il
    // becomes o''ne\\il.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("''"));
    const QString account = QStringLiteral("'%1'@'localhost'").arg(quoted);
    QSqlQuery admin(db->admin());
    // Runs before the guard above, as guards are undone in reverse order. The connection under
    // this login is closed first, then the account is dropped.
    auto dropLogin = qScopeGuard([&] {
        closeDefault();
        db->exec(QStringLiteral("DROP USER IF EXISTS %1").arg(account));
    });
    QVERIFY(db->exec(QStringLiteral("CREATE USER %1").arg(account)));
    QVERIFY(db->exec(QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO %2").arg(db->name(), account)));
    // Here the login is bound as a value, so it goes in as it is; the quoted form is only for the
    // account statements.
    QVERIFY(admin.prepare(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) "
                                         "VALUES (3, 'Odd', 'O', ?, '')")));
    admin.addBindValue(login);
    QVERIFY(admin.exec());
    // The login is changed only after closing: a connection that is already open would go on as
    // the former user.
    closeDefault();
    db->configureDefault(login);

    // The first store of the session looks the login up; the second, in the
    // same session as the program keeps it, knows it.
    QVERIFY(VSqlDatabase::database().open());
    for (const QString& title : { QStringLiteral("Owned first"), QStringLiteral("Owned then") }) {
        // A new object for each title, so that whatever the second store already knows about the
        // login cannot come from the first medium.
        Medium medium;
        medium.setTitle(title);
        medium.setType(1u, false);
        medium.setManufacturer(1u, false);
        medium.setGenre(1u, false);
        // 12.25 has an exact binary form, so the server writes it back as just these digits in the
        // text compared below.
        medium.setBoughtPrice(12.25);
        medium.setBoughtPriceCurrency(1u);
        medium.setEvaluation(7);
        medium.setWish(true);
        QSignalSpy errors(&medium, &Medium::error);
        QVERIFY2(medium.store(true, true), qPrintable(texts(errors.value(0)).join(QLatin1Char('\n'))));
        QCOMPARE(medium.user(), 3u);
        // The expected text reads: user 3, price 12.25, currency 1, evaluation 7, wish set, gift
        // only and literature only not set.
        QCOMPARE(column(QStringLiteral("SELECT CONCAT_WS(':', usersId, boughtPrice, boughtPriceCurrenciesId, "
                                       "evaluation, wish, giftOnly, literatureOnly) FROM sorvanite_userownmaterials "
                                       "WHERE materialsId=%1")
                            .arg(medium.id())),
                 QStringList{ QStringLiteral("3:12.25:1:7:1:0:0") });
    }
}

void TestMedium::loginWithoutUserIsToldWhy_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("why");
    QTest::newRow("login without a user") << 20 << QStringLiteral("has no user for the login");
    // The users table holds login names of up to 45 characters; the server
    // takes logins of up to 80.
    QTest::newRow("login of 46 characters") << 46 << QStringLiteral("login names of at most 45,");
    QTest::newRow("login of 80 characters") << 80 << QStringLiteral("login names of at most 45,");
}

// A login that no user of the catalogue stands for stores no new medium and
// is told why, in words: a login longer than the users table holds can never
// have a user.
void TestMedium::loginWithoutUserIsToldWhy()
{
    QFETCH(int, length);
    QFETCH(QString, why);
    // The ending taken from the database's name keeps the account apart from those of other test
    // databases on the same server.
    const QString unique = QLatin1Char('_') + db->name().section(QLatin1Char('_'), 1, 2);
    // Filled up with the letter l to the length asked for; with an ending of 10 characters, length
    // 46 takes 36 of them. The comparison after it would catch an ending longer than the login
    // itself.
    const QString login = QString(length - unique.size(), QLatin1Char('l')) + unique;
    QCOMPARE(login.size(), length);
    const QString account = QStringLiteral("'%1'@'localhost'").arg(login);
    // Drops the account on each way out of the test; the connection that uses it is closed first.
    auto dropLogin = qScopeGuard([&] {
        closeDefault();
        db->exec(QStringLiteral("DROP USER IF EXISTS %1").arg(account));
    });
    QVERIFY(db->exec(QStringLiteral("CREATE USER %1").arg(account)));
    QVERIFY(db->exec(QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO %2").arg(db->name(), account)));
    closeDefault();
    // The account may use the database, but no row is added to the users table for it. That is the
    // only difference from a login that can store.
    db->configureDefault(login);

    Medium medium;
    fillComplete(&medium, QStringLiteral("Nobody's"));
    QSignalSpy errors(&medium, &Medium::error);
    QVERIFY(!medium.store(true, true));
    QCOMPARE(errors.size(), 1);
    const QString told = errors.first().first().toString();
    QVERIFY2(told.contains(login) && told.contains(why), qPrintable(told));
    // Only a login too long for the table is told its own length; at 20 characters the lack of a
    // user is the whole reason.
    if (length > 45)
        QVERIFY2(told.contains(QStringLiteral(" has %1 characters").arg(length)), qPrintable(told));
    // The refusal leaves no medium without an owner behind, and the medium itself still counts as
    // unsaved.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), 0);
    QCOMPARE(medium.id(), 0u);
}

// A new medium's row holds its texts and cover exactly as given, whatever
// characters they hold and however large the cover is.
void TestMedium::newMediumKeepsEveryValue_data()
{
    // A cover side of 0 means no cover. coverBytes is the least size the encoded cover must have,
    // so that the large one is sure to pass one megabyte: 1024 * 1024 + 1 = 1,048,577 bytes.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("coverSide");
    QTest::addColumn<int>("coverBytes");
    QTest::addColumn<double>("price");
    QTest::newRow("quotes, backslashes, a statement's end")
        << QStringLiteral("O'Brien \\' \"; DROP TABLE sorvanite_materials; -- %_")
        << QStringLiteral("line\nnext\ttab \\0 ') X'41'") << 0 << 0 << 12.25;
    QTest::newRow("beyond ASCII, four bytes a character")
        << QString::fromUtf8("J\xc3\xb6rg \xc3\x86 \xF0\x9F\x8E\xB5 \xe6\x97\xa5") << QString::fromUtf8("\xF0\x9F\x8E\xB5") << 0 << 0
        << 0.0;
    QTest::newRow("small cover") << QStringLiteral("Small cover") << QString() << 60 << 1000 << 0.0;
    QTest::newRow("cover of megabytes") << QStringLiteral("Large cover") << QString() << 1400 << 1024 * 1024 + 1 << 0.0;
    // Read back to the same bits: written with fewer than 17 digits, these
    // would come back rounded.
    QTest::newRow("prices of 17 digits") << QStringLiteral("Odd prices") << QString() << 0 << 0 << 0.1 + 0.2;
    QTest::newRow("prices of many digits") << QStringLiteral("Odd prices") << QString() << 0 << 0 << 98765.43210987654;
}

void TestMedium::newMediumKeepsEveryValue()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(int, coverSide);
    QFETCH(int, coverBytes);
    QFETCH(double, price);
    Medium medium;
    fillComplete(&medium, title);
    medium.setDescription(description);
    medium.setListPrice(price);
    // A third of the list price, so the two columns hold different numbers and mixing them up
    // would show; for many prices it is also a number with no short decimal form.
    medium.setBoughtPrice(price / 3);
    if (coverSide > 0)
        medium.setImage(noiseImage(coverSide));
    // Taken before the store, so the row and the loaded medium are both compared with the bytes
    // the medium held at that time.
    const QByteArray cover = medium.imageToByteArray();
    QVERIFY2(cover.size() >= coverBytes, qPrintable(QString::number(cover.size())));
    QSignalSpy errors(&medium, &Medium::error);
    QVERIFY2(medium.store(true, true), qPrintable(texts(errors.value(0)).join(QLatin1Char('\n'))));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE usersId=1")), 1);
    // Compared as hexadecimal digits of the stored bytes, so no conversion on the way back can
    // hide a changed character. HEX() writes capitals, hence toUpper().
    QCOMPARE(db->scalar(QStringLiteral("SELECT HEX(title) FROM sorvanite_materials WHERE id=%1").arg(medium.id()))
                 .toString(),
             QString::fromLatin1(title.toUtf8().toHex().toUpper()));
    QCOMPARE(db->scalar(QStringLiteral("SELECT HEX(description) FROM sorvanite_materials WHERE id=%1")
                            .arg(medium.id()))
                 .toString(),
             QString::fromLatin1(description.toUtf8().toHex().toUpper()));
    QCOMPARE(db->scalar(QStringLiteral("SELECT image FROM sorvanite_materials WHERE id=%1").arg(medium.id()))
                 .toByteArray(),
             cover.isNull() ? QByteArray("") : cover);
    // Compared on the server with the prices bound, to the bit.
    QSqlQuery prices(db->admin());
    // The server answers each comparison with 1 or 0. The prices travel as bound numbers, so a
    // value such as 0.30000000000000004, the sum of 0.1 and 0.2, is not rounded by being written
    // out as text for this check.
    QVERIFY(prices.prepare(QStringLiteral("SELECT m.listPrice = ?, o.boughtPrice = ? FROM sorvanite_materials m JOIN "
                                          "sorvanite_userownmaterials o ON o.materialsId=m.id WHERE m.id=?")));
    prices.addBindValue(price);
    prices.addBindValue(price / 3);
    prices.addBindValue(medium.id());
    QVERIFY2(prices.exec() && prices.next(), qPrintable(prices.lastError().text()));
    QCOMPARE(prices.value(0).toInt(), 1);
    QCOMPARE(prices.value(1).toInt(), 1);

    // The rows are right by now; a new medium shows that load() brings the same title, text and
    // cover back.
    Medium loaded;
    QVERIFY(loaded.load(medium.id(), 0));
    QCOMPARE(loaded.title(), title);
    QCOMPARE(loaded.description(), description);
    QCOMPARE(loaded.imageToByteArray(), cover);
}

// A medium entered as new may turn out to be one the user already owns. The store must then take
// over the stored medium's id and its ownership row instead of adding another.
void TestMedium::noSecondOwnershipRow()
{
    const unsigned id = storedMedium(QStringLiteral("Known"), false);
    // A manufacturer name the catalogue lacks: the picker is cancelled, and
    // prepare() then finds the stored medium by type and title.
    Medium medium;
    medium.setTitle(QStringLiteral("Known"));
    medium.setType(1u, false);
    medium.setGenre(1u, false);
    medium.setManufacturer(QStringLiteral("Nobody Inc"), false);
    // Answers are used in the order they are given: the first dialog gets No, the second is
    // rejected. Any further dialog is rejected too, so the test cannot hang on it, and the count
    // of answered dialogs below would give it away.
    SorvTest::DialogAnswerer answerer;
    // The manufacturers editor first asks for the server consent.
    answerer.answer(QMessageBox::No);
    answerer.reject();
    answerer.setRejectUnexpected(true);
    QSignalSpy errors(&medium, &Medium::error);
    QVERIFY2(medium.store(true, true), qPrintable(texts(errors.value(0)).join(QLatin1Char('\n'))));
    QCOMPARE(answerer.answered().size(), 2);
    QCOMPARE(answerer.answered().at(1).className, QStringLiteral("EditManufacturers"));
    QCOMPARE(medium.id(), id);
    QCOMPARE(medium.user(), 1u);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE materialsId=%1 "
                                  "AND usersId=1").arg(id)),
             1);
}

void TestMedium::pickerOnUnsavedEntry_data()
{
    QTest::addColumn<bool>("manufacturer");
    QTest::newRow("manufacturer picker") << true;
    QTest::newRow("person picker") << false;
}

// A picker opened while a medium is stored has nobody to pass its messages
// on. Ok on an entry typed but not saved says what to do in the picker
// itself and keeps the entry; saved, it is picked and stored.
void TestMedium::pickerOnUnsavedEntry()
{
    QFETCH(bool, manufacturer);

    // Only the entry under test is unknown to the catalogue. In the person case the manufacturer
    // is given by id, so that no second picker opens.
    Medium medium;
    medium.setTitle(QStringLiteral("Fresh"));
    medium.setType(1u, false);
    medium.setGenre(1u, false);
    if (manufacturer) {
        medium.setManufacturer(QStringLiteral("Nobody Inc"), false);
    } else {
        medium.setManufacturer(1u, false);
        QVERIFY(medium.materialPersons()->addPerson(QStringLiteral("Nobody"), QStringLiteral("Nina"), 1u));
    }

    SorvTest::DialogAnswerer answerer;
    // The manufacturers editor first asks for the server consent.
    if (manufacturer)
        answerer.answer(QMessageBox::No);
    // Filled in while the picker is open and compared after the store, because a failing check
    // inside the callback leaves only the callback, not the test.
    bool stayedOpen = false;
    QString hint;
    QString typed;
    // The picker is modal within store(), so this runs while the store waits. New followed by Ok
    // must leave it open with a hint; Save must then remove the hint, and the second Ok closes the
    // picker with the saved entry.
    answerer.answerWith([&](QWidget* picker) {
        auto click = [picker](const char* name) { picker->findChild<QPushButton*>(QLatin1String(name))->click(); };
        click("newButton");
        click("okButton");
        // Visibility is noted right after the first Ok, before anything else is clicked: an Ok
        // that closed the picker would show here.
        stayedOpen = picker->isVisible();
        auto* label = picker->findChild<QLabel*>(QStringLiteral("hintLabel"));
        hint = label && label->isVisible() ? label->text() : QString();
        typed = picker->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->text();
        click("saveButton");
        QVERIFY(!label->isVisible());
        click("okButton");
    });
    answerer.setRejectUnexpected(true);
    QSignalSpy errors(&medium, &Medium::error);
    QVERIFY2(medium.store(true, true), qPrintable(texts(errors.value(0)).join(QLatin1Char('\n'))));

    QVERIFY(stayedOpen);
    QCOMPARE(hint, QStringLiteral("The new entry is not saved yet. Press Save to save it, then Ok, or press Cancel to abort."));
    QCOMPARE(typed, QLatin1String(manufacturer ? "Nobody Inc" : "Nobody"));
    // Reads the name through the medium's own link, so an entry that was saved but not picked
    // would not be found.
    const QString stored = manufacturer
        ? QStringLiteral("SELECT f.name FROM sorvanite_materials m JOIN sorvanite_manufacturers f ON f.id=m.manufacturersId "
                         "WHERE m.id=%1")
        : QStringLiteral("SELECT CONCAT(p.name, ' ', p.givenName) FROM sorvanite_materialhaspersons h "
                         "JOIN sorvanite_materialpersons p ON p.id=h.materialPersonsId WHERE h.materialsId=%1");
    QCOMPARE(column(stored.arg(medium.id())), QStringList { manufacturer ? "Nobody Inc" : "Nobody Nina" });
}

void TestMedium::pendingKeywordLoadKeepsLinks()
{
    const unsigned id = storedMedium(QStringLiteral("Tagged"), false);
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_keywords (id, keyword) VALUES (2, 'Live'), (3, 'Rare')")));
    // arg() replaces each %1 with the same id, which links the medium to all three keywords: 1
    // JAZZ, 2 Live and 3 Rare.
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materialhaskeywords (materialsId, keywordsId) "
                                    "VALUES (%1, 1), (%1, 2), (%1, 3)").arg(id)));
    std::unique_ptr<VQueryThread> thread = startedThread();
    QVERIFY(thread);
    QObject blocker;
    // Keeps the query thread busy for about two seconds. The keyword look-up that select() queues
    // has to wait behind it, which leaves time to store before the rows arrive.
    thread->execQuery(&blocker, QStringLiteral("sleep"), QStringLiteral("SELECT SLEEP(2)"));

    Medium medium(thread.get());
    QSqlQuery row(db->admin());
    QVERIFY(row.exec(QStringLiteral("SELECT * FROM viewmaterials WHERE id=%1").arg(id)) && row.first());
    // Set up before select() queues its look-up, so the end of that query is sure to be recorded.
    QSignalSpy finished(thread.get(), SIGNAL(finished(QObject*,QVariant,bool)));
    QVERIFY(medium.select(row.record()));
    QVERIFY(medium.keywordList().isEmpty());
    // Stored before the keyword rows arrive: no link may be lost.
    QVERIFY(medium.store(false, true));
    // At the time of the store the keyword list was empty because it was still loading, not
    // because the keywords had been removed. Taking it for the full list would have deleted all
    // three links.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaskeywords")), 3);

    QTRY_COMPARE_WITH_TIMEOUT(medium.keywordList().size(), 3, SorvTest::hangBound(10000));
    // The spy records other queries of the thread as well, the sleeping one among them, so the
    // right signal is found by the query's name in its second argument.
    QTRY_VERIFY(std::any_of(finished.cbegin(), finished.cend(), [&](const QList<QVariant>& signal) {
        return signal.at(1).toString() == QLatin1String("loadKeywords");
    }));
    // Removed as "rare" although it is stored as "Rare": keywords are matched without regard to
    // case. Now that the list is loaded, the store does delete the link.
    QVERIFY(medium.removeKeyword(QStringLiteral("rare")));
    QVERIFY(medium.store(false, true));
    QCOMPARE(column(QStringLiteral("SELECT keyword FROM viewmaterialskeywords ORDER BY keyword")),
             (QStringList{ QStringLiteral("JAZZ"), QStringLiteral("Live") }));
    // Only the link goes. The keyword Rare stays in the catalogue, so there are still three.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_keywords")), 3);
}

void TestMedium::fileLinksAtLoadAndStore_data()
{
    QTest::addColumn<bool>("withService");
    QTest::addColumn<int>("linksKept");
    // The file-system service does not know a relative id: it is dropped,
    // and the store deletes its link. Without a service nothing can be
    // known, and every link stays.
    QTest::newRow("service loaded") << true << 1;
    QTest::newRow("no service") << false << 2;
}

void TestMedium::fileLinksAtLoadAndStore()
{
    QFETCH(bool, withService);
    QFETCH(int, linksKept);
    const unsigned id = storedMedium(QStringLiteral("With Files"), false);
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasfiles (materialsId, file) VALUES "
                                    "(%1, '/nowhere/one.pdf'), (%1, 'relative/two.pdf')").arg(id)));
    // An empty directory to load services from, so that none is found.
    QTemporaryDir noServices;
    VFileService::setPluginDirectory(withService ? SorvTest::runtimePath("/plugins/fileservice")
                                                 : noServices.path());
    VFileService::reloadServices();
    QCOMPARE(VFileService().serviceLoaded(), withService);

    Medium medium;
    QVERIFY(medium.load(id, 0));
    QCOMPARE(medium.files().size(), linksKept);
    QVERIFY(medium.store(false, true));
    // The rows left must equal the files the medium listed after loading: one with the service,
    // where the dropped id loses its link, and both without it.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasfiles")), linksKept);

    // The plug-in directory is shared by the whole process and init() does not set it, so the
    // service is brought back for the tests that follow.
    VFileService::setPluginDirectory(SorvTest::runtimePath("/plugins/fileservice"));
    VFileService::reloadServices();
}

// An editor may turn the thread off to save at once. All that is still being looked up must then
// be resolved directly, without waiting for the busy thread and without asking the user.
void TestMedium::disabledThreadResolvesAtOnce()
{
    const unsigned id = storedMedium(QStringLiteral("Editor Save"), false);
    std::unique_ptr<VQueryThread> thread = startedThread();
    QVERIFY(thread);
    QObject blocker;
    // Keeps every queued look-up from answering during the save.
    thread->execQuery(&blocker, QStringLiteral("sleep"), QStringLiteral("SELECT SLEEP(2)"));

    Medium medium(thread.get());
    medium.disableThread();
    // With the thread turned off, load() runs directly and returns true; on the thread it would
    // only queue the query and return false, as lookUps() shows.
    QVERIFY(medium.load(id, 0));
    medium.enableThread();

    // Added on the thread: name and type known, ids still asked for.
    medium.setMaterialPerson(QStringLiteral("Smith"), QStringLiteral("Bob"), QStringLiteral("Editor"));
    medium.setMIN(QStringLiteral("4006381333931"), QStringLiteral("EAN"));

    // An id still missing at the store would bring up a picker. It would be rejected here, and the
    // count of answered dialogs checked below would no longer be 0.
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    medium.disableThread();
    // The persons and MINs in the models hold a thread pointer of their own, so turning the thread
    // off has to reach each of them, not only the medium.
    for (Person* person : medium.materialPersons()->personList())
        QCOMPARE(person->queryThread(), static_cast<VQueryThread*>(nullptr));
    for (MediumMIN* min : medium.mins()->minList())
        QCOMPARE(min->queryThread(), static_cast<VQueryThread*>(nullptr));
    QVERIFY(medium.store(false, true));
    // Gives the medium's persons back the same thread they had before, as the loop below checks.
    medium.enableThread();
    QCOMPARE(answerer.answered().size(), 0);
    for (Person* person : medium.materialPersons()->personList())
        QCOMPARE(person->queryThread(), thread.get());
    // Person 2 in role 2, that is Smith as Editor: both ids were found although only names had
    // been given.
    QCOMPARE(column(QStringLiteral("SELECT CONCAT(materialPersonsId, ':', materialPersonsRolesId) "
                                   "FROM sorvanite_materialhaspersons")),
             QStringList{ QStringLiteral("2:2") });
    QCOMPARE(column(QStringLiteral("SELECT t.name FROM sorvanite_materialhasmins m JOIN sorvanite_mintypes t "
                                   "ON t.id=m.mintypesId")),
             QStringList{ QStringLiteral("EAN") });
}

// Pickers and message boxes are widgets, so the tests need the application object and event loop
// that QTEST_MAIN sets up. The moc file is included because classes with Q_OBJECT are declared in
// this source file rather than in a header.
QTEST_MAIN(TestMedium)
#include "tst_medium.moc"
