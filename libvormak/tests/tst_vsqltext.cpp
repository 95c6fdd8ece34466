// Values written into a statement's text: a table of hostile values, each
// stored by a plain statement and by a bound one under two SQL modes, byte
// for byte alike; placeholders replaced outside quotes only; the form a
// statement takes against the packet limit; several statements in one
// exchange read one by one.

#include "vservererror.h"
#include "vsqldatabase.h"
#include "vsqltext.h"

#include "testdatabase.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <limits>
#include <memory>

// Runs VSqlText against expected values held in Qt Test data tables, where each _data slot feeds
// the slot named like it. The literal, plain and form checks compare return values alone. The
// storing, packet limit and exchange checks go through the one default connection that
// initTestCase opens and cleanupTestCase closes. That session is shared state: a SQL mode set by
// one test stays for the next, so a test that depends on the mode sets it first. Registering Form
// as a metatype lets a data table carry it.
Q_DECLARE_METATYPE(VSqlText::Form)

namespace {

// Builds text around a single UTF-16 code unit, so that a surrogate can stand without its other
// half.
QString withHalf(const QString& before, ushort half, const QString& after = QString())
{
    return before + QChar(half) + after;
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. bounded(256)
    // yields 0 to 255, which covers NUL, quotes and backslashes.
    QRandomGenerator random(7);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

}

class TestVSqlText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void bothFormsStoreAlike_data();
    void bothFormsStoreAlike();
    void noLiteral_data();
    void noLiteral();
    void placeholders_data();
    void placeholders();
    void formAgainstLimit_data();
    void formAgainstLimit();
    void packetLimitOfTheSession();
    void exchangeReadStatementByStatement();

private:
    // Created in initTestCase rather than with the test object, and released in cleanupTestCase
    // after the connection is closed.
    std::unique_ptr<SorvTest::TestDatabase> db;
};

void TestVSqlText::initTestCase()
{
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("vsqltext"));
    SORV_REQUIRE_DATABASE(*db);
    // Left open for the whole run: the tests fetch this connection again and rely on its session,
    // for SET SESSION and for a temporary table.
    QVERIFY(VSqlDatabase::database().open());
    QSqlQuery query(VSqlDatabase::database());
    // One column for each kind of value; a row fills its id and one of them. utf8mb4 is needed for
    // four-byte characters, the LONG types for values beyond 65,535 bytes, and the unsigned column
    // for numbers above the signed BIGINT range.
    QVERIFY2(query.exec(QStringLiteral("CREATE TABLE stored (id INT PRIMARY KEY, text LONGTEXT CHARACTER SET utf8mb4, "
                                       "bytes LONGBLOB, number DOUBLE, whole BIGINT, positive BIGINT UNSIGNED)")),
             qPrintable(query.lastError().text()));
}

void TestVSqlText::cleanupTestCase()
{
    VSqlDatabase::database().close();
    db.reset();
}

