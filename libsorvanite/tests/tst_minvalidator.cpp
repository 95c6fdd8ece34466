/*
 * Checks MINValidator on detecting, completing, converting and grouping check-digit numbers, with
 * its plug-ins loaded from a runtime tree. initTestCase fills the plug-in directory, enters the
 * tree and builds the shared validator, in that order, because the default constructor scans below
 * the current directory. The table-driven cases call that validator with rows from their _data
 * slot, while cases about scanning, plug-in order, threads or unloading build validators of their
 * own. Plug-in instances are shared by the whole process, so a case that destroys them affects
 * whatever runs after it.
 */
#include <runtimetree.h>

#include "min/minvalidator.h"
#include "model/minvalidatorplugin.h"
#include <vmodulelistwidgetitem.h>
#include "model/vpluginloader.h"
#include "testpaths.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Each entry fills the %1 in lib%1check.so. The order here does not decide the load order: upc is
// linked before the foreign plug-in is added, yet it is scanned after it.
const char* const Kinds[] = { "ean", "isbn", "issn", "upc" };

// Maps ASCII digits to the Arabic-Indic block, whose ten digits are consecutive from U+0660, so
// '4' becomes U+0664. Separators stay as they are, which leaves the digits as the sole reason for
// a number to be refused.
QString arabicIndic(const QString& text)
{
    // The loop writes through references, so it works on a copy; QString detaches it on the first
    // write access and the caller's text stays unchanged.
    QString result = text;
    for (QChar& c : result) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(0x0660 + (c.unicode() - '0'));
    }
    return result;
}

}

// Runs in a runtime tree of its own: plugins/minvalidator holds links to the
// built validators, a plug-in of another interface and a text file.
class TestMinValidator : public QObject
{
    Q_OBJECT

private:
    // Declared before inRuntime and therefore destroyed after it, so the tree outlasts the scope
    // that made it the working directory.
    SorvTest::RuntimeTree runtime;
    // Held by pointer because the scope has to begin in initTestCase and last across all the test
    // functions, not just one block.
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> inRuntime;
    QString pluginDir;
    // Shared by the test functions and parented to the test object, which deletes it. A case that
    // needs other plug-ins or another directory must build its own instead of changing this one.
    MINValidator* validator = nullptr;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loading();
    void missingDirectory();
    void givenPlugins();
    void type_data();
    void type();
    void possibleTypes_data();
    void possibleTypes();
    void isValid_data();
    void isValid();
    void completion_data();
    void completion();
    void lineEdit_data();
    void lineEdit();
    void expectedCheck_data();
    void expectedCheck();
    void convert_data();
    void convert();
    void commonPrefixes_data();
    void commonPrefixes();
    void minMaxPrefixes_data();
    void minMaxPrefixes();
    void slotsByName();
    void threads();
    // Qt Test runs the slots in the order they are declared, so it is this position, not that of
    // the definition below, that makes it run last.
    void unloadPlugins();
};

void TestMinValidator::initTestCase()
{
    QVERIFY(runtime.isValid());
    pluginDir = runtime.path("plugins/minvalidator");
    for (const char* kind : Kinds) {
        const QString file = SorvTest::runtimePath("/plugins/minvalidator/lib%1check.so").arg(QLatin1String(kind));
        QVERIFY(!runtime.addPlugin(file, "plugins/minvalidator", SorvTest::RuntimeTree::Symlink).isEmpty());
    }
    // A loadable library with the wrong interface and, next, a file that is no library at all give
    // the scan its two kinds of failure. Both must show up in the load protocol without stopping
    // the files after them.
    QVERIFY(!runtime.addPlugin(SorvTest::testPluginPath("/minvalidator-other/libminvalidator_otherplugin.so"),
                               "plugins/minvalidator").isEmpty());
    QVERIFY(!runtime.addFile("plugins/minvalidator", "notes.txt", "not a library\n").isEmpty());

    // Has to precede the constructor call below: built from any other directory, the validator
    // would find no plug-ins and nearly every later case would fail.
    inRuntime.reset(new SorvTest::RuntimeTree::ChdirScope(runtime));
    QVERIFY(inRuntime->isValid());
    validator = new MINValidator(this);
}

