#include "views/insertmanualmedia.h"

#include "model/mediamodel.h"

// PLACEHOLDER: the dialog lists nothing yet.

InsertManualMedia::InsertManualMedia(QWidget* parent, Qt::WindowFlags flags)
    : VDialog(parent, flags)
    , unsavedOrigins(Medium::New)
{
    setupUi(this);
}

InsertManualMedia::~InsertManualMedia() = default;
void InsertManualMedia::setUnsavedOrigins(QFlags<Medium::Origin> origins) { unsavedOrigins = origins; }
void InsertManualMedia::setupMedia(QList<Medium*>) {}
void InsertManualMedia::setupMedia(MediaModel*) {}
int InsertManualMedia::exec() { return 1; }
void InsertManualMedia::ok() {}
