#include "editor/mediumloandialog.h"

#include "editor/mediumloanwidget.h"

#include <vpushbutton.h>

#include <QBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

MediumLoanDialog::MediumLoanDialog(QWidget* parent, Qt::WindowFlags flags)
    : VDialog(parent, flags)
{
    setupUi();
}

MediumLoanDialog::MediumLoanDialog(Medium* medium, QWidget* parent, Qt::WindowFlags flags)
    : VDialog(parent, flags)
{
    setupUi();
    setMedium(medium);
}

void MediumLoanDialog::setupUi()
{
    setObjectName(QStringLiteral("mediumLoanDialog"));
    setWindowTitle(QStringLiteral("Loan Manager"));
    QVBoxLayout* layout = new QVBoxLayout(this);
    m_loanWidget = new MediumLoanWidget(this);
    m_loanWidget->setObjectName(QStringLiteral("loanWidget"));
    layout->addWidget(m_loanWidget);
    VObject::connectByPass(this, m_loanWidget);

    QHBoxLayout* buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    buttons->addStretch();
    VPushButton* ok = new VPushButton(tr("Ok"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    connect(ok, &QAbstractButton::clicked, this, &MediumLoanDialog::finish);
    buttons->addWidget(ok);
    VPushButton* cancel = new VPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    // The size the dialog had when last closed; never narrower than its
    // columns (setMedium).
    loadGeometry();
}

void MediumLoanDialog::setMedium(Medium* medium)
{
    m_loanWidget->setMedium(medium);
    showColumns();
}

// The table is at least as wide as its columns, so that a size restored from
// a smaller dialog, or the first one, never hides the due date.
void MediumLoanDialog::showColumns()
{
    QTableView* view = m_loanWidget->findChild<QTableView*>(QStringLiteral("loanView"));
    if (!view)
        return;
    int width = 2 * view->frameWidth() + view->horizontalHeader()->length()
        + view->verticalScrollBar()->sizeHint().width();
    if (!view->verticalHeader()->isHidden())
        width += view->verticalHeader()->sizeHint().width();
    view->setMinimumWidth(width);
    layout()->activate();
    // A dialog never sized yet takes its size hint when shown.
    if (testAttribute(Qt::WA_Resized))
        resize(size().expandedTo(minimumSizeHint()));
}

void MediumLoanDialog::finish()
{
    // A failure has been reported by the widget or its loans.
    if (m_loanWidget->store(false))
        accept();
}
