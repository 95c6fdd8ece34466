#include "model/mediumrowstore.h"

#include "model/medium.h"

#include <vconnectionscope.h>
#include <vtransactionscope.h>

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>

bool MediumRowStore::store(Medium* medium, bool addOwnership, bool useTransaction, const WriteRow& writeRow) const
{
    // Texts stay in the medium type's own translation context.
    const char* context = medium->metaObject()->className();
    // The core store runs inside this transaction without one of its own, so
    // a try lost against another writer is repeated here, as a whole.
    return VTransactionScope::retried([&](bool lastTry, bool& again) {
        VConnectionScope connection;
        if (!connection.isOpen()) {
            if (reportConnectFailure)
                emit medium->error(QCoreApplication::translate(context, "Could not connect to database!\nError: %1")
                                       .arg(connection.db().lastError().text()));
            return false;
        }
        VSqlDatabase& db = connection.db();
        const Medium::StoreSnapshot snapshot = medium->storeSnapshot();
        VTransactionScope transaction(db, useTransaction && db.driver()
                                              && db.driver()->hasFeature(QSqlDriver::Transactions));
        auto abandon = [&](const QString& message) {
            const bool hadTransaction = transaction.active();
            const bool rolledBack = transaction.rollback();
            if (hadTransaction)
                medium->restoreStoreSnapshot(snapshot);
            connection.release();
            if (transaction.metConcurrentWriter() && !lastTry) {
                again = true;
                return false;
            }
            if (!hadTransaction && VTransactionScope::failureWillBeRepeated())
                return false;
            if (!rolledBack)
                emit medium->error(QCoreApplication::translate(context, "Rolling back failed!"));
            if (!message.isEmpty())
                emit medium->error(message);
            return false;
        };

        if (!medium->Medium::store(addOwnership, false) || medium->id() == 0)
            return abandon(QString());
        QString message;
        if (!writeRow(db, message))
            return abandon(message);

        const bool inTransaction = transaction.active();
        if (!transaction.commit()) {
            // A failed commit is rolled back: the ids it handed out are gone.
            if (inTransaction)
                medium->restoreStoreSnapshot(snapshot);
            connection.release();
            if (transaction.metConcurrentWriter() && !lastTry) {
                again = true;
                return false;
            }
            emit medium->error(QCoreApplication::translate(context, "Could not store medium! Commit has failed!"));
            return false;
        }
        connection.release();
        return true;
    });
}
