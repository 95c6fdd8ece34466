/*
 * Shows the image of a medium and lets the user replace it with one read from a file. A chosen
 * image sits only in the view and sets the modified flag; store() copies it to the medium and
 * clears the flag. Both constructors build the child widgets first, since setMedium() draws into
 * them.
 */
#include "editor/mediumimagewidget.h"

#include "model/medium.h"

#include <vfiledialog.h>
#include <vscaledimage.h>
#include <vsearchbutton.h>

#include <QHBoxLayout>
#include <QImage>
#include <QSettings>
#include <QVBoxLayout>

MediumImageWidget::MediumImageWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
    build();
    setMedium(nullptr);
}

MediumImageWidget::MediumImageWidget(Medium* medium, QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
    build();
    setMedium(medium);
}

void MediumImageWidget::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_image = new VScaledImage(this);
    m_image->setObjectName(QStringLiteral("scaledImage"));
    m_image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_image);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_searchButton = new VSearchButton(this);
    m_searchButton->setObjectName(QStringLiteral("imageSearchButton"));
    m_searchButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_searchButton->setMaximumHeight(30);
    row->addWidget(m_searchButton);
    layout->addLayout(row);
    connect(m_searchButton, &VSearchButton::clicked, this, &MediumImageWidget::searchImage);
}

void MediumImageWidget::setMedium(Medium* medium)
{
    // A chosen image that was not stored is given up here.
    setModified(false);
    m_medium = medium;
    setEnabled(medium != nullptr);
    setImageFromMedium();
}

void MediumImageWidget::setImageFromMedium()
{
    if (m_medium)
        m_image->setImage(m_medium->image());
}

void MediumImageWidget::searchImage()
{
    const QString imageFilter = QStringLiteral("%1 (*.jpg *.png)").arg(tr("Images"));
    const QString filters = imageFilter + QStringLiteral(";;")
        + QStringLiteral("%1 (*.*)").arg(tr("All Files"));
    QString selectedFilter = imageFilter;
    const QString directory = QSettings().value(QStringLiteral("lastExportDir")).toString();
    const QString file = VFileDialog::getOpenFileName(this, tr("Search image"), directory, filters,
                                                      &selectedFilter, QFileDialog::Options());
    if (file.isEmpty())
        return;
    const QImage image(file);
    // The file is decoded before the view is touched, so an unreadable one leaves the shown image
    // and the modified flag as they were.
    if (image.isNull()) {
        emit error(tr("Could not load selected image"));
        return;
    }
    m_image->setImage(image);
    setModified();
}

bool MediumImageWidget::store(bool)
{
    // Tested before the medium, so an unmodified widget without a medium still succeeds.
    if (!modified())
        return true;
    // The QPointer turns null when the medium is deleted, so this can happen even after a medium
    // was set.
    if (!m_medium) {
        emit error(tr("Could not store the image. (No medium)"));
        return false;
    }
    m_medium->setImage(m_image->image());
    setModified(false);
    return true;
}
