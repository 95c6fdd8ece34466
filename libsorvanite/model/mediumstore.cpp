#include "model/medium.h"
#include "model/cachedstatement.h"
#include "model/currentuser.h"
#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "min/minmodel.h"
#include "model/sqlsupport_p.h"

#include <vservererror.h>
#include <vsqldatabase.h>
#include <vsqltext.h>
#include <vstoreattempt.h>
#include <vtransactionscope.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QPointer>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlQuery>

#include <memory>

namespace {

// The statements of every store, made once from the rows' columns.
const QString& insertMaterialStatement()
{
    static const QString statement = MediumColumns::core().insertStatement();
    return statement;
}

const QString& updateMaterialStatement()
{
    static const QString statement = MediumColumns::core().updateStatement();
    return statement;
}

const QString& insertOwnershipStatement()
{
    static const QString statement = MediumColumns::ownership().insertStatement();
    return statement;
}

// The same row, written only while the users table still gives the user's
// id to the login: otherwise the id is 0, which the users key refuses. A
// look-up within the values costs the server less than an INSERT ... SELECT.
const QString& insertOwnershipOfKnownUserStatement()
{
    static const QString statement = [] {
        const MediumColumns& ownership = MediumColumns::ownership();
        return QStringLiteral("INSERT INTO %1 (materialsId, usersId, %2) VALUES (:materialsId, IFNULL((SELECT id FROM "
                              "sorvanite_users WHERE id=:usersId AND userName=:userName), 0), %3)")
            .arg(ownership.table(), ownership.names(), ownership.names(QStringLiteral(":")));
    }();
    return statement;
}

bool plainStatements(const QSqlDatabase& db)
{
    return db.driver() && db.driver()->dbmsType() == QSqlDriver::MySqlServer;
}

// A row's fields as a statement's values, by their placeholders.
VSqlText::Values valuesOf(const QList<RowField>& fields)
{
    VSqlText::Values values;
    values.reserve(fields.size());
    for (const RowField& field : fields)
        values.append(qMakePair(field.column, field.value));
    return values;
}

// The users row whose id an ownership row of the open transaction was
// written under, once the users table gave that id to the login: the row's
// key holds that users row locked until the transaction ends, so the login
// keeps it, and the later rows of the transaction need not ask again.
thread_local quint64 userCheckedIn = 0;
thread_local unsigned int userChecked = 0;

bool userCheckedInThisTransaction(unsigned int usersId)
{
    const quint64 open = VTransactionScope::openSerial();
    return open != 0 && open == userCheckedIn && usersId == userChecked;
}

void noteUserChecked(unsigned int usersId)
{
    userCheckedIn = VTransactionScope::openSerial();
    userChecked = usersId;
}

// The ownership row of a known user, with its statement: written only while
// the users table gives the id to the login (insertOwnershipOfKnownUserStatement()),
// unless a row of this transaction has made sure of that already.
QPair<QString, VSqlText::Values> ownershipOfKnownUser(const QVariant& materialsId, unsigned int usersId,
                                                      const QSqlDatabase& db, const MediumValues& values)
{
    VSqlText::Values row = valuesOf(MediumColumns::ownership().fields(values));
    row << qMakePair(QStringLiteral("materialsId"), materialsId)
        << qMakePair(QStringLiteral("usersId"), QVariant(usersId));
    if (userCheckedInThisTransaction(usersId))
        return qMakePair(insertOwnershipStatement(), row);
    row << qMakePair(QStringLiteral("userName"), QVariant(db.userName()));
    return qMakePair(insertOwnershipOfKnownUserStatement(), row);
}

const QString& updateOwnershipStatement()
{
    static const QString statement = MediumColumns::ownership().updateStatement();
    return statement;
}

const char* const FindOwnership =
    "SELECT id FROM sorvanite_userownmaterials WHERE materialsId=:materialsId AND usersId=:usersId";

void bindOwnership(CachedStatement& statement, unsigned int materialsId, unsigned int usersId,
                   const MediumValues& values)
{
    statement.bindValue(QStringLiteral(":materialsId"), materialsId);
    statement.bindValue(QStringLiteral(":usersId"), usersId);
    for (const RowField& field : MediumColumns::ownership().fields(values))
        statement.bindValue(QLatin1Char(':') + field.column, field.value);
}

} // namespace

