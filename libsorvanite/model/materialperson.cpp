/*
 * Keeps a person's role on one medium as an id and a name, and writes that link as a row of
 * sorvanite_materialhaspersons. Setting one half of the role with its flag true clears the other
 * half and looks it up, at once or through the query thread, whose reply comes back by
 * customQueryResult(). store() first settles the person id and the role id, asking the user if
 * need be, then compares the row with the values last stored, and only then inserts, updates or
 * deletes.
 */
#include "model/materialperson.h"
#include "model/cachedstatement.h"
#include "model/sqlsupport_p.h"

#include "widgets/editmaterialpersons.h"
#include "widgets/editroles.h"

#include <vquerythread.h>
#include <vsqldatabase.h>
#include <vtransactionscope.h>

#include <QPointer>
#include <QSqlQuery>

namespace {

// Both role lookups share this tag; setRole(QSqlRecord) tells their replies apart by the column
// each selects.
const QString SetRoleTag = QStringLiteral("setRole");

MaterialPerson::PersonPicker& personPicker()
{
    static MaterialPerson::PersonPicker picker;
    return picker;
}

MaterialPerson::RolePicker& rolePicker()
{
    static MaterialPerson::RolePicker picker;
    return picker;
}

}

MaterialPerson::MaterialPerson(VQueryThread* thread, QObject* parent)
    : Person(thread, parent)
{
}

MaterialPerson::MaterialPerson(QString name, QString givenName, unsigned role, VQueryThread* thread, QObject* parent)
    : Person(name, givenName, thread, parent)
{
    setRole(role, true);
}

// The row id is taken as given, but the row does not count as stored: until markStored() is
// called, a store writes without comparing it.
MaterialPerson::MaterialPerson(unsigned personId, unsigned role, unsigned rowId, VQueryThread* thread, QObject* parent)
    : Person(personId, thread, parent)
{
    setRole(role, true);
    m_rowId = rowId;
}

MaterialPerson::MaterialPerson(QString name, QString givenName, QString roleName, VQueryThread* thread, QObject* parent)
    : Person(name, givenName, thread, parent)
{
    setRole(roleName, true);
}

void MaterialPerson::initMatP()
{
    m_role = 0;
    m_rowId = 0;
}

// With load, the old name is dropped before changed is emitted, so that no listener sees the new
// id beside the old name. Without load the name stays, which lets callers set both halves in turn.
// The signal can come several times: setRole(5u, true) without a query thread emits for the
// cleared name, for the name found and once more at the end.
void MaterialPerson::setRole(unsigned role, bool load)
{
    m_role = role;
    if (load) {
        setRole(QString(), false);
        if (m_role != 0)
            loadRoleName();
    }
    emit changed(this);
}

// A lookup resets the id to 0 first, and 0 remains when the name has no match, which makes
// prepareRole() ask. The inner call passes false, because true would clear the name just set.
void MaterialPerson::setRole(QString roleName, bool lookUp)
{
    m_roleName = roleName.trimmed();
    if (lookUp) {
        setRole(0u, false);
        if (!m_roleName.isEmpty())
            lookUpRole(roleName);
    }
    emit changed(this);
}

void MaterialPerson::setRole(QSqlRecord record)
{
    // A record with an id answers a lookup by name, one with only a name answers a lookup by id;
    // the other half is held already, so neither starts a new lookup.
    if (record.contains(QStringLiteral("id")))
        setRole(record.value(QStringLiteral("id")).toUInt(), false);
    else if (record.contains(QStringLiteral("name")))
        setRole(record.value(QStringLiteral("name")).toString(), false);
}

void MaterialPerson::customQueryResult(QVariant requestId, int querySize, QSqlRecord record)
{
    // With no match or several the role stays as it was, so an ambiguous name is not settled by
    // chance.
    if (requestId.toString() == SetRoleTag && querySize == 1)
        setRole(record);
}

// Person id, row id and role name do not count, so objects for different rows can be equal.
bool MaterialPerson::operator==(const MaterialPerson& other) const
{
    return name() == other.name() && givenName() == other.givenName() && m_role == other.m_role;
}

// The copy has no parent and no thread, so the caller owns it. Both halves of the role are set
// with false, as neither call then touches the other half or starts a lookup. The row id and the
// values last stored go along, so that a person restored from the copy is still compared with the
// right state of its row.
MaterialPerson* MaterialPerson::copyPerson() const
{
    MaterialPerson* copy = new MaterialPerson(nullptr, nullptr);
    copy->setId(id(), false);
    copy->setName(name(), false);
    copy->setGivenName(givenName());
    copy->setRole(m_role, false);
    copy->setRole(m_roleName, false);
    copy->setRowId(m_rowId);
    copy->m_storedKnown = m_storedKnown;
    copy->m_storedPerson = m_storedPerson;
    copy->m_storedRole = m_storedRole;
    if (markForRemovel())
        copy->setMarkForRemovel(true);
    return copy;
}

