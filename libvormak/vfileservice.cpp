/*
 * Finds the file-service plug-ins in one directory, keeps them in a process-wide state and passes
 * file operations on to the chosen one. The scan runs at the first services() call; later calls
 * filter the kept list, so an instance deleted meanwhile drops out. The choice is read from
 * QSettings anew for each operation, so a change saved on the settings page counts at once.
 * QSettings finds the stored choice only if the organisation and application names were set
 * beforehand.
 */
#include "vfileservice.h"
#include "vfileserviceplugin.h"
#include "vlibrary.h"
#include "vsettingsmodelitem.h"
#include "vsettingswidget.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLibrary>
#include <QPointer>
#include <QSettings>

#include <dlfcn.h>

namespace {

const QString kServiceKey = QStringLiteral("fileService/serviceId");
const QString kDefaultService = QStringLiteral("vfilesystem");

struct ServiceState
{
    QString directory;
    bool loaded = false;
    // Guarded: whoever holds an instance may still delete it.
    QList<QPointer<QObject>> instances;
};

ServiceState& serviceState()
{
    static ServiceState s;
    return s;
}

// <libdir>/libvormak/fileservice, libdir being where this library lies.
QString installDirectory()
{
    // dladdr() maps the address of this very function to the file it was loaded from, so the path
    // follows the library and not the program.
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&installDirectory), &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath()
         + QStringLiteral("/libvormak/fileservice");
}

void loadServices()
{
    ServiceState& s = serviceState();
    // Set before the scan, so that a directory without plug-ins is not scanned again at each
    // services() call.
    s.loaded = true;
    // Drops the pointers without deleting the instances, so a reload leaves plug-ins that are in
    // use alive.
    s.instances.clear();
    const QDir directory(VFileService::pluginDirectory());
    // The name order decides which of two libraries with the same service id is kept: of a.so and
    // b.so it is a.so.
    const QFileInfoList files = directory.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    QStringList ids;
    for (const QFileInfo& file : files) {
        if (!QLibrary::isLibrary(file.fileName()))
            continue;
        QString error;
        QObject* instance = VLibrary::pluginInstance(file.absoluteFilePath(), VFileServicePlugin_iid, error);
        if (!instance) {
            // An empty error means a loadable plug-in of another interface, which is passed over
            // without a warning.
            if (!error.isEmpty())
                qWarning("VFileService: %s", qPrintable(error));
            continue;
        }
        auto* service = qobject_cast<VFileServicePlugin*>(instance);
        // The first library of an id wins; a second copy would only shadow it.
        if (!service || ids.contains(service->serviceId()))
            continue;
        ids.append(service->serviceId());
        s.instances.append(instance);
    }
}

QString chosenId(const QList<VFileServicePlugin*>& loaded)
{
    const QSettings settings;
    // A stored id is returned even when no loaded service has it, with no fallback to the default:
    // with "x" stored and only vfilesystem loaded, serviceId() gives "x" and service() gives null.
    if (settings.contains(kServiceKey))
        return settings.value(kServiceKey).toString();
    for (VFileServicePlugin* service : loaded) {
        if (service->serviceId() == kDefaultService)
            return kDefaultService;
    }
    return QString();
}

// The page for choosing the service. The moc include at the end of the file is needed because this
// Q_OBJECT class is declared in a .cpp file.
class FileServiceSettingsWidget : public VSettingsWidget
{
    Q_OBJECT
public:
    FileServiceSettingsWidget()
    {
        setName(VFileService::tr("File Service"));
        auto* layout = new QFormLayout(this);
        m_services = new QComboBox(this);
        m_services->setObjectName(QStringLiteral("serviceCombo"));
        const QList<VFileServicePlugin*> loaded = VFileService::services();
        for (VFileServicePlugin* service : loaded)
            m_services->addItem(service->name(), service->serviceId());
        // findData() gives -1 for an id that is not loaded. Setting that index clears the
        // selection QComboBox makes by itself when its first item is added, so the page does not
        // show a service that is not the chosen one.
        m_services->setCurrentIndex(m_services->findData(chosenId(loaded)));
        layout->addRow(VFileService::tr("Service:"), m_services);
        if (loaded.isEmpty()) {
            m_services->setEnabled(false);
            layout->addRow(new QLabel(VFileService::tr("No file service plug-in could be loaded."), this));
        }
    }

public slots:
    bool saveSettings(QString&) override
    {
        // Without a selection the stored id stays, so saving the page does not lose the choice of
        // a service that failed to load this time.
        if (m_services->currentIndex() >= 0)
            QSettings().setValue(kServiceKey, m_services->currentData().toString());
        return true;
    }

private:
    QComboBox* m_services = nullptr;
};

}

