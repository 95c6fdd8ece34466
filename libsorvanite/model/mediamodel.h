#ifndef MEDIAMODEL_H
#define MEDIAMODEL_H

#include "model/linkrowsreceiver.h"
#include "model/sorvanite_global.h"
#include "model/sqlconstraint.h"

#include <vabstractitemmodel.h>

#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class MediaPlugin;
class MediumLinkBatch;
class Medium;
class SearchPlugin;
class SearchDetailsWidget;
class VQueryThread;
class QAbstractItemView;
class QMenu;
class QTableView;
class QWidget;

// A flat list of media, one row per medium, with the attributes of the model's
// medium class as columns. It owns its media. The media-type plug-ins derive
// their models from it and override the medium class.
class LIBSORVANITE_EXPORT MediaModel : public VAbstractItemModel, public LinkRowsReceiver
{
    Q_OBJECT
    // A listed medium tells its notices straight to the model's slots.
    friend class Medium;
    friend class ChildMerge;

public:
    // For the models of the plug-ins: no thread; the subclass calls setupModel().
    explicit MediaModel(QObject* parent);
    // The mixed-type model over every kind of medium.
    Q_INVOKABLE MediaModel(VQueryThread* thread, QObject* parent = nullptr);
    ~MediaModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    using QObject::parent;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    virtual MediaModel* createNewModel();
    virtual Medium* newMedium() const;
    virtual bool load(QList<SqlConstraint> constraints, QList<SearchPlugin*> searchPlugins, int user,
                      SearchDetailsWidget* details);
    virtual bool loadChilds(Medium* parent);
    // Within a search, parent's children are read with those of the other
    // media found and come in later; false when there is no search to join,
    // and loadChilds() must read them now.
    bool loadChildsLater(Medium* parent);
    virtual void configureView(QAbstractItemView* view);
    virtual void addItemDelegates(QAbstractItemView* view);
    virtual void addCustomContextItems(QMenu* menu, QList<QModelIndex> indexes);
    virtual void doAddMedium(Medium* medium);

    Medium* addEmptyMedium();
    bool addMedium(Medium* medium);
    bool addMedium(unsigned int id);
    void connectMedium(Medium* medium);

    Medium* mediumFromIndex(const QModelIndex& index) const;
    QModelIndex indexFromMedium(Medium* medium) const;
    bool markForRemoval(const QModelIndex& index);
    // The caller owns a medium taken out of the rows.
    bool removeMedium(const QModelIndex& index);
    bool removeMedium(Medium* medium);
    bool clear();
    bool reload();

    QString group() const;
    QString name() const;

    bool store();
    // Stores the children of parent: the links and places this user added,
    // removed or changed since they were loaded, merged with what another
    // user did meanwhile. False on a failure, or on a conflict, when
    // storeConflict() is the child both changed.
    bool store(Medium* parent);
    // The same within a store, on its connection.
    bool store(const QSqlDatabase& db, Medium* parent);
    Medium* storeConflict() const;

    void hideAndResizeColumns(QTableView* view);
    // The column of the media's titles; -1 when they have none.
    int titleColumn() const { return m_titleColumn; }

    Medium* newSpecialMedium(QString type) const;

    void setThread(VQueryThread* thread);
    VQueryThread* queryThread() const { return m_thread; }
    bool isLoading() const { return m_loading; }

signals:
    void showStatusWidget(QWidget* widget);

public slots:
    bool addMedium(QSqlRecord record);

protected slots:
    void searchOtherUsers(QObject* client, QVariant requestId, bool lastStepResult);
    void searchSearchPlugins(QObject* client, QVariant requestId, bool lastStepResult);
    void showStatusWidgetByPass(QWidget* widget);

private slots:
    void addMedium(QObject* client, QVariant requestId, int querySize, QSqlRecord record);
    void itemChanged(Medium* med);
    void sendChangeNotices();
    void setupThread();
    void noteStepFailure(const QString& text);

protected:
    void setupModel(VQueryThread* thread);
    // A child for each (link row id, child medium id), loaded at once.
    virtual bool addChildLinks(const Medium* parent, const QList<QPair<unsigned int, unsigned int>>& links);
    // Children whose links a search read have their rows read with the
    // search's other media, and come all together when every read for them
    // has ended. A subclass reads what its children need besides their rows
    // (readForChildren) and applies it once they are in (childrenCompleted,
    // from row first on; loaded is false when a child could not be loaded).
    virtual void readChildDetailsLater(const QList<QPair<unsigned int, unsigned int>>& links);
    virtual void childrenCompleted(int first, bool loaded);
    void readForChildren(const QString& tag, const QString& table, const QString& keyColumn, unsigned int key,
                         const QString& condition = QString());
    // The first row of a read for the children now coming whose key is key.
    bool childRead(const QString& tag, unsigned int key, QSqlRecord& row) const;

    // A child's place on its parent (its position, say) as this model writes
    // it. Children without places all have the same one, none: whether a
    // child is linked is then all there is to merge.
    virtual QVariant placeOf(const Medium* child) const;
    // The places of parent's children as stored now, by link row, locked
    // until the transaction ends.
    virtual bool readPlaces(QSqlDatabase& db, unsigned int parentId, QHash<unsigned int, QVariant>& places);
    // A place as the children of this model are placed now (a record's
    // track without a side is on side A): what is compared.
    virtual QVariant normalPlace(const QVariant& place) const;
    // Gives a child the place another user stored for it.
    virtual void takePlace(Medium* child, const QVariant& place);
    // The place of the child of link row `link` as it was loaded here.
    void knowPlace(unsigned int link, const QVariant& place) { m_placesAsLoaded.insert(link, place); }

