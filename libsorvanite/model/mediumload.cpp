#include "model/medium.h"
#include "model/currentuser.h"
#include "editor/editmedium.h"
#include "widgets/editgenres.h"
#include "widgets/editmanufacturers.h"
#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "model/mediumlinkbatch.h"
#include "min/minmodel.h"
#include "model/recordvalue_p.h"
#include "model/sqlsupport_p.h"

#include <vconnectionscope.h>
#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QHash>
#include <QMutex>
#include <QSqlQuery>

#include <utility>

namespace {
const char* const TypeIdStatement = "SELECT id FROM sorvanite_materialtypes WHERE name=?";
const char* const CurrencyIdStatement = "SELECT id FROM sorvanite_currencies WHERE shortName=? OR name=?";
const QString ProductIcon = QStringLiteral(":icons/128x128/sorvanite.png");
// Whether a reloaded row is the reloading user's own.
const char ReloaderColumn[] = "rowOfReloader";
// The id of the type called name, from the ids kept for the session or
// looked up at once.
LookUp lookUpTypeId(const QString& name, unsigned int* id, QSqlError* failure);
}

void Medium::queueRequest(const QString& tag, const QString& statement, const QString& failureText,
                          const QList<QVariant>& values)
{
    // Only this medium's rows: a search makes thousands of media on one thread.
    m_thread->connectResult(this, &Medium::queryResult);
    m_thread->connectFinished(this, &Medium::queryFinished);
    m_thread->execQuery(this, QVariant(tag), statement, failureText, values);
}

void Medium::lookUp(const QString& tag, const QString& table, const QString& keyColumn, const QString& columns,
                    unsigned int key)
{
    if (MediumLinkBatch* batch = MediumLinkBatch::joinable(m_thread)) {
        batch->addRead({ tag, table, keyColumn, columns, QString() }, this, key);
        return;
    }
    const QString statement = QStringLiteral("SELECT %1 FROM %2 WHERE %3=%4").arg(columns, table, keyColumn).arg(key);
    if (m_thread) {
        queueRequest(tag, statement, QString(), QList<QVariant>());
        return;
    }
    VConnectionScope connection;
    if (!connection.isOpen())
        return;
    QSqlQuery query(connection.db());
    if (query.exec(statement) && query.first())
        customQueryResult(tag, query.size(), query.record());
}

bool Medium::receivesFrom(const VQueryThread* thread) const
{
    return thread && m_thread == thread;
}

// Within a search a medium takes the rows of its person and MIN lists in
// their place and makes a list only when rows come for it.
void Medium::linkResult(QObject* client, const QVariant& tag, int querySize, const QSqlRecord& record)
{
    auto pass = [&](auto* list) { static_cast<LinkRowsReceiver*>(list)->linkResult(list, tag, querySize, record); };
    if (client == this && tag.toString() == QLatin1String("loadAllPersons"))
        return pass(materialPersons());
    if (client == this && tag.toString() == QLatin1String("loadAllMINs"))
        return pass(mins());
    queryResult(client, tag, querySize, record);
}

void Medium::linkFinished(QObject* client, const QVariant& tag, bool success)
{
    auto pass = [&](auto* list) {
        if (list)
            static_cast<LinkRowsReceiver*>(list)->linkFinished(list, tag, success);
    };
    if (client == this && tag.toString() == QLatin1String("loadAllPersons"))
        return pass(m_materialPersons);
    if (client == this && tag.toString() == QLatin1String("loadAllMINs"))
        return pass(m_mins);
    queryFinished(client, tag, success);
}

