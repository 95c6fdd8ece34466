#include "model/medium.h"
#include "model/mediumlinkbatch.h"
#include "model/cachedstatement.h"
#include "model/mergedecision.h"

#include <vconnectionscope.h>
#include <vfileservice.h>
#include <vquerythread.h>
#include <vtransactionscope.h>

#include <QPointer>
#include <QSqlQuery>
#include <QStringListModel>

QStringListModel* Medium::keywords() const
{
    return new QStringListModel(m_keywords);
}

void Medium::addKeyword(QString keyword)
{
    if (!m_keywords.contains(keyword, Qt::CaseInsensitive))
        m_keywords.append(keyword);
}

bool Medium::removeKeyword(QString keyword)
{
    if (!m_keywords.contains(keyword, Qt::CaseInsensitive))
        return false;
    for (int i = m_keywords.size() - 1; i >= 0; --i) {
        if (m_keywords.at(i).compare(keyword, Qt::CaseInsensitive) == 0)
            m_keywords.removeAt(i);
    }
    return true;
}

bool Medium::loadKeywords()
{
    if (m_id == 0)
        return false;
    m_keywords.clear();
    m_storedKeywords.clear();
    m_storedKeywordsKnown = true;
    return loadLinkList(MediumLinkBatch::Keywords, QStringLiteral("loadKeywords"),
                        QStringLiteral("SELECT keyword FROM viewmaterialskeywords  WHERE materialsId=? ORDER BY keyword"),
                        m_pendingKeywordLoads, m_keywordsIncomplete);
}

QString Medium::linkFailureText(const QVariant& tag) const
{
    const QString name = tag.toString();
    if (name == QLatin1String("loadFiles"))
        return tr("Could not fetch files for %1").arg(m_values.title);
    if (name == QLatin1String("loadKeywords"))
        return tr("Could not fetch keywords for %1").arg(m_values.title);
    // The persons' and MINs' statements say it once for all media.
    return QString();
}

bool Medium::loadLinkList(int link, const QString& tag, const QString& statement, int& pending, bool& incomplete)
{
    if (m_thread) {
        ++pending;
        if (MediumLinkBatch* batch = MediumLinkBatch::joinable(m_thread))
            batch->add(MediumLinkBatch::Link(link), this, m_id, QString());
        else
            queueRequest(tag, statement, linkFailureText(tag), QList<QVariant>() << m_id);
        return true;
    }
    // Until every row has been read, a store must not take the missing ones
    // for removed links.
    incomplete = true;
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.db());
    query.prepare(statement);
    query.addBindValue(m_id);
    if (!query.exec())
        return false;
    while (query.next())
        queryResult(this, tag, 1, query.record());
    incomplete = false;
    return true;
}

namespace {

QStringList idsOf(const QList<VFileInfo>& files)
{
    QStringList ids;
    for (const VFileInfo& file : files)
        ids << file.id();
    return ids;
}

// Keeps the entries of `mine` that `stored` has, in their order, and adds
// those only `stored` has (another user's) after them.
QStringList reconciled(const QStringList& mine, const QStringList& stored, Qt::CaseSensitivity sensitivity)
{
    QStringList result;
    for (const QString& entry : mine) {
        if (stored.contains(entry, sensitivity) && !result.contains(entry, sensitivity))
            result << entry;
    }
    for (const QString& entry : stored) {
        if (!result.contains(entry, sensitivity))
            result << entry;
    }
    return result;
}

using Links = QList<QPair<unsigned int, QString>>;

// The link rows of medium `id` as (key, value), from a statement naming it
// as :materialsId. A failed read fails the store: on a cluster it can be the
// first to hear that another writer's commit ended this transaction, and
// what ran after it would be committed one statement at a time.
bool readLinks(const QSqlDatabase& db, const QString& statement, unsigned int id, Links& linked)
{
    CachedStatement links(db, statement);
    links.bindValue(QStringLiteral(":materialsId"), id);
    if (!links.exec())
        return false;
    QSqlQuery& query = links.query();
    while (query.next())
        linked << qMakePair(query.value(0).toUInt(), query.value(1).toString());
    return true;
}

// What a store does to a medium's link rows. `linked` is what is stored now,
// `listed` what this user lists, `before` what was stored when the list was
// loaded (when `knownList`). A link this user removed goes (unless
// `mayRemove` is off); what another user linked or unlinked meanwhile stays
// so. A list never loaded is written as it stands.
struct LinkPlan
{
    QList<unsigned int> removed; // keys of the rows to delete
    QStringList kept;
    QStringList added;
};

LinkPlan planLinks(const Links& linked, const QStringList& listed, const QStringList& before, bool knownList,
                   bool mayRemove, Qt::CaseSensitivity sensitivity)
{
    // Whether each side has the entry; of a list never loaded, what is
    // stored now stands for what was loaded.
    auto loaded = [&](const QString& entry, const Side& now) {
        return knownList ? Side::presentIf(before.contains(entry, sensitivity)) : now;
    };
    LinkPlan plan;
    for (const auto& link : linked) {
        const Side mine = Side::presentIf(listed.contains(link.second, sensitivity));
        if (decide(loaded(link.second, Side::present()), mine, Side::present()) == Merge::Write && mayRemove)
            plan.removed << link.first;
        else
            plan.kept << link.second;
    }
    for (const QString& entry : listed) {
        if (plan.kept.contains(entry, sensitivity) || plan.added.contains(entry, sensitivity))
            continue;
        // Not linked now: added here, or left alone here while another user
        // unlinked it.
        if (decide(loaded(entry, Side::absent()), Side::present(), Side::absent()) == Merge::Write)
            plan.added << entry;
    }
    return plan;
}

}

