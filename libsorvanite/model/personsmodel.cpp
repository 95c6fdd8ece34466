/*
 * Rows live in m_persons, and cells are resolved by row number. All addPerson overloads end in
 * addPerson(Person*), which makes the model the parent, hands over the thread and connects
 * changed() to itemChanged(), so a later edit comes back as dataChanged for that row. Adding,
 * taking and changing a person each end with Medium::tellListOwner. Query results enter through
 * queryResult or linkResult and go on to customQueryResult only when this model is the client.
 * persons() and combinePersons() turn the list into text, cut off at m_listLimit.
 */
#include "model/personsmodel.h"

#include "model/medium.h"
#include "model/person.h"

#include <vquerythread.h>

#include <QBrush>
#include <QColor>
#include <QTableView>
#include <QVector>

PersonsModel::PersonsModel(VQueryThread* thread, QObject* parent)
    : VAbstractItemModel(parent)
{
    setThread(thread);
}

QModelIndex PersonsModel::index(int row, int column, const QModelIndex& parent) const
{
    // The bounds check also protects the at() below, which must not be called with a row outside
    // the list.
    if (parent.isValid() || row < 0 || row >= rowCount(QModelIndex()) || column < 0
        || column >= columnCount(QModelIndex()))
        return QModelIndex();
    return createIndex(row, column, m_persons.at(row));
}

QModelIndex PersonsModel::parent(const QModelIndex& child) const
{
    Q_UNUSED(child)
    return QModelIndex();
}

int PersonsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a person's cell, which has no children; this keeps the list flat.
    return parent.isValid() ? 0 : m_persons.size();
}

int PersonsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant PersonsModel::data(const QModelIndex& index, int role) const
{
    const Person* person = personFromIndex(index);
    if (!person)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == 0)
            return person->name();
        if (index.column() == 1)
            return person->givenName();
        return QVariant();
    // A person marked for removal keeps its row and is only drawn in light grey.
    case Qt::ForegroundRole:
        if (person->markForRemovel())
            return QBrush(QColor(200, 200, 200, 255), Qt::SolidPattern);
        return QVariant();
    default:
        return QVariant();
    }
}

bool PersonsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Q_UNUSED(index)
    Q_UNUSED(value)
    Q_UNUSED(role)
    return false;
}

QVariant PersonsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return VAbstractItemModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case 0:
        return tr("Name");
    case 1:
        return tr("Given Name");
    default:
        return QVariant();
    }
}

Person* PersonsModel::personFromIndex(const QModelIndex& index) const
{
    // By row rather than by the internal pointer, so that a stale index of a
    // person taken out in the meantime gives no dangling pointer.
    if (!index.isValid() || index.model() != this || index.parent().isValid())
        return nullptr;
    return m_persons.value(index.row(), nullptr);
}

QModelIndex PersonsModel::indexFromPerson(Person* person) const
{
    // A null or unknown person gives -1 and so an invalid index.
    const int row = person ? m_persons.indexOf(person) : -1;
    return row < 0 ? QModelIndex() : index(row, 0);
}

Person* PersonsModel::addPerson()
{
    // The person joins the list empty. The overloads that fill it do so afterwards, when its
    // thread and its connection to itemChanged() are already in place.
    Person* person = new Person(m_thread, this);
    addPerson(person);
    return person;
}

void PersonsModel::addPerson(Person* person)
{
    if (!person)
        return;
    person->setParent(this);
    person->setThread(m_thread);
    // A person handed in twice stays connected once; it then fills two rows, which takePerson
    // removes together.
    connect(person, &Person::changed, this, &PersonsModel::itemChanged, Qt::UniqueConnection);
    emit layoutAboutToBeChanged();
    m_persons.append(person);
    emit layoutChanged();
    Medium::tellListOwner(this);
}

Person* PersonsModel::addPerson(unsigned id)
{
    Person* person = addPerson();
    person->setId(id, true);
    return person;
}

Person* PersonsModel::addPerson(unsigned id, QString name, QString givenName)
{
    Person* person = addPerson();
    // The caller supplies the id and both names, so neither setter is asked to look anything up.
    person->setId(id, false);
    person->setName(name, false);
    person->setGivenName(givenName);
    return person;
}

