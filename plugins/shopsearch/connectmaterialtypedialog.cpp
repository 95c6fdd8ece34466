/*
 * Wraps the category chooser in a modal dialog with Help, Ok and Cancel. exec() first asks the
 * chooser for a stored category and shows the window only if there is none. Ok saves through the
 * chooser and closes on success, after which category() gives the choice.
 */
#include "connectmaterialtypedialog.h"
#include "connectmaterialtype.h"

#include <vobject.h>
#include <vpushbutton.h>

#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

ConnectMaterialTypeDialog::ConnectMaterialTypeDialog(Medium* medium, SearchPlugin* plugin, QWidget* parent,
                                                     Qt::WindowFlags f)
    : VDialog(parent, f)
    , m_widget(new ConnectMaterialType(medium, plugin, this))
{
    m_widget->setObjectName(QStringLiteral("connectMaterialType"));
    VObject::connectByPass(this, m_widget);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_widget);

    // Made without a parent because addLayout() below hands it to the outer layout.
    auto* buttons = new QHBoxLayout();
    auto* helpButton = new VPushButton(this);
    helpButton->setObjectName(QStringLiteral("helpButton"));
    helpButton->setIcon(QIcon::fromTheme(QStringLiteral("help-contents")));
    helpButton->setToolTip(tr("Help"));
    setHelp(QStringLiteral("keyword:Connect Search"), helpButton);
    auto* okButton = new VPushButton(tr("Ok"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    auto* cancelButton = new VPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(helpButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    connect(okButton, &QAbstractButton::clicked, this, &ConnectMaterialTypeDialog::finish);
    // Cancel writes nothing, so the next exec() asks again.
    connect(cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);
}

QString ConnectMaterialTypeDialog::category()
{
    // Reads the box as it stands, even after Cancel, so check the result of exec() first.
    return m_widget->category();
}

int ConnectMaterialTypeDialog::exec()
{
    // loadSettings() has also selected the stored entry, so category() works without the window
    // ever being shown.
    if (m_widget->loadSettings())
        return QDialog::Accepted;
    return QDialog::exec();
}

void ConnectMaterialTypeDialog::finish()
{
    // Nothing to tell the user: Ok stays without effect until a category can
    // be stored, and Cancel is the way out.
    QString error;
    // accept() ends the modal run with the same value that exec() returns for a stored choice, so
    // callers need not tell the two apart.
    if (m_widget->saveSettings(error))
        accept();
}
