/*
 * Lets a test read the texts a painter draws instead of comparing pixels. A QPainter opened on a
 * TextRecorder gets its TextEngine, which drops shapes and images and keeps each text item with
 * its position; the recorder then returns them in drawing order, and priceLine() picks one line
 * from such a list. BlueShop stands apart from this: a plug-in that finds and sells nothing and is
 * there for its name and icon.
 */
#ifndef TST_CARDSUPPORT_H
#define TST_CARDSUPPORT_H

// What the card and cart tests share: a paint device that keeps the texts
// drawn on it, and a shop whose icon is one plain colour.

#include "model/searchplugin.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPixmap>
#include <QStringList>

#include <climits>
#include <memory>

namespace CardTest {

class TextEngine : public QPaintEngine
{
public:
    // Claims every feature, so that QPainter passes its calls on rather than emulating what an
    // engine lacks.
    TextEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    QStringList texts;
    QList<QPointF> positions;

    // Has to be true, or the painter would not start on the device.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        // Qt may split a drawn string, for instance where the font changes, so one string can give
        // several entries.
        texts << item.text();
        positions << at;
    }
    Type type() const override { return QPaintEngine::User; }
};

// Records the text of every drawn text item, in drawing order.
class TextRecorder : public QPaintDevice
{
public:
    QStringList texts() const { return m_engine->texts; }
    // Where each text starts, at its baseline.
    QList<QPointF> positions() const { return m_engine->positions; }
    void clear() { m_engine->texts.clear(); }
    // The method is const but has to return an engine that can be changed, which the pointer
    // member allows; the recorder stays its owner.
    QPaintEngine* paintEngine() const override { return m_engine.get(); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 600;
        case PdmHeight: return 600;
        // 600 dots on 160 mm are about 95 per inch (600 / 160 * 25.4), in line with the 96
        // returned by default.
        case PdmWidthMM:
        case PdmHeightMM: return 160;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // This metric is a scaled whole number: the ratio 1 times Qt's own factor.
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 96;
        }
    }

private:
    std::unique_ptr<TextEngine> m_engine = std::make_unique<TextEngine>();
};

// A shop that finds nothing; its icon is plain blue.
class BlueShop : public SearchPlugin
{
    Q_OBJECT
public:
    bool initiate() override { return true; }
    bool unload() override { return true; }
    QString name() const override { return QStringLiteral("Blue"); }
    QIcon icon() const override
    {
        QPixmap pixmap(20, 20);
        pixmap.fill(Qt::blue);
        return QIcon(pixmap);
    }
    QString description() const override { return QString(); }
    QString settingsGroup() override { return name(); }
    QMap<QString, QString> supportedAttributes() override { return {}; }
    QMap<QString, QString> supportedCategories() override { return {}; }
    VSettingsModelItem* settingsModelItem() override { return nullptr; }
    VSetupWizardObject* wizardObject() override { return nullptr; }
    bool search(MediaModel*, QList<SqlConstraint>) override { return false; }
    void recieveBuyData(Medium*) override {}
    bool purchase(QList<BuyData>, QMap<Medium*, int>) override { return false; }
    // Two shops are equal only if they are the same object, as they have no other state to
    // compare.
    bool operator==(const SearchPlugin& other) const override { return this == &other; }
    bool operator!=(const SearchPlugin& other) const override { return this != &other; }

signals:
    // moc writes the body of this signal, so the header has to be run through moc.
    void foundBuyData(const BuyData& offer) override;
};

// The line of a recorded card that holds " x ": the price line.
inline QString priceLine(const QStringList& texts)
{
    // The first match wins; with none, the result is an empty string.
    for (const QString& text : texts)
        if (text.contains(QStringLiteral(" x ")))
            return text;
    return QString();
}

}

#endif
