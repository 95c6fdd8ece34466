/*
 * Each paint scales afresh from the stored original, so repeated resizing adds no loss; setImage()
 * only stores the image and schedules that paint.
 */
#include "vscaledimage.h"

#include <QPainter>

VScaledImage::VScaledImage(QWidget* parent, Qt::WindowFlags f)
    : QWidget(parent, f)
{
}

void VScaledImage::setImage(const QImage& image)
{
    m_image = image;
    update();
}

QImage VScaledImage::image() const
{
    return m_image;
}

void VScaledImage::paintEvent(QPaintEvent*)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // Scaled in device pixels, so that a high-density screen stays sharp.
    const qreal ratio = devicePixelRatioF();
    QImage scaled = m_image.scaled(size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    const QSizeF shown = QSizeF(scaled.size()) / ratio;
    // Centres the image in logical pixels: a square image in a 200x100 widget at ratio 2 scales to
    // 200x200, shows as 100x100 and starts at (50, 0).
    const QPointF topLeft((width() - shown.width()) / 2, (height() - shown.height()) / 2);
    QPainter painter(this);
    painter.drawImage(topLeft, scaled);
}
