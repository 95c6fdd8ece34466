/*
 * Paints a medium's card into images and into a text recorder and checks the colours, texts and
 * sizes that come out. The data-driven tests build a medium and an offer through offerOf(), hand
 * both to the card and look at the result through paint() for pixels or record() for texts. Later
 * tests go through the style option form and the widget's own painting instead. Medium and shop
 * are passed by pointer, so they have to outlive the painting, and initTestCase() has to set the
 * two fonts first.
 */
#include "tst_cardsupport.h"

#include "model/buydata.h"
#include "model/medium.h"
#include "widgets/mediumwidget.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QtTest>

using CardTest::BlueShop;
using CardTest::TextRecorder;

namespace {

// InvalidUsed carries a medium, a shop, a price and the used flag, but found is false. That lets
// the rows test that a filled offer does not count as a valid one, and that the pattern of used
// offers is separate from the colour.
enum Offer { NoOffer, FoundOffer, UsedOffer, InvalidUsed };

// The colour an alpha-60 brush leaves on white.
QColor onWhite(int red, int green, int blue)
{
    // Adding 127 before the integer division rounds to the nearest value. For 12 this gives (720 +
    // 49725 + 127) / 255 = 198, for 0 it gives 195.
    auto mix = [](int value) { return (value * 60 + 255 * (255 - 60) + 127) / 255; };
    return QColor(mix(red), mix(green), mix(blue));
}

bool near(QRgb pixel, const QColor& colour)
{
    // Two steps per channel absorb rounding differences between the integer mix above and the
    // painter's blending; alpha is not compared. White cannot pass for an expected colour, as each
    // of those has a channel of 198 or less.
    return qAbs(qRed(pixel) - colour.red()) <= 2 && qAbs(qGreen(pixel) - colour.green()) <= 2
        && qAbs(qBlue(pixel) - colour.blue()) <= 2;
}

// The mixes come to 252, 198, 198 for red, 200, 218, 195 for green and 255, 226, 195 for orange,
// far enough apart for near() to tell them from one another.
const QColor Red = onWhite(244, 12, 13);
const QColor Green = onWhite(20, 96, 0);
const QColor Orange = onWhite(255, 132, 0);

}

class TestMediumWidget : public QObject
{
    Q_OBJECT

private:
    BlueShop shop;
    QFont titleFont;
    QFont textFont;

    BuyData offerOf(Offer kind, Medium* medium, int copies)
    {
        BuyData offer;
        if (kind == NoOffer)
            return offer;
        offer.medium = medium;
        offer.shop = &shop;
        offer.found = kind != InvalidUsed;
        offer.price = 4.5f;
        offer.currency = QStringLiteral("EUR");
        offer.quantity = copies;
        offer.used = kind == UsedOffer || kind == InvalidUsed;
        return offer;
    }

    // The card painted on white, the caller's background yellow.
    QImage paint(MediumWidget& card, const QSize& size = QSize(400, 120))
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // White underneath turns the translucent brushes into the onWhite() colours. Yellow is
        // none of these, so it shows that the caller's brush was used.
        card.paintMedium(&painter, QRect(QPoint(0, 0), size), titleFont, textFont, QBrush(Qt::yellow));
        return image;
    }

    QStringList record(MediumWidget& card)
    {
        TextRecorder recorder;
        QPainter painter(&recorder);
        card.paintMedium(&painter, QRect(0, 0, 400, 120), titleFont, textFont, QBrush(Qt::yellow));
        painter.end();
        return recorder.texts();
    }

