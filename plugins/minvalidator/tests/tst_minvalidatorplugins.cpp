/*
 * Runs four number validator plug-ins through Qt Test as loaded shared libraries, using the
 * plug-in interface and, for checksum and commonPrefix, calls by name through the meta-object.
 * initTestCase has to succeed first because it fills the map from which the later tests fetch a
 * plug-in by its type. The other tests are paired with a _data function whose rows carry input and
 * expected result, and Qt Test runs the test body once per row. The prefix tests also hold the EAN
 * plug-in against the slow pair-by-pair derivation in PrefixReference, on written-out lists and on
 * seeded random ones.
 */
#include "prefixreference.h"

#include "model/minvalidatorplugin.h"
#include "testpaths.h"

#include <QMap>
#include <QPluginLoader>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// The same text written with Arabic-Indic digits (U+0660..U+0669).
QString arabicIndic(const QString& text)
{
    // Works on a copy and replaces ASCII digits only, so hyphens and an X come through unchanged;
    // that is why "3-16-148410-X" later strips to a lone X.
    QString result = text;
    for (QChar& c : result) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(0x0660 + (c.unicode() - '0'));
    }
    return result;
}

}

class TestMinValidatorPlugins : public QObject
{
    Q_OBJECT

private:
    // Keyed by the text type() returns. The pointers are not owned here: nothing calls unload(),
    // so the libraries stay loaded until the process ends and the instances outlive the loaders
    // that produced them.
    QMap<QString, MINValidatorPlugin*> plugins;
    MINValidatorPlugin* plugin(const QString& type)
    {
        // value() gives null for an unknown key, and qFatal then ends the whole run before a test
        // can dereference the null pointer.
        MINValidatorPlugin* p = plugins.value(type);
        if (!p)
            qFatal("no plug-in of type %s", qPrintable(type));
        return p;
    }
    // The kind is the short name inside the file name, not the type text: "isbn" leads to
    // libisbncheck.so, whose plug-in reports the type "ISBN-10".
    static QString fileOf(const QString& kind)
    {
        return SorvTest::runtimePath("/plugins/minvalidator/lib%1check.so").arg(kind);
    }

private slots:
    void initTestCase();
    void identity_data();
    void identity();
    void strip_data();
    void strip();
    void isValid_data();
    void isValid();
    void validate_data();
    void validate();
    void mayType_data();
    void mayType();
    void checksum_data();
    void checksum();
    void canConvert_data();
    void canConvert();
    void convert_data();
    void convert();
    void commonPrefixPair_data();
    void commonPrefixPair();
    void commonPrefixes_data();
    void commonPrefixes();
    void minMaxPrefixes_data();
    void minMaxPrefixes();
    void prefixDerivationMatchesLiteral_data();
    void prefixDerivationMatchesLiteral();
};

void TestMinValidatorPlugins::initTestCase()
{
    // Loaded as files by interface id, the way the core library finds them.
    for (const QString kind : { "ean", "issn", "isbn", "upc" }) {
        QPluginLoader loader(fileOf(kind));
        QObject* instance = loader.instance();
        // A failed load leaves instance null, and the loader's error text becomes the failure
        // message. Qt Test runs no further test functions after a failure in initTestCase, so the
        // others can rely on a filled map.
        QVERIFY2(instance, qPrintable(loader.errorString()));
        MINValidatorPlugin* p = qobject_cast<MINValidatorPlugin*>(instance);
        QVERIFY(p);
        plugins.insert(p->type(), p);
    }
    // QMap returns its keys sorted, so the expected list is in alphabetical order, not in load
    // order. Two plug-ins with the same type would overwrite each other and leave fewer than four
    // keys, which fails here as well.
    QCOMPARE(plugins.keys(), QStringList({ "EAN", "ISBN-10", "ISSN", "UPC-A" }));
}

void TestMinValidatorPlugins::identity_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("className");
    QTest::newRow("ean") << "ean" << "EAN" << "EANValidator";
    QTest::newRow("issn") << "issn" << "ISSN" << "ISSNValidator";
    QTest::newRow("isbn") << "isbn" << "ISBN-10" << "ISBNValidator";
    QTest::newRow("upc") << "upc" << "UPC-A" << "UPCValidator";
}