// One try of a medium's store, step by step:
//
//   core row (insert or update) -> current user -> new row's id -> ownership row
//     -> persons -> MINs -> keywords -> files -> child media
//
// The attempt around it (VStoreAttempt) owns the transaction, runs the try
// again when it lost against another writer and tells the failures.
class MediumStoreTry
{
    Q_DECLARE_TR_FUNCTIONS(Medium)

public:
    MediumStoreTry(Medium* medium, VStoreAttempt& attempt, bool addOwnership)
        : m(medium)
        , attempt(attempt)
        , addOwnership(addOwnership)
        , idAtCall(medium->m_id)
    {
    }

    bool run();

private:
    bool writeMaterialRow();
    bool mergeMaterialRow(const QList<RowField>& fields);
    bool lookUpCurrentUser();
    QString noUserText();
    bool takeNewRowId();
    bool storeOwnership(bool insertWhenMissing);
    bool insertOwnership(unsigned int user);
    bool insertNewOwnership();
    bool storeRelated();
    void knowEmptyLists(bool keywords, bool files);
    bool conflict(const QString& key);
    bool removed();
    bool sqlFailure(const QSqlQuery& failed);
    bool sqlFailure(const QSqlError& failure);
    bool tooLarge(const QList<RowField>& fields, qint64 bytes, qint64 limit);

    Medium* const m;
    VStoreAttempt& attempt;
    const bool addOwnership;
    const unsigned int idAtCall;
    unsigned int insertedId = 0;
    unsigned int currentUser = 0;
    // The user whose ownership row went with the new core row.
    unsigned int ownedBy = 0;
    bool knownRefused = false;
    std::unique_ptr<QSqlQuery> users;
};

bool Medium::store(bool addOwnership, bool useTransaction)
{
    return storeRows(addOwnership, useTransaction, OwnRowStep(), false);
}

// Whatever the store must ask the user is asked before its transaction
// opens: a question never holds rows on the server.
bool Medium::storeRows(bool addOwnership, bool useTransaction, const OwnRowStep& ownRow, bool rollBackFailedCommit)
{
    // Texts of the plug-in's own row stay in the medium type's translation
    // context.
    const char* context = ownRow ? metaObject()->className() : "Medium";
    // A medium left incomplete is refused by the keys of its rows; one the
    // server could not complete is not stored at all, nor is one that its own
    // editor saves: the user completes it there.
    const int failedLookUps = m_failedLookUps;
    if (!prepare()) {
        // A key the server could not look up is no missing one.
        if (m_failedLookUps != failedLookUps) {
            tellStoreError(lookUpFailureText());
            return false;
        }
        if (VSqlDatabase::serverUnreachable()) {
            tellStoreError(VSqlDatabase::serverUnreachableText());
            return false;
        }
        const QString missing = m_savedByEditor ? missingKeyText() : QString();
        if (!missing.isEmpty()) {
            tellStoreError(missing);
            return false;
        }
    }
    // The editor that completes an untitled medium may have been cancelled:
    // a row without a title is nothing the user asked for.
    if (m_values.title.trimmed().isEmpty()) {
        tellStoreError(tr("Could not store medium! It has no title."));
        return false;
    }
    // New child media are completed now too: their store within this one
    // fails when one stays incomplete, and it would ask inside the transaction.
    // Only a child model made already has any: a track makes its own when
    // asked, which for each track of a disc cost more than its rows.
    if (MediaModel* children = Medium::childs()) {
        for (int row = 0; row < children->rowCount(); ++row) {
            Medium* child = children->mediumFromIndex(children->index(row, 0));
            const int childFailed = child ? child->failedLookUps() : 0;
            if (child && child->id() == 0 && !child->markForRemovel() && !child->prepare()) {
                if (child->failedLookUps() != childFailed)
                    tellStoreError(child->lookUpFailureText());
                else
                    tellStoreError(VSqlDatabase::serverUnreachable() ? VSqlDatabase::serverUnreachableText()
                                                                      : tr("Could not store child model!"));
                return false;
            }
        }
    }
    VStoreAttempt attempt([this](const QString& message) { tellStoreError(message); }, &m_unsureCommit,
                          [this](const QString& message) { tellInformation(message); },
                          rollBackFailedCommit ? VTransactionScope::RollBackFailedCommit
                                               : VTransactionScope::KeepFailedCommit);
    // What the store hands out goes back when a try is rolled back.
    attempt.setSnapshot([this]() {
        const StoreSnapshot snapshot = storeSnapshot();
        return [this, snapshot]() { restoreStoreSnapshot(snapshot); };
    });
    attempt.setRollbackFailedText(QCoreApplication::translate(context, "Rolling back failed!"))
        .setCommitFailedText(QCoreApplication::translate(context, "Could not store medium! Commit has failed!"))
        .setConnectFailedText(tr("Could not connect to database"))
        .setOwnTransaction(useTransaction);
    return attempt.run([&](VStoreAttempt& a) {
        if (!MediumStoreTry(this, a, addOwnership).run())
            return false;
        return !ownRow || ownRow(a);
    });
}

