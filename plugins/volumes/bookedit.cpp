#include "bookedit.h"

#include "bookeditwidgets.h"
#include "editor/mediumpubdateeditwidget.h"

BookEdit::BookEdit(QWidget* parent, Qt::WindowFlags flags)
    : EditMedium(parent, flags)
{
    setManufacturerText(tr("Publisher"));
    setPersonsDefaultRole(tr("Author"));
    const QString tab = QStringLiteral("metaDataTab");
    insertWidget(new BookEditionEditWidget(this), tab, QStringLiteral("titleWidget"));
    insertWidget(new BookPubPlaceEditWidget(this), tab, QString());
    insertWidget(new MediumPubDateEditWidget(this), tab, QString());
    insertWidget(new BookPageEditWidget(this), tab, QString());
}