void TestMinValidatorPlugins::identity()
{
    QFETCH(QString, kind);
    QFETCH(QString, type);
    QFETCH(QString, className);
    MINValidatorPlugin* p = plugin(type);
    QCOMPARE(p->type(), type);
    QCOMPARE(QString::fromLatin1(p->metaObject()->className()), className);
    // qt_metacast looks a name up and yields null if the object has neither a class nor an
    // interface id of that name, so these two lines check the Q_INTERFACES declaration and the
    // concrete class.
    QVERIFY(p->qt_metacast(MINValidatorPlugin_iid));
    QVERIFY(p->qt_metacast(className.toLatin1().constData()));
    QVERIFY(!p->description().isEmpty());
    // The protocol rows read these two properties from the loaded instance.
    QCOMPARE(p->property("name").toString(), type);
    QCOMPARE(p->property("description").toString(), p->description());
    // Pins the order of declaration too: description has to follow name directly, so another
    // Q_PROPERTY placed between them breaks this test.
    QCOMPARE(p->metaObject()->indexOfProperty("name") + 1, p->metaObject()->indexOfProperty("description"));

    // One instance per process: a second load hands out the same object.
    QPluginLoader again(fileOf(kind));
    QCOMPARE(qobject_cast<MINValidatorPlugin*>(again.instance()), p);

    // The map includes p itself. As its keys are unique, being equal by type has to coincide with
    // being the same object, and != has to say the opposite.
    for (MINValidatorPlugin* other : qAsConst(plugins)) {
        QCOMPARE(*p == *other, other == p);
        QCOMPARE(*p != *other, other != p);
    }
}

void TestMinValidatorPlugins::strip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("ean hyphens") << "EAN" << "978-3-16-148410-0" << "9783161484100";
    QTest::newRow("ean blanks") << "EAN" << " 978 3 16 148410 0 " << "9783161484100";
    QTest::newRow("ean full stops") << "EAN" << "978.3.16.148410.0" << "9783161484100";
    QTest::newRow("ean drops x") << "EAN" << "12x3X" << "123";
    QTest::newRow("ean no digits") << "EAN" << "abc" << "";
    QTest::newRow("ean arabic-indic") << "EAN" << arabicIndic("978-3-16-148410-0") << "";
    // U+0668 and U+FF13 are decimal digits in Unicode, yet only the ASCII digits 9, 7 and 1 may
    // survive. A digit test such as QChar::isDigit() would keep all five and fail this row.
    QTest::newRow("ean mixed digits") << "EAN" << QString("97") + QChar(0x0668) + QChar(0xFF13) + "1" << "971";
    QTest::newRow("issn keeps x") << "ISSN" << "2434-561x" << "2434561x";
    QTest::newRow("issn keeps X") << "ISSN" << "ISSN 2434-561X" << "2434561X";
    QTest::newRow("isbn") << "ISBN-10" << "3-16-148410-X" << "316148410X";
    QTest::newRow("isbn arabic-indic") << "ISBN-10" << arabicIndic("3-16-148410-X") << "X";
    QTest::newRow("upc drops x") << "UPC-A" << "0 36000 29145 X2" << "036000291452";
}

void TestMinValidatorPlugins::strip()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(plugin(type)->strip(text), stripped);
}