void TestMinValidator::cleanupTestCase()
{
    // Leaves the tree before the members are destroyed. Resetting an empty pointer does nothing,
    // so this also works when initTestCase stopped before creating the scope.
    inRuntime.reset();
}

void TestMinValidator::loading()
{
    // Load order is the directory order, by name ignoring case.
    QCOMPARE(validator->supportedTypes(), QStringList({ "EAN", "ISBN-10", "ISSN", "UPC-A" }));
    // Type names are matched with case, although the directory order ignores it.
    QVERIFY(validator->isSupported("UPC-A"));
    QVERIFY(!validator->isSupported("upc-a"));
    QVERIFY(validator->descriptionToType("ISBN-10").startsWith("ISBN-10 - International Standard Book Number"));
    QCOMPARE(validator->descriptionToType("ISBN-13"), QString());

    MINValidator scan;
    // The rows belong to the caller, which is why they are deleted at the end. A file gets a row
    // whether or not it loaded.
    const QList<VModuleListWidgetItem*> rows = scan.loadProtocol();
    const QStringList files = { "libeancheck.so", "libisbncheck.so", "libissncheck.so",
                                "libminvalidator_otherplugin.so", "libupccheck.so", "notes.txt" };
    QCOMPARE(rows.size(), files.size());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i)->file(), pluginDir + '/' + files.at(i));
    // The empty names keep the indices in step with files: rows 3 and 5 are the refused ones, and
    // the loop below skips them.
    const QStringList names = { "EAN", "ISBN-10", "ISSN", QString(), "UPC-A", QString() };
    for (int i : { 0, 1, 2, 4 }) {
        QVERIFY(rows.at(i)->status());
        QCOMPARE(rows.at(i)->name(), names.at(i));
        QCOMPARE(rows.at(i)->errorMessage(), QString());
    }
    // Refused by interface id, although its "name" property says "EAN".
    const QString other = rows.at(3)->file();
    QVERIFY(!rows.at(3)->status());
    QCOMPARE(rows.at(3)->name(), QString());
    QCOMPARE(rows.at(3)->errorMessage(), QStringLiteral("Could not load %1!\n(Plugin is not of specified type!)").arg(other));
    const QString notes = rows.at(5)->file();
    QVERIFY(!rows.at(5)->status());
    // The middle of the message comes from the system's library loader and differs between
    // platforms, so just the fixed start and the file name at the end are compared.
    QVERIFY(rows.at(5)->errorMessage().startsWith(QStringLiteral("While loading %1 an error occured:\n").arg(notes)));
    QVERIFY(rows.at(5)->errorMessage().endsWith(QStringLiteral(" %1\n").arg(notes)));
    qDeleteAll(rows);
}

void TestMinValidator::missingDirectory()
{
    QTemporaryDir empty;
    // Declared outside the block so that the validator outlives the directory change. Only its
    // construction has to happen in the empty directory; the checks then run after leaving it and
    // show that later calls do not scan again.
    std::unique_ptr<MINValidator> scanned;
    {
        SorvTest::RuntimeTree::ChdirScope inEmpty(empty.path());
        QVERIFY(inEmpty.isValid());
        scanned.reset(new MINValidator);
    }
    MINValidator& none = *scanned;

    QVERIFY(none.supportedTypes().isEmpty());
    QVERIFY(none.loadProtocol().isEmpty());
    QCOMPARE(none.type("9783161484100"), QString());
    QVERIFY(none.possibleTypes("123").isEmpty());
    QCOMPARE(none.validate("978316148410", "EAN"), QString());
    QCOMPARE(none.convert("316148410X", "EAN", "ISBN-10"), QString());
    QVERIFY(none.commonPrefixes({ "4006381333931", "4006381333948" }, "EAN").isEmpty());
    QString input = "123";
    int pos = 3;
    // This overload is the QValidator one for line edits and returns a state; the one above takes
    // a type name and returns the completed number. With no plug-in even a short prefix such as
    // 123 is Invalid, not Intermediate, as no type could still accept it.
    QCOMPARE(none.validate(input, pos), QValidator::Invalid);
    none.fixup(input);
    QCOMPARE(input, QStringLiteral("123"));
}

