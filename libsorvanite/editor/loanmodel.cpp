/*
 * Loads the open loans of one medium or one user into LoanItem objects and serves them as a flat,
 * editable table. init() settles the user, then the medium column, then the header, and runs the
 * query last, because load() picks its condition from those choices. An index carries its LoanItem
 * as internal pointer, so reading, editing and flags go straight from a cell to the item. Edits
 * pass through the item's guarded setters, and its changed() signal returns through itemChanged()
 * to repaint the table. store() leaves the writing to the items.
 */
#include "editor/loanmodel.h"

#include "editor/delegateduedate.h"
#include "editor/delegateloanstati.h"
#include "editor/loanitem.h"
#include "model/currentuser.h"
#include "model/medium.h"
#include "model/sqlsupport_p.h"
#include "widgets/delegateuser.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QColor>
#include <QSqlQuery>
#include <QTableView>

namespace {
// The alpha of 60 out of 255 keeps the tint translucent, so the cell's text stays readable on it.
const QColor OverdueColour(244, 12, 13, 60);
}

LoanModel::LoanModel(unsigned int user, QObject* parent)
    : VAbstractItemModel(parent)
{
    init(nullptr, user, true);
}

LoanModel::LoanModel(Medium* medium, unsigned int user, QObject* parent)
    : VAbstractItemModel(parent)
{
    init(medium, user, false);
}

// The items are created with the model as parent. A deleted QObject leaves its parent's child
// list, so the base destructor does not delete them a second time.
LoanModel::~LoanModel()
{
    qDeleteAll(m_items);
    m_items.clear();
}

void LoanModel::init(Medium* medium, unsigned int user, bool perUser)
{
    m_mediumColumn = false;
    m_medium = medium;
    m_user = user;
    if (m_user == 0)
        m_user = CurrentUser::soleId();
    // The medium column needs a known user. When soleId() gives 0 as well, the model keeps its
    // five-column form and load() leaves it without rows.
    if (!m_medium && m_user != 0 && perUser)
        m_mediumColumn = true;
    setupHeader();
    load();
}

void LoanModel::setupHeader()
{
    m_header.clear();
    if (m_mediumColumn)
        m_header << tr("Medium");
    m_header << tr("Owner") << tr("Loaner") << tr("Status") << tr("Due Date") << tr("Last Change");
}

// The user is set before the item is filled, because its guarded setters judge by the logged-in
// user.
LoanItem* LoanModel::newItem()
{
    LoanItem* item = new LoanItem(this);
    item->setLoggedInUser(m_user);
    VAbstractItemModel::connectByPass(this, item);
    return item;
}

void LoanModel::load()
{
    if (m_user == 0)
        return;
    // A medium with id 0 has no row that the query could find, so the model stays empty, without
    // even a prepared loan.
    if (!m_mediumColumn && (!m_medium || m_medium->id() == 0))
        return;

    QString condition;
    if (m_mediumColumn) {
        // The LEFT JOIN also yields media without a loan, with null loan columns; loaned.id<>0 is
        // not true for null and drops them. States 2, 5 and 6 are denied, returned and canceled.
        condition = QStringLiteral("WHERE (mats.usersId=%1 OR loaned.recipientId=%1)  AND loaned.id<>0  AND "
                                   "(loaned.status<>5 AND loaned.status<>2 AND loaned.status<>6)")
                        .arg(m_user);
    } else {
        condition = QStringLiteral("WHERE mats.id=%1").arg(m_medium->id());
        if (m_medium->user() != 0)
            condition += QStringLiteral(" AND mats.usersId=%1").arg(m_medium->user());
    }

    VConnectionScope connection;
    if (!connection.isOpen())
        return;

    // Emitted below the early returns, so that it is always followed by the layoutChanged() at the
    // end.
    emit layoutAboutToBeChanged();
    // A loan belongs to one owner of the medium: joined on the medium alone,
    // a co-owner would see it as his own and its recipient once per owner.
    QSqlQuery query(connection.db());
    query.exec(QStringLiteral("SELECT mats.id AS materialsId, mats.title, mats.usersId, users.userName, loaned.id, "
                              "loaned.recipientId, loaned.status, loaned.loanedUntil, loaned.lastChange FROM "
                              "viewmaterials mats LEFT JOIN sorvanite_loanedmaterials loaned ON "
                              "mats.id=loaned.materialsId AND loaned.ownerId=mats.usersId LEFT JOIN sorvanite_users "
                              "users ON mats.usersId=users.id %1")
                   .arg(condition));
    QList<LoanItem*> loaded;
    while (query.next()) {
        LoanItem* item = newItem();
        // The query for one medium does not filter by state, so this check is what keeps its
        // finished loans out of the table.
        if (item->load(query.record()) && !item->loanFinished())
            loaded.append(item);
        else
            delete item;
    }
    // A medium without an open loan gets one prepared loan to fill in. The owner opens it with no
    // recipient (0), another user with himself as recipient. The setters are forced, since this is
    // setup and not an edit that the loan rules should judge.
    if (!m_mediumColumn && loaded.isEmpty()) {
        LoanItem* item = newItem();
        item->setMaterial(m_medium->id());
        item->setMaterialTitle(m_medium->title());
        item->setOwner(m_medium->user(), true);
        item->setRecipient(m_user == m_medium->user() ? 0 : m_user, true);
        item->setStatus(LoanItem::Prepared, true);
        // Filling the item may have marked it as modified. Cleared here, an untouched prepared
        // loan is not written by store().
        item->setModified(false);
        loaded.append(item);
    }
    // Joined only now: filling the items is no change a view has to show.
    for (LoanItem* item : qAsConst(loaded)) {
        connect(item, &LoanItem::changed, this, &LoanModel::itemChanged);
        m_items.append(item);
    }
    emit layoutChanged();
}

