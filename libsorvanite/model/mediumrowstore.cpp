#include "model/mediumrowstore.h"

#include "model/medium.h"

#include <vsqldatabase.h>
#include <vstoreattempt.h>

#include <QCoreApplication>
#include <QSqlError>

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
