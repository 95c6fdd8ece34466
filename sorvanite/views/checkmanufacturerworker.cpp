/*
 * Works out number prefixes for each pair of manufacturer and type, stores them and submits them
 * to the manufacturer server. runChecks() reads the lists and numbers and hands the resulting
 * prefixes to storePrefixes(), which changes the table and notes new ranges in m_held. sendData()
 * moves them from m_held to m_inDocument while it builds the document, and httpRequestFinished()
 * takes the answer. Ranges whose submission fails go to the shared unsentRanges, where the next
 * submission for the same catalogue picks them up. Jobs run inside the thread's event loop, so
 * stopping one depends on m_cancel being tested between steps.
 */
#include "views/checkmanufacturerworker.h"

#include "min/manufacturer.h"
#include "min/manufacturermodel.h"
#include "min/manufacturerprefix.h"
#include "min/minvalidator.h"

#include "vsqldatabase.h"
#include "vstoreattempt.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace {

// Fills %1 in the statements, so "%1_mintypes" becomes "sorvanite_mintypes".
const QString tablePrefix = QStringLiteral("sorvanite");

// The per-manufacturer lines stand under the manufacturer's own line.
QString indented(const QString& text)
{
    return QString(34, QLatin1Char(' ')) + text;
}

// Names are made from the time to the millisecond but without seconds, so
// two workers can meet on one; the next free number keeps the form.
QMutex namesMutex;

// The caller must hold namesMutex until the name is registered with addDatabase(); otherwise two
// workers could both find the same name free.
QString freeConnectionName()
{
    const QString prefix = QStringLiteral("CheckManufacturer-");
    // At 14:05 and 123 milliseconds the digits end in 1405123. If that name is taken, 1405124 is
    // tried next.
    qulonglong stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmzzz")).toULongLong();
    while (QSqlDatabase::contains(prefix + QString::number(stamp)))
        ++stamp;
    return prefix + QString::number(stamp);
}

// Ranges whose submission failed on the way, by catalogue: every worker
// lives only for one check, so the next submission, by whichever worker,
// offers them again.
QMutex unsentMutex;
// Shared by all workers and guarded by unsentMutex. It lives in memory only, so it does not
// outlast the program.
QHash<QString, QList<ManufacturerRange>> unsentRanges;

// Manufacturer and type ids mean something only within their own database, so ranges are kept
// apart by it. Host db, port 3306 and database media give "db:3306/media".
QString catalogueKey()
{
    const VSqlDatabase source = VSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection));
    return QStringLiteral("%1:%2/%3").arg(source.hostName()).arg(source.port()).arg(source.databaseName());
}

bool hasUnsent(const QString& catalogue)
{
    QMutexLocker lock(&unsentMutex);
    return !unsentRanges.value(catalogue).isEmpty();
}

// Reads and removes in one locked step, so two workers cannot offer the same ranges. The caller
// has to put back what it fails to submit.
QList<ManufacturerRange> takeUnsent(const QString& catalogue)
{
    QMutexLocker lock(&unsentMutex);
    return unsentRanges.take(catalogue);
}

void keepUnsent(const QString& catalogue, const QList<ManufacturerRange>& ranges)
{
    QMutexLocker lock(&unsentMutex);
    // The index operator creates the entry when the catalogue has none yet. Ranges already kept
    // are skipped, so giving the same ones back twice does no harm.
    QList<ManufacturerRange>& kept = unsentRanges[catalogue];
    for (const ManufacturerRange& range : ranges) {
        if (!kept.contains(range))
            kept << range;
    }
}

}

CheckManufacturerWorker::CheckManufacturerWorker(QObject* parent)
    : VObject(parent)
{
}

CheckManufacturerWorker::~CheckManufacturerWorker()
{
    // Gone before the server answered.
    offerAgainLater();
    if (!m_connectionName.isEmpty())
        QSqlDatabase::removeDatabase(m_connectionName);
}

