#include "model/mediamodel.h"

#include "editor/delegatematerialtypes.h"
#include "widgets/delegateuser.h"
#include "model/medium.h"
#include "model/cachedstatement.h"
#include "model/childdecision.h"
#include "model/currentuser.h"
#include "model/mediumlinkbatch.h"

#include <vconnectionscope.h>
#include <vdelegateforeignkey.h>
#include <vquerythread.h>
#include <vtransactionscope.h>

#include <QAbstractItemView>
#include <QDateTime>
#include <QHeaderView>
#include <QMap>
#include <QMetaObject>
#include <QProgressBar>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>

#include <algorithm>
#include <utility>
#include <vector>

MediaModel::MediaModel(QObject* parent)
    : VAbstractItemModel(parent)
{
}

MediaModel::MediaModel(VQueryThread* thread, QObject* parent)
    : VAbstractItemModel(parent)
{
    m_compatibilityMode = true;
    setupModel(thread);
}

MediaModel::~MediaModel()
{
    if (m_thread)
        disconnect(m_thread, nullptr, this, nullptr);
    closeProgress();
    m_childrenComing.clear();
    // The media first: their child models still name the thread when they
    // go. Rows of their pending requests are dropped with them.
    const QList<Medium*> rows = m_rows;
    m_rows.clear();
    qDeleteAll(rows);
    if (m_ownsThread)
        stopOwnThread(m_thread);
    m_thread = nullptr;
}

void MediaModel::stopOwnThread(VQueryThread* thread)
{
    if (!thread)
        return;
    // A running statement is aborted by cancelQuery; waiting without a limit
    // is what keeps the thread from being destroyed while it runs.
    thread->cancelQuery();
    thread->quit();
    thread->wait();
    delete thread;
}

void MediaModel::closeProgress()
{
    for (const QPointer<QWidget>& widget : qAsConst(m_progress)) {
        if (widget)
            widget->close();
    }
    m_progress.clear();
}

// Every medium of a search may make a child model: the local time is found
// from the offset of the current minute rather than through the time zone
// (which is looked up anew on each call) every time.
static QString newModelName()
{
    static thread_local qint64 minute = -1;
    static thread_local qint64 offsetMs = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now / 60000 != minute) {
        minute = now / 60000;
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc()) * 1000;
    }
    return QStringLiteral("MediaModel")
        + QDateTime::fromMSecsSinceEpoch(now + offsetMs, Qt::UTC).toString(QStringLiteral("yyyyMMddhhmmzzz"));
}

void MediaModel::setupModel(VQueryThread* thread)
{
    setObjectName(newModelName());
    m_thread = thread;

    Medium* prototype = newMedium();
    if (!prototype)
        return;
    m_name = prototype->name() + QStringLiteral("Model");
    m_group = prototype->group() + QStringLiteral("Model");
    // A type known only by name is looked up by the first search: the child
    // models of a search's media never search.
    m_typeConstraint = SqlConstraint();
    m_typeToLookUp = prototype->typeToLookUp();
    if (m_typeToLookUp.isNull())
        setTypeConstraint(prototype->type());
    // The attribute list is built once: every medium's child model (a disc's
    // tracks) is set up from a prototype.
    const QList<ColKeyTrans> attributes = prototype->supportedAttrs();
    auto column = [&attributes](const QString& key) {
        for (const ColKeyTrans& entry : attributes) {
            if (entry.key == key)
                return entry.col;
        }
        return ColKeyTrans().col;
    };
    m_headers.clear();
    for (const ColKeyTrans& entry : attributes)
        m_headers << entry.trans;
    m_hiddenColumns.clear();
    for (const char* key : { "description", "min", "listPrice", "listPriceCurrency" }) {
        const int col = column(QLatin1String(key));
        if (col >= 0)
            m_hiddenColumns.append(col);
    }
    m_titleColumn = column(QStringLiteral("title"));
    delete prototype;
}

