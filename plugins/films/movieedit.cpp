/*
 * Fits the general medium editor to movies by setting two texts, then adding two field widgets to
 * one tab, date before device.
 */
#include "movieedit.h"

#include "editor/mediumpubdateeditwidget.h"
#include "moviedeviceeditwidget.h"

MovieEdit::MovieEdit(QWidget* parent, Qt::WindowFlags flags)
    : EditMedium(parent, flags)
{
    setManufacturerText(tr("Studio"));
    setPersonsDefaultRole(tr("Actor"));
    insertWidget(new MediumPubDateEditWidget(this), QStringLiteral("metaDataTab"), QString());
    insertWidget(new MovieDeviceEditWidget(this), QStringLiteral("metaDataTab"), QString());
}
