#include "part/project.h"

#include "model/mediamodel.h"
#include "model/medium.h"

#include <vconnectionscope.h>
#include <vstoreattempt.h>

#include <QSqlQuery>
#include <QVariant>

namespace {

const int NameLength = 120;
const int DescriptionLength = 500;
const QString Prefix = QStringLiteral("sorvanite");

void fail(QString* error, const QString& message)
{
    if (error)
        error->append(message);
}

// A bound text that is never SQL NULL: the text columns are NOT NULL on new
// databases, and a medium nobody commented on has no text at all.
QVariant text(const QString& value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

}

Project::Project(QObject* parent)
    : QObject(parent)
    , m_materials(new MediaModel(static_cast<VQueryThread*>(nullptr), this))
{
}

Project::~Project()
{
    delete m_resultMedium;
    qDeleteAll(m_retiredResults);
    delete m_materials;
}

QString Project::comment(Medium* medium) const
{
    return m_comments.value(medium);
}

void Project::setId(unsigned int id)
{
    m_id = id;
    emit changed(this);
}

void Project::setUsersId(unsigned int id)
{
    m_usersId = id;
    emit changed(this);
}

void Project::setName(QString name)
{
    m_name = name.trimmed().left(NameLength);
    emit changed(this);
}

void Project::setDescription(QString description)
{
    m_description = description.trimmed().left(DescriptionLength);
    emit changed(this);
}

void Project::setComment(Medium* medium, QString comment)
{
    m_comments.insert(medium, comment);
    emit changed(this);
}

void Project::replaceResult(Medium* medium)
{
    if (medium == m_resultMedium)
        return;
    if (m_resultMedium && !m_retiredResults.contains(m_resultMedium))
        m_retiredResults.append(m_resultMedium);
    m_retiredResults.removeAll(medium);
    m_resultMedium = medium;
}

void Project::setResultMedium(Medium* medium)
{
    replaceResult(medium);
    emit changed(this);
}

void Project::setResultMedium(QSqlRecord record)
{
    Medium* medium = new Medium;
    replaceResult(medium);
    medium->select(record);
    emit changed(this);
}

void Project::setResultMedium(unsigned int id)
{
    if (id == 0) {
        replaceResult(nullptr);
        return;
    }
    Medium* medium = new Medium;
    replaceResult(medium);
    if (m_usersId != 0)
        medium->load(id, m_usersId);
    emit changed(this);
}

void Project::addMaterial(Medium* medium)
{
    m_materials->addMedium(medium);
    emit changed(this);
}

Medium* Project::addMaterial(QSqlRecord record)
{
    Medium* medium = m_materials->addEmptyMedium();
    const bool selected = medium && medium->select(record);
    emit changed(this);
    return selected ? medium : nullptr;
}

bool Project::load(QSqlRecord record)
{
    m_id = record.value(QStringLiteral("id")).toUInt();
    emit changed(this);
    setName(record.value(QStringLiteral("name")).toString());
    m_usersId = record.value(QStringLiteral("usersId")).toUInt();
    emit changed(this);
    const unsigned int resultId = record.value(QStringLiteral("resultId")).toUInt();
    if (resultId != 0) {
        Medium* medium = new Medium;
        replaceResult(medium);
        if (m_usersId != 0)
            medium->load(resultId, m_usersId);
        emit changed(this);
    }
    setDescription(record.value(QStringLiteral("description")).toString());
    if (m_id == 0)
        return false;
    return addMaterials();
}

bool Project::addMaterials()
{
    if (m_id == 0)
        return false;
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.db());
    query.prepare(QStringLiteral("SELECT * FROM viewprojectmaterials WHERE projectsId=:projectsId"));
    query.bindValue(QStringLiteral(":projectsId"), m_id);
    query.exec();
    bool outcome = true;
    while (query.next()) {
        const QSqlRecord row = query.record();
        Medium* medium = m_materials->addEmptyMedium();
        const bool selected = medium && medium->select(row);
        emit changed(this);
        if (!selected) {
            outcome = false;
            continue;
        }
        setComment(medium, row.value(QStringLiteral("comment")).toString());
    }
    return outcome;
}

bool Project::store(QString* error)
{
    if (m_usersId == 0) {
        fail(error, tr("No owner given!"));
        return false;
    }
    VStoreAttempt attempt([error](const QString& message) { fail(error, message); }, &m_unsureCommit,
                          [this](const QString& message) { emit information(message); },
                          VTransactionScope::KeepFailedCommit);
    // A try hands out the id of a new row and nothing else: the media's rows
    // are looked up anew by every store. Taken after a commit whose answer
    // was lost, this is what the project takes once that commit proves stored.
    attempt.setSnapshot([this]() {
        const unsigned int idBefore = m_id;
        return [this, idBefore]() {
            if (m_id != idBefore)
                setId(idBefore);
        };
    });
    attempt.setCommitFailedText(tr("Could not commit changes!")).setConnectFailedText(tr("Could not connect to database!"));
    return attempt.run([&](VStoreAttempt& a) { return storeRow(a) && storeMaterials(a); });
}

