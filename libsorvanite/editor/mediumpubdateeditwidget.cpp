/*
 * Sets up the base class as a date field for "publicationDate".
 */
#include "editor/mediumpubdateeditwidget.h"

MediumPubDateEditWidget::MediumPubDateEditWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(DateEdit, tr("Pub. Date:"), "publicationDate", parent, flags)
{
}
