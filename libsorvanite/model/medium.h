#ifndef MEDIUM_H
#define MEDIUM_H

#include "model/sorvanite_global.h"
#include "model/linkrowsreceiver.h"
#include "model/mediumvalues.h"
#include "model/storedrow.h"

#include <vfileinfo.h>
#include <vobject.h>
#include <vunsurecommit.h>

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QSqlError>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>

#include <any>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class EditMedium;
class VAbstractItemModel;
class VConnectionScope;
class ManufacturerModel;
class MaterialPersonsModel;
class MediaModel;
class MediumMIN;
class MINModel;
class QStringListModel;
class QTextTable;
class VQueryThread;
class VStoreAttempt;
class VWidget;

// One column of the attribute interface. Entries are equal when their keys
// are; column and title do not count.
struct LIBSORVANITE_EXPORT ColKeyTrans
{
    int col = -1;
    QString key;
    QString trans;

    ColKeyTrans() = default;
    ColKeyTrans(int column, const QString& attributeKey, const QString& title)
        : col(column), key(attributeKey), trans(title) {}
    bool operator==(const ColKeyTrans& other) const { return key == other.key; }
    bool operator!=(const ColKeyTrans& other) const { return key != other.key; }
};

// One item of a media collection: a row of "sorvanite_materials" with the
// owner's row of "sorvanite_userownmaterials" and everything that hangs on it
// (persons, MINs, keywords, attached files, child media).
class LIBSORVANITE_EXPORT Medium : public VObject, public LinkRowsReceiver
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(bool wish READ wish WRITE setWish DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(bool literatureOnly READ literatureOnly WRITE setLiteratureOnly DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString manufacturer READ manufacturerName WRITE setManufacturerProperty DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString genre READ genreName WRITE setGenreProperty DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString description READ description WRITE setPlainDescription DESIGNABLE true SCRIPTABLE true STORED true)

public:
    enum Origin { Local = 0, New = 1, Found = 2 };
    Q_ENUM(Origin)
    enum ExportFormat { Table = 0, Bibtex = 3 };
    Q_ENUM(ExportFormat)

    // What a store hands out and takes back when it is rolled back: the
    // medium's id, user and keys and the link row ids of its persons, MINs
    // and child media, so that a failed store leaves the medium as the user
    // left it.
    struct StoreSnapshot
    {
        unsigned id = 0;
        unsigned user = 0;
        unsigned materialHasMaterialsId = 0;
        MediumValues::Keys keys;
        QList<QPair<QPointer<QObject>, unsigned>> personRows;
        QList<QPair<QPointer<QObject>, unsigned>> minRows;
        std::vector<std::pair<QPointer<Medium>, StoreSnapshot>> children;
    };

    Q_INVOKABLE explicit Medium(VQueryThread* thread = nullptr, Medium* newParent = nullptr);
    Medium(QString name, QString group, QString table, VQueryThread* thread, Medium* parent);
    ~Medium() override;

    // Plain accessors.
    unsigned int id() const { return m_id; }
    unsigned int type() const;
    // The name whose id type() will look up at its first call; null when the
    // id is known or on its way.
    QString typeToLookUp() const { return m_values.keys.typeLookUp; }
    // The id of the type called name, looked up at once; 0 when none or
    // several, or when the look-up could not be made.
    static unsigned int typeIdOf(const QString& name);
    QString typeName() const { return m_values.keys.typeName; }
    unsigned int manufacturer() const { return m_values.keys.manufacturer; }
    QString manufacturerName() const { return m_values.keys.manufacturerName; }
    unsigned int genre() const { return m_values.keys.genre; }
    QString genreName() const { return m_values.keys.genreName; }
    QString title() const { return m_values.title; }
    QString description() const { return m_values.description; }
    double listPrice() const { return m_values.listPrice; }
    unsigned int listPriceCurrency() const { return m_values.listPriceCurrency; }
    double boughtPrice() const { return m_values.owner.boughtPrice; }
    unsigned int boughtPriceCurrency() const { return m_values.owner.boughtPriceCurrency; }
    unsigned int user() const { return m_values.owner.user; }
    int evaluation() const { return m_values.owner.evaluation; }
    bool wish() const { return m_values.owner.wish; }
    bool literatureOnly() const { return m_values.owner.literatureOnly; }
    bool giftOnly() const { return m_values.owner.giftOnly; }
    // What its two rows store, as one value; the type's id as it stands,
    // where type() may still look it up.
    const MediumValues& values() const { return m_values; }
    Origin source() const { return m_source; }
    QIcon sourceIcon() const { return m_sourceIcon; }
    bool markForRemovel() const { return m_markForRemovel; }
    bool compatibilityMode() const { return m_compatibilityMode; }
    unsigned int materialHasMaterialsId() const { return m_materialHasMaterialsId; }
    Medium* parent() const { return m_parent; }
    QString name() const { return m_name; }
    QString group() const { return m_group; }
    QString table() const { return m_table; }
    // Made at first use: most media of a search never show or store theirs.
    MaterialPersonsModel* materialPersons() const;
    MINModel* mins() const;
    // The thread of the medium's statements. Its own statements go through
    // queueRequest(), which connects their rows to queryResult().
    VQueryThread* queryThread() const { return m_thread; }

    // Setters.
    void setId(unsigned int id);
    void setParent(Medium* parent);
    void setUser(unsigned int user);
    void setListPrice(double price);
    void setListPriceCurrency(unsigned int currency);
    void setListPriceCurrency(QString shortNameOrName);
    void setBoughtPrice(double price);
    void setBoughtPriceCurrency(unsigned int currency);
    void setBoughtPriceCurrency(QString shortNameOrName);
    void setEvaluation(int evaluation);
    void setWish(bool wish);
    void setMarkForRemovel();
    void setSourceIcon(QIcon icon);
    void setTitle(QString title);
    // Drops markup tags: for descriptions from outside, such as shop pages.
    void setDescription(QString description);
    // Keeps the text as written, "<b>" included: what a user typed or the
    // catalogue holds. Trimmed.
    void setPlainDescription(QString description);
    void setLiteratureOnly(bool literatureOnly);
    void setGiftOnly(bool giftOnly);
    void setSource(Medium::Origin source);
    void setMaterialPersons(MaterialPersonsModel* model);
    void setMaterialHasMaterialsId(unsigned int id);
    void setCompatibilityMode(bool mode);
    void setMaterialPerson(QString name, QString givenName, unsigned int roleId);
    void setMaterialPerson(QString name, QString givenName, QString roleName);

    // Look-ups: by id, by name (the flag asks for the other half) or by record.
    void setType(unsigned int id, bool lookup);
    void setType(QString name, bool lookup);
    void setType(QSqlRecord record);
    void setGenre(unsigned int id, bool lookup);
    void setGenre(QString name, bool lookup);
    void setGenre(QSqlRecord record);
    void setManufacturer(unsigned int id, bool lookup);
    void setManufacturer(QString name, bool lookup);
    void setManufacturer(QSqlRecord record);

    // Query thread attachment.
    void setThread(VQueryThread* thread);
    // Between these the medium runs its statements at once; a thread given
    // meanwhile is attached by enableThread().
    void disableThread();
    void enableThread();

    // Loading and completing before storing.
    bool load(unsigned int id, unsigned int user);
    // Loads the medium as a child of a medium that owner holds (0: the
    // current user): with owner's data of it when owner has it, else with
    // another owner's, else as a medium nobody owns. A child is listed with
    // its parent whoever owns it.
    bool loadAsChild(unsigned int id, unsigned int owner);
    // The condition that picks that one row of a child from table, a view
    // with a row per owner, as "SELECT * FROM table" names it.
    static QString childRowCondition(const QString& table, unsigned int owner);
    // Selects the row that a load read elsewhere (null when it found none);
    // what the load reports when that gives no medium, or an empty text.
    QString selectLoaded(const QSqlRecord* row);
    bool prepareManufacturer();
    bool prepareGenres();
    bool checkKeys();
    // How many look-ups of the medium's keys could not be made at all (the
    // server refused the connection or failed the statement), as against
    // finding nothing: a caller compares the count before and after its own
    // look-ups. Such a key keeps its name and is looked up again at its next
    // use; nobody is asked to choose another, since none may be missing.
    int failedLookUps() const { return m_failedLookUps; }
    // What the user is told of the last of them: the server's failure,
    // never a field without an entry.
    QString lookUpFailureText() const;
    // Whether a key of its rows still waits for a look-up that could not be
    // made: such a medium is never sent to the server.
    bool keysPending() const;

    // MINs.
    void setMIN(QString min, unsigned int typeId);
    void setMIN(QString min, QString typeName);
    void setMIN(MINModel* model);
    QString min(QStringList typeNames) const;
    QString min(QString typeName) const;
    void setManufacturerByMIN(MediumMIN* min);

    // Derived values.
    QString materialPersonsCombined() const;
    QString minsCombined() const;
    // Its persons or numbers changed, and with them what it shows: changed()
    // is emitted while listChanging() tells it apart from a change of its
    // own fields. A list model tells its owner through tellListOwner().
    void listChanged();
    bool listChanging() const { return m_listChanging; }
    static void tellListOwner(const QObject* list);
    int rowCount() const { return 0; }
    bool hasChildren() const { return false; }
    int columnCount() const;

    // Attribute interface.
    ColKeyTrans attrs(QString key, int col = -1) const;
    QStringList supportedAttributes() const;
    QStringList supportedAttributesTrans() const;
    QVariant value(int col, int role) const;
    bool setValue(int col, QVariant value);

    // Child media and persons.
    void setChildModel(MediaModel* model);
    bool removeChild(QModelIndex index);
    bool removeMaterialPerson(QModelIndex index);

    // Keywords and attached files.
    QStringListModel* keywords() const;
    QStringList keywordList() const { return m_keywords; }
    void addKeyword(QString keyword);
    bool removeKeyword(QString keyword);
    bool loadKeywords();
    // Within a store, on its connection.
    bool storeKeywords(const QSqlDatabase& db);
    QList<VFileInfo> files() const { return m_files; }
    bool fileListed(QString id) const;
    bool addFile(VFileInfo file);
    bool removeFile(QString id);
    bool loadFiles();
    // Within a store, on its connection.
    bool storeFiles(const QSqlDatabase& db);

    // Cover image.
    QImage image() const { return m_values.image; }
    void setImage(QImage image);
    void setImage(QString url);
    QByteArray imageToByteArray() const;

    // Export (written by the export).
    static QString exportFormatToString(Medium::ExportFormat format);
    // A value as BibTeX and LaTeX read it back unchanged.
    static QString bibtexStrip(QString text);
    // The text without the characters a BibTeX key cannot hold.
    static QString bibtexKey(const QString& text);

    bool operator==(const Medium& other) const;
    bool operator!=(const Medium& other) const { return !(*this == other); }

    StoreSnapshot storeSnapshot() const;
    void restoreStoreSnapshot(const StoreSnapshot& snapshot);

    // What an editor's widgets stored into the catalogue ahead of this
    // medium's store ("the owners"): a refusal of the store then says that
    // these stay stored, never that nothing of the save was. Empty after.
    void setStoredBefore(const QStringList& parts) { m_storedBefore = parts; }
    // The sentence that says so.
    static QString storedBeforeText(const QStringList& parts);
    // Set while the medium's own editor saves it: a store that finds it
    // incomplete opens no second editor on top, but says what is missing
    // and stores nothing.
    void setSavedByEditor(bool saving) { m_savedByEditor = saving; }
    // Reads the medium's row again, as the catalogue holds it now: its
    // fields, this user's ownership (or none) and a plug-in's own row; its
    // lists stay. Through the medium's thread when it has one, so that a
    // silent server never holds the window; without one, not while the
    // server is found silent. A failure is told, and the medium keeps what
    // it shows.
    bool reload();

    // Everything an editor may change, as it is now: fields, owner data,
    // cover, persons, MINs, keywords, files and child media. Handed back to
    // restoreEditState(), it undoes edits the user did not keep, and the
    // views of the medium repaint.
    struct EditState;
    std::shared_ptr<const EditState> editState() const;
    void restoreEditState(const EditState& state);

    // Virtual operations, in this order.
    virtual Medium* newMedium();
    virtual bool select(QSqlRecord record);
    virtual bool prepare();
    virtual bool store(bool addOwnership, bool useTransaction);
    // Writes this child's link to parent (or removes it, when marked for
    // removal), on the connection of the parent's store.
    virtual bool storeChild(const QSqlDatabase& db, Medium* parent);
    virtual bool setValue(QString key, QVariant value);
    virtual QVariant value(QString key, int role) const;
    virtual QList<ColKeyTrans> supportedAttrs() const;
    virtual EditMedium* editWidget(VWidget* parent);
    virtual bool edit(int mode, VWidget* parent);
    virtual bool isValid() const;
    virtual Medium* copyMedium();
    virtual bool exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header);
    virtual QString exportPlainText(Medium::ExportFormat format);
    virtual MediaModel* childs();
    virtual void customQueryResult(QVariant requestId, int querySize, QSqlRecord record);

    // The models that list this medium hear its notices (changed() and the
    // error, warning, information and status widget signals) through these,
    // not through connections of their own: a search lists many thousands.
    void addListingModel(MediaModel* model);
    void removeListingModel(MediaModel* model);

