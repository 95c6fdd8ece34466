/*
 * Shows the persons of one medium with their roles as a three-column table, makes the role column
 * editable, and loads and stores the list as link rows. Lookups and the writing of a single row
 * are left to each MaterialPerson; the model runs the load, through the query thread or at once,
 * and goes through the list for a store. copyModel() and restorePersons() work as a pair: a copy
 * taken earlier can be put back onto the same objects.
 */
#include "model/materialpersonsmodel.h"
#include "model/sqlsupport_p.h"

#include "model/materialperson.h"
#include "model/medium.h"

#include <vdelegateforeignkey.h>
#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QAbstractItemView>
#include <QSqlQuery>
#include <QSet>

namespace {
const QString LoadAllPersonsTag = QStringLiteral("loadAllPersons");
}

MaterialPersonsModel::MaterialPersonsModel(VQueryThread* thread, QObject* parent)
    : PersonsModel(thread, parent)
{
    m_listLimit = 3;
}

int MaterialPersonsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant MaterialPersonsModel::data(const QModelIndex& index, int role) const
{
    const MaterialPerson* person = qobject_cast<MaterialPerson*>(personFromIndex(index));
    if (!person)
        return QVariant();
    if (role == Qt::DisplayRole && index.column() == 2) {
        // The id while there is one; the role delegate shows its name.
        if (person->role() != 0)
            return person->role();
        return person->roleName();
    }
    return PersonsModel::data(index, role);
}

bool MaterialPersonsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || index.column() != 2)
        return false;
    MaterialPerson* person = qobject_cast<MaterialPerson*>(personFromIndex(index));
    if (!person)
        return false;
    // The value is a role id; one that is no number becomes 0, which stands for no role. The name
    // is not fetched, because data() shows the id.
    person->setRole(value.toUInt(), false);
    return true;
}

QVariant MaterialPersonsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (orientation == Qt::Vertical)
            return section + 1;
        switch (section) {
        case 0:
            return tr("Name");
        case 1:
            return tr("Given Name");
        case 2:
            return tr("Role");
        default:
            break;
        }
    }
    return PersonsModel::headerData(section, orientation, role);
}

Qt::ItemFlags MaterialPersonsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = PersonsModel::flags(index);
    if (index.column() == 2)
        result |= Qt::ItemIsEditable;
    return result;
}

void MaterialPersonsModel::addItemDelegates(QAbstractItemView* view)
{
    if (!view)
        return;
    // A view does not take ownership of its delegate, hence the view as parent.
    view->setItemDelegateForColumn(2, new VDelegateForeignKey(QStringLiteral("sorvanite_materialpersonsroles"),
                                                              QStringLiteral("id"), QStringLiteral("name"), view));
}

Person* MaterialPersonsModel::addPerson()
{
    // The model as parent owns the person, and restorePersons() knows its own persons by that
    // parent.
    MaterialPerson* person = new MaterialPerson(m_thread, this);
    PersonsModel::addPerson(static_cast<Person*>(person));
    return person;
}

bool MaterialPersonsModel::addPerson(unsigned personId, unsigned role, unsigned rowId)
{
    MaterialPerson* person = qobject_cast<MaterialPerson*>(PersonsModel::addPerson(personId));
    if (!person)
        return false;
    // The role comes before the mark, because markStored() remembers the id and role held at that
    // moment. Without a row there is nothing to compare with later, so no mark is set.
    person->setRole(role, true);
    person->setRowId(rowId);
    if (rowId != 0)
        person->markStored();
    return person->id() == personId;
}

MaterialPerson* MaterialPersonsModel::addPerson(QString name, QString givenName, unsigned role)
{
    MaterialPerson* person = qobject_cast<MaterialPerson*>(PersonsModel::addPerson(name, givenName));
    if (person)
        person->setRole(role, true);
    return person;
}

MaterialPerson* MaterialPersonsModel::addPerson(QString name, QString givenName, QString roleName)
{
    MaterialPerson* person = qobject_cast<MaterialPerson*>(PersonsModel::addPerson(name, givenName));
    if (person)
        person->setRole(roleName, true);
    return person;
}

bool MaterialPersonsModel::addPerson(QSqlRecord record)
{
    const unsigned rowId = record.value(QStringLiteral("id")).toUInt();
    const unsigned role = record.value(QStringLiteral("materialPersonsRolesId")).toUInt();
    const unsigned personId = record.value(QStringLiteral("materialPersonsId")).toUInt();
    return addPerson(personId, role, rowId);
}

// Unlike copyPerson(), this leaves out the row id and the values last stored: the new person is a
// link of its own, which a store inserts unless an equal one exists.
bool MaterialPersonsModel::addCopyOfPerson(MaterialPerson* source)
{
    if (!source)
        return false;
    MaterialPerson* person = qobject_cast<MaterialPerson*>(addPerson());
    if (!person)
        return false;
    person->setGivenName(source->givenName());
    person->setName(source->name(), false);
    person->setId(source->id(), false);
    person->setRole(source->role(), false);
    person->setRole(source->roleName(), false);
    return true;
}

