/*
 * Shows the MINs of one medium as an editable two-column table and loads, copies, restores and
 * stores them. Every row is a MediumMIN whose pointer travels in the model index, so edits go
 * straight to that object, and its itemChanged signal comes back here to repaint the row. Rows
 * enter through appendMIN, whether typed, added by code or read from the database, except that
 * restoreMINs rebuilds the list itself. With a thread set, loading is asynchronous and rows arrive
 * in queryResult; without one, the statement runs at once on a scoped connection. Changes of the
 * list or of a listed MIN are also reported through Medium::tellListOwner.
 */
#include "min/minmodel.h"
#include "min/delegatemin.h"
#include "min/mediummin.h"
#include "min/minvalidator.h"
#include "model/medium.h"

#include <vdelegateforeignkey.h>
#include <vquerythread.h>
#include <vconnectionscope.h>
#include <vsqldatabase.h>

#include <QAbstractItemView>
#include <QBrush>
#include <QColor>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>

namespace {

// Sent along with the load request and compared in queryResult, so that answers to a request with
// another tag add no rows.
const QString LoadAllTag = QStringLiteral("loadAllMINs");
const int Columns = 2;

}

MINModel::MINModel(VQueryThread* thread, QObject* parent)
    : VAbstractItemModel(parent)
{
    setThread(thread);
}

MINModel::~MINModel()
{
    // The member list is emptied before the MINs are deleted, so a lookup made while they are
    // destroyed finds no half-deleted entry.
    const QList<MediumMIN*> mins = m_mins;
    m_mins.clear();
    qDeleteAll(mins);
}

QModelIndex MINModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_mins.size() || column < 0 || column >= columnCount())
        return QModelIndex();
    // The pointer stored here is what minFromIndex casts back, so an index must not be used after
    // its MIN is deleted.
    return createIndex(row, column, m_mins.at(row));
}

QModelIndex MINModel::parent(const QModelIndex& child) const
{
    Q_UNUSED(child)
    return QModelIndex();
}

int MINModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_mins.size();
}

int MINModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return Columns;
}

QVariant MINModel::data(const QModelIndex& index, int role) const
{
    const MediumMIN* min = minFromIndex(index);
    if (!min)
        return QVariant();
    if (role == Qt::ForegroundRole) {
        // A marked MIN remains in the list and is only drawn in grey; taking the row out is the
        // job of removeMIN.
        if (min->markForRemovel())
            return QBrush(QColor(200, 200, 200, 255));
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
    case 0:
        return min->min();
    case 1:
        // A known type is given as its id, which the foreign key delegate of this column is set up
        // with; the name stands in while the id is still 0.
        if (min->type() != 0)
            return min->type();
        return min->typeName();
    default:
        return QVariant();
    }
}

bool MINModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    MediumMIN* min = minFromIndex(index);
    if (!min)
        return false;
    if (role != Qt::EditRole)
        return VAbstractItemModel::setData(index, value, role);
    switch (index.column()) {
    case 0:
        min->setMIN(value.toString());
        return true;
    case 1: {
        // The text "3" converts and is taken as type id 3, while text that is no unsigned number
        // goes on as a type name. A name made of digits alone is therefore read as an id.
        bool isNumber = false;
        const unsigned int type = value.toUInt(&isNumber);
        if (isNumber) {
            min->setType(type, true);
            return true;
        }
        // The name is taken, but its id is still to be found.
        min->setType(value.toString(), true);
        return false;
    }
    default:
        return false;
    }
}

QVariant MINModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (orientation == Qt::Vertical)
            return section + 1;
        if (section == 0)
            return tr("MIN");
        if (section == 1)
            return tr("Type");
    }
    return VAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags MINModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return VAbstractItemModel::flags(index);
    return VAbstractItemModel::flags(index) | Qt::ItemIsEditable;
}

void MINModel::setThread(VQueryThread* thread)
{
    // The old thread is disconnected first, so that its results no longer reach this model once
    // another thread takes over.
    if (m_thread)
        m_thread->disconnectReceiver(this);
    m_thread = thread;
    if (!m_thread)
        return;
    for (MediumMIN* min : qAsConst(m_mins))
        min->setThread(m_thread);
}

bool MINModel::receivesFrom(const VQueryThread* thread) const
{
    // A null thread never matches, not even while the model itself has none.
    return thread && m_thread == thread;
}

void MINModel::linkResult(QObject* client, const QVariant& tag, int querySize, const QSqlRecord& record)
{
    queryResult(client, tag, querySize, record);
}

// Common end of the addMIN overloads. The signal is connected before the MIN is listed, and the
// pointer must not be null because it is used unchecked.
void MINModel::appendMIN(MediumMIN* min)
{
    connect(min, &MediumMIN::itemChanged, this, &MINModel::itemChanged);
    emit layoutAboutToBeChanged();
    m_mins.append(min);
    emit layoutChanged();
    Medium::tellListOwner(this);
}

