#include "views/checkmanufacturers.h"

#include "min/manufacturermodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QUrl>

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

QString CheckManufacturers::consentTitle(const char* context)
{
    return QCoreApplication::translate(context, "Send and load MIN ranges");
}

QString CheckManufacturers::consentText(const char* context)
{
    return QCoreApplication::translate(context,
                                       "Should the calculated MIN ranges and the related manufacturer data be send "
                                       "to the central database at %1?\n If you say yes here, you also recieve those "
                                       "data to make adding new media faster and more easy.\n You can revoke your "
                                       "approval at the settings dialog at any time.")
        .arg(QUrl(ManufacturerModel::serverBase()).host());
}

bool CheckManufacturers::askConsent(QWidget* parent, const char* context)
{
    const bool yes = QMessageBox::question(parent, consentTitle(context), consentText(context),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
    QSettings().setValue(QStringLiteral("sendMINRanges"), yes);
    return yes;
}

bool CheckManufacturers::consent(QWidget* parent, const char* context)
{
    QSettings settings;
    if (settings.contains(QStringLiteral("sendMINRanges")))
        return settings.value(QStringLiteral("sendMINRanges"), false).toBool();
    return askConsent(parent, context);
}