// A database connection may be used only on the thread that made it, so the worker copies the
// default connection's settings into a connection of its own. It is not opened here; that is left
// to the caller.
void CheckManufacturerWorker::prepareDB(VSqlDatabase& db)
{
    const VSqlDatabase source = VSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection));
    // Held to the end of the function, past addDatabase(), which makes the chosen name visible to
    // the next search.
    QMutexLocker lock(&namesMutex);
    m_connectionName = freeConnectionName();
    db = QSqlDatabase::addDatabase(source.driverName(), m_connectionName);
    db.setDatabaseName(source.databaseName());
    db.setUserName(source.userName());
    db.setPassword(source.password());
    db.setHostName(source.hostName());
    // As the framework's own thread connections do: a server on another port
    // or socket is reached the same way as by the default connection.
    db.setPort(source.port());
    db.setConnectOptions(source.connectOptions());
}

void CheckManufacturerWorker::cancel()
{
    requestCancel();
}

// Common way out for failed and canceled jobs; an empty message logs nothing. It already emits
// finished(false), so a caller must return right after it without reporting a result again.
void CheckManufacturerWorker::abortRun(QSqlDatabase& db, const QString& message)
{
    if (!message.isEmpty())
        emit log(message);
    emit finished(false);
    db.close();
}

// Returns the names ordered by id. A failed statement and an empty table both give an empty map.
// On a cancel the map may hold only part of the rows, so the caller has to look at *canceled
// before using it. Both pointers must be valid.
QMap<unsigned int, QString> CheckManufacturerWorker::readNames(QSqlDatabase& db, const QString& statement,
                                                              const std::atomic<bool>* cancel, bool* canceled)
{
    QMap<unsigned int, QString> names;
    *canceled = false;
    QSqlQuery query(db);
    // The rows are read once from first to last, so the driver need not keep them for going back.
    query.setForwardOnly(true);
    if (!query.exec(statement))
        return names;
    while (query.next()) {
        names.insert(query.value(QStringLiteral("id")).toUInt(), query.value(QStringLiteral("name")).toString());
        if (cancel->load()) {
            *canceled = true;
            break;
        }
    }
    return names;
}