// The column a value goes into, the value, and what the column must hold
// afterwards (as the server's HEX(), or for numbers as the value itself).
void TestVSqlText::bothFormsStoreAlike_data()
{
    QTest::addColumn<QString>("column");
    // A QVariant keeps the value's own type, so texts, bytes and numbers share one table and reach
    // VSqlText as the type they were made with.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("stored");

    auto text = [](const char* name, const QString& value, const QByteArray& stored) {
        QTest::newRow(name) << "text" << QVariant(value) << stored;
    };
    // Well-formed text must come back as its own UTF-8. The broken texts below state their
    // expected bytes by hand through text() instead.
    auto same = [&text](const char* name, const QString& value) { text(name, value, value.toUtf8()); };
    same("empty text", QStringLiteral(""));
    // Four characters, the last one NUL: the column must hold 61006200 in hexadecimal. A value cut
    // at the first NUL would leave 61.
    same("NUL inside", QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0));
    same("quotes", QStringLiteral("O'Brien's \"best\" `tick` ''"));
    // A backslash starts an escape in the first SQL mode of the test and is an ordinary character
    // in the second, yet the same bytes must be stored.
    same("backslashes", QStringLiteral("\\ \\\\ \\' \\0 \\n \\%"));
    same("a statement's end", QStringLiteral("x'; DROP TABLE stored; -- "));
    same("a comment's end", QStringLiteral("*/ /* #  --"));
    // The text contains :id, which is also a placeholder of the INSERT; here it must come back as
    // text.
    same("placeholder-like", QStringLiteral(":text :id ?"));
    same("four-byte characters", QString::fromUtf8("\xF0\x9F\x8E\xB5 \xF0\x9D\x84\x9E \xe6\x97\xa5 J\xc3\xb6rg"));
    // Each of the 200,000 characters takes two bytes in UTF-8, so 400,003 bytes are stored. The
    // closing "end" shows whether the tail was cut off.
    same("long text", QString(200000, QChar(0x00e9)) + QStringLiteral("end"));
    same("line ends and tabs", QStringLiteral("a\r\nb\tc\x1a"));
    // Half a character: "?" inside, left out at the end, by both forms.
    text("lone high surrogate at the end", withHalf(QStringLiteral("ab"), 0xD83C), "ab");
    text("lone low surrogate at the end", withHalf(QStringLiteral("ab"), 0xDC00), "ab");
    text("lone high surrogate inside", withHalf(QStringLiteral("ab"), 0xD83C, QStringLiteral("c")), "ab?c");
    text("lone low surrogate inside", withHalf(QStringLiteral("ab"), 0xDC00, QStringLiteral("c")), "ab?c");
    // The first half has another unit after it, so it counts as inside and becomes "?"; the second
    // is at the end and is left out.
    text("two high surrogates at the end", withHalf(withHalf(QStringLiteral("a"), 0xD83C), 0xD83C), "a?");
    text("lone surrogate alone", withHalf(QString(), 0xD83C), "");

    auto bytes = [](const char* name, const QByteArray& value) {
        QTest::newRow(name) << "bytes" << QVariant(value) << value;
    };
    bytes("empty bytes", QByteArray(""));
    QByteArray every(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        every[i] = char(i);
    bytes("every byte", every);
    // 1,048,576 bytes make 2,097,152 hexadecimal digits in the plain statement. The test sends it
    // without asking form(), so the server's packet limit must be above that.
    bytes("a megabyte of noise", randomBytes(1 << 20));

    auto number = [](const char* name, double value) {
        QTest::newRow(name) << "number" << QVariant(value) << QByteArray::number(value, 'g', 17);
    };
    number("price in cents", 12.25);
    // The sum is 0.30000000000000004 as a double. Written with six digits it would become 0.3,
    // which is a different double.
    number("a sum that 6 digits round", 0.1 + 0.2);
    number("a third", 1.0 / 3.0);
    number("seventeen digits", 123456789.12345679);
    number("tiny", 1e-300);
    // The two ends of the range: a literal rounded down to zero would lose the first, and one
    // rounded up to 1.8e308 would no longer be a double.
    number("smallest subnormal", std::numeric_limits<double>::denorm_min());
    number("largest", std::numeric_limits<double>::max());
    number("negative", -98765.4321);

    // Written as a subtraction because 2147483648 does not fit an int; this way the QVariant holds
    // an int.
    QTest::newRow("int") << "whole" << QVariant(-2147483647 - 1) << QByteArray("-2147483648");
    QTest::newRow("long long") << "whole" << QVariant(std::numeric_limits<qlonglong>::min())
                               << QByteArray::number(std::numeric_limits<qlonglong>::min());
    QTest::newRow("unsigned long long") << "positive" << QVariant(std::numeric_limits<qulonglong>::max())
                                        << QByteArray::number(std::numeric_limits<qulonglong>::max());
    QTest::newRow("bool") << "whole" << QVariant(true) << QByteArray("1");
}