bool Project::storeRow(VStoreAttempt& a)
{
    const bool inserting = m_id == 0;
    const QVariant resultId = m_resultMedium ? QVariant(m_resultMedium->id()) : QVariant(QVariant::UInt);
    QSqlQuery query(a.db());
    if (inserting) {
        query.prepare(QStringLiteral("INSERT INTO ") + Prefix
                      + QStringLiteral("_projects (name, usersId, resultId, description)  "
                                       "VALUES(:name, :usersId, :resultId, :description)"));
        query.bindValue(QStringLiteral(":usersId"), m_usersId);
    } else {
        query.prepare(QStringLiteral("UPDATE ") + Prefix
                      + QStringLiteral("_projects SET name=:name, resultId=:resultId, description=:description "
                                       "WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), m_id);
    }
    query.bindValue(QStringLiteral(":name"), text(m_name));
    query.bindValue(QStringLiteral(":resultId"), resultId);
    query.bindValue(QStringLiteral(":description"), text(m_description));
    if (!query.exec())
        return a.fail(tr("Could not update or insert project!"));

    if (!inserting) {
        if (query.numRowsAffected() != 0)
            return true;
        // No row changed: the values were stored already, or the project is gone.
        query.prepare(QStringLiteral("SELECT id FROM ") + Prefix + QStringLiteral("_projects WHERE id=:id FOR UPDATE"));
        query.bindValue(QStringLiteral(":id"), m_id);
        if (!query.exec())
            return a.fail(tr("Could not update or insert project!"));
        if (!query.first())
            return a.fail(tr("Could not store the project \"%1\": it no longer exists in the catalogue; it has "
                             "been removed elsewhere since it was loaded here. Nothing of this save was stored. "
                             "To keep it, create it again with \"New\".")
                              .arg(m_name));
        return true;
    }

    // Name, owner and description need not be unique, so the row is found
    // again by its own id wherever the driver gives it.
    const unsigned int inserted = query.lastInsertId().toUInt();
    if (inserted != 0) {
        setId(inserted);
    } else {
        query.prepare(QStringLiteral("SELECT id FROM ") + Prefix
                      + QStringLiteral("_projects  WHERE name=:name AND usersId=:usersId    "
                                       "AND description=:description ORDER BY id DESC"));
        query.bindValue(QStringLiteral(":usersId"), m_usersId);
        query.bindValue(QStringLiteral(":name"), text(m_name));
        query.bindValue(QStringLiteral(":description"), text(m_description));
        if (query.exec() && query.next())
            setId(query.value(QStringLiteral("id")).toUInt());
    }
    if (m_id == 0)
        return a.fail(tr("Could not create project"));
    return true;
}

bool Project::storeMaterials(VStoreAttempt& a)
{
    QSqlQuery query(a.db());
    for (int row = 0; row < m_materials->rowCount(); ++row) {
        Medium* medium = m_materials->mediumFromIndex(m_materials->index(row, 0));
        if (!medium)
            continue;
        // Locked, so that the row updated or deleted below is still there.
        query.prepare(QStringLiteral("SELECT id, comment FROM ") + Prefix
                      + QStringLiteral("_projectscollection WHERE projectsId=:projectsId AND materialsId=:materialsId "
                                       "FOR UPDATE"));
        query.bindValue(QStringLiteral(":projectsId"), m_id);
        query.bindValue(QStringLiteral(":materialsId"), medium->id());
        if (!query.exec())
            return a.fail(tr("Could not store materials"));
        if (query.size() == 1 && query.next()) {
            const unsigned int rowId = query.value(QStringLiteral("id")).toUInt();
            const QString stored = query.value(QStringLiteral("comment")).toString();
            if (rowId == 0)
                return a.fail(tr("Could not store materials"));
            if (medium->markForRemovel()) {
                query.prepare(QStringLiteral("DELETE FROM ") + Prefix
                              + QStringLiteral("_projectscollection WHERE id=:id"));
                query.bindValue(QStringLiteral(":id"), rowId);
                if (!query.exec())
                    return a.fail(tr("Could not store materials"));
            } else if (stored != comment(medium)) {
                query.prepare(QStringLiteral("UPDATE ") + Prefix
                              + QStringLiteral("_projectscollection SET comment=:comment WHERE id=:id"));
                query.bindValue(QStringLiteral(":comment"), text(comment(medium)));
                query.bindValue(QStringLiteral(":id"), rowId);
                if (!query.exec())
                    return a.fail(tr("Could not update material!"));
            }
            continue;
        }
        if (medium->markForRemovel())
            continue;
        query.prepare(QStringLiteral("INSERT INTO ") + Prefix
                      + QStringLiteral("_projectscollection (projectsId, materialsId, comment)  "
                                       "VALUES(:projectsId, :materialsId, :comment)"));
        query.bindValue(QStringLiteral(":projectsId"), m_id);
        query.bindValue(QStringLiteral(":materialsId"), medium->id());
        query.bindValue(QStringLiteral(":comment"), text(comment(medium)));
        if (!query.exec())
            return a.fail(tr("Could not insert material!"));
    }
    return true;
}

bool Project::operator==(const Project& other) const
{
    if (m_id == 0 && other.m_id == 0)
        return m_name == other.m_name && m_usersId == other.m_usersId;
    return m_id == other.m_id;
}