void TestMinValidator::givenPlugins()
{
    QList<VModuleListWidgetItem*> rows;
    // Yields the plug-ins in directory order without the refused files, so index 0 is EAN and
    // index 2 is ISSN. They are not deleted here, because the shared validator goes on using the
    // same instances.
    const QList<MINValidatorPlugin*> loaded = VPluginLoader<MINValidatorPlugin>::loadPlugins(pluginDir, rows);
    qDeleteAll(rows);
    QCOMPARE(loaded.size(), 4);
    MINValidatorPlugin* ean = loaded.at(0);
    MINValidatorPlugin* issn = loaded.at(2);
    QCOMPARE(ean->type(), QStringLiteral("EAN"));
    QCOMPARE(issn->type(), QStringLiteral("ISSN"));

    // 10000038 is a valid EAN-8 and a valid ISSN: the first plug-in wins.
    MINValidator issnFirst({ issn, ean, issn });
    QVERIFY(issnFirst.loadProtocol().isEmpty());
    QCOMPARE(issnFirst.supportedTypes(), QStringList({ "ISSN", "EAN" }));
    QCOMPARE(issnFirst.type("10000038"), QStringLiteral("ISSN"));
    QCOMPARE(issnFirst.possibleTypes("123"), QStringList({ "ISSN", "EAN", "ISSN" }));
    QCOMPARE(validator->type("10000038"), QStringLiteral("EAN"));
}

void TestMinValidator::type_data()
{
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("type");
    // What strip returns. It removes separators only from a number whose type was recognised; for
    // the others it gives an empty string, not the bare digits.
    QTest::addColumn<QString>("stripped");
    QTest::newRow("ean13 hyphens") << "978-3-16-148410-0" << "EAN" << "9783161484100";
    QTest::newRow("ean13 blanks") << " 978 3 16 148410 0 " << "EAN" << "9783161484100";
    QTest::newRow("ean13 wrong check") << "978-3-16-148410-1" << "" << "";
    QTest::newRow("issn") << "0028-9604" << "ISSN" << "00289604";
    // A lower-case x is accepted as the check digit and kept as typed, so callers comparing
    // stripped numbers can meet both cases.
    QTest::newRow("isbn lower x") << "3-16-148410-x" << "ISBN-10" << "316148410x";
    QTest::newRow("upc") << "0 36000 29145 2" << "UPC-A" << "036000291452";
    QTest::newRow("arabic-indic ean") << arabicIndic("978-3-16-148410-0") << "" << "";
    QTest::newRow("arabic-indic issn") << arabicIndic("0028-9604") << "" << "";
    QTest::newRow("too short") << "123" << "" << "";
}

void TestMinValidator::type()
{
    QFETCH(QString, min);
    QFETCH(QString, type);
    QFETCH(QString, stripped);
    QCOMPARE(validator->type(min), type);
    QCOMPARE(validator->strip(min), stripped);
}

void TestMinValidator::possibleTypes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("types");
    QTest::newRow("three digits") << "123" << QStringList({ "EAN", "ISBN-10", "ISSN", "UPC-A" });
    // Empty text rules nothing out, so each type remains possible.
    QTest::newRow("empty") << "" << QStringList({ "EAN", "ISBN-10", "ISSN", "UPC-A" });
    QTest::newRow("isbn with X") << "316148410X" << QStringList({ "EAN", "ISBN-10", "UPC-A" });
    // possibleTypes asks what the text could still become, not whether it is valid: thirteen
    // characters leave EAN alone, and the wrong check digit does not exclude it.
    QTest::newRow("ean13 wrong check") << "9783161484109" << QStringList({ "EAN" });
    QTest::newRow("fourteen digits") << "97831614841000" << QStringList();
}

