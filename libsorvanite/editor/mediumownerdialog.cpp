/*
 * Wraps a MediumOwnerWidget in a dialog with Ok and Cancel. setMedium passes the medium on to the
 * widget, which keeps the edits until Ok runs finish and stores them; Cancel rejects the dialog
 * without calling store.
 */
#include "editor/mediumownerdialog.h"

#include "editor/mediumownerwidget.h"

#include <vobject.h>
#include <vpushbutton.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

MediumOwnerDialog::MediumOwnerDialog(QWidget* parent, Qt::WindowFlags flags)
    : VDialog(parent, flags)
{
    setupUi();
}

MediumOwnerDialog::MediumOwnerDialog(Medium* medium, QWidget* parent, Qt::WindowFlags flags)
    : MediumOwnerDialog(parent, flags)
{
    // The delegated constructor has already run setupUi, so m_ownerWidget exists here.
    setMedium(medium);
}

void MediumOwnerDialog::setupUi()
{
    setObjectName(QStringLiteral("mediumOwnerDialog"));
    setWindowTitle(QStringLiteral("Medium Owner Manager"));

    QVBoxLayout* layout = new QVBoxLayout(this);
    m_ownerWidget = new MediumOwnerWidget(this);
    m_ownerWidget->setObjectName(QStringLiteral("ownerWidget"));
    // The widget's errors travel on to whoever joined this dialog.
    VObject::connectByPass(this, m_ownerWidget);
    layout->addWidget(m_ownerWidget);

    QHBoxLayout* buttons = new QHBoxLayout;
    buttons->addStretch();
    VPushButton* ok = new VPushButton(tr("Ok"), this);
    VPushButton* cancel = new VPushButton(tr("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QAbstractButton::clicked, this, &MediumOwnerDialog::finish);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

void MediumOwnerDialog::setMedium(Medium* medium)
{
    m_ownerWidget->setMedium(medium);
}

// A failed store leaves the dialog open with the user's changes still in the lists. With nothing
// modified, store succeeds at once and the dialog simply closes.
void MediumOwnerDialog::finish()
{
    // A transaction of its own: the dialog is nobody's part of a larger save.
    if (m_ownerWidget->store(false))
        accept();
}