void MediaModel::setTypeConstraint(unsigned int type)
{
    if (type == 0)
        return;
    m_typeConstraint.setConstraint(QStringLiteral(" materialtypesId=?"));
    m_typeConstraint.addBindValue(type);
}

// ---- Qt model operations ----

QModelIndex MediaModel::index(int row, int column, const QModelIndex&) const
{
    if (row < 0 || column < 0 || row >= m_rows.size() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column, m_rows.at(row));
}

QModelIndex MediaModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int MediaModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_rows.size();
    if (Medium* medium = mediumFromIndex(parent))
        return medium->rowCount();
    return m_rows.size();
}

int MediaModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        if (Medium* medium = mediumFromIndex(parent))
            return medium->columnCount();
    }
    if (!m_rows.isEmpty())
        return m_rows.first()->columnCount();
    // The headers are the prototype's labels, one per column: no throw-away
    // medium (and its type look-up) is needed for every call.
    return m_headers.size();
}

bool MediaModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        if (Medium* medium = mediumFromIndex(parent))
            return medium->hasChildren();
    }
    return !m_rows.isEmpty();
}

QVariant MediaModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::DecorationRole:
    case Qt::EditRole:
    case Qt::ForegroundRole:
        break;
    default:
        return QVariant();
    }
    Medium* medium = mediumFromIndex(index);
    if (!medium)
        return QVariant();
    return medium->value(index.column(), role);
}

bool MediaModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    Medium* medium = mediumFromIndex(index);
    if (!medium)
        return false;
    return medium->setValue(index.column(), value);
}

QVariant MediaModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QVariant();
}

Qt::ItemFlags MediaModel::flags(const QModelIndex& index) const
{
    return QAbstractItemModel::flags(index);
}

void MediaModel::sort(int, Qt::SortOrder)
{
    // Rows keep the order in which they arrived.
}

// ---- classes and media ----

MediaModel* MediaModel::createNewModel()
{
    QObject* created = metaObject()->newInstance(Q_ARG(VQueryThread*, nullptr), Q_ARG(QObject*, nullptr));
    if (MediaModel* model = qobject_cast<MediaModel*>(created))
        return model;
    delete created;
    return new MediaModel(static_cast<VQueryThread*>(nullptr), nullptr);
}

Medium* MediaModel::newMedium() const
{
    return new Medium(nullptr, nullptr);
}

Medium* MediaModel::addEmptyMedium()
{
    Medium* medium = newMedium();
    doAddMedium(medium);
    return medium;
}

bool MediaModel::addMedium(Medium* medium)
{
    if (!medium)
        return false;
    doAddMedium(medium);
    return true;
}

bool MediaModel::addMedium(unsigned int id)
{
    Medium* medium = newMedium();
    if (!medium)
        return false;
    doAddMedium(medium);
    // A medium on a query thread would only queue its load; this one is
    // wanted complete now.
    medium->disableThread();
    const bool loaded = medium->load(id, 0);
    medium->enableThread();
    if (loaded)
        return true;

    const int row = m_rows.indexOf(medium);
    emit layoutAboutToBeChanged();
    if (row >= 0) {
        const QModelIndexList gone = persistentIndexList();
        QModelIndexList moved;
        for (const QModelIndex& index : gone) {
            if (index.row() == row)
                moved.append(QModelIndex());
            else if (index.row() > row)
                moved.append(createIndex(index.row() - 1, index.column(), m_rows.value(index.row())));
            else
                moved.append(index);
        }
        m_rows.removeAt(row);
        changePersistentIndexList(gone, moved);
    }
    emit layoutChanged();
    m_changedMedia.remove(medium);
    if (m_lastChanged == medium)
        m_lastChanged = nullptr;
    // No one else holds it.
    delete medium;
    return false;
}

