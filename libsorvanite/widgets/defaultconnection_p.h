#ifndef DEFAULTCONNECTION_P_H
#define DEFAULTCONNECTION_P_H

#include "vsqldatabase.h"

#include <QString>

// The default connection for the length of one operation: opened when it was
// closed, and closed again at the end only in that case, so that a session's
// open connection is never taken away from it.
class DefaultConnection
{
public:
    DefaultConnection()
        : m_db(VSqlDatabase::database())
    {
        if (!m_db.isOpen())
            m_opened = m_db.open();
    }
    ~DefaultConnection() { release(); }
    DefaultConnection(const DefaultConnection&) = delete;
    DefaultConnection& operator=(const DefaultConnection&) = delete;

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

// Texts are bound as typed, but an untouched field must not become SQL NULL.
inline QString boundText(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

#endif