public slots:
    void errorByPass(const QString& text) override;
    void warningByPass(const QString& text) override;
    void informationByPass(const QString& text) override;
    void showStatusWidgetByPass(QWidget* widget) override;

signals:
    void changed(Medium* medium);

protected:
    // Every notice of a medium goes out through these: as its signal, and to
    // the models that list it.
    void announceChange();
    void tellError(const QString& text);
    void tellWarning(const QString& text);
    void tellInformation(const QString& text);

    // Opens the medium's editor in add mode within the caller's store; true
    // when the user accepted it.
    bool openEditorForPrepare();
    // Whether the last storeChild() wrote the link row itself, rather than
    // finding the two media linked: only a row made now has nothing on it.
    bool linkMadeByStore() const { return m_linkMadeByStore; }
    // Queues a statement of this medium's own on its thread; its rows come
    // to queryResult with tag.
    void queueRequest(const QString& tag, const QString& statement, const QString& failureText,
                      const QList<QVariant>& values);
    // "SELECT columns FROM table WHERE keyColumn=key": its first row comes to
    // customQueryResult() with tag, at once without a thread, else queued on
    // it. Within a search it is read with those of the other media found.
    void lookUp(const QString& tag, const QString& table, const QString& keyColumn, const QString& columns,
                unsigned int key);
    // Looks a key up at once on the default connection and gives its first
    // row; with onlyWhenSingle only a result of exactly one row is found.
    // False when nothing was found, or when the look-up could not be made,
    // which is counted (failedLookUps()).
    bool lookUpKey(const QString& statement, const QList<QVariant>& values, bool onlyWhenSingle,
                   QSqlRecord* row) const;
    // For a plug-in's medium whose row lacks the plug-in's own columns: reads
    // them from table, the row of this medium's materialsId, and hands them
    // to applyOwnRow(). Within a search they are read with those of the other
    // media found and come later; otherwise at once (false when that fails).
    bool selectOwnRow(const QString& table);
    // Reads at once what selectOwnRow() left coming. Whatever reads or writes
    // the plug-in's own columns calls it first, so that a late row never
    // overwrites a change nor a store writes what was not read yet.
    // False while the row cannot be read; the next use tries again.
    bool ensureOwnRow() const;
    // The same for a store, which reports the failure and must not go on.
    bool ensureOwnRowForStore();
    virtual void applyOwnRow(const QSqlRecord& row);
    // A plug-in's values for an edit state beyond the core's, handed back
    // to restoreOwnEditState(), which must not ask the server: a plug-in
    // keeps them as one value (its own row's, a key with its name) and
    // copies it. Without an override they are the fields of its own row,
    // taken back through applyOwnRow().
    virtual std::any ownEditState() const;
    virtual void restoreOwnEditState(const std::any& state);
    // The own values for an edit state, once the row is read; none while it
    // cannot be read, so that no default stands in for it.
    template <typename V>
    std::any ownValuesState(const V& values) const
    {
        if (!ensureOwnRow())
            return std::any();
        return std::any(values);
    }
    // Applies the plug-in's own row as loaded, and remembers it: the store
    // then writes only the fields changed since.
    void takeOwnRow(const QSqlRecord& row);
    // The fields of the plug-in's own row as its store writes them
    // (MediumRowStore); none for a medium without one.
    virtual QList<RowField> ownFields() const;
    // A plug-in's own field, read or written once its row is there. A
    // change is told, as one of a core field is: the views that list the
    // medium paint it.
    template <typename T>
    const T& ownField(const T& field) const
    {
        ensureOwnRow();
        return field;
    }
    template <typename T, typename V>
    void setOwnField(T& field, V&& value)
    {
        ensureOwnRow();
        field = std::forward<V>(value);
        announceChange();
    }

