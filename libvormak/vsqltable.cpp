/*
 * Collects the declaration of one table (columns, indexes, foreign keys, default rows) and turns
 * it into the MySQL text that creates the table or adds a column to it. A wrong declaration does
 * not stop the caller: it is noted in m_declarationErrors, which check() returns along with what
 * it finds itself. The statement builders test nothing, so check() belongs before them. Indexes
 * and foreign keys point at the field objects in m_fields, and several steps compare those
 * pointers, not names. The set-up's walk sends the statements and inserts the default rows.
 */
#include "vsqltable.h"
#include "vsqlinit_p.h"

#include <QSet>

#include <algorithm>

namespace {

// The server's limit for table, column, index and constraint names.
const int MaxIdentifier = 64;

// Only the first underscore counts: "abc_user_group" gives "user_group". A name without one comes
// back whole.
QString afterFirstUnderscore(const QString& name)
{
    const int i = name.indexOf(QLatin1Char('_'));
    return i < 0 ? name : name.mid(i + 1);
}

}

VSqlTable::VSqlTable(const QString& declaredName, const QString& fullName, bool withId, bool prefixed)
    : m_declaredName(declaredName), m_name(fullName), m_withId(withId), m_prefixed(prefixed)
{
}

// The table owns its fields. Pointers handed out by appendField() or held in copies from indexes()
// and foreignKeys() dangle once the table is gone.
VSqlTable::~VSqlTable()
{
    qDeleteAll(m_fields);
}

// A repeated name is accepted here and reported by check(). A unique column gets its index entry
// at once, so both the create and the add-column statement pick it up from m_indexes.
VSqlField* VSqlTable::appendField(const QString& name, VSqlField::Type type, bool notNull, bool unique)
{
    VSqlField* f = new VSqlField(name, type, notNull, unique);
    m_fields.append(f);
    if (unique) {
        Index i;
        i.field = f;
        i.unique = true;
        i.name = QStringLiteral("uq_") + name;
        m_indexes.append(i);
    }
    return f;
}

// The field must be the very object this table holds; a column of the same name from another table
// is refused. The index name comes from the column alone, so a second index on the same column
// collides with the first, which check() reports.
void VSqlTable::addIndex(VSqlField* field, unsigned int prefixLength, Qt::SortOrder order)
{
    if (!field || !m_fields.contains(field)) {
        m_declarationErrors.append(tr("an index of table %1 names no column of that table").arg(m_name));
        return;
    }
    Index i;
    i.field = field;
    i.prefixLength = prefixLength;
    i.order = order;
    i.name = QStringLiteral("idx_") + field->name();
    m_indexes.append(i);
}

// A column that is already declared is used as it stands, whatever its type or nullability. Only a
// missing one is created here.
VSqlField* VSqlTable::localField(const QString& name)
{
    VSqlField* f = field(name);
    if (f)
        return f;
    // Matches the type of the ids it refers to; NULL lets a row stand without
    // its reference.
    f = appendField(name, VSqlField::Integer, false, false);
    // InnoDB refuses a foreign key between integers of different sign, and the generated id is INT
    // UNSIGNED.
    f->setIsUnsigned(true);
    return f;
}

// Without a local column name, a prefixed target declared as "user" gives "userId", and an
// unprefixed one named "abc_user" gives "userId" too. Returns null when there is no target, so a
// caller that goes on to use the column must test for it.
VSqlField* VSqlTable::addForeignKey(VSqlTable* target, const QString& localColumn, FkAction onDelete,
                                    FkAction onUpdate, const QString& targetColumn)
{
    if (!target) {
        m_declarationErrors.append(tr("a foreign key of table %1 has no target table").arg(m_name));
        return nullptr;
    }
    QString local = localColumn;
    if (local.isEmpty()) {
        // A table named in full carries its module's prefix, which the column leaves out.
        local = (target->isPrefixed() ? target->declaredName() : afterFirstUnderscore(target->name()))
            + QStringLiteral("Id");
    }
    ForeignKey k;
    k.field = localField(local);
    k.target = target;
    k.targetTable = target->name();
    k.targetColumn = targetColumn.isEmpty() ? QStringLiteral("id") : targetColumn;
    k.onDelete = onDelete;
    k.onUpdate = onUpdate;
    // InnoDB wants foreign key names unique in the whole database, not just within a table, hence
    // the table's name in it. Two keys on the same column get the same name, which check()
    // reports.
    k.name = QStringLiteral("fk_") + m_name + QLatin1Char('_') + k.field->name();
    m_foreignKeys.append(k);
    return k.field;
}

