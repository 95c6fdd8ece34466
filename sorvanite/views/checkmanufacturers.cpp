/*
 * Runs a check on a second thread and passes its signals on to the thread that owns the object.
 * Requests go through request(), which emits them at once or parks them until run() has made the
 * worker and workerConnected() has been called; progress returns as queued calls into the ByPass
 * slots, which emit it again. The request and state flags are changed on the owner's thread and
 * need no lock, while the worker pointer is shared with run() and guarded by workerMutex. The last
 * functions ask for, store and read the user's consent to the exchange.
 */
#include "views/checkmanufacturers.h"

#include "views/checkmanufacturerworker.h"

#include "min/manufacturermodel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

CheckManufacturers::CheckManufacturers(QObject* parent)
    : QThread(parent)
{
    // The signal comes from the new thread while this object lives on its maker's thread, so
    // setStarted() is queued and runs once that thread's event loop gets to it.
    connect(this, &QThread::started, this, &CheckManufacturers::setStarted);
}

CheckManufacturers::~CheckManufacturers()
{
    // The worker normally goes when run() ends; this is for a thread object
    // whose thread never finished its run.
    QMutexLocker lock(&workerMutex);
    delete worker;
    worker = nullptr;
}

bool CheckManufacturers::isStarted() const
{
    return started;
}

bool CheckManufacturers::isBusy() const
{
    return busy;
}

void CheckManufacturers::setBusy(bool value)
{
    busy = value;
}

// Keeps the caller's events going, because busy is cleared by finishedByPass(), a queued call that
// a blocking wait would hold up. After two seconds it gives up and returns the state reached by
// then. User input is held back, so that a click cannot start something new in the middle of the
// wait.
bool CheckManufacturers::waitForIdle()
{
    if (!busy)
        return true;
    const QDeadlineTimer deadline(2000);
    while (busy) {
        if (deadline.hasExpired())
            return !busy;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 100);
    }
    return true;
}

bool CheckManufacturers::waitForStart()
{
    // started lags behind start(), as it is set by a queued call; the loop below has to process
    // events for it to change at all.
    if (started)
        return true;
    const QDeadlineTimer deadline(2000);
    while (!started) {
        if (deadline.hasExpired())
            return started;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 100);
    }
    return true;
}

void CheckManufacturers::runChecks()
{
    request(Checks);
}

void CheckManufacturers::sendData()
{
    request(SendData);
}

void CheckManufacturers::runChecksAndSendData()
{
    request(ChecksAndSendData);
}

void CheckManufacturers::request(Request what)
{
    // Set before the request leaves, so that a waitForIdle() right after it already waits. Until
    // the worker is connected, an emitted signal would reach nobody and be lost, hence the list.
    busy = true;
    if (connected)
        emitRequest(what);
    else
        pending << what;
}

void CheckManufacturers::emitRequest(Request what)
{
    switch (what) {
    case Checks:
        // The argument says whether the worker goes on to send after the checks. With true, one
        // finished signal covers both parts.
        emit startChecks(false);
        break;
    case ChecksAndSendData:
        emit startChecks(true);
        break;
    case SendData:
        emit startSendData();
        break;
    }
}

void CheckManufacturers::workerConnected()
{
    // From now on requests are emitted directly. The parked ones follow in the order they were
    // made, so checks asked for before sending still come first.
    connected = true;
    const QList<Request> waiting = pending;
    pending.clear();
    for (Request what : waiting)
        emitRequest(what);
}

void CheckManufacturers::cancel()
{
    if (!started)
        return;
    {
        // A queued stop would wait behind the running job.
        QMutexLocker lock(&workerMutex);
        // Under the lock run() cannot delete the worker between this test and the call. The
        // pointer is null before the worker is made and after it is gone.
        if (worker)
            worker->requestCancel();
    }
    emit stop();
}

void CheckManufacturers::setStepByPass(QString text)
{
    emit setStep(text);
}

void CheckManufacturers::setOverallRangeByPass(int max)
{
    emit setOverallRange(max);
}

void CheckManufacturers::overallIncreaseByPass()
{
    emit overallIncrease();
}

void CheckManufacturers::setMINTypeByPass(QString typeName)
{
    emit setMINType(typeName);
}

void CheckManufacturers::setMINTypeRangeByPass(int max)
{
    emit setMINTypeRange(max);
}

void CheckManufacturers::minTypeIncreaseByPass()
{
    emit minTypeIncrease();
}

void CheckManufacturers::logByPass(QString msg)
{
    emit log(msg);
}

