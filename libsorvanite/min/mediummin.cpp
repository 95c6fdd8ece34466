/*
 * Keeps one MIN of a medium in step with its row in sorvanite_materialhasmins. The type is held
 * twice, as id and as name; setting one half with a look-up clears the other and fills it from
 * sorvanite_mintypes, through the query thread if there is one, otherwise directly. store() checks
 * the digit, makes sure there is a type, compares the row with the values last stored and then
 * inserts, updates or deletes. Those remembered values are renewed through a commit callback, and
 * copyMIN() and restore() carry them along with the rest.
 */
#include "min/mediummin.h"
#include "min/minvalidator.h"
#include "model/cachedstatement.h"
#include "widgets/editmintypes.h"
#include "model/sqlsupport_p.h"

#include <vquerythread.h>
#include <vtransactionscope.h>

#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Marks the answers to both look-ups; which half of the type an answer fills is told by the column
// in its record.
const QString SetTypeTag = QStringLiteral("setType");

}

MediumMIN::MediumMIN(VQueryThread* thread, QObject* parent)
    : VObject(parent)
{
    setThread(thread);
}

MediumMIN::MediumMIN(QString min, unsigned int type, unsigned int rowId, VQueryThread* thread, QObject* parent)
    : VObject(parent)
{
    // The thread comes first because setType() below already looks up the name and picks its way
    // by m_thread. With a thread the name comes in through queryResult().
    setThread(thread);
    setMIN(min);
    setType(type, true);
    setRowId(rowId);
}

MediumMIN::MediumMIN(QString min, QString typeName, unsigned int rowId, VQueryThread* thread, QObject* parent)
    : VObject(parent)
{
    setThread(thread);
    setMIN(min);
    setType(typeName, true);
    setRowId(rowId);
}

void MediumMIN::setRowId(unsigned int rowId)
{
    m_rowId = rowId;
    emit itemChanged(this);
}

void MediumMIN::setMarkForRemovel(bool mark)
{
    m_markForRemovel = mark;
    emit itemChanged(this);
}

void MediumMIN::setMIN(QString min)
{
    m_min = min;
    emit itemChanged(this);
}

// With lookUp the name is cleared first, so an id without a row keeps its number but has no name,
// and id 0 leaves both halves empty. Without lookUp only the id changes and the name stays as it
// is.
void MediumMIN::setType(unsigned int type, bool lookUp)
{
    m_type = type;
    emit itemChanged(this);
    if (!lookUp)
        return;
    // lookUp must be false here: the two overloads call each other, and true would clear the id
    // just set and go on without end.
    setType(QString(), false);
    if (type == 0)
        return;

    const QString statement = QStringLiteral("SELECT name FROM sorvanite_mintypes WHERE id=%1").arg(type);
    if (m_thread) {
        m_thread->connectResult(this, &MediumMIN::queryResult);
        m_thread->execQuery(this, SetTypeTag, statement, QString(), QList<QVariant>());
        return;
    }
    const QSqlRecord found = selectRecord(statement, QList<QVariant>(), false);
    if (!found.isEmpty())
        setType(found.value(QStringLiteral("name")).toString(), false);
}

// The mirror of the overload above: with lookUp the id falls to 0 until the name is resolved, and
// stays 0 when it is not. The name is kept trimmed.
void MediumMIN::setType(QString typeName, bool lookUp)
{
    m_typeName = typeName.trimmed();
    emit itemChanged(this);
    if (!lookUp)
        return;
    setType(0u, false);
    if (m_typeName.isEmpty())
        return;

    // Looked up as given: a name with blanks around it finds no row.
    const QString statement = QStringLiteral("SELECT id FROM sorvanite_mintypes WHERE name=?");
    const QList<QVariant> values { typeName };
    if (m_thread) {
        m_thread->connectResult(this, &MediumMIN::queryResult);
        m_thread->execQuery(this, SetTypeTag, statement, QString(), values);
        return;
    }
    // A name that stands for several rows resolves nothing.
    const QSqlRecord found = selectRecord(statement, values, true);
    if (!found.isEmpty())
        setType(found.value(QStringLiteral("id")).toUInt(), false);
}

// Takes a look-up's answer. The id wins if a record has both columns, but the look-ups here select
// one column each. lookUp is false so that the half already known is not cleared again.
void MediumMIN::setType(QSqlRecord record)
{
    if (record.contains(QStringLiteral("id")))
        setType(record.value(QStringLiteral("id")).toUInt(), false);
    else if (record.contains(QStringLiteral("name")))
        setType(record.value(QStringLiteral("name")).toString(), false);
}

// With a null thread, later look-ups run directly and have their answer before setType() returns.
void MediumMIN::setThread(VQueryThread* thread)
{
    if (m_thread)
        m_thread->disconnectReceiver(this);
    // Connected by its first request: most MINs never ask for anything.
    m_thread = thread;
}

