/*
 * Turns a database's schema and contents into plain strings that tests can compare. rows() runs a
 * query and holds the result as lists of text, which column(), joined() and sorted() reshape; the
 * functions below them ask the server about a table, a view or the whole database. They work on
 * the connection's current database and keep no state between calls. A failed query yields an
 * empty result, so an empty list alone does not prove that a table has no indexes or keys.
 */
#ifndef SORVTEST_SCHEMACHECKS_H
#define SORVTEST_SCHEMACHECKS_H

// Reading a database's schema back, for the schema tests.

#include <vsqltable.h>

#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>

namespace SchemaChecks {

inline QList<QStringList> rows(const QSqlDatabase& db, const QString& sql)
{
    QList<QStringList> out;
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return out;
    }
    while (q.next()) {
        QStringList row;
        // NULL becomes "<null>" so that it stays distinct from an empty string.
        for (int i = 0; i < q.record().count(); ++i)
            row.append(q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        out.append(row);
    }
    return out;
}

inline QStringList column(const QSqlDatabase& db, const QString& sql, int index = 0)
{
    QStringList out;
    // value() gives an empty string past the end of a row, so the list keeps one entry per row
    // even for an index too high.
    for (const QStringList& row : rows(db, sql))
        out.append(row.value(index));
    return out;
}

inline QStringList joined(const QList<QStringList>& rows, const QString& separator = QStringLiteral("|"))
{
    QStringList out;
    for (const QStringList& row : rows)
        out.append(row.join(separator));
    return out;
}

// Takes its list by value, so the caller's order stays as it was. The comparison is
// case-sensitive: "B" comes before "a".
inline QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// "title varchar(120) NOT NULL", with DEFAULT and the extra information
// where the server has them.
inline QStringList columnsOf(const QSqlDatabase& db, const QString& table)
{
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SHOW COLUMNS FROM `%1`").arg(table)))
        return out;
    while (q.next()) {
        // Fields 0, 1 and 2 are name, type and nullability; field 3, the key, is left out because
        // indexesOf() covers indexes. A row of id, int(11), NO, no default and auto_increment
        // gives "id int(11) NOT NULL auto_increment". The entries keep the table's column order.
        QString c = q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString()
            + (q.value(2).toString() == QLatin1String("YES") ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
        // Tests for NULL, not for empty text: a default of '' still adds "DEFAULT " with nothing
        // after it.
        if (!q.value(4).isNull())
            c += QLatin1String(" DEFAULT ") + q.value(4).toString();
        if (!q.value(5).toString().isEmpty())
            c += QLatin1Char(' ') + q.value(5).toString();
        out.append(c);
    }
    return out;
}

// Every index but the primary key as "column" or "column(prefix)", its
// columns joined by "+", sorted; unique indexes are marked "unique ".
inline QStringList indexesOf(const QSqlDatabase& db, const QString& table)
{
    QMap<QString, QString> byName;
    QMap<QString, bool> unique;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT INDEX_NAME, COLUMN_NAME, SUB_PART, NON_UNIQUE FROM information_schema.STATISTICS "
                               "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%1' AND INDEX_NAME <> 'PRIMARY' "
                               "ORDER BY INDEX_NAME, SEQ_IN_INDEX").arg(table)))
        return QStringList();
    while (q.next()) {
        QString part = q.value(1).toString();
        // SUB_PART is NULL when the whole column is indexed, and otherwise holds the prefix
        // length.
        if (!q.value(2).isNull())
            part += QStringLiteral("(%1)").arg(q.value(2).toString());
        // One row arrives per indexed column, and the reference starts out empty for a new index.
        // The rows "a" and "b" with prefix 10 thus grow into "a+b(10)"; SEQ_IN_INDEX in the ORDER
        // BY keeps the columns in index order.
        QString& entry = byName[q.value(0).toString()];
        entry += (entry.isEmpty() ? QString() : QStringLiteral("+")) + part;
        unique[q.value(0).toString()] = q.value(3).toInt() == 0;
    }
    QStringList out;
    for (auto it = byName.constBegin(); it != byName.constEnd(); ++it)
        out.append((unique.value(it.key()) ? QStringLiteral("unique ") : QString()) + it.value());
    // The index names are dropped from the result, so the map's order by name means nothing to a
    // reader and the texts are sorted instead.
    return sorted(out);
}