void TestMinValidatorPlugins::isValid_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("min");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ean13") << "EAN" << "9783161484100" << true;
    QTest::newRow("ean13 hyphens") << "EAN" << "978-3-16-148410-0" << true;
    QTest::newRow("ean13 blanks") << "EAN" << "978 3 16 148410 0" << true;
    QTest::newRow("ean13 tab and line break") << "EAN" << "978\t316148410\n0" << true;
    // Full stops make the number invalid although strip() removes them and validate() accepts the
    // same text, so separators are judged more strictly here than in completion.
    QTest::newRow("ean13 full stops") << "EAN" << "978.3.16.148410.0" << false;
    QTest::newRow("ean13 wrong check") << "EAN" << "9783161484101" << false;
    QTest::newRow("ean8") << "EAN" << "96385074" << true;
    QTest::newRow("ean8 wrong check") << "EAN" << "96385075" << false;
    QTest::newRow("ean 12 digits") << "EAN" << "978316148410" << false;
    QTest::newRow("ean 14 digits") << "EAN" << "97831614841000" << false;
    // Zeros would satisfy the modulo 10 arithmetic because their sum is 0, but EAN and UPC-A have
    // to refuse them. An ISBN-10 of zeros is accepted, as a row further down shows.
    QTest::newRow("ean13 zeros") << "EAN" << "0000000000000" << false;
    QTest::newRow("ean8 zeros") << "EAN" << "00000000" << false;
    QTest::newRow("ean arabic-indic") << "EAN" << arabicIndic("978-3-16-148410-0") << false;
    QTest::newRow("ean empty") << "EAN" << "" << false;
    QTest::newRow("issn") << "ISSN" << "0028-9604" << true;
    QTest::newRow("issn zero check") << "ISSN" << "10000070" << true;
    QTest::newRow("issn X") << "ISSN" << "2434-561X" << true;
    QTest::newRow("issn x") << "ISSN" << "2434-561x" << true;
    QTest::newRow("issn wrong check") << "ISSN" << "2434-5610" << false;
    // Counted as 0 the X would give the right check character.
    QTest::newRow("issn X in body") << "ISSN" << "X0289604" << false;
    QTest::newRow("issn 7") << "ISSN" << "0028960" << false;
    QTest::newRow("issn arabic-indic") << "ISSN" << arabicIndic("0028-9604") << false;
    QTest::newRow("isbn X") << "ISBN-10" << "316148410X" << true;
    QTest::newRow("isbn x") << "ISBN-10" << "316148410x" << true;
    QTest::newRow("isbn hyphens") << "ISBN-10" << "3-16-148410-X" << true;
    QTest::newRow("isbn wrong check") << "ISBN-10" << "3161484100" << false;
    // Here too, 7 is the check character that results when the X counts as 0, so the number has to
    // be refused for the place of the X and not for a wrong check.
    QTest::newRow("isbn X in body") << "ISBN-10" << "X161484107" << false;
    QTest::newRow("isbn zeros") << "ISBN-10" << "0000000000" << true;
    QTest::newRow("isbn 11") << "ISBN-10" << "316148410X0" << false;
    QTest::newRow("upc") << "UPC-A" << "036000291452" << true;
    QTest::newRow("upc blanks") << "UPC-A" << "0 36000 29145 2" << true;
    QTest::newRow("upc zero check") << "UPC-A" << "077777777770" << true;
    QTest::newRow("upc wrong check") << "UPC-A" << "036000291453" << false;
    QTest::newRow("upc zeros") << "UPC-A" << "000000000000" << false;
    QTest::newRow("upc X check") << "UPC-A" << "03600029145X" << false;
    QTest::newRow("upc 13") << "UPC-A" << "0036000291452" << false;
}

void TestMinValidatorPlugins::isValid()
{
    QFETCH(QString, type);
    QFETCH(QString, min);
    QFETCH(bool, valid);
    QCOMPARE(plugin(type)->isValid(min), valid);
    // Both questions must get the same answer; in the EAN, ISBN and ISSN validators isType()
    // simply forwards to isValid().
    QCOMPARE(plugin(type)->isType(min), valid);
}

