// The walk of a surveyed work (VSqlInit::Work), step by step:
//
//   framework tables -> table creations, column additions -> rows, table by
//   table (a created table's, a repair's planned moves, the missing default
//   rows) -> routines -> the tables again (columns, rows) -> views -> version
//
// Every step is one the rights were checked for; each change is made under
// the set-up's claim, confirmed just before it.

#include "vsqlinit.h"

#include "vsetuplock.h"
#include "vsqlinit_p.h"
#include "vservererror.h"
#include "vtransactionscope.h"
#include "vunsurecommit.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace VSqlInitShared;

namespace {

bool samePlan(const VFixedRows::Plan& a, const VFixedRows::Plan& b)
{
    return a.outcome == b.outcome && a.moves == b.moves && a.inserts == b.inserts;
}

}

bool VSqlInit::carryOut(QSqlDatabase& db, const Work& work, QString& error)
{
    QString dbError;
    for (const QString& table : work.frameworkTables) {
        // Every store of the program marks its commit in the table of marks
        // (VUnsureCommit).
        const QString statement = table == QLatin1String(VersionTable) ? versionTableStatement()
                                                                        : VUnsureCommit::createMarkTableStatement();
        QSqlError failure;
        if (!run(db, statement, dbError, &failure)) {
            error = failureText(tr("Could not create table %1").arg(table), failure, db);
            return false;
        }
        m_changed = true;
    }
    // The stores need the index only for the tidying of old marks: a table
    // another user's store holds gets it at a later start.
    if (work.markIndex && !VUnsureCommit::indexMarkTable(db, dbError))
        qWarning("VSqlInit: the table %s keeps going without its index on the time: %s",
                 qPrintable(VUnsureCommit::markTable()), qPrintable(dbError));

    // Routines find the new tables and the missing default rows in place.
    QSet<const VSqlTable*> created;
    if (!makeChanges(db, work.changes, created, error)
        || !walkRows(db, created, work.rowsAfterChanges, work.repairs, work.rows, error))
        return false;

    int reached = work.stored;
    for (const Routine& r : work.routines) {
        if (!runRoutine(db, r, reached, error))
            return false;
        reached = r.version;
    }
    if (!work.afterRoutines.isEmpty() && !afterRoutines(db, work, error))
        return false;
    if (!createViews(db, work, error))
        return false;
    if (work.storeVersion) {
        if (!confirmClaim(db, error) || !storeVersion(db, m_version, error))
            return false;
        m_changed = true;
    }
    return true;
}

bool VSqlInit::makeChanges(QSqlDatabase& db, const QList<Change>& changes, QSet<const VSqlTable*>& created,
                           QString& error)
{
    QString dbError;
    for (const Change& change : changes) {
        addInformation(changeText(change));
        VSqlTable* t = change.table;
        // Confirmed just before the statement: another program takes the
        // claim over only once this one has not renewed it for claimLapse
        // seconds, so a change runs under a lost claim only where this
        // program stalled that long between the two statements.
        if (!confirmClaim(db, error))
            return false;
        QSqlError failure;
        if (!change.field) {
            if (!run(db, t->sqlCreateStatement(0), dbError, &failure)) {
                error = failureText(tr("Could not create table %1").arg(t->name()), failure, db);
                return false;
            }
            created.insert(t);
        } else if (!run(db, t->sqlAddColumnStatement(change.field, change.previous, 0), dbError, &failure)) {
            error = failureText(tr("Could not add column %1.%2").arg(t->name(), change.field->name()), failure, db);
            return false;
        }
        m_changed = true;
    }
    return true;
}

bool VSqlInit::walkRows(QSqlDatabase& db, const QSet<const VSqlTable*>& created, const QList<VSqlTable*>& lookAgain,
                        const QList<Repair>& repairs, const QList<VSqlTable*>& rows, QString& error)
{
    for (VSqlTable* t : qAsConst(m_tables)) {
        const auto planned = std::find_if(repairs.cbegin(), repairs.cend(),
                                          [t](const Repair& repair) { return repair.table == t; });
        bool done = true;
        if (created.contains(t))
            done = insertRows(db, t, true, error);
        else if (lookAgain.contains(t))
            done = fixedRows(t).isEmpty() ? insertRows(db, t, false, error) : repairFixedRows(db, t, nullptr, error);
        else if (planned != repairs.cend())
            done = repairFixedRows(db, t, &*planned, error);
        else if (rows.contains(t))
            done = insertRows(db, t, false, error);
        if (!done)
            return false;
    }
    return true;
}

