/*
 * Adapts the general medium editor to tracks: it drops the loan tab, renames the manufacturer and
 * person roles, and adds tabs for child tracks and related media and a length field.
 */
#include "trackedit.h"

#include "tracklengtheditwidget.h"

#include "editor/mediumchildswidget.h"
#include "editor/mediumparentswidget.h"

TrackEdit::TrackEdit(QWidget* parent, Qt::WindowFlags flags)
    : EditMedium(parent, flags)
{
    removeTab(QStringLiteral("upperTabWidget"), QStringLiteral("loanTab"));
    setManufacturerText(tr("Label"));
    setPersonsDefaultRole(tr("Artist"));
    addTab(new MediumChildsWidget(this), tr("Tracks"), QStringLiteral("lowerTabWidget"));
    addTab(new MediumParentsWidget(this), tr("Related Media"), QStringLiteral("lowerTabWidget"));
    insertWidget(new TrackLengthEditWidget(this), QStringLiteral("metaDataTab"), QString());
}