void TestMinValidatorPlugins::validate_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("completed");
    QTest::newRow("ean valid") << "EAN" << "978-3-16-148410-0" << "9783161484100";
    QTest::newRow("ean full stops") << "EAN" << "978.3.16.148410.0" << "9783161484100";
    QTest::newRow("ean complete 12") << "EAN" << "978316148410" << "9783161484100";
    // At full length the last character is taken for a wrong check digit and replaced, whereas
    // twelve digits get one appended. This row and the one before therefore end in the same
    // number.
    QTest::newRow("ean correct 13") << "EAN" << "9783161484109" << "9783161484100";
    QTest::newRow("ean complete 7") << "EAN" << "9638507" << "96385074";
    QTest::newRow("ean correct 8") << "EAN" << "96385070" << "96385074";
    QTest::newRow("ean 14") << "EAN" << "97831614841000" << "";
    QTest::newRow("ean 11") << "EAN" << "97831614841" << "";
    // Nine digits lie between the two EAN forms: too many for a body of seven plus check digit and
    // too few for a body of twelve, so there is nothing to complete.
    QTest::newRow("ean 9") << "EAN" << "963850741" << "";
    QTest::newRow("ean zeros 13") << "EAN" << "0000000000000" << "";
    QTest::newRow("ean zeros 12") << "EAN" << "000000000000" << "";
    QTest::newRow("ean arabic-indic") << "EAN" << arabicIndic("978316148410") << "";
    QTest::newRow("issn complete") << "ISSN" << "0028960" << "00289604";
    QTest::newRow("issn correct") << "ISSN" << "0028-9605" << "00289604";
    QTest::newRow("issn complete X") << "ISSN" << "2434561" << "2434561X";
    // A number that is already valid keeps its lower-case x, while the check character calculated
    // for 2434561 in the row above is an upper-case X.
    QTest::newRow("issn x kept") << "ISSN" << "2434561x" << "2434561x";
    QTest::newRow("issn zero check") << "ISSN" << "1000007" << "10000070";
    QTest::newRow("issn X in body") << "ISSN" << "X028960" << "";
    QTest::newRow("issn 6") << "ISSN" << "002896" << "";
    QTest::newRow("isbn correct") << "ISBN-10" << "3161484100" << "316148410X";
    QTest::newRow("isbn complete") << "ISBN-10" << "3-16-148410" << "316148410X";
    QTest::newRow("isbn X in body") << "ISBN-10" << "X16148410" << "";
    QTest::newRow("isbn 8") << "ISBN-10" << "31614841" << "";
    QTest::newRow("upc complete") << "UPC-A" << "03600029145" << "036000291452";
    QTest::newRow("upc correct") << "UPC-A" << "036000291450" << "036000291452";
    QTest::newRow("upc zero check") << "UPC-A" << "07777777777" << "077777777770";
    QTest::newRow("upc zeros") << "UPC-A" << "000000000000" << "";
    QTest::newRow("upc zeros 11") << "UPC-A" << "00000000000" << "";
    QTest::newRow("upc 13") << "UPC-A" << "0036000291452" << "";
}

void TestMinValidatorPlugins::validate()
{
    QFETCH(QString, type);
    QFETCH(QString, min);
    QFETCH(QString, completed);
    QCOMPARE(plugin(type)->validate(min), completed);
}

void TestMinValidatorPlugins::mayType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("possible");
    QTest::newRow("ean empty") << "EAN" << "" << true;
    QTest::newRow("ean no digits") << "EAN" << "abc" << true;
    // Twelve digits are not yet a full EAN-13, so the zeros are not held against the text; once
    // the thirteenth digit is there, a zero body rules it out, as two rows below.
    QTest::newRow("ean 12 zeros") << "EAN" << "000000000000" << true;
    QTest::newRow("ean 13 wrong check") << "EAN" << "9783161484109" << true;
    QTest::newRow("ean 13 zero body") << "EAN" << "0000000000001" << false;
    QTest::newRow("ean 14") << "EAN" << "97831614841000" << false;
    // Nothing is left of Arabic-Indic digits after stripping, so this text is treated like the
    // empty one and stays possible, while the same fourteen digits in ASCII are refused.
    QTest::newRow("ean arabic-indic 14") << "EAN" << arabicIndic("97831614841000") << true;
    // With seven characters the leading X is still tolerated. At the full eight characters an X in
    // the body rules the text out, whereas a merely wrong check character does not.
    QTest::newRow("issn 7") << "ISSN" << "X02896X" << true;
    QTest::newRow("issn 8 wrong check") << "ISSN" << "0028-9605" << true;
    QTest::newRow("issn X in body") << "ISSN" << "X0289604" << false;
    QTest::newRow("issn 9") << "ISSN" << "002896041" << false;
    QTest::newRow("isbn 9") << "ISBN-10" << "123456789" << true;
    QTest::newRow("isbn 10") << "ISBN-10" << "3161484100" << true;
    QTest::newRow("isbn X in body") << "ISBN-10" << "X161484107" << false;
    QTest::newRow("isbn 11") << "ISBN-10" << "31614841000" << false;
    QTest::newRow("upc 11") << "UPC-A" << "00000000000" << true;
    QTest::newRow("upc 12 wrong check") << "UPC-A" << "036000291450" << true;
    QTest::newRow("upc zeros") << "UPC-A" << "000000000000" << false;
    QTest::newRow("upc 13") << "UPC-A" << "0036000291452" << false;
}

