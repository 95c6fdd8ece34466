#ifndef SORVTEST_BIBTEXREADER_H
#define SORVTEST_BIBTEXREADER_H

#include <QList>
#include <QMap>
#include <QString>

namespace SorvTest {

// One entry as python3-bibtexparser reads it from a file.
struct BibtexEntry
{
    QString type;                 // "misc", "book"
    QString key;
    QMap<QString, QString> raw;   // field name -> value as written
    QMap<QString, QString> text;  // field name -> value read as LaTeX text; absent when
                                  // the value holds a command or character LaTeX would not
                                  // print as itself
    QMap<QString, QString> problems; // field name -> why it is absent from text
};

// Reads a BibTeX file with Debian's /usr/bin/python3 and its bibtexparser
// module. Fills error (and returns no entries) when the reader cannot run.
QList<BibtexEntry> readBibtex(const QString& path, QString* error);

}

#endif
