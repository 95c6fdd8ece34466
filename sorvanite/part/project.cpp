/*
 * Loads a project from a database record, keeps edits to it in memory and writes them back as a
 * three-way merge. Loading remembers what the row and the media's comments held. Storing compares
 * that state, the values here and the values now in the database, once for the row and once for
 * each medium. storeRow runs before storeMaterials, which needs the project's id. Whatever a save
 * changes in the remembered state, or takes over from the other program, is handed to
 * whenCommitted callbacks, so that a save that fails midway leaves the remembered state as it was.
 */
#include "part/project.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/mergedecision.h"

#include <vconnectionscope.h>
#include <vstoreattempt.h>
#include <vtransactionscope.h>

#include <QPointer>
#include <QSqlField>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantHash>

namespace {

// The setters cut to these lengths without telling the caller, so a project may hold less than was
// typed.
const int NameLength = 120;
const int DescriptionLength = 500;
// Begins the names of the tables that are written, as in sorvanite_projects; the view read by
// addMaterials has no such prefix.
const QString Prefix = QStringLiteral("sorvanite");

// Appends rather than assigns, so several failures of one store gather in the same text; a null
// pointer means the caller wants none.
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

// The cast gives the null pointer a type and so picks the model's constructor that takes a query
// thread.
Project::Project(QObject* parent)
    : QObject(parent)
    , m_materials(new MediaModel(static_cast<VQueryThread*>(nullptr), this))
{
}

// Nothing is deleted twice: replaceResult keeps the current result out of the retired list, and a
// QObject deleted by hand leaves its parent's children.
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

// Trimmed before it is cut, so surrounding blanks don't use up the length: two blanks and 500
// letters keep all 500 letters.
void Project::setDescription(QString description)
{
    m_description = description.trimmed().left(DescriptionLength);
    emit changed(this);
}

// Comments are kept by pointer, not by id, so two entries for the same stored medium can carry
// different comments until storeMaterials brings them together.
void Project::setComment(Medium* medium, QString comment)
{
    m_comments.insert(medium, comment);
    emit changed(this);
}

// Keeps each medium in one place, either as the current result or once in the retired list.
// Setting A, then B, then A again first retires A, then retires B and takes A back off the list;
// were A left there, the destructor would delete it twice.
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
    // Handed over before it is filled, so the project owns the medium whatever select makes of the
    // record.
    replaceResult(medium);
    medium->select(record);
    emit changed(this);
}

void Project::setResultMedium(unsigned int id)
{
    // A NULL resultId converts to 0, so taking over a result cleared elsewhere ends here too.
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

// Gives null when the record can't be read into a medium. The medium isn't entered in
// m_storedComments, so the next store treats it as added here since loading.
Medium* Project::addMaterial(QSqlRecord record)
{
    Medium* medium = m_materials->addEmptyMedium();
    const bool selected = medium && medium->select(record);
    emit changed(this);
    return selected ? medium : nullptr;
}

// False doesn't mean that nothing was loaded: the fields are already set when an id of 0 or a
// medium that can't be read makes it fail.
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
    // Must follow the setters, because rowFields gives the values as held here, trimmed and cut,
    // while the record has them as stored.
    m_baseline.take(rowFields(), record);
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
        // One unreadable row doesn't stop the others from loading, but it does make the whole
        // result false.
        if (!selected) {
            outcome = false;
            continue;
        }
        const QString comment = row.value(QStringLiteral("comment")).toString();
        setComment(medium, comment);
        // An entry means that the medium has a row in the project, even if its comment is empty;
        // no entry means no row. A NULL comment is therefore entered as an empty text.
        m_storedComments.insert(medium->id(), text(comment).toString());
    }
    return outcome;
}

