#ifndef VCONNECTIONSCOPE_H
#define VCONNECTIONSCOPE_H

#include "vsqldatabase.h"

// The default connection, or a named one, for the length of one operation:
// opened when it was closed, and closed again at the end only in that case,
// so that a session's open connection is never taken away from it.
class VConnectionScope
{
public:
    explicit VConnectionScope(const QString& connectionName = QLatin1String(QSqlDatabase::defaultConnection))
        : m_db(VSqlDatabase::database(connectionName))
    {
        if (!m_db.isOpen())
            m_opened = m_db.open();
    }
    ~VConnectionScope() { release(); }
    VConnectionScope(const VConnectionScope&) = delete;
    VConnectionScope& operator=(const VConnectionScope&) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    VSqlDatabase& db() { return m_db; }
    // Closes now what this object opened; later calls do nothing.
    void release()
    {
        if (m_opened)
            m_db.close();
        m_opened = false;
    }

private:
    VSqlDatabase m_db;
    bool m_opened = false;
};

#endif
