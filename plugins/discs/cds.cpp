/*
 * Offers discs and tracks to the host program as a plug-in. The type keys musicdevice and track
 * decide which model, medium or search widget is built, and an unknown key gives null or an empty
 * result. The string from group() starts the table names and is shared with the device editor, the
 * search widget and the database declaration.
 */
#include "cds.h"

#include "cd.h"
#include "cdsdb.h"
#include "cdsearchwidget.h"
#include "cdsmodel.h"
#include "editdevices.h"
#include "track.h"
#include "tracksmodel.h"

#include <vsetupwizarddb.h>

#include <QAction>

#include <memory>

CDs::CDs() = default;

CDs::~CDs() = default;

QString CDs::group()
{
    return QStringLiteral("cds");
}

QString CDs::myName()
{
    return tr("Music");
}

bool CDs::initiate()
{
    QAction* action = new QAction(tr("Music Devices"), this);
    action->setObjectName(QStringLiteral("editDevicesAction"));
    connect(action, &QAction::triggered, this, &CDs::showEditDevices);
    emit addAction(action, QStringLiteral("fileMenu"), QStringLiteral("fileMenuSeperatorBeforeExit"));
    return true;
}

bool CDs::unload()
{
    return true;
}

QString CDs::name() const
{
    return tr("Music");
}

QIcon CDs::icon() const
{
    return QIcon();
}

QString CDs::description() const
{
    return tr("Plugin is able to handle media like audio CD's or DVD's (...) and tracks");
}

MediaModel* CDs::newModel(QString type, VQueryThread* thread)
{
    if (type == QLatin1String("musicdevice"))
        return new CDsModel(thread, this);
    if (type == QLatin1String("track"))
        return new TracksModel(thread, this);
    return nullptr;
}

Medium* CDs::newMedium(QString type, VQueryThread* thread)
{
    // Each candidate is built just to ask for its group(), so CD and Track must return the same
    // keys that newModel() compares with. The unique_ptr deletes a candidate that does not match;
    // release() hands the matching one to the caller.
    std::unique_ptr<Medium> medium(new CD(thread, nullptr));
    if (medium->group() == type)
        return medium.release();
    medium.reset(new Track(thread, nullptr));
    if (medium->group() == type)
        return medium.release();
    return nullptr;
}

SearchDetailsWidget* CDs::searchWidget(QString type)
{
    if (type == QLatin1String("musicdevice"))
        return new CDSearchWidget(nullptr, Qt::WindowFlags());
    return nullptr;
}

QStringList CDs::supportedAttributes(QString type)
{
    // A temporary medium without a query thread answers the question and is deleted on return.
    std::unique_ptr<Medium> medium(newMedium(type, nullptr));
    return medium ? medium->supportedAttributes() : QStringList();
}

VSettingsModelItem* CDs::settingsModelItem()
{
    return nullptr;
}

VSetupWizardObject* CDs::wizardObject()
{
    return new VSetupWizardDB(tr("Configure Database of Music Plugin"), new CDsDB(nullptr), QStringList(), this);
}

QStringList CDs::supportedMaterialTypes()
{
    return { QStringLiteral("musicdevice"), QStringLiteral("track") };
}

bool CDs::isSupportedMaterialType(QString key)
{
    return supportedMaterialTypes().contains(key, Qt::CaseSensitive);
}

QStringList CDs::translateMaterialType(QString key)
{
    if (key == QLatin1String("musicdevice"))
        return { tr("Music Device"), tr("All medias where music is stored on") };
    if (key == QLatin1String("track"))
        return { tr("Track"), tr("A single track") };
    return QStringList();
}

// Goes back from a displayed name to the key by asking both media for name(). That must equal the
// first text of translateMaterialType(), or the key is not found again.
QString CDs::untranslateMaterialType(QString displayName)
{
    {
        CD cd(nullptr, nullptr);
        if (cd.name() == displayName)
            return cd.group();
    }
    Track track(nullptr, nullptr);
    if (track.name() == displayName)
        return track.group();
    return QString();
}

void CDs::showEditDevices()
{
    // The dialog has no parent, so it is deleted by hand. The connection is made before exec(),
    // which returns only once the dialog is closed.
    EditDevices* dialog = new EditDevices(group(), nullptr, Qt::WindowFlags());
    connectByPass(this, dialog);
    dialog->exec();
    delete dialog;
}
