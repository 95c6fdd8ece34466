// The centred-text painting shared by the id delegates: which of the
// model's colours a cell takes, under each rule.

#include "widgets/cellpainter.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QtTest>

using CellPainter::ModelBrushes;
using CellPainter::TextWrap;

// Paints single cells into small images and reads the result back from the pixels, so that the
// rules are checked by what ends up on the surface. One helper builds a style option whose palette
// colours differ from each other, and another puts the given values into a one-cell model, paints
// over a marker fill and returns the image. The background test samples one corner pixel, the
// foreground test searches the whole image for the ink, and the wrapping test compares how many
// pixel rows hold ink. The rule is a data column of the tables, which is why its type is made
// known to the meta-type system.
Q_DECLARE_METATYPE(CellPainter::ModelBrushes)

namespace {

// Shared by neither the palette nor the model values, so a pixel that still has this colour was
// not filled by the painting.
const QColor Unpainted(Qt::magenta);
const QColor Base(Qt::white);
const QColor Alternate(Qt::yellow);
const QColor Highlight(0, 128, 0);
const QColor Text(Qt::black);
const QColor Model(Qt::red);
const QColor ModelText(Qt::blue);

QStyleOptionViewItem optionOf(const QRect& rect)
{
    QStyleOptionViewItem option;
    option.rect = rect;
    option.palette.setColor(QPalette::Base, Base);
    option.palette.setColor(QPalette::AlternateBase, Alternate);
    option.palette.setColor(QPalette::Text, Text);
    option.palette.setColor(QPalette::Highlight, Highlight);
    option.palette.setColor(QPalette::HighlightedText, Qt::cyan);
    // A size in pixels keeps the text's extent independent of the screen's resolution; the cell
    // sizes used below count on text of about this height.
    option.font.setPixelSize(14);
    return option;
}

// An invalid background or foreground leaves its role unset, which is how a row asks for a cell
// without a model colour. The rectangle of the option has to start at (0, 0), because the image
// has just its size and the cell is painted at the rectangle's own position.
QImage paint(const QStyleOptionViewItem& option, const QVariant& background, const QVariant& foreground,
             const QString& text, ModelBrushes brushes, TextWrap wrap = TextWrap::Words)
{
    QStandardItemModel model(1, 1);
    const QModelIndex index = model.index(0, 0);
    if (background.isValid())
        model.setData(index, background, Qt::BackgroundRole);
    if (foreground.isValid())
        model.setData(index, foreground, Qt::ForegroundRole);
    QImage image(option.rect.size(), QImage::Format_RGB32);
    image.fill(Unpainted);
    QPainter painter(&image);
    CellPainter::paintCentredText(&painter, option, index, text, brushes, wrap);
    return image;
}

// Wants one pixel of exactly this colour. Blended edges of smoothed letters do not count, so a hit
// means that some pixel was inked at full strength.
bool hasColour(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour.rgb())
                return true;
    return false;
}

// Counts rows of pixels that differ from the fill anywhere, not lines of text: a capital ten
// pixels high gives about ten.
int inkedLines(const QImage& image, const QColor& fill)
{
    int lines = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != fill.rgb()) {
                ++lines;
                // One differing pixel settles the row; going on would count the row once for each
                // inked pixel.
                break;
            }
        }
    }
    return lines;
}

}

class TestCellPainter : public QObject
{
    Q_OBJECT

private slots:
    void background_data();
    void background();
    void foreground_data();
    void foreground();
    void wrapping();
};

