#include "vquerythread.h"
#include "vsqldatabase.h"

#include <QAtomicInteger>
#include <QAtomicPointer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QQueue>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QWaitCondition>

#include <memory>

namespace {

QAtomicInteger<quint64> connectionCounter;

struct ConnectionParams
{
    QString driver;
    QString database;
    QString user;
    QString password;
    QString host;
    QString options;
    int port = -1;

    QSqlDatabase add(const QString& name) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        db.setDatabaseName(database);
        db.setUserName(user);
        db.setPassword(password);
        db.setHostName(host);
        db.setPort(port);
        db.setConnectOptions(options);
        return db;
    }
};

// Who asked for a statement. The guard is taken on the caller's thread, so a
// receiver destroyed before its rows arrive is seen as gone even when another
// object has since been built at the same address.
struct Request
{
    QObject* receiver = nullptr;
    QPointer<QObject> guard;
    QVariant tag;
};
using RequestPtr = QSharedPointer<const Request>;

struct Event
{
    enum Kind { Range, Row, Error, Finished };
    Kind kind = Finished;
    RequestPtr request;
    quint64 generation = 0;
    int size = 0;
    int row = 0;
    QSqlRecord record;
    QString text;
    bool success = false;
};

class Relay;

struct Statement
{
    RequestPtr request;
    Relay* relay = nullptr;
    QString statement;
    QString failureText;
    QList<QVariant> values;
};

class Worker;

} // namespace

// The channels of one query thread by receiver. Shared with the channels, so
// that either side may go first.
struct VQueryChannel::Registry
{
    QMutex lock;
    QHash<QObject*, VQueryChannel*> channels;

    // The receiver's channel, taken while the receiver is known to be alive.
    QPointer<VQueryChannel> find(QObject* receiver)
    {
        QMutexLocker locker(&lock);
        return QPointer<VQueryChannel>(channels.value(receiver));
    }
};

VQueryChannel::VQueryChannel(QObject* receiver, const QSharedPointer<Registry>& registry)
    : QObject(receiver)
    , m_receiver(receiver)
    , m_registry(registry)
{
}

VQueryChannel::~VQueryChannel()
{
    QMutexLocker locker(&m_registry->lock);
    if (m_registry->channels.value(m_receiver) == this)
        m_registry->channels.remove(m_receiver);
}

class VQueryThreadPrivate
{
public:
    explicit VQueryThreadPrivate(VQueryThread* q) : q(q) {}

    Relay* relayForLocked(QThread* thread);
    void pokeLocked();
    static void killQuery(const ConnectionParams& params, quint64 connectionId);
    // Seconds for each step of the abort: it runs on the caller's thread,
    // often the GUI thread.
    static constexpr int KillTimeout = 5;

    VQueryThread* const q;

    // Everything below but the generation is guarded by the mutex.
    QMutex mutex;
    QWaitCondition startCondition;
    bool started = false;
    Worker* worker = nullptr;
    bool pokePending = false;

    QQueue<Statement> queue;
    bool configured = false;
    ConnectionParams params;
    quint64 paramsVersion = 0;

    // The worker's open connection, for aborting its running statement.
    bool running = false;
    quint64 connectionId = 0;
    ConnectionParams connectionParams;
    // Aborts on their way to the server. No statement starts meanwhile, so
    // that an abort cannot hit a statement queued after the cancel.
    int abortsPending = 0;
    QWaitCondition abortsDone;

    QList<Relay*> relays;
    const QSharedPointer<VQueryChannel::Registry> channels = QSharedPointer<VQueryChannel::Registry>::create();

    // Bumped by every cancel; a statement taken under an older value is stale.
    QAtomicInteger<quint64> generation;
};

namespace {

// Lives in the receivers' thread and turns the worker's events into the public
// signals there, so all signals of a statement come in order on that thread.
class Relay : public QObject
{
public:
    explicit Relay(VQueryThreadPrivate* owner)
        : m_owner(owner)
    {
        m_nextSlice.setSingleShot(true);
        m_nextSlice.setInterval(0);
        connect(&m_nextSlice, &QTimer::timeout, this, [this] { drain(); });
    }

    // Called by the worker. Events wait in a queue that the receivers' thread
    // drains in slices, so that a statement of many rows does not hold its
    // event loop until the last one: input and painting come in between.
    void post(Event event)
    {
        bool schedule;
        {
            QMutexLocker lock(&m_queueLock);
            schedule = m_pending.isEmpty();
            m_pending.enqueue(std::move(event));
        }
        if (schedule)
            scheduleDrain();
    }