// A routine may have replaced a table (columns of versions without a
// routine must reach it) or renamed rows, so that a declared row that stood
// before is missing now: the listed tables get what they miss.
bool VSqlInit::afterRoutines(QSqlDatabase& db, const Work& work, QString& error)
{
    Present present;
    QSqlError unread;
    if (!readPresent(db, present, unread)) {
        error = readFailureText(tr("Could not read the tables of the database %1").arg(db.databaseName()), unread, db);
        return false;
    }
    // The other modules' tables are not among the changes.
    if (!checkRowOnlyTables(present, error))
        return false;
    QList<Change> changes;
    for (const Change& change : missingParts(present)) {
        if (work.afterRoutines.contains(change.table))
            changes.append(change);
    }
    QSet<const VSqlTable*> created;
    return makeChanges(db, changes, created, error) && walkRows(db, created, work.afterRoutines, {}, {}, error);
}

bool VSqlInit::runRoutine(QSqlDatabase& db, const Routine& routine, int reached, QString& error)
{
    addInformation(tr("Running update to version %1").arg(routine.version));
    // The server keeps the errors of a session's last statement until one
    // that reads a table: cleared here, so that what a failing routine met
    // can be asked for after it.
    QSqlQuery(db).exec(QStringLiteral("SELECT COUNT(*) FROM `dbmoduleversions`"));
    // Routines that change tables only confirm nothing themselves.
    if (!confirmClaim(db, error))
        return false;
    QString reason;
    m_routineVersion = routine.version;
    const bool done = routine.routine(this, m_tables, reason);
    m_routineVersion = 0;
    m_changed = true;
    if (m_lock && m_lock->lost()) {
        error = takenOverText(db);
        return false;
    }
    // Stored at once, so that a re-run starts after it.
    if (done)
        return confirmClaim(db, error) && storeVersion(db, routine.version, error);

    QSqlError met;
    QSqlQuery errors(db);
    if (!errors.exec(QStringLiteral("SHOW ERRORS")))
        met = errors.lastError();
    else if (errors.next())
        met = QSqlError(QString(), errors.value(2).toString(), QSqlError::StatementError, errors.value(1).toString());
    const Cause cause = met.type() == QSqlError::NoError ? OtherCause : causeOf(met, db);
    if (cause == OtherCause) {
        error = tr("Updating %1 to version %2 failed:\n%3")
                    .arg(moduleName(), QString::number(routine.version),
                         reason.isEmpty() ? tr("(no reason given)") : reason);
        return false;
    }
    // Read again: another program may have gone on meanwhile.
    QString ignored;
    const int stands = readVersion(db, ignored);
    error = tr("Updating %1 to version %2 stopped: %3. The database stays at version %4; what the lines above "
               "report as done stays done, and the rest of the update will be made at the next start.")
                .arg(moduleName(), QString::number(routine.version), causeText(cause, db.userName()),
                     QString::number(stands > 0 ? stands : reached));
    return false;
}

