// A medium's stored values as one value: which differences count, when
// values taken from a row stand for it, and the columns of its two rows,
// spelled once, against the catalogue's own tables: what the statements made
// of them write is what they read back, and what a medium loads.

#include "model/medium.h"
#include "model/mediumvalues.h"

#include <catalogue.h>

#include <vsqldatabase.h>

#include <QBuffer>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <functional>
#include <memory>

using Change = std::function<void(MediumValues& values)>;
// Lets the data functions put a Change into a test column and QFETCH take it out again, since Qt
// Test stores columns by meta type.
Q_DECLARE_METATYPE(Change)

namespace {

// PNG loses nothing, so the picture read back from these bytes has the same pixels. Another colour
// gives a cover that differs in both the bytes and the pixels.
QByteArray picture(Qt::GlobalColor color)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A value for each column of both rows, none of them a new medium's, as the
// rows hold them; ids 2 are in the catalogue.
const QMap<QString, QVariant>& samples()
{
    // The keys are the column names of MediumColumns. A column without an entry would get an
    // invalid QVariant; comparison() checks for each column that its sample differs from a new
    // medium's value.
    static const QMap<QString, QVariant> values{
        { "materialtypesId", 2u },        { "manufacturersId", 2u },
        { "genresId", 2u },               { "title", QStringLiteral("Dubliners") },
        { "listPrice", 12.5 },            { "listPriceCurrenciesId", 2u },
        { "description", QStringLiteral("<b>Stories</b>") },
        { "image", picture(Qt::red) },    { "boughtPrice", 9.75 },
        { "boughtPriceCurrenciesId", 2u }, { "evaluation", 4 },
        { "wish", true },                 { "giftOnly", true },
        { "literatureOnly", true },
    };
    return values;
}

QVector<MediumColumn> allColumns()
{
    // Core columns come first, then ownership. Tests that loop over this list take in a new column
    // by themselves, as long as samples() has a value for it.
    return MediumColumns::core().columns() + MediumColumns::ownership().columns();
}

// A new medium's values with each column of these taken from the samples.
MediumValues sampled(const QVector<MediumColumn>& columns = allColumns())
{
    // Columns that are not passed in keep a new medium's value. This lets a test sample the
    // columns of one row and compare the whole object with what was read from that row.
    MediumValues values;
    for (const MediumColumn& column : columns)
        column.take(values, samples().value(column.name));
    return values;
}

// The columns whose values differ, with both, for a failure's message.
QString differences(const MediumValues& actual, const MediumValues& expected)
{
    QStringList out;
    for (const MediumColumn& column : allColumns()) {
        const QVariant mine = column.bound(actual);
        const QVariant theirs = column.bound(expected);
        if (mine != theirs)
            out << QStringLiteral("%1: %2, expected %3").arg(column.name, mine.toString().left(40), theirs.toString().left(40));
    }
    const MediumValues::Keys& a = actual.keys;
    const MediumValues::Keys& e = expected.keys;
    // Added even when no column differs: the looked-up names and the user take part in the
    // comparison but are not in the columns, so the loop above cannot show them.
    out << QStringLiteral("names: %1/%2/%3, expected %4/%5/%6; user %7, expected %8")
               .arg(a.typeName, a.manufacturerName, a.genreName, e.typeName, e.manufacturerName, e.genreName)
               .arg(actual.owner.user)
               .arg(expected.owner.user);
    return out.join(QLatin1Char('\n'));
}

}

class TestMediumValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void comparison_data();
    void comparison();
    void standsForTheRow_data();
    void standsForTheRow();
    void rowsThroughTheirStatements_data();
    void rowsThroughTheirStatements();
    void mediumLoadsEveryColumn();

private:
    std::unique_ptr<SorvTest::TestDatabase> db;
};

void TestMediumValues::initTestCase()
{
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("mediumvalues"));
    SORV_REQUIRE_CATALOGUE(*db);
    // "Penguin" is the name that mediumLoadsEveryColumn() expects for manufacturer 2, the id used
    // in samples().
    QVERIFY(SorvTest::seedManufacturers(*db, { QStringLiteral("Penguin") }));
    // Id 2 in each list is what samples() points at, and user 7 owns the ownership rows. Names and
    // ids are expected again in mediumLoadsEveryColumn().
    for (const char* seed :
         { "INSERT INTO sorvanite_materialtypes (id, name) VALUES (1, 'record'), (2, 'book')",
           "INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Drama'), (2, 'Short stories')",
           "INSERT INTO sorvanite_currencies (id, name, shortName) VALUES (2, 'Pound', 'GBP')",
           "INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES (7, 'Me', 'I', 'me', '')" })
        QVERIFY2(db->exec(QString::fromLatin1(seed)), seed);
}

