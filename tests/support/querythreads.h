#ifndef QUERYTHREADS_H
#define QUERYTHREADS_H

// Query threads on the default connection's database, for tests of loads
// that run through a thread.

#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QtTest>

namespace SorvTest {

// A started query thread on the default connection's database.
inline VQueryThread* startedThread()
{
    auto* thread = new VQueryThread;
    thread->start();
    if (!thread->waitForStart())
        return thread;
    const VSqlDatabase def = VSqlDatabase::database();
    thread->dbSetup(def.databaseName(), def.userName(), def.password(), def.hostName(), def.driverName());
    return thread;
}

inline void stopThread(VQueryThread* thread)
{
    if (!thread)
        return;
    thread->cancelQuery();
    thread->quit();
    thread->wait();
    delete thread;
}

// Waits until every statement queued on the thread so far has delivered its
// signals; each round covers statements queued by the round before.
inline bool flushThread(VQueryThread* thread, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        QObject marker;
        bool done = false;
        QObject::connect(thread, QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished), &marker,
                         [&](QObject* receiver, const QVariant&, bool) {
                             if (receiver == &marker)
                                 done = true;
                         });
        thread->execQuery(&marker, QStringLiteral("flush"), QStringLiteral("SELECT 1"));
        if (!QTest::qWaitFor([&] { return done; }, 15000))
            return false;
    }
    return true;
}

// The connections of query threads that Qt still knows: each thread removes
// its own when it ends.
inline QStringList queryThreadConnections()
{
    QStringList names;
    for (const QString& n : QSqlDatabase::connectionNames())
        if (n.startsWith(QLatin1String("VQueryThread-")))
            names << n;
    return names;
}

}

#endif
