/*
 * Shows a non-modal notice that names an address from the settings and offers to open it. The
 * constructor only builds the form; check then reads the settings and either shows the dialog or
 * schedules its deletion, so the dialog has to be created with new. The website passed in is just
 * kept for website().
 */
#include "vupdatenoticedialog.h"
#include "ui_vupdatenoticedialog.h"
#include "vopenfileexternal.h"

#include <QSettings>

VUpdateNoticeDialog::VUpdateNoticeDialog(const QIcon& icon, const QUrl& website, QWidget* parent, Qt::WindowFlags f)
    : VDialog(parent, f)
    , ui(new Ui::VUpdateNoticeDialog)
    , m_website(website)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("vUpdateNoticeDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    if (!icon.isNull()) {
        setWindowIcon(icon);
        ui->iconLabel->setPixmap(icon.pixmap(48, 48));
    } else {
        ui->iconLabel->hide();
    }
    connect(ui->openButton, &QAbstractButton::clicked, this, &VUpdateNoticeDialog::openAddress);
    connect(ui->closeButton, &QAbstractButton::clicked, this, &VUpdateNoticeDialog::close);
}

VUpdateNoticeDialog::~VUpdateNoticeDialog()
{
    delete ui;
}

void VUpdateNoticeDialog::check(const QString& version)
{
    // Nothing is compared: without asking the network, the running version
    // cannot be known to be old, so the notice only points at the address.
    Q_UNUSED(version)
    const QSettings settings;
    const bool enabled = settings.value(QStringLiteral("updateNotice/enabled"), false).toBool();
    m_address = settings.value(QStringLiteral("updateNotice/address")).toString().trimmed();
    if (!enabled || m_address.isEmpty()) {
        // deleteLater leaves the deletion to the event loop, so check and its caller can still
        // finish on a live object. An address of spaces alone was trimmed to empty and ends here
        // too.
        deleteLater();
        return;
    }
    ui->noticeText->setText(tr("A newer version may be available at %1.").arg(m_address));
    loadGeometry();
    show();
}

QUrl VUpdateNoticeDialog::website() const
{
    return m_website;
}

QString VUpdateNoticeDialog::address() const
{
    return m_address;
}

void VUpdateNoticeDialog::openAddress()
{
    VOpenFileExternal::openFile(m_address);
    close();
}
