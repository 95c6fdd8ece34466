#ifndef OWNERSHIPROWS_H
#define OWNERSHIPROWS_H

#include "model/ownerdecision.h"

class QSqlDatabase;
class QSqlQuery;

// The ownership rows of a medium as the owner and gift lists read them.
namespace Ownership {

// Locks the medium's own row until the transaction ends. A store's locking
// reads lock the rows they find, not the place where another store would
// add one: the stores of a medium's lists (owners, gifts, loans) take their
// turns on this row, so that two of them never add the same row twice.
bool lockMedium(QSqlQuery& query, unsigned int materialsId);

// Reads the rows of a medium; with lock they stay locked until the
// transaction ends, so that nobody changes them between the comparison and
// the write. False when the statement failed.
bool read(QSqlQuery& query, unsigned int materialsId, bool lock, OwnershipRows* rows);

// The currency of a new ownership row whose medium has none: the
// catalogue's first, as the foreign key admits no 0.
unsigned int defaultCurrency(const QSqlDatabase& db);

// Row ids as the list of an "IN (...)" condition.
QString idList(const QList<unsigned int>& ids);

}

#endif