void CheckManufacturerWorker::runChecks(bool doSendData)
{
    // Prefixes still held here were stored by an earlier run and not yet submitted. While the
    // exchange is allowed a new run is refused, so that they are not lost; otherwise they have no
    // use and are dropped.
    if (!m_held.isEmpty()) {
        if (ManufacturerModel::exchangeAllowed()) {
            emit finished(false);
            emit log(tr("New prefixes are not send"));
            return;
        }
        m_held.clear();
    }

    // Clears a stop left over from an earlier job, which would end this run at its first test.
    m_cancel.store(false);
    std::unique_ptr<MINValidator> validator(new MINValidator(nullptr));
    VSqlDatabase db;
    prepareDB(db);
    if (!VSqlDatabase::openConnection(db)) {
        emit finished(false);
        return;
    }
    const bool transactions = db.driver() && db.driver()->hasFeature(QSqlDriver::Transactions);

    bool canceled = false;
    const QMap<unsigned int, QString> types = readNames(
        db, QStringLiteral("SELECT id, name FROM %1_mintypes ORDER BY id").arg(tablePrefix), &m_cancel, &canceled);
    // Tested before the empty check, because a canceled read can return a partial list that would
    // pass for the whole.
    if (canceled)
        return abortRun(db);
    if (types.isEmpty()) {
        emit log(tr("No MIN types found"));
        emit finished(false);
        db.close();
        return;
    }

    // The extra step is the fetching of the manufacturers: with 3 types the range is 4, one step
    // after the fetch and one after each type.
    emit setOverallRange(types.size() + 1);
    emit setStep(tr("Fetching all manufacturers"));
    const QMap<unsigned int, QString> manufacturers = readNames(
        db, QStringLiteral("SELECT id, name FROM %1_manufacturers ORDER BY id").arg(tablePrefix), &m_cancel,
        &canceled);
    if (canceled)
        return abortRun(db);
    if (manufacturers.isEmpty()) {
        emit log(tr("No manufacturers found!"));
        db.close();
        emit finished(false);
        return;
    }
    emit overallIncrease();

    QSqlQuery query(db);
    // Every type is combined with every manufacturer, so 3 types and 200 manufacturers make 600
    // rounds.
    for (auto type = types.cbegin(); type != types.cend(); ++type) {
        emit setMINType(type.value());
        emit setStep(tr("Analyzing %1's...").arg(type.value()));
        emit setMINTypeRange(manufacturers.size());
        for (auto manufacturer = manufacturers.cbegin(); manufacturer != manufacturers.cend(); ++manufacturer) {
            emit log(QStringLiteral("  %1").arg(manufacturer.value()));
            QStringList numbers;
            if (query.exec(QStringLiteral("SELECT mins.min   FROM %1_materialhasmins mins,    %1_materials mats  "
                                          "WHERE mins.materialsId=mats.id    AND mats.manufacturersId=%2    "
                                          "AND mins.mintypesId=%3")
                               .arg(tablePrefix)
                               .arg(manufacturer.key())
                               .arg(type.key()))) {
                while (query.next())
                    numbers << query.value(QStringLiteral("min")).toString();
            }
            // A common prefix takes at least two numbers to compare.
            if (numbers.size() < 2) {
                emit log(indented(tr("Not enough numbers")));
            } else {
                const QStringList newPrefixes = validator->commonPrefixes(numbers, type.value());
                if (newPrefixes.isEmpty()) {
                    emit log(indented(tr("No common prefix found!")));
                } else {
                    emit log(indented(tr("New: %1").arg(newPrefixes.join(QStringLiteral(", ")))));
                    if (!query.exec(QStringLiteral("SELECT characteristic FROM %1_manufacturersmins  "
                                                   "WHERE manufacturersId=%2 AND mintypesId=%3")
                                        .arg(tablePrefix)
                                        .arg(manufacturer.key())
                                        .arg(type.key())))
                        return abortRun(db, tr("Could not fetch existing characteristics"));
                    QStringList existing;
                    while (query.next())
                        existing << query.value(QStringLiteral("characteristic")).toString();
                    emit log(indented(tr("Existing: %1").arg(existing.join(QStringLiteral(", ")))));
                    // On false, storePrefixes() has already reported the failure and closed the
                    // connection, so nothing more may be emitted here.
                    if (!storePrefixes(db, transactions, manufacturer.key(), type.key(), newPrefixes, existing))
                        return;
                }
            }
            emit minTypeIncrease();
            // Stopping here keeps what earlier rounds stored, as storePrefixes() completes its
            // changes for one pair before it returns.
            if (m_cancel.load())
                return abortRun(db);
        }
        if (m_cancel.load())
            return abortRun(db);
        emit overallIncrease();
    }
    // Releases the result before the connection under it is closed.
    query.finish();
    db.close();
    // sendData() emits finished itself and opens a connection of its own, so this branch must not
    // report a result as well.
    if (doSendData)
        sendData();
    else
        emit finished(true);
}

