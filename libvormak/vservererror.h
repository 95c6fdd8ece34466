#ifndef VSERVERERROR_H
#define VSERVERERROR_H

#include <QSqlError>
#include <QString>

// The server's and the client library's error numbers that the program acts
// on, under the names MariaDB gives them; the one place where they are
// spelled. What a connection's failure means for it is decided beside them,
// in VSqlDatabase (connectionLost, notAnswered).
namespace VServerError {

enum Code : int {
    // The server
    ER_DBACCESS_DENIED_ERROR = 1044,
    ER_ACCESS_DENIED_ERROR = 1045,
    ER_UNKNOWN_COM_ERROR = 1047, // a cluster node that cannot serve yet
    ER_BAD_DB_ERROR = 1049,
    ER_TABLE_EXISTS_ERROR = 1050,
    ER_SERVER_SHUTDOWN = 1053,
    ER_DUP_FIELDNAME = 1060,
    ER_DUP_KEYNAME = 1061,
    ER_DUP_ENTRY = 1062,
    ER_PARSE_ERROR = 1064,
    ER_TABLEACCESS_DENIED_ERROR = 1142,
    ER_COLUMNACCESS_DENIED_ERROR = 1143,
    ER_NO_SUCH_TABLE = 1146,
    ER_NET_PACKET_TOO_LARGE = 1153,
    ER_ERROR_DURING_COMMIT = 1180, // a cluster node's commit that could not reach the others
    ER_UNKNOWN_SYSTEM_VARIABLE = 1193,
    ER_LOCK_WAIT_TIMEOUT = 1205,
    ER_LOCK_DEADLOCK = 1213,
    ER_CANT_UPDATE_WITH_READLOCK = 1223,
    ER_SPECIFIC_ACCESS_DENIED_ERROR = 1227,
    ER_NOT_SUPPORTED_YET = 1235,
    ER_NO_REFERENCED_ROW_2 = 1452,
    ER_SIGNAL_EXCEPTION = 1644,
    ER_CONNECTION_KILLED = 1927,
    ER_CLIENT_INTERACTION_TIMEOUT = 4031, // a session ended by the server's idle limits
    // The client library
    CR_CONNECTION_ERROR = 2002,
    CR_CONN_HOST_ERROR = 2003,
    CR_UNKNOWN_HOST = 2005,
    CR_SERVER_GONE_ERROR = 2006,
    CR_SERVER_LOST = 2013,
    CR_SERVER_LOST_EXTENDED = 2055,
};

// The number a failure carries; 0 when it carries none.
inline int code(const QSqlError& error)
{
    bool ok = false;
    const int number = error.nativeErrorCode().toInt(&ok);
    return ok ? number : 0;
}

inline bool is(const QSqlError& error, Code expected)
{
    return code(error) == expected;
}

}

#endif