void MediaModel::doAddMedium(Medium* medium)
{
    if (!medium)
        return;
    medium->setThread(m_thread);
    medium->setCompatibilityMode(m_compatibilityMode);
    connectMedium(medium);
    if (m_loading || m_fillingChildren) {
        m_rows.append(medium);
        return;
    }
    emit layoutAboutToBeChanged();
    m_rows.append(medium);
    emit layoutChanged();
}

void MediaModel::connectMedium(Medium* medium)
{
    if (medium)
        medium->addListingModel(this);
}

Medium* MediaModel::mediumFromIndex(const QModelIndex& index) const
{
    const int row = index.row();
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    return m_rows.at(row);
}

int MediaModel::rowOf(const Medium* medium) const
{
    // Media of a large search report changes long after they were added,
    // each in no particular row: found through a map, checked against the
    // rows, and made anew when the rows have moved.
    auto found = [this, medium] {
        const int row = m_rowOf.value(medium, -1);
        return row >= 0 && row < m_rows.size() && m_rows.at(row) == medium ? row : -1;
    };
    int row = found();
    if (row < 0 && medium) {
        m_rowOf.clear();
        m_rowOf.reserve(m_rows.size());
        for (int i = 0; i < m_rows.size(); ++i)
            m_rowOf.insert(m_rows.at(i), i);
        row = found();
    }
    return row;
}

QModelIndex MediaModel::indexFromMedium(Medium* medium) const
{
    const int row = rowOf(medium);
    if (row < 0)
        return QModelIndex();
    return index(row, 0);
}

bool MediaModel::markForRemoval(const QModelIndex& index)
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.model())
        return false;
    Medium* medium = mediumFromIndex(index);
    if (!medium)
        return false;
    medium->setMarkForRemovel();
    return medium->markForRemovel();
}

bool MediaModel::removeMedium(const QModelIndex& index)
{
    return removeMedium(mediumFromIndex(index));
}

bool MediaModel::removeMedium(Medium* medium)
{
    if (!medium)
        return false;
    const int row = m_rows.indexOf(medium);
    if (row < 0)
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    medium->removeListingModel(this);
    m_changedMedia.remove(medium);
    if (m_lastChanged == medium)
        m_lastChanged = nullptr;
    return true;
}

bool MediaModel::clear()
{
    emit layoutAboutToBeChanged();
    const QModelIndexList gone = persistentIndexList();
    QModelIndexList invalid;
    for (int i = 0; i < gone.size(); ++i)
        invalid.append(QModelIndex());
    changePersistentIndexList(gone, invalid);
    const QList<Medium*> rows = m_rows;
    m_rows.clear();
    m_changedMedia.clear();
    m_lastChanged = nullptr;
    qDeleteAll(rows);
    emit layoutChanged();
    return true;
}

bool MediaModel::reload()
{
    return true;
}

QString MediaModel::group() const
{
    return m_group;
}

QString MediaModel::name() const
{
    return m_name;
}

// ---- storing and children ----

bool MediaModel::store()
{
    for (Medium* medium : qAsConst(m_rows))
        medium->store(false, true);
    return false;
}

Medium* MediaModel::storeConflict() const
{
    return m_storeConflict.data();
}

QVariant MediaModel::placeOf(const Medium*) const
{
    return QVariant();
}

QVariant MediaModel::normalPlace(const QVariant& place) const
{
    return place;
}

bool MediaModel::readPlaces(QSqlDatabase&, unsigned int, QHash<unsigned int, QVariant>&)
{
    return true;
}

void MediaModel::takePlace(Medium*, const QVariant&)
{
}

// One store of a parent's children on the store's connection, step by step
// around a decision in memory (model/childdecision.h):
//
//   read the stored links -> match them with this user's children
//     -> decide each -> write -> remember after commit
//
// Each child is decided by what it was when loaded here (linked or not, and
// where), what this user made of it, and what is stored now; a conflict
// refuses the save before anything of the list is written.
class ChildMerge
{
public:
    ChildMerge(MediaModel* model, const QSqlDatabase& db, Medium* parent)
        : model(model)
        , db(db)
        , parent(parent)
        , children(model->m_rows)
    {
    }