MediumMIN* MINModel::addMIN()
{
    MediumMIN* min = new MediumMIN(m_thread, this);
    appendMIN(min);
    return min;
}

bool MINModel::addMIN(MediumMIN* min)
{
    if (!min)
        return false;
    // The model becomes the parent, so the caller gives up ownership of the MIN.
    min->setParent(this);
    appendMIN(min);
    return true;
}

MediumMIN* MINModel::addMIN(QString min, unsigned int type)
{
    // The empty entry is listed first and filled afterwards, so an itemChanged emitted by the
    // setters already finds its row.
    MediumMIN* entry = addMIN();
    entry->setMIN(min);
    entry->setType(type, true);
    return entry;
}

MediumMIN* MINModel::addMIN(QString min, QString typeName)
{
    MediumMIN* entry = addMIN();
    entry->setMIN(min);
    entry->setType(typeName, true);
    return entry;
}

bool MINModel::addMIN(QString min, unsigned int type, unsigned int rowId)
{
    MediumMIN* entry = addMIN(min, type);
    entry->setRowId(rowId);
    // Row id 0 means not stored yet. Marking comes last because it takes the current number and
    // type as the stored ones, so both must be set before.
    if (rowId != 0)
        entry->markStored();
    return true;
}

bool MINModel::addMIN(QSqlRecord record)
{
    return addMIN(record.value(QStringLiteral("min")).toString(),
                  record.value(QStringLiteral("mintypesId")).toUInt(),
                  record.value(QStringLiteral("id")).toUInt());
}

bool MINModel::removeMIN(MediumMIN* min)
{
    // Only pointers are compared, so a MIN with equal values that is not in this list is refused.
    if (!min || !m_mins.contains(min))
        return false;
    emit layoutAboutToBeChanged();
    // Read after layoutAboutToBeChanged, when views have registered the indexes they want kept. If
    // row 1 of three goes, an index on row 2 is moved to row 1 and one on the removed row becomes
    // invalid.
    const QModelIndexList persistent = persistentIndexList();
    m_mins.removeAll(min);
    // Views keep their selection on the rows that stay.
    for (const QModelIndex& old : persistent) {
        MediumMIN* entry = static_cast<MediumMIN*>(old.internalPointer());
        const int row = m_mins.indexOf(entry);
        changePersistentIndex(old, row < 0 ? QModelIndex() : index(row, old.column()));
    }
    emit layoutChanged();
    Medium::tellListOwner(this);
    disconnect(min, nullptr, this, nullptr);
    // Deletion waits for the event loop, since the caller or a view may still be using the object
    // during this call.
    min->deleteLater();
    return true;
}

bool MINModel::removeMIN(const QModelIndex& index)
{
    return removeMIN(minFromIndex(index));
}

MediumMIN* MINModel::minFromIndex(const QModelIndex& index) const
{
    // An index of another model, a proxy for instance, carries a different internal pointer and
    // must not be cast to a MIN.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<MediumMIN*>(index.internalPointer());
}

MediumMIN* MINModel::min(QString typeName)
{
    // The first match in list order wins when several MINs share a type name.
    for (MediumMIN* min : qAsConst(m_mins)) {
        if (min->typeName() == typeName)
            return min;
    }
    return nullptr;
}

// Returns the medium's numbers as the given type. Those already of that type are taken unchecked,
// others only if they convert, and duplicates stay: a number held in both forms can appear twice.
QStringList MINModel::mins(QString type)
{
    // Built per call and gone on return: media cards and cart rows ask on
    // every paint.
    const MINValidator validator;
    QStringList result;
    for (const MediumMIN* min : qAsConst(m_mins)) {
        if (min->typeName() == type) {
            result.append(min->min());
            continue;
        }
        // The empty source type makes the validator infer it from the number itself instead of
        // relying on the type name of the entry.
        const QString converted = validator.convert(min->min(), type, QString());
        if (!converted.isEmpty())
            result.append(converted);
    }
    return result;
}

QString MINModel::combineMINs()
{
    // Entries without a number are skipped and at most three are listed. Type "A" with number "1"
    // followed by an untyped "2" gives "A: 1" and "2", on two lines in the untranslated text.
    QStringList entries;
    for (const MediumMIN* min : qAsConst(m_mins)) {
        if (min->min().isEmpty())
            continue;
        entries.append(min->typeName().isEmpty() ? min->min() : min->typeName() + QStringLiteral(": ") + min->min());
        if (entries.size() == 3)
            break;
    }
    if (rowCount() > 3)
        entries.append(tr("more"));
    return entries.join(tr(",\n"));
}

MINModel* MINModel::copyModel()
{
    MINModel* copy = new MINModel(nullptr, nullptr);
    // The order of the rows is kept, because restoreMINs pairs saved values and original objects
    // by position.
    for (const MediumMIN* min : qAsConst(m_mins))
        copy->addMIN(min->copyMIN());
    return copy;
}