Person* PersonsModel::addPerson(QString name, QString givenName)
{
    Person* person = addPerson();
    // The given name goes first, so that it is in place when setName is asked to look up.
    person->setGivenName(givenName);
    person->setName(name, true);
    return person;
}

// Removes the person without deleting it. It still has this model as its parent, so a caller that
// keeps it longer than the model must give it another parent. Returns null for a person not in the
// list.
Person* PersonsModel::takePerson(Person* person)
{
    if (!person || !m_persons.contains(person))
        return nullptr;
    disconnect(person, &Person::changed, this, &PersonsModel::itemChanged);

    emit layoutAboutToBeChanged();
    // Views keep their selection on the remaining rows; indexes of the taken
    // rows become invalid.
    QVector<int> newRow(m_persons.size(), -1);
    // Maps old rows to new ones: taking row 1 of three gives 0, -1, 1.
    int next = 0;
    for (int row = 0; row < m_persons.size(); ++row) {
        if (m_persons.at(row) != person)
            newRow[row] = next++;
    }
    m_persons.removeAll(person);
    // The persistent indexes still carry the old rows here; newRow translates them, and at(row)
    // then reads the shortened list, where the new rows are right.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        const int row = old.row() < newRow.size() ? newRow.at(old.row()) : -1;
        after << (row < 0 ? QModelIndex() : createIndex(row, old.column(), m_persons.at(row)));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
    Medium::tellListOwner(this);
    return person;
}

Person* PersonsModel::takePerson(const QModelIndex& index)
{
    Person* person = personFromIndex(index);
    return person ? takePerson(person) : nullptr;
}

void PersonsModel::itemChanged(Person* person)
{
    // A person no longer in the list is ignored.
    const int row = m_persons.indexOf(person);
    if (row < 0)
        return;
    emit dataChanged(index(row, 0), index(row, columnCount(QModelIndex()) - 1));
    Medium::tellListOwner(this);
}

void PersonsModel::hideColumns(QTableView* view)
{
    if (view)
        view->resizeColumnsToContents();
}

// Empty here; a subclass with statements of its own overrides it to receive their rows.
void PersonsModel::customQueryResult(QVariant requestId, int querySize, QSqlRecord record)
{
    Q_UNUSED(requestId)
    Q_UNUSED(querySize)
    Q_UNUSED(record)
}

void PersonsModel::setThread(VQueryThread* thread)
{
    if (m_thread)
        m_thread->disconnectReceiver(this);
    m_thread = thread;
    if (!m_thread)
        return;
    for (Person* person : qAsConst(m_persons)) {
        if (person)
            person->setThread(m_thread);
    }
}

bool PersonsModel::receivesFrom(const VQueryThread* thread) const
{
    // A null thread never matches, even while the model has none itself.
    return thread && m_thread == thread;
}

void PersonsModel::linkResult(QObject* client, const QVariant& tag, int querySize, const QSqlRecord& record)
{
    queryResult(client, tag, querySize, record);
}

void PersonsModel::queryResult(QObject* client, QVariant requestId, int querySize, QSqlRecord record)
{
    if (client == this)
        customQueryResult(requestId, querySize, record);
}

QStringList PersonsModel::persons() const
{
    QStringList list;
    for (const Person* person : m_persons) {
        if (!person)
            continue;
        if (m_listLimit > 0 && list.size() >= m_listLimit)
            break;
        // Without a given name the text would start with a blank, which trimmed() removes.
        list << QStringLiteral("%1 %2").arg(person->givenName(), person->name()).trimmed();
    }
    return list;
}

QString PersonsModel::combinePersons() const
{
    QStringList list;
    for (const Person* person : m_persons) {
        if (!person)
            continue;
        if (m_listLimit > 0 && list.size() >= m_listLimit)
            break;
        list << person->combine();
    }
    // With a limit of 2 and three persons the result reads like "Smith, J and Miller, K and more".
    if (m_listLimit > 0 && rowCount(QModelIndex()) > m_listLimit)
        list << tr("more");
    return list.join(tr(" and "));
}
