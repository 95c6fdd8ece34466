#ifndef QUERYTHREADS_H
#define QUERYTHREADS_H

// Query threads on the default connection's database, for tests of loads
// that run through a thread.

#include "hangbound.h"

#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QAbstractItemModel>
#include <QtTest>

#include <functional>
#include <memory>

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
        if (!QTest::qWaitFor([&] { return done; }, SorvTest::hangBound(15000)))
            return false;
    }
    return true;
}

// A counter of the server's status for the thread's own session, such as
// "Com_select", once every statement queued so far has run; -1 when it
// cannot be read.
inline int threadSessionStatus(VQueryThread* thread, const QString& counter)
{
    QObject marker;
    int value = -1;
    bool done = false;
    QObject::connect(thread, &VQueryThread::result, &marker,
                     [&](QObject* receiver, const QVariant&, int, const QSqlRecord& record) {
                         if (receiver == &marker)
                             value = record.value(1).toInt();
                     });
    QObject::connect(thread, QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished), &marker,
                     [&](QObject* receiver, const QVariant&, bool) {
                         if (receiver == &marker)
                             done = true;
                     });
    thread->execQuery(&marker, QStringLiteral("status"),
                      QStringLiteral("SHOW SESSION STATUS LIKE '%1'").arg(counter));
    return QTest::qWaitFor([&] { return done; }, SorvTest::hangBound(15000)) ? value : -1;
}

// Runs step once, when model first announces at least rows rows: within the
// load that brings them, before what is read for them afterwards. The flag
// tells whether it ran.
inline std::shared_ptr<bool> atRows(QAbstractItemModel* model, int rows, std::function<void()> step)
{
    auto ran = std::make_shared<bool>(false);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, model, [model, rows, ran, step] {
        if (*ran || model->rowCount() < rows)
            return;
        *ran = true;
        step();
    });
    return ran;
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