    bool run();

private:
    bool readStoredLinks();
    void matchChildren();
    bool decideEach();
    bool write();
    bool writeChild(int child);
    void rememberAfterCommit();

    MediaModel* const model;
    QSqlDatabase db;
    Medium* const parent;
    // A copy: writing takes children off the model's rows.
    const QList<Medium*> children;
    QMap<unsigned int, unsigned int> linkedNow; // link row -> child medium
    QHash<unsigned int, QVariant> placesNow;    // link row -> place
    QVector<ChildMatch> matches;                // per child
    QVector<ChildStep> steps;                   // per child
    QList<QPair<QPointer<Medium>, QVariant>> taken;
};

bool ChildMerge::run()
{
    if (!readStoredLinks())
        return false;
    matchChildren();
    if (!decideEach())
        return false;
    if (!write())
        return false;
    rememberAfterCommit();
    return true;
}

// Locked until the transaction ends, as are the places: nobody links or
// unlinks a child between this comparison and the writes.
bool ChildMerge::readStoredLinks()
{
    // A parent this transaction inserted has neither links nor places yet,
    // and no other user can link to it before it is committed.
    if (parent->m_insertedInTransaction == parent->id() && VTransactionScope::openOnThisThread())
        return true;
    {
        CachedStatement links(db, QStringLiteral("SELECT id, hasMaterialsId FROM sorvanite_materialhasmaterials "
                                                 "WHERE materialsId=:materialsId FOR UPDATE"));
        links.bindValue(QStringLiteral(":materialsId"), parent->id());
        if (!links.exec())
            return false;
        while (links.query().next())
            linkedNow.insert(links.query().value(0).toUInt(), links.query().value(1).toUInt());
    }
    return model->readPlaces(db, parent->id(), placesNow);
}

void ChildMerge::matchChildren()
{
    QVector<ChildKey> keys;
    for (const Medium* child : children)
        keys << ChildKey { child->materialHasMaterialsId(), child->id(), child->markForRemovel() };
    matches = matchLinks(keys, linkedNow);
}

bool ChildMerge::decideEach()
{
    for (int i = 0; i < children.size(); ++i) {
        Medium* child = children.at(i);
        ChildState state;
        state.link = child->materialHasMaterialsId();
        state.theirLink = matches.at(i).theirLink;
        state.twin = matches.at(i).twin;
        state.removing = child->markForRemovel();
        state.place = model->normalPlace(model->placeOf(child));
        if (state.theirLink != 0)
            state.theirPlace = model->normalPlace(placesNow.value(state.theirLink, model->placeOf(nullptr)));
        if (model->m_placesAsLoaded.contains(state.link))
            state.loadedPlace = model->normalPlace(model->m_placesAsLoaded.value(state.link));
        const ChildStep step = decideChild(state);
        if (step == ChildStep::Refuse) {
            model->m_storeConflict = child;
            return false;
        }
        steps << step;
    }
    return true;
}

bool ChildMerge::write()
{
    QProgressBar* progress = new QProgressBar;
    progress->setRange(0, children.size());
    progress->setValue(0);
    emit model->showStatusWidget(progress);
    bool ok = true;
    // Removals first: a medium taken off and added again gets a link of its
    // own, not the one about to go.
    for (const bool unlinking : { true, false }) {
        for (int i = 0; i < children.size() && ok; ++i) {
            if ((steps.at(i) == ChildStep::Unlink) != unlinking)
                continue;
            ok = writeChild(i);
            if (ok)
                progress->setValue(progress->value() + 1);
        }
    }
    delete progress;
    return ok;
}