void Medium::queryResult(QObject* client, QVariant requestId, int querySize, QSqlRecord record)
{
    if (client != this)
        return;
    const QString tag = requestId.toString();
    if (tag == QLatin1String("select")) {
        select(record);
    } else if (tag == QLatin1String("setType")) {
        setType(record);
    } else if (tag == QLatin1String("setManufacturer")) {
        if (querySize == 1)
            setManufacturer(record);
    } else if (tag == QLatin1String("setGenre")) {
        if (querySize == 1)
            setGenre(record);
    } else if (tag == QLatin1String("setListPriceCurrency")) {
        if (querySize == 1)
            setListPriceCurrency(record.value(QStringLiteral("id")).toUInt());
    } else if (tag == QLatin1String("setBoughtPriceCurrency")) {
        if (querySize == 1)
            setBoughtPriceCurrency(record.value(QStringLiteral("id")).toUInt());
    } else if (tag == QLatin1String("loadKeywords")) {
        const QString keyword = record.value(QStringLiteral("keyword")).toString();
        m_keywords.append(keyword);
        m_storedKeywords.append(keyword);
    } else if (tag == QLatin1String("loadFiles")) {
        handleFileRow(record);
    } else if (tag == QLatin1String("reload")) {
        m_reloadAnswered = true;
        takeReloadedRow(record);
    } else if (tag == QLatin1String("loadOwnRow")) {
        // The first row, as a read of its own takes; a medium that has read
        // it at once meanwhile keeps what it has.
        if (!m_ownRowTable.isEmpty()) {
            m_ownRowTable.clear();
            takeOwnRow(record);
        }
    } else {
        customQueryResult(requestId, querySize, record);
    }
}

void Medium::queryFinished(QObject* client, QVariant requestId, bool success)
{
    if (client != this)
        return;
    const QString tag = requestId.toString();
    if (tag == QLatin1String("loadKeywords") && m_pendingKeywordLoads > 0) {
        if (--m_pendingKeywordLoads == 0)
            m_keywordsIncomplete = !success;
    } else if (tag == QLatin1String("loadFiles") && m_pendingFileLoads > 0) {
        if (--m_pendingFileLoads == 0)
            m_filesIncomplete = !success;
    } else if (tag == QLatin1String("reload")) {
        if (!success || !m_reloadAnswered)
            tellReloadFailure();
    } else if (tag == QLatin1String("loadOwnRow") && success) {
        // No row: there is nothing to read at once later either. After a
        // failure the next use reads it.
        m_ownRowTable.clear();
    } else if (tag == QLatin1String("setType")) {
        // A type the thread could not look up is looked up at once when the
        // id is wanted; one it found or did not find is known.
        const QString name = std::exchange(m_typeQueued, QString());
        if (!success && !name.isEmpty() && m_values.keys.type == 0)
            m_values.keys.typeLookUp = name;
    } else if (success && tag == QLatin1String("setListPriceCurrency")) {
        // No such currency: the medium keeps the one it has.
        m_values.keys.listCurrencyLookUp.clear();
    } else if (success && tag == QLatin1String("setBoughtPriceCurrency")) {
        m_values.keys.boughtCurrencyLookUp.clear();
    }
}

bool Medium::lookUpKey(const QString& statement, const QList<QVariant>& values, bool onlyWhenSingle,
                       QSqlRecord* row) const
{
    QSqlError failure;
    switch (lookUpRecord(statement, values, onlyWhenSingle, row, &failure)) {
    case LookUp::Found:
        return true;
    case LookUp::NotFound:
        return false;
    case LookUp::Failed:
        break;
    }
    ++m_failedLookUps;
    m_lookUpFailure = failure;
    return false;
}

QString Medium::lookUpFailureText() const
{
    // A connection refused, lost or never answered: the server is away.
    if (!m_lookUpFailure.isValid() || VSqlDatabase::notAnswered(m_lookUpFailure))
        return VSqlDatabase::serverUnreachableText();
    if (!m_storedBefore.isEmpty())
        return tr("Could not store \"%1\": the database server could not look up the catalogue entries it names "
                  "(%2); save again once the server works again.")
            .arg(m_values.title, m_lookUpFailure.text().trimmed());
    return tr("Could not store \"%1\": the database server could not look up the catalogue entries it names (%2). "
              "Nothing of this save was stored; save again once the server works again.")
        .arg(m_values.title, m_lookUpFailure.text().trimmed());
}

bool Medium::keysPending() const
{
    const MediumValues::Keys& keys = m_values.keys;
    return !keys.typeLookUp.isNull() || !keys.listCurrencyLookUp.isNull() || !keys.boughtCurrencyLookUp.isNull();
}