// First sorts the prefixes into those to add and those to replace, then applies both together.
// Returns true when the changes are stored or none were needed, and false after abortRun() has
// ended the job.
bool CheckManufacturerWorker::storePrefixes(QSqlDatabase& db, bool transactions, unsigned int manufacturerId,
                                           unsigned int typeId, const QStringList& newPrefixes,
                                           const QStringList& existing)
{
    // A stored prefix that a new one covers is rewritten to it; stored
    // prefixes that merely no longer result stay.
    QStringList replace;
    QStringList add;
    // With "40123" and "40199" stored and "401" new, both stored ones land in replace and "401" in
    // add. The first row is then rewritten to "401" and the second deleted, and the log says 1
    // added, 2 removed. A stored "40" is shorter than "401", so left() returns it whole, it does
    // not match, and it stays.
    for (const QString& p : newPrefixes) {
        bool stored = false;
        for (const QString& e : existing) {
            if (e == p)
                stored = true;
            else if (e.left(p.length()) == p)
                replace << e;
        }
        if (!stored)
            add << p;
    }
    const int added = add.size();
    const int removed = replace.size();
    // Nothing to change, so no transaction is begun and nothing is noted for sending.
    if (replace.isEmpty() && add.isEmpty()) {
        emit log(indented(tr("Added: %1, Removed: %2").arg(added).arg(removed)));
        return true;
    }

    // One transaction for the manufacturer's prefixes of the type; one lost
    // against another writer (a deadlock, a lock wait, a cluster's
    // certification) is run again as a whole.
    VStoreAttempt attempt([this](const QString& message) { emit log(message); });
    attempt.setConnectionName(db.connectionName()).setOwnTransaction(transactions);
    attempt.setConnectFailedText(VStoreAttempt::connectionLostText());
    attempt.setCommitFailedText(tr("Could not commit changes for %1").arg(newPrefixes.join(QStringLiteral(", "))));
    // The returned function cuts m_held back to its length at the time of the snapshot. If 5
    // ranges were held and an attempt added 2 before it was lost, the list returns to 5, and the
    // repeated attempt does not note them twice.
    attempt.setSnapshot([this]() {
        const int held = m_held.size();
        return std::function<void()>([this, held]() {
            while (m_held.size() > held)
                m_held.removeLast();
        });
    });
    const bool stored = attempt.run([&](VStoreAttempt& a) {
        // A fresh copy for each attempt: the body uses up the list, and a repeat has to start with
        // all prefixes again.
        QStringList toAdd = add;
        QSqlQuery query(a.db());
        for (const QString& e : qAsConst(replace)) {
            // Once every new prefix has a row, the remaining covered rows are surplus and are
            // deleted.
            if (toAdd.isEmpty()) {
                query.prepare(QStringLiteral("DELETE FROM %1_manufacturersmins  "
                                             "WHERE characteristic=? AND manufacturersId=? AND mintypesId=?")
                                  .arg(tablePrefix));
                query.addBindValue(e);
                query.addBindValue(manufacturerId);
                query.addBindValue(typeId);
                if (!query.exec())
                    return a.fail(tr("Could not remove %1").arg(e));
            } else {
                // Takes the next waiting prefix, which need not be the one that covers e. The
                // table ends up the same, since all covered rows disappear and all waiting
                // prefixes get a row.
                const QString p = toAdd.first();
                query.prepare(QStringLiteral("UPDATE %1_manufacturersmins SET characteristic=?  "
                                             "WHERE characteristic=? AND manufacturersId=? AND mintypesId=?")
                                  .arg(tablePrefix));
                query.addBindValue(p);
                query.addBindValue(e);
                query.addBindValue(manufacturerId);
                query.addBindValue(typeId);
                if (!query.exec())
                    return a.fail(tr("Could not replace %1 with %2").arg(e, p));
                // The same stored prefix can be covered by two new ones; once
                // it is rewritten, the second rewrite finds no row, and its
                // prefix is inserted below instead.
                if (query.numRowsAffected() > 0) {
                    toAdd.removeFirst();
                    m_held << ManufacturerRange(manufacturerId, typeId, p);
                }
            }
        }
        // Prefixes that found no row to take over get a new one. With nothing stored before, that
        // is all of them.
        for (const QString& p : qAsConst(toAdd)) {
            query.prepare(QStringLiteral("INSERT INTO %1_manufacturersmins   (manufacturersId, mintypesId, characteristic) "
                                         "VALUES(?, ?, ?)")
                              .arg(tablePrefix));
            query.addBindValue(manufacturerId);
            query.addBindValue(typeId);
            query.addBindValue(p);
            if (!query.exec())
                return a.fail(tr("Could not add %1").arg(p));
            m_held << ManufacturerRange(manufacturerId, typeId, p);
        }
        return true;
    });
    if (!stored) {
        abortRun(db);
        return false;
    }

    emit log(indented(tr("Added: %1, Removed: %2").arg(added).arg(removed)));
    return true;
}