    // Called by the worker before it reads a row: while the receivers' thread
    // is many rows behind, the worker waits, so that a large result does not
    // pile up in memory as records. False when that thread has taken nothing
    // for a while (it may be waiting for the worker, or have no event loop):
    // the caller then posts the rest without waiting.
    template <typename Stop>
    bool waitForRoom(Stop stop)
    {
        QMutexLocker lock(&m_queueLock);
        if (m_pending.size() < HighWater)
            return true;
        int left = m_pending.size();
        QDeadlineTimer stalled(StallMs);
        while (m_pending.size() > LowWater && !stop()) {
            m_drained.wait(&m_queueLock, QDeadlineTimer(PollMs));
            if (m_pending.size() < left) {
                left = m_pending.size();
                stalled.setRemainingTime(StallMs);
            } else if (stalled.hasExpired()) {
                return false;
            }
        }
        return true;
    }

    // Called by the query thread's destructor; afterwards nothing is emitted.
    void detach()
    {
        if (thread() == QThread::currentThread()) {
            m_owner.storeRelease(nullptr);
            if (m_depth == 0)
                delete this;
            else
                deleteLater();
            return;
        }
        {
            QMutexLocker lock(&m_deliverLock);
            m_owner.storeRelease(nullptr);
        }
        QThread* t = thread();
        if (!t || t->isFinished())
            delete this;
        else
            deleteLater();
    }

private:
    static constexpr int SliceMs = 10;
    // Rows waiting for the receivers' thread: the worker pauses at the first
    // and goes on at the second. A slice hands out several hundred.
    static constexpr int HighWater = 4000;
    static constexpr int LowWater = 2000;
    static constexpr int PollMs = 10;
    static constexpr int StallMs = 1000;

    void scheduleDrain()
    {
        QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
    }

    void drain()
    {
        QElapsedTimer slice;
        slice.start();
        for (;;) {
            Event e;
            {
                QMutexLocker lock(&m_queueLock);
                if (m_pending.isEmpty())
                    return;
                e = m_pending.dequeue();
                if (m_pending.size() == LowWater)
                    m_drained.wakeAll();
            }
            deliver(e);
            if (slice.elapsed() >= SliceMs) {
                QMutexLocker lock(&m_queueLock);
                if (!m_pending.isEmpty())
                    m_nextSlice.start();
                return;
            }
        }
    }

    void deliver(const Event& e)
    {
        QMutexLocker lock(&m_deliverLock);
        ++m_depth;
        emitEvent(e);
        --m_depth;
    }

    void emitEvent(const Event& e)
    {
        VQueryThreadPrivate* d = m_owner.loadAcquire();
        if (!d)
            return;
        const Request& r = *e.request;
        if (r.receiver && r.guard.isNull())
            return;
        // Rows still on their way when the statement was cancelled are dropped.
        const bool current = e.generation == d->generation.loadAcquire();
        VQueryThread* q = d->q;
        // Looked up before any slot runs: a slot may destroy the receiver, and
        // the channel with it, which the guard then shows.
        const QPointer<VQueryChannel> channel =
            r.receiver && (e.kind == Event::Row || e.kind == Event::Finished) ? d->channels->find(r.receiver)
                                                                              : QPointer<VQueryChannel>();
        switch (e.kind) {
        case Event::Range:
            if (current)
                emit q->setRange(0, e.size);
            break;
        case Event::Row:
            if (!current)
                break;
            emit q->result(r.receiver, r.tag, e.size, e.record);
            if (channel && m_owner.loadAcquire())
                emit channel->result(r.receiver, r.tag, e.size, e.record);
            // A slot may have destroyed the query thread meanwhile.
            if (m_owner.loadAcquire())
                emit q->setValue(e.row + 1);
            break;
        case Event::Error:
            if (current)
                emit q->error(e.text);
            break;
        case Event::Finished:
            emit q->finished(r.receiver, r.tag, e.success && current);
            if (channel && m_owner.loadAcquire())
                emit channel->finished(r.receiver, r.tag, e.success && current);
            break;
        }
    }

    QAtomicPointer<VQueryThreadPrivate> m_owner;
    QRecursiveMutex m_deliverLock;
    int m_depth = 0;
    QMutex m_queueLock;
    QWaitCondition m_drained;
    QQueue<Event> m_pending;
    // The next slice waits for a turn of the timers, not only of the posted
    // events: GLib's event loop lets timers run after every second pass of
    // posted events only, so that a slice posted anew would double the
    // longest pause a user feels.
    QTimer m_nextSlice { this };
};

// Lives in the query thread and owns the thread's connection.
class Worker : public QObject
{
public:
    explicit Worker(VQueryThreadPrivate* d) : d(d) {}
    ~Worker() override { closeConnection(); }