void TestMinValidator::possibleTypes()
{
    QFETCH(QString, text);
    QFETCH(QStringList, types);
    QCOMPARE(validator->possibleTypes(text), types);
}

void TestMinValidator::isValid_data()
{
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("valid");
    // An empty type means that the validator detects it; a given type must match exactly and is
    // not replaced by a detected one.
    QTest::newRow("detected ean") << "978-3-16-148410-0" << "" << true;
    QTest::newRow("named ean") << "978-3-16-148410-0" << "EAN" << true;
    QTest::newRow("other type") << "9783161484100" << "ISBN-10" << false;
    QTest::newRow("type names are exact") << "9783161484100" << "ean" << false;
    QTest::newRow("unknown type") << "9783161484100" << "ISMN" << false;
    QTest::newRow("wrong check") << "9783161484101" << "" << false;
}

void TestMinValidator::isValid()
{
    QFETCH(QString, min);
    QFETCH(QString, type);
    QFETCH(bool, valid);
    QCOMPARE(validator->isValid(min, type), valid);
}

void TestMinValidator::completion_data()
{
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("completed");
    // With a single candidate the last digit is recomputed even if one is present: 978316148410
    // weighted 1, 3, 1, 3 and so on sums to 100, so the 9 becomes 0.
    QTest::newRow("one possible type") << "9783161484109" << "" << "9783161484100";
    QTest::newRow("four possible types") << "123" << "" << "";
    // Twelve digits could be an EAN-13 body or a UPC-A.
    QTest::newRow("two possible types") << "978316148410" << "" << "";
    QTest::newRow("named ean") << "978316148410" << "EAN" << "9783161484100";
    // A full-length number keeps its length. UPC-A takes the first eleven digits, weighted 3, 1, 3
    // and so on, for a sum of 108, so the final 0 is replaced by 2. As an EAN the same text gains
    // a thirteenth digit instead.
    QTest::newRow("named upc") << "978316148410" << "UPC-A" << "978316148412";
    QTest::newRow("named issn") << "0028960" << "ISSN" << "00289604";
    QTest::newRow("unknown type") << "978316148410" << "ISMN" << "";
    QTest::newRow("no possible type") << "97831614841000" << "" << "";
}

void TestMinValidator::completion()
{
    QFETCH(QString, min);
    QFETCH(QString, type);
    QFETCH(QString, completed);
    QCOMPARE(validator->validate(min, type), completed);
}

void TestMinValidator::lineEdit_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("fixed");
    QTest::newRow("valid ean13") << "9783161484100" << int(QValidator::Acceptable) << "9783161484100";
    // A wrong check digit is the user's to correct: it usually means another
    // digit was mistyped, and a "corrected" number is a different one.
    QTest::newRow("wrong check digit") << "9783161484109" << int(QValidator::Intermediate) << "9783161484109";
    QTest::newRow("wrong isbn check digit") << "3161484101" << int(QValidator::Intermediate) << "3161484101";
    // Twelve digits are an EAN-13 without its check digit, or a UPC-A with a
    // wrong one: completing wins.
    QTest::newRow("ean lacks its check digit") << "978316148410" << int(QValidator::Intermediate) << "9783161484100";
    // The weighted sum of the nine digits, with weights 10 down to 2, is 177. That leaves 1 modulo
    // 11, so the check value is 10, written X.
    QTest::newRow("isbn lacks its check digit") << "316148410" << int(QValidator::Intermediate) << "316148410X";
    QTest::newRow("three digits") << "123" << int(QValidator::Intermediate) << "123";
    QTest::newRow("fourteen digits") << "97831614841000" << int(QValidator::Invalid) << "97831614841000";
    QTest::newRow("valid isbn") << "316148410x" << int(QValidator::Acceptable) << "316148410x";
}