QString Medium::storedBeforeText(const QStringList& parts)
{
    QString named;
    for (int i = 0; i < parts.size(); ++i) {
        if (i == 0)
            named = parts.at(i);
        else if (i == parts.size() - 1)
            named = tr("%1 and %2").arg(named, parts.at(i));
        else
            named = tr("%1, %2").arg(named, parts.at(i));
    }
    if (!named.isEmpty())
        named[0] = named.at(0).toUpper();
    return tr("%1 had been stored before the medium and stay stored; nothing else of this save was stored.")
        .arg(named);
}

// A failure of the store, told with what the editor stored before it.
void Medium::tellStoreError(const QString& message)
{
    if (m_storedBefore.isEmpty()) {
        tellError(message);
        return;
    }
    const QString failure = message == VStoreAttempt::connectionLostText()
        ? tr("The connection to the database server was lost while the medium was stored. The server discards an "
             "unfinished store, so the medium was not stored.")
        : message;
    tellError(failure + QLatin1Char('\n') + storedBeforeText(m_storedBefore));
}

bool MediumStoreTry::run()
{
    VSqlDatabase& db = attempt.db();
    // A closed connection reports no transactions, so ask the driver now.
    m->m_transactions = db.driver() && db.driver()->hasFeature(QSqlDriver::Transactions);
    m->m_insertedInTransaction = 0;
    users = std::make_unique<QSqlQuery>(db);

    if (!writeMaterialRow())
        return false;
    // A row that this store's insert created has no ownership row yet;
    // every other store looks its user up at once.
    if (insertedId == 0 && !lookUpCurrentUser())
        return false;
    if (idAtCall == 0) {
        if (!takeNewRowId())
            return false;
        if (!(insertedId != 0 ? insertNewOwnership() : storeOwnership(true)))
            return false;
    } else if (!storeOwnership(addOwnership)) {
        return false;
    }
    return storeRelated();
}

// Nothing of the store is written when another user changed the same field.
bool MediumStoreTry::conflict(const QString& key)
{
    RowField field;
    field.key = key;
    return attempt.fail(m->conflictText(field));
}

// A medium another user removed stays removed: nothing of this store is
// written, and the user keeps the input.
bool MediumStoreTry::removed()
{
    if (!m->m_storedBefore.isEmpty())
        return attempt.fail(tr("Could not store \"%1\": it no longer exists in the catalogue; another user has "
                               "removed it since it was loaded here.")
                                .arg(m->m_values.title));
    return attempt.fail(tr("Could not store \"%1\": it no longer exists in the catalogue; another user has removed "
                           "it since it was loaded here. Nothing of this save was stored.")
                            .arg(m->m_values.title));
}

void MediumStoreTry::knowEmptyLists(bool keywords, bool files)
{
    QPointer<Medium> self(m);
    VTransactionScope::whenCommitted([self, keywords, files]() {
        if (!self)
            return;
        if (keywords && self->m_pendingKeywordLoads == 0) {
            self->m_storedKeywords.clear();
            self->m_storedKeywordsKnown = true;
        }
        if (files && self->m_pendingFileLoads == 0) {
            self->m_storedFiles.clear();
            self->m_storedFilesKnown = true;
        }
    });
}

bool MediumStoreTry::sqlFailure(const QSqlQuery& failed)
{
    return sqlFailure(failed.lastError());
}

bool MediumStoreTry::sqlFailure(const QSqlError& failure)
{
    // A key that names no catalogue entry is told by its field.
    const QString refused = m->refusedKeyText(failure);
    if (!refused.isEmpty())
        return attempt.fail(refused);
    // The server's own words, never the statement: the user cannot act on SQL.
    const QString told = failure.text().trimmed();
    return attempt.fail(told.isEmpty() ? tr("Error while storing medium!")
                                       : tr("Error while storing medium!\n%1").arg(told));
}