void TestMinValidatorPlugins::mayType()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(bool, possible);
    QCOMPARE(plugin(type)->mayType(text), possible);
}

void TestMinValidatorPlugins::checksum_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    // The return types differ: EAN and UPC-A give an int, with -1 for input they cannot use, while
    // ISBN-10 and ISSN give a QString that is then empty. The type held in the QVariant tells the
    // test which one to ask for.
    QTest::addColumn<QVariant>("check");
    QTest::newRow("ean8 body") << "EAN" << "9638507" << QVariant(4);
    // The eighth digit is cut off before the calculation, so the wrong 1 has no influence and the
    // result is the 4 that belongs to the body.
    QTest::newRow("ean8 full") << "EAN" << "96385071" << QVariant(4);
    QTest::newRow("ean13 body") << "EAN" << "978-316148410" << QVariant(0);
    QTest::newRow("ean13 full") << "EAN" << "9783161484107" << QVariant(0);
    QTest::newRow("ean zeros") << "EAN" << "000000000000" << QVariant(-1);
    QTest::newRow("ean 6") << "EAN" << "963850" << QVariant(-1);
    QTest::newRow("ean 9") << "EAN" << "963850741" << QVariant(-1);
    QTest::newRow("issn") << "ISSN" << "0028960" << QVariant("4");
    QTest::newRow("issn 11 gives 0") << "ISSN" << "1000007" << QVariant("0");
    QTest::newRow("issn 10 gives X") << "ISSN" << "2434-5610" << QVariant("X");
    QTest::newRow("issn 6") << "ISSN" << "243456" << QVariant(QString());
    QTest::newRow("isbn") << "ISBN-10" << "316148410" << QVariant("X");
    // With X as 0 the weighted sum is 128, and 128 % 11 is 7; counted as 10 it would be 138 and
    // give 6. checksum() does not refuse the X, which is left to isValid() and validate().
    QTest::newRow("isbn X in body counts 0") << "ISBN-10" << "X16148410" << QVariant("7");
    QTest::newRow("isbn 11") << "ISBN-10" << "31614841000" << QVariant(QString());
    QTest::newRow("upc") << "UPC-A" << "03600029145" << QVariant(2);
    QTest::newRow("upc zero check") << "UPC-A" << "077777777771" << QVariant(0);
    QTest::newRow("upc zeros") << "UPC-A" << "00000000000" << QVariant(-1);
}

void TestMinValidatorPlugins::checksum()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(QVariant, check);
    MINValidatorPlugin* p = plugin(type);
    if (check.userType() == QMetaType::Int) {
        // -2 is neither a check digit nor the -1 for unusable input, so a call that leaves result
        // untouched cannot pass by accident.
        int result = -2;
        QVERIFY(QMetaObject::invokeMethod(p, "checksum", Q_RETURN_ARG(int, result), Q_ARG(QString, text)));
        QCOMPARE(result, check.toInt());
    } else {
        QString result = QStringLiteral("unset");
        // Q_RETURN_ARG has to name the method's actual return type, otherwise invokeMethod returns
        // false; hence a branch of its own for the string results.
        QVERIFY(QMetaObject::invokeMethod(p, "checksum", Q_RETURN_ARG(QString, result), Q_ARG(QString, text)));
        QCOMPARE(result, check.toString());
    }
}

void TestMinValidatorPlugins::canConvert_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("ean") << "EAN" << QStringList({ "ISBN-10", "ISSN" });
    QTest::newRow("issn") << "ISSN" << QStringList({ "EAN" });
    QTest::newRow("isbn") << "ISBN-10" << QStringList({ "EAN" });
    QTest::newRow("upc") << "UPC-A" << QStringList({ "EAN" });
}