    void processNext()
    {
        Statement s;
        quint64 generation;
        {
            QMutexLocker lock(&d->mutex);
            d->pokePending = false;
            if (!d->configured || d->queue.isEmpty())
                return;
            s = d->queue.dequeue();
            generation = d->generation.loadAcquire();
        }
        execute(s, generation);
        // A statement cut by a timeout leaves the connection unusable; the
        // next statement opens a new one.
        if (m_connectionLost) {
            m_connectionLost = false;
            closeConnection();
        }
        QMutexLocker lock(&d->mutex);
        if (!d->queue.isEmpty())
            d->pokeLocked();
    }

    void closeConnection()
    {
        if (m_connection.isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
        m_connection.clear();
        QMutexLocker lock(&d->mutex);
        d->connectionId = 0;
    }

private:
    bool cancelled(quint64 generation) const { return generation != d->generation.loadAcquire(); }

    static void post(const Statement& s, Event::Kind kind, quint64 generation, Event e = Event())
    {
        e.kind = kind;
        e.request = s.request;
        e.generation = generation;
        s.relay->post(std::move(e));
    }

    void fail(const Statement& s, quint64 generation, const QString& databaseError)
    {
        if (!s.failureText.isEmpty() && !cancelled(generation)) {
            Event e;
            e.text = s.failureText + QLatin1Char('\n') + databaseError;
            post(s, Event::Error, generation, e);
        }
        post(s, Event::Finished, generation);
    }

    static int rowCount(QSqlQuery& query)
    {
        if (!query.isSelect())
            return 0;
        int size = query.size();
        if (size >= 0)
            return size;
        size = query.last() ? query.at() + 1 : 0;
        query.seek(QSql::BeforeFirstRow);
        return size;
    }

    // A statement that only reads may run again after its connection was
    // lost; one that writes never: it may have been carried out.
    static bool onlyReads(const QString& statement)
    {
        const QString start = statement.trimmed().section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
        for (const char* word : { "SELECT", "SHOW", "DESCRIBE", "DESC", "EXPLAIN" }) {
            if (start.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
                return !statement.contains(QLatin1String(" FOR UPDATE"), Qt::CaseInsensitive);
        }
        return false;
    }

    // Runs the statement; false when it was cancelled before it ran, which
    // has been reported already.
    bool run(QSqlQuery& query, const Statement& s, quint64 generation)
    {
        query.setForwardOnly(false);
        if (!query.prepare(s.statement))
            return true;
        for (const QVariant& v : s.values)
            query.addBindValue(v);
        {
            QMutexLocker lock(&d->mutex);
            while (d->abortsPending > 0)
                d->abortsDone.wait(&d->mutex);
            if (cancelled(generation)) {
                lock.unlock();
                post(s, Event::Finished, generation);
                return false;
            }
            d->running = true;
        }
        query.exec();
        QMutexLocker lock(&d->mutex);
        d->running = false;
        return true;
    }

    void execute(const Statement& s, quint64 generation)
    {
        QString openError;
        if (!openConnection(&openError)) {
            fail(s, generation, openError);
            return;
        }
        auto query = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
        QElapsedTimer waited;
        waited.start();
        if (!run(*query, s, generation))
            return;
        QSqlError error = query->lastError();
        // A connection lost before the statement got an answer, as after a
        // server restart that the look at the socket did not see, is opened
        // again once for a statement that only reads. Not after waiting for
        // the timeout: the server does not answer, and a second wait would
        // only double the pause.
        const int readTimeout = VSqlDatabase::readTimeout(QSqlDatabase::database(m_connection, false));
        if (error.isValid() && VSqlDatabase::connectionLost(error) && onlyReads(s.statement)
            && waited.elapsed() < readTimeout * 1000 / 2 && !cancelled(generation)) {
            query.reset();
            closeConnection();
            if (!openConnection(&openError)) {
                m_connectionLost = true;
                fail(s, generation, openError);
                return;
            }
            query = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
            if (!run(*query, s, generation))
                return;
            error = query->lastError();
        }
        if (error.isValid()) {
            m_connectionLost = VSqlDatabase::connectionLost(error);
            // A node that cannot serve is left as one that does not answer:
            // the next statement opens a new connection, which may reach
            // another node.
            const bool cannotServe = VSqlDatabase::cannotServe(error);
            if (cannotServe)
                m_connectionLost = true;
            fail(s, generation,
                 cannotServe ? VSqlDatabase::cannotServeText() + QLatin1Char('\n') + error.text()
                             : (m_connectionLost ? unreachableText(error.text()) : error.text()));
            return;
        }
        if (cancelled(generation)) {
            post(s, Event::Finished, generation);
            return;
        }
        const int size = rowCount(*query);
        Event range;
        range.size = size;
        post(s, Event::Range, generation, range);
        int row = 0;
        bool complete = true;
        // Each row's record is a copy of the statement's fields with the row's
        // values: what QSqlQuery::record() gives, without building every field
        // anew for each row.
        const QSqlRecord fields = query->record();
        const int columns = fields.count();
        bool paced = true;
        while (query->next()) {
            if (cancelled(generation)) {
                complete = false;
                break;
            }
            Event e;
            e.size = size;
            e.row = row++;
            e.record = fields;
            for (int column = 0; column < columns; ++column)
                e.record.setValue(column, query->value(column));
            post(s, Event::Row, generation, std::move(e));
            if (paced)
                paced = s.relay->waitForRoom([&] { return cancelled(generation); });
        }
        Event done;
        done.success = complete;
        post(s, Event::Finished, generation, done);
    }

    // The driver's text of a lost connection, after what it means for the user.
    static QString unreachableText(const QString& driverText)
    {
        return VSqlDatabase::serverUnreachableText() + QLatin1Char('\n') + driverText;
    }

    bool openConnection(QString* errorText)
    {
        ConnectionParams p;
        quint64 version;
        {
            QMutexLocker lock(&d->mutex);
            p = d->params;
            version = d->paramsVersion;
        }
        if (m_connection.isEmpty() || version != m_version) {
            closeConnection();
            m_connection = QStringLiteral("VQueryThread-%1").arg(connectionCounter.fetchAndAddRelaxed(1) + 1);
            p.add(m_connection);
            m_version = version;
            m_params = p;
        }
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        // A session the server ended while the thread waited (a restart) is
        // replaced before the statement, which then goes through at once.
        if (db.isOpen() && VSqlDatabase::sessionLost(db)) {
            db = QSqlDatabase();
            closeConnection();
            return openConnection(errorText);
        }
        if (db.isOpen())
            return true;
        QElapsedTimer waited;
        waited.start();
        if (!VSqlDatabase::openConnection(db)) {
            // A server that is not there says so itself; one that let us
            // wait did not answer.
            const QSqlError error = db.lastError();
            const bool unanswered = VSqlDatabase::connectionLost(error)
                || (VSqlDatabase::notAnswered(error) && waited.elapsed() >= 1000);
            *errorText = unanswered ? unreachableText(error.text()) : error.text();
            return false;
        }
        // Remembered so that a cancel from another thread can abort our statement.
        quint64 id = 0;
        if (m_params.driver.startsWith(QLatin1String("QMYSQL")) || m_params.driver == QLatin1String("QMARIADB")) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next())
                id = q.value(0).toULongLong();
        }
        QMutexLocker lock(&d->mutex);
        d->connectionId = id;
        d->connectionParams = m_params;
        return true;
    }