// A new row goes as one plain statement where the session takes it: a
// prepared one costs two exchanges per run, as the client library resets it
// on the server first. Where its text (values as hexadecimal, twice their
// size) exceeds the session's packet limit, it is bound; the bound
// statements are kept prepared on the connection.
bool MediumStoreTry::writeMaterialRow()
{
    const bool inserting = m->m_id == 0;
    m->keepLoadedBaseline();
    const QList<RowField> fields = m->coreFields(true);
    // A key that only a failed look-up gave is never sent.
    if (m->keysPending())
        return attempt.fail(m->lookUpFailureText());
    if (!inserting && m->m_coreBaseline.isKnown())
        return mergeMaterialRow(fields);
    // A new row, or one whose stored state this medium never read: every
    // field as it stands.
    VSqlDatabase& db = attempt.db();
    const VSqlText::Values values = valuesOf(fields);
    qint64 limit = 0;
    if (plainStatements(db)) {
        QSqlError failure;
        limit = VSqlText::packetLimit(db, &failure);
        if (limit == 0)
            return sqlFailure(failure);
    }
    QStringList plain;
    unsigned int known = 0;
    if (inserting && limit > 0) {
        plain << VSqlText::plain(insertMaterialStatement(), values);
        // A new medium of a known login sends its ownership row along: the
        // server runs it after the core row, in the same exchange.
        known = idAtCall != 0 || plain.first().isEmpty() ? 0u : CurrentUser::knownId(db);
        if (known != 0) {
            const auto ownership =
                ownershipOfKnownUser(QVariant::fromValue(VSqlText::LastInsertId()), known, db, m->m_values);
            plain << VSqlText::plain(ownership.first, ownership.second);
        }
        plain.removeAll(QString());
    }
    const qint64 plainBytes = plain.isEmpty() ? -1 : plain.join(QStringLiteral("; ")).toUtf8().size();
    const qint64 boundBytes = VSqlText::boundSize(values);
    const VSqlText::Form form = VSqlText::form(plainBytes, boundBytes, limit);
    if (form == VSqlText::Form::TooLarge)
        return tooLarge(fields, boundBytes, limit);
    VSqlText::Exchange exchange(db);
    std::unique_ptr<CachedStatement> bound;
    if (form == VSqlText::Form::Plain) {
        if (!exchange.exec(plain))
            return sqlFailure(exchange.query());
    } else {
        known = 0;
        bound = std::make_unique<CachedStatement>(db, inserting ? insertMaterialStatement() : updateMaterialStatement());
        for (const RowField& field : fields)
            bound->bindValue(QLatin1Char(':') + field.column, field.value);
        if (!inserting)
            bound->bindValue(QStringLiteral(":id"), m->m_id);
        if (!bound->exec())
            return sqlFailure(bound->query());
    }
    QSqlQuery& row = bound ? bound->query() : exchange.query();
    // No row changed: the values were stored already, or the row is gone.
    if (!inserting && row.numRowsAffected() == 0) {
        CachedStatement there(db, QStringLiteral("SELECT id FROM sorvanite_materials WHERE id=:id FOR UPDATE"));
        there.bindValue(QStringLiteral(":id"), m->m_id);
        if (!there.exec())
            return sqlFailure(there.query());
        if (!there.query().first())
            return removed();
    }
    // Equal media need not be one row: a row found again by its values may
    // be another user's, stored at the same moment.
    if (inserting) {
        insertedId = row.lastInsertId().toUInt();
        if (VTransactionScope::openOnThisThread())
            m->m_insertedInTransaction = insertedId;
    }
    if (known != 0 && plain.size() == 2) {
        // A users row the login lost is refused by its key: the ownership
        // row is then written after a fresh look-up.
        if (exchange.next()) {
            ownedBy = known;
            noteUserChecked(known);
        } else if (VServerError::is(exchange.query().lastError(), VServerError::ER_NO_REFERENCED_ROW_2))
            knownRefused = true;
        else
            return sqlFailure(exchange.query());
    }
    // Once committed, the row is one that others may refer to.
    QPointer<Medium> self(m);
    VTransactionScope::whenCommitted([self, fields]() {
        if (!self)
            return;
        self->m_coreBaseline = RowBaseline::written(fields);
        self->m_insertedInTransaction = 0;
    });
    return true;
}