void MINModel::restoreMINs(const MINModel& saved, const QList<QPointer<MediumMIN>>& originals)
{
    beginResetModel();
    // Starts with every current MIN; those reused below are struck off, and what is left was added
    // since the copy and is deleted at the end.
    QList<MediumMIN*> gone = m_mins;
    m_mins.clear();
    for (int i = 0; i < saved.m_mins.size(); ++i) {
        const MediumMIN* values = saved.m_mins.at(i);
        // A position beyond the list and an object already destroyed both yield null here, which
        // leads to the branch that makes a new copy.
        MediumMIN* min = originals.value(i);
        if (min && (gone.contains(min) || min->parent() == this)) {
            gone.removeAll(min);
            min->restore(*values);
        } else {
            min = values->copyMIN();
            min->setParent(this);
            min->setThread(m_thread);
        }
        // A reused MIN may still be connected from before; the unique connection keeps one change
        // from being handled twice.
        connect(min, &MediumMIN::itemChanged, this, &MINModel::itemChanged, Qt::UniqueConnection);
        m_mins.append(min);
    }
    endResetModel();
    // Done after the reset has ended, when views no longer hold indexes pointing to these MINs.
    for (MediumMIN* min : qAsConst(gone)) {
        disconnect(min, nullptr, this, nullptr);
        min->deleteLater();
    }
    Medium::tellListOwner(this);
}

void MINModel::setupView(QAbstractItemView* view)
{
    if (!view)
        return;
    view->setModel(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VDelegateForeignKey* types = new VDelegateForeignKey(QStringLiteral("sorvanite_mintypes"), QStringLiteral("id"),
                                                         QStringLiteral("name"), view);
    // Kept as a guarded pointer because a delegate can be destroyed before this model;
    // reloadDelegates skips those that are gone.
    m_delegates.append(types);
    view->setItemDelegateForColumn(1, types);
    view->setItemDelegateForColumn(0, new DelegateMIN(view));
}

void MINModel::reloadDelegates()
{
    for (const QPointer<VDelegateForeignKey>& delegate : qAsConst(m_delegates)) {
        if (delegate)
            delegate->reloadForeignKeys();
    }
}

// Found rows are appended to those already listed. With a thread, true only means that the request
// was handed over; a failure of the statement does not show in the result.
bool MINModel::loadAllMINs(unsigned int materialsId)
{
    const QString statement =
        QStringLiteral("SELECT * FROM sorvanite_materialhasmins WHERE materialsId=%1 ORDER BY id").arg(materialsId);
    if (m_thread) {
        // Connected before the statement is queued, so that no result can arrive unheard.
        m_thread->connectResult(this, &MINModel::queryResult);
        m_thread->execQuery(this, LoadAllTag, statement, tr("Could not load MINs"), QList<QVariant>());
        return true;
    }

    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.db());
    // A failed statement must not pass for a medium without MINs.
    if (!query.exec(statement))
        return false;
    bool result = true;
    while (query.next()) {
        if (!addMIN(query.record()))
            result = false;
    }
    return result;
}

bool MINModel::store(unsigned int materialsId)
{
    // Cleared here as well as in the other overload, which is not reached when the connection
    // fails to open.
    m_storeError.clear();
    m_storeConflict = false;
    VConnectionScope connection;
    if (!connection.isOpen()) {
        m_storeError = connection.db().lastError().text();
        return false;
    }
    return store(connection.db(), materialsId);
}

bool MINModel::store(const QSqlDatabase& db, unsigned int materialsId)
{
    m_storeError.clear();
    m_storeConflict = false;
    QStringList errors;
    // A medium mapped onto a stored one also loads that one's MINs, so two
    // objects may name one row: the first writes it, and a later copy would
    // only undo that write.
    QSet<unsigned int> written;
    // An ordinary failure does not end the loop, so one store gathers the messages of all MINs
    // that fail; a conflict ends it at once and leaves the error text empty.
    for (MediumMIN* min : qAsConst(m_mins)) {
        // With row ids 7, 0, 7 the third MIN is skipped once the first has succeeded, while id 0
        // is never skipped. A failed write does not claim its row.
        if (min->rowId() != 0 && written.contains(min->rowId()))
            continue;
        if (!min->store(db, materialsId)) {
            // Nothing of the store is kept then: the others need not run.
            if (min->storeConflict()) {
                m_storeConflict = true;
                return false;
            }
            errors << min->storeError();
        } else if (min->rowId() != 0)
            written.insert(min->rowId());
    }
    m_storeError = errors.join(QLatin1Char('\n'));
    return errors.isEmpty();
}

void MINModel::queryResult(QObject* client, QVariant requestId, int querySize, QSqlRecord record)
{
    Q_UNUSED(querySize)
    if (client != this || requestId.toString() != LoadAllTag)
        return;
    addMIN(record);
}

void MINModel::itemChanged(MediumMIN* min)
{
    const int row = m_mins.indexOf(min);
    // A MIN that is not listed has no row to repaint, and its change is not reported to the list
    // owner either.
    if (row < 0)
        return;
    emit dataChanged(index(row, 0), index(row, Columns - 1));
    Medium::tellListOwner(this);
}
