#include "vupdatenoticedialog.h"
#include "vopenfileexternal.h"
#include "vpushbutton.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

VUpdateNoticeDialog::VUpdateNoticeDialog(const QIcon& icon, const QUrl& website, QWidget* parent, Qt::WindowFlags f)
    : VDialog(parent, f)
    , m_website(website)
    , m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("vUpdateNoticeDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(tr("Update Notice"));
    if (!icon.isNull())
        setWindowIcon(icon);

    m_text->setObjectName(QStringLiteral("noticeText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* iconLabel = new QLabel(this);
    if (!icon.isNull())
        iconLabel->setPixmap(icon.pixmap(48, 48));
    else
        iconLabel->hide();

    auto* open = new VPushButton(tr("Open"), this);
    open->setObjectName(QStringLiteral("openButton"));
    auto* close = new VPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(open, QDialogButtonBox::AcceptRole);
    buttons->addButton(close, QDialogButtonBox::RejectRole);
    connect(open, &QAbstractButton::clicked, this, &VUpdateNoticeDialog::openAddress);
    connect(close, &QAbstractButton::clicked, this, &VUpdateNoticeDialog::close);

    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel, 0, Qt::AlignTop);
    top->addWidget(m_text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);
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
        deleteLater();
        return;
    }
    m_text->setText(tr("A newer version may be available at %1.").arg(m_address));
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