void TestMediumValues::cleanupTestCase()
{
    // The default connection, which medium.load() uses, is closed before the object that stands
    // for the test database goes.
    VSqlDatabase::database().close();
    db.reset();
}

void TestMediumValues::comparison_data()
{
    QTest::addColumn<Change>("base");   // made of the samples, then this
    QTest::addColumn<Change>("change"); // the other value: the base, then this
    QTest::addColumn<bool>("equal");

    const Change asSampled = [](MediumValues&) {};
    // Each stored column put back to a new medium's value: every column counts.
    for (const MediumColumn& column : allColumns()) {
        // The column is captured by value because the change runs later, in comparison(), when the
        // list this loop walks over is long gone.
        QTest::addRow("column %s", qPrintable(column.name))
            << asSampled << Change([column](MediumValues& v) { column.take(v, column.bound(MediumValues())); })
            << false;
    }
    // For the look-up fields, having been set already counts as a difference, unlike the names
    // further down, where an empty text equals one never set.
    QTest::newRow("type to look up by an empty name")
        << asSampled << Change([](MediumValues& v) { v.keys.typeLookUp = QLatin1String(""); }) << false;
    QTest::newRow("list price's currency to look up")
        << asSampled << Change([](MediumValues& v) { v.keys.listCurrencyLookUp = QLatin1String(""); }) << false;
    QTest::newRow("bought price's currency to look up")
        << asSampled << Change([](MediumValues& v) { v.keys.boughtCurrencyLookUp = QStringLiteral("USD"); }) << false;
    QTest::newRow("type's name") << asSampled << Change([](MediumValues& v) { v.keys.typeName = QStringLiteral("book"); })
                                 << false;
    QTest::newRow("manufacturer's name")
        << asSampled << Change([](MediumValues& v) { v.keys.manufacturerName = QStringLiteral("Penguin"); }) << false;
    QTest::newRow("genre's name") << asSampled
                                  << Change([](MediumValues& v) { v.keys.genreName = QStringLiteral("Drama"); }) << false;
    QTest::newRow("owner") << asSampled << Change([](MediumValues& v) { v.owner.user = 7; }) << false;
    QTest::newRow("other cover") << asSampled << Change([](MediumValues& v) { v.takeStoredImage(picture(Qt::blue)); })
                                 << false;
    // A store would encode the picture anew, which gives other bytes.
    QTest::newRow("the cover without the bytes it came with")
        << asSampled << Change([](MediumValues& v) { v.imageBytes.clear(); }) << false;
    // The constructor copies the bytes into a new buffer, so the two covers can be equal only by
    // content and not by sharing the same data.
    QTest::newRow("the cover read again from its bytes")
        << asSampled
        << Change([](MediumValues& v) { v.takeStoredImage(QByteArray(v.imageBytes.constData(), v.imageBytes.size())); })
        << true;
    QTest::newRow("an empty text for one never set") << asSampled << Change([](MediumValues& v) {
        v.keys.genreName = QLatin1String("");
        v.keys.manufacturerName = QString();
    }) << true;
    // Used as the base, it clears the bytes before the second value is copied from the first.
    // Neither side then has any, and the comparison has to go by the picture itself.
    const Change withoutBytes = [](MediumValues& v) { v.imageBytes.clear(); };
    QTest::newRow("the same picture made anew, neither with bytes")
        << withoutBytes << Change([](MediumValues& v) { v.image = v.image.copy(); }) << true;
    // One pixel of the red picture turns blue, the smallest difference that must still count.
    QTest::newRow("another picture, neither with bytes")
        << withoutBytes << Change([](MediumValues& v) { v.image.setPixel(0, 0, qRgb(0, 0, 255)); }) << false;
}