void TestMinValidator::lineEdit()
{
    QFETCH(QString, input);
    QFETCH(int, state);
    QFETCH(QString, fixed);
    QString text = input;
    // Placed inside the text so that a moved cursor would show. validate may only judge: it has to
    // leave both text and cursor alone, since changing the input is left to fixup.
    int pos = 2;
    QCOMPARE(int(validator->validate(text, pos)), state);
    QCOMPARE(text, input);
    QCOMPARE(pos, 2);
    validator->fixup(text);
    QCOMPARE(text, fixed);
}

void TestMinValidator::expectedCheck_data()
{
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected");
    QTest::newRow("right ean") << "9783161484100" << "" << "";
    QTest::newRow("wrong ean") << "978-3-16-148410-9" << "" << "0";
    QTest::newRow("wrong isbn") << "3161484101" << "" << "X";
    // Twelve digits are read as an unfinished EAN first, so no digit is called wrong and the
    // result is empty. Naming UPC-A, as in the next row, makes the same text a complete number
    // with a wrong last digit.
    QTest::newRow("lacks its check digit") << "978316148410" << "" << "";
    QTest::newRow("wrong as the named upc") << "978316148410" << "UPC-A" << "2";
    QTest::newRow("not of the named type") << "9783161484109" << "ISBN-10" << "";
    QTest::newRow("unknown type") << "9783161484109" << "ISMN" << "";
    QTest::newRow("too short for any type") << "123" << "" << "";
    // Wrong as an EAN-8 (0) and as an ISSN (9): the type loaded first answers.
    QTest::newRow("wrong for two types") << "12345678" << "" << "0";
}

void TestMinValidator::expectedCheck()
{
    QFETCH(QString, min);
    QFETCH(QString, type);
    // QTEST compares the result with the data column named in its second argument, so that column
    // needs no QFETCH.
    QTEST(validator->expectedCheck(min, type), "expected");
}

void TestMinValidator::convert_data()
{
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("toType");
    QTest::addColumn<QString>("fromType");
    QTest::addColumn<QString>("converted");
    QTest::newRow("ean to isbn") << "9783161484100" << "ISBN-10" << "" << "316148410X";
    QTest::newRow("typed ean to isbn") << "978-3-16-148410-0" << "ISBN-10" << "EAN" << "316148410X";
    // An ISBN-10 can be taken only from an EAN starting with 978. This number is a valid EAN, so
    // the prefix alone is what prevents the conversion.
    QTest::newRow("979 ean has no isbn") << "9790000000001" << "ISBN-10" << "" << "";
    // The seven digits after 977 are the ISSN body, and its check digit is computed anew: 0028960
    // sums to 106 with weights 8 down to 2, which is 7 modulo 11 and gives 4. The way back fills
    // the two digits after the body with 00.
    QTest::newRow("ean to issn") << "9770028960006" << "ISSN" << "" << "00289604";
    // The pair works in one direction only: a UPC-A becomes an EAN by a leading 0, as tested
    // below, but the EAN is not turned back.
    QTest::newRow("ean to upc") << "0036000291452" << "UPC-A" << "" << "";
    QTest::newRow("issn to ean") << "0028-9604" << "EAN" << "" << "9770028960006";
    QTest::newRow("isbn to ean") << "316148410X" << "EAN" << "" << "9783161484100";
    QTest::newRow("upc to ean") << "036000291452" << "EAN" << "" << "0036000291452";
    QTest::newRow("empty target") << "9783161484100" << "" << "" << "";
    QTest::newRow("no type") << "123" << "EAN" << "" << "";
    QTest::newRow("invalid for the given type") << "3161484100" << "EAN" << "ISBN-10" << "";
    QTest::newRow("source cannot convert") << "9783161484100" << "ISBN-10" << "ISSN" << "";
}

