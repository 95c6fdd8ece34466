#include "model/medium.h"
#include "model/cachedstatement.h"
#include "model/currentuser.h"
#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "min/minmodel.h"
#include "model/sqlsupport_p.h"

#include <vconnectionscope.h>
#include <vsqldatabase.h>
#include <vtransactionscope.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

void bindOwnership(CachedStatement& statement, const Medium* medium, unsigned int usersId)
{
    statement.bindValue(QStringLiteral(":materialsId"), medium->id());
    statement.bindValue(QStringLiteral(":usersId"), usersId);
    statement.bindValue(QStringLiteral(":boughtPrice"), medium->boughtPrice());
    statement.bindValue(QStringLiteral(":boughtPriceCurrenciesId"), medium->boughtPriceCurrency());
    statement.bindValue(QStringLiteral(":evaluation"), medium->evaluation());
    statement.bindValue(QStringLiteral(":wish"), medium->wish());
    statement.bindValue(QStringLiteral(":giftOnly"), medium->giftOnly());
    statement.bindValue(QStringLiteral(":literatureOnly"), medium->literatureOnly());
}

const char* const InsertMaterial =
    "INSERT INTO sorvanite_materials (materialtypesId, manufacturersId, genresId,  title, listPrice, "
    "listPriceCurrenciesId,  description, image)VALUES (:materialtypesId, :manufacturersId, :genresId, "
    "\t      :title, :listPrice, :listPriceCurrenciesId,         :description, :image)";
const char* const UpdateMaterial =
    "UPDATE sorvanite_materials SET materialtypesId=:materialtypesId, manufacturersId=:manufacturersId, "
    "genresId=:genresId, title=:title, listPrice=:listPrice, listPriceCurrenciesId=:listPriceCurrenciesId, "
    "description=:description, image=:image WHERE id=:id";
const char* const InsertOwnership =
    "INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice,  boughtPriceCurrenciesId, "
    "evaluation, wish, giftOnly, literatureOnly) VALUES(:materialsId, :usersId, :boughtPrice, "
    ":boughtPriceCurrenciesId,  :evaluation, :wish, :giftOnly, :literatureOnly)";
// The same row, written only while the users table still gives the user's
// id to the login.
const char* const InsertOwnershipOfKnownUser =
    "INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, boughtPriceCurrenciesId, "
    "evaluation, wish, giftOnly, literatureOnly) SELECT :materialsId, id, :boughtPrice, :boughtPriceCurrenciesId, "
    ":evaluation, :wish, :giftOnly, :literatureOnly FROM sorvanite_users WHERE id=:usersId AND userName=:userName";
const char* const UpdateOwnership =
    "UPDATE sorvanite_userownmaterials SET boughtPrice=:boughtPrice, boughtPriceCurrenciesId=:boughtPriceCurrenciesId,  "
    "evaluation=:evaluation, wish=:wish, giftOnly=:giftOnly, literatureOnly=:literatureOnly "
    "WHERE materialsId=:materialsId AND usersId=:usersId";
const char* const FindOwnership =
    "SELECT id FROM sorvanite_userownmaterials WHERE materialsId=:materialsId AND usersId=:usersId";

} // namespace

