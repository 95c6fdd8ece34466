#include "model/mediumrowstore.h"

#include "model/medium.h"
#include "model/storedrow.h"

#include <vsqldatabase.h>
#include <vstoreattempt.h>
#include <vtransactionscope.h>

#include <QPointer>
#include <QSqlError>
#include <QSqlField>

#include <memory>

namespace {

// The own row as it stands after the store: what this store wrote, and what
// another user stored into the fields this user left alone.
QSqlRecord mergedRow(const QList<RowField>& fields, const QList<int>& adopted, const QList<QVariant>& values)
{
    QSqlRecord row;
    for (int i = 0; i < fields.size(); ++i) {
        const int at = adopted.indexOf(i);
        const QVariant value = at >= 0 ? values.at(at) : fields.at(i).value;
        row.append(QSqlField(fields.at(i).column, value.type()));
        row.setValue(fields.at(i).column, value);
    }
    return row;
}

}

bool MediumRowStore::store(Medium* medium, bool addOwnership, bool useTransaction) const
{
    return store(medium, addOwnership, useTransaction,
                 [this, medium](QSqlDatabase& db, QString& message) { return writeOwnRow(medium, db, message); });
}

bool MediumRowStore::store(Medium* medium, bool addOwnership, bool useTransaction, const WriteRow& writeRow) const
{
    // The own row goes into the try that wrote the core rows: a try lost
    // against another writer is repeated as a whole, and a failure takes
    // back both.
    return medium->storeRows(
        addOwnership, useTransaction,
        [&](VStoreAttempt& a) {
            if (medium->id() == 0)
                return a.fail(QString());
            QString message;
            if (!writeRow(a.db(), message))
                return a.fail(QString(), message);
            return true;
        },
        true);
}

// A new row whole; a stored one with the fields this user changed since it
// was read, and the medium takes what another user stored into the others
// once the store is committed.
bool MediumRowStore::writeOwnRow(Medium* medium, QSqlDatabase& db, QString& message) const
{
    auto failure = [this](Statement statement, const QSqlQuery& failed) {
        return failureText ? failureText(statement, failed) : QString();
    };
    const QList<RowField> fields = medium->ownFields();
    auto row = std::make_shared<StoredRow>(db, table, QStringLiteral("materialsId"), medium->id(), fields);
    // A core row this transaction inserted has no own row that could be read.
    const bool inserted = medium->id() != 0 && medium->m_insertedInTransaction == medium->id()
        && VTransactionScope::openOnThisThread();
    if (!inserted && !row->read()) {
        message = failure(Read, row->failed());
        return false;
    }
    if (!row->merge(medium->m_ownBaseline)) {
        message = medium->conflictText(fields.at(row->conflict()));
        return false;
    }
    if (!row->write()) {
        message = failure(Write, row->failed());
        return false;
    }
    const QList<int> adopted = row->adopted();
    QList<QVariant> values;
    for (int field : adopted)
        values << row->storedValue(field);
    QPointer<Medium> self(medium);
    VTransactionScope::whenCommitted([self, row, fields, adopted, values]() {
        if (!self)
            return;
        if (!adopted.isEmpty())
            self->applyOwnRow(mergedRow(fields, adopted, values));
        self->m_ownBaseline = row->baselineAfter(self->ownFields());
    });
    return true;
}
