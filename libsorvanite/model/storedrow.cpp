/*
 * Stores a row without overwriting what somebody else changed since it was loaded. A RowBaseline
 * remembers, per field, the value bound and the value stored. StoredRow::read() locks the present
 * row, merge() compares baseline, own values and present row, write() sends only the chosen
 * columns, and baselineAfter() prepares the next round. This order must be kept within one
 * transaction, as each step relies on m_exists, m_row and m_written from the steps before.
 * Baseline lists and m_fields match by position. compareLinkRow() makes the same three-way
 * comparison for a whole row at once.
 */
#include "model/storedrow.h"

#include "model/cachedstatement.h"
#include "model/mergedecision.h"

#include <QCryptographicHash>
#include <QStringList>

namespace {

// The server's MD5() of the same bytes.
QString digestOf(const QVariant& value)
{
    // A null value hashes like an empty one, which matches the COALESCE in readStatement().
    return QString::fromLatin1(QCryptographicHash::hash(value.toByteArray(), QCryptographicHash::Md5).toHex());
}

}

void RowBaseline::clear()
{
    d = nullptr;
}

void RowBaseline::take(const QList<RowField>& fields, const QSqlRecord& row)
{
    // Fresh data, so that a second call does not append to the lists of the first.
    d = new Data;
    for (const RowField& field : fields) {
        d->bound << field.value;
        // A column absent from the row is kept as an invalid QVariant, which merge() takes as
        // never read. A column that is NULL in the row is valid and does get compared.
        const int at = row.indexOf(field.column);
        d->stored << (at >= 0 ? row.value(at) : QVariant());
        d->storedDigest << false;
    }
}

RowBaseline RowBaseline::written(const QList<RowField>& fields)
{
    RowBaseline baseline;
    baseline.d = new Data;
    for (const RowField& field : fields) {
        baseline.d->bound << field.value;
        baseline.d->stored << field.value;
        baseline.d->storedDigest << false;
    }
    return baseline;
}

StoredRow::StoredRow(const QSqlDatabase& db, const QString& table, const QString& keyColumn, unsigned int key,
                     const QList<RowField>& fields)
    : m_db(db)
    , m_table(table)
    , m_keyColumn(keyColumn)
    , m_key(key)
    , m_fields(fields)
{
}

QString StoredRow::readStatement() const
{
    QStringList columns;
    // A digest field is compared without fetching its content. The alias keeps the column's name,
    // so m_row.value() finds the digest under it.
    for (const RowField& field : m_fields)
        // A missing value is an empty one, as the medium takes it.
        columns << (field.digest ? QStringLiteral("MD5(COALESCE(%1, '')) AS %1").arg(field.column) : field.column);
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3=:key FOR UPDATE")
        .arg(columns.join(QStringLiteral(", ")), m_table, m_keyColumn);
}

bool StoredRow::read()
{
    // Locked until the transaction ends: nobody changes the row between this
    // comparison and the write. On a cluster a writer on another node makes
    // the commit fail instead, and the store runs again from here.
    CachedStatement read(m_db, readStatement());
    read.bindValue(QStringLiteral(":key"), m_key);
    if (!read.exec()) {
        m_failed = std::make_unique<QSqlQuery>(read.query());
        return false;
    }
    // A missing row is no failure: read() still returns true, and write() will insert.
    m_exists = read.query().first();
    // The record is taken out before finish() releases the result.
    m_row = m_exists ? read.query().record() : QSqlRecord();
    read.query().finish();
    return true;
}

// Sorts the fields into those to write and those where the other side's value is adopted. On a
// conflict it returns false with the field's position in m_conflict; the lists are then
// incomplete, so write() must not follow.
bool StoredRow::merge(const RowBaseline& baseline)
{
    m_written.clear();
    m_adopted.clear();
    m_conflict = -1;
    // With no row, no known baseline or a different number of fields there is nothing to compare,
    // and every field is written.
    if (!m_exists || !baseline.isKnown() || baseline.d->bound.size() != m_fields.size()) {
        for (int i = 0; i < m_fields.size(); ++i)
            m_written << i;
        return true;
    }
    for (int i = 0; i < m_fields.size(); ++i) {
        const RowField& field = m_fields.at(i);
        const QVariant& then = baseline.d->stored.at(i);
        // Own changes are measured against the value bound at loading, not the stored one. A NULL
        // column that was bound as "" and is still "" counts as unchanged, so the NULL is left
        // alone.
        const bool changedHere = field.digest ? field.value.toByteArray() != baseline.d->bound.at(i).toByteArray()
                                              : !sameStoredValue(field.value, baseline.d->bound.at(i));
        // A column never read tells nothing of another user: it is written
        // when changed here.
        if (!then.isValid()) {
            if (changedHere)
                m_written << i;
            continue;
        }
        // The three sides as the row holds them; a value left alone here is
        // the one loaded.
        QVariant loaded;
        QVariant theirs;
        if (field.digest) {
            // A baseline from baselineAfter() may already hold a digest; hashing that again would
            // never match the row.
            loaded = baseline.d->storedDigest.at(i) ? then.toString() : digestOf(then);
            theirs = m_row.value(field.column).toString();
        } else {
            loaded = then;
            theirs = m_row.value(field.column);
        }
        QVariant mine = loaded;
        if (changedHere)
            mine = field.digest ? QVariant(digestOf(field.value)) : field.value;
        // Write puts the column into the statement, Take leaves the row's value and records it as
        // adopted, Keep and Agree need nothing.
        switch (decide(loaded, mine, theirs)) {
        case Merge::Write:
            m_written << i;
            break;
        case Merge::Take:
            m_adopted << i;
            break;
        case Merge::Conflict:
            m_conflict = i;
            return false;
        case Merge::Keep:
        case Merge::Agree:
            break;
        }
    }
    return true;
}