// The plan of the moves, carried out in one transaction with the rows that
// refer to the table: a lock another user holds, a lost connection or a
// server that stops leave every row as it was. The keys are not checked
// while the rows move; they hold again once all are in place.
// The rows are read again in that transaction, locked, so that a row
// another user changed after the survey read it is not moved on an old
// plan: a planned repair stops where the plan no longer holds.
bool VSqlInit::repairFixedRows(QSqlDatabase& db, VSqlTable* table, const Repair* planned, QString& error)
{
    if (planned)
        addInformation(tr("Repairing the rows of %1").arg(table->name()));
    QString dbError;
    QString claimError;
    QString refusal;
    QSqlError failure;
    bool takenOver = false;
    bool changedMeanwhile = false;
    bool inPlace = false;
    bool committed = false;
    bool unsure = false;
    Cause cause = OtherCause;
    if (run(db, QStringLiteral("SET SESSION FOREIGN_KEY_CHECKS = 0"), dbError, &failure)) {
        VTransactionScope scope(db, true);
        bool ok = scope.active();
        if (!ok)
            failure = scope.beginError();
        Repair now;
        if (ok)
            ok = readFixedRows(db, table, true, now.references, now.plan, failure);
        if (ok && planned && !samePlan(now.plan, planned->plan)) {
            ok = false;
            changedMeanwhile = true;
        } else if (ok && !planned) {
            refusal = planRefusal(table, now.plan);
            inPlace = refusal.isEmpty() && now.plan.outcome != VFixedRows::Plan::Repair;
            ok = refusal.isEmpty() && !inPlace;
            if (ok)
                addInformation(tr("Repairing the rows of %1").arg(table->name()));
        }
        auto move = [&](const VFixedRows::Move& m) {
            QSqlQuery q(db);
            if (!runBound(q, QStringLiteral("UPDATE %1 SET `id` = ? WHERE `id` = ?").arg(bq(table->name())),
                          { m.to, m.from }, dbError, &failure))
                return false;
            for (const auto& reference : qAsConst(now.references)) {
                if (!runBound(q, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(bq(reference.first), bq(reference.second)),
                              { m.to, m.from }, dbError, &failure))
                    return false;
            }
            return true;
        };
        for (int i = 0; ok && i < now.plan.moves.size(); ++i)
            ok = move(now.plan.moves.at(i));
        for (int i = 0; ok && i < now.plan.inserts.size(); ++i) {
            for (const QStringList& declared : table->values()) {
                if (ok && declared.value(0).toULongLong() == now.plan.inserts.at(i))
                    ok = insertRow(db, table, declared, dbError, &failure);
            }
        }
        // Confirmed last, so that the keeper's renewals are not held behind
        // the moves.
        if (ok && !confirmClaim(db, claimError)) {
            ok = false;
            takenOver = true;
        }
        if (ok) {
            committed = scope.commit();
            if (!committed) {
                unsure = scope.commitUnsure();
                cause = scope.connectionLost() ? ConnectionLost
                    : scope.metLockWait()      ? LockWait
                    : scope.metConcurrentWriter() ? Deadlock
                                                  : OtherCause;
                if (cause == OtherCause)
                    cause = causeOf(db.lastError(), db);
            }
        } else {
            scope.rollback();
            cause = causeOf(failure, db);
        }
    }
    QString restoreError;
    const bool restored = run(db, QStringLiteral("SET SESSION FOREIGN_KEY_CHECKS = 1"), restoreError);
    if (takenOver || !refusal.isEmpty()) {
        error = takenOver ? claimError : refusal;
        return false;
    }
    if (committed || inPlace) {
        m_changed = m_changed || committed;
        if (restored)
            return true;
        error = tr("Could not repair the rows of %1:\n%2").arg(table->name(), restoreError);
        return false;
    }
    if (unsure)
        error = tr("The connection to the database server was lost while the repaired rows of %1 were being "
                   "stored, so whether they were is not known. The next start looks again and repairs what is left.")
                    .arg(table->name());
    else if (changedMeanwhile)
        error = tr("Could not repair the rows of %1: another user changed them after the set-up had read them. The "
                   "repair changed nothing and will be tried again at the next start.")
                    .arg(table->name());
    else if (cause == OtherCause)
        error = tr("Could not repair the rows of %1:\n%2\nThe repair changed nothing.")
                    .arg(table->name(), failure.type() == QSqlError::NoError ? dbError : failure.text());
    else
        error = tr("Could not repair the rows of %1: %2. The repair changed nothing and will be tried again at the "
                   "next start.")
                    .arg(table->name(), causeText(cause, db.userName()));
    return false;
}