bool Medium::store(bool addOwnership, bool useTransaction)
{
    // Another writer can make the transaction lose (a deadlock, a cluster's
    // certification conflict, a lock wait timeout): the store then runs
    // again as a whole from what the medium was before it.
    return VTransactionScope::retried([&](bool lastTry, bool& again) {
        const unsigned int idAtCall = m_id;
        const StoreSnapshot snapshot = storeSnapshot();
        prepare();
        // The editor that completes an untitled medium may have been cancelled:
        // a row without a title is nothing the user asked for.
        if (m_title.trimmed().isEmpty()) {
            emit error(tr("Could not store medium! It has no title."));
            return false;
        }

        VConnectionScope connection;
        if (!connection.isOpen()) {
            emit error(tr("Could not connect to database"));
            return false;
        }
        VSqlDatabase& db = connection.db();
        // A closed connection reports no transactions, so ask the driver now.
        m_transactions = db.driver() && db.driver()->hasFeature(QSqlDriver::Transactions);
        VTransactionScope transaction(db, useTransaction && m_transactions, VTransactionScope::KeepFailedCommit);

        // Undoes what this store wrote, and what it gave the medium with it;
        // reports nothing when the store is to run again.
        auto abandon = [&](const QString& sqlMessage, const QString& stepMessage) {
            const bool hadTransaction = transaction.active();
            const bool rolledBack = transaction.rollback();
            if (hadTransaction)
                restoreStoreSnapshot(snapshot);
            connection.release();
            if (transaction.metConcurrentWriter() && !lastTry) {
                again = true;
                return false;
            }
            if (!hadTransaction && VTransactionScope::failureWillBeRepeated())
                return false;
            if (!sqlMessage.isEmpty())
                emit error(sqlMessage);
            if (!rolledBack)
                emit error(tr("Rolling back failed!"));
            if (!stepMessage.isEmpty())
                emit error(stepMessage);
            return false;
        };
        auto sqlFailure = [&](const QSqlQuery& failed) {
            return abandon(tr("Error while storing medium!\n%1\n%2").arg(failed.lastQuery(), failed.lastError().text()),
                           QString());
        };

        // The statements of every store are kept prepared on the connection.
        const bool inserting = m_id == 0;
        unsigned int insertedId = 0;
        {
            CachedStatement row(db, QLatin1String(inserting ? InsertMaterial : UpdateMaterial));
            row.bindValue(QStringLiteral(":materialtypesId"), type());
            row.bindValue(QStringLiteral(":manufacturersId"), m_manufacturer);
            row.bindValue(QStringLiteral(":genresId"), m_genre);
            row.bindValue(QStringLiteral(":title"), boundText(m_title));
            row.bindValue(QStringLiteral(":listPrice"), m_listPrice);
            row.bindValue(QStringLiteral(":listPriceCurrenciesId"), m_listPriceCurrency);
            row.bindValue(QStringLiteral(":description"), boundText(m_description));
            QByteArray image = imageToByteArray();
            if (image.isNull())
                image = QByteArray("");
            row.bindValue(QStringLiteral(":image"), image);
            if (m_id != 0)
                row.bindValue(QStringLiteral(":id"), m_id);
            if (!row.exec())
                return sqlFailure(row.query());
            // Equal media need not be one row: a row found again by its values may
            // be another user's, stored at the same moment.
            if (inserting)
                insertedId = row.query().lastInsertId().toUInt();
        }

        QSqlQuery users(db);
        unsigned int currentUser = 0;
        auto lookUpUser = [&]() {
            currentUser = CurrentUser::id(db, users);
            return currentUser != 0;
        };
        // A row that this store's insert created has no ownership row yet;
        // every other store looks its user up at once.
        const bool newRow = insertedId != 0;
        if (!newRow && !lookUpUser())
            return sqlFailure(users);

        auto insertOwnership = [&]() {
            CachedStatement insert(db, QLatin1String(InsertOwnership));
            bindOwnership(insert, this, currentUser);
            if (!insert.exec())
                return sqlFailure(insert.query());
            setUser(currentUser);
            return true;
        };
        // Never a second ownership row for the same user: a row may exist
        // already when prepare() found a stored medium or a nested editor
        // stored it.
        auto storeOwnership = [&](bool insertWhenMissing) {
            bool found = false;
            {
                CachedStatement lookup(db, QLatin1String(FindOwnership));
                lookup.bindValue(QStringLiteral(":materialsId"), m_id);
                lookup.bindValue(QStringLiteral(":usersId"), currentUser);
                // A failed look-up is no missing row: inserting then could
                // write a second row, or write outside an ended transaction.
                if (!lookup.exec())
                    return sqlFailure(lookup.query());
                found = lookup.query().first();
            }
            if (found) {
                CachedStatement update(db, QLatin1String(UpdateOwnership));
                bindOwnership(update, this, currentUser);
                if (!update.exec())
                    return sqlFailure(update.query());
                // A medium that had no row is the current user's once stored,
                // whether its ownership row was new or found.
                if (idAtCall == 0)
                    setUser(currentUser);
                return true;
            }
            if (!insertWhenMissing)
                return true;
            return insertOwnership();
        };
        // The user's id from an earlier look-up on this session serves while
        // the users table still gives it to the login, which the insert
        // itself checks; otherwise the user is looked up now.
        auto insertNewOwnership = [&]() {
            const unsigned int known = CurrentUser::knownId(db);
            if (known != 0) {
                CachedStatement insert(db, QLatin1String(InsertOwnershipOfKnownUser));
                bindOwnership(insert, this, known);
                insert.bindValue(QStringLiteral(":userName"), db.userName());
                if (!insert.exec())
                    return sqlFailure(insert.query());
                if (insert.query().numRowsAffected() == 1) {
                    currentUser = known;
                    setUser(currentUser);
                    return true;
                }
            }
            if (!lookUpUser())
                return sqlFailure(users);
            return insertOwnership();
        };

        if (idAtCall == 0) {
            unsigned int largest = insertedId;
            if (largest == 0) {
                QSqlQuery query(db);
                query.prepare(QStringLiteral(
                    "SELECT id FROM sorvanite_materials WHERE materialtypesId=:materialtypesId AND "
                    "manufacturersId=:manufacturersId AND genresId=:genresId AND title=:title"));
                query.bindValue(QStringLiteral(":materialtypesId"), type());
                query.bindValue(QStringLiteral(":manufacturersId"), m_manufacturer);
                query.bindValue(QStringLiteral(":genresId"), m_genre);
                query.bindValue(QStringLiteral(":title"), boundText(m_title));
                if (query.exec()) {
                    while (query.next())
                        largest = qMax(largest, query.value(0).toUInt());
                }
            }
            if (largest == 0)
                return abandon(tr("Error while storing medium!\nCould not set id!"), QString());
            setId(largest);
            if (!(newRow ? insertNewOwnership() : storeOwnership(true)))
                return false;
        } else if (!storeOwnership(addOwnership)) {
            return false;
        }

        auto relatedFailure = [&](const QString& message) { return abandon(QString(), message); };
        if (m_materialPersons && !m_materialPersons->store(m_id))
            return relatedFailure(tr("Could not store material person model!"));
        if (m_mins && !m_mins->store(m_id))
            return relatedFailure(tr("Could not store MINs!\n%1").arg(m_mins->storeError()));
        // Link rows name their medium: a row this store created has none to
        // remove, so an empty list has nothing to write.
        if (!(newRow && m_keywords.isEmpty()) && !storeKeywords())
            return relatedFailure(tr("Could not store keywords!"));
        if (!(newRow && m_files.isEmpty()) && !storeFiles())
            return relatedFailure(tr("Could not store files!"));
        if (MediaModel* children = childs()) {
            if (!children->store(this))
                return relatedFailure(tr("Could not store child model!"));
        }

        // A failed commit is reported and left as it is, unless the server gave
        // the transaction up for another writer.
        if (!transaction.commit()) {
            if (transaction.metConcurrentWriter()) {
                restoreStoreSnapshot(snapshot);
                if (!lastTry) {
                    again = true;
                    return false;
                }
            }
            connection.release();
            emit error(tr("Could not store medium! Commit has failed!"));
            return false;
        }
        connection.release();
        return true;
    });
}