void TestMinValidator::convert()
{
    QFETCH(QString, min);
    QFETCH(QString, toType);
    QFETCH(QString, fromType);
    QFETCH(QString, converted);
    QCOMPARE(validator->convert(min, toType, fromType), converted);
}

void TestMinValidator::commonPrefixes_data()
{
    QTest::addColumn<QStringList>("mins");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("prefixes");
    // The two numbers share eleven leading digits, but the prefix ends after nine, the length of
    // the longer bound in minMaxPrefixes_data.
    QTest::newRow("two eans") << QStringList({ "4006381333931", "4006381333948" }) << "" << QStringList({ "400638133" });
    QTest::newRow("stripped before") << QStringList({ "4-006381-33393-1", "4 006381 33394 8" }) << ""
                                     << QStringList({ "400638133" });
    QTest::newRow("one ean") << QStringList({ "4006381333931" }) << "" << QStringList();
    // Both entries are the same number once the hyphen is gone, and a prefix needs at least two
    // different numbers.
    QTest::newRow("one ean twice as typed") << QStringList({ "4006381333931", "400-6381333931" }) << ""
                                            << QStringList();
    QTest::newRow("ean and isbn") << QStringList({ "4006381333931", "316148410X" }) << "" << QStringList();
    // Without a named type, an invalid entry before the first recognised one is passed over. Once
    // a type has been found, an invalid entry empties the whole result, as the next row shows;
    // naming the type makes such entries be dropped wherever they stand.
    QTest::newRow("wrong check first") << QStringList({ "4006381333932", "4006381333931", "4006381333948" }) << ""
                                       << QStringList({ "400638133" });
    QTest::newRow("wrong check later") << QStringList({ "4006381333931", "4006381333932", "4006381333948" }) << ""
                                       << QStringList();
    QTest::newRow("nothing typed") << QStringList({ "123", "456" }) << "" << QStringList();
    QTest::newRow("named type drops invalid")
        << QStringList({ "4006381333931", "junk", "4006381333932", "4006381333948" }) << "EAN"
        << QStringList({ "400638133" });
    QTest::newRow("isbns") << QStringList({ "316148410X", "0-306-40615-2" }) << "" << QStringList();
    QTest::newRow("unknown type") << QStringList({ "4006381333931", "4006381333948" }) << "ISMN" << QStringList();
}

void TestMinValidator::commonPrefixes()
{
    QFETCH(QStringList, mins);
    QFETCH(QString, type);
    QFETCH(QStringList, prefixes);
    QCOMPARE(validator->commonPrefixes(mins, type), prefixes);
}

void TestMinValidator::minMaxPrefixes_data()
{
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("prefixes");
    // The bounds are the shortest and the longest prefix, seven and nine digits here, in that
    // order. A number that is invalid or not an EAN gives an empty list.
    QTest::newRow("ean13") << "9783161484100" << "" << QStringList({ "9783161", "978316148" });
    // Compared with stored digits, so the separators must not reach the bounds.
    QTest::newRow("ean13 as typed") << "978-3-16-148410-0" << "" << QStringList({ "9783161", "978316148" });
    QTest::newRow("named ean") << "978 3 16 148410 0" << "EAN" << QStringList({ "9783161", "978316148" });
    QTest::newRow("invalid") << "9783161484101" << "" << QStringList();
    QTest::newRow("issn") << "0028-9604" << "" << QStringList();
    QTest::newRow("invalid for the type") << "9783161484100" << "ISBN-10" << QStringList();
}

void TestMinValidator::minMaxPrefixes()
{
    QFETCH(QString, min);
    QFETCH(QString, type);
    QFETCH(QStringList, prefixes);
    QCOMPARE(validator->minMaxPrefixes(min, type), prefixes);
}

