#ifndef VUNSURECOMMIT_H
#define VUNSURECOMMIT_H

#include "vormak_global.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <functional>

// A store whose COMMIT went out but whose answer never came: the server may
// have stored it or not. Each store's transaction writes a mark of its own, a
// random token in markTable(), which is there exactly when that transaction
// was committed; the stored object holds the mark until the server tells.
// An id the store inserted would not do: after a crash the server may hand
// out again the auto-increment value of an insert that never committed, and
// another user's row then stands where ours would be.
class LIBVORMAK_EXPORT VUnsureCommit
{
public:
    enum Outcome { Committed, NotCommitted, Unknown };

    // The framework's table of marks, and the statement that makes it.
    static QString markTable();
    static QString createMarkTableStatement();
    // A mark no other store has written or will write.
    static QString newMark();

    bool pending() const { return !m_mark.isEmpty(); }
    // Holds the store until it is settled; `committed` gives the stored
    // object what the store gave it, once it is known to be stored.
    void hold(const QString& mark, std::function<void()> committed);
    // Asks db's server. A store still within its commit is waited for: its
    // mark stays locked until the server has decided. Committed runs what was
    // held; Committed and NotCommitted end the hold, Unknown keeps it.
    Outcome settle(QSqlDatabase db);

    // A mark is needed until its store is settled: at the latest by the
    // holder's next store, within the session or the next one. Marks older
    // than MarkLifetimeDays are removed before the first marked transaction
    // of each session of a connection; removing each mark after its store
    // would cost every store a second write.
    static const int MarkLifetimeDays = 7;
    static QString oldMarksStatement();
    // The error of a look the server left unanswered, for the store to end
    // with; otherwise none.
    static QSqlError sweepOncePerSession(QSqlDatabase db);

private:
    QString m_mark;
    std::function<void()> m_committed;
};

#endif
