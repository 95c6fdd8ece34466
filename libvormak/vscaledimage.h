#ifndef VSCALEDIMAGE_H
#define VSCALEDIMAGE_H

#include "vormak_global.h"

#include <QImage>
#include <QWidget>

// Shows an image scaled to fit, but keeps and hands back the full-size one.
class LIBVORMAK_EXPORT VScaledImage : public QWidget
{
    Q_OBJECT
public:
    explicit VScaledImage(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    void setImage(const QImage& image);
    QImage image() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

#endif