bool ChildMerge::writeChild(int i)
{
    Medium* child = children.at(i);
    switch (steps.at(i)) {
    case ChildStep::Write:
        // A new medium is stored before it is linked.
        if (child->id() == 0 && (!child->prepare() || !child->store(true, false) || child->id() == 0))
            return false;
        return child->storeChild(db, parent);
    case ChildStep::Unlink:
        if (!child->storeChild(db, parent))
            return false;
        model->removeMedium(child);
        return true;
    case ChildStep::Leave:
        model->removeMedium(child);
        return true;
    case ChildStep::TakePlace:
        taken << qMakePair(QPointer<Medium>(child), placesNow.value(matches.at(i).theirLink));
        return true;
    case ChildStep::TakeLink:
        child->setMaterialHasMaterialsId(matches.at(i).theirLink);
        return true;
    case ChildStep::Refuse:
    case ChildStep::Keep:
        break;
    }
    return true;
}

// What the store found holds only once it is committed: children another
// user linked meanwhile are shown too, as stored (they need not be this
// user's, so they come without an owner), places another user stored are
// taken, and the places as stored now are what the next store compares.
void ChildMerge::rememberAfterCommit()
{
    QSet<unsigned int> matched;
    for (const ChildMatch& match : qAsConst(matches))
        matched.insert(match.theirLink);
    QList<QPair<unsigned int, unsigned int>> theirsOnly;
    for (auto it = linkedNow.cbegin(); it != linkedNow.cend(); ++it) {
        if (!matched.contains(it.key()))
            theirsOnly << qMakePair(it.key(), it.value());
    }
    QPointer<MediaModel> self(model);
    VTransactionScope::whenCommitted([self, taken = taken, theirsOnly]() {
        if (!self)
            return;
        for (const auto& link : theirsOnly)
            self->addLinkedElsewhere(link);
        for (const auto& place : taken) {
            if (place.first && self->m_rows.contains(place.first.data()))
                self->takePlace(place.first.data(), place.second);
        }
        self->m_placesAsLoaded.clear();
        for (Medium* child : qAsConst(self->m_rows)) {
            if (child->materialHasMaterialsId() != 0)
                self->knowPlace(child->materialHasMaterialsId(), self->placeOf(child));
        }
    });
}

bool MediaModel::store(Medium* parent)
{
    m_storeConflict = nullptr;
    if (m_rows.isEmpty())
        return true;
    if (!parent || parent->id() == 0)
        return false;
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    return store(connection.db(), parent);
}

bool MediaModel::store(const QSqlDatabase& db, Medium* parent)
{
    m_storeConflict = nullptr;
    if (m_rows.isEmpty())
        return true;
    if (!parent || parent->id() == 0)
        return false;
    return ChildMerge(this, db, parent).run();
}

// A child another user linked need not be this user's (a track they
// entered): it is shown as an owner of it holds it, this user first.
void MediaModel::addLinkedElsewhere(const QPair<unsigned int, unsigned int>& link)
{
    VConnectionScope connection;
    if (!connection.isOpen())
        return;
    Medium owner;
    {
        QSqlQuery query(connection.db());
        const unsigned int me = CurrentUser::id(connection.db(), query);
        query.prepare(QStringLiteral("SELECT usersId FROM sorvanite_userownmaterials WHERE materialsId=:id "
                                     "ORDER BY usersId=:me DESC, usersId LIMIT 1"));
        query.bindValue(QStringLiteral(":id"), link.second);
        query.bindValue(QStringLiteral(":me"), me);
        owner.setUser(query.exec() && query.first() ? query.value(0).toUInt() : me);
    }
    const int first = m_rows.size();
    if (addChildLinks(&owner, { link }))
        return;
    // No half-loaded rows: it is there once the medium is loaded anew.
    while (m_rows.size() > first)
        removeMedium(m_rows.last());
}

bool MediaModel::loadChilds(Medium* parent)
{
    if (!parent || parent->id() == 0)
        return false;
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;

    // The links are read completely before the children run statements of
    // their own on the same connection.
    QList<QPair<unsigned int, unsigned int>> links;
    {
        QSqlQuery query(connection.db());
        if (!query.exec(QStringLiteral("SELECT * FROM sorvanite_materialhasmaterials WHERE materialsId=%1")
                            .arg(parent->id())))
            return false;
        while (query.next())
            links.append(qMakePair(query.value(QStringLiteral("id")).toUInt(),
                                   query.value(QStringLiteral("hasMaterialsId")).toUInt()));
    }

    return addChildLinks(parent, links);
}