void MediumMIN::queryResult(QObject* client, QVariant requestId, int querySize, QSqlRecord record)
{
    // Answers meant for other clients or requests are passed over. A size other than 1 means an
    // unknown or ambiguous type, which leaves the missing half empty.
    if (client != this || requestId.toString() != SetTypeTag || querySize != 1)
        return;
    setType(record);
}

// Gets the entry ready for store(): false only when it has a number but no type and the user chose
// none. It may open a modal dialog, so store() belongs on the GUI thread.
bool MediumMIN::prepareMIN()
{
    if (m_min.isEmpty()) {
        // An emptied entry goes away with the next store.
        setMarkForRemovel(true);
        return true;
    }
    if (m_type != 0)
        return true;
    if (!m_typeName.isEmpty())
        setType(m_typeName, true);
    if (m_type == 0) {
        EditMinTypes* dialog = new EditMinTypes(nullptr);
        bool chosen = false;
        if (dialog->exec() == QDialog::Accepted && dialog->selectedId() != 0) {
            // The dialog supplies both halves, so neither call looks up; with a look-up each would
            // clear what the other had set.
            setType(dialog->selectedId(), false);
            setType(dialog->selectedName(), false);
            chosen = true;
        }
        delete dialog;
        return chosen;
    }
    return true;
}

// The complaint to show, or an empty text when there is nothing to object to. Only the number is
// compared with the stored one, so changing just the type of a stored MIN does not bring on a
// check.
QString MediumMIN::wrongCheck() const
{
    // Only a number this store would write: one stored before stays as the
    // catalogue holds it, and a removal writes no number.
    if (m_markForRemovel || m_min.isEmpty() || (m_storedKnown && m_min == m_storedMin))
        return QString();
    const MINValidator validator;
    const QString expected = validator.expectedCheck(m_min, m_typeName);
    if (expected.isEmpty())
        return QString();
    return tr("The check digit of %1 is wrong; it would be %2.").arg(m_min, expected);
}

// True when the entry needs nothing more, which includes cases where no row is written. On false,
// m_storeConflict marks a conflict and m_storeError holds the text if there is one; a closed
// database gives neither.
bool MediumMIN::store(const QSqlDatabase& db, unsigned int materialsId)
{
    m_storeConflict = false;
    // Judged before a type is asked for and again with the type chosen: a
    // number whose type comes later is checked by that type's rules too.
    m_storeError = wrongCheck();
    if (!m_storeError.isEmpty())
        return false;
    const bool ok = prepareMIN();
    if (ok) {
        m_storeError = wrongCheck();
        if (!m_storeError.isEmpty())
            return false;
    }

    if (!db.isOpen())
        return false;
    m_storeError.clear();
    if (!ok) {
        // Nothing to delete for an entry that never got a type.
        if (m_markForRemovel)
            return true;
        m_storeError = tr("The MIN %1 has no type.").arg(m_min);
        return false;
    }
    bool result = true;
    // The first three outcomes need no write and count as success. Only Write touches the table,
    // by deleting or inserting as the mark says.
    switch (againstStoredRow(db)) {
    case LinkRow::Untouched:
    case LinkRow::Gone:
    case LinkRow::Written:
        break;
    case LinkRow::Conflict:
        m_storeConflict = true;
        result = false;
        break;
    case LinkRow::Failed:
        result = false;
        break;
    case LinkRow::Write:
        result = m_markForRemovel ? remove(db, materialsId) : insert(db, materialsId);
        break;
    }
    if (result && !m_markForRemovel) {
        // The callback may run after this object is gone, hence the QPointer. Remembering the
        // values right away would be wrong after a rollback: the next store would compare the row
        // with values it never received.
        QPointer<MediumMIN> self(this);
        VTransactionScope::whenCommitted([self]() {
            if (self)
                self->markStored();
        });
    }
    return result;
}

// These values serve as the baseline for againstStoredRow() and let wrongCheck() leave an
// unchanged number alone.
void MediumMIN::markStored()
{
    m_storedKnown = true;
    m_storedMin = m_min;
    m_storedType = m_type;
}

// Without remembered values there is nothing to compare, so the answer is to write. The column
// names, the old values and the new values must keep the same order: type first, then number.
LinkRow MediumMIN::againstStoredRow(const QSqlDatabase& db) const
{
    if (!m_storedKnown)
        return LinkRow::Write;
    return compareLinkRow(db, QStringLiteral("sorvanite_materialhasmins"), m_rowId,
                          { QStringLiteral("mintypesId"), QStringLiteral("min") }, { m_storedType, m_storedMin },
                          { m_type, m_min }, m_markForRemovel);
}

