/*
 * Assembles the disc editor from the general medium editor: it sets the disc wording, adds the
 * track list as a tab and puts four small editors on the metadata tab. Each is created with this
 * editor as parent, so Qt deletes them together with it.
 */
#include "cdedit.h"

#include "cddeviceeditwidget.h"
#include "cddiscseditwidget.h"
#include "cdislpeditwidget.h"

#include "editor/mediumchildswidget.h"
#include "editor/mediumpubdateeditwidget.h"

CDEdit::CDEdit(QWidget* parent, Qt::WindowFlags flags)
    : EditMedium(parent, flags)
{
    setManufacturerText(tr("Label"));
    setPersonsDefaultRole(tr("Artist"));
    addTab(new MediumChildsWidget(this), tr("Tracks:"), QStringLiteral("lowerTabWidget"));
    insertWidget(new MediumPubDateEditWidget(this), QStringLiteral("metaDataTab"), QString());
    insertWidget(new CDDiscsEditWidget(this), QStringLiteral("metaDataTab"), QString());
    insertWidget(new CDDeviceEditWidget(this), QStringLiteral("metaDataTab"), QString());
    insertWidget(new CDIsLPEditWidget(this), QStringLiteral("metaDataTab"), QString());
}