void TestVSqlText::bothFormsStoreAlike()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, stored);

    // plain() and the bound query start from this same text, so a difference in what is stored
    // comes from the form alone.
    const QString insert = QStringLiteral("INSERT INTO stored (id, %1) VALUES (:id, :value)").arg(column);
    // What each form stored, read back on the server: texts and bytes as
    // hexadecimal, numbers compared there with the value bound.
    const QString read = column == QLatin1String("text") || column == QLatin1String("bytes")
        ? QStringLiteral("SELECT HEX(%1) FROM stored WHERE id=:id").arg(column)
        : QStringLiteral("SELECT %1 = :value, %1 FROM stored WHERE id=:id").arg(column);
    // ANSI makes double quotes enclose names, and NO_BACKSLASH_ESCAPES takes away the backslash's
    // meaning. plain() is not told the mode, so its statement has to mean the same in both.
    for (const char* mode : { "STRICT_TRANS_TABLES", "ANSI,NO_BACKSLASH_ESCAPES" }) {
        VSqlDatabase connection = VSqlDatabase::database();
        QSqlQuery query(connection);
        QVERIFY(query.exec(QStringLiteral("SET SESSION sql_mode='%1'").arg(QLatin1String(mode))));
        // Frees ids 1 and 2, which each mode and each data row uses again.
        QVERIFY(query.exec(QStringLiteral("DELETE FROM stored")));

        // Values are keyed by the bare name here, while bindValue below takes the name with its
        // colon.
        const QString plain = VSqlText::plain(insert, { { QStringLiteral("id"), 1 }, { QStringLiteral("value"), value } });
        QVERIFY(!plain.isEmpty());
        QVERIFY2(query.exec(plain), qPrintable(mode + QStringLiteral(": ") + query.lastError().text()));
        QSqlQuery bound(connection);
        QVERIFY(bound.prepare(insert));
        bound.bindValue(QStringLiteral(":id"), 2);
        bound.bindValue(QStringLiteral(":value"), value);
        QVERIFY2(bound.exec(), qPrintable(mode + QStringLiteral(": ") + bound.lastError().text()));

        // Id 1 is the row stored by the plain statement, id 2 the one stored by the bound one.
        for (int id : { 1, 2 }) {
            const char* form = id == 1 ? "plain" : "bound";
            QSqlQuery back(connection);
            QVERIFY(back.prepare(read));
            if (read.contains(QLatin1String(":value")))
                back.bindValue(QStringLiteral(":value"), value);
            back.bindValue(QStringLiteral(":id"), id);
            QVERIFY2(back.exec() && back.next(), qPrintable(back.lastError().text()));
            if (read.contains(QLatin1String(":value"))) {
                // The comparison gives 1 when equal and 0 when not. A NULL in the column makes it
                // NULL, which toInt() reads as 0, so that fails too.
                QVERIFY2(back.value(0).toInt() == 1,
                         qPrintable(QStringLiteral("%1, %2: %3").arg(QLatin1String(mode), QLatin1String(form),
                                                                     back.value(1).toString())));
            } else {
                // HEX() answers in capitals and toHex() in small letters: "ab?c" is 61623F63 on
                // the server and 61623f63 here.
                QCOMPARE(back.value(0).toByteArray(), stored.toHex().toUpper());
            }
        }
    }
}

// What has no literal gets no plain statement, which then goes bound.
void TestVSqlText::noLiteral_data()
{
    QTest::addColumn<QVariant>("value");
    // A null QVariant that still has a type. It differs from the empty text above, which does have
    // a literal.
    QTest::newRow("null text") << QVariant(QVariant::String);
    QTest::newRow("null number") << QVariant(QVariant::Int);
    QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity());
    QTest::newRow("a date") << QVariant(QDate(2024, 1, 1));
    QTest::newRow("a list") << QVariant(QStringList{ QStringLiteral("a") });
}

void TestVSqlText::noLiteral()
{
    QFETCH(QVariant, value);
    QCOMPARE(VSqlText::literal(value), QString());
    // One value without a literal empties the whole statement, rather than leaving a gap or the
    // placeholder in it.
    QCOMPARE(VSqlText::plain(QStringLiteral("SELECT :v"), { { QStringLiteral("v"), value } }), QString());
}

void TestVSqlText::placeholders_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("plain");

    QTest::newRow("each placeholder") << "INSERT INTO t (a, b) VALUES (:a, :b)" << "INSERT INTO t (a, b) VALUES (7, 1)";
    // The whole name has to be matched: replacing :a first would turn :ab into 7b.
    QTest::newRow("a name that begins another") << "SELECT :ab, :a" << "SELECT 2, 7";
    QTest::newRow("twice") << "SELECT :a + :a" << "SELECT 7 + 7";
    QTest::newRow("quoted parts stay") << "SELECT ':a', \":a\", `:a`, :a" << "SELECT ':a', \":a\", `:a`, 7";
    QTest::newRow("the id the exchange inserted") << "INSERT INTO o (m) VALUES (:last)"
                                                  << "INSERT INTO o (m) VALUES (LAST_INSERT_ID())";
    // The value ':a is the bytes 27, 3a and 61. As hexadecimal it brings no quote or colon into
    // the statement, and _utf8mb4 names the character set of those bytes.
    QTest::newRow("a text") << "SELECT :t" << "SELECT _utf8mb4 X'273a61'";
    QTest::newRow("a colon alone") << "SELECT 1 : 2" << "SELECT 1 : 2";
    // A placeholder without a value gives no statement at all.
    QTest::newRow("no value for a placeholder") << "SELECT :missing" << "";
}