QModelIndex LoanModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || column >= columnCount() || row >= m_items.size())
        return QModelIndex();
    // The item travels as internal pointer; loanItemFromIndex() relies on this.
    return createIndex(row, column, m_items.at(row));
}

QModelIndex LoanModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int LoanModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

int LoanModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_header.size();
}

// The check of the model comes before the cast, because the internal pointer of another model's
// index need not be a LoanItem. Callers must expect null.
LoanItem* LoanModel::loanItemFromIndex(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<LoanItem*>(index.internalPointer());
}

QVariant LoanModel::data(const QModelIndex& index, int role) const
{
    const LoanItem* item = loanItemFromIndex(index);
    if (!item)
        return QVariant();
    if (role == Qt::BackgroundRole) {
        const QDate until = item->loanedUntil();
        // A loan due today is not overdue yet: one due on the 10th is tinted from the 11th on. A
        // loan without a due date is never tinted.
        if (until.isValid() && until < QDate::currentDate())
            return QBrush(OverdueColour);
        return QBrush();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // fieldOf() removes the shift of the medium column. With it, column 0 gives -1 and column 3
    // gives 2, StateColumn; without it, column 2 is already StateColumn.
    switch (fieldOf(index.column())) {
    case -1:
        return item->materialTitle();
    case OwnerColumn:
        return item->owner();
    case RecipientColumn:
        return item->recipient();
    case StateColumn:
        return item->status();
    case DueDateColumn:
        return item->loanedUntil();
    case LastChangeColumn:
        return item->lastChange();
    default:
        return QVariant();
    }
}

// Values are passed on unforced, so the item may refuse what the logged-in user is not allowed to
// set.
bool LoanModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    LoanItem* item = loanItemFromIndex(index);
    if (!item || role != Qt::EditRole)
        return false;
    // An accepted value makes the item emit changed(), which repaints.
    switch (fieldOf(index.column())) {
    case RecipientColumn:
        item->setRecipient(value.toUInt(), false);
        return true;
    case StateColumn:
        return item->setStatus(value.toUInt(), false);
    case DueDateColumn:
        return item->setLoanedUntil(value.toDate(), false);
    default:
        return false;
    }
}

Qt::ItemFlags LoanModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = VAbstractItemModel::flags(index);
    const LoanItem* item = loanItemFromIndex(index);
    if (!item)
        return result;
    // Recipient and state cells open for everybody, as the item's setters decide on the value. The
    // due date opens only for the owner, or for any user when the owner has no login name.
    switch (fieldOf(index.column())) {
    case RecipientColumn:
    case StateColumn:
        result |= Qt::ItemIsEditable;
        break;
    case DueDateColumn:
        if (m_user == item->owner() || item->ownerUserName().isEmpty())
            result |= Qt::ItemIsEditable;
        break;
    default:
        break;
    }
    return result;
}

QVariant LoanModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Rows are numbered from 1 for the reader, while sections count from 0.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= m_header.size())
        return QVariant();
    return m_header.at(section);
}

void LoanModel::addItemDelegates(QAbstractItemView* view)
{
    if (!view)
        return;
    // The column enum counts without the medium column, so the delegates move one to the right
    // when it is shown: StateColumn, 2, becomes view column 3.
    const int k = m_mediumColumn ? 1 : 0;
    view->setItemDelegateForColumn(k + StateColumn, new DelegateLoanStati(view));
    view->setItemDelegateForColumn(k + DueDateColumn, new DelegateDueDate(view));
    // The view does not take ownership of a delegate; as its children they are deleted with it.
    // One user delegate serves both the owner and the recipient column.
    DelegateUser* users = new DelegateUser(view);
    view->setItemDelegateForColumn(k + OwnerColumn, users);
    view->setItemDelegateForColumn(k + RecipientColumn, users);
}

void LoanModel::hideAndResizeColumns(QTableView* view)
{
    if (!view)
        return;
    view->resizeColumnsToContents();
}

bool LoanModel::store()
{
    bool ok = true;
    for (LoanItem* item : qAsConst(m_items))
        ok = item->store() && ok;
    return ok;
}

// The title must be given as translated in the header; an unknown one gives -1. The result counts
// the medium column when it is shown.
int LoanModel::indexOf(const QString& title) const
{
    return m_header.indexOf(title);
}

bool LoanModel::clear()
{
    emit layoutAboutToBeChanged();
    // Every row goes: no index kept by a view may point at one.
    const QModelIndexList kept = persistentIndexList();
    // Both lists must have the same length, so each kept index is paired with a
    // default-constructed, invalid one: three kept indexes need three invalid ones.
    changePersistentIndexList(kept, QModelIndexList(QVector<QModelIndex>(kept.size()).toList()));
    m_items.clear();
    emit layoutChanged();
    return m_items.isEmpty();
}

bool LoanModel::reload()
{
    return true;
}

// changed() does not say which field or row it concerns, so the whole table is reported. Without
// rows there is no last cell to name.
void LoanModel::itemChanged()
{
    if (m_items.isEmpty())
        return;
    emit dataChanged(index(0, 0), index(m_items.size() - 1, columnCount() - 1));
}
