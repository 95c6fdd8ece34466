#ifndef OWNCOLUMNS_H
#define OWNCOLUMNS_H

#include "model/storedrow.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>

// A media-type plug-in keeps its own row's values as one struct V (a key
// into another table with its name beside it) and spells the row's columns
// once, as a table of these: the fields its store binds and what a loaded
// row gives are both made from the table, and an editor's state is a copy
// of V, put back in one assignment without asking the server.
template <typename V>
struct OwnColumn
{
    OwnColumn(const QString& name, const QString& key, QVariant (*bound)(const V& values),
              void (*take)(V& values, const QVariant& stored), const QString& label = QString())
        : name(name), key(key), bound(bound), take(take), label(label)
    {
    }

    QString name;
    // The attribute key under which the user knows the field; empty where none.
    QString key;
    QVariant (*bound)(const V& values);
    void (*take)(V& values, const QVariant& stored);
    // What a message calls a field without a key.
    QString label;
};

template <typename V>
using OwnColumns = QVector<OwnColumn<V>>;

// Each column as a store binds it.
template <typename V>
QList<RowField> ownRowFields(const OwnColumns<V>& columns, const V& values)
{
    QList<RowField> fields;
    for (const OwnColumn<V>& column : columns) {
        RowField field(column.name, column.bound(values), column.key);
        field.label = column.label;
        fields.append(field);
    }
    return fields;
}

// The row's columns into values; a column the row lacks is taken as none.
template <typename V>
void takeOwnColumns(const OwnColumns<V>& columns, V& values, const QSqlRecord& row)
{
    for (const OwnColumn<V>& column : columns)
        column.take(values, row.value(column.name));
}

#endif