bool Medium::selectOwnRow(const QString& table)
{
    if (MediumLinkBatch* batch = MediumLinkBatch::joinable(m_thread)) {
        m_ownRowTable = table;
        batch->addRead(
            { QStringLiteral("loadOwnRow"), table, QStringLiteral("materialsId"), QStringLiteral("*"), QString() }, this,
            m_id);
        return true;
    }
    m_ownRowTable.clear();
    return readOwnRow(table) == OwnRow::Read;
}

bool Medium::ensureOwnRow() const
{
    if (m_ownRowTable.isEmpty())
        return true;
    Medium* self = const_cast<Medium*>(this);
    const QString table = std::exchange(self->m_ownRowTable, QString());
    // Tried again at the next use: what is not known must not be written.
    if (self->readOwnRow(table) == OwnRow::Failed) {
        self->m_ownRowTable = table;
        return false;
    }
    return true;
}

bool Medium::ensureOwnRowForStore()
{
    const QString table = m_ownRowTable;
    if (ensureOwnRow())
        return true;
    tellError(tr("Could not select medium from database. (Table: %1)").arg(table));
    return false;
}

Medium::OwnRow Medium::readOwnRow(const QString& table)
{
    // Kept open over applyOwnRow() too, for the look-ups it makes.
    VConnectionScope connection;
    if (!connection.isOpen())
        return OwnRow::Failed;
    QSqlQuery query(connection.db());
    if (!query.exec(QStringLiteral("SELECT * FROM %1 WHERE materialsId=%2").arg(table).arg(m_id)))
        return OwnRow::Failed;
    if (!query.first()) {
        m_ownBaseline.clear();
        return OwnRow::Missing;
    }
    takeOwnRow(query.record());
    return OwnRow::Read;
}

void Medium::applyOwnRow(const QSqlRecord&)
{
}

void Medium::takeLoadedBaseline()
{
    m_coreBaselinePending = false;
    m_coreBaseline = RowBaseline::written(coreFields(false));
}

void Medium::takeOwnRow(const QSqlRecord& row)
{
    applyOwnRow(row);
    m_ownBaseline.take(ownFields(), row);
}

QList<RowField> Medium::ownFields() const
{
    return QList<RowField>();
}

void Medium::takeCoreRow(const QSqlRecord& record)
{
    // The values are the new row's from here on.
    m_coreBaselinePending = false;
    const QVector<MediumColumn>& core = MediumColumns::core().columns();
    const QVector<MediumColumn>& ownership = MediumColumns::ownership().columns();
    // Where the previous record had each field (see recordValue()): the id
    // and the owner, each core column and the name beside it, each column
    // of the ownership.
    static thread_local std::vector<int> positions(size_t(2 + 2 * core.size() + ownership.size()), -1);
    auto field = [&](int slot, const QString& name) { return recordValue(record, name, positions[size_t(slot)]); };
    m_id = field(0, QStringLiteral("id")).toUInt();
    QVarLengthArray<QVariant, 8> stored;
    for (int i = 0; i < core.size(); ++i) {
        const MediumColumn& column = core.at(i);
        stored.append(field(2 + 2 * i, column.name));
        column.take(m_values, stored.last());
        if (column.keyName)
            m_values.keys.*column.keyName = field(3 + 2 * i, column.nameColumn).toString().trimmed();
    }
    for (int i = 0; i < ownership.size(); ++i)
        ownership.at(i).take(m_values, field(2 + 2 * core.size() + i, ownership.at(i).name));
    m_values.owner.user = field(1, QStringLiteral("usersId")).toUInt();
    // A search takes many thousands of rows: one notice for the row.
    announceChange();
    // What the row held, for the next store to write only what changes. Where
    // the values as loaded stand for the row's, they stand for it until they
    // change; a row they cannot stand for (a missing value, one trimmed or
    // shortened, a cover that is no image) is copied now.
    m_ownBaseline.clear();
    m_coreBaseline.clear();
    if (m_id != 0) {
        bool held = true;
        for (int i = 0; i < core.size() && held; ++i)
            held = core.at(i).standsFor(m_values, stored.at(i));
        if (held)
            m_coreBaselinePending = true;
        else
            m_coreBaseline.take(coreFields(false), record);
    }
}

