#ifndef LINKROWSRECEIVER_H
#define LINKROWSRECEIVER_H

#include "model/sorvanite_global.h"

#include <QSqlRecord>
#include <QString>
#include <QVariant>

class QObject;
class VQueryThread;

// What a batch of link loads hands its rows to directly, as the receiver's
// channel of the query thread would: the media of a search need no channel
// each.
class LIBSORVANITE_EXPORT LinkRowsReceiver
{
public:
    virtual ~LinkRowsReceiver();

    // False once the receiver has left thread: rows of that thread's
    // statements no longer reach it.
    virtual bool receivesFrom(const VQueryThread* thread) const = 0;
    virtual void linkResult(QObject* client, const QVariant& tag, int querySize, const QSqlRecord& record) = 0;
    virtual void linkFinished(QObject* client, const QVariant& tag, bool success);
    // What a failed load of tag says of this receiver; asked only when the
    // statement is queued, so that a search does not keep one text per row.
    virtual QString linkFailureText(const QVariant& tag) const;
};

#endif