// Values the server cannot take in one statement, told with their size and
// the server's limit: a connection the server would close on them is not
// lost, and nothing of them is sent.
bool MediumStoreTry::tooLarge(const QList<RowField>& fields, qint64 bytes, qint64 limit)
{
    int largest = 0;
    for (int i = 1; i < fields.size(); ++i) {
        if (VSqlText::bytesOf(fields.at(i).value) > VSqlText::bytesOf(fields.at(largest).value))
            largest = i;
    }
    VSqlText::noteTooLarge(attempt.db());
    const QLocale locale;
    const QString field = fields.isEmpty() ? QString() : m->fieldLabel(fields.at(largest));
    const QString fieldSize =
        locale.formattedDataSize(fields.isEmpty() ? 0 : VSqlText::bytesOf(fields.at(largest).value));
    if (!m->m_storedBefore.isEmpty())
        return attempt.fail(tr("Could not store \"%1\": it is %2 large, more than the %3 that the database server "
                               "takes in one statement (its max_allowed_packet); the largest of its fields is \"%4\" "
                               "with %5. Make it smaller, or have the server's administrator raise the limit and then Save again: "
                               "the program need not be restarted.")
                                .arg(m->m_values.title, locale.formattedDataSize(bytes),
                                     locale.formattedDataSize(limit), field, fieldSize));
    return attempt.fail(tr("Could not store \"%1\": it is %2 large, more than the %3 that the database server takes "
                           "in one statement (its max_allowed_packet); the largest of its fields is \"%4\" with %5. "
                           "Nothing of this save was stored; make it smaller, or have the server's administrator "
                           "raise the limit and then Save again: the program need not be restarted.")
                            .arg(m->m_values.title, locale.formattedDataSize(bytes), locale.formattedDataSize(limit),
                                 field, fieldSize));
}

// Writes what this user changed since the medium was read; what another user
// stored meanwhile stays, and the medium takes it once the store is committed.
bool MediumStoreTry::mergeMaterialRow(const QList<RowField>& fields)
{
    auto row = std::make_shared<StoredRow>(attempt.db(), QStringLiteral("sorvanite_materials"), QStringLiteral("id"),
                                           m->m_id, fields);
    if (!row->read())
        return sqlFailure(row->failed());
    if (!row->exists())
        return removed();
    if (!row->merge(m->m_coreBaseline))
        return attempt.fail(m->conflictText(fields.at(row->conflict())));
    if (plainStatements(attempt.db())) {
        QSqlError failure;
        const qint64 limit = VSqlText::packetLimit(attempt.db(), &failure);
        if (limit == 0)
            return sqlFailure(failure);
        const qint64 bytes = VSqlText::boundSize(valuesOf(row->toWrite()));
        if (VSqlText::form(-1, bytes, limit) == VSqlText::Form::TooLarge)
            return tooLarge(row->toWrite(), bytes, limit);
    }
    if (!row->write())
        return sqlFailure(row->failed());
    QList<QPair<int, QVariant>> adopted;
    for (int field : row->adopted())
        adopted << qMakePair(field, row->storedValue(field));
    QPointer<Medium> self(m);
    VTransactionScope::whenCommitted([self, row, adopted]() {
        if (!self)
            return;
        for (const auto& field : adopted)
            self->adoptCoreField(MediumColumns::core().columns().at(field.first), field.second);
        self->m_coreBaseline = row->baselineAfter(self->coreFields(false));
    });
    return true;
}

// The user the login stands for. A look-up that failed is told as the
// server's failure; a login the catalogue has no user for, with why.
bool MediumStoreTry::lookUpCurrentUser()
{
    currentUser = CurrentUser::id(attempt.db(), *users);
    if (currentUser != 0)
        return true;
    if (users->lastError().isValid())
        return sqlFailure(*users);
    return attempt.fail(noUserText());
}

// The store's message for a login without a user, with why there is none.
QString MediumStoreTry::noUserText()
{
    const QString login = attempt.db().userName();
    // The users table's own limit, as this catalogue was made.
    QSqlQuery column(attempt.db());
    const int longest = column.exec(QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS "
                                                   "WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME='sorvanite_users' "
                                                   "AND COLUMN_NAME='userName'"))
            && column.next()
        ? column.value(0).toInt()
        : 0;
    const QString why = longest > 0 && login.size() > longest
        ? tr("The login %1 has %2 characters; the catalogue's users hold login names of at most %3, so no user of "
             "the catalogue stands for it. Sign in with a shorter login.")
              .arg(login)
              .arg(login.size())
              .arg(longest)
        : tr("The catalogue has no user for the login %1. Create your user with Edit > Setup Wizard..., then save "
             "again.")
              .arg(login);
    return tr("Error while storing medium!\n%1").arg(why);
}

