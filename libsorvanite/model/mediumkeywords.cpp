#include "model/medium.h"
#include "model/mediumlinkbatch.h"
#include "model/cachedstatement.h"

#include <vconnectionscope.h>
#include <vfileservice.h>
#include <vquerythread.h>
#include <vsqldatabase.h>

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
    return loadLinkList(MediumLinkBatch::Keywords, QStringLiteral("loadKeywords"),
                        QStringLiteral("SELECT keyword FROM viewmaterialskeywords  WHERE materialsId=? ORDER BY keyword"),
                        m_pendingKeywordLoads, m_keywordsIncomplete);
}

QString Medium::linkFailureText(const QVariant& tag) const
{
    if (tag.toString() == QLatin1String("loadFiles"))
        return tr("Could not fetch files for %1").arg(m_title);
    return tr("Could not fetch keywords for %1").arg(m_title);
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

// The statements run for every keyword of every store stay prepared on the
// connection.
bool Medium::storeKeywords()
{
    if (m_id == 0)
        return false;
    VSqlDatabase db = VSqlDatabase::database();
    // Rows of a load still on its way are not in the list: deleting the
    // links that are missing from it would lose them.
    if (m_pendingKeywordLoads == 0 && !m_keywordsIncomplete) {
        CachedStatement links(db, QStringLiteral("SELECT keywordsId, UPPER(keyword) AS keyword FROM "
                                                 "viewmaterialskeywords  WHERE materialsId=:materialsId ORDER BY keyword"));
        links.bindValue(QStringLiteral(":materialsId"), m_id);
        // A failed read fails the store: on a cluster it can be the first to
        // hear that another writer's commit ended this transaction, and what
        // ran after it would be committed one statement at a time.
        if (!links.exec())
            return false;
        {
            QSqlQuery& query = links.query();
            while (query.next()) {
                if (m_keywords.contains(query.value(QStringLiteral("keyword")).toString(), Qt::CaseInsensitive))
                    continue;
                CachedStatement remove(db, QStringLiteral("DELETE FROM sorvanite_materialhaskeywords WHERE "
                                                          "materialsId=:materialsId AND keywordsId=:keywordsId"));
                remove.bindValue(QStringLiteral(":materialsId"), m_id);
                remove.bindValue(QStringLiteral(":keywordsId"), query.value(QStringLiteral("keywordsId")).toUInt());
                if (!remove.exec())
                    return false;
            }
        }
    }
    for (const QString& keyword : m_keywords) {
        {
            CachedStatement linked(db, QStringLiteral("SELECT id FROM viewmaterialskeywords WHERE "
                                                      "materialsId=:materialsId AND UPPER(keyword)=UPPER(:keyword)"));
            linked.bindValue(QStringLiteral(":materialsId"), m_id);
            linked.bindValue(QStringLiteral(":keyword"), keyword);
            if (!linked.exec())
                return false;
            if (linked.query().size() > 0)
                continue;
        }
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
    }
    return true;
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

void Medium::handleFileRow(const QSqlRecord& record)
{
    const QString id = record.value(QStringLiteral("file")).toString();
    VFileService service;
    if (!service.serviceLoaded()) {
        // Without a service nothing can be told about the file, but the
        // link must survive the next store.
        VFileInfo kept;
        kept.setId(id);
        kept.setName(id);
        m_files.append(kept);
        return;
    }
    const VFileInfo info = service.info(id);
    if (info.isValid())
        m_files.append(info);
}

bool Medium::loadFiles()
{
    if (m_id == 0)
        return false;
    m_files.clear();
    return loadLinkList(MediumLinkBatch::Files, QStringLiteral("loadFiles"),
                        QStringLiteral("SELECT file FROM sorvanite_materialhasfiles  WHERE materialsId=? ORDER BY file"),
                        m_pendingFileLoads, m_filesIncomplete);
}

bool Medium::storeFiles()
{
    if (m_id == 0)
        return false;
    VSqlDatabase db = VSqlDatabase::database();
    if (m_pendingFileLoads == 0 && !m_filesIncomplete) {
        CachedStatement links(db, QStringLiteral("SELECT id, file FROM sorvanite_materialhasfiles  WHERE "
                                                 "materialsId=:materialsId ORDER BY file"));
        links.bindValue(QStringLiteral(":materialsId"), m_id);
        // A failed read fails the store, as for the keywords.
        if (!links.exec())
            return false;
        {
            QSqlQuery& query = links.query();
            while (query.next()) {
                if (fileListed(query.value(QStringLiteral("file")).toString()))
                    continue;
                CachedStatement remove(db, QStringLiteral("DELETE FROM sorvanite_materialhasfiles WHERE id=:id"));
                remove.bindValue(QStringLiteral(":id"), query.value(QStringLiteral("id")).toUInt());
                if (!remove.exec())
                    return false;
            }
        }
    }
    for (const VFileInfo& file : m_files) {
        {
            CachedStatement linked(db, QStringLiteral("SELECT id FROM sorvanite_materialhasfiles WHERE "
                                                      "materialsId=:materialsId AND file=:file"));
            linked.bindValue(QStringLiteral(":materialsId"), m_id);
            linked.bindValue(QStringLiteral(":file"), file.id());
            if (!linked.exec())
                return false;
            if (linked.query().size() >= 1)
                continue;
        }
        CachedStatement link(db, QStringLiteral("INSERT INTO sorvanite_materialhasfiles (materialsId, file) "
                                                "VALUES(:materialsId, :file)"));
        link.bindValue(QStringLiteral(":materialsId"), m_id);
        link.bindValue(QStringLiteral(":file"), file.id());
        if (!link.exec())
            return false;
    }
    return true;
}