bool Medium::select(QSqlRecord record)
{
    if (record.isEmpty())
        return false;
    takeCoreRow(record);

    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    if (m_id == 0)
        return true;

    bool result = loadKeywords();
    if (!loadFiles())
        result = false;
    // Within a search, the persons and MINs of many media are read at once;
    // the medium takes their rows and makes a list only for a medium that
    // has some.
    if (MediumLinkBatch* batch = MediumLinkBatch::joinable(m_thread)) {
        batch->add(MediumLinkBatch::Persons, m_materialPersons ? static_cast<QObject*>(m_materialPersons) : this,
                   m_id, QString());
        batch->add(MediumLinkBatch::MINs, m_mins ? static_cast<QObject*>(m_mins) : this, m_id, QString());
    } else {
        if (!materialPersons()->loadAllPersons(m_id))
            result = false;
        if (!mins()->loadAllMINs(m_id))
            result = false;
    }
    m_source = Local;
    // One icon for all: a search fills many thousands of media.
    static const QIcon productIcon(ProductIcon);
    setSourceIcon(productIcon);
    if (MediaModel* children = childs()) {
        if (!children->loadChildsLater(this) && !children->loadChilds(this))
            result = false;
    }
    return result;
}

bool Medium::load(unsigned int id, unsigned int user)
{
    VConnectionScope connection;
    if (!connection.isOpen()) {
        tellError(tr("Could not open database connection"));
        return false;
    }
    QString statement = QStringLiteral("SELECT * FROM %1 WHERE id=%2").arg(m_table).arg(id);
    if (user == 0) {
        QSqlQuery users(connection.db());
        user = CurrentUser::id(connection.db(), users);
    }
    if (user != 0) {
        statement += QStringLiteral(" AND usersId=%1").arg(user);
        setUser(user);
    } else {
        statement.replace(m_table, QStringLiteral("sorvanite_materials"));
    }
    return loadRow(connection, statement);
}

bool Medium::loadAsChild(unsigned int id, unsigned int owner)
{
    VConnectionScope connection;
    if (!connection.isOpen()) {
        tellError(tr("Could not open database connection"));
        return false;
    }
    if (owner == 0) {
        QSqlQuery users(connection.db());
        owner = CurrentUser::id(connection.db(), users);
    }
    return loadRow(connection, QStringLiteral("SELECT * FROM %1 WHERE id=%2 AND (%3)")
                                   .arg(m_table)
                                   .arg(id)
                                   .arg(childRowCondition(m_table, owner)));
}

QString Medium::childRowCondition(const QString& table, unsigned int owner)
{
    // The view has a row per owner, and one without an owner for a medium
    // nobody owns: the owner's row, else that of the lowest other owner.
    return QStringLiteral("%1.usersId<=>%2 OR NOT EXISTS (SELECT 1 FROM sorvanite_userownmaterials childOwners "
                          "WHERE childOwners.materialsId=%1.id AND (childOwners.usersId=%2 OR "
                          "childOwners.usersId<%1.usersId))")
        .arg(table)
        .arg(owner);
}

bool Medium::loadRow(VConnectionScope& connection, const QString& statement)
{
    if (m_thread) {
        queueRequest(QStringLiteral("select"), statement,
                     tr("Could not find a suiteable medium in database."), QList<QVariant>());
    } else {
        QSqlQuery query(connection.db());
        QSqlRecord row;
        const bool asked = query.exec(statement);
        const bool found = asked && query.first();
        if (found)
            row = query.record();
        // A node that cannot serve is told as such, not as a missing row.
        const bool cannotServe = !asked && VSqlDatabase::cannotServe(query.lastError());
        if (cannotServe)
            VSqlDatabase::dropSession(connection.db());
        const QString failure = cannotServe ? VSqlDatabase::cannotServeText() : selectLoaded(found ? &row : nullptr);
        if (!failure.isEmpty()) {
            connection.release();
            tellError(failure);
            return false;
        }
    }
    connection.release();
    if (m_id == 0) {
        tellError(tr("Could not load medium. (Id < 1)"));
        return false;
    }
    return true;
}