void TestMediumValues::comparison()
{
    QFETCH(Change, base);
    QFETCH(Change, change);
    QFETCH(bool, equal);

    MediumValues values = sampled();
    // If a sample equalled a new medium's value, the row that puts this column back would change
    // nothing and test nothing.
    for (const MediumColumn& column : allColumns())
        QVERIFY2(column.bound(values) != column.bound(MediumValues()), qPrintable(column.name + " has no sample"));
    base(values);
    MediumValues changed = values;
    // The copy is equal before the change, so a difference found afterwards comes from the change
    // alone.
    QVERIFY(changed == values);
    change(changed);
    // Both directions and the != operator are asked, so that a comparison that looks at one side
    // only would be noticed.
    QCOMPARE(changed == values, equal);
    QCOMPARE(values == changed, equal);
    QCOMPARE(changed != values, !equal);
}

void TestMediumValues::standsForTheRow_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("standsFor");

    QTest::newRow("title") << "title" << QVariant(QStringLiteral("Dubliners")) << true;
    QTest::newRow("title with blanks around") << "title" << QVariant(QStringLiteral(" Dubliners ")) << false;
    QTest::newRow("title too long") << "title" << QVariant(QString(130, QLatin1Char('D'))) << false;
    // A QVariant made from a type alone is a null of that type, the form in which a query gives an
    // SQL NULL. For a title, a price and a genre, such a null is not the same as the value the
    // medium holds for it.
    QTest::newRow("no title") << "title" << QVariant(QVariant::String) << false;
    QTest::newRow("empty description") << "description" << QVariant(QLatin1String("")) << true;
    // The text "12.50" and the number 12.5 are the same price, so the two must not be compared as
    // texts.
    QTest::newRow("price as the server gives a decimal") << "listPrice" << QVariant(QStringLiteral("12.50")) << true;
    QTest::newRow("no price") << "listPrice" << QVariant(QVariant::Double) << false;
    QTest::newRow("no genre") << "genresId" << QVariant(QVariant::UInt) << false;
    QTest::newRow("cover") << "image" << QVariant(picture(Qt::red)) << true;
    // Its digest takes a missing cover for an empty one.
    QTest::newRow("no cover") << "image" << QVariant(QVariant::ByteArray) << true;
    QTest::newRow("cover that is no image") << "image" << QVariant(QByteArray("not a picture")) << false;
}

// A search's medium keeps no copy of its row where its values, as taken,
// stand for it.
void TestMediumValues::standsForTheRow()
{
    QFETCH(QString, column);
    QFETCH(QVariant, stored);
    QFETCH(bool, standsFor);

    for (const MediumColumn& entry : MediumColumns::core().columns()) {
        if (entry.name != column)
            continue;
        // Starts from a new medium's values and takes only this column, then asks the same column
        // whether the result still stands for what was stored.
        MediumValues values;
        entry.take(values, stored);
        QCOMPARE(entry.standsFor(values, stored), standsFor);
        return;
    }
    // Reached when a data row names a column that the core row does not have; without it a
    // misspelt name would pass unnoticed.
    QFAIL("no such column");
}

void TestMediumValues::rowsThroughTheirStatements_data()
{
    QTest::addColumn<bool>("core");
    QTest::newRow("core row") << true;
    QTest::newRow("ownership row") << false;
}