bool MediaModel::loadChildsLater(Medium* parent)
{
    if (!parent || parent->id() == 0)
        return false;
    MediumLinkBatch* batch = MediumLinkBatch::joinable(m_thread);
    if (!batch)
        return false;
    m_childsOf = parent;
    batch->add(MediumLinkBatch::Children, this, parent->id(), QString());
    return true;
}

bool MediaModel::addChildLinks(const Medium* parent, const QList<QPair<unsigned int, unsigned int>>& links)
{
    // The children as their parent's owner holds them: a disc of another
    // user that a search found has its tracks under that user, not the
    // current one. A child that owner does not hold is listed all the same.
    const unsigned int user = parent ? parent->user() : 0;
    for (const auto& link : links) {
        Medium* child = newMedium();
        if (!child)
            return false;
        doAddMedium(child);
        child->setMaterialHasMaterialsId(link.first);
        if (child->materialHasMaterialsId() == 0)
            return false;
        // Loaded at once: on its thread the load would only be queued.
        child->disableThread();
        const bool loaded = child->loadAsChild(link.second, user);
        child->enableThread();
        if (!loaded)
            return false;
    }
    return true;
}

bool MediaModel::receivesFrom(const VQueryThread* thread) const
{
    return thread && m_thread == thread;
}

void MediaModel::linkResult(QObject* client, const QVariant& tag, int, const QSqlRecord& record)
{
    if (client != this)
        return;
    const auto read = m_childReads.find(tag.toString());
    if (read != m_childReads.end()) {
        const unsigned int key = record.value(read->first).toUInt();
        if (!read->second.contains(key))
            read->second.insert(key, record);
        return;
    }
    if (tag.toString() != QLatin1String("loadChilds"))
        return;
    m_linksComing.append(qMakePair(record.value(QStringLiteral("id")).toUInt(),
                                   record.value(QStringLiteral("hasMaterialsId")).toUInt()));
}

void MediaModel::linkFinished(QObject* client, const QVariant& tag, bool success)
{
    if (client != this)
        return;
    if (m_childReadsPending > 0 && m_childReads.contains(tag.toString())) {
        // A failed read has been reported; the children it misses stay
        // unloaded, as a failed load at once leaves them.
        if (--m_childReadsPending == 0)
            completeChildren();
        return;
    }
    if (tag.toString() != QLatin1String("loadChilds"))
        return;
    const QList<QPair<unsigned int, unsigned int>> links = std::exchange(m_linksComing, {});
    // The failed statement has been reported; the children read so far are
    // not all of them.
    if (!success || !m_childsOf)
        return;
    if (!addChildLinksLater(m_childsOf, links))
        addChildLinks(m_childsOf, links);
}

bool MediaModel::addChildLinksLater(const Medium* parent, const QList<QPair<unsigned int, unsigned int>>& links)
{
    // The children of a parent without an owner are loaded at once, under
    // the current user, whose id takes a statement of its own.
    if (!parent || parent->user() == 0 || !MediumLinkBatch::joinable(m_thread))
        return false;
    for (const auto& link : links) {
        ComingChild coming;
        coming.link = link.first;
        coming.id = link.second;
        coming.medium.reset(newMedium());
        const bool made = coming.medium != nullptr;
        if (made) {
            const QString table = coming.medium->table();
            readForChildren(QStringLiteral("loadChildRows"), table, QStringLiteral("id"), link.second,
                            Medium::childRowCondition(table, parent->user()));
        }
        m_childrenComing.push_back(std::move(coming));
        // As a load at once stops at the first child it cannot make.
        if (!made)
            break;
    }
    readChildDetailsLater(links);
    if (m_childReadsPending == 0)
        completeChildren();
    return true;
}

