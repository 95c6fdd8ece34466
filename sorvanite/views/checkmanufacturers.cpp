#include "views/checkmanufacturers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

// PLACEHOLDER until the worker is built: every job ends at once, successfully.

CheckManufacturers::CheckManufacturers(QObject* parent)
    : QThread(parent)
{
    connect(this, &QThread::started, this, &CheckManufacturers::setStarted);
}

CheckManufacturers::~CheckManufacturers() = default;

bool CheckManufacturers::isStarted() const { return started; }
bool CheckManufacturers::isBusy() const { return busy; }
void CheckManufacturers::setBusy(bool value) { busy = value; }

bool CheckManufacturers::waitForIdle()
{
    QElapsedTimer clock;
    clock.start();
    while (busy && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 100);
    return !busy;
}

bool CheckManufacturers::waitForStart()
{
    QElapsedTimer clock;
    clock.start();
    while (!started && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 100);
    return started;
}

void CheckManufacturers::runChecks() { busy = true; QTimer::singleShot(0, this, [this] { finishedByPass(true); }); }
void CheckManufacturers::sendData() { runChecks(); }
void CheckManufacturers::runChecksAndSendData() { runChecks(); }
void CheckManufacturers::cancel() { if (started) emit stop(); }
void CheckManufacturers::setStepByPass(QString text) { emit setStep(text); }
void CheckManufacturers::setOverallRangeByPass(int max) { emit setOverallRange(max); }
void CheckManufacturers::overallIncreaseByPass() { emit overallIncrease(); }
void CheckManufacturers::setMINTypeByPass(QString typeName) { emit setMINType(typeName); }
void CheckManufacturers::setMINTypeRangeByPass(int max) { emit setMINTypeRange(max); }
void CheckManufacturers::minTypeIncreaseByPass() { emit minTypeIncrease(); }
void CheckManufacturers::logByPass(QString msg) { emit log(msg); }
void CheckManufacturers::finishedByPass(bool result) { busy = false; emit finished(result); }
void CheckManufacturers::setStarted() { started = true; }
void CheckManufacturers::run() { exec(); }
