// Every fallback icon the core and the application name is in the resources,
// so that a desktop without an icon theme still shows a picture on every
// icon-only button.

#include "model/buydata.h"

#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

class TestIconResources : public QObject
{
    Q_OBJECT

private slots:
    void namedIconsExist();
};

void TestIconResources::namedIconsExist()
{
    const QRegularExpression named(QStringLiteral(":/icons/[A-Za-z0-9_.-]+"));
    QSet<QString> icons;
    for (const char* folder : { "libsorvanite", "sorvanite" }) {
        QDirIterator files(QStringLiteral(SORV_SOURCE_DIR "/") + QLatin1String(folder),
                           { QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui") }, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.contains(QLatin1String("/tests/")))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            auto matches = named.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext())
                icons.insert(matches.next().captured(0));
        }
    }
    QVERIFY2(icons.contains(QStringLiteral(":/icons/filefind.png")), "the scan found none of the known names");
    // Uses the core library, so that it is loaded and its resources registered.
    QVERIFY(!BuyData().isValid());
    for (const QString& icon : qAsConst(icons)) {
        QImageReader reader(icon);
        QVERIFY2(reader.canRead(), qPrintable(icon + QStringLiteral(" is missing or unreadable")));
    }
}

QTEST_MAIN(TestIconResources)
#include "tst_iconresources.moc"
