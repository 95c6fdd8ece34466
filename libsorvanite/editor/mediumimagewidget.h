#ifndef MEDIUMIMAGEWIDGET_H
#define MEDIUMIMAGEWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QPointer>

class VScaledImage;
class VSearchButton;

// The cover image of a medium, replaced by an image file the user chooses.
// The medium gets the new image only when the editor stores.
class LIBSORVANITE_EXPORT MediumImageWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumImageWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit MediumImageWidget(Medium* medium, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

private slots:
    void setImageFromMedium();
    void searchImage();

private:
    void build();

    VScaledImage* m_image = nullptr;
    VSearchButton* m_searchButton = nullptr;
    QPointer<Medium> m_medium;
};

#endif
