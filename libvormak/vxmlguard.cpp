/*
 * Refuses XML that is too large or too deeply nested before a DOM is built from it. parse hands
 * the data to QDomDocument only when check passes. check walks the document with the stream reader
 * and, where that reader stops at a syntax error, estimates the depth from the raw tags instead.
 * The other public functions word the refusals, shorten text for logs and feed a stream reader
 * piece by piece.
 */
#include "vxmlguard.h"

#include <QDomDocument>
#include <QXmlStreamReader>

#include <cstring>

namespace {

bool startsAt(const QByteArray& data, int at, const char* text)
{
    const int length = int(std::strlen(text));
    // The length is compared first, so memcmp does not read past the end of the data.
    return at + length <= data.size() && std::memcmp(data.constData() + at, text, size_t(length)) == 0;
}

// The index after the end of a start tag beginning at `at`, quoted attribute
// values skipped; -1 when the tag never ends.
int tagEnd(const QByteArray& data, int at, bool* selfClosing)
{
    // Holds the quote that opened the current attribute value, so that a > within it does not end
    // the tag and only the same quote closes it.
    char quote = 0;
    for (int i = at + 1; i < data.size(); ++i) {
        const char c = data.at(i);
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            *selfClosing = data.at(i - 1) == '/';
            return i + 1;
        }
    }
    return -1;
}

// How deep the elements of a document that the stream reader gave up on may
// nest, counted from its tags alone; comments, CDATA sections, processing
// instructions and declarations are skipped whole. A parser that reads on
// where the stream reader stopped builds no deeper tree than this.
int roughDepth(const QByteArray& data)
{
    int depth = 0;
    int deepest = 0;
    int i = 0;
    while ((i = data.indexOf('<', i)) >= 0) {
        const char* skipTo = nullptr;
        int skipFrom = i;
        if (startsAt(data, i, "<!--")) {
            skipTo = "-->";
            // Starting past the opening keeps its own dashes from being taken for the end of the
            // comment.
            skipFrom = i + 4;
        } else if (startsAt(data, i, "<![CDATA[")) {
            skipTo = "]]>";
            skipFrom = i + 9;
        } else if (startsAt(data, i, "<?")) {
            skipTo = "?>";
            skipFrom = i + 2;
        } else if (startsAt(data, i, "<!")) {
            // Tested last, since comments and CDATA sections begin with the same two characters.
            skipTo = ">";
            skipFrom = i + 2;
        }
        if (skipTo) {
            const int found = data.indexOf(skipTo, skipFrom);
            if (found < 0)
                break;
            i = found + int(std::strlen(skipTo));
            continue;
        }
        if (startsAt(data, i, "</")) {
            // Held at 0, so that stray end tags cannot offset start tags that follow.
            depth = qMax(0, depth - 1);
            i += 2;
            continue;
        }
        bool selfClosing = false;
        const int next = tagEnd(data, i, &selfClosing);
        // An opened a holding an empty b and an opened c gives depths 1, 1 and 2. A tag that never
        // ends leaves selfClosing false and still counts as a level before the loop stops.
        if (!selfClosing)
            deepest = qMax(deepest, ++depth);
        if (next < 0)
            break;
        i = next;
    }
    return deepest;
}

QString cutOff(qint64 size)
{
    return VXmlGuard::tr("[cut off: %1 bytes in all]").arg(size);
}

}

bool VXmlGuard::check(const QByteArray& data, QString* reason)
{
    QString why;
    if (data.size() > maximumSize) {
        why = tooLargeText();
    } else {
        QXmlStreamReader reader(data);
        int depth = 0;
        bool tooDeep = false;
        while (!reader.atEnd() && !tooDeep) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            // With the limit of 256, the 257th element open at once ends the loop.
            if (token == QXmlStreamReader::StartElement)
                tooDeep = ++depth > maximumDepth;
            else if (token == QXmlStreamReader::EndElement)
                --depth;
        }
        // The reader stopped at the error, so its depth says nothing about the rest; the rough
        // count starts over on all the data.
        if (!tooDeep && reader.hasError())
            tooDeep = roughDepth(data) > maximumDepth;
        if (tooDeep)
            why = tooDeepText();
    }
    if (reason)
        *reason = why;
    return why.isEmpty();
}

VXmlGuard::ParseResult VXmlGuard::parse(const QByteArray& data, QDomDocument* document, bool namespaceProcessing,
                                        QString* reason, int* line, int* column)
{
    QString why;
    int errorLine = 0;
    int errorColumn = 0;
    ParseResult result = Parsed;
    QDomDocument scratch;
    // Without a document from the caller the parse still runs, into a scratch one, so the result
    // and the error place are still found.
    QDomDocument& target = document ? *document : scratch;
    if (!check(data, &why)) {
        result = Refused;
    } else if (!target.setContent(data, namespaceProcessing, &why, &errorLine, &errorColumn)) {
        result = NotWellFormed;
    }
    // Neither a document read before nor the part read up to an error may
    // pass for this one.
    if (result != Parsed)
        target.clear();
    if (reason)
        *reason = why;
    if (line)
        *line = errorLine;
    if (column)
        *column = errorColumn;
    return result;
}

QString VXmlGuard::tooLargeText(qint64 limit)
{
    return tr("The document is larger than %1 MB.").arg(limit / (1024 * 1024));
}

QString VXmlGuard::tooDeepText(int limit)
{
    return tr("The document is nested deeper than %1 levels.").arg(limit);
}

QString VXmlGuard::excerpt(const QByteArray& data, int maxBytes)
{
    if (data.size() <= maxBytes)
        return QString::fromUtf8(data);
    // A negative size would make fromUtf8 read up to the terminating zero, hence the lower bound
    // of 0.
    return QString::fromUtf8(data.constData(), qMax(0, maxBytes)) + QLatin1Char('\n') + cutOff(data.size());
}

QString VXmlGuard::excerpt(const QString& text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    return text.left(qMax(0, maxChars)) + QLatin1Char('\n') + cutOff(text.size());
}

bool VXmlGuard::feedPiece(QXmlStreamReader& reader, const QByteArray& body, int& fed)
{
    if (fed >= body.size())
        return false;
    // A body of 150000 bytes goes in as 65536, 65536 and 18928 bytes; the fourth call returns
    // false.
    const int size = qMin(feedPieceSize, body.size() - fed);
    // fromRawData copies nothing, so body has to stay alive and unchanged while the reader may
    // still read the piece.
    reader.addData(QByteArray::fromRawData(body.constData() + fed, size));
    fed += size;
    return true;
}