void TestMinValidatorPlugins::canConvert()
{
    QFETCH(QString, type);
    QFETCH(QStringList, targets);
    // Besides the four types the loop tries lower-case spellings and an empty name, which have to
    // be refused: names match case-sensitively, and no plug-in offers its own type as a target.
    for (const QString to : { "EAN", "ISSN", "ISBN-10", "UPC-A", "ean", "isbn-10", "" })
        QCOMPARE(plugin(type)->canConvert(to), targets.contains(to));
}

void TestMinValidatorPlugins::convert_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("toType");
    QTest::addColumn<QString>("converted");
    // converted is the raw result of convert(), whose check character can be missing or wrong;
    // completed is what the target's validate() makes of it. Both are empty where no conversion is
    // expected.
    QTest::addColumn<QString>("completed");
    // The ten characters after 978 are taken over, so the final 0 is still the EAN's check digit;
    // the ISBN plug-in then replaces it with X.
    QTest::newRow("ean 978 to isbn") << "EAN" << "978-3-16-148410-0" << "ISBN-10" << "3161484100" << "316148410X";
    // A 979 number has no ISBN-10: its digits would name another book.
    QTest::newRow("ean 979 to isbn") << "EAN" << "9790000000001" << "ISBN-10" << "" << "";
    QTest::newRow("ean 979 music to isbn") << "EAN" << "9791032305690" << "ISBN-10" << "" << "";
    QTest::newRow("ean 977 to isbn") << "EAN" << "9770028960006" << "ISBN-10" << "" << "";
    // The seven digits after 977 are the ISSN body 0028960. The following 00 and the EAN check
    // digit 6 are left out, and the ISSN plug-in adds its own check character 4.
    QTest::newRow("ean 977 to issn") << "EAN" << "9770028960006" << "ISSN" << "0028960" << "00289604";
    QTest::newRow("ean 978 to issn") << "EAN" << "9783161484100" << "ISSN" << "" << "";
    QTest::newRow("ean8 to isbn") << "EAN" << "96385074" << "ISBN-10" << "" << "";
    // The prefix 978 would fit, but the check digit is wrong, and convert() returns an empty
    // string for a number that is not valid.
    QTest::newRow("ean invalid") << "EAN" << "9783161484101" << "ISBN-10" << "" << "";
    QTest::newRow("ean to upc") << "EAN" << "0036000291452" << "UPC-A" << "" << "";
    QTest::newRow("issn to ean") << "ISSN" << "0028-9604" << "EAN" << "977002896000" << "9770028960006";
    QTest::newRow("issn x to ean") << "ISSN" << "2434-561x" << "EAN" << "977243456100" << "9772434561006";
    QTest::newRow("issn invalid") << "ISSN" << "0028-9605" << "EAN" << "" << "";
    QTest::newRow("issn to isbn") << "ISSN" << "0028-9604" << "ISBN-10" << "" << "";
    QTest::newRow("isbn to ean") << "ISBN-10" << "316148410X" << "EAN" << "978316148410" << "9783161484100";
    QTest::newRow("isbn invalid") << "ISBN-10" << "3161484100" << "EAN" << "" << "";
    // A zero goes in front and the check digit 2 is dropped. Completion brings the same 2 back,
    // because the leading zero adds nothing to the sum and the other digits keep their weights.
    QTest::newRow("upc to ean") << "UPC-A" << "036000291452" << "EAN" << "003600029145" << "0036000291452";
    QTest::newRow("upc to isbn") << "UPC-A" << "036000291452" << "ISBN-10" << "" << "";
}

void TestMinValidatorPlugins::convert()
{
    QFETCH(QString, type);
    QFETCH(QString, min);
    QFETCH(QString, toType);
    QFETCH(QString, converted);
    QFETCH(QString, completed);
    const QString result = plugin(type)->convert(min, toType);
    QCOMPARE(result, converted);
    if (!result.isEmpty()) {
        // The target plug-in adds or replaces the check character.
        QCOMPARE(plugin(toType)->validate(result), completed);
        QVERIFY(plugin(toType)->isValid(completed));
    }
}