// The order is fixed and matters: storeRow uses positions in this list for the conflicting field,
// the adopted fields and the comparison after the commit. The owner isn't among the fields, so it
// is bound separately and only when a row is inserted.
QList<RowField> Project::rowFields() const
{
    RowField name(QStringLiteral("name"), text(m_name), QStringLiteral("name"));
    name.label = tr("Name");
    // Without a result medium this is a null value of type unsigned int, which is bound as SQL
    // NULL and not as 0.
    RowField result(QStringLiteral("resultId"),
                    m_resultMedium ? QVariant(m_resultMedium->id()) : QVariant(QVariant::UInt),
                    QStringLiteral("resultId"));
    result.label = tr("Result Material");
    RowField description(QStringLiteral("description"), text(m_description), QStringLiteral("description"));
    description.label = tr("Description");
    return { name, result, description };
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
        // Puts back the id held when the snapshot was taken. If a new project went from 0 to 41,
        // it returns to 0, and the next storeRow inserts again instead of looking for row 41. An
        // unchanged id is left alone to spare a needless changed signal.
        return [this, idBefore]() {
            if (m_id != idBefore)
                setId(idBefore);
        };
    });
    attempt.setCommitFailedText(tr("Could not commit changes!")).setConnectFailedText(tr("Could not connect to database!"));
    // The && skips the media once the row has failed; for a new project, storeRow also sets the id
    // that the media's rows refer to.
    return attempt.run([&](VStoreAttempt& a) { return storeRow(a) && storeMaterials(a); });
}

