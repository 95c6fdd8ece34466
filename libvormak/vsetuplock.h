#ifndef VSETUPLOCK_H
#define VSETUPLOCK_H

#include <QAtomicInt>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class VClaimKeeper;

// The set-up's lock: a claim written and committed to the one row of
// dbsetuplock. A committed write is what every cluster node certifies
// (row locks are not replicated, and a read is never certified) and what no
// idle limit of the server ends. The holder renews it from a connection of
// its own while the set-up works; a claim not renewed for claimLapse seconds
// belongs to a program that is gone and is taken over.
//
//   take ──► keeper renews every lapse/6 ──► confirm before each change ──► release
class VSetupLock
{
public:
    enum Result { Held, Busy, Failed };

    struct Holder {
        QString holder;
        QDateTime since; // UTC
        bool live = false;
        bool present = false; // the table has its row
    };

    explicit VSetupLock(QSqlDatabase db);
    ~VSetupLock();
    VSetupLock(const VSetupLock&) = delete;
    VSetupLock& operator=(const VSetupLock&) = delete;

    static QString tableName();
    static QString createTableStatement();
    // Brings a table of an older program to the claim's columns; harmless
    // when two programs run it at once.
    static QString addColumnsStatement();
    // The claim's columns, which an older program's table lacks.
    static QStringList claimColumns();
    // The claim as it stands; false with failure when it cannot be read.
    static bool read(QSqlDatabase& db, Holder& holder, QSqlError& failure);
    // "since" in the user's local time.
    static QString sinceText(const QDateTime& since);

    // Polls for at most `seconds`; `waiting` runs whenever the holder it
    // waits for changes.
    Result take(int seconds, const std::function<void(const Holder&)>& waiting);
    // Whom it waited for when take() gave up.
    Holder lastHolder() const { return m_last; }
    QSqlError failure() const { return m_failure; }
    bool held() const { return !m_token.isEmpty(); }
    // Whether a confirmation found the claim taken over.
    bool lost() const { return m_lost; }

    // Within the caller's transaction (or as a statement of its own before
    // DDL): the row is written where the token is still ours, which makes a
    // claim taken over meanwhile refuse this transaction on one server (the
    // row's lock, the token) and on a cluster (the certification conflict).
    // False with lost when another program holds it now, or with failure.
    bool confirm(QSqlDatabase& db, bool& lost, QSqlError& failure);

    void release();

private:
    bool backupHolds(const QSqlError& error) const;

    QSqlDatabase m_db;
    QString m_token;
    bool m_lost = false;
    Holder m_last;
    QSqlError m_failure;
    std::unique_ptr<VClaimKeeper> m_keeper;
};

// While it lives, the session's statements wait for other sessions' locks
// no longer than the given seconds; then the session's own values are back.
class VBoundedWaits
{
public:
    VBoundedWaits(QSqlDatabase db, int seconds);
    ~VBoundedWaits();
    VBoundedWaits(const VBoundedWaits&) = delete;
    VBoundedWaits& operator=(const VBoundedWaits&) = delete;

private:
    QSqlDatabase m_db;
    QString m_restore;
};

#endif