// The caller owns the copy, which has no thread. Its order matters, because restorePersons()
// matches by position.
MaterialPersonsModel* MaterialPersonsModel::copyModel() const
{
    MaterialPersonsModel* copy = new MaterialPersonsModel(nullptr, nullptr);
    for (Person* person : m_persons) {
        if (MaterialPerson* source = qobject_cast<MaterialPerson*>(person))
            copy->PersonsModel::addPerson(static_cast<Person*>(source->copyPerson()));
    }
    return copy;
}

// The originals must be in the order of the saved persons; one deleted meanwhile reads as null and
// is replaced by a copy. For example, with A and B saved, B since deleted and C added, A gets its
// old values back, B returns as a new object, and C is left in gone and deleted.
void MaterialPersonsModel::restorePersons(const MaterialPersonsModel& saved, const QList<QPointer<Person>>& originals)
{
    beginResetModel();
    QList<Person*> gone = m_persons;
    m_persons.clear();
    for (int i = 0; i < saved.m_persons.size(); ++i) {
        const MaterialPerson* values = qobject_cast<const MaterialPerson*>(saved.m_persons.at(i));
        if (!values)
            continue;
        MaterialPerson* person = qobject_cast<MaterialPerson*>(originals.value(i).data());
        if (person && (gone.contains(person) || person->parent() == this)) {
            gone.removeAll(person);
            person->restore(*values);
        } else {
            person = values->copyPerson();
            person->setParent(this);
            person->setThread(m_thread);
        }
        // A kept person may be connected already; a second connection would report each change
        // twice.
        connect(person, &Person::changed, this, &PersonsModel::itemChanged, Qt::UniqueConnection);
        m_persons.append(person);
    }
    endResetModel();
    for (Person* person : qAsConst(gone)) {
        // Deletion waits for the event loop, so the connection is cut first: until then the person
        // must not report to a list it has left.
        disconnect(person, nullptr, this, nullptr);
        person->deleteLater();
    }
    Medium::tellListOwner(this);
}

// Nothing here clears the list, so rows come in beside persons already there. With a query thread,
// true means only that the query was handed over; its rows arrive in customQueryResult().
bool MaterialPersonsModel::loadAllPersons(unsigned materialsId)
{
    const QString statement = QStringLiteral("SELECT * FROM sorvanite_materialhaspersons WHERE materialsId=? ORDER BY id");
    const QList<QVariant> values { QVariant(materialsId) };
    if (m_thread) {
        m_thread->connectResult(this, &PersonsModel::queryResult);
        m_thread->execQuery(this, LoadAllPersonsTag, statement, tr("Could not load persons."), values);
        return true;
    }

    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    bool ok = true;
    // The rows are read out in full and the query is gone before addPerson() runs lookups of its
    // own.
    QList<QSqlRecord> rows;
    {
        QSqlQuery query(connection.db());
        query.prepare(statement);
        query.addBindValue(values.first());
        if (query.exec()) {
            while (query.next())
                rows << query.record();
        } else {
            ok = false;
        }
    }
    // Each new person looks its names and role up on the same connection.
    for (const QSqlRecord& row : qAsConst(rows)) {
        if (!addPerson(row))
            ok = false;
    }
    return ok;
}

bool MaterialPersonsModel::store(unsigned materialsId)
{
    // Reset here too: without a connection the other overload does not run, and an old conflict
    // would still be reported.
    m_storeConflict = false;
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    return store(connection.db(), materialsId);
}

bool MaterialPersonsModel::store(const QSqlDatabase& db, unsigned materialsId)
{
    m_storeConflict = false;
    bool ok = true;
    // A copy: a picker's event loop may let replies add rows meanwhile.
    const QList<Person*> persons = m_persons;
    // Two objects for one link row (a stored medium's persons loaded beside
    // the new medium's own): the first writes it, a later copy is skipped.
    QSet<unsigned> written;
    // A failure without a conflict does not stop the loop, so the remaining persons still get
    // their turn, but the result stays false. With row ids 7, 0 and 7, the first is stored, the
    // second inserted as, say, row 31, and the third skipped.
    for (Person* person : persons) {
        MaterialPerson* materialPerson = qobject_cast<MaterialPerson*>(person);
        if (!materialPerson)
            continue;
        if (materialPerson->rowId() != 0 && written.contains(materialPerson->rowId()))
            continue;
        if (!materialPerson->store(db, materialsId)) {
            ok = false;
            // Nothing of the store is kept then: the others need not run.
            if (materialPerson->storeConflict()) {
                m_storeConflict = true;
                return false;
            }
        } else if (materialPerson->rowId() != 0)
            written.insert(materialPerson->rowId());
    }
    return ok;
}

// Adds one person for each row of the load; replies under another tag are ignored.
void MaterialPersonsModel::customQueryResult(QVariant requestId, int querySize, QSqlRecord record)
{
    Q_UNUSED(querySize)
    if (requestId.toString() == LoadAllPersonsTag)
        addPerson(record);
}
