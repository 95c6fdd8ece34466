#include "bookeditwidgets.h"

#include "books.h"

#include <QSpinBox>

BookEditionEditWidget::BookEditionEditWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(SpinBox, tr("Edition"), "edition", parent, flags)
{
}

BookPubPlaceEditWidget::BookPubPlaceEditWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(LineEdit, tr("Pub. Place:"), "publicationPlace", parent, flags)
{
    loadLineCompleter(m_places, QStringLiteral("SELECT publicationPlace FROM ") + Books::group()
                                    + QStringLiteral("_books WHERE publicationPlace!='' GROUP BY publicationPlace"));
}

BookPageEditWidget::BookPageEditWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(SpinBox, tr("Pages:"), "pages", parent, flags)
{
    if (auto* spin = qobject_cast<QSpinBox*>(editWidget()))
        spin->setRange(0, 10000);
}