void CheckManufacturerWorker::sendData()
{
    emit setOverallRange(3);
    emit log(tr("Sending MIN ranges and related manufacturers"));
    const QString catalogue = catalogueKey();
    // Having nothing to send counts as success, and this is tested before the permission, so such
    // a run succeeds even when the exchange is switched off.
    if (m_held.isEmpty() && !hasUnsent(catalogue)) {
        emit log(tr("  No ranges to send"));
        emit finished(true);
        return;
    }
    if (!ManufacturerModel::exchangeAllowed()) {
        emit finished(false);
        emit log(tr("  Sending and recieving MINs and manufacturers is not enabled!"));
        return;
    }

    emit log(tr("  Preparing XML data"));
    // The pointer deletes the model on each early return below. After release() the worker is
    // still its parent, and httpRequestFinished() disposes of it once the answer is there.
    std::unique_ptr<ManufacturerModel> model(new ManufacturerModel(this));
    auto* root = new ManufacturerModelRootItem(QStringLiteral("manuserver"));
    model->setRootItem(root);
    // The tree is manuserver, submitprefixes, the manufacturers, and under each of them its
    // prefixes.
    auto* submit = new ManufacturerModelRootItem(QStringLiteral("submitprefixes"), root);
    root->addChild(root->rowCount(), submit);

    VSqlDatabase db;
    prepareDB(db);
    if (!VSqlDatabase::openConnection(db)) {
        emit finished(false);
        return;
    }

    QSqlQuery query(db);
    // Ranges of an earlier submission that never reached the server go
    // first, as long as they are still stored.
    const QList<ManufacturerRange> unsent = takeUnsent(catalogue);
    QList<ManufacturerRange> offered;
    query.prepare(QStringLiteral("SELECT 1 FROM %1_manufacturersmins  "
                                 "WHERE manufacturersId=? AND mintypesId=? AND characteristic=?")
                      .arg(tablePrefix));
    for (const ManufacturerRange& range : unsent) {
        query.addBindValue(range.manufacturerId());
        query.addBindValue(range.mintypesId());
        query.addBindValue(range.prefix());
        if (!query.exec()) {
            // Gives back the whole list, including ranges already looked at, because none of them
            // has been moved to m_held yet.
            keepUnsent(catalogue, unsent);
            abortRun(db, tr("    Could not select manufacturer"));
            return;
        }
        // No row means the prefix was removed or rewritten since, so the range is dropped. The
        // other two tests keep a range from being sent twice.
        if (query.next() && !m_held.contains(range) && !offered.contains(range))
            offered << range;
    }
    m_held = offered + m_held;
    // Remembered with the ranges, so that offerAgainLater() files them under the catalogue they
    // came from even when it runs much later.
    m_catalogue = catalogue;
    m_inDocument.clear();
    // Can still happen here, when nothing new was held and none of the earlier ranges is stored
    // any longer.
    if (m_held.isEmpty()) {
        db.close();
        emit log(tr("  No ranges to send"));
        emit finished(true);
        return;
    }

    QMap<unsigned int, QString> types;
    if (query.exec(QStringLiteral("SELECT id, name FROM %1_mintypes ORDER BY id").arg(tablePrefix))) {
        while (query.next())
            types.insert(query.value(QStringLiteral("id")).toUInt(), query.value(QStringLiteral("name")).toString());
    }

    // Collects each manufacturer once, in order of first appearance. Ranges of manufacturers 7, 3
    // and 7 give the list 7, 3, and the entry for 7 then receives both of its prefixes.
    QList<unsigned int> manufacturerIds;
    for (const ManufacturerRange& range : qAsConst(m_held)) {
        if (!manufacturerIds.contains(range.manufacturerId()))
            manufacturerIds << range.manufacturerId();
    }

    emit setMINType(tr("  Preparing XML"));
    emit setMINTypeRange(manufacturerIds.size());
    for (unsigned int id : qAsConst(manufacturerIds)) {
        if (!query.exec(QStringLiteral("SELECT * FROM %1_manufacturers WHERE id=%2").arg(tablePrefix).arg(id))
            || !query.next()) {
            offerAgainLater();
            abortRun(db, tr("    Could not select manufacturer"));
            return;
        }
        auto* manufacturer = new Manufacturer(submit);
        submit->addChild(submit->rowCount(), manufacturer);
        manufacturer->setName(query.value(QStringLiteral("name")).toString());
        manufacturer->setStreet(query.value(QStringLiteral("street")).toString());
        manufacturer->setNumber(query.value(QStringLiteral("number")).toString());
        manufacturer->setZIP(query.value(QStringLiteral("postalCode")).toString());
        manufacturer->setCity(query.value(QStringLiteral("city")).toString());
        manufacturer->setPostOfficeBox(query.value(QStringLiteral("postOfficeBox")).toUInt());
        manufacturer->setCountry(query.value(QStringLiteral("country")).toString());
        // An empty address would become the bare scheme.
        const QString website = query.value(QStringLiteral("website")).toString();
        if (!website.isEmpty())
            manufacturer->setWebsite(website);
        manufacturer->setEmail(query.value(QStringLiteral("email")).toString());
        manufacturer->setPhone(query.value(QStringLiteral("phone")).toString());
        manufacturer->setFax(query.value(QStringLiteral("fax")).toString());

        // The index moves on only past ranges of other manufacturers; removing one shifts the next
        // into the same place. The range is copied first, since removeAt() would leave a reference
        // to it dangling.
        for (int i = 0; i < m_held.size();) {
            const ManufacturerRange range = m_held.at(i);
            if (range.manufacturerId() != id) {
                ++i;
                continue;
            }
            const QString typeName = types.value(range.mintypesId());
            // The document names the type by its text, not its id, so a range without a known type
            // name ends the submission.
            if (typeName.isEmpty()) {
                offerAgainLater();
                emit finished(false);
                emit log(tr("    Could not find MIN type!"));
                db.close();
                return;
            }
            auto* prefix = new ManufacturerPrefix;
            prefix->setType(typeName);
            prefix->setPrefix(range.prefix());
            manufacturer->addChild(manufacturer->rowCount(), prefix);
            m_inDocument << range;
            m_held.removeAt(i);
        }
        if (m_cancel.load()) {
            offerAgainLater();
            return abortRun(db);
        }
        emit minTypeIncrease();
    }

    query.finish();
    // All that the submission needs is in the document now, so the connection is not kept open
    // while the server is awaited.
    db.close();
    emit overallIncrease();
    emit setStep(tr("  Validate document"));
    if (!model->isValidXML()) {
        offerAgainLater();
        emit log(QStringLiteral("    Instance document is invalid."));
        emit finished(false);
        return;
    }
    // Last point at which a stop keeps the document from being sent.
    if (m_cancel.load()) {
        offerAgainLater();
        emit finished(false);
        return;
    }

    emit overallIncrease();
    emit setStep(tr("  Sending data"));
    // Connected before send(), so that a signal emitted during the call is not missed.
    connect(model.get(), &ManufacturerModel::sendFinished, this, &CheckManufacturerWorker::httpRequestFinished);
    // Why an exchange failed, before the answer is processed.
    connect(model.get(), &ManufacturerModel::error, this, [this](const QString& text) { emit log(QStringLiteral("    ") + text); });
    // On false no answer is awaited, so the result has to be reported here.
    if (!model->send()) {
        offerAgainLater();
        emit log(QStringLiteral("    Could not convert model into valid XML document."));
        emit finished(false);
        return;
    }
    // From here the answer decides; the model goes once it has answered.
    model.release();
}