// For a column declared beforehand; it always refers to the target's `id`. Nothing is added to the
// table when either argument is refused.
void VSqlTable::addForeignKey(VSqlField* field, VSqlTable* target, FkAction onDelete, FkAction onUpdate)
{
    if (!field || !m_fields.contains(field)) {
        m_declarationErrors.append(tr("a foreign key of table %1 names no column of that table").arg(m_name));
        return;
    }
    if (!target) {
        m_declarationErrors.append(tr("a foreign key of table %1 has no target table").arg(m_name));
        return;
    }
    ForeignKey k;
    k.field = field;
    k.target = target;
    k.targetTable = target->name();
    k.targetColumn = QStringLiteral("id");
    k.onDelete = onDelete;
    k.onUpdate = onUpdate;
    k.name = QStringLiteral("fk_") + m_name + QLatin1Char('_') + field->name();
    m_foreignKeys.append(k);
}

// For a target known by name only, so the name is taken as given, prefix included. The default
// column drops that prefix: "abc_user" gives "userId".
VSqlField* VSqlTable::addForeignKey(const QString& localColumn, const QString& targetTable,
                                    const QString& targetColumn, FkAction onDelete, FkAction onUpdate)
{
    if (targetTable.isEmpty()) {
        m_declarationErrors.append(tr("a foreign key of table %1 has no target table").arg(m_name));
        return nullptr;
    }
    const QString local = localColumn.isEmpty()
        ? afterFirstUnderscore(targetTable) + QStringLiteral("Id") : localColumn;
    ForeignKey k;
    k.field = localField(local);
    k.targetTable = targetTable;
    k.targetColumn = targetColumn.isEmpty() ? QStringLiteral("id") : targetColumn;
    k.onDelete = onDelete;
    k.onUpdate = onUpdate;
    k.name = QStringLiteral("fk_") + m_name + QLatin1Char('_') + k.field->name();
    m_foreignKeys.append(k);
    return k.field;
}

// A row starts with the id if the table has one, possibly empty, and goes on in the order the
// columns were declared. It may end early; insertRow() then leaves the remaining columns out of
// the INSERT.
void VSqlTable::appendValues(const QStringList& row) { m_values.append(row); }
QList<QStringList> VSqlTable::values() const { return m_values; }

QString VSqlTable::name() const { return m_name; }
QString VSqlTable::declaredName() const { return m_declaredName; }
bool VSqlTable::isPrefixed() const { return m_prefixed; }
bool VSqlTable::hasId() const { return m_withId; }

QList<VSqlField*> VSqlTable::fields() const { return m_fields; }