void CheckManufacturers::finishedByPass(bool result)
{
    // Cleared before the signal goes out: a receiver may make its next request from within
    // finished, which sets busy again. The other way round, that second job would run while the
    // object counts as idle.
    busy = false;
    emit finished(result);
}

void CheckManufacturers::setStarted()
{
    started = true;
}

void CheckManufacturers::run()
{
    // Made here and not in the constructor, so that the worker belongs to this thread and its
    // slots run in it. It gets no parent, since a parent would have to live on the same thread.
    auto* w = new CheckManufacturerWorker(nullptr);
    connect(this, &CheckManufacturers::startChecks, w, &CheckManufacturerWorker::runChecks);
    connect(this, &CheckManufacturers::startSendData, w, &CheckManufacturerWorker::sendData);
    connect(this, &CheckManufacturers::stop, w, &CheckManufacturerWorker::cancel);
    connect(w, &CheckManufacturerWorker::finished, this, &CheckManufacturers::finishedByPass);
    connect(w, &CheckManufacturerWorker::setStep, this, &CheckManufacturers::setStepByPass);
    connect(w, &CheckManufacturerWorker::setOverallRange, this, &CheckManufacturers::setOverallRangeByPass);
    connect(w, &CheckManufacturerWorker::overallIncrease, this, &CheckManufacturers::overallIncreaseByPass);
    connect(w, &CheckManufacturerWorker::setMINType, this, &CheckManufacturers::setMINTypeByPass);
    connect(w, &CheckManufacturerWorker::setMINTypeRange, this, &CheckManufacturers::setMINTypeRangeByPass);
    connect(w, &CheckManufacturerWorker::minTypeIncrease, this, &CheckManufacturers::minTypeIncreaseByPass);
    connect(w, &CheckManufacturerWorker::log, this, &CheckManufacturers::logByPass);
    {
        QMutexLocker lock(&workerMutex);
        worker = w;
    }
    // The owner's first request answers started(), which can come before
    // the connections above exist; it waits in the thread object until now.
    QMetaObject::invokeMethod(this, &CheckManufacturers::workerConnected, Qt::QueuedConnection);

    // Delivers the queued requests to the worker until quit() is called.
    exec();

    // The worker and what it made (connection, network manager) belong to
    // this thread and go with it.
    QMutexLocker lock(&workerMutex);
    // Pointer and worker go under one lock, so cancel() finds either a live worker or null.
    worker = nullptr;
    delete w;
}

// The owners ask the question in their own contexts; these marks let the
// translation tools find the texts there.
static const char* const consentTexts[] = {
    QT_TRANSLATE_NOOP("CheckManufacturersStatusDialog", "Send and load MIN ranges"),
    QT_TRANSLATE_NOOP("ResultSummary", "Send and load MIN ranges"),
    QT_TRANSLATE_NOOP("CheckManufacturersStatusDialog",
                      "Should the calculated MIN ranges and the related manufacturer data be send to the central "
                      "database at %1?\n If you say yes here, you also recieve those data to make adding new media "
                      "faster and more easy.\n You can revoke your approval at the settings dialog at any time."),
    QT_TRANSLATE_NOOP("ResultSummary",
                      "Should the calculated MIN ranges and the related manufacturer data be send to the central "
                      "database at %1?\n If you say yes here, you also recieve those data to make adding new media "
                      "faster and more easy.\n You can revoke your approval at the settings dialog at any time."),
};

QString CheckManufacturers::consentTitle(const char* context)
{
    // The entries come in pairs with equal text, 0 and 1 the title, 2 and 3 the question, so one
    // of each pair serves every context; the context alone selects the translation.
    return QCoreApplication::translate(context, consentTexts[1]);
}

QString CheckManufacturers::consentText(const char* context)
{
    // The host is filled in after the lookup, because the translation is found by the text with %1
    // still in it.
    return QCoreApplication::translate(context, consentTexts[3])
        .arg(QUrl(ManufacturerModel::serverBase()).host());
}

bool CheckManufacturers::askConsent(QWidget* parent, const char* context)
{
    const bool yes = QMessageBox::question(parent, consentTitle(context), consentText(context),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
    // A No is stored as well, so consent() does not ask again after either answer.
    QSettings().setValue(QStringLiteral("sendMINRanges"), yes);
    return yes;
}

bool CheckManufacturers::consent(QWidget* parent, const char* context)
{
    QSettings settings;
    // Tests for the key itself, since a default value could not tell a user who said no from one
    // who was never asked.
    if (settings.contains(QStringLiteral("sendMINRanges")))
        return settings.value(QStringLiteral("sendMINRanges"), false).toBool();
    return askConsent(parent, context);
}