void MediaModel::readChildDetailsLater(const QList<QPair<unsigned int, unsigned int>>&)
{
}

void MediaModel::childrenCompleted(int, bool)
{
}

void MediaModel::readForChildren(const QString& tag, const QString& table, const QString& keyColumn, unsigned int key,
                                 const QString& condition)
{
    MediumLinkBatch* batch = MediumLinkBatch::joinable(m_thread);
    if (!batch)
        return;
    m_childReads[tag].first = keyColumn;
    ++m_childReadsPending;
    batch->addRead({ tag, table, keyColumn, QStringLiteral("*"), condition }, this, key);
}

bool MediaModel::childRead(const QString& tag, unsigned int key, QSqlRecord& row) const
{
    const auto read = m_childReads.constFind(tag);
    if (read == m_childReads.constEnd())
        return false;
    const auto found = read->second.constFind(key);
    if (found == read->second.constEnd())
        return false;
    row = *found;
    return true;
}

void MediaModel::completeChildren()
{
    std::vector<ComingChild> coming = std::exchange(m_childrenComing, {});
    const int first = m_rows.size();
    // Added and filled as one change of the layout, as a search's rows are:
    // a change notice per field of each child would cost more than the rows.
    emit layoutAboutToBeChanged();
    m_fillingChildren = true;
    bool loaded = true;
    for (ComingChild& child : coming) {
        if (!loaded || !child.medium) {
            loaded = false;
            break;
        }
        // As a load at once: the child stays in the rows when it fails.
        Medium* medium = child.medium.release();
        doAddMedium(medium);
        medium->setMaterialHasMaterialsId(child.link);
        if (medium->materialHasMaterialsId() == 0) {
            loaded = false;
            break;
        }
        QSqlRecord row;
        const bool found = childRead(QStringLiteral("loadChildRows"), child.id, row);
        const QString failure = medium->selectLoaded(found ? &row : nullptr);
        if (!failure.isEmpty()) {
            medium->errorByPass(failure);
            loaded = false;
            break;
        }
    }
    childrenCompleted(first, loaded);
    m_childReads.clear();
    m_fillingChildren = false;
    emit layoutChanged();
}

// ---- views ----

