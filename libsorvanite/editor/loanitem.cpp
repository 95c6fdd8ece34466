#include "editor/loanitem.h"
#include "editor/ownershiprows.h"

#include "model/currentuser.h"
#include "model/loandecision.h"
#include "model/sqlsupport_p.h"

#include <vstoreattempt.h>

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The column has no NULL; its default, the zero date-time, means "no due
// date".
QVariant boundUntil(const QDate& until)
{
    return until.isValid() ? QVariant(until) : QVariant(QStringLiteral("0000-00-00 00:00:00"));
}

}

LoanItem::LoanItem(QObject* parent)
    : VObject(parent)
{
}

bool LoanItem::isValid() const
{
    return m_material != 0 && m_owner != 0 && m_recipient != 0 && m_owner != m_recipient;
}

bool LoanItem::loanFinished() const
{
    return m_status == Denied || m_status == Returned || m_status == Canceled;
}

void LoanItem::setModified(bool mod)
{
    m_modified = mod;
    if (mod)
        emit changed();
}

void LoanItem::setModified()
{
    setModified(true);
}

void LoanItem::setMaterial(unsigned int material)
{
    m_material = material;
    setModified(true);
}

void LoanItem::setLastChange(const QDate& date)
{
    m_lastChange = date;
    setModified(true);
}

void LoanItem::setRow(unsigned int row)
{
    m_row = row;
    setModified(true);
}

void LoanItem::setOwnerUserName(const QString& userName)
{
    m_ownerUserName = userName;
}

void LoanItem::setMaterialTitle(const QString& title)
{
    m_materialTitle = title;
}

void LoanItem::setLoggedInUser(unsigned int user)
{
    m_loggedInUser = user;
}

void LoanItem::setOwner(unsigned int owner, bool lookUp)
{
    m_owner = owner;
    if (lookUp) {
        m_ownerUserName.clear();
        const QSqlRecord record = selectRecord(QStringLiteral("SELECT userName FROM sorvanite_users WHERE id=?"),
                                               { owner }, true);
        if (!record.isEmpty())
            m_ownerUserName = record.value(QStringLiteral("userName")).toString();
    }
    setModified(true);
}

unsigned int LoanItem::loggedInUser() const
{
    // Not found is not cached: the user may be created meanwhile.
    if (m_loggedInUser == 0)
        m_loggedInUser = CurrentUser::id();
    return m_loggedInUser;
}

QList<unsigned int> LoanItem::validStatis() const
{
    const unsigned int user = loggedInUser();
    // A login unknown to the catalogue is nobody's owner or recipient.
    if (user == 0)
        return {};
    if (user == m_owner) {
        switch (m_status) {
        case Prepared:
        case Requested:
            return { Denied, Loaned };
        case Loaned:
            return { ReturnRequested, Returned };
        case ReturnRequested:
            return { Returned, Canceled };
        default:
            return {};
        }
    }
    if (user == m_recipient) {
        switch (m_status) {
        case Prepared:
            return ownerLogsIn() ? QList<unsigned int>{ Requested }
                                 : QList<unsigned int>{ Requested, Denied, Loaned };
        case Requested:
            return { Canceled };
        case Loaned:
            return ownerLogsIn() ? QList<unsigned int>{} : QList<unsigned int>{ ReturnRequested, Returned };
        case ReturnRequested:
            return ownerLogsIn() ? QList<unsigned int>{} : QList<unsigned int>{ Returned, Canceled };
        default:
            return {};
        }
    }
    // A third user may only ask for the medium himself, as long as nobody
    // else is its recipient; for an owner without login he may act as owner.
    if (m_recipient != 0)
        return {};
    switch (m_status) {
    case Prepared:
        return ownerLogsIn() ? QList<unsigned int>{ Requested } : QList<unsigned int>{ Requested, Denied, Loaned };
    case Requested:
        return ownerLogsIn() ? QList<unsigned int>{} : QList<unsigned int>{ Denied, Loaned, Canceled };
    case Loaned:
        return ownerLogsIn() ? QList<unsigned int>{} : QList<unsigned int>{ ReturnRequested, Returned };
    case ReturnRequested:
        return ownerLogsIn() ? QList<unsigned int>{} : QList<unsigned int>{ Returned, Canceled };
    default:
        return {};
    }
}

bool LoanItem::setStatus(unsigned int state, bool force)
{
    if (!force && !validStatis().contains(state))
        return false;
    if (m_recipient == 0) {
        const unsigned int user = loggedInUser();
        if (user == m_owner) {
            if (!force)
                return false;
        } else if (ownerLogsIn()) {
            if (!force)
                return false;
        } else if (user != 0) {
            m_recipient = user;
            setModified(true);
        }
    }
    // Cancelling a return request puts the loan back to "Loaned".
    if (state == Canceled && m_status == ReturnRequested)
        state = Loaned;
    m_status = state;
    setModified(true);
    return true;
}