bool VSqlInit::insertRows(QSqlDatabase& db, VSqlTable* table, bool created, QString& error)
{
    QString dbError;
    const QList<QStringList> rows = table->values();
    if (rows.isEmpty())
        return true;
    // One transaction, confirmed under the claim before its commit: a program
    // that lost its claim adds no row beside the rows of the one that took it.
    VTransactionScope scope(db, true);
    if (!scope.active()) {
        error = failureText(tr("Could not insert a default row into %1").arg(table->name()), scope.beginError(), db);
        return false;
    }
    bool inserted = false;
    bool told = false;
    for (int r = 0; r < rows.size(); ++r) {
        QStringList row = rows.at(r);
        const QString id = table->hasId() ? row.value(0) : QString();
        if (!created) {
            bool present = true;
            if (!rowPresent(db, table, row, present, error))
                return false;
            if (present)
                continue;
            if (!told)
                addInformation(tr("Adding the missing default rows of %1").arg(table->name()));
            told = true;
        } else if (table->hasId() && id.isEmpty() && table->isPrefixed()) {
            // A new table's rows are numbered from 1 by the declaration, not
            // by the server: a cluster's nodes hand out every third number.
            row[0] = QString::number(r + 1);
        }
        QSqlError failure;
        if (!insertRow(db, table, row, dbError, &failure)) {
            // Another user's program may have added it since it was read.
            bool standsFor = false;
            QString ignored;
            if (VServerError::is(failure, VServerError::ER_DUP_ENTRY)
                && rowPresent(db, table, row, standsFor, ignored) && standsFor)
                continue;
            error = failureText(tr("Could not insert a default row into %1").arg(table->name()), failure, db);
            return false;
        }
        inserted = true;
    }
    if (!inserted)
        return true;
    if (!confirmClaim(db, error))
        return false;
    if (!scope.commit()) {
        error = failureText(tr("Could not insert a default row into %1").arg(table->name()), db.lastError(), db);
        return false;
    }
    m_changed = true;
    return true;
}

bool VSqlInit::insertRow(QSqlDatabase& db, const VSqlTable* table, const QStringList& row, QString& dbError,
                         QSqlError* failure) const
{
    const QList<VSqlField*> fields = table->fields();
    const int offset = table->hasId() ? 1 : 0;
    const VSqlField* key = fields.isEmpty() ? nullptr : fields.first();
    const QString id = table->hasId() ? row.value(0) : QString();
    QStringList columns;
    QVariantList values;
    if (!id.isEmpty()) {
        columns.append(QStringLiteral("`id`"));
        values.append(id);
    }
    for (int i = offset; i < row.size(); ++i) {
        const VSqlField* f = fields.at(i - offset);
        const QString& v = row.at(i);
        if (v.isEmpty() && !f->isText()) {
            // Binding NULL to a NOT NULL column fails; its default is meant.
            if (f != key && f->isNotNull() && f->defaultValue().isValid())
                continue;
            columns.append(bq(f->name()));
            values.append(QVariant(QVariant::String));
            continue;
        }
        columns.append(bq(f->name()));
        values.append(v);
    }
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks.append(QStringLiteral("?"));
    QSqlQuery q(db);
    return runBound(q, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(bq(table->name()), columns.join(QLatin1String(", ")), marks.join(QLatin1String(", "))),
                    values, dbError, failure);
}

bool VSqlInit::createViews(QSqlDatabase& db, const Work& work, QString& error)
{
    QString dbError;
    for (int i : work.views) {
        const View& v = m_views.at(i);
        addInformation(tr("Creating view %1").arg(v.name));
        // Replacing a view takes the right to drop it, which making a
        // missing one does not.
        const bool stands = containsName(work.existingViews, v.name);
        if (!confirmClaim(db, error))
            return false;
        QSqlError failure;
        if (!run(db, QStringLiteral("%1 %2 AS %3")
                         .arg(stands ? QStringLiteral("CREATE OR REPLACE VIEW") : QStringLiteral("CREATE VIEW"),
                              bq(v.name), v.select),
                 dbError, &failure)) {
            error = failureText(tr("Could not create view %1").arg(v.name), failure, db);
            return false;
        }
        m_changed = true;
    }
    return true;
}

