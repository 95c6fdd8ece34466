#ifndef CHECKMANUFACTURERSSTATUSDIALOG_H
#define CHECKMANUFACTURERSSTATUSDIALOG_H

#include "ui_checkmanufacturersstatusdialog.h"

#include "vdialog.h"

class CheckManufacturers;

// Runs the manufacturer-prefix check on demand, shows its progress and log,
// and after a successful check has the prefixes submitted when the user
// consents to the exchange with the central manufacturer server.
class CheckManufacturersStatusDialog : public VDialog
{
    Q_OBJECT
public:
    explicit CheckManufacturersStatusDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CheckManufacturersStatusDialog() override;

public slots:
    int exec() override;

private slots:
    void setOverallRange(int max);
    void overallIncrease();
    void setMINType(QString typeName);
    void setMINTypeRange(int max);
    void setStep(QString text);
    void minTypeIncrease();
    void log(QString msg);
    void finished(bool result);

private:
    Ui_CheckManufacturersStatusDialog ui;
    CheckManufacturers* thread = nullptr;
    bool consentHandled = false;
};

#endif
