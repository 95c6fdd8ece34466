#ifndef STOREDROW_H
#define STOREDROW_H

#include "model/sorvanite_global.h"

#include <QList>
#include <QSharedData>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

// A field of a stored row as a store binds it.
struct LIBSORVANITE_EXPORT RowField
{
    RowField() = default;
    RowField(const QString& column, const QVariant& value, const QString& key)
        : column(column), value(value), key(key) {}

    QString column;
    QVariant value;
    // The attribute key under which the user knows the field, or, where it
    // has none, its label.
    QString key;
    QString label;
    // Large values (a cover image) are compared by their digest on the
    // server, not fetched.
    bool digest = false;
};

// What a medium knows of one of its stored rows since it loaded or last
// stored it: each field as its store would have bound it then, and the
// value the row held.
class LIBSORVANITE_EXPORT RowBaseline
{
public:
    bool isKnown() const { return d.constData() != nullptr; }
    void clear();
    // After a load: the fields as bound now and the row they were read
    // from. A column the row lacks is not known; another user's change of it
    // cannot be told.
    void take(const QList<RowField>& fields, const QSqlRecord& row);
    // After a store that wrote every field.
    static RowBaseline written(const QList<RowField>& fields);

private:
    friend class StoredRow;

    // Every medium of a search holds two of these, mostly unknown: one
    // pointer, none when nothing is known.
    struct Data : QSharedData
    {
        QVector<QVariant> bound;
        QVector<QVariant> stored;
        // stored holds the server's digest of the value, not the value.
        QVector<bool> storedDigest;
    };
    QSharedDataPointer<Data> d;
};

// One row of a medium in the catalogue that several users share, written
// with what this user changed since the baseline and nothing else: a field
// another user changed meanwhile stays theirs, and a field both changed to
// different values is a conflict, of which nothing is written.
class LIBSORVANITE_EXPORT StoredRow
{
public:
    StoredRow(const QSqlDatabase& db, const QString& table, const QString& keyColumn, unsigned int key,
              const QList<RowField>& fields);

    // Reads the row and locks it until the transaction ends; false when the
    // statement failed (see failed()).
    bool read();
    bool exists() const { return m_exists; }

    // Compares the fields with the baseline and the row as read: false on a
    // conflict (conflict() is that field). Without a baseline every field is
    // written, as it is into a row that is not there.
    bool merge(const RowBaseline& baseline);
    int conflict() const { return m_conflict; }
    // Whether merge() left anything to write.
    bool changes() const { return !m_written.isEmpty(); }

    // The fields write() sends.
    QList<RowField> toWrite() const;
    // Writes the merged fields into the row (an update, or an insert with the
    // key when the row is not there); false when the statement failed.
    bool write();

    // The fields another user changed and this one did not, and the values
    // they hold now (a digest field's value is fetched).
    QList<int> adopted() const { return m_adopted; }
    QVariant storedValue(int field);
    // A field as the row holds it once write() has run: this user's value
    // where it was written, else the row's (a digest field's as its digest).
    QVariant valueAfter(int field) const;

    // What the medium knows after the store: the row as this store wrote or
    // found it, and the fields as bound once the adopted values are taken.
    RowBaseline baselineAfter(const QList<RowField>& boundNow) const;

    // The statement that failed, for the store's message.
    const QSqlQuery& failed() const { return *m_failed; }

private:
    QString readStatement() const;

    QSqlDatabase m_db;
    QString m_table;
    QString m_keyColumn;
    unsigned int m_key;
    QList<RowField> m_fields;
    QSqlRecord m_row;
    bool m_exists = false;
    int m_conflict = -1;
    QList<int> m_written;
    QList<int> m_adopted;
    std::unique_ptr<QSqlQuery> m_failed;
};

// How an entry of a medium's list (a person in a role, a MIN) stands against
// its link row, which another user may have changed since this medium read it.
enum class LinkRow {
    Write,      // this user's change (or a new link) is to be written
    Untouched,  // nothing of it changed here: nothing to write
    Written,    // the row holds this user's values already
    Gone,       // the row to remove is gone already
    Conflict,   // changed here and by another user, to something else
    Failed      // the row could not be read
};

// Reads the link row `rowId` of table for update and compares its columns
// with the values last loaded or stored (`stored`) and this user's
// (`mine`). Without a stored row (rowId 0 or nothing known) it is a write.
LIBSORVANITE_EXPORT LinkRow compareLinkRow(const QSqlDatabase& db, const QString& table, unsigned int rowId,
                                           const QStringList& columns, const QVariantList& stored,
                                           const QVariantList& mine, bool removing);

#endif
