/*
 * Reads and locks a medium's ownership rows with statements built from unsigned ids, which need no
 * quoting. The caller supplies the query, and with it the connection whose transaction holds the
 * locks.
 */
#include "editor/ownershiprows.h"
#include "model/mediumvalues.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace Ownership {

bool lockMedium(QSqlQuery& query, unsigned int materialsId)
{
    return query.exec(QStringLiteral("SELECT id FROM sorvanite_materials WHERE id=%1 FOR UPDATE").arg(materialsId));
}

bool read(QSqlQuery& query, unsigned int materialsId, bool lock, OwnershipRows* rows)
{
    rows->clear();
    // Read as the load reads them, so that values compare alike.
    if (!query.exec(QStringLiteral("SELECT * FROM sorvanite_userownmaterials WHERE materialsId=%1%2")
                        .arg(materialsId)
                        .arg(lock ? QStringLiteral(" FOR UPDATE") : QString())))
        return false;
    while (query.next()) {
        OwnershipRow row;
        row.user = query.value(QStringLiteral("usersId")).toUInt();
        // A value is tied to its column by position alone, in the order of ownership().columns().
        for (const MediumColumn& column : MediumColumns::ownership().columns())
            row.values << query.value(column.name);
        rows->insert(query.value(QStringLiteral("id")).toUInt(), row);
    }
    return true;
}

unsigned int defaultCurrency(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    // MIN() over an empty table still yields one row, holding NULL, which toUInt() turns into 0,
    // just as after a failure.
    if (query.exec(QStringLiteral("SELECT MIN(id) FROM sorvanite_currencies")) && query.next())
        return query.value(0).toUInt();
    return 0;
}

// 3 and 7 give "3, 7"; an empty list gives an empty text.
QString idList(const QList<unsigned int>& ids)
{
    QStringList texts;
    for (unsigned int id : ids)
        texts << QString::number(id);
    return texts.join(QStringLiteral(", "));
}

}