bool MediumStoreTry::takeNewRowId()
{
    unsigned int largest = insertedId;
    if (largest == 0) {
        QSqlQuery query(attempt.db());
        query.prepare(QStringLiteral("SELECT id FROM sorvanite_materials WHERE materialtypesId=:materialtypesId AND "
                                     "manufacturersId=:manufacturersId AND genresId=:genresId AND title=:title"));
        query.bindValue(QStringLiteral(":materialtypesId"), m->type());
        query.bindValue(QStringLiteral(":manufacturersId"), m->m_values.keys.manufacturer);
        query.bindValue(QStringLiteral(":genresId"), m->m_values.keys.genre);
        query.bindValue(QStringLiteral(":title"), boundText(m->m_values.title));
        if (query.exec()) {
            while (query.next())
                largest = qMax(largest, query.value(0).toUInt());
        }
    }
    if (largest == 0)
        return attempt.fail(tr("Error while storing medium!\nCould not set id!"));
    m->setId(largest);
    return true;
}

bool MediumStoreTry::insertOwnership(unsigned int user)
{
    CachedStatement insert(attempt.db(), insertOwnershipStatement());
    bindOwnership(insert, m->m_id, user, m->m_values);
    if (!insert.exec())
        return sqlFailure(insert.query());
    m->setUser(user);
    return true;
}

// Never a second ownership row for the same user: a row may exist already
// when prepare() found a stored medium or a nested editor stored it.
bool MediumStoreTry::storeOwnership(bool insertWhenMissing)
{
    bool found = false;
    {
        CachedStatement lookup(attempt.db(), QLatin1String(FindOwnership));
        lookup.bindValue(QStringLiteral(":materialsId"), m->m_id);
        lookup.bindValue(QStringLiteral(":usersId"), currentUser);
        // A failed look-up is no missing row: inserting then could write a
        // second row, or write outside an ended transaction.
        if (!lookup.exec())
            return sqlFailure(lookup.query());
        found = lookup.query().first();
    }
    if (!found)
        return insertWhenMissing ? insertOwnership(currentUser) : true;
    CachedStatement update(attempt.db(), updateOwnershipStatement());
    bindOwnership(update, m->m_id, currentUser, m->m_values);
    if (!update.exec())
        return sqlFailure(update.query());
    // A medium that had no row is the current user's once stored, whether
    // its ownership row was new or found.
    if (idAtCall == 0)
        m->setUser(currentUser);
    return true;
}

// The user's id from an earlier look-up on this session serves while the
// users table still gives it to the login, which the insert itself checks;
// otherwise the user is looked up now.
bool MediumStoreTry::insertNewOwnership()
{
    if (ownedBy != 0) {
        currentUser = ownedBy;
        m->setUser(currentUser);
        return true;
    }
    VSqlDatabase& db = attempt.db();
    const unsigned int known = knownRefused ? 0u : CurrentUser::knownId(db);
    if (known != 0) {
        const auto ownership = ownershipOfKnownUser(m->m_id, known, db, m->m_values);
        const QString plain = plainStatements(db) ? VSqlText::plain(ownership.first, ownership.second) : QString();
        QSqlQuery text(db);
        std::unique_ptr<CachedStatement> prepared;
        QSqlQuery* ran = &text;
        bool stored = false;
        if (!plain.isEmpty()) {
            stored = text.exec(plain);
        } else {
            prepared = std::make_unique<CachedStatement>(db, ownership.first);
            for (const auto& value : ownership.second)
                prepared->bindValue(QLatin1Char(':') + value.first, value.second);
            stored = prepared->exec();
            ran = &prepared->query();
        }
        if (stored) {
            noteUserChecked(known);
            currentUser = known;
            m->setUser(currentUser);
            return true;
        }
        if (!VServerError::is(ran->lastError(), VServerError::ER_NO_REFERENCED_ROW_2))
            return sqlFailure(*ran);
    }
    if (!lookUpCurrentUser())
        return false;
    return insertOwnership(currentUser);
}