bool LoanItem::setRecipient(unsigned int recipient, bool force)
{
    if (!force) {
        if (loggedInUser() != m_owner && ownerLogsIn())
            return false;
        if (recipient == m_owner)
            return false;
    }
    m_recipient = recipient;
    setModified(true);
    return true;
}

bool LoanItem::setLoanedUntil(const QDate& date, bool force)
{
    if (!force) {
        const unsigned int user = loggedInUser();
        if (user != m_owner && (ownerLogsIn() || user != m_recipient))
            return false;
    }
    m_loanedUntil = date;
    setModified(true);
    return true;
}

bool LoanItem::load(const QSqlRecord& record)
{
    if (record.isEmpty())
        return false;
    m_material = record.value(QStringLiteral("materialsId")).toUInt();
    m_materialTitle = record.value(QStringLiteral("title")).toString();
    setOwner(record.value(QStringLiteral("usersId")).toUInt(), false);
    setOwnerUserName(record.value(QStringLiteral("userName")).toString());
    setRecipient(record.value(QStringLiteral("recipientId")).toUInt(), true);
    const unsigned int status = record.value(QStringLiteral("status")).toUInt();
    setStatus(status, true);
    // The zero date-time of a loan without due date reads as an invalid
    // date-time, so as a null date.
    m_loanedUntil = record.value(QStringLiteral("loanedUntil")).toDate();
    m_lastChange = record.value(QStringLiteral("lastChange")).toDate();
    m_row = record.value(QStringLiteral("id")).toUInt();
    m_storedKnown = m_row != 0;
    m_storedStatus = status;
    m_storedUntil = m_loanedUntil;
    setModified(false);
    return isValid();
}

bool LoanItem::store()
{
    if (!m_modified)
        return true;
    if (!isValid()) {
        emit error(tr("The choosen data combination is not valid!"));
        return false;
    }
    // The try hands nothing to the item before its commit: what it stored is
    // taken when the commit is known, also when that is only found out by a
    // later store, so that a loan is never inserted twice.
    VStoreAttempt attempt([this](const QString& m) { emit error(m); }, &m_unsureCommit,
                          [this](const QString& m) { emit information(m); });
    return attempt.run([this](VStoreAttempt& a) { return storeTry(a); });
}

bool LoanItem::storeTry(VStoreAttempt& attempt)
{
    // The earlier store, settled just now, had stored all there was.
    if (!m_modified)
        return true;
    return m_row == 0 ? insertRow(attempt) : updateRow(attempt);
}

LoanItem::StoredLoan LoanItem::storedLoan(const QSqlQuery& query)
{
    StoredLoan stored;
    stored.row = query.value(QStringLiteral("id")).toUInt();
    stored.status = query.value(QStringLiteral("status")).toUInt();
    stored.until = query.value(QStringLiteral("loanedUntil")).toDate();
    stored.lastChange = query.value(QStringLiteral("lastChange")).toDate();
    return stored;
}

// A new loan of the same medium from the same owner to the same recipient
// that another user opened meanwhile is this loan, not a second one: taken
// when it says the same, refused when it says otherwise.
bool LoanItem::insertRow(VStoreAttempt& attempt)
{
    // The loan is this medium's from this owner to this recipient.
    auto bindKey = [this](QSqlQuery& query) {
        query.bindValue(QStringLiteral(":materialsId"), m_material);
        query.bindValue(QStringLiteral(":ownerId"), m_owner);
        query.bindValue(QStringLiteral(":recipientId"), m_recipient);
    };
    QSqlQuery open(attempt.db());
    if (!Ownership::lockMedium(open, m_material))
        return sqlFailure(attempt, open);
    open.prepare(QStringLiteral("SELECT id, status, loanedUntil, lastChange FROM sorvanite_loanedmaterials "
                                "WHERE materialsId=:materialsId AND ownerId=:ownerId AND recipientId=:recipientId "
                                "AND status NOT IN (2, 5, 6) ORDER BY id FOR UPDATE"));
    bindKey(open);
    if (!open.exec())
        return sqlFailure(attempt, open);
    QList<OpenLoanRow> theirs;
    while (open.next()) {
        const StoredLoan loan = storedLoan(open);
        theirs << OpenLoanRow { loan.row, { loan.status, loan.until } };
    }
    open.finish();
    const LoanInsertPlan plan = planLoanInsert({ m_status, m_loanedUntil }, theirs);
    if (plan.take != 0)
        return takeStored(attempt, plan.take);
    if (plan.conflict != LoanField::None)
        return conflict(attempt, plan.conflict);

    QSqlQuery insert(attempt.db());
    insert.prepare(QStringLiteral("INSERT INTO sorvanite_loanedmaterials (materialsId, ownerId, recipientId, "
                                  "status, loanedUntil)  VALUES(:materialsId, :ownerId, :recipientId, :status, "
                                  ":loanedUntil)"));
    bindKey(insert);
    insert.bindValue(QStringLiteral(":status"), m_status);
    insert.bindValue(QStringLiteral(":loanedUntil"), boundUntil(m_loanedUntil));
    if (!insert.exec())
        return sqlFailure(attempt, insert);
    return takeStored(attempt, insert.lastInsertId().toUInt());
}