// Unlike indexesOf(), this includes PRIMARY. DISTINCT is needed because STATISTICS has a row for
// each column of an index.
inline QStringList indexNamesOf(const QSqlDatabase& db, const QString& table)
{
    return sorted(column(db, QStringLiteral("SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS "
                                            "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%1'").arg(table)));
}

// "column->table.column" for every foreign key of the table, sorted.
inline QStringList foreignKeysOf(const QSqlDatabase& db, const QString& table)
{
    // KEY_COLUMN_USAGE also lists primary and unique keys, whose referenced table is NULL, hence
    // the last condition. A key over two columns gives two entries, one for each pair.
    return sorted(joined(rows(db, QStringLiteral("SELECT COLUMN_NAME, CONCAT(REFERENCED_TABLE_NAME, '.', REFERENCED_COLUMN_NAME) "
                                                 "FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = DATABASE() "
                                                 "AND TABLE_NAME = '%1' AND REFERENCED_TABLE_NAME IS NOT NULL").arg(table)),
                         QStringLiteral("->")));
}

// The CONSTRAINT lines of SHOW CREATE TABLE, trimmed, without their comma.
inline QStringList constraintLines(const QSqlDatabase& db, const QString& table)
{
    // The statement is the second field of the only row. If the query fails, both value() calls
    // fall back to empties and the result is an empty list.
    const QString create = rows(db, QStringLiteral("SHOW CREATE TABLE `%1`").arg(table)).value(0).value(1);
    QStringList out;
    for (QString line : create.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (!line.startsWith(QLatin1String("CONSTRAINT")))
            continue;
        // The last definition in the statement has no comma, so it is cut only where present.
        if (line.endsWith(QLatin1Char(',')))
            line.chop(1);
        out.append(line);
    }
    return out;
}

inline QStringList declaredConstraints(const VSqlTable* table)
{
    const QString text = table->sqlConstraintsString(0);
    // Splitting an empty text would give a list holding one empty string, not an empty list.
    return text.isEmpty() ? QStringList() : text.split(QStringLiteral(",\n"));
}

// The definition the server keeps for a view, its own database name left out.
inline QString viewDefinition(const QSqlDatabase& db, const QString& view)
{
    QString definition = rows(db, QStringLiteral("SELECT VIEW_DEFINITION FROM information_schema.VIEWS "
                                                 "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%1'").arg(view))
                             .value(0).value(0);
    // In a database named shop, `shop`.`item` becomes `item`, so definitions from databases with
    // different names can be compared.
    definition.replace(QLatin1Char('`') + db.databaseName() + QLatin1String("`."), QString());
    return definition;
}

// Every table with its row count and definition, every view and the versions.
inline QString snapshot(const QSqlDatabase& db)
{
    QString s;
    for (const QStringList& t : rows(db, QStringLiteral("SHOW FULL TABLES"))) {
        // SHOW FULL TABLES gives the name and then the type, "BASE TABLE" or "VIEW"; the type
        // picks the SHOW CREATE statement and whether rows are read.
        const bool view = t.value(1) == QLatin1String("VIEW");
        s += t.join(QLatin1Char(' ')) + QLatin1Char('\n');
        s += rows(db, QStringLiteral("SHOW CREATE %1 `%2`").arg(view ? "VIEW" : "TABLE", t.value(0))).value(0).value(1);
        // The set-up's claim is its own bookkeeping: a set-up that changed
        // nothing took and released it all the same.
        if (!view && t.value(0) != QLatin1String("dbsetuplock")) {
            s += QLatin1Char('\n');
            // Puts the rows themselves into the text, so a changed value shows even when the
            // number of rows is the same. Ordering by the first column keeps the server's own
            // reading order from counting as a difference.
            s += joined(rows(db, QStringLiteral("SELECT * FROM `%1` ORDER BY 1").arg(t.value(0)))).join(QLatin1Char('\n'));
        }
        s += QLatin1Char('\n');
    }
    return s;
}

}

#endif