void MaterialPerson::restore(const MaterialPerson& saved)
{
    setId(saved.id(), false);
    setName(saved.name(), false);
    setGivenName(saved.givenName());
    setRole(saved.m_role, false);
    setRole(saved.m_roleName, false);
    setRowId(saved.m_rowId);
    m_storedKnown = saved.m_storedKnown;
    m_storedPerson = saved.m_storedPerson;
    m_storedRole = saved.m_storedRole;
    // Set in both directions, unlike in copyPerson(), because this object may have been marked
    // since the copy was taken.
    setMarkForRemovel(saved.markForRemovel());
}

bool MaterialPerson::preparePerson()
{
    if (id() != 0)
        return true;
    if (!name().isEmpty())
        setName(name(), true);
    if (id() != 0)
        return true;

    unsigned selectedId = 0;
    QString selectedName;
    QString selectedGivenName;
    const PersonPicker& picker = personPicker();
    if (picker) {
        if (!picker(this, selectedId, selectedName, selectedGivenName))
            return false;
    } else {
        EditMaterialPersons editor(this, nullptr, Qt::WindowFlags());
        if (editor.exec() != QDialog::Accepted)
            return false;
        selectedId = editor.selectedId();
        selectedName = editor.selectedName();
        selectedGivenName = editor.selectedGivenName();
    }
    if (selectedId == 0)
        return false;
    setId(selectedId, false);
    setName(selectedName, false);
    setGivenName(selectedGivenName);
    return true;
}

bool MaterialPerson::prepareRole()
{
    if (m_role != 0)
        return true;
    if (!m_roleName.isEmpty())
        setRole(m_roleName, true);
    if (m_role != 0)
        return true;

    unsigned selectedId = 0;
    QString selectedName;
    const RolePicker& picker = rolePicker();
    if (picker) {
        if (!picker(this, selectedId, selectedName))
            return false;
    } else {
        EditRoles editor(m_roleName, nullptr, Qt::WindowFlags());
        if (editor.exec() != QDialog::Accepted)
            return false;
        selectedId = editor.selectedId();
        selectedName = editor.selectedName();
    }
    if (selectedId == 0)
        return false;
    // The flags stay false: with true, each call would clear the other half of the pair just
    // chosen.
    setRole(selectedId, false);
    setRole(selectedName, false);
    return true;
}

bool MaterialPerson::insert(unsigned materialsId)
{
    return insert(VSqlDatabase::database(), materialsId);
}

bool MaterialPerson::insert(const QSqlDatabase& db, unsigned materialsId)
{
    // Kept prepared on the connection: every store of a medium runs them.
    unsigned found = 0;
    {
        // Looks for the exact link first, so that an existing row is taken over and not doubled.
        // The block ends this statement before the next one runs.
        CachedStatement equal(db, QStringLiteral(
            "SELECT * FROM sorvanite_materialhaspersons  WHERE materialsId=:materialsId AND materialPersonsId=:materialPersonsId    AND materialPersonsRolesId=:materialPersonsRolesId"));
        equal.bindValue(QStringLiteral(":materialsId"), materialsId);
        equal.bindValue(QStringLiteral(":materialPersonsId"), id());
        equal.bindValue(QStringLiteral(":materialPersonsRolesId"), m_role);
        if (!equal.exec())
            return false;
        if (equal.query().first())
            found = equal.query().value(QStringLiteral("id")).toUInt();
    }
    if (found != 0)
        return takeExistingRow(db, found);

    // No row holds this combination, but the link has one of its own: its role is changed in
    // place, so that m_rowId stays valid.
    if (m_rowId != 0) {
        CachedStatement update(db, QStringLiteral(
            "UPDATE sorvanite_materialhaspersons SET materialPersonsRolesId=:materialPersonsRolesId WHERE id=:id"));
        update.bindValue(QStringLiteral(":materialPersonsRolesId"), m_role);
        update.bindValue(QStringLiteral(":id"), m_rowId);
        return update.exec();
    }

    CachedStatement insert(db, QStringLiteral(
        "INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId, materialPersonsRolesId) VALUES(:materialsId, :materialPersonsId, :materialPersonsRolesId)"));
    insert.bindValue(QStringLiteral(":materialsId"), materialsId);
    insert.bindValue(QStringLiteral(":materialPersonsId"), id());
    insert.bindValue(QStringLiteral(":materialPersonsRolesId"), m_role);
    if (!insert.exec())
        return false;
    // Without the new row's id a later change of role would insert a second
    // link instead of updating this one.
    m_rowId = insert.query().lastInsertId().toUInt();
    return true;
}