void TestMinValidator::slotsByName()
{
    // The short forms are slots of their own, reachable by signal.
    QString converted;
    // A return value needs a direct call. The default connection type makes one here, because the
    // validator lives in the calling thread.
    QVERIFY(QMetaObject::invokeMethod(validator, "convert", Q_RETURN_ARG(QString, converted),
                                      Q_ARG(QString, "316148410X"), Q_ARG(QString, "EAN")));
    QCOMPARE(converted, QStringLiteral("9783161484100"));
    QStringList prefixes;
    QVERIFY(QMetaObject::invokeMethod(validator, "minMaxPrefixes", Q_RETURN_ARG(QStringList, prefixes),
                                      Q_ARG(QString, "978-3-16-148410-0")));
    QCOMPARE(prefixes, QStringList({ "9783161", "978316148" }));
    // indexOfSlot expects the normalised signature, without spaces, const or references. The -1
    // below shows that validate has no short form: the type must be passed.
    QVERIFY(validator->metaObject()->indexOfSlot("validate(QString,QString)") >= 0);
    QCOMPARE(validator->metaObject()->indexOfSlot("validate(QString)"), -1);
}

void TestMinValidator::threads()
{
    // The prefix check builds its own validator on a worker thread while the
    // GUI thread uses the same plug-in instances.
    QRandomGenerator random(5);
    QStringList eans;
    for (int i = 0; i < 5000; ++i) {
        const QString maker = QStringList({ "4006381", "4012345", "9783161" }).at(random.bounded(3));
        // Seven maker digits and five padded ones form the twelve-digit body, and validate adds
        // the check digit: 4006381 and 42 give 400638100042, then 4006381000420. Without the
        // padding a small number would make the body too short.
        eans.append(validator->validate(maker + QString::number(random.bounded(100000)).rightJustified(5, '0'), "EAN"));
    }
    const QStringList expected = validator->commonPrefixes(eans);
    QVERIFY(!expected.isEmpty());

    // Sized before any thread starts, so that each worker writes to an element of its own and the
    // vector never grows meanwhile. The list of numbers is shared too, but only read.
    QVector<QStringList> results(4);
    QList<QThread*> workers;
    for (int t = 0; t < results.size(); ++t) {
        // t is captured by value because the loop goes on changing it while the worker runs.
        workers.append(QThread::create([&eans, &results, t] {
            MINValidator own;
            for (int round = 0; round < 5; ++round)
                results[t] = own.commonPrefixes(eans);
        }));
        workers.last()->start();
    }
    for (int round = 0; round < 5; ++round)
        QCOMPARE(validator->commonPrefixes(eans), expected);
    for (QThread* worker : qAsConst(workers)) {
        // Results may be read only after the wait, which ensures that the worker has finished
        // writing. QThread::create leaves the thread object to the caller, hence the delete.
        QVERIFY(worker->wait(60000));
        delete worker;
    }
    for (const QStringList& result : qAsConst(results))
        QCOMPARE(result, expected);
}

void TestMinValidator::unloadPlugins()
{
    // Deletes process-wide instances: stays the last test.
    MINValidator doomed;
    doomed.unloadPlugins();
    // The names stay listed after unloading, while type and isSupported answer as if there were no
    // plug-in. supportedTypes is therefore no sign that a type can still be used; ask isSupported.
    QCOMPARE(doomed.supportedTypes(), QStringList({ "EAN", "ISBN-10", "ISSN", "UPC-A" }));
    QCOMPARE(doomed.type("9783161484100"), QString());
    QVERIFY(!doomed.isSupported("EAN"));
    const QList<VModuleListWidgetItem*> rows = doomed.loadProtocol();
    // Rows of the unloaded plug-ins leave the protocol, and those of the two refused files remain.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(QFileInfo(rows.at(0)->file()).fileName(), QStringLiteral("libminvalidator_otherplugin.so"));
    QCOMPARE(QFileInfo(rows.at(1)->file()).fileName(), QStringLiteral("notes.txt"));
    qDeleteAll(rows);

    // The next scan creates the instances anew.
    MINValidator fresh;
    QCOMPARE(fresh.type("9783161484100"), QStringLiteral("EAN"));
}

QTEST_MAIN(TestMinValidator)
#include "tst_minvalidator.moc"