QString Medium::selectLoaded(const QSqlRecord* row)
{
    if (!row)
        return tr("Could not select medium from database. (Table: %1)").arg(m_table);
    if (!select(*row))
        return tr("Could not select medium from record.");
    if (m_id == 0)
        return tr("Could not load medium. (Id < 1)");
    return QString();
}

void Medium::setType(unsigned int id, bool lookup)
{
    keepLoadedBaseline();
    m_values.keys.type = id;
    m_values.keys.typeLookUp.clear();
    m_typeQueued.clear();
    if (lookup) {
        m_values.keys.typeName = QString();
        if (id != 0) {
            const QString statement = QStringLiteral("SELECT name FROM sorvanite_materialtypes WHERE id=%1").arg(id);
            QSqlRecord record;
            if (m_thread)
                queueRequest(QStringLiteral("setType"), statement, QString(), QList<QVariant>());
            else if (lookUpKey(statement, QList<QVariant>(), false, &record))
                setType(record);
        }
    }
    announceChange();
}

void Medium::setType(QString name, bool lookup)
{
    m_values.keys.typeName = name.trimmed();
    if (!lookup)
        return;
    keepLoadedBaseline();
    m_values.keys.type = 0;
    m_values.keys.typeLookUp.clear();
    m_typeQueued.clear();
    if (m_values.keys.typeName.isEmpty())
        return;
    if (m_thread) {
        m_typeQueued = name;
        queueRequest(QStringLiteral("setType"), QLatin1String(TypeIdStatement), QString(), QList<QVariant>() << name);
        return;
    }
    // Looked up when the id is first wanted: every medium of a plug-in names
    // its type so when it is made, and a search's rows bring the id along.
    m_values.keys.typeLookUp = name;
}

unsigned int Medium::type() const
{
    if (!m_values.keys.typeLookUp.isNull()) {
        // The look-up completes the value that was asked for.
        MediumValues::Keys& keys = const_cast<Medium*>(this)->m_values.keys;
        const QString name = std::exchange(keys.typeLookUp, QString());
        QSqlError failure;
        // A look-up that could not be made is made again at the next call:
        // a medium must not lose its type to a server that was away.
        if (lookUpTypeId(name, &keys.type, &failure) == LookUp::Failed) {
            keys.typeLookUp = name;
            ++m_failedLookUps;
            m_lookUpFailure = failure;
        }
    }
    return m_values.keys.type;
}

unsigned int Medium::typeIdOf(const QString& name)
{
    unsigned int id = 0;
    lookUpTypeId(name, &id, nullptr);
    return id;
}

namespace {

LookUp lookUpTypeId(const QString& name, unsigned int* id, QSqlError* failure)
{
    // The types come with the schema: the ids found are kept for the
    // connection's session, since a disc asks for its tracks' type once for
    // each track it stores.
    static QMutex lock;
    static QString knownConnection;
    static quint64 knownSession = 0;
    static QHash<QString, unsigned int> known;
    *id = 0;
    VConnectionScope connection;
    const QString connectionName = connection.db().connectionName();
    const quint64 session = connection.isOpen() ? VSqlDatabase::session(connection.db()) : 0;
    if (session != 0) {
        QMutexLocker locked(&lock);
        if (session != knownSession || connectionName != knownConnection) {
            known.clear();
            knownSession = session;
            knownConnection = connectionName;
        } else if ((*id = known.value(name)) != 0) {
            return LookUp::Found;
        }
    }
    // A name that stands for several rows resolves nothing.
    QSqlRecord record;
    const LookUp found =
        lookUpRecord(QLatin1String(TypeIdStatement), QList<QVariant>() << name, true, &record, failure);
    if (found == LookUp::Found)
        *id = record.value(QStringLiteral("id")).toUInt();
    if (*id != 0 && session != 0) {
        QMutexLocker locked(&lock);
        if (session == knownSession && connectionName == knownConnection)
            known.insert(name, *id);
    }
    return found;
}

}