void TestCellPainter::background_data()
{
    QTest::addColumn<ModelBrushes>("brushes");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("alternate");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("expected");

    const QVariant none;
    const QVariant brush = QBrush(Model);
    const QVariant colour = Model;
    // A valid variant that holds a brush without a style. It therefore does set the role in
    // paint(), unlike the invalid variant above.
    const QVariant empty = QBrush();
    const struct {
        const char* name;
        ModelBrushes brushes;
    } rules[] = { { "convertible", ModelBrushes::Convertible },
                  { "brushes only", ModelBrushes::BrushesOnly },
                  { "non-empty", ModelBrushes::NonEmpty } };
    // Four cases on which the rules agree, for each of the three rules: twelve rows. The seven
    // rows after the loop are where the rules part.
    for (const auto& rule : rules) {
        QTest::addRow("%s: no value", rule.name) << rule.brushes << none << false << false << Base;
        QTest::addRow("%s: no value, alternate row", rule.name) << rule.brushes << none << true << false << Alternate;
        QTest::addRow("%s: brush beats the alternate row", rule.name) << rule.brushes << brush << true << false << Model;
        // The model's brush is set here too, so the row shows that the selection wins over it.
        QTest::addRow("%s: selected", rule.name) << rule.brushes << brush << false << true << Highlight;
    }
    QTest::newRow("convertible: colour") << ModelBrushes::Convertible << colour << false << false << Model;
    // The row is an alternate one so that the fallback shows: passing over the colour has to lead
    // to the alternate colour, not just to the plain base.
    QTest::newRow("brushes only: colour ignored") << ModelBrushes::BrushesOnly << colour << true << false << Alternate;
    QTest::newRow("non-empty: colour") << ModelBrushes::NonEmpty << colour << false << false << Model;
    // An empty brush fills nothing, unless the rule passes it over.
    QTest::newRow("convertible: empty brush") << ModelBrushes::Convertible << empty << true << false << Unpainted;
    QTest::newRow("brushes only: empty brush") << ModelBrushes::BrushesOnly << empty << true << false << Unpainted;
    QTest::newRow("non-empty: empty brush") << ModelBrushes::NonEmpty << empty << false << false << Base;
    QTest::newRow("non-empty: empty brush, alternate row") << ModelBrushes::NonEmpty << empty << true << false
                                                           << Alternate;
}

void TestCellPainter::background()
{
    QFETCH(ModelBrushes, brushes);
    QFETCH(QVariant, value);
    QFETCH(bool, alternate);
    QFETCH(bool, selected);
    QFETCH(QColor, expected);
    QStyleOptionViewItem option = optionOf(QRect(0, 0, 120, 24));
    if (alternate)
        option.features |= QStyleOptionViewItem::Alternate;
    if (selected)
        option.state |= QStyle::State_Selected;
    const QImage image = paint(option, value, QVariant(), QStringLiteral("Name"), brushes);
    // The short text is centred in 120 by 24 pixels and stays clear of the corner, so this pixel
    // shows the fill alone.
    QCOMPARE(QColor(image.pixel(1, 1)), expected);
}

void TestCellPainter::foreground_data()
{
    QTest::addColumn<ModelBrushes>("brushes");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QColor>("ink");

    // The ink is one of just two colours in these rows, since foreground() also checks that the
    // other one is absent.
    QTest::newRow("no value") << ModelBrushes::Convertible << QVariant() << Text;
    QTest::newRow("brush") << ModelBrushes::BrushesOnly << QVariant(QBrush(ModelText)) << ModelText;
    QTest::newRow("colour, convertible") << ModelBrushes::Convertible << QVariant(ModelText) << ModelText;
    QTest::newRow("colour, non-empty") << ModelBrushes::NonEmpty << QVariant(ModelText) << ModelText;
    QTest::newRow("colour, brushes only") << ModelBrushes::BrushesOnly << QVariant(ModelText) << Text;
}

void TestCellPainter::foreground()
{
    QFETCH(ModelBrushes, brushes);
    QFETCH(QVariant, value);
    QFETCH(QColor, ink);
    const QImage image = paint(optionOf(QRect(0, 0, 160, 30)), QVariant(), value, QStringLiteral("MMMM"), brushes);
    QVERIFY(hasColour(image, ink));
    // Without this, text drawn in both colours would pass.
    QVERIFY(!hasColour(image, ink == Text ? ModelText : Text));
    // Centred: the left edge stays clear of the text.
    QCOMPARE(inkedLines(image.copy(0, 0, 20, image.height()), Base), 0);
}

// A name wider than its cell wraps at words only when asked to.
void TestCellPainter::wrapping()
{
    // Sixty pixels have room for about one of the three words, and eighty are high enough for
    // several lines of 14-pixel text.
    const QStyleOptionViewItem option = optionOf(QRect(0, 0, 60, 80));
    const QString text = QStringLiteral("MMMM MMMM MMMM");
    const int wrapped = inkedLines(paint(option, QVariant(), QVariant(), text, ModelBrushes::Convertible), Base);
    const int single = inkedLines(paint(option, QVariant(), QVariant(), text, ModelBrushes::Convertible, TextWrap::None), Base);
    // With no ink at all in the single line, the comparison below would already hold for one
    // wrapped line.
    QVERIFY(single > 0);
    // More than twice means at least three lines. With letters ten pixels high, two lines give 20
    // rows, which is not above 2 * 10, while three give 30.
    QVERIFY2(wrapped > 2 * single, qPrintable(QStringLiteral("%1 against %2").arg(wrapped).arg(single)));
}

// Starts a GUI application first, which painting text needs for its fonts.
QTEST_MAIN(TestCellPainter)
#include "tst_cellpainter.moc"
