/*
 * Shows a check in a dialog. exec() starts the thread, whose started signal requests the checks,
 * and the signals passed on by the thread object move the bars, labels and log. finished() can
 * come twice: after successful checks it may get consent and request the sending, and the result
 * of that ends the run.
 */
#include "views/checkmanufacturersstatusdialog.h"

#include "views/checkmanufacturers.h"

CheckManufacturersStatusDialog::CheckManufacturersStatusDialog(QWidget* parent, Qt::WindowFlags flags)
    : VDialog(parent, flags)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CheckManufacturersStatusDialog"));
    ui.setupUi(this);
    ui.okButton->setEnabled(false);
    connect(ui.okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui.cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    setHelp(QStringLiteral("MINs Manufacturers"), ui.helpButton);

    thread = new CheckManufacturers(this);
    // This slot can run before the worker exists; the thread object then keeps the request. It was
    // connected after the thread object's own setStarted(), so isStarted() is already true when
    // the checks are requested.
    connect(thread, &QThread::started, thread, &CheckManufacturers::runChecks);
    connect(ui.stopButton, &QPushButton::clicked, thread, &CheckManufacturers::cancel);
    connect(thread, &CheckManufacturers::setOverallRange, this, &CheckManufacturersStatusDialog::setOverallRange);
    connect(thread, &CheckManufacturers::overallIncrease, this, &CheckManufacturersStatusDialog::overallIncrease);
    connect(thread, &CheckManufacturers::setMINType, this, &CheckManufacturersStatusDialog::setMINType);
    connect(thread, &CheckManufacturers::setMINTypeRange, this, &CheckManufacturersStatusDialog::setMINTypeRange);
    connect(thread, &CheckManufacturers::setStep, this, &CheckManufacturersStatusDialog::setStep);
    connect(thread, &CheckManufacturers::minTypeIncrease, this, &CheckManufacturersStatusDialog::minTypeIncrease);
    connect(thread, &CheckManufacturers::log, this, &CheckManufacturersStatusDialog::log);
    connect(thread, &CheckManufacturers::finished, this, &CheckManufacturersStatusDialog::finished);
}

CheckManufacturersStatusDialog::~CheckManufacturersStatusDialog()
{
    // A running thread must never be deleted: a stopped check ends at its
    // next test point, a pending answer of the server is dropped with the
    // thread's event loop.
    thread->cancel();
    // quit() takes effect when the current job returns to the event loop, and wait() blocks until
    // run() has deleted the worker. Only after that may the object go.
    thread->quit();
    thread->wait();
    delete thread;
}

int CheckManufacturersStatusDialog::exec()
{
    // A second exec() shows the dialog without another run, as started is never reset. isRunning()
    // covers the moment between start() and the queued setStarted().
    if (!thread->isStarted() && !thread->isRunning()) {
        setStep(tr("Starting thread"));
        thread->start(QThread::InheritPriority);
    }
    return QDialog::exec();
}

void CheckManufacturersStatusDialog::setOverallRange(int max)
{
    // The checks and the sending each announce their own range, so the bar starts again from zero
    // for the second part.
    ui.overallProgress->setRange(0, max);
    ui.overallProgress->setValue(0);
}

void CheckManufacturersStatusDialog::overallIncrease()
{
    ui.overallProgress->setValue(ui.overallProgress->value() + 1);
}

void CheckManufacturersStatusDialog::setMINType(QString typeName)
{
    ui.minTypeLabel->setText(typeName);
}

void CheckManufacturersStatusDialog::setMINTypeRange(int max)
{
    ui.minTypeProgress->setRange(0, max);
    ui.minTypeProgress->setValue(0);
}

void CheckManufacturersStatusDialog::setStep(QString text)
{
    ui.stepLabel->setText(text);
    ui.logEdit->appendPlainText(text);
}

void CheckManufacturersStatusDialog::minTypeIncrease()
{
    ui.minTypeProgress->setValue(ui.minTypeProgress->value() + 1);
}

void CheckManufacturersStatusDialog::log(QString msg)
{
    ui.logEdit->appendPlainText(msg);
}

void CheckManufacturersStatusDialog::finished(bool result)
{
    QString outcome = tr("Failed");
    // With consent, the first success requests the sending and returns without an outcome; the
    // next success finds consentHandled set and falls through to the end. Without consent nothing
    // is sent, and the checks alone count as the successful result.
    if (result && !consentHandled) {
        if (CheckManufacturers::consent(this, "CheckManufacturersStatusDialog")) {
            consentHandled = true;
            thread->sendData();
            return;
        }
    }
    if (result) {
        outcome = tr("Successfully");
        ui.okButton->setEnabled(true);
    }
    setStep(tr("Finished %1").arg(outcome));
}