void MediaModel::configureView(QAbstractItemView* view)
{
    if (!view)
        return;
    if (!view->model())
        view->setModel(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    addItemDelegates(view);
    if (QTableView* table = qobject_cast<QTableView*>(view))
        hideAndResizeColumns(table);
}

void MediaModel::addItemDelegates(QAbstractItemView* view)
{
    if (!view)
        return;
    Medium* prototype = newMedium();
    if (!prototype)
        return;
    const int typeColumn = prototype->attrs(QStringLiteral("type"), -1).col;
    const int currencyColumn = prototype->attrs(QStringLiteral("listPriceCurrency"), -1).col;
    const int ownerColumn = prototype->attrs(QStringLiteral("owner"), -1).col;
    delete prototype;

    if (typeColumn >= 0)
        view->setItemDelegateForColumn(typeColumn, new DelegateMaterialTypes(view));
    if (currencyColumn >= 0)
        view->setItemDelegateForColumn(currencyColumn,
                                       new VDelegateForeignKey(QStringLiteral("sorvanite_currencies"),
                                                               QStringLiteral("id"), QStringLiteral("shortName"),
                                                               view));
    if (ownerColumn >= 0)
        view->setItemDelegateForColumn(ownerColumn, new DelegateUser(view));
}

void MediaModel::addCustomContextItems(QMenu*, QList<QModelIndex>)
{
}

void MediaModel::hideAndResizeColumns(QTableView* view)
{
    if (!view)
        return;
    for (int col : qAsConst(m_hiddenColumns))
        view->setColumnHidden(col, true);
    int sum = 0;
    const int columns = columnCount();
    for (int col = 0; col < columns; ++col) {
        if (col == m_titleColumn || m_hiddenColumns.contains(col))
            continue;
        view->resizeColumnToContents(col);
        sum += view->columnWidth(col);
    }
    if (m_titleColumn >= 0) {
        const int width = view->width();
        view->setColumnWidth(m_titleColumn, width - sum > 150 ? width - sum - 50 : 100);
        view->sortByColumn(m_titleColumn, view->horizontalHeader()->sortIndicatorOrder());
    }
}

// ---- thread ----

void MediaModel::setupThread()
{
    VQueryThread* thread = qobject_cast<VQueryThread*>(sender());
    if (!thread)
        thread = m_thread;
    if (!thread)
        return;
    const VSqlDatabase db = VSqlDatabase::database();
    thread->dbSetup(db.databaseName(), db.userName(), db.password(), db.hostName(), db.driverName());
}

void MediaModel::setThread(VQueryThread* thread)
{
    VQueryThread* old = m_thread;
    if (old) {
        disconnect(old, nullptr, this, nullptr);
        disconnect(this, nullptr, old, nullptr);
    }
    m_thread = thread;
    for (Medium* medium : qAsConst(m_rows))
        medium->setThread(thread);
    // A thread this model made has no other user: it goes with the change.
    if (m_ownsThread && old != thread) {
        m_ownsThread = false;
        stopOwnThread(old);
    }
}

void MediaModel::itemChanged(Medium* med)
{
    // Rows being added are told with the others of their batch.
    if (m_fillingChildren || isBeingAdded(med))
        return;
    // A search's rows change by the thousand while they are filled and while
    // the reads made for them hand out their rows, and the persons and
    // numbers of every row come after it: told together.
    if (m_loading || med->listChanging() || MediumLinkBatch::joinable(m_thread)) {
        holdChangeNotice(med);
        return;
    }
    const int row = rowOf(med);
    if (row < 0)
        return;
    // Counted once: a medium's columns are its type's labels, made anew for
    // each count, and a store announces each of its steps.
    const int columns = columnCount();
    if (columns <= 0)
        return;
    emit dataChanged(createIndex(row, 0, med), createIndex(row, columns - 1, med));
}

bool MediaModel::isBeingAdded(const Medium* medium) const
{
    return m_addingRow && !m_rows.isEmpty() && m_rows.constLast() == medium;
}

void MediaModel::holdChangeNotice(const Medium* medium)
{
    // A medium reports one change after another: looked for once.
    if (medium != m_lastChanged) {
        m_changedMedia.insert(medium);
        m_lastChanged = medium;
    }
    if (!m_noticesQueued) {
        m_noticesQueued = true;
        QMetaObject::invokeMethod(this, &MediaModel::sendChangeNotices, Qt::QueuedConnection);
    }
}

void MediaModel::sendChangeNotices()
{
    m_noticesQueued = false;
    // Not within a batch's change of the layout: its end sends them.
    if (m_layoutPending || m_changedMedia.isEmpty())
        return;
    const QSet<const Medium*> changed = std::exchange(m_changedMedia, {});
    m_lastChanged = nullptr;
    const int columns = columnCount();
    // Rows not announced yet are told with their batch.
    const int announced = m_loading ? qMin(m_refreshedRows, m_rows.size()) : m_rows.size();
    std::vector<int> rows;
    rows.reserve(changed.size());
    for (const Medium* medium : changed) {
        const int row = rowOf(medium);
        if (row >= 0 && row < announced)
            rows.push_back(row);
    }
    if (rows.empty() || columns <= 0)
        return;
    std::sort(rows.begin(), rows.end());
    std::size_t first = 0;
    for (std::size_t i = 1; i <= rows.size(); ++i) {
        if (i < rows.size() && rows[i] == rows[i - 1] + 1)
            continue;
        emit dataChanged(index(rows[first], 0), index(rows[i - 1], columns - 1));
        first = i;
    }
}

void MediaModel::showStatusWidgetByPass(QWidget* widget)
{
    emit showStatusWidget(widget);
}
