#include "views/loansummary.h"

#include "editor/loanmodel.h"

#include <vtableview.h>

#include <QHeaderView>
#include <QVBoxLayout>

LoanSummary::LoanSummary(QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
{
    setObjectName(QStringLiteral("loanSummary"));
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    auto* layout = new QVBoxLayout(this);
    setLayout(layout);

    loanView = new VTableView(this);
    layout->addWidget(loanView, 0);
    loanView->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    // User 0: the current user.
    loanModel = new LoanModel(0u, this);
    connect(loanModel, &LoanModel::error, this, &LoanSummary::errorByPass);
    connect(loanModel, &LoanModel::warning, this, &LoanSummary::warningByPass);
    connect(loanModel, &LoanModel::information, this, &LoanSummary::informationByPass);

    loanView->setModel(loanModel);
    loanModel->addItemDelegates(loanView);
    loanModel->hideAndResizeColumns(loanView);
    // Names and states are drawn by delegates once the page is shown; the
    // columns follow what is drawn, not the width they had before.
    loanView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    loanView->horizontalHeader()->setStretchLastSection(true);
}

LoanSummary::~LoanSummary()
{
    close();
    // The table has no save button: leaving the page is what stores it.
    loanModel->store();
    delete loanModel;
    loanModel = nullptr;
    delete loanView;
    loanView = nullptr;
}
