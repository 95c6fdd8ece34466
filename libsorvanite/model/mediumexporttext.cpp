// What a medium contributes to an export of media lists.
#include "model/medium.h"
#include "model/materialpersonsmodel.h"
#include "model/exporttablerow.h"

#include <QTextCursor>
#include <QTextTable>

QString Medium::exportFormatToString(Medium::ExportFormat format)
{
    // Table is the only format with a name here; any other value gives an empty string.
    if (format == Table)
        return tr("Table");
    return QString();
}

// Builds a new string character by character, so the backslashes it adds are not escaped again:
// "5%{" becomes "5\%\textbraceleft{}". The empty braces end the command name, so that letters
// after it do not join it, and they come in pairs, so the value stays balanced.
QString Medium::bibtexStrip(QString text)
{
    // Braces become commands, not escaped braces: readers count every brace
    // of a value, escaped or not, so one unpaired brace would end the entry.
    QString result;
    result.reserve(text.size());
    for (const QChar c : qAsConst(text)) {
        switch (c.unicode()) {
        case '\\':
            result += QLatin1String("\\textbackslash{}");
            break;
        case '{':
            result += QLatin1String("\\textbraceleft{}");
            break;
        case '}':
            result += QLatin1String("\\textbraceright{}");
            break;
        case '~':
            result += QLatin1String("\\textasciitilde{}");
            break;
        case '^':
            result += QLatin1String("\\textasciicircum{}");
            break;
        case '&':
        case '%':
        case '$':
        case '#':
        case '_':
            result += QLatin1Char('\\');
            result += c;
            break;
        case '"':
            // A bare quote is an umlaut accent to German LaTeX.
            result += QLatin1String("{\"}");
            break;
        default:
            result += c;
        }
    }
    return result;
}

// Drops whatever could end or split the key, such as commas, spaces and braces. Letters of other
// alphabets stay, since the test goes by Unicode.
QString Medium::bibtexKey(const QString& text)
{
    QString key;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(':')
            || c == QLatin1Char('.'))
            key += c;
    }
    return key;
}

bool Medium::exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header)
{
    // A BibTeX export has no table; exportPlainText serves that format and returns nothing for the
    // others.
    if (!table || format == Bibtex)
        return false;

    // Both branches must list the same columns in the same order, or the titles stand over the
    // wrong cells.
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

    // Without a persons model the entry has no authors and an empty key. Otherwise the key comes
    // from the first author: "O'Brien" is cut to "O'B", and bibtexKey makes it "OB".
    const QStringList authors = m_materialPersons ? m_materialPersons->persons() : QStringList();
    const QString key = authors.isEmpty() ? QString() : authors.first().left(3).toUpper();
    return QLatin1String("@misc{") + bibtexKey(key) + QLatin1String(",\n")
        + QLatin1String("\ttitle = {") + bibtexStrip(title()) + QLatin1String("},\n")
        + QLatin1String("\tauthor = {") + bibtexStrip(authors.join(QLatin1String(" and "))) + QLatin1String("}\n")
        + QLatin1String("}\n");
}