void Medium::setType(QSqlRecord record)
{
    if (record.contains(QStringLiteral("id")))
        setType(record.value(QStringLiteral("id")).toUInt(), false);
    else if (record.contains(QStringLiteral("name")))
        setType(record.value(QStringLiteral("name")).toString(), false);
}

void Medium::setGenre(unsigned int id, bool lookup)
{
    keepLoadedBaseline();
    m_values.keys.genre = id;
    if (lookup) {
        setGenre(QString(), false);
        if (id != 0) {
            const QString statement = QStringLiteral("SELECT name FROM sorvanite_genres WHERE id=%1").arg(id);
            QSqlRecord record;
            if (m_thread)
                queueRequest(QStringLiteral("setGenre"), statement, QString(), QList<QVariant>());
            else if (lookUpKey(statement, QList<QVariant>(), false, &record))
                setGenre(record);
        }
    }
    announceChange();
}

void Medium::setGenre(QString name, bool lookup)
{
    m_values.keys.genreName = name.trimmed();
    if (lookup) {
        setGenre(0u, false);
        if (!m_values.keys.genreName.isEmpty()) {
            const QString statement = QStringLiteral("SELECT id FROM sorvanite_genres WHERE name=?");
            QSqlRecord record;
            if (m_thread)
                queueRequest(QStringLiteral("setGenre"), statement, QString(), QList<QVariant>() << name);
            else if (lookUpKey(statement, QList<QVariant>() << name, true, &record))
                setGenre(record);
        }
    }
    announceChange();
}

void Medium::setGenre(QSqlRecord record)
{
    if (record.contains(QStringLiteral("id")))
        setGenre(record.value(QStringLiteral("id")).toUInt(), false);
    else if (record.contains(QStringLiteral("name")))
        setGenre(record.value(QStringLiteral("name")).toString(), false);
}

void Medium::setManufacturer(unsigned int id, bool lookup)
{
    keepLoadedBaseline();
    m_values.keys.manufacturer = id;
    if (lookup) {
        setManufacturer(QString(), false);
        if (id != 0) {
            const QString statement = QStringLiteral("SELECT name FROM sorvanite_manufacturers WHERE id=%1").arg(id);
            QSqlRecord record;
            if (m_thread)
                queueRequest(QStringLiteral("setManufacturer"), statement, QString(), QList<QVariant>());
            else if (lookUpKey(statement, QList<QVariant>(), false, &record))
                setManufacturer(record);
        }
    }
    announceChange();
}

void Medium::setManufacturer(QString name, bool lookup)
{
    m_values.keys.manufacturerName = name.trimmed();
    if (lookup) {
        setManufacturer(0u, false);
        if (!m_values.keys.manufacturerName.isEmpty()) {
            const QString statement = QStringLiteral("SELECT id FROM sorvanite_manufacturers WHERE name=?");
            QSqlRecord record;
            if (m_thread)
                queueRequest(QStringLiteral("setManufacturer"), statement, QString(), QList<QVariant>() << name);
            else if (lookUpKey(statement, QList<QVariant>() << name, true, &record))
                setManufacturer(record);
        }
    }
    announceChange();
}

void Medium::setManufacturer(QSqlRecord record)
{
    if (record.contains(QStringLiteral("id")))
        setManufacturer(record.value(QStringLiteral("id")).toUInt(), false);
    else if (record.contains(QStringLiteral("name")))
        setManufacturer(record.value(QStringLiteral("name")).toString(), false);
}

void Medium::setListPriceCurrency(QString shortNameOrName)
{
    if (shortNameOrName.isEmpty())
        return;
    // Named until it is found: a look-up that fails leaves the name to be
    // looked up before the store, never the old currency in its place.
    m_values.keys.listCurrencyLookUp = shortNameOrName;
    if (m_thread) {
        queueRequest(QStringLiteral("setListPriceCurrency"), QLatin1String(CurrencyIdStatement), QString(),
                     QList<QVariant>() << shortNameOrName << shortNameOrName);
        return;
    }
    lookUpCurrency(true);
}