// Written through the insert and then the update made of a row's columns,
// each column reads back through the select made of them as it was bound.
void TestMediumValues::rowsThroughTheirStatements()
{
    QFETCH(bool, core);

    // Ownership rows go first, as they refer to materials. It also makes room for the one inserted
    // below under material 100 and user 7.
    QVERIFY(db->exec(QStringLiteral("DELETE FROM sorvanite_userownmaterials")));
    // The ownership row needs a material to belong to. This runs once for each data row, and the
    // second time material 100 is already there, hence the duplicate clause.
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, manufacturersId, genresId, "
                                    "title, listPrice, listPriceCurrenciesId) VALUES (100, 1, 1, 1, 'Held', 0, 1) "
                                    "ON DUPLICATE KEY UPDATE title='Held'")));
    const MediumColumns& row = core ? MediumColumns::core() : MediumColumns::ownership();
    // A new medium's values but for a few, as far as the row holds them.
    MediumValues some;
    // Type, manufacturer and genre must name existing rows for the insert to be accepted.
    some.keys.type = some.keys.manufacturer = some.keys.genre = 1;
    some.title = QStringLiteral("First");
    some.owner.evaluation = 2;
    MediumValues first;
    // Only what the row can hold is carried over: the title "First" reaches the core values, the
    // evaluation 2 the ownership values. Otherwise the comparison after reading would fail on
    // fields that the row has no column for.
    for (const MediumColumn& column : row.columns())
        column.take(first, column.bound(some));
    const MediumValues second = sampled(row.columns());

    QSqlDatabase connection = db->admin();
    // The core row is found by its id, an ownership row by material and user together.
    auto bindKeys = [&](QSqlQuery& query, unsigned int id) {
        query.bindValue(core ? QStringLiteral(":id") : QStringLiteral(":materialsId"), id);
        if (!core)
            query.bindValue(QStringLiteral(":usersId"), 7);
    };
    auto write = [&](const QString& statement, const MediumValues& values, unsigned int id) {
        QSqlQuery query(connection);
        if (!query.prepare(statement))
            return query.lastError().text();
        bindKeys(query, id);
        for (const RowField& field : row.fields(values))
            query.bindValue(QLatin1Char(':') + field.column, field.value);
        // An empty text means success. MySQL counts a row as affected by an update only when a
        // value changes, so the second set of values has to differ from the first, which the
        // samples do.
        return query.exec() && query.numRowsAffected() == 1 ? QString() : statement + query.lastError().text();
    };
    auto read = [&](unsigned int id) {
        MediumValues values;
        QSqlQuery query(connection);
        query.prepare(row.selectStatement());
        bindKeys(query, id);
        if (query.exec() && query.first()) {
            // Values are taken by position, so the select has to list its columns in the order of
            // columns(). When no row is found, a new medium's values are returned and the caller's
            // comparison fails.
            for (int i = 0; i < row.columns().size(); ++i)
                row.columns().at(i).take(values, query.value(i));
        }
        return values;
    };

    QString failure = write(row.insertStatement(), first, 100);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSqlQuery last(connection);
    // The core insert gets its id from the server, which LAST_INSERT_ID() reports for the current
    // session; hence the same connection. The ownership row was written under material 100, which
    // the other branch gives.
    const unsigned int id = core && last.exec(QStringLiteral("SELECT LAST_INSERT_ID()")) && last.first()
        ? last.value(0).toUInt()
        : 100u;
    MediumValues taken = read(id);
    QVERIFY2(taken == first, qPrintable(differences(taken, first)));

    // The update replaces each column of the row with its sample, so a column missing from the
    // statement would still show its first value.
    failure = write(row.updateStatement(), second, id);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    taken = read(id);
    QVERIFY2(taken == second, qPrintable(differences(taken, second)));
}

// A medium loads both rows through the view, each key with its name.
void TestMediumValues::mediumLoadsEveryColumn()
{
    QVERIFY(db->exec(QStringLiteral("DELETE FROM sorvanite_userownmaterials")));
    const MediumColumns& core = MediumColumns::core();
    const MediumColumns& ownership = MediumColumns::ownership();
    MediumValues expected = sampled();
    QSqlQuery insert(db->admin());
    QVERIFY(insert.prepare(core.insertStatement()));
    for (const RowField& field : core.fields(expected))
        insert.bindValue(QLatin1Char(':') + field.column, field.value);
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    // Fetched before the same query object is prepared for the ownership row, which needs it as
    // its key.
    const unsigned int id = insert.lastInsertId().toUInt();
    QVERIFY(insert.prepare(ownership.insertStatement()));
    insert.bindValue(QStringLiteral(":materialsId"), id);
    insert.bindValue(QStringLiteral(":usersId"), 7);
    for (const RowField& field : ownership.fields(expected))
        insert.bindValue(QLatin1Char(':') + field.column, field.value);
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));

    Medium medium(nullptr, nullptr);
    QVERIFY(medium.load(id, 7));
    // The samples hold ids only. The names belong to the rows with id 2 that initTestCase()
    // seeded, and the load has to bring them along with the user it was asked for.
    expected.keys.typeName = QStringLiteral("book");
    expected.keys.manufacturerName = QStringLiteral("Penguin");
    expected.keys.genreName = QStringLiteral("Short stories");
    expected.owner.user = 7;
    QVERIFY2(medium.values() == expected, qPrintable(differences(medium.values(), expected)));
}

QTEST_MAIN(TestMediumValues)
#include "tst_mediumvalues.moc"