QList<RowField> StoredRow::toWrite() const
{
    QList<RowField> fields;
    for (int i : m_written)
        fields << m_fields.at(i);
    return fields;
}

bool StoredRow::write()
{
    QStringList assignments;
    QStringList columns;
    QStringList placeholders;
    for (int i : qAsConst(m_written)) {
        const QString& column = m_fields.at(i).column;
        assignments << QStringLiteral("%1=:%1").arg(column);
        columns << column;
        placeholders << QLatin1Char(':') + column;
    }
    // An existing row with nothing to change needs no statement; a missing one is still inserted.
    if (m_exists && assignments.isEmpty())
        return true;
    // For table t, key id and field a this gives "UPDATE t SET a=:a WHERE id=:id" or "INSERT INTO
    // t (id, a) VALUES(:id, :a)". Names go in unquoted, so they must be plain identifiers, and the
    // key column must not be among the fields.
    const QString statement = m_exists
        ? QStringLiteral("UPDATE %1 SET %2 WHERE %3=:%3").arg(m_table, assignments.join(QStringLiteral(", ")), m_keyColumn)
        : QStringLiteral("INSERT INTO %1 (%2, %3) VALUES(:%2, %4)")
              .arg(m_table, m_keyColumn, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
    // Most stores change the same few fields: their statements are kept.
    CachedStatement write(m_db, statement);
    write.bindValue(QLatin1Char(':') + m_keyColumn, m_key);
    for (int i : qAsConst(m_written))
        write.bindValue(QLatin1Char(':') + m_fields.at(i).column, m_fields.at(i).value);
    if (write.exec())
        return true;
    m_failed = std::make_unique<QSqlQuery>(write.query());
    return false;
}

// For a digest field m_row holds only the digest, so the content is fetched separately; the result
// is invalid when that fails or the row is gone.
QVariant StoredRow::storedValue(int field)
{
    const RowField& column = m_fields.at(field);
    if (!column.digest)
        return m_row.value(column.column);
    QSqlQuery fetch(m_db);
    fetch.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3=:key").arg(column.column, m_table, m_keyColumn));
    fetch.bindValue(QStringLiteral(":key"), m_key);
    return fetch.exec() && fetch.first() ? fetch.value(0) : QVariant();
}

QVariant StoredRow::valueAfter(int field) const
{
    const RowField& column = m_fields.at(field);
    // An insert wrote every field, so the own value counts there as well.
    return !m_exists || m_written.contains(field) ? column.value : m_row.value(column.column);
}

RowBaseline StoredRow::baselineAfter(const QList<RowField>& boundNow) const
{
    RowBaseline after;
    after.d = new RowBaseline::Data;
    for (int i = 0; i < m_fields.size(); ++i) {
        const RowField& field = m_fields.at(i);
        // The caller may now hold other values than were written, such as adopted ones; where
        // boundNow is too short, the field's own value is used.
        after.d->bound << (i < boundNow.size() ? boundNow.at(i).value : field.value);
        const bool written = !m_exists || m_written.contains(i);
        after.d->stored << (written ? field.value : m_row.value(field.column));
        // Only a digest field left unwritten has its digest in m_row; the flag tells the next
        // merge() not to hash it again.
        after.d->storedDigest << (!written && field.digest);
    }
    return after;
}

// Tells the caller what to do with one link row, treating all its columns as a single value. The
// row stays locked until the transaction ends, so the caller's write belongs in the same one.
LinkRow compareLinkRow(const QSqlDatabase& db, const QString& table, unsigned int rowId, const QStringList& columns,
                       const QVariantList& stored, const QVariantList& mine, bool removing)
{
    // An id of 0 or a missing set of stored values leaves nothing to compare.
    if (rowId == 0 || stored.size() != columns.size())
        return LinkRow::Write;
    // An unchanged row is settled without asking the server.
    if (!removing && mine == stored)
        return LinkRow::Untouched;
    CachedStatement read(db, QStringLiteral("SELECT %1 FROM %2 WHERE id=:id FOR UPDATE").arg(columns.join(QStringLiteral(", ")), table));
    read.bindValue(QStringLiteral(":id"), rowId);
    if (!read.exec())
        return LinkRow::Failed;
    QSqlQuery& row = read.query();
    // A row that is there holds its columns, even where they are NULL.
    Side theirs = Side::absent();
    if (row.first()) {
        QVariantList values;
        for (int i = 0; i < columns.size(); ++i)
            values << row.value(i);
        theirs = QVariant(values);
    }
    row.finish();
    // A removal enters as an absent side, just like a row that is no longer there. Agree therefore
    // means either that both sides removed it (Gone) or that the row already holds the wanted
    // values (Written).
    switch (decide(QVariant(stored), removing ? Side::absent() : QVariant(mine), theirs)) {
    case Merge::Write:
        return LinkRow::Write;
    case Merge::Keep:
    case Merge::Take:
        return LinkRow::Untouched;
    case Merge::Agree:
        return removing ? LinkRow::Gone : LinkRow::Written;
    case Merge::Conflict:
        break;
    }
    return LinkRow::Conflict;
}