// Tries three ways in turn: take over an equal row, update the own row, add a new one. With own
// row 7 and an equal row 9, row 7 is deleted and 9 becomes m_rowId; if the equal row is 7 itself,
// nothing is written.
bool MediumMIN::insert(const QSqlDatabase& db, unsigned int materialsId)
{
    // Kept prepared on the connection: every store of a medium runs them.
    auto failed = [this](CachedStatement& statement) {
        m_storeError = statement.query().lastError().text();
        return false;
    };
    unsigned found = 0;
    {
        CachedStatement equal(db, QStringLiteral("SELECT * FROM sorvanite_materialhasmins  WHERE "
                                                 "materialsId=:materialsId AND mintypesId=:mintypesId    AND min=:min"));
        equal.bindValue(QStringLiteral(":materialsId"), materialsId);
        equal.bindValue(QStringLiteral(":mintypesId"), m_type);
        equal.bindValue(QStringLiteral(":min"), boundText(m_min));
        if (!equal.exec())
            return failed(equal);
        if (equal.query().next())
            found = equal.query().value(QStringLiteral("id")).toUInt();
    }
    if (found != 0) {
        // The equal row becomes this MIN's; its own older row would be stale.
        if (m_rowId != 0 && m_rowId != found) {
            CachedStatement stale(db, QStringLiteral("DELETE FROM sorvanite_materialhasmins WHERE id=:id"));
            stale.bindValue(QStringLiteral(":id"), m_rowId);
            if (!stale.exec())
                return failed(stale);
        }
        setRowId(found);
        return true;
    }

    if (m_rowId != 0) {
        CachedStatement update(db, QStringLiteral("UPDATE sorvanite_materialhasmins SET mintypesId=:mintypesId, "
                                                  "min=:min WHERE id=:id"));
        update.bindValue(QStringLiteral(":mintypesId"), m_type);
        update.bindValue(QStringLiteral(":min"), boundText(m_min));
        update.bindValue(QStringLiteral(":id"), m_rowId);
        // failed() runs only if exec() does not succeed; it records the error text and gives false
        // as the result.
        return update.exec() || failed(update);
    }

    CachedStatement insert(db, QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) "
                                              "VALUES(:materialsId, :mintypesId, :min)"));
    insert.bindValue(QStringLiteral(":materialsId"), materialsId);
    insert.bindValue(QStringLiteral(":mintypesId"), m_type);
    insert.bindValue(QStringLiteral(":min"), boundText(m_min));
    if (!insert.exec())
        return failed(insert);
    // Later stores of this object must update its row, not add another.
    setRowId(insert.query().lastInsertId().toUInt());
    return true;
}

// Deletes by row id if one is known, otherwise every row of the medium with the same type and
// number. Finding no row is still a success, as exec() only tells whether the statement ran.
bool MediumMIN::remove(const QSqlDatabase& db, unsigned int materialsId)
{
    QSqlQuery query(db);
    if (m_rowId != 0) {
        query.prepare(QStringLiteral("DELETE FROM sorvanite_materialhasmins WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), m_rowId);
    } else {
        query.prepare(QStringLiteral("DELETE FROM sorvanite_materialhasmins WHERE materialsId=:materialsId  "
                                     "AND mintypesId=:mintypesId  AND min=:min"));
        query.bindValue(QStringLiteral(":materialsId"), materialsId);
        query.bindValue(QStringLiteral(":mintypesId"), m_type);
        query.bindValue(QStringLiteral(":min"), boundText(m_min));
    }
    if (query.exec())
        return true;
    m_storeError = query.lastError().text();
    return false;
}

// Ids decide only when both are known, since a look-up may not have filled one yet. Id 3 "EAN"
// equals id 0 "EAN" by name, but id 3 and id 4 differ whatever their names. Row id and removal
// mark do not count.
bool MediumMIN::operator==(const MediumMIN& other) const
{
    if (m_min != other.m_min)
        return false;
    if (m_type != 0 && other.m_type != 0)
        return m_type == other.m_type;
    return m_typeName == other.m_typeName;
}

// The caller owns the copy, which has no parent and no thread. Both halves of the type are set
// without look-up so that they arrive exactly as they are here, even if one is still empty.
MediumMIN* MediumMIN::copyMIN() const
{
    MediumMIN* copy = new MediumMIN(nullptr, nullptr);
    copy->setRowId(m_rowId);
    copy->setType(m_type, false);
    copy->setType(m_typeName, false);
    copy->setMarkForRemovel(m_markForRemovel);
    copy->setMIN(m_min);
    copy->m_storedKnown = m_storedKnown;
    copy->m_storedMin = m_storedMin;
    copy->m_storedType = m_storedType;
    return copy;
}

// Sets the members directly, so listeners get one itemChanged() with everything in place and none
// for a half-restored state. Thread and parent stay this object's own. A member added to copyMIN()
// belongs here too.
void MediumMIN::restore(const MediumMIN& saved)
{
    m_rowId = saved.m_rowId;
    m_type = saved.m_type;
    m_typeName = saved.m_typeName;
    m_min = saved.m_min;
    m_markForRemovel = saved.m_markForRemovel;
    m_storedKnown = saved.m_storedKnown;
    m_storedMin = saved.m_storedMin;
    m_storedType = saved.m_storedType;
    emit itemChanged(this);
}