void Medium::setBoughtPriceCurrency(QString shortNameOrName)
{
    if (shortNameOrName.isEmpty())
        return;
    m_values.keys.boughtCurrencyLookUp = shortNameOrName;
    if (m_thread) {
        queueRequest(QStringLiteral("setBoughtPriceCurrency"), QLatin1String(CurrencyIdStatement), QString(),
                     QList<QVariant>() << shortNameOrName << shortNameOrName);
        return;
    }
    lookUpCurrency(false);
}

bool Medium::lookUpCurrency(bool listPrice)
{
    QString& named = listPrice ? m_values.keys.listCurrencyLookUp : m_values.keys.boughtCurrencyLookUp;
    const QString name = named;
    const int failed = m_failedLookUps;
    QSqlRecord record;
    if (lookUpKey(QLatin1String(CurrencyIdStatement), QList<QVariant>() << name << name, true, &record)) {
        // The setters take the name off.
        const unsigned int id = record.value(QStringLiteral("id")).toUInt();
        if (listPrice)
            setListPriceCurrency(id);
        else
            setBoughtPriceCurrency(id);
        return true;
    }
    if (m_failedLookUps != failed)
        return false;
    // No such currency: the medium keeps the one it has.
    named.clear();
    return true;
}

bool Medium::lookUpPendingKeys()
{
    const int failed = m_failedLookUps;
    type();
    if (!m_values.keys.listCurrencyLookUp.isNull())
        lookUpCurrency(true);
    if (!m_values.keys.boughtCurrencyLookUp.isNull())
        lookUpCurrency(false);
    return m_failedLookUps == failed;
}

bool Medium::prepareManufacturer()
{
    MediumValues::Keys& keys = m_values.keys;
    if (keys.manufacturer != 0)
        return true;
    if (!keys.manufacturerName.isEmpty()) {
        const int failed = m_failedLookUps;
        setManufacturer(keys.manufacturerName, true);
        if (keys.manufacturer != 0)
            return true;
        // A name the server could not look up is no unknown one: nothing to ask.
        if (m_failedLookUps != failed)
            return false;
    }
    if (VSqlDatabase::serverUnreachable())
        return false;
    EditManufacturers picker(keys.manufacturerName, nullptr, Qt::WindowFlags());
    if (picker.exec() == 1 && picker.selectedId() != 0) {
        const unsigned int id = picker.selectedId();
        const QString name = picker.selectedName();
        setManufacturer(id, false);
        setManufacturer(name, false);
        return true;
    }
    return false;
}

bool Medium::prepareGenres()
{
    MediumValues::Keys& keys = m_values.keys;
    if (keys.genre != 0)
        return true;
    if (!keys.genreName.isEmpty()) {
        const int failed = m_failedLookUps;
        setGenre(keys.genreName, true);
        if (keys.genre != 0)
            return true;
        if (m_failedLookUps != failed)
            return false;
    }
    if (VSqlDatabase::serverUnreachable())
        return false;
    EditGenres picker(keys.genreName, nullptr, Qt::WindowFlags());
    if (picker.exec() == 1 && picker.selectedId() != 0) {
        const unsigned int id = picker.selectedId();
        const QString name = picker.selectedName();
        setGenre(id, false);
        setGenre(name, false);
        return true;
    }
    return false;
}

bool Medium::checkKeys()
{
    // The type is looked up before the user is asked for anything: when the
    // server cannot be asked, nothing is asked that may only be unread.
    const int failed = m_failedLookUps;
    if (type() == 0 && (m_failedLookUps != failed || VSqlDatabase::serverUnreachable()))
        return false;
    if (!prepareManufacturer())
        return false;
    if (!prepareGenres())
        return false;
    return m_values.keys.genre != 0 && m_values.keys.manufacturer != 0 && type() != 0
        && m_values.listPriceCurrency != 0 && m_values.owner.boughtPriceCurrency != 0;
}