bool MediumStoreTry::storeRelated()
{
    const bool newRow = insertedId != 0;
    const VSqlDatabase& db = attempt.db();
    if (MaterialPersonsModel* persons = m->m_materialPersons) {
        if (!persons->store(db, m->m_id)) {
            return persons->storeConflict() ? conflict(QStringLiteral("persons"))
                                            : attempt.fail(QString(), tr("Could not store material person model!"));
        }
    }
    if (MINModel* mins = m->m_mins) {
        if (!mins->store(db, m->m_id)) {
            return mins->storeConflict() ? conflict(QStringLiteral("min"))
                                         : attempt.fail(QString(), tr("Could not store MINs!\n%1").arg(mins->storeError()));
        }
    }
    // Link rows name their medium: a row this store created has none to
    // remove, so an empty list has nothing to write, and is what is stored.
    if (newRow && m->m_keywords.isEmpty())
        knowEmptyLists(true, false);
    else if (!m->storeKeywords(db))
        return attempt.fail(QString(), tr("Could not store keywords!"));
    if (newRow && m->m_files.isEmpty())
        knowEmptyLists(false, true);
    else if (!m->storeFiles(db))
        return attempt.fail(QString(), tr("Could not store files!"));
    if (MediaModel* children = m->Medium::childs()) {
        if (!children->store(db, m)) {
            if (Medium* child = children->storeConflict()) {
                RowField field;
                field.label = QStringLiteral("%1: %2").arg(child->name(), child->title());
                return attempt.fail(m->conflictText(field));
            }
            return attempt.fail(QString(), tr("Could not store child model!"));
        }
    }
    return true;
}

bool Medium::storeChild(const QSqlDatabase& db, Medium* parent)
{
    m_linkMadeByStore = false;
    if (!parent || parent->id() == 0 || m_id == 0)
        return false;
    if (!m_markForRemovel) {
        if (m_materialHasMaterialsId != 0)
            return true;
        // Two rows this transaction inserted cannot be linked yet: nobody
        // else sees them before the commit, and this child links once.
        const bool bothNew = VTransactionScope::openOnThisThread() && parent->m_insertedInTransaction == parent->id()
            && m_insertedInTransaction == m_id;
        if (bothNew) {
            CachedStatement link(db, QStringLiteral("INSERT INTO sorvanite_materialhasmaterials (materialsId, "
                                                    "hasMaterialsId) VALUES (:materialsId, :hasMaterialsId)"));
            link.bindValue(QStringLiteral(":materialsId"), parent->id());
            link.bindValue(QStringLiteral(":hasMaterialsId"), m_id);
            if (!link.exec())
                return false;
            m_materialHasMaterialsId = link.query().lastInsertId().toUInt();
            m_linkMadeByStore = m_materialHasMaterialsId != 0;
            return m_linkMadeByStore;
        }
        // Kept prepared on the connection: a disc links each of its tracks.
        {
            // Never a second link of the same two media.
            CachedStatement link(db, QStringLiteral("INSERT INTO sorvanite_materialhasmaterials (materialsId, "
                                                    "hasMaterialsId) SELECT :materialsId, :hasMaterialsId FROM DUAL "
                                                    "WHERE NOT EXISTS (SELECT id FROM sorvanite_materialhasmaterials "
                                                    "WHERE materialsId=:parentId AND hasMaterialsId=:childId)"));
            link.bindValue(QStringLiteral(":materialsId"), parent->id());
            link.bindValue(QStringLiteral(":hasMaterialsId"), m_id);
            link.bindValue(QStringLiteral(":parentId"), parent->id());
            link.bindValue(QStringLiteral(":childId"), m_id);
            if (!link.exec())
                return false;
            m_materialHasMaterialsId = link.query().lastInsertId().toUInt();
            m_linkMadeByStore = m_materialHasMaterialsId != 0;
            if (m_linkMadeByStore)
                return true;
        }
        CachedStatement linked(db, QStringLiteral("SELECT id FROM sorvanite_materialhasmaterials WHERE "
                                                  "materialsId=:materialsId AND hasMaterialsId=:hasMaterialsId"));
        linked.bindValue(QStringLiteral(":materialsId"), parent->id());
        linked.bindValue(QStringLiteral(":hasMaterialsId"), m_id);
        if (linked.exec() && linked.query().first())
            m_materialHasMaterialsId = linked.query().value(QStringLiteral("id")).toUInt();
        return m_materialHasMaterialsId != 0;
    }
    QSqlQuery query(db);
    if (m_materialHasMaterialsId == 0)
        return false;
    query.prepare(QStringLiteral("DELETE FROM sorvanite_materialhasmaterials WHERE id=:id"));
    query.bindValue(QStringLiteral(":id"), m_materialHasMaterialsId);
    if (!query.exec())
        return false;
    m_materialHasMaterialsId = 0;
    return true;
}