bool Medium::storeChild(Medium* parent)
{
    if (!parent || parent->id() == 0 || m_id == 0)
        return false;
    const VSqlDatabase db = VSqlDatabase::database();
    if (!m_markForRemovel) {
        if (m_materialHasMaterialsId != 0)
            return true;
        // Kept prepared on the connection: a disc links each of its tracks.
        {
            CachedStatement link(db, QStringLiteral("INSERT INTO sorvanite_materialhasmaterials (materialsId, "
                                                    "hasMaterialsId) VALUES(:materialsId, :hasMaterialsId)"));
            link.bindValue(QStringLiteral(":materialsId"), parent->id());
            link.bindValue(QStringLiteral(":hasMaterialsId"), m_id);
            if (!link.exec())
                return false;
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
    MediumMIN* added = m_mins ? m_mins->addMIN(min, typeId) : nullptr;
    setManufacturerByMIN(added);
    emit changed(this);
}

void Medium::setMIN(QString min, QString typeName)
{
    MediumMIN* added = m_mins ? m_mins->addMIN(min, typeName) : nullptr;
    setManufacturerByMIN(added);
    emit changed(this);
}

void Medium::setMIN(MINModel* model)
{
    if (m_mins && m_mins != model)
        delete m_mins;
    m_mins = model;
    if (m_mins && m_mins->QObject::parent() != this)
        m_mins->setParent(this);
    emit changed(this);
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
