#ifndef DISCEXPORT_H
#define DISCEXPORT_H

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
    if (!header)
        table->appendRows(1);
    if (table->columns() < texts.size())
        table->appendColumns(texts.size() - table->columns());
    const int row = table->rows() - 1;
    for (int column = 0; column < texts.size(); ++column)
        table->cellAt(row, column).firstCursorPosition().insertText(texts.at(column));
    return true;
}

}

#endif