bool MaterialPerson::takeExistingRow(const QSqlDatabase& db, unsigned foundRowId)
{
    // The link exists already: this person becomes that row. A row of its
    // own (the old role) would otherwise stay behind and the change be lost.
    if (m_rowId != 0 && m_rowId != foundRowId) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM sorvanite_materialhaspersons WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), m_rowId);
        if (!query.exec())
            return false;
    }
    // For example, a link in row 12 is given the role that row 9 already holds: row 12 is deleted
    // and m_rowId becomes 9. After a failed delete it stays 12.
    m_rowId = foundRowId;
    return true;
}

bool MaterialPerson::remove(unsigned materialsId)
{
    return remove(VSqlDatabase::database(), materialsId);
}

bool MaterialPerson::remove(const QSqlDatabase& db, unsigned materialsId)
{
    QSqlQuery query(db);
    if (m_rowId != 0) {
        query.prepare(QStringLiteral("DELETE FROM sorvanite_materialhaspersons WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), m_rowId);
    } else {
        query.prepare(QStringLiteral(
            "DELETE FROM sorvanite_materialhaspersons WHERE materialsId=:materialsId  AND materialPersonsId=:materialPersonsId  AND materialPersonsRolesId=:materialPersonsRolesId"));
        query.bindValue(QStringLiteral(":materialsId"), materialsId);
        query.bindValue(QStringLiteral(":materialPersonsId"), id());
        query.bindValue(QStringLiteral(":materialPersonsRolesId"), m_role);
    }
    return query.exec();
}

bool MaterialPerson::store(const QSqlDatabase& db, unsigned materialsId)
{
    m_storeConflict = false;
    // The role is prepared even when the person fails, so that one store asks for both.
    bool ok = preparePerson();
    if (!prepareRole())
        ok = false;

    if (!db.isOpen())
        return false;
    if (markForRemovel() && !ok)
        return true;
    if (!ok)
        return false;
    // Untouched and Gone end the store as a success and leave the remembered values as they are.
    // Written needs no statement either, but goes on to the end, where those values are renewed.
    switch (againstStoredRow(db, markForRemovel())) {
    case LinkRow::Untouched:
    case LinkRow::Gone:
        return true;
    case LinkRow::Conflict:
        m_storeConflict = true;
        return false;
    case LinkRow::Failed:
        return false;
    case LinkRow::Written:
        break;
    case LinkRow::Write:
        if (!(markForRemovel() ? remove(db, materialsId) : insert(db, materialsId)))
            return false;
        break;
    }
    if (!markForRemovel()) {
        // The remembered values may move only once the write is kept: after a rollback the next
        // store must still compare with the old ones. The QPointer covers a person deleted before
        // the callback runs.
        QPointer<MaterialPerson> self(this);
        VTransactionScope::whenCommitted([self]() {
            if (self)
                self->markStored();
        });
    }
    return true;
}

void MaterialPerson::markStored()
{
    m_storedKnown = true;
    m_storedPerson = id();
    m_storedRole = m_role;
}

LinkRow MaterialPerson::againstStoredRow(const QSqlDatabase& db, bool removing) const
{
    // Nothing to compare with: the person is new, or its row was never marked as stored.
    if (!m_storedKnown)
        return LinkRow::Write;
    return compareLinkRow(db, QStringLiteral("sorvanite_materialhaspersons"), m_rowId,
                          { QStringLiteral("materialPersonsId"), QStringLiteral("materialPersonsRolesId") },
                          { m_storedPerson, m_storedRole }, { id(), m_role }, removing);
}

void MaterialPerson::setPersonPicker(PersonPicker picker)
{
    personPicker() = std::move(picker);
}

void MaterialPerson::setRolePicker(RolePicker picker)
{
    rolePicker() = std::move(picker);
}

// With a query thread the name is still empty on return and arrives in customQueryResult().
// Without one it is set on return, or stays empty when the id has no row.
void MaterialPerson::loadRoleName()
{
    const QString statement = QStringLiteral("SELECT name FROM sorvanite_materialpersonsroles WHERE id=?");
    const QList<QVariant> values { QVariant(m_role) };
    if (queryThread()) {
        queryThread()->connectResult(this, &MaterialPerson::queryResult);
        queryThread()->execQuery(this, SetRoleTag, statement, QString(), values);
        return;
    }

    const QSqlRecord found = selectRecord(statement, values, false);
    if (!found.isEmpty())
        setRole(found.value(QStringLiteral("name")).toString(), false);
}

void MaterialPerson::lookUpRole(const QString& roleName)
{
    const QString statement = QStringLiteral("SELECT id FROM sorvanite_materialpersonsroles WHERE name=?");
    const QList<QVariant> values { QVariant(roleName) };
    if (queryThread()) {
        queryThread()->connectResult(this, &MaterialPerson::queryResult);
        queryThread()->execQuery(this, SetRoleTag, statement, QString(), values);
        return;
    }

    const QSqlRecord found = selectRecord(statement, values, true);
    if (!found.isEmpty())
        setRole(found.value(QStringLiteral("id")).toUInt(), false);
}
