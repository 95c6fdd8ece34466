#ifndef RECORDVALUE_P_H
#define RECORDVALUE_P_H

#include <QSqlField>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

// The value of record's field called name (in any case, as QSqlRecord::value
// finds it), tried first at position, where the previous record of the same
// statement had it; position is updated when the field is elsewhere. Rows of
// one statement share their fields' order, so a search's thousands of rows
// need not scan every field name per value. Result views have no two columns
// of one name.
inline QVariant recordValue(const QSqlRecord& record, const QString& name, int& position)
{
    if (position >= 0 && position < record.count()) {
        const QSqlField field = record.field(position);
        if (field.name().compare(name, Qt::CaseInsensitive) == 0)
            return field.value();
    }
    position = record.indexOf(name);
    return record.value(position);
}

#endif
