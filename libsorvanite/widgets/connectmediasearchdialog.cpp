/*
 * Wraps one mapping widget in a dialog with Help, Ok and Cancel. A caller hands over the medium
 * and the search plug-in through setPlugins() and then runs exec(), which first asks the widget
 * whether its stored pairs are enough and opens the modal loop only if they are not. Ok goes
 * through finish() to the widget's save, while Cancel rejects without saving here.
 */
#include "widgets/connectmediasearchdialog.h"

#include "widgets/connectmediasearch.h"

#include <vobject.h>
#include <vpushbutton.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

ConnectMediaSearchDialog::ConnectMediaSearchDialog(QWidget* parent, Qt::WindowFlags flags)
    : VDialog(parent, flags)
    , m_mapping(new ConnectMediaSearch(this))
{
    setObjectName(QStringLiteral("ConnectMediaSearchDialog"));
    setWindowTitle(tr("Connect Media Attributes"));
    m_mapping->setObjectName(QStringLiteral("connectMediaSearch"));
    VObject::connectByPass(this, m_mapping);

    auto* helpButton = new VPushButton(QStringLiteral("help-contents"), QString(), tr("&Help"), this);
    helpButton->setObjectName(QStringLiteral("helpButton"));
    helpButton->setShowText(false);
    auto* okButton = new VPushButton(tr("Ok"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    auto* cancelButton = new VPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    setHelp(QStringLiteral("keyword:Connect Search"), helpButton);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(helpButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_mapping);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &ConnectMediaSearchDialog::finish);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

ConnectMediaSearchDialog::~ConnectMediaSearchDialog() = default;

void ConnectMediaSearchDialog::setPlugins(Medium* medium, SearchPlugin* search)
{
    m_mapping->setPlugins(medium, search);
}

int ConnectMediaSearchDialog::exec()
{
    // Skipping the dialog answers like Ok, so a caller need not tell the two apart.
    if (m_mapping->checkSettings())
        return QDialog::Accepted;
    return VDialog::exec();
}

void ConnectMediaSearchDialog::finish()
{
    QString scratch;
    // A failed save leaves the dialog open; the text in scratch is not passed on.
    if (m_mapping->saveSettings(scratch))
        accept();
}
