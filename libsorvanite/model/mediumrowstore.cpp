#include "model/mediumrowstore.h"

#include "model/medium.h"
#include "model/storedrow.h"

#include <vsqldatabase.h>
#include <vstoreattempt.h>
#include <vtransactionscope.h>

#include <QCoreApplication>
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
    // Texts stay in the medium type's own translation context.
    const char* context = medium->metaObject()->className();
    VStoreAttempt attempt([medium](const QString& message) { emit medium->error(message); });
    attempt.setSnapshot([medium]() {
        const Medium::StoreSnapshot snapshot = medium->storeSnapshot();
        return [medium, snapshot]() { medium->restoreStoreSnapshot(snapshot); };
    });
    attempt.setRollbackFailedText(QCoreApplication::translate(context, "Rolling back failed!"));
    attempt.setCommitFailedText(QCoreApplication::translate(context, "Could not store medium! Commit has failed!"));
    // The core store runs inside this transaction without one of its own, so
    // a try lost against another writer is repeated here, as a whole.
    return attempt.run([&](VStoreAttempt& a) {
        if (!a.open()) {
            if (reportConnectFailure)
                emit medium->error(QCoreApplication::translate(context, "Could not connect to database!\nError: %1")
                                       .arg(a.db().lastError().text()));
            return false;
        }
        a.begin(useTransaction);
        if (!medium->Medium::store(addOwnership, false) || medium->id() == 0)
            return a.fail(QString());
        QString message;
        if (!writeRow(a.db(), message))
            return a.fail(QString(), message);
        return true;
    });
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