// With an id, the row is read, merged and updated; without one, it is inserted and the id taken
// from the database. A vanished row is refused, not inserted anew.
bool Project::storeRow(VStoreAttempt& a)
{
    const QList<RowField> fields = rowFields();
    // The callbacks run only once the commit is known, and the project may be deleted before then;
    // the guarded pointer turns null in that case.
    const QPointer<Project> self(this);
    if (m_id != 0) {
        StoredRow row(a.db(), Prefix + QStringLiteral("_projects"), QStringLiteral("id"), m_id, fields);
        // A failed read and a row that is gone are told apart, since they give the user different
        // messages.
        if (!row.read())
            return a.fail(tr("Could not update or insert project!"));
        if (!row.exists())
            return a.fail(tr("Could not store the project \"%1\": it no longer exists in the catalogue; it has "
                             "been removed elsewhere since it was loaded here. Nothing of this save was stored. "
                             "To keep it, create it again with \"New\".")
                              .arg(m_name));
        if (!row.merge(m_baseline))
            return a.fail(tr("Could not store the project \"%1\": its field \"%2\" has been changed elsewhere "
                             "since it was loaded here. Nothing of this save was stored.")
                              .arg(m_name, fields.at(row.conflict()).label));
        if (!row.write())
            return a.fail(tr("Could not update or insert project!"));
        // What only the other program changed is taken here once stored,
        // unless the user has changed it here since (a commit whose answer
        // was lost is known to be stored only later); the row as stored then
        // is what the next save compares with.
        QVariantHash taken;
        for (int i : row.adopted())
            taken.insert(fields.at(i).column, row.storedValue(i));
        QSqlRecord stored;
        for (int i = 0; i < fields.size(); ++i) {
            QSqlField field(fields.at(i).column);
            field.setValue(row.valueAfter(i));
            stored.append(field);
        }
        // Suppose the name was bound as "A" and "B" was adopted from the database. If the project
        // still holds "A", it becomes "B"; if the user has typed "C" meanwhile, "C" stays and
        // remains an unsaved change.
        VTransactionScope::whenCommitted([self, fields, taken, stored]() {
            if (!self)
                return;
            QList<RowField> bound = fields;
            for (int i = 0; i < bound.size(); ++i) {
                const QString& column = bound.at(i).column;
                if (!taken.contains(column) || !sameStoredValue(self->rowFields().at(i).value, bound.at(i).value))
                    continue;
                const QVariant value = taken.value(column);
                if (column == QLatin1String("name"))
                    self->setName(value.toString());
                else if (column == QLatin1String("description"))
                    self->setDescription(value.toString());
                else
                    self->setResultMedium(value.toUInt());
                // Read back from the project because the setters may trim or cut the adopted
                // value.
                bound[i].value = self->rowFields().at(i).value;
            }
            self->m_baseline.take(bound, stored);
        });
        return true;
    }

    QSqlQuery query(a.db());
    query.prepare(QStringLiteral("INSERT INTO ") + Prefix
                  + QStringLiteral("_projects (name, usersId, resultId, description)  "
                                   "VALUES(:name, :usersId, :resultId, :description)"));
    query.bindValue(QStringLiteral(":usersId"), m_usersId);
    // The placeholders carry the column names, so a field added to rowFields also needs a place in
    // the statement above.
    for (const RowField& field : fields)
        query.bindValue(QLatin1Char(':') + field.column, field.value);
    if (!query.exec())
        return a.fail(tr("Could not update or insert project!"));

    // Name, owner and description need not be unique, so the row is found
    // again by its own id wherever the driver gives it.
    const unsigned int inserted = query.lastInsertId().toUInt();
    if (inserted != 0) {
        setId(inserted);
    } else {
        // Several rows may match, so the highest id, the newest row, is taken. resultId is no part
        // of the search: it may be NULL, and in SQL a comparison with = doesn't match NULL.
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
    // A new row has nothing to merge with, so the values as bound become the baseline, and only
    // once the commit holds.
    VTransactionScope::whenCommitted([self, fields]() {
        if (self)
            self->m_baseline = RowBaseline::written(fields);
    });
    return true;
}

// Decides for each listed medium from three sides: its comment as loaded, as held here and as
// stored now, where absent means that the project has no row for it. A medium added here is
// absent, "x", absent and gets a row; "a" loaded, "b" here and "a" stored updates the row. A
// single conflict fails the whole store.
bool Project::storeMaterials(VStoreAttempt& a)
{
    QSqlQuery query(a.db());
    // What each row holds once this save has written it, by medium: a medium
    // listed twice is stored as its last entry says.
    QHash<unsigned int, Side> holds;
    // Worked on as a copy, so m_storedComments stays as it was if a later medium fails.
    QHash<unsigned int, QString> storedAfter = m_storedComments;
    // Comments only the other program changed: the medium, its comment as
    // this save found it here, and theirs.
    struct Taken
    {
        QPointer<Medium> medium;
        QString mine;
        Side theirs;
    };
    QList<Taken> taken;
    for (int row = 0; row < m_materials->rowCount(); ++row) {
        Medium* medium = m_materials->mediumFromIndex(m_materials->index(row, 0));
        if (!medium)
            continue;
        const unsigned int materialsId = medium->id();
        // Locked, so that the row compared is the row updated or deleted below.
        query.prepare(QStringLiteral("SELECT id, comment FROM ") + Prefix
                      + QStringLiteral("_projectscollection WHERE projectsId=:projectsId AND materialsId=:materialsId "
                                       "FOR UPDATE"));
        query.bindValue(QStringLiteral(":projectsId"), m_id);
        query.bindValue(QStringLiteral(":materialsId"), materialsId);
        if (!query.exec())
            return a.fail(tr("Could not store materials"));
        unsigned int rowId = 0;
        Side theirs = Side::absent();
        if (query.size() == 1 && query.next()) {
            rowId = query.value(QStringLiteral("id")).toUInt();
            // Deleting and updating go by this id, so a row without a usable one can't be handled.
            if (rowId == 0)
                return a.fail(tr("Could not store materials"));
            // Passed through text() like the loaded comments, so that NULL and empty don't count
            // as a difference.
            theirs = text(query.value(QStringLiteral("comment")).toString());
        }
        Side loaded = Side::absent();
        // For a medium listed twice, the second entry must start from what the first one wrote. If
        // the first changed "a" to "b", the row now reads "b"; compared with the "a" from loading,
        // this save's own write would look like a change made elsewhere.
        if (holds.contains(materialsId))
            loaded = holds.value(materialsId);
        else if (m_storedComments.contains(materialsId))
            loaded = QVariant(m_storedComments.value(materialsId));
        // A medium marked for removal counts as absent, whatever its comment; one without a
        // comment counts as present with an empty text.
        const Side mine = medium->markForRemovel() ? Side::absent() : Side(text(comment(medium)));

        const Merge decision = decide(loaded, mine, theirs);
        switch (decision) {
        case Merge::Conflict:
            // An absent row means the medium was removed elsewhere, which needs another message
            // than a changed comment.
            if (theirs.isAbsent())
                return a.fail(tr("Could not store the project \"%1\": \"%2\" has been taken out of it elsewhere "
                                 "since it was loaded here. Nothing of this save was stored.")
                                  .arg(m_name, medium->title()));
            return a.fail(tr("Could not store the project \"%1\": the comment on \"%2\" has been changed elsewhere "
                             "since it was loaded here. Nothing of this save was stored.")
                              .arg(m_name, medium->title()));
        case Merge::Take:
            // The comment as it is now is kept too, so that the callback can tell whether the user
            // has edited it before the commit was known.
            taken << Taken { medium, text(comment(medium)).toString(), theirs };
            break;
        case Merge::Keep:
        case Merge::Agree:
            break;
        case Merge::Write:
            // The two sides choose the statement: absent here deletes the row, absent in the
            // database inserts one, and present on both updates it.
            if (mine.isAbsent()) {
                query.prepare(QStringLiteral("DELETE FROM ") + Prefix + QStringLiteral("_projectscollection WHERE id=:id"));
                query.bindValue(QStringLiteral(":id"), rowId);
                if (!query.exec())
                    return a.fail(tr("Could not store materials"));
            } else if (theirs.isAbsent()) {
                query.prepare(QStringLiteral("INSERT INTO ") + Prefix
                              + QStringLiteral("_projectscollection (projectsId, materialsId, comment)  "
                                               "VALUES(:projectsId, :materialsId, :comment)"));
                query.bindValue(QStringLiteral(":projectsId"), m_id);
                query.bindValue(QStringLiteral(":materialsId"), materialsId);
                query.bindValue(QStringLiteral(":comment"), mine.value());
                if (!query.exec())
                    return a.fail(tr("Could not insert material!"));
            } else {
                query.prepare(QStringLiteral("UPDATE ") + Prefix
                              + QStringLiteral("_projectscollection SET comment=:comment WHERE id=:id"));
                query.bindValue(QStringLiteral(":comment"), mine.value());
                query.bindValue(QStringLiteral(":id"), rowId);
                if (!query.exec())
                    return a.fail(tr("Could not update material!"));
            }
            break;
        }
        // Only a write changes the row; after the other decisions it still holds what was read.
        const Side now = decision == Merge::Write ? mine : theirs;
        holds.insert(materialsId, now);
        if (now.isAbsent())
            storedAfter.remove(materialsId);
        else
            storedAfter.insert(materialsId, now.value().toString());
    }
    const QPointer<Project> self(this);
    VTransactionScope::whenCommitted([self, storedAfter, taken]() {
        if (!self)
            return;
        self->m_storedComments = storedAfter;
        for (const Taken& other : taken) {
            // Skips media that were deleted, marked for removal or given another comment since the
            // save compared them, so that a newer edit here isn't overwritten.
            if (!other.medium || other.medium->markForRemovel()
                || text(self->comment(other.medium)).toString() != other.mine)
                continue;
            // Taken out elsewhere: a later save must not bring it back.
            if (other.theirs.isAbsent())
                other.medium->setMarkForRemovel();
            else
                self->setComment(other.medium, other.theirs.value().toString());
        }
    });
    return true;
}

// Two projects without an id are compared by name and owner. If only one has an id the ids differ,
// so a project not yet stored doesn't equal a stored one of the same name.
bool Project::operator==(const Project& other) const
{
    if (m_id == 0 && other.m_id == 0)
        return m_name == other.m_name && m_usersId == other.m_usersId;
    return m_id == other.m_id;
}
