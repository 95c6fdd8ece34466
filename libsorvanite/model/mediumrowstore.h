#ifndef MEDIUMROWSTORE_H
#define MEDIUMROWSTORE_H

#include "model/sorvanite_global.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>

class Medium;

// How a medium type stores its core rows and its own row as one unit.
struct LIBSORVANITE_EXPORT MediumRowStore
{
    // The medium type's own table; its row names the medium in "materialsId"
    // and holds the fields of Medium::ownFields().
    QString table;
    // The message for a statement on the own row that failed (reading it,
    // or writing it); none when unset or empty.
    enum Statement { Read, Write };
    std::function<QString(Statement statement, const QSqlQuery& failed)> failureText;

    // Writes the type's own row; on failure returns false and may set a
    // message for the user.
    using WriteRow = std::function<bool(QSqlDatabase& db, QString& message)>;

    // Runs the core Medium::store of `medium` and then writes its own row in
    // one transaction when asked for: a new row whole, a stored one with the
    // fields changed since it was read, unless another user changed the same
    // field meanwhile. A failure rolls back and restores what the store
    // handed out, so that the next store starts from where this one did.
    bool store(Medium* medium, bool addOwnership, bool useTransaction) const;
    // The same with the own row written by `writeRow`.
    bool store(Medium* medium, bool addOwnership, bool useTransaction, const WriteRow& writeRow) const;

private:
    bool writeOwnRow(Medium* medium, QSqlDatabase& db, QString& message) const;
};

#endif // MEDIUMROWSTORE_H
