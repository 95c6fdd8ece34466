#ifndef SESSIONKILLER_H
#define SESSIONKILLER_H

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

namespace SorvTest {

// Ends a session as soon as one of its statements waits, from a thread and a
// connection of its own: the GUI thread is inside the store meanwhile.
class SessionKiller
{
public:
    SessionKiller(const QString& connectOptions, qulonglong session)
        : m_thread([this, connectOptions, session] { run(connectOptions, session); })
    {
    }
    ~SessionKiller()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    SessionKiller(const SessionKiller&) = delete;
    SessionKiller& operator=(const SessionKiller&) = delete;

    // Waits for the killer to end first: the session's statement may fail
    // before the answer to the KILL reaches the killer.
    bool killed()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_killed;
    }
    // Whether its own connection is open (or failed to open): from then on
    // it sees the session's wait within a round.
    bool ready() const { return m_ready; }

private:
    void run(const QString& connectOptions, qulonglong session)
    {
        const QString name = QStringLiteral("sorvtest-session-killer");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            db.setUserName(QStringLiteral("root"));
            db.setConnectOptions(connectOptions);
            const bool open = db.open();
            m_ready = true;
            if (open) {
                QSqlQuery query(db);
                for (int round = 0; round < 500 && !m_killed; ++round) {
                    // A locking read waits in the optimizer's first phase,
                    // before its transaction shows as waiting: a statement of
                    // the session that runs on while the row is held waits.
                    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                                  " WHERE ID=%1 AND COMMAND IN ('Query', 'Execute')"
                                                  " AND TIME_MS > 200")
                                       .arg(session))
                        && query.next() && query.value(0).toInt() == 1)
                        m_killed = query.exec(QStringLiteral("KILL CONNECTION %1").arg(session));
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    std::atomic<bool> m_ready{ false };
    std::atomic<bool> m_killed{ false };
    std::thread m_thread;
};

}

#endif