VFileService::VFileService(QObject* parent)
    : VObject(parent)
{
}

VFileServicePlugin* VFileService::service() const
{
    const QList<VFileServicePlugin*> loaded = services();
    const QString id = chosenId(loaded);
    if (id.isEmpty())
        return nullptr;
    for (VFileServicePlugin* candidate : loaded) {
        if (candidate->serviceId() == id)
            return candidate;
    }
    return nullptr;
}

bool VFileService::serviceLoaded() const
{
    return service() != nullptr;
}

QString VFileService::serviceId() const
{
    return chosenId(services());
}

VFileInfo VFileService::info(const QString& id) const
{
    VFileServicePlugin* s = service();
    return s ? s->info(id) : VFileInfo();
}

VFileInfo VFileService::add(const QFileInfo& file, bool create) const
{
    VFileServicePlugin* s = service();
    return s ? s->add(file, create) : VFileInfo();
}

bool VFileService::open(const VFileInfo& file)
{
    VFileServicePlugin* s = service();
    if (!s)
        return false;
    // Why a service refused to open a file reaches whoever listens here.
    const QList<QMetaObject::Connection> joined{ connect(s, &VObject::error, this, &VObject::error),
                                                 connect(s, &VObject::warning, this, &VObject::warning),
                                                 connect(s, &VObject::information, this, &VObject::information) };
    const bool opened = s->open(file);
    // The connections last for this call only. The plug-in is shared by the front objects, so one
    // left behind would pass on messages of opens made through others and double those of a second
    // open here.
    for (const QMetaObject::Connection& connection : joined)
        disconnect(connection);
    return opened;
}

bool VFileService::move(const VFileInfo& file, const QString& target) const
{
    VFileServicePlugin* s = service();
    return s && s->move(file, target);
}

bool VFileService::copy(const VFileInfo& file, const QString& target) const
{
    VFileServicePlugin* s = service();
    return s && s->copy(file, target);
}

bool VFileService::deleteFile(const VFileInfo& file) const
{
    VFileServicePlugin* s = service();
    return s && s->deleteFile(file);
}

VSettingsModelItem* VFileService::settings()
{
    auto* page = new FileServiceSettingsWidget;
    VSettingsModelItem* node = page->toModelItem();
    // service() is not static, hence the short-lived front object. The page added belongs to the
    // service chosen now; picking another in the combo box does not exchange it.
    VFileService front;
    if (VFileServicePlugin* chosen = front.service())
        node->addWidget(chosen->settingsWidget());
    return node;
}

QList<VFileServicePlugin*> VFileService::services()
{
    ServiceState& s = serviceState();
    if (!s.loaded)
        loadServices();
    QList<VFileServicePlugin*> result;
    for (const QPointer<QObject>& instance : s.instances) {
        // A deleted instance is left out, and not loaded again before reloadServices().
        if (instance)
            result.append(qobject_cast<VFileServicePlugin*>(instance.data()));
    }
    return result;
}

void VFileService::setPluginDirectory(const QString& directory)
{
    // An empty directory brings back the fallbacks of pluginDirectory().
    serviceState().directory = directory;
}

QString VFileService::pluginDirectory()
{
    if (!serviceState().directory.isEmpty())
        return QDir(serviceState().directory).absolutePath();
    const QString fromEnvironment = QString::fromLocal8Bit(qgetenv("VORMAK_FILESERVICE_PATH"));
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();
    // Relative to the working directory of the process, so the answer can differ between two
    // loads.
    const QDir local(QStringLiteral("plugins/fileservice"));
    if (local.exists())
        return local.absolutePath();
    return installDirectory();
}

void VFileService::reloadServices()
{
    loadServices();
}

#include "vfileservice.moc"
