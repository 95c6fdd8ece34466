// The icons live in the part module alone: the core library and the views name
// them, and they find them once the part is loaded. Every name the code uses
// must be there, or an icon-only button shows nothing on a desktop without an
// icon theme.

#include "model/buydata.h"
#include "testpaths.h"

#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QtTest>

namespace {

// Checks that the icon resources arrive with the part module and are usable once it is loaded.
// initTestCase first proves that no path of this list exists, then loads the part, and the later
// tests rely on the resources this registers. One test gathers the icon paths written in the
// sources and tries each of them; another examines the files of this list for storage, format,
// size and drawn area; the last steps through the spinner. The scan and this list are independent
// of each other, so a new icon has to be added here by hand to get the closer examination.
const QStringList IconSet = {
    QStringLiteral(":/icons/128x128/sorvanite.png"), QStringLiteral(":/icons/1left.png"),
    QStringLiteral(":/icons/1right.png"),           QStringLiteral(":/icons/add.png"),
    QStringLiteral(":/icons/button_cancel.png"),    QStringLiteral(":/icons/clear-left.png"),
    QStringLiteral(":/icons/edituser.png"),         QStringLiteral(":/icons/exit.png"),
    QStringLiteral(":/icons/fileexport.png"),       QStringLiteral(":/icons/filefind.png"),
    QStringLiteral(":/icons/filenew.png"),          QStringLiteral(":/icons/find.png"),
    QStringLiteral(":/icons/help.png"),             QStringLiteral(":/icons/list-remove.png"),
    QStringLiteral(":/icons/load.gif"),             QStringLiteral(":/icons/notok.png"),
    QStringLiteral(":/icons/ok.png"),               QStringLiteral(":/icons/reload.png"),
    QStringLiteral(":/icons/settings.png"),
};

}

class TestIconResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void namedIconsExist();
    void iconSet_data();
    void iconSet();
    void spinnerIsAnimated();

private:
    QPluginLoader part;
};

// Qt Test runs this slot before the others and skips them all if it fails, so a part that does not
// load is reported once and not as a series of missing icons.
void TestIconResources::initTestCase()
{
    // Uses the core library, so that it is loaded and any resources of its own registered.
    QVERIFY(!BuyData().isValid());
    // Has to come before the load below: afterwards the part's own resources would make these
    // paths exist.
    for (const QString& icon : IconSet)
        QVERIFY2(!QFile::exists(icon), qPrintable(icon + QStringLiteral(" is carried outside the part")));

    part.setFileName(SorvTest::runtimePath("/parts/sorvanite.so"));
    QVERIFY2(part.load(), qPrintable(part.errorString()));
}

// Works on the raw text of the sources, comments included, so a path that is only mentioned in a
// comment must exist as well.
void TestIconResources::namedIconsExist()
{
    // Both spellings resolve to the same resource: ":/icons/x" and ":icons/x".
    const QRegularExpression named(QStringLiteral(":/?icons/[A-Za-z0-9_./-]+"));
    // A path named several times is checked once; the two spellings of one icon stay two entries,
    // and both are read.
    QSet<QString> icons;
    for (const char* folder : { "libsorvanite", "sorvanite" }) {
        QDirIterator files(SorvTest::sourcePath("/") + QLatin1String(folder),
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
    // With an empty set the loop below would pass without checking anything, so one known name in
    // each spelling must have turned up first.
    QVERIFY2(icons.contains(QStringLiteral(":/icons/filefind.png")), "the scan found none of the known names");
    QVERIFY2(icons.contains(QStringLiteral(":icons/128x128/sorvanite.png")), "the scan missed the short spelling");
    for (const QString& icon : qAsConst(icons)) {
        QImageReader reader(icon);
        QVERIFY2(reader.canRead(), qPrintable(icon + QStringLiteral(" is missing or unreadable")));
    }
}

void TestIconResources::iconSet_data()
{
    QTest::addColumn<QString>("path");
    for (const QString& icon : IconSet)
        QTest::newRow(qPrintable(icon)) << icon;
}

void TestIconResources::iconSet()
{
    QFETCH(QString, path);
    const QResource resource(path);
    QVERIFY2(resource.isValid(), "not registered");
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);

    QImageReader reader(path);
    // The format the reader detects must agree with the suffix, so a GIF stored under a .png name
    // fails here.
    QCOMPARE(reader.format(), path.endsWith(QLatin1String(".gif")) ? QByteArray("gif") : QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(128, 128));
    // A picture on a transparent ground, not an empty canvas.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    // Counts the pixels that are not fully transparent; an alpha of 1 is enough.
    int drawn = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x)
            drawn += qAlpha(pixels.pixel(x, y)) > 0 ? 1 : 0;
    }
    // A twentieth of the 16384 pixels is 819 in whole numbers, so at least 820 must be drawn, and
    // by the next check at least one must be fully transparent.
    QVERIFY2(drawn > 128 * 128 / 20, qPrintable(QString::number(drawn)));
    QVERIFY(drawn < 128 * 128);
}

void TestIconResources::spinnerIsAnimated()
{
    QImageReader reader(QStringLiteral(":/icons/load.gif"));
    QVERIFY(reader.supportsAnimation());
    QCOMPARE(reader.imageCount(), 4);
    QCOMPARE(reader.loopCount(), -1); // forever

    QMovie movie(QStringLiteral(":/icons/load.gif"));
    QVERIFY(movie.isValid());
    QCOMPARE(movie.frameCount(), 4);
    QVERIFY(movie.jumpToFrame(0));
    // The movie shows the frame last jumped to, hence the jump to frame 0 before. This copy keeps
    // its pixels when the movie moves on.
    const QImage first = movie.currentImage();
    QVERIFY(movie.jumpToNextFrame());
    QCOMPARE(movie.currentImage().size(), QSize(128, 128));
    QVERIFY2(movie.currentImage() != first, "the frames are all the same picture");
}

QTEST_MAIN(TestIconResources)
#include "tst_iconresources.moc"
