#ifndef MEDIUMLINKBATCH_H
#define MEDIUMLINKBATCH_H

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

class LinkRowsReceiver;
class VQueryChannel;
class VQueryThread;

// The list loads (keywords, files, persons, MINs, child links) of the media that one search
// fills, run as one statement per link table for many media at a time instead
// of four statements per medium.
//
// Each receiver (a medium, its persons model, its MIN model) is handed the
// rows of its own materialsId, with the tag, row count and end signal that its
// own statement would give, in that statement's order, through the same
// signals of the query thread (a LinkRowsReceiver is called directly in place
// of its channel). A receiver destroyed meanwhile gets nothing,
// and one that left the thread is no longer connected to its signals.
class MediumLinkBatch : public QObject
{
    Q_OBJECT
public:
    enum Link { Keywords, Files, Persons, MINs, Children, LinkCount, KeyedReads = LinkCount };

    MediumLinkBatch(VQueryThread* thread, QObject* parent);
    ~MediumLinkBatch() override;

    VQueryThread* thread() const;

    // While a scope is open, media filled on the opening thread join the
    // batch of that scope instead of queuing their own statements.
    class Scope
    {
    public:
        explicit Scope(MediumLinkBatch* batch);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        MediumLinkBatch* m_previous;
    };
    // The batch of the open scope when it runs on thread; null otherwise.
    static MediumLinkBatch* joinable(VQueryThread* thread);

    // receiver's load of link for materialsId joins the next statement.
    void add(Link link, QObject* receiver, unsigned int materialsId, const QString& failureText);
    // receiver's read of the rows of table whose keyColumn is key joins the
    // next statement of the same read: every column and ordered by id beside
    // it when columns is "*", else columns only; only rows that meet
    // condition when there is one. Its rows come with tag.
    struct Read
    {
        QString tag;
        QString table;
        QString keyColumn;
        QString columns;
        QString condition;
    };
    void addRead(const Read& read, QObject* receiver, unsigned int key);

    // Until the next flush, what joins waits for a full statement or an
    // explicit flush, not for the next turn of the event loop: a search's rows
    // come in as many turns as the machine needs, and each turn would cost a
    // statement per list.
    void holdUntilFlushed();

public slots:
    // Queues what has joined so far.
    void flush();

private slots:
    void batchResult(QObject* client, const QVariant& requestId, int querySize, const QSqlRecord& record);
    void batchFinished(QObject* client, const QVariant& requestId, bool success);

private:
    // Kept small: a large search holds one per medium and list until the
    // search's own statement has ended.
    struct Entry
    {
        QObject* receiver = nullptr;
        // Called directly when it can be; otherwise its channel carries the rows.
        LinkRowsReceiver* direct = nullptr;
        QPointer<QObject> guard;
        unsigned int materialsId = 0;
        // Into the request's extras: a channel or a failure text given to add().
        int extra = -1;
        bool done = false;
    };
    struct Extra
    {
        QPointer<VQueryChannel> channel;
        QString failureText;
    };
    struct Request
    {
        Link link = Keywords;
        Read read;
        std::vector<Entry> entries;
        std::vector<Extra> extras;
        // (key, entry) in order, for the entries of one medium.
        std::vector<std::pair<unsigned int, int>> byId;
        // Rows of the key being read, not yet handed out.
        unsigned int currentId = 0;
        QList<QSqlRecord> currentRows;
    };
    void queue(Link link, std::vector<Entry>&& entries, std::vector<Extra>&& extras, const Read& read = Read());
    static Read readOf(Link link);
    static Entry entryFor(QObject* receiver, unsigned int materialsId);
    void scheduleFlush(std::size_t waiting);
    // False when this batch was destroyed by a slot it called.
    bool deliver(Request& request, unsigned int materialsId, const QList<QSqlRecord>& rows, bool success);
    bool finish(Request& request, Entry& entry, bool success);
    static VQueryChannel* channelOf(const Request& request, const Entry& entry);

    QPointer<VQueryThread> m_thread;
    std::vector<Entry> m_waiting[LinkCount];
    std::vector<Extra> m_waitingExtras[LinkCount];
    // Keyed by the read's texts, joined.
    QHash<QString, std::pair<Read, std::vector<Entry>>> m_waitingReads;
    int m_waitingCount = 0;
    bool m_flushScheduled = false;
    bool m_held = false;
    int m_serial = 0;
    // Shared, so that a slot that queues more leaves the one at work alone.
    QHash<int, QSharedPointer<Request>> m_requests;
};

#endif
