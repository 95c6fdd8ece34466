/*
 * Stores one catalogue row for an editor and remembers which row it is. An edit call comes first
 * and sets the id and the baseline, the values the row had when editing began; store() then runs
 * one attempt that inserts when the id is 0 and updates otherwise. insertRow and updateRow move
 * the id, the baseline and the stored values on once their statement has succeeded, so the next
 * save continues from there. A failure ends in attempt.fail with the text for the user.
 */
#include "widgets/catalogueentry.h"

#include <vservererror.h>
#include <vsqldatabase.h>
#include <vtransactionscope.h>

#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

CatalogueEntry::CatalogueEntry(const QString& table)
    : m_table(table)
{
}

void CatalogueEntry::edit(const QSqlRecord& row, const QList<RowField>& shown)
{
    ++m_editing;
    // A record without an id, or with a null one, reads as 0 and is therefore treated as a new
    // entry.
    m_id = row.value(QStringLiteral("id")).toUInt();
    m_baseline.clear();
    if (m_id != 0)
        m_baseline.take(shown, row);
}

void CatalogueEntry::editNew()
{
    ++m_editing;
    m_id = 0;
    m_baseline.clear();
}

void CatalogueEntry::editRow(unsigned int id)
{
    ++m_editing;
    m_id = id;
    m_baseline.clear();
}

RowField CatalogueEntry::field(const QString& column, const QVariant& value, const QLabel* label)
{
    RowField made(column, value, column);
    // "&Name:" reads "Name" in a sentence.
    QString shown = label ? label->text() : QString();
    shown.remove(QLatin1Char('&'));
    // Trimmed before the colon is looked for: in "Name: " the trailing space would otherwise hide
    // it. A missing label or an empty text falls back to the column name.
    shown = shown.trimmed();
    if (shown.endsWith(QLatin1Char(':')))
        shown.chop(1);
    made.label = shown.isEmpty() ? column : shown;
    return made;
}

QString CatalogueEntry::conflictText(const QString& name, const QString& label)
{
    return tr("Could not store \"%1\": another user has changed the field \"%2\" since it was loaded here. Nothing "
              "of this save was stored; the list now shows the entry as stored: select it there and enter your "
              "changes again.")
        .arg(name, label);
}

QString CatalogueEntry::removedText(const QString& name)
{
    return tr("Could not store \"%1\": it no longer exists in the catalogue; another user has removed it since it "
              "was loaded here. Nothing of this save was stored.")
        .arg(name);
}

CatalogueEntry::Outcome CatalogueEntry::store(const Save& save)
{
    bool refused = false;
    VStoreAttempt attempt(save.report, &m_unsureCommit, save.inform);
    // Which row the editing writes, and what it knows of it, go back with a
    // try that is not stored; a try that proves stored later hands them on,
    // unless the user has begun another editing meanwhile.
    attempt.setSnapshot([this]() {
        // The outer function copies the state when it is called, and the one it returns puts the
        // copies back. With a count of 4 copied and 5 now, the user has moved on and the new
        // editing keeps its row.
        const unsigned int id = m_id;
        const RowBaseline baseline = m_baseline;
        const quint64 editing = m_editing;
        return [this, id, baseline, editing]() {
            if (m_editing != editing)
                return;
            m_id = id;
            m_baseline = baseline;
        };
    });
    if (!save.connectFailedText.isEmpty())
        attempt.setConnectFailedText(save.connectFailedText);
    attempt.setCommitFailedText(tr("Could not store \"%1\": the database server did not complete the save. Nothing "
                                   "of this save was stored.")
                                    .arg(save.name));
    // A picker opened within a medium's store writes within that store's
    // transaction; a second one would end it.
    attempt.setOwnTransaction(!VTransactionScope::openOnThisThread());
    const bool stored = attempt.run([&](VStoreAttempt& a) {
        // Reset for each run, so that a refusal in one try does not turn a plain failure in the
        // next into Refused.
        refused = false;
        // The check receives id 0 for a new entry. Its refusal ends the try as Failed, since
        // Refused is kept for conflicts with another user.
        if (save.mayStore && !save.mayStore(a.db(), m_id))
            return false;
        return m_id == 0 ? insertRow(a, save) : updateRow(a, save, refused);
    });
    if (stored)
        return Stored;
    return refused ? Refused : Failed;
}

// The duplicate text is used only if the caller gave one and the server reports a duplicate key;
// any other error goes through save.failed, or is told as it is.
bool CatalogueEntry::failed(VStoreAttempt& attempt, const Save& save, const QSqlQuery& query)
{
    if (!save.duplicate.isEmpty() && VServerError::is(query.lastError(), VServerError::ER_DUP_ENTRY))
        return attempt.fail(save.duplicate);
    // The server's own words, never the statement.
    const QString told = query.lastError().text().trimmed();
    return attempt.fail(save.failed ? save.failed(told) : told);
}

// Columns and placeholders are built from one list and so stay in step: fields a and b give "(a,
// b) VALUES(:a, :b)". Values are bound, but table and column names become part of the statement
// and must come from the program, not from user input.
bool CatalogueEntry::insertRow(VStoreAttempt& attempt, const Save& save)
{
    const QList<RowField> fields = save.fields + save.newOnly;
    QStringList columns;
    QStringList placeholders;
    for (const RowField& field : fields) {
        columns << field.column;
        placeholders << QLatin1Char(':') + field.column;
    }
    QSqlQuery insert(attempt.db());
    insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES(%3)")
                       .arg(m_table, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))));
    for (const RowField& field : fields)
        insert.bindValue(QLatin1Char(':') + field.column, field.value);
    if (!insert.exec())
        return failed(attempt, save, insert);
    const unsigned int id = insert.lastInsertId().toUInt();
    // Without an id the entry would still count as new and the next save would insert it a second
    // time, so this is a failure although the statement ran.
    if (id == 0)
        return failed(attempt, save, insert);
    m_id = id;
    // Only the fields that later updates compare enter the baseline; those of newOnly are kept in
    // m_stored alone.
    m_baseline = RowBaseline::written(save.fields);
    m_stored.clear();
    for (const RowField& field : fields)
        m_stored.insert(field.column, field.value);
    return true;
}

bool CatalogueEntry::updateRow(VStoreAttempt& attempt, const Save& save, bool& refused)
{
    StoredRow row(attempt.db(), m_table, QStringLiteral("id"), m_id, save.fields);
    // A failed read is an error of the server and gives Failed; a read that finds no row means
    // removal and gives Refused.
    if (!row.read())
        return failed(attempt, save, row.failed());
    if (!row.exists()) {
        refused = true;
        return attempt.fail(removedText(save.name));
    }
    if (!row.merge(m_baseline)) {
        refused = true;
        // conflict() is an index into save.fields, the list the row was built from, so their order
        // must not change in between.
        return attempt.fail(conflictText(save.name, save.fields.at(row.conflict()).label));
    }
    if (!row.write())
        return failed(attempt, save, row.failed());
    const QList<int> adopted = row.adopted();
    m_stored.clear();
    // Adopted fields take the value found in the row, the others the value of the pane: with two
    // fields and adopted {1}, field 0 comes from the pane and field 1 from the row.
    for (int i = 0; i < save.fields.size(); ++i)
        m_stored.insert(save.fields.at(i).column, adopted.contains(i) ? row.storedValue(i) : save.fields.at(i).value);
    m_baseline = row.baselineAfter(save.fields);
    return true;
}