    VQueryThreadPrivate* const d;
    QString m_connection;
    quint64 m_version = 0;
    ConnectionParams m_params;
    bool m_connectionLost = false;
};

} // namespace

Relay* VQueryThreadPrivate::relayForLocked(QThread* thread)
{
    for (Relay* r : qAsConst(relays)) {
        if (r->thread() == thread)
            return r;
    }
    Relay* r = new Relay(this);
    if (thread != QThread::currentThread())
        r->moveToThread(thread);
    relays.append(r);
    return r;
}

void VQueryThreadPrivate::pokeLocked()
{
    if (!worker || pokePending)
        return;
    pokePending = true;
    Worker* w = worker;
    // One statement per turn of the thread's event loop, so quit() is seen between them.
    QMetaObject::invokeMethod(w, [w] { w->processNext(); }, Qt::QueuedConnection);
}

void VQueryThreadPrivate::killQuery(const ConnectionParams& params, quint64 connectionId)
{
    const QString name = QStringLiteral("VQueryThread-cancel-%1").arg(connectionCounter.fetchAndAddRelaxed(1) + 1);
    {
        QSqlDatabase db = params.add(name);
        if (VSqlDatabase::openConnection(db, KillTimeout, KillTimeout)) {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("KILL QUERY %1").arg(connectionId)))
                qWarning("VQueryThread: could not abort a statement: %s", qPrintable(q.lastError().text()));
        } else {
            qWarning("VQueryThread: could not connect to abort a statement: %s", qPrintable(db.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

VQueryThread::VQueryThread(QObject* parent)
    : QThread(parent)
    , d(new VQueryThreadPrivate(this))
{
    Vormak::registerMetaTypes();
}

VQueryThread::~VQueryThread()
{
    cancelQuery();
    quit();
    wait();
    QList<Relay*> relays;
    {
        QMutexLocker lock(&d->mutex);
        relays.swap(d->relays);
        d->queue.clear();
    }
    for (Relay* r : qAsConst(relays))
        r->detach();
    delete d;
}

bool VQueryThread::isStarted() const
{
    QMutexLocker lock(&d->mutex);
    return d->started;
}

bool VQueryThread::waitForStart(int msecs)
{
    QMutexLocker lock(&d->mutex);
    if (d->started)
        return true;
    if (!isRunning())
        return false;
    QDeadlineTimer deadline(msecs);
    while (!d->started && isRunning()) {
        if (!d->startCondition.wait(&d->mutex, deadline))
            break;
    }
    return d->started;
}

void VQueryThread::dbSetup(const QString& database, const QString& user, const QString& password,
                           const QString& host, const QString& driver)
{
    // Without the default connection's port and options a server on a
    // non-standard socket or port would not be found.
    const VSqlDatabase def = VSqlDatabase::database();
    ConnectionParams p;
    p.driver = driver;
    p.database = database;
    p.user = user;
    p.password = password;
    p.host = host;
    p.port = def.port();
    p.options = def.connectOptions();

    QMutexLocker lock(&d->mutex);
    d->params = p;
    ++d->paramsVersion;
    d->configured = true;
    if (!d->queue.isEmpty())
        d->pokeLocked();
}

void VQueryThread::execQuery(QObject* receiver, const QVariant& tag, const QString& statement,
                             const QString& failureText, const QList<QVariant>& values)
{
    QSharedPointer<Request> request = QSharedPointer<Request>::create();
    request->receiver = receiver;
    request->guard = receiver;
    request->tag = tag;
    QThread* target = receiver ? receiver->thread() : QThread::currentThread();

    QMutexLocker lock(&d->mutex);
    Statement s;
    s.request = request;
    s.relay = d->relayForLocked(target);
    s.statement = statement;
    s.failureText = failureText;
    s.values = values;
    d->queue.enqueue(s);
    if (d->configured)
        d->pokeLocked();
}

VQueryChannel* VQueryThread::channel(QObject* receiver)
{
    if (!receiver)
        return nullptr;
    QMutexLocker locker(&d->channels->lock);
    VQueryChannel*& slot = d->channels->channels[receiver];
    if (!slot)
        slot = new VQueryChannel(receiver, d->channels);
    return slot;
}

void VQueryThread::disconnectReceiver(QObject* receiver)
{
    if (!receiver)
        return;
    if (const QPointer<VQueryChannel> own = d->channels->find(receiver))
        QObject::disconnect(own, nullptr, receiver, nullptr);
    QObject::disconnect(this, nullptr, receiver, nullptr);
    QObject::disconnect(receiver, nullptr, this, nullptr);
}

void VQueryThread::cancelQuery()
{
    ConnectionParams params;
    quint64 connectionId = 0;
    {
        QMutexLocker lock(&d->mutex);
        d->queue.clear();
        d->generation.fetchAndAddOrdered(1);
        if (!d->running || !d->connectionId)
            return;
        params = d->connectionParams;
        connectionId = d->connectionId;
        ++d->abortsPending;
    }
    // Not under the lock: against a server that stopped answering the abort
    // takes until its timeouts, and the worker must meanwhile be free to end
    // its statement when its own read times out.
    VQueryThreadPrivate::killQuery(params, connectionId);
    QMutexLocker lock(&d->mutex);
    if (--d->abortsPending == 0)
        d->abortsDone.wakeAll();
}

void VQueryThread::run()
{
    Worker worker(d);
    {
        QMutexLocker lock(&d->mutex);
        d->worker = &worker;
        d->pokePending = false;
        d->started = true;
        if (d->configured && !d->queue.isEmpty())
            d->pokeLocked();
        d->startCondition.wakeAll();
    }
    exec();
    {
        QMutexLocker lock(&d->mutex);
        d->worker = nullptr;
        d->pokePending = false;
        d->started = false;
    }
    worker.closeConnection();
}
