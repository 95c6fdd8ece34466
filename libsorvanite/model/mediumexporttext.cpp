// What a medium contributes to an export of media lists.
#include "model/medium.h"
#include "model/materialpersonsmodel.h"
#include "model/exporttablerow.h"

#include <QTextCursor>
#include <QTextTable>

QString Medium::exportFormatToString(Medium::ExportFormat format)
{
    if (format == Table)
        return tr("Table");
    return QString();
}

QString Medium::bibtexStrip(QString text)
{
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QLatin1Char('{'), QLatin1String("\\{"));
    text.replace(QLatin1Char('}'), QLatin1String("\\}"));
    text.replace(QLatin1Char('@'), QLatin1String("\\@"));
    return text;
}

bool Medium::exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header)
{
    if (!table || format == Bibtex)
        return false;

    QStringList cells;
    if (header) {
        cells << tr("Title") << tr("MIN's") << tr("Wish");
    } else {
        cells << title() << minsCombined() << (wish() ? tr("Yes") : QString());
    }
    appendExportRow(table, cells, header, true);
    return true;
}

QString Medium::exportPlainText(Medium::ExportFormat format)
{
    if (format != Bibtex)
        return QString();

    const QStringList authors = m_materialPersons ? m_materialPersons->persons() : QStringList();
    const QString key = authors.isEmpty() ? QString() : authors.first().left(3).toUpper();
    return QLatin1String("@misc{") + bibtexStrip(key) + QLatin1String(",\n")
        + QLatin1String("\ttitle = {") + bibtexStrip(title()) + QLatin1String("},\n")
        + QLatin1String("\tauthor = {") + bibtexStrip(authors.join(QLatin1String(" and "))) + QLatin1String("}\n")
        + QLatin1String("}\n");
}