// A store writes the links this user added and removes those this user
// removed since the list was loaded; what another user linked or unlinked
// meanwhile stays so. A list never loaded is written as it stands, except
// that links of a load still on its way are not removed.
// The statements run for every keyword of every store stay prepared on the
// connection.
bool Medium::storeKeywords(const QSqlDatabase& db)
{
    if (m_id == 0)
        return false;
    Links linked;
    if (!readLinks(db, QStringLiteral("SELECT keywordsId, keyword FROM viewmaterialskeywords  WHERE "
                                      "materialsId=:materialsId ORDER BY keyword"),
                   m_id, linked))
        return false;
    const bool mayRemove = m_storedKeywordsKnown || (m_pendingKeywordLoads == 0 && !m_keywordsIncomplete);
    const LinkPlan plan = planLinks(linked, m_keywords, m_storedKeywords, m_storedKeywordsKnown, mayRemove,
                                    Qt::CaseInsensitive);
    for (unsigned int keywordId : plan.removed) {
        CachedStatement remove(db, QStringLiteral("DELETE FROM sorvanite_materialhaskeywords WHERE "
                                                  "materialsId=:materialsId AND keywordsId=:keywordsId"));
        remove.bindValue(QStringLiteral(":materialsId"), m_id);
        remove.bindValue(QStringLiteral(":keywordsId"), keywordId);
        if (!remove.exec())
            return false;
    }
    QStringList stored = plan.kept;
    for (const QString& keyword : plan.added) {
        unsigned int keywordId = 0;
        {
            CachedStatement known(db, QStringLiteral("SELECT id FROM sorvanite_keywords WHERE "
                                                     "UPPER(keyword)=UPPER(:keyword)"));
            known.bindValue(QStringLiteral(":keyword"), keyword);
            if (!known.exec())
                return false;
            if (known.query().size() < 1) {
                CachedStatement add(db, QStringLiteral("INSERT INTO sorvanite_keywords (keyword) VALUES(:keyword)"));
                add.bindValue(QStringLiteral(":keyword"), keyword);
                if (!add.exec())
                    return false;
                CachedStatement added(db, QStringLiteral("SELECT id FROM sorvanite_keywords WHERE keyword=:keyword"));
                added.bindValue(QStringLiteral(":keyword"), keyword);
                if (!added.exec())
                    return false;
                keywordId = added.query().first() ? added.query().value(QStringLiteral("id")).toUInt() : 0;
            } else {
                keywordId = known.query().first() ? known.query().value(QStringLiteral("id")).toUInt() : 0;
            }
        }
        if (keywordId == 0)
            return false;
        CachedStatement link(db, QStringLiteral("INSERT INTO sorvanite_materialhaskeywords (materialsId, keywordsId) "
                                                "VALUES(:materialsId, :keywordsId)"));
        link.bindValue(QStringLiteral(":materialsId"), m_id);
        link.bindValue(QStringLiteral(":keywordsId"), keywordId);
        if (!link.exec())
            return false;
        stored << keyword;
    }
    QPointer<Medium> self(this);
    VTransactionScope::whenCommitted([self, stored]() {
        if (self)
            self->adoptKeywords(stored);
    });
    return true;
}