// Ignores case, as MySQL does for column names. The generated id is not among the fields, so
// asking for "id" finds nothing unless a column was declared under that name.
VSqlField* VSqlTable::field(const QString& name) const
{
    for (VSqlField* f : m_fields) {
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

QList<VSqlTable::Index> VSqlTable::indexes() const { return m_indexes; }
QList<VSqlTable::ForeignKey> VSqlTable::foreignKeys() const { return m_foreignKeys; }
QStringList VSqlTable::declarationErrors() const { return m_declarationErrors; }

// Gathers every message instead of stopping at the first; an empty list means nothing was found.
// Tables without the prefix belong to other modules and only receive rows, so the rules about
// creating a table are skipped for them.
QStringList VSqlTable::check() const
{
    QStringList errors = m_declarationErrors;
    const bool created = m_prefixed;
    auto tooLong = [&](const QString& identifier) {
        if (identifier.size() > MaxIdentifier)
            errors.append(tr("the name %1 is longer than %2 characters").arg(identifier).arg(MaxIdentifier));
    };

    if (m_name.isEmpty())
        errors.append(tr("a table has no name"));
    tooLong(m_name);
    if (created && !m_withId && m_fields.isEmpty())
        errors.append(tr("table %1 has no columns").arg(m_name));

    // Starts with the generated id, so that a declared column "ID" counts as a duplicate.
    QSet<QString> seen;
    if (m_withId)
        seen.insert(QStringLiteral("id"));
    for (const VSqlField* f : m_fields) {
        if (f->name().isEmpty()) {
            errors.append(tr("table %1 has a column without a name").arg(m_name));
            continue;
        }
        const QString key = f->name().toLower();
        if (seen.contains(key))
            errors.append(tr("column %1.%2 is declared twice").arg(m_name, f->name()));
        seen.insert(key);
        tooLong(f->name());
        if (created && f->type() == VSqlField::String && f->length() <= 0)
            errors.append(tr("column %1.%2 is a VARCHAR without a length").arg(m_name, f->name()));
        // The index made by appendField() is given no prefix length, and MySQL refuses a key on a
        // TEXT or BLOB column without one.
        if (created && f->isUnique() && f->needsIndexPrefix())
            errors.append(tr("column %1.%2 cannot be unique without a prefix length").arg(m_name, f->name()));
        // A new field type must be added to this list, or each column of that type is reported as
        // unknown.
        switch (f->type()) {
        case VSqlField::Integer: case VSqlField::LongText: case VSqlField::String:
        case VSqlField::Boolean: case VSqlField::Date: case VSqlField::Time:
        case VSqlField::Float: case VSqlField::DateTime: case VSqlField::Blob:
            break;
        default:
            errors.append(tr("column %1.%2 has the unknown type %3").arg(m_name, f->name()).arg(int(f->type())));
        }
    }

    if (created) {
        QSet<QString> indexNames;
        for (const Index& i : m_indexes) {
            if (indexNames.contains(i.name.toLower()))
                errors.append(tr("table %1 declares the index %2 twice").arg(m_name, i.name));
            indexNames.insert(i.name.toLower());
            // The name can be too long though the column's is not: 61 characters pass above, but
            // "idx_" makes them 65.
            tooLong(i.name);
            // Unique indexes are left out because their columns were already tested above.
            if (!i.unique && i.field->needsIndexPrefix() && i.prefixLength == 0)
                errors.append(tr("the index on %1.%2 needs a prefix length").arg(m_name, i.field->name()));
        }
        QSet<QString> keyNames;
        for (const ForeignKey& k : m_foreignKeys) {
            if (keyNames.contains(k.name.toLower()))
                errors.append(tr("table %1 declares the foreign key %2 twice").arg(m_name, k.name));
            keyNames.insert(k.name.toLower());
            // "fk_" and the joining underscore take 4 of the 64 characters, so table and column
            // name may have 60 together.
            tooLong(k.name);
            // The server refuses such a key when the table is created.
            if (k.field->isNotNull() && (k.onDelete == SetNull || k.onUpdate == SetNull))
                errors.append(tr("column %1.%2 is NOT NULL but its foreign key sets it to NULL").arg(m_name, k.field->name()));
        }
    } else if (!m_indexes.isEmpty() || !m_foreignKeys.isEmpty()) {
        // Also met by a column declared unique, since appendField() enters an index for it.
        errors.append(tr("table %1 of another module only receives rows; it cannot get indexes or foreign keys").arg(m_name));
    }

    // insertRow() finds the field for each value by position, so a longer row would reach past the
    // last field. With an id and three columns, four values fit and a fifth is reported.
    const int columns = m_fields.size() + (m_withId ? 1 : 0);
    for (const QStringList& row : m_values) {
        if (row.size() > columns) {
            errors.append(tr("a default row of table %1 has %2 values for %3 columns").arg(m_name).arg(row.size()).arg(columns));
            break;
        }
    }
    return errors;
}

QString VSqlTable::sqlIndexClause(const Index& index) const
{
    const VSqlField* f = index.field;
    QString column = VSqlInitShared::bq(f->name());
    // On a VARCHAR(100) a prefix of 20 is written as (20) and one of 100 is dropped. It is dropped
    // as well for types that take no prefix, where the server would refuse it. The qMax keeps a
    // negative length from turning into a huge unsigned number.
    if (index.prefixLength > 0) {
        // A prefix as long as the VARCHAR is the whole column.
        if (f->needsIndexPrefix()
            || (f->type() == VSqlField::String && index.prefixLength < unsigned(qMax(0, f->length()))))
            column += QStringLiteral("(%1)").arg(index.prefixLength);
    }
    if (index.order == Qt::DescendingOrder)
        column += QLatin1String(" DESC");
    return (index.unique ? QLatin1String("UNIQUE KEY ") : QLatin1String("KEY "))
        + VSqlInitShared::bq(index.name) + QLatin1String(" (") + column + QLatin1Char(')');
}

// Restrict gives an empty text, so callers must leave out the whole ON DELETE or ON UPDATE part
// for it.
QString VSqlTable::actionText(FkAction action)
{
    switch (action) {
    case Cascade: return QStringLiteral("CASCADE");
    case SetNull: return QStringLiteral("SET NULL");
    case Restrict: break;
    }
    return QString();
}

QString VSqlTable::sqlConstraintClause(const ForeignKey& key) const
{
    // Exactly as SHOW CREATE TABLE prints it; the upgrade code compares texts.
    QString c = QLatin1String("CONSTRAINT ") + VSqlInitShared::bq(key.name) + QLatin1String(" FOREIGN KEY (")
        + VSqlInitShared::bq(key.field->name()) + QLatin1String(") REFERENCES ") + VSqlInitShared::bq(key.targetTable)
        + QLatin1String(" (") + VSqlInitShared::bq(key.targetColumn) + QLatin1Char(')');
    // Leaving the clause out means the same to InnoDB as RESTRICT.
    if (key.onDelete != Restrict)
        c += QLatin1String(" ON DELETE ") + actionText(key.onDelete);
    if (key.onUpdate != Restrict)
        c += QLatin1String(" ON UPDATE ") + actionText(key.onUpdate);
    return c;
}

// There is no IF NOT EXISTS, so the statement fails on a table that already stands. While the
// server checks foreign keys, the tables referred to must exist first, so the order of creation
// matters.
QString VSqlTable::sqlCreateStatement(int dbType) const
{
    QStringList lines;
    if (m_withId)
        lines.append(QStringLiteral("`id` INT UNSIGNED NOT NULL AUTO_INCREMENT"));
    for (const VSqlField* f : m_fields)
        lines.append(f->sqlDefinition(dbType));
    if (m_withId)
        lines.append(QStringLiteral("PRIMARY KEY (`id`)"));
    for (const Index& i : m_indexes)
        lines.append(sqlIndexClause(i));
    for (const ForeignKey& k : m_foreignKeys)
        lines.append(sqlConstraintClause(k));
    return QLatin1String("CREATE TABLE ") + VSqlInitShared::bq(m_name) + QLatin1String(" (\n  ")
        + lines.join(QLatin1String(",\n  "))
        + QLatin1String("\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci");
}

QString VSqlTable::sqlConstraintsString(int dbType) const
{
    Q_UNUSED(dbType)
    // InnoDB lists a table's foreign keys ordered by the bytes of their names.
    QList<ForeignKey> keys = m_foreignKeys;
    // Compares bytes, not letters: "fk_B" comes before "fk_a", because B is 0x42 and a is 0x61.
    // The sort works on a copy, so the order of declaration stays for the create statement.
    std::stable_sort(keys.begin(), keys.end(), [](const ForeignKey& a, const ForeignKey& b) {
        return a.name.toUtf8() < b.name.toUtf8();
    });
    QStringList clauses;
    for (const ForeignKey& k : keys)
        clauses.append(sqlConstraintClause(k));
    return clauses.join(QLatin1String(",\n"));
}

// An empty `after` puts the column first, even before the id; to follow the id, "id" must be
// passed. The column's indexes and foreign keys go into the same ALTER TABLE, so a failure does
// not leave the column standing without them.
QString VSqlTable::sqlAddColumnStatement(const VSqlField* field, const QString& after, int dbType) const
{
    QString s = QLatin1String("ALTER TABLE ") + VSqlInitShared::bq(m_name) + QLatin1String(" ADD COLUMN ")
        + field->sqlDefinition(dbType)
        + (after.isEmpty() ? QStringLiteral(" FIRST") : QLatin1String(" AFTER ") + VSqlInitShared::bq(after));
    for (const Index& i : m_indexes) {
        // Compares pointers: a field object from elsewhere, even with the same name, would be
        // added without its indexes and keys.
        if (i.field == field)
            s += QLatin1String(", ADD ") + sqlIndexClause(i);
    }
    for (const ForeignKey& k : m_foreignKeys) {
        if (k.field == field)
            s += QLatin1String(", ADD ") + sqlConstraintClause(k);
    }
    return s;
}
