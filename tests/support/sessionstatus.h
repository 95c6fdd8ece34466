#ifndef SESSIONSTATUS_H
#define SESSIONSTATUS_H

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace SorvTest {

// A counter of the server's status for db's own session, such as
// "Com_stmt_execute": how many statements the connection ran so far.
// -1 when it cannot be read.
inline int sessionStatus(const QSqlDatabase& db, const QString& counter)
{
    QSqlQuery status(db);
    return status.exec(QStringLiteral("SHOW SESSION STATUS LIKE '%1'").arg(counter)) && status.next()
        ? status.value(1).toInt()
        : -1;
}

}

#endif
