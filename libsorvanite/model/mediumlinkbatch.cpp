/*
 * Gathers the reads that many media ask for one at a time, runs them as shared SELECT statements
 * on a query thread and hands each receiver its rows as though it had asked alone. Callers find
 * the open batch with joinable and join it through add or addRead; flush empties the waiting lists
 * and queue sends one request per list. The rows come back ordered by key, so batchResult and
 * batchFinished can cut them into media for deliver and finish. Those two run slots that may
 * destroy a receiver or the batch itself, so guards are checked after each call.
 */
#include "model/mediumlinkbatch.h"
#include "model/linkrowsreceiver.h"
#include "model/recordvalue_p.h"

#include <vquerythread.h>

#include <QCoreApplication>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace {

// Long enough to save most of the statements, short enough that the rows of
// one statement are handed out in a few slices of the event loop.
const int MaxMediaPerStatement = 500;

// The batch that loads started on this thread may join. Scope sets and restores it, so it is set
// only while such a scope lives.
thread_local MediumLinkBatch* openBatch = nullptr;

// Indexed by Link, so the order must follow the enumerators. Receivers tell their loads apart by
// these texts, as Medium::linkFailureText does. Keyed reads bring a tag of their own.
const char* const Tags[] = { "loadKeywords", "loadFiles", "loadAllPersons", "loadAllMINs", "loadChilds" };

// Each statement selects the key column and orders by it first: batchResult takes a change of key
// as the end of a medium's rows, so without that order a medium would be finished too early.
QString statementOf(MediumLinkBatch::Link link, const QString& ids, const MediumLinkBatch::Read& read)
{
    switch (link) {
    case MediumLinkBatch::KeyedReads: {
        // The parentheses keep an OR inside the condition from reaching past the AND to the key
        // test.
        const QString condition = read.condition.isEmpty() ? QString() : QStringLiteral("(%1) AND ").arg(read.condition);
        // A star already includes the key column; a list of named columns needs it added in front,
        // and ownRecord takes it out again.
        if (read.columns == QLatin1String("*"))
            return QStringLiteral("SELECT * FROM %1 WHERE %2%3 IN (%4) ORDER BY %3, id")
                .arg(read.table, condition, read.keyColumn, ids);
        return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4%1 IN (%5) ORDER BY %1")
            .arg(read.keyColumn, read.columns, read.table, condition, ids);
    }
    case MediumLinkBatch::Keywords:
        return QStringLiteral("SELECT materialsId, keyword FROM viewmaterialskeywords WHERE materialsId IN (%1) "
                              "ORDER BY materialsId, keyword").arg(ids);
    case MediumLinkBatch::Files:
        return QStringLiteral("SELECT materialsId, file FROM sorvanite_materialhasfiles WHERE materialsId IN (%1) "
                              "ORDER BY materialsId, file").arg(ids);
    case MediumLinkBatch::Persons:
        return QStringLiteral("SELECT * FROM sorvanite_materialhaspersons WHERE materialsId IN (%1) "
                              "ORDER BY materialsId, id").arg(ids);
    case MediumLinkBatch::MINs:
        return QStringLiteral("SELECT * FROM sorvanite_materialhasmins WHERE materialsId IN (%1) "
                              "ORDER BY materialsId, id").arg(ids);
    case MediumLinkBatch::Children:
    default:
        // In the order of the index a single medium's read goes by.
        return QStringLiteral("SELECT * FROM sorvanite_materialhasmaterials WHERE materialsId IN (%1) "
                              "ORDER BY materialsId, id").arg(ids);
    }
}

// The row as the receiver's own statement gives it: keywords and files read
// only their one column there, a read of named columns only those.
QSqlRecord ownRecord(MediumLinkBatch::Link link, const MediumLinkBatch::Read& read, QSqlRecord record)
{
    if (link == MediumLinkBatch::Keywords || link == MediumLinkBatch::Files)
        record.remove(record.indexOf(QStringLiteral("materialsId")));
    else if (link == MediumLinkBatch::KeyedReads && read.columns != QLatin1String("*"))
        record.remove(record.indexOf(read.keyColumn));
    return record;
}

}

// Results come through a channel of the batch's own, with the serial number from queue as tag.
// Without a thread nothing is connected, and add and addRead ignore what they are given.
MediumLinkBatch::MediumLinkBatch(VQueryThread* thread, QObject* parent)
    : QObject(parent)
    , m_thread(thread)
{
    if (thread) {
        VQueryChannel* channel = thread->channel(this);
        connect(channel, &VQueryChannel::result, this, &MediumLinkBatch::batchResult);
        connect(channel, &VQueryChannel::finished, this, &MediumLinkBatch::batchFinished);
    }
}

