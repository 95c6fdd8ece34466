#ifndef OWNERSHIPROWS_H
#define OWNERSHIPROWS_H

#include <QMap>
#include <QVariant>
#include <QVariantList>

class QSqlDatabase;
class QSqlQuery;

// One row of "sorvanite_userownmaterials" as the owner and gift widgets
// compare it with what they loaded: its user and the values that go with
// the row (bought price, its currency, rating, wish, gift-only and
// literature-only), in that order.
struct OwnershipRow
{
    unsigned int user = 0;
    QVariantList values;
};
// The ownership rows of one medium, by row id.
using OwnershipRows = QMap<unsigned int, OwnershipRow>;

namespace Ownership {

// In the order of the ownership row's columns (MediumColumns::ownership()).
enum Value { BoughtPrice, Currency, Evaluation, Wish, GiftOnly, LiteratureOnly };

// Reads the rows of a medium; with lock they stay locked until the
// transaction ends, so that nobody changes them between the comparison and
// the write. False when the statement failed.
bool read(QSqlQuery& query, unsigned int materialsId, bool lock, OwnershipRows* rows);

bool owns(const OwnershipRows& rows, unsigned int user);

// The currency of a new ownership row whose medium has none: the
// catalogue's first, as the foreign key admits no 0.
unsigned int defaultCurrency(const QSqlDatabase& db);

}

#endif