void TestMinValidatorPlugins::commonPrefixPair_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("seven of different lengths") << "1234567" << "1234567890123" << "1234567";
    QTest::newRow("too short") << "123456" << "1234567890123" << "";
    // The two numbers agree in eleven characters, but the prefix is cut at nine.
    QTest::newRow("nine at most") << "4006381000011" << "4006381000028" << "400638100";
    QTest::newRow("eight") << "4006381220011" << "4006381230011" << "40063812";
    QTest::newRow("differ at seven") << "4006381000011" << "4006382000011" << "";
    QTest::newRow("equal ean8") << "96385074" << "96385074" << "96385074";
}

void TestMinValidatorPlugins::commonPrefixPair()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, prefix);
    // Some rows expect an empty prefix, so result starts with other text to show that the call has
    // really written it.
    QString result = QStringLiteral("unset");
    // commonPrefix is overloaded, and the argument types choose the form: two QStrings reach the
    // pair form, a single QStringList the one that searches a list.
    QVERIFY(QMetaObject::invokeMethod(plugin("EAN"), "commonPrefix", Q_RETURN_ARG(QString, result),
                                      Q_ARG(QString, a), Q_ARG(QString, b)));
    QCOMPARE(result, prefix);
    QCOMPARE(PrefixReference::commonPrefix(a, b), prefix);
}

void TestMinValidatorPlugins::commonPrefixes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("mins");
    QTest::addColumn<QStringList>("prefixes");
    const QStringList oneMaker = { "4006381000011", "4006381000028", "4006381550015", "4006381550022" };
    // The first pass finds 400638100 and 400638155, one for each pair. These two agree in exactly
    // seven characters, so the second pass replaces them with 4006381.
    QTest::newRow("merged in the second pass") << "EAN" << oneMaker << QStringList({ "4006381" });
    // 401234500 finds no partner in the second pass. Such leftovers are kept and follow the merged
    // prefixes.
    QTest::newRow("second maker behind")
        << "EAN" << (oneMaker + QStringList({ "4012345000011", "4012345000028" }))
        << QStringList({ "4006381", "401234500" });
    // 400638155555 shares seven characters with the first two entries, but those are gone once
    // their longer prefix 400638100 is taken. It is then left alone and missing from the result,
    // as is 600000000000.
    QTest::newRow("numbers without partner drop out")
        << "EAN"
        << QStringList({ "400638100001", "400638100002", "400638155555", "500000000001", "500000000002", "600000000000" })
        << QStringList({ "400638100", "500000000" });
    QTest::newRow("single") << "EAN" << QStringList({ "4006381333931" }) << QStringList();
    QTest::newRow("empty") << "EAN" << QStringList() << QStringList();
    QTest::newRow("differ within seven") << "EAN" << QStringList({ "4006381333931", "4006391333931" }) << QStringList();
    QTest::newRow("issn") << "ISSN" << QStringList({ "00289604", "00289604" }) << QStringList();
    QTest::newRow("isbn") << "ISBN-10" << QStringList({ "316148410X", "3161484111" }) << QStringList();
    QTest::newRow("upc") << "UPC-A" << QStringList({ "036000291452", "036000291469" }) << QStringList();
}

void TestMinValidatorPlugins::commonPrefixes()
{
    QFETCH(QString, type);
    QFETCH(QStringList, mins);
    QFETCH(QStringList, prefixes);
    QCOMPARE(plugin(type)->commonPrefixes(mins), prefixes);
    // The reference knows the EAN rules only. It would find shared prefixes in the ISSN, ISBN-10
    // and UPC-A rows, where the plug-ins have to return an empty list.
    if (type == QLatin1String("EAN"))
        QCOMPARE(PrefixReference::commonPrefixes(mins), prefixes);
}

void TestMinValidatorPlugins::minMaxPrefixes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QStringList>("prefixes");
    QTest::newRow("ean13") << "EAN" << "9783161484100" << QStringList({ "9783161", "978316148" });
    // Taken as passed: the core library strips before it asks.
    QTest::newRow("ean13 as typed") << "EAN" << "978-3-16-148410-0" << QStringList({ "978-3-1", "978-3-16-" });
    // The second entry asks for nine characters, but an EAN-8 has only eight, so it is the whole
    // number.
    QTest::newRow("ean8") << "EAN" << "96385074" << QStringList({ "9638507", "96385074" });
    QTest::newRow("issn") << "ISSN" << "00289604" << QStringList();
    QTest::newRow("isbn") << "ISBN-10" << "316148410X" << QStringList();
    QTest::newRow("upc") << "UPC-A" << "036000291452" << QStringList();
}