MediumLinkBatch::~MediumLinkBatch()
{
    // A load started later must not join a batch that is gone.
    if (openBatch == this)
        openBatch = nullptr;
}

VQueryThread* MediumLinkBatch::thread() const
{
    return m_thread;
}

// Scopes nest: each remembers the batch that was open before it and puts it back at its end, so
// they must end in reverse order. A null batch closes joining for the scope's lifetime.
MediumLinkBatch::Scope::Scope(MediumLinkBatch* batch)
    : m_previous(openBatch)
{
    openBatch = batch;
}

MediumLinkBatch::Scope::~Scope()
{
    openBatch = m_previous;
}

MediumLinkBatch* MediumLinkBatch::joinable(VQueryThread* thread)
{
    // A batch serves one query thread only. A caller on another thread gets null and has to queue
    // its own statement, as Medium::loadLinkList does.
    if (!thread || !openBatch || openBatch->m_thread != thread)
        return nullptr;
    return openBatch;
}

MediumLinkBatch::Entry MediumLinkBatch::entryFor(QObject* receiver, unsigned int materialsId)
{
    Entry entry;
    entry.receiver = receiver;
    entry.guard = receiver;
    // Null for a receiver that is not a LinkRowsReceiver; such a receiver is reached through its
    // channel instead.
    entry.direct = dynamic_cast<LinkRowsReceiver*>(receiver);
    entry.materialsId = materialsId;
    return entry;
}

void MediumLinkBatch::add(Link link, QObject* receiver, unsigned int materialsId, const QString& failureText)
{
    if (!m_thread || !receiver || link >= LinkCount)
        return;
    std::vector<Entry>& waiting = m_waiting[link];
    Entry entry = entryFor(receiver, materialsId);
    // Most of what an entry may need is kept out of it: only a receiver without direct calls, or
    // one with its own failure text, gets an Extra. The entry holds its index, so both lists must
    // stay in step and leave together in flush.
    if (!entry.direct || !failureText.isEmpty()) {
        Extra extra;
        if (!entry.direct)
            extra.channel = m_thread->channel(receiver);
        extra.failureText = failureText;
        // The index is the size before the push: the first extra gets 0.
        entry.extra = int(m_waitingExtras[link].size());
        m_waitingExtras[link].push_back(std::move(extra));
    }
    waiting.push_back(std::move(entry));
    scheduleFlush(waiting.size());
}

void MediumLinkBatch::addRead(const Read& read, QObject* receiver, unsigned int key)
{
    if (!m_thread || !receiver || read.table.isEmpty() || read.keyColumn.isEmpty() || read.columns.isEmpty())
        return;
    // Only media read rows of their own: they are called directly.
    Entry entry = entryFor(receiver, key);
    if (!entry.direct)
        return;
    // Only reads equal in all five parts share a statement. The tag counts too, because a request
    // reports a single tag to all its receivers.
    const QString id =
        QStringList({ read.tag, read.table, read.keyColumn, read.columns, read.condition }).join(QLatin1Char('\n'));
    auto& waiting = m_waitingReads[id];
    waiting.first = read;
    waiting.second.push_back(std::move(entry));
    scheduleFlush(waiting.second.size());
}

// The argument is the length of the one list just added to, while m_waitingCount counts the
// entries of all lists. The 500th entry of a list sends everything that waits, not just that list.
void MediumLinkBatch::scheduleFlush(std::size_t waiting)
{
    ++m_waitingCount;
    if (int(waiting) >= MaxMediaPerStatement) {
        flush();
        return;
    }
    // After the rows the event loop is handling now, before the next ones.
    if (!m_flushScheduled && !m_held) {
        m_flushScheduled = true;
        QMetaObject::invokeMethod(this, &MediumLinkBatch::flush, Qt::QueuedConnection);
    }
}

// Suspends the posted flush, so that more entries can gather. A list that reaches the limit is
// still sent, and any flush ends the hold.
void MediumLinkBatch::holdUntilFlushed()
{
    m_held = true;
}

void MediumLinkBatch::flush()
{
    m_flushScheduled = false;
    m_held = false;
    // A posted flush can arrive after a full list has already sent everything; it then finds
    // nothing to do.
    if (!m_thread || m_waitingCount == 0)
        return;
    // A medium's own row first: what it holds can decide how its children
    // are shown. Then in the order in which a medium queues its own loads.
    QHash<QString, std::pair<Read, std::vector<Entry>>> reads = std::exchange(m_waitingReads, {});
    for (auto it = reads.begin(); it != reads.end(); ++it)
        queue(KeyedReads, std::move(it.value().second), {}, it.value().first);
    for (int link = 0; link < LinkCount; ++link) {
        if (m_waiting[link].empty())
            continue;
        // Entries and extras are swapped out together, which keeps the indexes valid and leaves
        // empty lists for the next round.
        std::vector<Entry> entries;
        entries.swap(m_waiting[link]);
        std::vector<Extra> extras;
        extras.swap(m_waitingExtras[link]);
        queue(Link(link), std::move(entries), std::move(extras));
    }
    m_waitingCount = 0;
}

