#ifndef DISCEXPORT_H
#define DISCEXPORT_H

#include "model/exporttablerow.h"
#include "model/medium.h"
#include "model/person.h"
#include "model/materialpersonsmodel.h"

#include <QCoreApplication>
#include <QTextCursor>
#include <QTextTable>

namespace DiscExport {

// "Miller, A and Smith, B"
inline QString personsShort(const Medium* medium, const QString& separator)
{
    QStringList names;
    MaterialPersonsModel* persons = medium->materialPersons();
    for (int row = 0; persons && row < persons->rowCount(); ++row) {
        Person* person = persons->personFromIndex(persons->index(row, 0));
        if (person)
            names << person->name() + QStringLiteral(", ") + person->givenName().left(1);
    }
    return names.join(separator);
}

// A data row goes into a new last row, a header into the last existing one.
inline bool writeRow(QTextTable* table, const QStringList& texts, bool header)
{
    appendExportRow(table, texts, header, false);
    return true;
}

}

#endif
