#ifndef VQUERYTHREAD_H
#define VQUERYTHREAD_H

#include "vormak.h"

#include <QList>
#include <QSharedPointer>
#include <QSqlRecord>
#include <QThread>
#include <QVariant>

class VQueryThreadPrivate;
class VQueryChannel;

// Runs SQL statements one after another on a thread of its own, over its own
// connection, and hands the rows back as signals.
//
// Statements queue up in order; none runs and no connection opens before
// dbSetup() has given the connection's parameters. Every signal of a statement
// (setRange, result and setValue per row, error, finished) is emitted in the
// thread the statement's receiver lives in, in that order, and statements keep
// the order in which they were queued. Signals of a request whose receiver has
// been destroyed are dropped. They are handed out in slices of about 10 ms of
// that thread's event loop, so that other events come in between.
//
// The three-argument finished() overloads QThread::finished(). Connect it with
// SIGNAL(finished(QObject*,QVariant,bool)) or
// QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished).
//
// Owners stop it with cancelQuery(), quit(), wait(); the destructor does the
// same, waiting without a limit, so it is never destroyed while running.
// Receivers living in other threads than the one that destroys the query
// thread must not block on that thread from their slots.
class LIBVORMAK_EXPORT VQueryThread : public QThread
{
    Q_OBJECT
public:
    explicit VQueryThread(QObject* parent = nullptr);
    ~VQueryThread() override;

    // True from the moment the thread is ready for work until run() ends.
    bool isStarted() const;
    // True at once when started, false at once when the thread is not running;
    // otherwise blocks (without processing events) up to msecs for the start.
    bool waitForStart(int msecs = 5000);

public slots:
    // The parameters of the thread's connection. Port and connect options are
    // taken from the default connection on the calling thread. A later call
    // replaces them; the thread reconnects at its next statement.
    void dbSetup(const QString& database, const QString& user, const QString& password,
                 const QString& host, const QString& driver);
    // Queues a statement; values bind to its "?" placeholders in order. When the
    // statement or the connection fails and failureText is not empty, error()
    // carries failureText, a line break and the database's error text.
    void execQuery(QObject* receiver, const QVariant& tag, const QString& statement,
                   const QString& failureText = QString(),
                   const QList<QVariant>& values = QList<QVariant>());
    // Drops the queued statements (they emit nothing) and aborts the running one,
    // which ends with finished(..., false) and delivers no further rows. The
    // abort goes over a second connection on the calling thread; against a
    // server that stopped answering it gives up after its timeouts, and the
    // statement ends by the read timeout of the thread's connection.
    void cancelQuery();

public:
    // The signals of one receiver's statements alone. Every receiver of
    // result() and finished() is called for every row of every receiver, which
    // grows with the square of the rows when each row becomes a receiver, as
    // search results do; such receivers connect here instead. Made on first
    // use as a child of receiver, so it lives in its thread and goes with it;
    // call it in the receiver's thread.
    VQueryChannel* channel(QObject* receiver);
    // Connects receiver's slot to its channel's result() or finished(), once
    // however often called. A receiver that seldom asks for rows of its own
    // connects when it asks: a search makes thousands that never do.
    template <typename Receiver, typename Slot>
    void connectResult(Receiver* receiver, Slot slot);
    template <typename Receiver, typename Slot>
    void connectFinished(Receiver* receiver, Slot slot);
    // Cuts every connection between receiver and this thread in both
    // directions, its channel's included.
    void disconnectReceiver(QObject* receiver);

signals:
    void result(QObject* receiver, const QVariant& tag, int querySize, const QSqlRecord& record);
    void finished(QObject* receiver, const QVariant& tag, bool success);
    void setRange(int min, int max);
    void setValue(int value);
    void error(const QString& text);

protected:
    void run() override;

private:
    friend class VQueryThreadPrivate;
    VQueryThreadPrivate* d;
};

// result() and finished() of a VQueryThread, emitted only for the requests of
// the receiver that owns this channel, right after the thread's own signals.
class LIBVORMAK_EXPORT VQueryChannel : public QObject
{
    Q_OBJECT
public:
    ~VQueryChannel() override;

signals:
    void result(QObject* receiver, const QVariant& tag, int querySize, const QSqlRecord& record);
    void finished(QObject* receiver, const QVariant& tag, bool success);

private:
    friend class VQueryThread;
    friend class VQueryThreadPrivate;
    struct Registry;
    VQueryChannel(QObject* receiver, const QSharedPointer<Registry>& registry);
    QObject* m_receiver;
    QSharedPointer<Registry> m_registry;
};

template <typename Receiver, typename Slot>
void VQueryThread::connectResult(Receiver* receiver, Slot slot)
{
    QObject::connect(channel(receiver), &VQueryChannel::result, receiver, slot, Qt::UniqueConnection);
}

template <typename Receiver, typename Slot>
void VQueryThread::connectFinished(Receiver* receiver, Slot slot)
{
    QObject::connect(channel(receiver), &VQueryChannel::finished, receiver, slot, Qt::UniqueConnection);
}

#endif
