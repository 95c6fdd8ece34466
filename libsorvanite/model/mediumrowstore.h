#ifndef MEDIUMROWSTORE_H
#define MEDIUMROWSTORE_H

#include "model/sorvanite_global.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

class Medium;

// How a medium type stores its core rows and its own row as one unit.
struct LIBSORVANITE_EXPORT MediumRowStore
{
    // Tells the user when the default connection cannot be opened.
    bool reportConnectFailure = false;

    // Writes the type's own row; on failure returns false and may set a
    // message for the user.
    using WriteRow = std::function<bool(QSqlDatabase& db, QString& message)>;

    // Runs the core Medium::store of `medium` and then `writeRow` in one
    // transaction when asked for; a failure rolls back and restores what the
    // store handed out, so that the next store starts from where this one did.
    bool store(Medium* medium, bool addOwnership, bool useTransaction, const WriteRow& writeRow) const;
};

#endif // MEDIUMROWSTORE_H