MediumLinkBatch::Read MediumLinkBatch::readOf(Link link)
{
    Read read;
    read.tag = QLatin1String(Tags[link]);
    read.keyColumn = QStringLiteral("materialsId");
    return read;
}

// Takes over the entries, builds one statement for them and files the request under a new serial
// number, by which the results find it again.
void MediumLinkBatch::queue(Link link, std::vector<Entry>&& entries, std::vector<Extra>&& extras, const Read& read)
{
    Request request;
    request.link = link;
    request.read = link == KeyedReads ? read : readOf(link);
    request.entries = std::move(entries);
    request.extras = std::move(extras);
    const QString tag = request.read.tag;
    request.byId.reserve(request.entries.size());
    // The texts name each medium. Only the first few are shown, so only
    // those are made: a search's statements mostly succeed, and a text for
    // each of its thousands of media would cost more than the rows.
    const int named = 3;
    QStringList failures;
    int moreFailures = 0;
    for (int i = 0; i < int(request.entries.size()); ++i) {
        const Entry& entry = request.entries[i];
        request.byId.emplace_back(entry.materialsId, i);
        // Tells without making the text whether the entry could have one. With five such media and
        // different texts, three are named and the message ends with "2 more".
        const bool mayFail = (entry.extra >= 0 && !request.extras[entry.extra].failureText.isEmpty())
            || (entry.direct && entry.guard);
        if (!mayFail)
            continue;
        if (failures.size() >= named) {
            ++moreFailures;
            continue;
        }
        QString failure = entry.extra >= 0 ? request.extras[entry.extra].failureText : QString();
        if (failure.isEmpty() && entry.direct && entry.guard)
            failure = entry.direct->linkFailureText(tag);
        if (!failure.isEmpty() && !failures.contains(failure))
            failures << failure;
    }
    // Sorting by id brings entries for the same medium together, so the id is written once and
    // deliver can find them all. Media 7, 3, 7 give the pairs (3,1), (7,0), (7,2) and the list
    // "3,7".
    std::sort(request.byId.begin(), request.byId.end());
    QString ids;
    ids.reserve(int(request.byId.size()) * 8);
    for (std::size_t i = 0; i < request.byId.size(); ++i) {
        if (i > 0 && request.byId[i].first == request.byId[i - 1].first)
            continue;
        if (!ids.isEmpty())
            ids += QLatin1Char(',');
        ids += QString::number(request.byId[i].first);
    }
    // One message for the statement, not one per medium.
    QString failureText;
    if (link == Persons)
        failureText = QCoreApplication::translate("MaterialPersonsModel", "Could not load persons.");
    else if (link == MINs)
        failureText = QCoreApplication::translate("MINModel", "Could not load MINs");
    else if (link == Children)
        failureText = QCoreApplication::translate("MediaModel", "Could not load child model!");
    else if (link == KeyedReads)
        failureText = QCoreApplication::translate("Medium", "Could not fetch the details of the media found");
    else if (moreFailures == 0)
        failureText = failures.join(QLatin1Char('\n'));
    else
        failureText = failures.join(QLatin1Char('\n')) + QLatin1Char('\n')
            + QCoreApplication::translate("Medium", "... and %n more", nullptr, moreFailures);

    // Must be built before the request is moved from in the next step but one.
    const QString statement = statementOf(link, ids, request.read);
    const int serial = ++m_serial;
    // Registered before the statement is queued, so that its first row already finds the request.
    m_requests.insert(serial, QSharedPointer<Request>::create(std::move(request)));
    m_thread->execQuery(this, QVariant(serial), statement, failureText);
}

// Collects rows until the key changes. For the keys 3, 3, 7 the third row delivers both rows of 3,
// while the row of 7 waits for batchFinished, as no later key follows it.
void MediumLinkBatch::batchResult(QObject* client, const QVariant& requestId, int, const QSqlRecord& record)
{
    if (client != this)
        return;
    // The shared pointer keeps the request alive here even if a slot destroys the batch during
    // deliver.
    const QSharedPointer<Request> request = m_requests.value(requestId.toInt());
    if (!request)
        return;
    static thread_local int position = -1;
    const unsigned int id = recordValue(record, request->read.keyColumn, position).toUInt();
    if (id != request->currentId && !request->currentRows.isEmpty()) {
        // Ordered by the key: the previous medium has all its rows.
        const QList<QSqlRecord> rows = request->currentRows;
        // The request is moved on to the new medium before deliver runs any slots, and deliver
        // works on its own copy of the finished rows.
        const unsigned int previous = request->currentId;
        request->currentId = id;
        request->currentRows.clear();
        request->currentRows.append(ownRecord(request->link, request->read, record));
        deliver(*request, previous, rows, true);
        return;
    }
    request->currentId = id;
    request->currentRows.append(ownRecord(request->link, request->read, record));
}

