#ifndef CHECKMANUFACTURERS_H
#define CHECKMANUFACTURERS_H

#include <QList>
#include <QMutex>
#include <QThread>

class CheckManufacturerWorker;
class QWidget;

// The manufacturer-prefix check's thread. The object lives on the thread that
// made it; the worker is made inside the running thread, and its signals come
// back here as queued calls.
class CheckManufacturers : public QThread
{
    Q_OBJECT
public:
    explicit CheckManufacturers(QObject* parent = nullptr);
    ~CheckManufacturers() override;

    bool isStarted() const;
    bool isBusy() const;
    void setBusy(bool busy);
    bool waitForIdle();
    bool waitForStart();

    // The question for the consent to exchange prefixes with the central
    // manufacturer server, shared by every owner of a check. The texts are
    // translated in the given context (the asking class).
    static QString consentTitle(const char* context = "CheckManufacturersStatusDialog");
    static QString consentText(const char* context = "CheckManufacturersStatusDialog");
    // Asks the question (Yes the default), stores the answer under
    // "sendMINRanges" and returns it.
    static bool askConsent(QWidget* parent, const char* context = "CheckManufacturersStatusDialog");
    // The stored answer when "sendMINRanges" exists; otherwise askConsent().
    static bool consent(QWidget* parent, const char* context = "CheckManufacturersStatusDialog");

signals:
    void setStep(QString text);
    void setOverallRange(int max);
    void overallIncrease();
    void setMINType(QString typeName);
    void setMINTypeRange(int max);
    void minTypeIncrease();
    void log(QString msg);
    void finished(bool result);
    void startChecks(bool sendData);
    void startSendData();
    void stop();

public slots:
    void runChecks();
    void sendData();
    void runChecksAndSendData();
    void cancel();

private slots:
    void setStepByPass(QString text);
    void setOverallRangeByPass(int max);
    void overallIncreaseByPass();
    void setMINTypeByPass(QString typeName);
    void setMINTypeRangeByPass(int max);
    void minTypeIncreaseByPass();
    void logByPass(QString msg);
    void finishedByPass(bool result);
    void setStarted();
    // run() has made the worker and its connections.
    void workerConnected();

protected:
    void run() override;

private:
    enum Request { Checks, ChecksAndSendData, SendData };
    void request(Request what);
    void emitRequest(Request what);

    // Written on the check thread, read by cancel() on the owner's thread.
    QMutex workerMutex;
    CheckManufacturerWorker* worker = nullptr;
    bool started = false;
    bool busy = false;
    // Requests made before the worker could hear them; sent once it can.
    bool connected = false;
    QList<Request> pending;
};

#endif