void TestMinValidatorPlugins::minMaxPrefixes()
{
    QFETCH(QString, type);
    QFETCH(QString, min);
    QFETCH(QStringList, prefixes);
    QCOMPARE(plugin(type)->minMaxPrefixes(min), prefixes);
}

void TestMinValidatorPlugins::prefixDerivationMatchesLiteral_data()
{
    QTest::addColumn<quint32>("seed");
    // alphabet is how many different digits occur, counted from 0, so 10 is the largest value that
    // still yields digits only. makers is the number of shared beginnings per round, and maxSize
    // the greatest length of a list.
    QTest::addColumn<int>("alphabet");
    QTest::addColumn<int>("makers");
    QTest::addColumn<int>("maxSize");
    // Few symbols and makers make long shared prefixes, duplicates and
    // entries without partner; free lengths bring texts shorter than 7.
    QTest::newRow("eans of few makers") << 1u << 10 << 4 << 60;
    QTest::newRow("eans of many makers") << 2u << 10 << 40 << 80;
    QTest::newRow("two symbols") << 3u << 2 << 3 << 40;
    QTest::newRow("three symbols") << 4u << 3 << 6 << 60;
}

void TestMinValidatorPlugins::prefixDerivationMatchesLiteral()
{
    QFETCH(quint32, seed);
    QFETCH(int, alphabet);
    QFETCH(int, makers);
    QFETCH(int, maxSize);
    // The seed comes from the row, so a run repeats the same lists and a mismatch can be
    // reproduced.
    QRandomGenerator random(seed);
    auto text = [&](int length) {
        QString s;
        for (int i = 0; i < length; ++i)
            s.append(QChar('0' + random.bounded(alphabet)));
        return s;
    };
    MINValidatorPlugin* ean = plugin("EAN");
    for (int round = 0; round < 300; ++round) {
        QStringList makerPrefixes;
        // bounded() excludes its upper limit, so a beginning has five to seven characters. Those
        // shorter than seven make a common prefix only if the random characters after them happen
        // to agree.
        for (int m = 0; m < makers; ++m)
            makerPrefixes.append(text(5 + random.bounded(3)));
        // The size runs from 0 to maxSize inclusive, which also covers empty lists and single
        // entries, where no prefix can come out.
        const int size = random.bounded(maxSize + 1);
        QStringList mins;
        for (int i = 0; i < size; ++i) {
            // About one entry in ten repeats an earlier one and one in ten is free text of 0 to 14
            // characters; the others begin like one of the makers. A repeat drawn while the list
            // is still empty becomes a maker number instead.
            const int form = random.bounded(10);
            if (form == 0 && !mins.isEmpty())
                mins.append(mins.at(random.bounded(mins.size())));
            else if (form == 1)
                mins.append(text(random.bounded(15)));
            else {
                const QString maker = makerPrefixes.at(random.bounded(makers));
                const int length = random.bounded(4) == 0 ? 8 : 13;
                // Appending length characters and then cutting guarantees the full length of 8 or
                // 13, however long the maker's beginning is.
                mins.append((maker + text(length)).left(length));
            }
        }
        const QStringList expected = PrefixReference::commonPrefixes(mins);
        // Compares the order of the prefixes as well as their text. QCOMPARE leaves the function
        // at the first mismatch, so a failing row reports one round and skips the rest.
        QCOMPARE(ean->commonPrefixes(mins), expected);
        QString first;
        QVERIFY(QMetaObject::invokeMethod(ean, "commonPrefix", Q_RETURN_ARG(QString, first), Q_ARG(QStringList, mins)));
        // The list form has to find the same first pair as the nested loops of the reference, and
        // an empty string when no pair shares seven characters.
        QCOMPARE(first, PrefixReference::commonPrefix(mins));
    }
}

// Starts the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMinValidatorPlugins)
#include "tst_minvalidatorplugins.moc"
