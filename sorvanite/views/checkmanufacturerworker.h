#ifndef CHECKMANUFACTURERWORKER_H
#define CHECKMANUFACTURERWORKER_H

#include "views/manufacturerrange.h"

#include "vobject.h"

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>

class ManufacturerModel;
class QSqlDatabase;
class VSqlDatabase;

// Derives the manufacturers' MIN prefixes from their stored MINs, keeps them
// in sorvanite_manufacturersmins and submits the new ones to the central
// manufacturer server. Lives in the check thread, on a connection of its own.
class CheckManufacturerWorker : public VObject
{
    Q_OBJECT
public:
    explicit CheckManufacturerWorker(QObject* parent = nullptr);
    ~CheckManufacturerWorker() override;

    // Adds a new connection with the default connection's settings under a
    // fresh name and points db at it; not opened.
    void prepareDB(VSqlDatabase& db);
    QString connectionName() const { return m_connectionName; }

    // The prefixes stored or rewritten by checks and not yet submitted, in
    // the order they were stored. Read it only while no job runs.
    QList<ManufacturerRange> heldRanges() const { return m_held; }

    // Safe from any thread: a stop must reach a job that keeps the worker's
    // thread busy, where a queued cancel() would only run after it.
    void requestCancel() { m_cancel.store(true); }
    bool isCancelRequested() const { return m_cancel.load(); }

signals:
    void setStep(QString text);
    void setOverallRange(int max);
    void overallIncrease();
    void setMINType(QString typeName);
    void setMINTypeRange(int max);
    void minTypeIncrease();
    void log(QString msg);
    void finished(bool result);

public slots:
    void runChecks(bool doSendData);
    void sendData();
    void cancel();

private slots:
    void httpRequestFinished(ManufacturerModel* model);

private:
    // Ends a job early: finished(false) and the connection closed.
    void abortRun(QSqlDatabase& db, const QString& message = QString());
    // The per-manufacturer difference of one type; false ends the run.
    bool storePrefixes(QSqlDatabase& db, bool transactions, unsigned int manufacturerId, unsigned int typeId,
                       const QStringList& newPrefixes, const QStringList& existing);
    // The ranges in the document of a submission that did not reach the
    // server are offered with the next submission of this catalogue.
    void offerAgainLater();
    static QMap<unsigned int, QString> readNames(QSqlDatabase& db, const QString& statement,
                                                 const std::atomic<bool>* cancel, bool* canceled);

    QString m_connectionName;
    std::atomic<bool> m_cancel{ false };
    QList<ManufacturerRange> m_held;
    QList<ManufacturerRange> m_inDocument;
    QString m_catalogue;
};

#endif