void Medium::adoptKeywords(const QStringList& stored)
{
    // Rows of a load still on their way would come twice.
    if (m_pendingKeywordLoads > 0)
        return;
    const QStringList before = m_keywords;
    m_keywords = reconciled(m_keywords, stored, Qt::CaseInsensitive);
    m_storedKeywords = m_keywords;
    m_storedKeywordsKnown = true;
    m_keywordsIncomplete = false;
    if (m_keywords != before)
        announceChange();
}

bool Medium::fileListed(QString id) const
{
    for (const VFileInfo& file : m_files) {
        if (file == id)
            return true;
    }
    return false;
}

bool Medium::addFile(VFileInfo file)
{
    if (!file.isValid() || fileListed(file.id()))
        return false;
    m_files.append(file);
    return true;
}

bool Medium::removeFile(QString id)
{
    for (int i = 0; i < m_files.size(); ++i) {
        if (m_files.at(i) == id) {
            m_files.removeAt(i);
            return true;
        }
    }
    return false;
}

VFileInfo Medium::fileInfo(const QString& id) const
{
    VFileService service;
    if (!service.serviceLoaded()) {
        // Without a service nothing can be told about the file, but the
        // link must survive the next store.
        VFileInfo kept;
        kept.setId(id);
        kept.setName(id);
        return kept;
    }
    return service.info(id);
}

void Medium::handleFileRow(const QSqlRecord& record)
{
    const QString id = record.value(QStringLiteral("file")).toString();
    // A file the service no longer knows is left out of the list, so the
    // next store removes its link.
    m_storedFiles.append(id);
    const VFileInfo info = fileInfo(id);
    if (info.isValid())
        m_files.append(info);
}

bool Medium::loadFiles()
{
    if (m_id == 0)
        return false;
    m_files.clear();
    m_storedFiles.clear();
    m_storedFilesKnown = true;
    return loadLinkList(MediumLinkBatch::Files, QStringLiteral("loadFiles"),
                        QStringLiteral("SELECT file FROM sorvanite_materialhasfiles  WHERE materialsId=? ORDER BY file"),
                        m_pendingFileLoads, m_filesIncomplete);
}

bool Medium::storeFiles(const QSqlDatabase& db)
{
    if (m_id == 0)
        return false;
    Links linked;
    if (!readLinks(db, QStringLiteral("SELECT id, file FROM sorvanite_materialhasfiles  WHERE "
                                      "materialsId=:materialsId ORDER BY file"),
                   m_id, linked))
        return false;
    const bool mayRemove = m_storedFilesKnown || (m_pendingFileLoads == 0 && !m_filesIncomplete);
    const LinkPlan plan = planLinks(linked, idsOf(m_files), m_storedFiles, m_storedFilesKnown, mayRemove,
                                    Qt::CaseSensitive);
    for (unsigned int linkId : plan.removed) {
        CachedStatement remove(db, QStringLiteral("DELETE FROM sorvanite_materialhasfiles WHERE id=:id"));
        remove.bindValue(QStringLiteral(":id"), linkId);
        if (!remove.exec())
            return false;
    }
    QStringList stored = plan.kept;
    for (const QString& file : plan.added) {
        CachedStatement link(db, QStringLiteral("INSERT INTO sorvanite_materialhasfiles (materialsId, file) "
                                                "VALUES(:materialsId, :file)"));
        link.bindValue(QStringLiteral(":materialsId"), m_id);
        link.bindValue(QStringLiteral(":file"), file);
        if (!link.exec())
            return false;
        stored << file;
    }
    QPointer<Medium> self(this);
    VTransactionScope::whenCommitted([self, stored]() {
        if (self)
            self->adoptFiles(stored);
    });
    return true;
}

void Medium::adoptFiles(const QStringList& stored)
{
    if (m_pendingFileLoads > 0)
        return;
    const QStringList mine = idsOf(m_files);
    const QStringList ids = reconciled(mine, stored, Qt::CaseSensitive);
    QList<VFileInfo> files;
    for (const QString& id : ids) {
        const int at = mine.indexOf(id);
        const VFileInfo info = at >= 0 ? m_files.at(at) : fileInfo(id);
        if (info.isValid())
            files << info;
    }
    const bool changedList = ids != mine;
    m_files = files;
    m_storedFiles = ids;
    m_storedFilesKnown = true;
    m_filesIncomplete = false;
    if (changedList)
        announceChange();
}