private slots:
    void initTestCase()
    {
        textFont = QFont(QStringLiteral("DejaVu Sans"), 9);
        titleFont = textFont;
        titleFont.setWeight(75);
    }

    void truncateString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("room"); // the text whose width the rectangle gets
        QTest::addColumn<QString>("expected");

        // The cut rows follow one rule: take the letters that fit, drop three of them for the dots
        // if there are at least three, then append the dots. Room for seven letters gives Abcd...,
        // room for nine gives Abcdef... and room for three gives the dots alone.
        const QString text = QStringLiteral("Abcdefghij");
        QTest::newRow("fits") << text << text << text;
        QTest::newRow("fits with room") << text << text + QStringLiteral("www") << text;
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("cut") << text << QStringLiteral("Abcdefg") << QStringLiteral("Abcd...");
        QTest::newRow("one off") << text << QStringLiteral("Abcdefghi") << QStringLiteral("Abcdef...");
        // With fewer than three letters fitting, none is dropped, so the expected text is wider
        // than the rectangle: room for Ab yields both letters and the dots.
        QTest::newRow("two left stay") << text << QStringLiteral("Ab") << QStringLiteral("Ab...");
        QTest::newRow("one left stays") << text << QStringLiteral("A") << QStringLiteral("A...");
        QTest::newRow("three left go") << text << QStringLiteral("Abc") << QStringLiteral("...");
        QTest::newRow("too narrow") << text << QString() << QStringLiteral("...");
    }

    void truncateString()
    {
        QFETCH(QString, text);
        QFETCH(QString, room);
        QFETCH(QString, expected);
        MediumWidget card;
        const QFontMetrics metrics(textFont);
        // Measuring the room with the same metrics ties it to a number of letters instead of
        // pixels, whichever font is in use.
        const QRect rect(10, 10, metrics.horizontalAdvance(room), 20);
        QCOMPARE(card.truncateString(metrics, text, rect), expected);
    }

    void background_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("offer");
        QTest::addColumn<int>("copies");
        QTest::addColumn<uint>("wanted");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("dense");

        const int cart = MediumWidget::CartMode;
        const int plain = MediumWidget::DescriptionMode;
        QTest::newRow("cart, no offer") << cart << int(NoOffer) << 0 << 2u << Red << false;
        QTest::newRow("cart, enough") << cart << int(FoundOffer) << 5 << 3u << Green << false;
        QTest::newRow("cart, just enough") << cart << int(FoundOffer) << 3 << 3u << Green << false;
        QTest::newRow("cart, short") << cart << int(FoundOffer) << 2 << 3u << Orange << false;
        QTest::newRow("cart, used enough") << cart << int(UsedOffer) << 5 << 3u << Green << true;
        QTest::newRow("cart, used short") << cart << int(UsedOffer) << 1 << 3u << Orange << true;
        // Five copies would cover the three wanted, but the offer is not found and that decides:
        // red instead of green. The pattern still follows the used flag.
        QTest::newRow("cart, used, not found") << cart << int(InvalidUsed) << 5 << 3u << Red << true;
        QTest::newRow("plain, no offer") << plain << int(NoOffer) << 0 << 1u << QColor(Qt::yellow) << false;
        QTest::newRow("plain, valid offer") << plain << int(FoundOffer) << 5 << 1u << Green << false;
        QTest::newRow("plain, invalid used offer") << plain << int(InvalidUsed) << 5 << 1u << QColor(Qt::yellow) << true;
    }

    void background()
    {
        QFETCH(int, mode);
        QFETCH(int, offer);
        QFETCH(int, copies);
        QFETCH(uint, wanted);
        QFETCH(QColor, colour);
        QFETCH(bool, dense);

        Medium medium;
        medium.setTitle(QStringLiteral("Card"));
        MediumWidget card;
        card.setMedium(&medium);
        card.setMode(MediumWidget::Mode(mode));
        card.setBuyData(offerOf(Offer(offer), &medium, copies), wanted);
        const QImage image = paint(card);

        // The margin stays untouched.
        QCOMPARE(image.pixel(1, 1), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(398, 118), qRgb(255, 255, 255));
        // Left of the text column nothing but the background is drawn.
        int coloured = 0, white = 0, other = 0;
        for (int y = 6; y < 110; ++y)
            for (int x = 4; x < 12; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (near(pixel, colour))
                    ++coloured;
                else if (pixel == qRgb(255, 255, 255))
                    ++white;
                else
                    ++other;
            }
        QCOMPARE(other, 0);
        // The strip holds 8 x 104 = 832 pixels, and with none left over coloured and white add up
        // to that. The ratio therefore allows at most 166 white ones, just under a fifth.
        if (dense) {
            QVERIFY2(white > 0, "a used offer leaves the pattern's gaps");
            QVERIFY(coloured > 4 * white);
        } else {
            QCOMPARE(white, 0);
        }
    }

    void texts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("offer");
        QTest::addColumn<uint>("wanted");
        QTest::addColumn<QString>("bottom");
        QTest::addColumn<bool>("icon");

        const int cart = MediumWidget::CartMode;
        const int plain = MediumWidget::DescriptionMode;
        const int browser = MediumWidget::BrowserMode;
        // The list price has no currency. Both places for it stay empty, which leaves two blanks
        // before the equals sign and one at the end of the line.
        QTest::newRow("cart, list price") << cart << int(NoOffer) << 2u << QStringLiteral("2 x 9.90  = 19.80 ") << false;
        QTest::newRow("cart, found offer") << cart << int(FoundOffer) << 3u << QStringLiteral("3 x 4.50 EUR = 13.50 EUR")
                                           << true;
        QTest::newRow("cart, found, no copies") << cart << int(FoundOffer) << 0u << QStringLiteral("0 x 4.50 EUR = 0.00 EUR")
                                                << true;
        // An offer that is not found is priced from the list, 9.90 instead of 4.50, yet the icon
        // of its shop is still expected.
        QTest::newRow("cart, not found") << cart << int(InvalidUsed) << 1u << QStringLiteral("1 x 9.90  = 9.90 ") << true;
        QTest::newRow("plain, no offer") << plain << int(NoOffer) << 2u << QStringLiteral("About the card") << false;
        QTest::newRow("plain, valid offer") << plain << int(FoundOffer) << 2u << QStringLiteral("2 x 4.50 EUR = 9.00 EUR")
                                            << true;
        QTest::newRow("browser, no offer") << browser << int(NoOffer) << 2u << QStringLiteral("About the card") << false;
    }

    void texts()
    {
        QFETCH(int, mode);
        QFETCH(int, offer);
        QFETCH(uint, wanted);
        QFETCH(QString, bottom);
        QFETCH(bool, icon);

        Medium medium;
        medium.setTitle(QStringLiteral("Card"));
        medium.setDescription(QStringLiteral("About the card"));
        medium.setListPrice(9.9);
        MediumWidget card;
        card.setMedium(&medium);
        card.setMode(MediumWidget::Mode(mode));
        card.setBuyData(offerOf(Offer(offer), &medium, 5), wanted);

        // Title, persons (none), the EAN line of a medium without EAN, the bottom text.
        QCOMPARE(record(card), QStringList() << QStringLiteral("Card") << QStringLiteral("EAN: ") << bottom);

        // The shop's icon sits in its square at the right, above the bottom margin.
        const QImage image = paint(card);
        // Comparing two truth values checks presence and absence alike. No cover is set in this
        // test, so blue at this spot cannot come from one.
        QCOMPARE(image.pixel(385, 90) == qRgb(0, 0, 255), icon);
    }

    void cover_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << QSize() << QSize() << QStringLiteral("Card");
        // 400 wide card: inner width 392, less one spacing. The text column
        // then starts beyond the card and has no room left.
        QTest::newRow("wide") << QSize(1000, 100) << QSize(387, 38) << QStringLiteral("...");
        // Both covers are ten times as long as they are wide or high, and the short side is
        // rounded down: 387 / 10 gives 38, 75 / 10 gives 7.
        QTest::newRow("tall") << QSize(100, 1000) << QSize(7, 75) << QStringLiteral("Card");
    }

    // The cover keeps its aspect within the inner width less one spacing and
    // the 75 pixels of the cover box; the texts start after its column.
    void cover()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, shown);
        QFETCH(QString, title);
        Medium medium;
        medium.setTitle(QStringLiteral("Card"));
        if (size.isValid()) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::blue);
            medium.setImage(image);
        }
        MediumWidget card;
        card.setMedium(&medium);
        card.setMode(MediumWidget::DescriptionMode);
        card.setBuyData(BuyData(), 1);

        const QImage painted = paint(card);
        // Grows from an empty rectangle to the bounding box of the blue pixels. Without a cover it
        // stays empty, which is what the comparison below expects then.
        QRect blue;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                if (painted.pixel(x, y) == qRgb(0, 0, 255))
                    blue |= QRect(x, y, 1, 1);
        QCOMPARE(blue, size.isValid() ? QRect(QPoint(9, 9), shown) : QRect());

        TextRecorder recorder;
        QPainter painter(&recorder);
        card.paintMedium(&painter, QRect(0, 0, 400, 120), titleFont, textFont, QBrush(Qt::yellow));
        painter.end();
        // Left edge 9, a spacing of 5 after a cover and an inset of 4. That makes 13 without a
        // cover, 9 + 7 + 5 + 4 = 25 for the tall one and 405 for the wide one, past the 400 pixels
        // of the card.
        const int columnLeft = 9 + (size.isValid() ? shown.width() + 5 : 0) + 4;
        QCOMPARE(recorder.texts().first(), title);
        QCOMPARE(qRound(recorder.positions().first().x()), columnLeft);
    }

    void longPriceLineIsFitted()
    {
        Medium medium;
        medium.setListPrice(12345.5);
        MediumWidget card;
        card.setMedium(&medium);
        card.setMode(MediumWidget::CartMode);
        card.setBuyData(BuyData(), 1000);
        TextRecorder recorder;
        QPainter painter(&recorder);
        card.paintMedium(&painter, QRect(0, 0, 120, 120), titleFont, textFont, QBrush());
        painter.end();
        const QString line = recorder.texts().last();
        QVERIFY2(line.endsWith(QStringLiteral("...")), qPrintable(line));
        // Without its three dots the line has to be a prefix of the full one, 1000 times 12345.50.
        // Where exactly it is cut depends on the font, so that is left open.
        QVERIFY(QStringLiteral("1000 x 12345.50  = 12345500.00 ").startsWith(line.chopped(3)));
    }

    void noMediumPaintsNothing()
    {
        MediumWidget card;
        card.setMode(MediumWidget::CartMode);
        QImage image(300, 120, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        // Black would show on the white image if the card filled its background before noticing
        // that it has no medium.
        option.palette.setBrush(QPalette::Window, Qt::black);
        QVERIFY(!card.paintMedium(&painter, option));
        painter.end();
        QImage blank(image.size(), QImage::Format_ARGB32);
        blank.fill(Qt::white);
        QCOMPARE(image, blank);

        Medium medium;
        // With a medium set, the refusal below can only be due to the null painter.
        card.setMedium(&medium);
        QVERIFY(!card.paintMedium(nullptr, option));
    }

    void delegateFormUsesTheOption()
    {
        Medium medium;
        medium.setDescription(QStringLiteral("About"));
        MediumWidget card;
        card.setMedium(&medium);
        QImage image(300, 120, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 60, 300, 60);
        option.palette.setBrush(QPalette::Window, Qt::darkCyan);
        QVERIFY(card.paintMedium(&painter, option));
        painter.end();
        // Row 50 lies above the option's rectangle, which begins at 60, and must stay white. Row
        // 66 lies inside it and has to show the window brush of the option's palette.
        QCOMPARE(image.pixel(6, 50), qRgb(255, 255, 255));
        QCOMPARE(QColor(image.pixel(6, 66)), QColor(Qt::darkCyan));
    }

    void widgetPaintsItself()
    {
        Medium medium;
        MediumWidget card;
        card.resize(300, 120);
        QPalette palette = card.palette();
        palette.setBrush(QPalette::Window, Qt::darkCyan);
        card.setPalette(palette);
        card.setMedium(&medium);
        const QImage painted = card.grab().toImage();
        QCOMPARE(QColor(painted.pixel(6, 6)), QColor(Qt::darkCyan));
    }

    void sizeHint_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("maxWidth");
        QTest::addColumn<QSize>("expected");
        // The hint is four less than the maximum width: 200 gives 196, 380 gives 376. A maximum of
        // 0 has to give 0, where an unsigned subtraction would wrap round.
        QTest::newRow("default width") << int(MediumWidget::DescriptionMode) << 200u << QSize(196, 120);
        QTest::newRow("cart") << int(MediumWidget::CartMode) << 380u << QSize(376, 120);
        QTest::newRow("browser") << int(MediumWidget::BrowserMode) << 380u << QSize(376, 500);
        QTest::newRow("no width") << int(MediumWidget::CartMode) << 0u << QSize(0, 120);
    }

    void sizeHint()
    {
        QFETCH(int, mode);
        QFETCH(uint, maxWidth);
        QFETCH(QSize, expected);
        MediumWidget card;
        card.setMode(MediumWidget::Mode(mode));
        card.setMaxWidth(maxWidth);
        QCOMPARE(card.sizeHint(), expected);
    }
};

// Creates the QApplication that fonts, pixmaps and widgets need before the test object itself is
// made.
QTEST_MAIN(TestMediumWidget)
#include "tst_mediumwidget.moc"
