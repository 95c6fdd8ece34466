#include "editor/loanitem.h"

#include "model/currentuser.h"
#include "model/sqlsupport_p.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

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
    setStatus(record.value(QStringLiteral("status")).toUInt(), true);
    // The zero date-time of a loan without due date reads as an invalid
    // date-time, so as a null date.
    m_loanedUntil = record.value(QStringLiteral("loanedUntil")).toDate();
    m_lastChange = record.value(QStringLiteral("lastChange")).toDate();
    m_row = record.value(QStringLiteral("id")).toUInt();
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
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;

    // The column has no NULL; its default, the zero date-time, means "no
    // due date".
    const QVariant until = m_loanedUntil.isValid() ? QVariant(m_loanedUntil)
                                                   : QVariant(QStringLiteral("0000-00-00 00:00:00"));
    QSqlQuery query(connection.db());
    const bool inserting = m_row == 0;
    if (inserting) {
        query.prepare(QStringLiteral("INSERT INTO sorvanite_loanedmaterials (materialsId, ownerId, recipientId, "
                                     "status, loanedUntil)  VALUES(:materialsId, :ownerId, :recipientId, :status, "
                                     ":loanedUntil)"));
        query.bindValue(QStringLiteral(":materialsId"), m_material);
        query.bindValue(QStringLiteral(":ownerId"), m_owner);
        query.bindValue(QStringLiteral(":recipientId"), m_recipient);
        query.bindValue(QStringLiteral(":status"), m_status);
        query.bindValue(QStringLiteral(":loanedUntil"), until);
    } else {
        query.prepare(QStringLiteral("UPDATE sorvanite_loanedmaterials SET status=:status, "
                                     "loanedUntil=:loanedUntil WHERE id=:id"));
        query.bindValue(QStringLiteral(":status"), m_status);
        query.bindValue(QStringLiteral(":loanedUntil"), until);
        query.bindValue(QStringLiteral(":id"), m_row);
    }
    const bool ok = query.exec();
    // Taken before the connection may close.
    const unsigned int newRow = ok && inserting ? query.lastInsertId().toUInt() : m_row;
    connection.release();
    if (!ok) {
        emit error(tr("Could not store loan item\nError: %1").arg(query.lastError().text()));
        return false;
    }
    // Stored: a second store must neither insert the loan again nor write
    // anything at all.
    m_row = newRow;
    setModified(false);
    return true;
}

bool LoanItem::operator==(const LoanItem& other) const
{
    if (m_row != 0)
        return m_row == other.m_row;
    if (other.m_row != 0)
        return false;
    return m_material == other.m_material && m_owner == other.m_owner && m_recipient == other.m_recipient;
}