void MediumLinkBatch::batchFinished(QObject* client, const QVariant& requestId, bool success)
{
    if (client != this)
        return;
    // Taken out of the map, so the request ends with this call. The last medium's rows are still
    // held and go out first, with the statement's success.
    const QSharedPointer<Request> request = m_requests.take(requestId.toInt());
    if (!request)
        return;
    // What a receiver reads when its load ends joins this batch as well.
    Scope joined(this);
    // Rows of an aborted statement may stop within one medium's rows.
    if (!request->currentRows.isEmpty()) {
        const QList<QSqlRecord> rows = request->currentRows;
        request->currentRows.clear();
        if (!deliver(*request, request->currentId, rows, success))
            return;
    }
    // The media without rows, and all of them after a failure.
    for (Entry& entry : request->entries) {
        if (entry.done)
            continue;
        entry.done = true;
        if (!finish(*request, entry, success))
            return;
    }
}

// Gives the rows of one medium to every entry that asked for it, then finishes each. Returns false
// when the batch or its thread is gone; the caller must then return without touching a member.
bool MediumLinkBatch::deliver(Request& request, unsigned int materialsId, const QList<QSqlRecord>& rows, bool success)
{
    QPointer<MediumLinkBatch> self(this);
    // What a medium reads for the rows it gets (a device's name for its own
    // row) joins this batch as well.
    Scope joined(this);
    const QString& tag = request.read.tag;
    // The comparison looks at the id alone, so the range covers all entries of the medium,
    // whatever their index.
    const auto same = std::equal_range(request.byId.begin(), request.byId.end(), std::make_pair(materialsId, 0),
                                       [](const std::pair<unsigned int, int>& a, const std::pair<unsigned int, int>& b) {
                                           return a.first < b.first;
                                       });
    for (auto it = same.first; it != same.second; ++it) {
        Entry& entry = request.entries[it->second];
        if (entry.done)
            continue;
        // Set before any slot runs, so batchFinished does not finish this entry a second time.
        entry.done = true;
        for (const QSqlRecord& row : rows) {
            // A slot may have destroyed the receiver, or this batch.
            if (!entry.guard)
                break;
            // Listeners of the thread's own signal come first, then the receiver. The size given
            // is the number of this medium's rows, not of the whole statement's.
            emit m_thread->result(entry.receiver, tag, rows.size(), row);
            if (!self || !m_thread)
                return false;
            // The receiver is called directly only while it still takes results from this thread;
            // a slot may have changed that or destroyed it.
            if (entry.direct && entry.guard && entry.direct->receivesFrom(m_thread))
                entry.direct->linkResult(entry.receiver, tag, rows.size(), row);
            else if (VQueryChannel* channel = channelOf(request, entry))
                emit channel->result(entry.receiver, tag, rows.size(), row);
            if (!self || !m_thread)
                return false;
        }
        if (!finish(request, entry, success))
            return false;
    }
    return true;
}

bool MediumLinkBatch::finish(Request& request, Entry& entry, bool success)
{
    // A receiver that is gone is no reason to stop: true lets the caller go on with the other
    // media.
    if (!entry.guard || !m_thread)
        return true;
    QPointer<MediumLinkBatch> self(this);
    const QString& tag = request.read.tag;
    emit m_thread->finished(entry.receiver, tag, success);
    if (!self || !m_thread)
        return false;
    if (entry.direct && entry.guard && entry.direct->receivesFrom(m_thread))
        entry.direct->linkFinished(entry.receiver, tag, success);
    else if (VQueryChannel* channel = channelOf(request, entry))
        emit channel->finished(entry.receiver, tag, success);
    return self && m_thread;
}

VQueryChannel* MediumLinkBatch::channelOf(const Request& request, const Entry& entry)
{
    // A direct receiver has no channel, even when it has an extra for its failure text, so callers
    // must expect null.
    if (!entry.guard || entry.extra < 0)
        return nullptr;
    return request.extras[entry.extra].channel;
}

LinkRowsReceiver::~LinkRowsReceiver() = default;

QString LinkRowsReceiver::linkFailureText(const QVariant&) const
{
    // An empty text adds nothing to the statement's failure message.
    return QString();
}

// Does nothing by default, for receivers that need no notice of the end of a load.
void LinkRowsReceiver::linkFinished(QObject*, const QVariant&, bool)
{
}