void TestVSqlText::placeholders()
{
    QFETCH(QString, statement);
    QFETCH(QString, plain);
    // The names the rows above refer to. LastInsertId is a marker type that stands for a server
    // function instead of a value.
    const VSqlText::Values values = { { QStringLiteral("a"), 7 },
                                      { QStringLiteral("b"), true },
                                      { QStringLiteral("ab"), 2u },
                                      { QStringLiteral("t"), QStringLiteral("':a") },
                                      { QStringLiteral("last"), QVariant::fromValue(VSqlText::LastInsertId()) } };
    QCOMPARE(VSqlText::plain(statement, values), plain);
}

// The expected order of choice: plain if it is below the limit, else bound if that is below it,
// else too large. A negative plain size means there is no plain form, and a limit of 0 means it is
// not known.
void TestVSqlText::formAgainstLimit_data()
{
    QTest::addColumn<qint64>("plainBytes");
    QTest::addColumn<qint64>("boundBytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<VSqlText::Form>("form");

    // A data row's values must have exactly the column's type, so sizes are qint64 throughout; a
    // bare 300 would be an int.
    const qint64 mib = 1 << 20;
    QTest::newRow("small") << qint64(300) << qint64(200) << 16 * mib << VSqlText::Form::Plain;
    // Texts and covers go as hexadecimal: twice their size.
    QTest::newRow("700,000-byte cover at 1 MiB") << qint64(1400300) << qint64(700200) << mib << VSqlText::Form::Bound;
    // 2,097,452 bytes exceed the limit of 2,097,152, while the bound 1,048,776 fit.
    QTest::newRow("1 MiB cover at 2 MiB") << 2 * mib + 300 << mib + 200 << 2 * mib << VSqlText::Form::Bound;
    QTest::newRow("1 MiB cover at 16 MiB") << 2 * mib + 300 << mib + 200 << 16 * mib << VSqlText::Form::Plain;
    QTest::newRow("8.5 MB description at 16 MiB") << qint64(17000300) << qint64(8500200) << 16 * mib
                                                  << VSqlText::Form::Bound;
    QTest::newRow("larger than the limit either way") << 3 * mib << qint64(1500000) << mib << VSqlText::Form::TooLarge;
    QTest::newRow("just below the limit") << mib - 2 << mib << mib << VSqlText::Form::Plain;
    // A statement as large as the limit does not fit; it has to be smaller.
    QTest::newRow("at the limit") << mib << mib << mib << VSqlText::Form::TooLarge;
    QTest::newRow("no plain form") << qint64(-1) << qint64(200) << mib << VSqlText::Form::Bound;
    QTest::newRow("no plain form, too large") << qint64(-1) << 2 * mib << mib << VSqlText::Form::TooLarge;
    // Without a limit to compare with, even a 300-byte statement is not sent plain, and 20 MiB are
    // not called too large.
    QTest::newRow("limit not known") << qint64(300) << 20 * mib << qint64(0) << VSqlText::Form::Bound;
}

void TestVSqlText::formAgainstLimit()
{
    QFETCH(qint64, plainBytes);
    QFETCH(qint64, boundBytes);
    QFETCH(qint64, limit);
    QFETCH(VSqlText::Form, form);
    QCOMPARE(VSqlText::form(plainBytes, boundBytes, limit), form);
}

void TestVSqlText::packetLimitOfTheSession()
{
    VSqlDatabase connection = VSqlDatabase::database();
    QSqlQuery query(connection);
    QVERIFY(query.exec(QStringLiteral("SELECT @@SESSION.max_allowed_packet")) && query.next());
    QCOMPARE(VSqlText::packetLimit(connection), query.value(0).toLongLong());
    // 1024 is the smallest value the server accepts for this variable, so a 0 that means failure
    // cannot pass.
    QVERIFY(VSqlText::packetLimit(connection) >= 1024);

    // A connection that cannot ask says so.
    VSqlDatabase refused = VSqlDatabase::refused();
    QSqlError failure;
    // 0 is also what form() takes as a limit that is not known, and it then chooses the bound
    // form.
    QCOMPARE(VSqlText::packetLimit(refused, &failure), qint64(0));
}

// The server runs the statements of one exchange one after another and
// stops at the first that fails; each is read in turn, and one left unread
// never holds up the connection's next statement.
void TestVSqlText::exchangeReadStatementByStatement()
{
    VSqlDatabase connection = VSqlDatabase::database();
    QSqlQuery setup(connection);
    // bothFormsStoreAlike leaves this session in another mode.
    QVERIFY(setup.exec(QStringLiteral("SET SESSION sql_mode='STRICT_TRANS_TABLES'")));
    // A temporary table belongs to this session and goes when the connection closes. The unique
    // key on other provides the failures below.
    QVERIFY(setup.exec(QStringLiteral("CREATE TEMPORARY TABLE pair (id INT AUTO_INCREMENT PRIMARY KEY, "
                                      "other INT, UNIQUE KEY (other))")));
    const QString insert = QStringLiteral("INSERT INTO pair (other) VALUES (:other)");
    const auto statement = [&insert](const QVariant& other) {
        return VSqlText::plain(insert, { { QStringLiteral("other"), other } });
    };
    {
        // Each exchange lives in a block of its own, so it is gone before the next one uses the
        // same connection.
        VSqlText::Exchange both(connection);
        // The first row gets id 1 and other 100. LAST_INSERT_ID() then gives 1, so the second row
        // is id 2 with other 1.
        QVERIFY2(both.exec({ statement(100), statement(QVariant::fromValue(VSqlText::LastInsertId())) }),
                 qPrintable(both.query().lastError().text()));
        QCOMPARE(both.index(), 0);
        QCOMPARE(both.query().lastInsertId().toInt(), 1);
        QVERIFY2(both.next(), qPrintable(both.query().lastError().text()));
        QCOMPARE(both.index(), 1);
        QCOMPARE(both.query().lastInsertId().toInt(), 2);
        QVERIFY(!both.next());
    }
    {
        // The second statement breaks the unique key; the third never runs.
        VSqlText::Exchange broken(connection);
        // exec() answers for the first statement only: 5 is stored, and the duplicate 1 shows up
        // at next().
        QVERIFY(broken.exec({ statement(5), statement(1), statement(6) }));
        // next() is false both at the end and after a failure; lastError() tells which it was.
        QVERIFY(!broken.next());
        QVERIFY(VServerError::is(broken.query().lastError(), VServerError::ER_DUP_ENTRY));
        QVERIFY(!broken.next());
    }
    {
        // The first fails: nothing after it runs.
        VSqlText::Exchange refused(connection);
        QVERIFY(!refused.exec({ statement(1), statement(7) }));
        QVERIFY(VServerError::is(refused.query().lastError(), VServerError::ER_DUP_ENTRY));
    }
    {
        // Left unread.
        VSqlText::Exchange unread(connection);
        // exec() has read the first result only; the result of storing 9 is still waiting when the
        // block ends.
        QVERIFY(unread.exec({ statement(8), statement(9) }));
    }
    QSqlQuery after(connection);
    QVERIFY2(after.exec(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(id, ':', other) ORDER BY id) FROM pair"))
                 && after.next(),
             qPrintable(after.lastError().text()));
    // The second row names the first; the failed exchanges' ids are spent.
    QCOMPARE(after.value(0).toString().section(QLatin1Char(','), 0, 2), QStringLiteral("1:100,2:1,3:5"));
    // Four commas mean five rows, with other 100, 1, 5, 8 and 9. The 6 and 7 that followed a
    // failed statement are absent.
    QCOMPARE(after.value(0).toString().count(QLatin1Char(',')), 4);
    // The last statement of the unread exchange was carried out, although its result was not asked
    // for.
    QVERIFY(after.value(0).toString().endsWith(QLatin1String(":9")));
}

QTEST_MAIN(TestVSqlText)
#include "tst_vsqltext.moc"