void Medium::setMIN(QString min, unsigned int typeId)
{
    MediumMIN* added = mins()->addMIN(min, typeId);
    setManufacturerByMIN(added);
    announceChange();
}

void Medium::setMIN(QString min, QString typeName)
{
    MediumMIN* added = mins()->addMIN(min, typeName);
    setManufacturerByMIN(added);
    announceChange();
}

void Medium::setMIN(MINModel* model)
{
    if (m_mins && m_mins != model)
        delete m_mins;
    m_mins = model;
    if (m_mins && m_mins->QObject::parent() != this)
        m_mins->setParent(this);
    announceChange();
}

QString Medium::min(QStringList typeNames) const
{
    if (!m_mins)
        return QString();
    for (const QString& type : typeNames) {
        const QStringList found = m_mins->mins(type);
        if (!found.isEmpty())
            return found.first();
    }
    return QString();
}

QString Medium::min(QString typeName) const
{
    return min(QStringList() << typeName);
}

QList<RowField> Medium::coreFields(bool forStore) const
{
    // A store looks up a type still to be looked up; a load takes it as it is.
    if (forStore)
        type();
    return MediumColumns::core().fields(m_values);
}

QString Medium::fieldLabel(const RowField& field) const
{
    if (!field.label.isEmpty())
        return field.label;
    if (field.key == QLatin1String("image"))
        return tr("Cover image");
    // A medium type names a field its own way (a book's manufacturer is its
    // publisher); a field it does not list keeps the core's name.
    QString label = attrs(field.key).trans;
    if (label.isEmpty())
        label = attrs(field.key, 0).trans;
    return label.isEmpty() ? field.key : label;
}

QString Medium::conflictText(const RowField& field) const
{
    if (!m_storedBefore.isEmpty())
        return tr("Could not store \"%1\": another user has changed the field \"%2\" since it was loaded here; "
                  "reload the medium and enter your changes again.")
            .arg(m_values.title, fieldLabel(field));
    return tr("Could not store \"%1\": another user has changed the field \"%2\" since it was loaded here. Nothing "
              "of this save was stored; reload the medium and enter your changes again.")
        .arg(m_values.title, fieldLabel(field));
}

QString Medium::missingKeyText() const
{
    RowField field;
    if (m_values.keys.manufacturer == 0)
        field.key = QStringLiteral("manufacturer");
    else if (m_values.keys.genre == 0)
        field.key = QStringLiteral("genre");
    else if (m_values.listPriceCurrency == 0)
        field.key = QStringLiteral("listPriceCurrency");
    else if (m_values.owner.boughtPriceCurrency == 0)
        field.label = boughtCurrencyLabel();
    else
        return QString();
    return noCatalogueEntryText(field);
}

QString Medium::boughtCurrencyLabel()
{
    return tr("Currency of the bought price");
}

// The server names the column whose key it refused; the user knows the field.
QString Medium::refusedKeyText(const QSqlError& error) const
{
    if (!VServerError::is(error, VServerError::ER_NO_REFERENCED_ROW_2))
        return QString();
    static const QRegularExpression key(QStringLiteral("FOREIGN KEY \\(`([^`]+)`\\)"));
    const QString column = key.match(error.databaseText()).captured(1);
    RowField field;
    if (column == QLatin1String("boughtPriceCurrenciesId")) {
        field.label = boughtCurrencyLabel();
        return noCatalogueEntryText(field);
    }
    for (const RowField& core : coreFields(false)) {
        if (core.column == column) {
            field.key = core.key;
            return noCatalogueEntryText(field);
        }
    }
    return QString();
}

QString Medium::noCatalogueEntryText(const RowField& field) const
{
    if (!m_storedBefore.isEmpty())
        return tr("Could not store \"%1\": the field \"%2\" holds no entry of the catalogue; choose one and save "
                  "again, or press Cancel.")
            .arg(m_values.title, fieldLabel(field));
    return tr("Could not store \"%1\": the field \"%2\" holds no entry of the catalogue. Nothing of this save was "
              "stored; choose one and save again, or press Cancel.")
        .arg(m_values.title, fieldLabel(field));
}

void Medium::adoptCoreField(const MediumColumn& column, const QVariant& value)
{
    keepLoadedBaseline();
    // A key comes without its name, which is looked up as for a key the user
    // picks.
    if (column.setKey) {
        (this->*column.setKey)(value.toUInt(), true);
        return;
    }
    column.take(m_values, value);
    announceChange();
}
