#include "min/minvalidator.h"
#include "model/minvalidatorplugin.h"
#include "testpaths.h"
#include <prefixreference.h>

#include <QDir>
#include <QPluginLoader>
#include <QRandomGenerator>
#include <QtTest>

namespace {

QString eanCheckDigit(const QString& body)
{
    int sum = 0;
    int weight = 3;
    for (int i = body.size() - 1; i >= 0; --i) {
        sum += (body.at(i).unicode() - '0') * weight;
        weight = 4 - weight;
    }
    return QString::number((10 - sum % 10) % 10);
}

// EAN-13s of five manufacturers with 7-digit company prefixes, in random
// order. "random": item numbers drawn at random; "sequential": each maker
// numbers its items from 0 up, so neighbours share 8 or 9 digits;
// "singles": as sequential, but every second number is the only one of its
// maker (the case where a pair-by-pair walk rescans the list for each prefix).
QStringList eansOfFewMakers(const QString& kind, int count, quint32 seed)
{
    const QStringList makers = { "4006381", "4012345", "9783161", "5000112", "8711327" };
    QRandomGenerator random(seed);
    QVector<int> next(makers.size(), 0);
    QStringList eans;
    eans.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int maker = random.bounded(makers.size());
        QString body;
        if (kind == QLatin1String("singles") && i % 2 == 1)
            body = QString::number(1000000 + random.bounded(8999999))
                 + QString::number(random.bounded(100000)).rightJustified(5, QLatin1Char('0'));
        else if (kind == QLatin1String("random"))
            body = makers.at(maker) + QString::number(random.bounded(100000)).rightJustified(5, QLatin1Char('0'));
        else
            body = makers.at(maker) + QString::number(next[maker]++).rightJustified(5, QLatin1Char('0'));
        eans.append(body + eanCheckDigit(body));
    }
    // Stored order is not numbering order.
    for (int i = eans.size() - 1; i > 0; --i)
        eans.swapItemsAt(i, random.bounded(i + 1));
    return eans;
}

// What a search field sees: complete and incomplete numbers of every type.
QStringList mixedNumbers(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QStringList numbers;
    numbers.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString body = QStringLiteral("978");
        for (int d = 0; d < 9; ++d)
            body += QChar('0' + random.bounded(10));
        switch (i % 5) {
        case 0: numbers.append(body + eanCheckDigit(body)); break;
        case 1: numbers.append(body); break;
        case 2: numbers.append(body + QLatin1Char('7')); break;
        case 3: numbers.append(body.mid(3, 3) + QLatin1Char('-') + body.mid(6, 6) + QLatin1Char('X')); break;
        default: numbers.append(body.left(4) + QLatin1Char('-') + body.mid(4, 3)); break;
        }
    }
    return numbers;
}

}

class BenchMinValidator : public QObject
{
    Q_OBJECT

private:
    MINValidator* validator = nullptr;
    MINValidatorPlugin* ean = nullptr;

    static void addSizes(int largest)
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        for (const char* kind : { "random", "sequential", "singles" }) {
            for (int count = 1000; count <= largest; count *= 10)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(kind).arg(count))) << kind << count;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(SorvTest::runtimePath()));
        validator = new MINValidator(this);
        QVERIFY(validator->isSupported("EAN"));
        QPluginLoader loader(SorvTest::runtimePath("/plugins/minvalidator/libeancheck.so"));
        ean = qobject_cast<MINValidatorPlugin*>(loader.instance());
        QVERIFY(ean);
    }

    // The prefix check's entry point: type derivation, cleaning, derivation.
    void commonPrefixes_data() { addSizes(100000); }
    void commonPrefixes()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        const QStringList eans = eansOfFewMakers(kind, count, 7);
        QStringList prefixes;
        QBENCHMARK {
            prefixes = validator->commonPrefixes(eans);
        }
        QVERIFY(!prefixes.isEmpty());
    }

    // The derivation alone, on a cleaned list.
    void pluginCommonPrefixes_data() { addSizes(100000); }
    void pluginCommonPrefixes()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QStringList eans = eansOfFewMakers(kind, count, 7);
        eans.removeDuplicates();
        QStringList prefixes;
        QBENCHMARK {
            prefixes = ean->commonPrefixes(eans);
        }
        QVERIFY(!prefixes.isEmpty());
    }

    // The pair-by-pair walk for comparison; 100000 would take hours.
    void literalCommonPrefixes_data() { addSizes(10000); }
    void literalCommonPrefixes()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QStringList eans = eansOfFewMakers(kind, count, 7);
        eans.removeDuplicates();
        QStringList prefixes;
        QBENCHMARK_ONCE {
            prefixes = PrefixReference::commonPrefixes(eans);
        }
        QCOMPARE(prefixes, ean->commonPrefixes(eans));
    }

    // Completion without a type, as the line edit's fixup does it.
    void validate()
    {
        const QStringList numbers = mixedNumbers(100000, 11);
        int completed = 0;
        QBENCHMARK {
            completed = 0;
            for (const QString& number : numbers)
                completed += validator->validate(number, QString()).isEmpty() ? 0 : 1;
        }
        QVERIFY(completed > 0);
    }

    // The line-edit state of every number.
    void lineEditState()
    {
        const QStringList numbers = mixedNumbers(100000, 11);
        int acceptable = 0;
        QBENCHMARK {
            acceptable = 0;
            for (QString number : numbers) {
                int pos = 0;
                acceptable += validator->validate(number, pos) == QValidator::Acceptable ? 1 : 0;
            }
        }
        QVERIFY(acceptable > 0);
    }
};

QTEST_GUILESS_MAIN(BenchMinValidator)
#include "bench_minvalidator.moc"