// Takes over the answer, which is null when the exchange failed. Each path emits finished once,
// ending the job that sendData() left open.
void CheckManufacturerWorker::httpRequestFinished(ManufacturerModel* model)
{
    emit log(tr("  Processing answer"));
    // The sender is the submitted model, still in the middle of emitting its signal, so it is
    // deleted later from the event loop and not here.
    if (QObject* request = sender())
        request->deleteLater();
    if (!model) {
        // Lost on the way or not understood: the server may never have had
        // them.
        offerAgainLater();
        emit finished(false);
        return;
    }
    // The server has seen them, whether it took them or not.
    m_inDocument.clear();
    const std::unique_ptr<ManufacturerModel> answer(model);
    // A refusal is reported as a failure with the server's message, but the ranges are not offered
    // again.
    if (answer->result()) {
        emit log(tr("    Finished successfull"));
        emit finished(true);
    } else {
        emit log(QStringLiteral("    ") + answer->message());
        emit overallIncrease();
        emit finished(false);
    }
}

// Puts the ranges of the current document back for a later submission. The list is emptied
// afterwards, so another call, such as the one in the destructor, adds nothing.
void CheckManufacturerWorker::offerAgainLater()
{
    keepUnsent(m_catalogue, m_inDocument);
    m_inDocument.clear();
}
