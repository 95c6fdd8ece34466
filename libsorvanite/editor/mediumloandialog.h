#ifndef MEDIUMLOANDIALOG_H
#define MEDIUMLOANDIALOG_H

#include "model/sorvanite_global.h"

#include <vdialog.h>

class Medium;
class MediumLoanWidget;

// "Loan Manager": the loans of one medium on their own. Ok stores them and
// closes only when that succeeded; Cancel closes without storing.
class LIBSORVANITE_EXPORT MediumLoanDialog : public VDialog
{
    Q_OBJECT
public:
    explicit MediumLoanDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit MediumLoanDialog(Medium* medium, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium);

private slots:
    void finish();

private:
    void setupUi();
    void showColumns();

    MediumLoanWidget* m_loanWidget = nullptr;
};

#endif