bool Medium::openEditorForPrepare()
{
    // What looks missing may only be unread while the server does not answer.
    if (VSqlDatabase::serverUnreachable())
        return false;
    // Never a second editor on top of the one that saves the medium: its
    // store says what is missing instead, and the user completes it there.
    if (m_savedByEditor)
        return false;
    EditMedium* editor = editWidget(nullptr);
    // Without an editor the user cannot complete the medium: as rejected.
    if (!editor)
        return false;
    VObject::connectByPass(this, editor);
    // The caller's store holds the transaction; the editor must not open one.
    editor->setAddMode(this, false);
    const bool accepted = editor->exec() == QDialog::Accepted;
    delete editor;
    return accepted;
}

bool Medium::prepare()
{
    // Held over the whole preparation. A session the server ended since the
    // last operation is opened again here, so that a server found silent
    // below has left a look-up of this preparation unanswered.
    VConnectionScope connection;
    if (m_values.title.isEmpty())
        return openEditorForPrepare() ? prepare() : false;
    // What a failed look-up left unknown is asked first; while the server
    // cannot be asked, nothing is looked for and nobody is asked to choose.
    const int failed = m_failedLookUps;
    if (!lookUpPendingKeys())
        return false;
    if (checkKeys())
        return true;
    if (m_failedLookUps != failed)
        return false;
    // After a statement the server left unanswered nothing more goes to it:
    // the next one would wait for it once more, to connect anew.
    if (!VSqlDatabase::serverUnreachable()) {
        if (!connection.isOpen())
            return false;
        {
            QSqlQuery query(connection.db());
            query.prepare(QStringLiteral("SELECT * FROM ") + m_table
                          + QStringLiteral(" WHERE materialtypesId=:materialtypesId AND title=:title"));
            query.bindValue(QStringLiteral(":materialtypesId"), type());
            query.bindValue(QStringLiteral(":title"), boundText(m_values.title));
            if (query.exec() && query.size() == 1 && query.first())
                select(query.record());
        }
        if (!VSqlDatabase::serverUnreachable() && checkKeys())
            return true;
        if (m_failedLookUps != failed)
            return false;
    }
    return openEditorForPrepare() ? prepare() : false;
}

bool Medium::reload()
{
    if (m_id == 0)
        return true;
    // The view has a row per owner: this user's when there is one.
    const QString statement = QStringLiteral("SELECT *, usersId<=>%1 AS %2 FROM %3 WHERE id=%4 ORDER BY %2 DESC, "
                                             "usersId LIMIT 1")
                                  .arg(CurrentUser::idExpression(), QLatin1String(ReloaderColumn), m_table)
                                  .arg(m_id);
    if (m_thread) {
        m_reloadAnswered = false;
        queueRequest(QStringLiteral("reload"), statement, QString(), QList<QVariant>());
        return true;
    }
    // A server found silent is not asked again while the window waits.
    if (VSqlDatabase::serverUnreachable()) {
        tellReloadFailure();
        return false;
    }
    VConnectionScope connection;
    QSqlQuery query(connection.db());
    if (!connection.isOpen() || !query.exec(statement) || !query.first()) {
        tellReloadFailure();
        return false;
    }
    takeReloadedRow(query.record());
    return true;
}

void Medium::takeReloadedRow(const QSqlRecord& record)
{
    const unsigned int currency = m_values.owner.boughtPriceCurrency;
    takeCoreRow(record);
    // Another owner's data is not this user's: none, the price still in the
    // currency it was in.
    if (!record.value(QLatin1String(ReloaderColumn)).toBool()) {
        m_values.owner = MediumValues::Ownership();
        m_values.owner.boughtPriceCurrency = currency;
    }
    // The plug-in's view holds its own columns too; a row of them still
    // coming from a search must not overwrite these later.
    const QList<RowField> own = ownFields();
    if (!own.isEmpty() && record.contains(own.first().column)) {
        m_ownRowTable.clear();
        takeOwnRow(record);
    }
    announceChange();
}

void Medium::tellReloadFailure()
{
    tellError(tr("Could not read \"%1\" again from the catalogue; it shows what it showed before.").arg(title()));
}