    QList<Medium*> m_rows;
    VQueryThread* m_thread = nullptr;
    bool m_ownsThread = false;
    SqlConstraint m_typeConstraint;
    // The prototype's type name, until the first search looks its id up.
    QString m_typeToLookUp;
    void setTypeConstraint(unsigned int type);
    QList<int> m_hiddenColumns;
    int m_titleColumn = -1;
    QStringList m_headers;
    int m_user = 0;
    // A plug-in unloaded while a search runs is skipped, not called.
    QList<QPointer<SearchPlugin>> m_searchPlugins;
    QList<SqlConstraint> m_constraints;
    QStringList m_conditions;
    QList<QVariant> m_bindValues;
    QString m_table;
    QString m_tail;
    bool m_detailsSearch = false;
    bool m_wishSearch = false;
    bool m_literatureSearch = false;
    bool m_giftSearch = false;
    bool m_userConditionGiven = false;
    bool m_askSearchPlugins = false;
    unsigned int m_currentUserId = 0;
    QString m_name;
    QString m_group;
    bool m_compatibilityMode = false;
    bool m_loading = false;

private:
    bool receivesFrom(const VQueryThread* thread) const override;
    void linkResult(QObject* client, const QVariant& tag, int querySize, const QSqlRecord& record) override;
    void linkFinished(QObject* client, const QVariant& tag, bool success) override;
    static void stopOwnThread(VQueryThread* thread);
    int rowOf(const Medium* medium) const;
    // A row changed: told with the other rows changed in the same turn of
    // the event loop, once per run of neighbouring rows.
    void holdChangeNotice(const Medium* medium);
    bool isBeingAdded(const Medium* medium) const;
    // The steps of load(), in their order.
    void prepareThread();
    void startSearchState(const QList<SqlConstraint>& constraints, const QList<SearchPlugin*>& searchPlugins,
                          int user);
    QList<SqlConstraint> readConditions(const QList<SqlConstraint>& constraints);
    void chooseTable(SearchDetailsWidget* details, QList<SqlConstraint>& local);
    void bindConditions(const QList<SqlConstraint>& local);
    QWidget* openFirstStep();
    bool threadRuns(QWidget* progress);
    void queueOwnMedia(int user, QWidget* progress);
    void startLoading();
    void closeRefresh();
    void queueStatement(const QString& statement, const QList<QVariant>& values);
    // Whether a step's end is this search's own; the failure text the thread
    // gave just before it goes with it, else it is dropped.
    bool ownStepEnded(QObject* client, const QVariant& requestId, bool success);
    QWidget* newProgress(const QString& label);
    void closeProgress();
    QString whereClause(const QStringList& conditions) const;
    // False when the children cannot come with a search's reads and must be
    // loaded at once.
    bool addChildLinksLater(const Medium* parent, const QList<QPair<unsigned int, unsigned int>>& links);
    void completeChildren();
    void addLinkedElsewhere(const QPair<unsigned int, unsigned int>& link);

    // Where each medium was when last looked for: see rowOf().
    mutable QHash<const Medium*, int> m_rowOf;
    // Media whose rows changed and whose views have not been told yet; only
    // compared, never used, as a medium may go before its notice.
    QSet<const Medium*> m_changedMedia;
    const Medium* m_lastChanged = nullptr;
    // The query thread's text of the statement that failed last, until the
    // end of that statement; a search tells its first failure only.
    QString m_stepFailure;
    bool m_searchFailureTold = false;
    bool m_noticesQueued = false;
    // A search's row is being filled: it is told with its batch.
    bool m_addingRow = false;
    // The medium whose child links a search reads, and those read so far.
    QPointer<Medium> m_childsOf;
    QList<QPair<unsigned int, unsigned int>> m_linksComing;
    // Children whose rows are coming, in the order of their links.
    struct ComingChild
    {
        unsigned int link = 0;
        unsigned int id = 0;
        std::unique_ptr<Medium> medium;
    };
    std::vector<ComingChild> m_childrenComing;
    // Per tag of a read for them: its key column and first row per key.
    QHash<QString, QPair<QString, QHash<unsigned int, QSqlRecord>>> m_childReads;
    int m_childReadsPending = 0;
    // Children being added together: no notice per row or change.
    bool m_fillingChildren = false;
    QHash<unsigned int, QVariant> m_placesAsLoaded;
    QPointer<Medium> m_storeConflict;
    // Rows up to here have been announced to the views during a load.
    int m_refreshedRows = 0;
    // A layoutAboutToBeChanged of the current batch still waits for its layoutChanged.
    bool m_layoutPending = false;
    // Progress items of this model's loads; closed with the model.
    QList<QPointer<QWidget>> m_progress;
    // The media plug-ins that make the rows of mixed types, found once per
    // load rather than by a directory scan per row.
    QList<QPointer<VObject>> m_rowPlugins;
    bool m_rowPluginsFound = false;
    // The list loads of the media a search fills, read for many at a time.
    MediumLinkBatch* m_linkBatch = nullptr;
    MediaPlugin* supportingPlugin(const QString& typeName);
    void findRowPlugins();
};

#endif
