#ifndef LOANSUMMARY_H
#define LOANSUMMARY_H

#include <vwidget.h>

class LoanModel;
class VTableView;

// The open loans of the current user, as owner or recipient. Changes typed
// into the table are written when the panel goes.
class LoanSummary : public VWidget
{
    Q_OBJECT
public:
    explicit LoanSummary(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~LoanSummary() override;

private:
    LoanModel* loanModel = nullptr;
    VTableView* loanView = nullptr;
};

#endif