// Writes the fields this user changed since the row was read here; a field
// only the other user changed stays theirs and is taken here.
bool LoanItem::updateRow(VStoreAttempt& attempt)
{
    QSqlQuery read(attempt.db());
    read.prepare(QStringLiteral("SELECT status, loanedUntil FROM sorvanite_loanedmaterials WHERE id=:id FOR UPDATE"));
    read.bindValue(QStringLiteral(":id"), m_row);
    if (!read.exec())
        return sqlFailure(attempt, read);
    // An update would meet no row: nothing to report as stored.
    if (!read.first())
        return removed(attempt);
    const unsigned int theirStatus = read.value(0).toUInt();
    const QDate theirUntil = read.value(1).toDate();
    read.finish();

    std::optional<LoanFields> loaded;
    if (m_storedKnown)
        loaded = LoanFields { m_storedStatus, m_storedUntil };
    const LoanUpdatePlan plan = planLoanUpdate(loaded, { m_status, m_loanedUntil }, { theirStatus, theirUntil });
    if (plan.conflict != LoanField::None)
        return conflict(attempt, plan.conflict);
    QStringList assignments;
    if (plan.status)
        assignments << QStringLiteral("status=:status");
    if (plan.until)
        assignments << QStringLiteral("loanedUntil=:loanedUntil");

    if (!assignments.isEmpty()) {
        QSqlQuery update(attempt.db());
        update.prepare(QStringLiteral("UPDATE sorvanite_loanedmaterials SET %1 WHERE id=:id")
                           .arg(assignments.join(QStringLiteral(", "))));
        if (plan.status)
            update.bindValue(QStringLiteral(":status"), m_status);
        if (plan.until)
            update.bindValue(QStringLiteral(":loanedUntil"), boundUntil(m_loanedUntil));
        update.bindValue(QStringLiteral(":id"), m_row);
        if (!update.exec())
            return sqlFailure(attempt, update);
    }
    return takeStored(attempt, m_row);
}

// The row as it stands now, with the server's time of the change, becomes
// the item's once the store is committed.
bool LoanItem::takeStored(VStoreAttempt& attempt, unsigned int row)
{
    QSqlQuery read(attempt.db());
    read.prepare(QStringLiteral("SELECT id, status, loanedUntil, lastChange FROM sorvanite_loanedmaterials "
                                "WHERE id=:id"));
    read.bindValue(QStringLiteral(":id"), row);
    if (!read.exec())
        return sqlFailure(attempt, read);
    if (!read.first())
        return removed(attempt);
    const StoredLoan stored = storedLoan(read);
    const unsigned int savedStatus = m_status;
    const QDate savedUntil = m_loanedUntil;
    VTransactionScope::whenCommitted(
        [this, stored, savedStatus, savedUntil]() { applyStored(stored, savedStatus, savedUntil); });
    return true;
}

void LoanItem::applyStored(const StoredLoan& stored, unsigned int savedStatus, const QDate& savedUntil)
{
    m_row = stored.row;
    m_storedKnown = true;
    m_storedStatus = stored.status;
    m_storedUntil = stored.until;
    m_lastChange = stored.lastChange;
    // A value the user changed after this store began (its commit was only
    // settled by a later store) stays his, to be stored next.
    if (m_status == savedStatus)
        m_status = stored.status;
    if (m_loanedUntil == savedUntil)
        m_loanedUntil = stored.until;
    m_modified = m_status != stored.status || m_loanedUntil != stored.until;
    // The views show the loan as stored, with what another user changed.
    emit changed();
}

QString LoanItem::fieldName(LoanField field)
{
    // As the loan table heads the column.
    return field == LoanField::Status ? QCoreApplication::translate("LoanModel", "Status")
                                      : QCoreApplication::translate("LoanModel", "Due Date");
}

bool LoanItem::conflict(VStoreAttempt& attempt, LoanField field)
{
    return attempt.fail(tr("Could not store the loan of \"%1\": another user has changed the field \"%2\" since it "
                           "was loaded here. Nothing of this save was stored; reload and enter your changes again.")
                            .arg(m_materialTitle, fieldName(field)));
}

bool LoanItem::removed(VStoreAttempt& attempt)
{
    return attempt.fail(tr("Could not store the loan of \"%1\": it no longer exists in the catalogue; another user "
                           "has removed it since it was loaded here. Nothing of this save was stored.")
                            .arg(m_materialTitle));
}

bool LoanItem::sqlFailure(VStoreAttempt& attempt, const QSqlQuery& failed)
{
    // The server's words, never the statement.
    return attempt.fail(tr("Could not store loan item\nError: %1").arg(failed.lastError().text()));
}

bool LoanItem::operator==(const LoanItem& other) const
{
    if (m_row != 0)
        return m_row == other.m_row;
    if (other.m_row != 0)
        return false;
    return m_material == other.m_material && m_owner == other.m_owner && m_recipient == other.m_recipient;
}