protected slots:
    void queryResult(QObject* client, QVariant requestId, int querySize, QSqlRecord record);

private slots:
    void imageDownloaded();
    void loadManufacturerRequestFinished(ManufacturerModel* model);
    void queryFinished(QObject* client, QVariant requestId, bool success);

private:
    friend class MediumStoreTry;
    friend struct MediumRowStore;
    friend class ChildMerge;

    // Takes the core row's fields and the owner's data from a loaded row,
    // with the baseline of the next store.
    void takeCoreRow(const QSqlRecord& record);
    void takeReloadedRow(const QSqlRecord& record);
    void tellReloadFailure();
    // The fields of the core row as the store binds them; at loading the
    // type is taken as it is, without a look-up.
    QList<RowField> coreFields(bool forStore) const;
    // Takes the core row's baseline from the values as loaded, before they
    // change or are stored; does nothing once it is taken.
    void keepLoadedBaseline()
    {
        if (m_coreBaselinePending)
            takeLoadedBaseline();
    }
    void takeLoadedBaseline();
    QString fieldLabel(const RowField& field) const;
    // One store as one attempt: the core rows, then `ownRow` (a plug-in's own
    // row, none when empty) in the same try and transaction.
    using OwnRowStep = std::function<bool(VStoreAttempt& attempt)>;
    bool storeRows(bool addOwnership, bool useTransaction, const OwnRowStep& ownRow, bool rollBackFailedCommit);
    // What a store says when another user changed the same field meanwhile.
    QString conflictText(const RowField& field) const;
    // What a store within the medium's editor says of a key still missing
    // after prepare(); empty when none is.
    QString missingKeyText() const;
    // The same for a key of the medium's rows that the server refused as
    // naming no catalogue entry; empty for any other error.
    QString refusedKeyText(const QSqlError& error) const;
    QString noCatalogueEntryText(const RowField& field) const;
    static QString boughtCurrencyLabel();
    // Tells a failure of a store, and what an editor stored ahead of it.
    void tellStoreError(const QString& message);
    // Takes what another user stored into a field this user left alone.
    void adoptCoreField(const MediumColumn& column, const QVariant& value);
    // After a store: the lists as stored, with this user's order kept.
    void adoptKeywords(const QStringList& stored);
    void adoptFiles(const QStringList& stored);
    VFileInfo fileInfo(const QString& id) const;

    void init(VQueryThread* thread, Medium* parent, QString table);
    // Selects the first row of statement, queued on the thread or at once.
    bool loadRow(VConnectionScope& connection, const QString& statement);
    enum class OwnRow { Read, Missing, Failed };
    OwnRow readOwnRow(const QString& table);
    void attachThread(VQueryThread* thread);
    void detachThread();
    void forgetPendingLoads();
    void handleFileRow(const QSqlRecord& record);
    bool receivesFrom(const VQueryThread* thread) const override;
    void linkResult(QObject* client, const QVariant& tag, int querySize, const QSqlRecord& record) override;
    void linkFinished(QObject* client, const QVariant& tag, bool success) override;
    QString linkFailureText(const QVariant& tag) const override;
    // Loads the keyword or file links through the thread, else at once.
    // A search's media join its batch of link loads (link: MediumLinkBatch::Link).
    bool loadLinkList(int link, const QString& tag, const QString& statement, int& pending, bool& incomplete);
    // Looks up the currency named for the list price (or the bought price)
    // at once; false when the look-up could not be made, and the name stays
    // to be looked up.
    bool lookUpCurrency(bool listPrice);
    // Looks up at once what a failed or unanswered look-up left unknown;
    // false when the server could not be asked.
    bool lookUpPendingKeys();
    void setManufacturerProperty(const QString& name) { setManufacturer(name, true); }
    void setGenreProperty(const QString& name) { setGenre(name, true); }
    static QList<ColKeyTrans> baseAttrs();
    // The medium's signal, then the same slot of each model that lists it.
    void tellText(void (VObject::*signal)(const QString&), void (VAbstractItemModel::*slot)(const QString&),
                  const QString& text);

    QString m_group;
    QString m_name;
    QString m_table;
    VQueryThread* m_thread = nullptr;
    VQueryThread* m_stashedThread = nullptr;
    bool m_threadDetached = false;
    Medium* m_parent = nullptr;
    unsigned int m_materialHasMaterialsId = 0;
    bool m_linkMadeByStore = false;
    unsigned int m_id = 0;
    // The core row that the running store's transaction inserted: it has no
    // own row yet, so there is nothing to read and lock before writing one.
    unsigned int m_insertedInTransaction = 0;
    Origin m_source = New;
    // Every value the core row and the user's row store.
    MediumValues m_values;
    bool m_markForRemovel = false;
    bool m_compatibilityMode = false;
    bool m_listChanging = false;
    // Whether transactions can be used is asked by the store, on the open
    // connection: a closed one reports none, and a search makes many media.
    bool m_transactions = false;
    // A search's media are mostly never edited: as long as this is set, the
    // core row's baseline is the medium's own values as it loaded them, and
    // the first change or store takes it (keepLoadedBaseline()).
    bool m_coreBaselinePending = false;
    // Whether m_storedKeywords and m_storedFiles are known (next to the
    // other flags: a search holds many media).
    bool m_storedKeywordsKnown = false;
    bool m_storedFilesKnown = false;
    // A list whose load failed or was cut off is not known completely.
    bool m_keywordsIncomplete = false;
    bool m_filesIncomplete = false;
    bool m_savedByEditor = false;
    // Null until first used or until a loaded row needs one: no persons, no MINs.
    mutable MaterialPersonsModel* m_materialPersons = nullptr;
    mutable MINModel* m_mins = nullptr;
    QIcon m_sourceIcon;
    QStringList m_keywords;
    MediaModel* m_childs = nullptr;
    QList<VFileInfo> m_files;
    // Queued list loads whose rows are still coming; a list that is not
    // known completely must not lose links when it is stored.
    int m_pendingKeywordLoads = 0;
    int m_pendingFileLoads = 0;
    // The table of the plug-in's own row while it is still coming.
    QString m_ownRowTable;
    // A reload through the thread found its row.
    bool m_reloadAnswered = false;
    // What was stored when the medium was loaded or last stored: its rows,
    // and its keyword and file lists (known once a load has begun).
    RowBaseline m_coreBaseline;
    RowBaseline m_ownBaseline;
    QStringList m_storedKeywords;
    QStringList m_storedFiles;
    VUnsureCommit m_unsureCommit;
    // The type whose look-up by name is on its way on the thread: a look-up
    // that fails there, or whose answer a detached thread no longer brings,
    // is made at once at the next use of the id.
    QString m_typeQueued;
    mutable int m_failedLookUps = 0;
    mutable QSqlError m_lookUpFailure;
    QStringList m_storedBefore;
    QVarLengthArray<QPointer<MediaModel>, 1> m_listingModels;
};

Q_DECLARE_METATYPE(Medium*)

#endif
