/*
 * Exercises the export of a list of media to BibTeX, HTML and OpenDocument, from the choice of
 * file and format to the bytes on disk. Files are read back by independent means: a small zip and
 * inflate reader plus an XML walk for OpenDocument, a rich-text document for HTML, and a BibTeX
 * reader. Both table readers yield the same rows-of-cells form, so one set of comparisons serves
 * either format. Around each test, init() builds and cleanup() drops a temporary folder, a model,
 * an exporter and spies on its three message signals. Dialogs are answered by a handler or by
 * answers queued before the call that opens them, because that call blocks until its dialog
 * closes.
 */
#include "model/materialperson.h"
#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/mediumexport.h"
#include "model/selectexportformat.h"

#include "min/mediummin.h"
#include "min/minmodel.h"

#include <bibtexreader.h>
#include <dialoganswerer.h>
#include <settingssandbox.h>

#include <vfiledialog.h>
#include <vpushbutton.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QXmlStreamReader>
#include <QtTest>

#include <sys/fsuid.h>
#include <sys/resource.h>

#include <csignal>

#include <functional>
#include <memory>

#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// Reading an OpenDocument file back: the entries of a zip archive, stored or
// deflated, checked against their CRC-32. Qt 5 has no public zip reader.

class Inflater
{
public:
    // Holds the raw deflate data of one archive entry. The object serves a single run(): read
    // position, bit buffer, output and failure flag carry on from block to block and are not
    // reset.
    Inflater(const QByteArray& data) : in(data) {}

    // Decodes block after block until one carries the "last" flag. The result is assigned at the
    // very end, so on false the caller's array is untouched.
    bool run(QByteArray* result)
    {
        int last = 0;
        do {
            // With a first byte of 0x05 (binary 101), bits(1) gives 1 and bits(2) gives 2: the
            // last block, with dynamic codes. Type 3 matches no branch and leaves ok at false.
            last = bits(1);
            const int type = bits(2);
            bool ok = false;
            if (type == 0)
                ok = stored();
            else if (type == 1)
                ok = fixed();
            else if (type == 2)
                ok = dynamic();
            // A read past the end yields 0, which can pass for valid data, so the failed flag is
            // asked as well as the block's own result.
            if (!ok || failed)
                return false;
        } while (!last);
        *result = out;
        return true;
    }

private:
    // A canonical Huffman code without a tree: the number of codes for each bit length, and the
    // symbols sorted by code length and then by value. decode() needs nothing more, because codes
    // of one length are consecutive numbers.
    struct Huffman
    {
        QVector<int> count;
        QVector<int> symbol;
    };

    // Takes the next bits of the stream, lowest bit first, and keeps the unused rest of the last
    // byte for the next call. Bytes are fetched when needed and not before, so fewer than 8 bits
    // stay buffered, which stored() relies on. A need of 0 reads nothing and gives 0, as codes
    // without extra bits require.
    int bits(int need)
    {
        quint64 value = bitBuffer;
        while (bitCount < need) {
            if (pos >= in.size()) {
                failed = true;
                return 0;
            }
            value |= quint64(uchar(in.at(pos++))) << bitCount;
            bitCount += 8;
        }
        bitBuffer = value >> need;
        bitCount -= need;
        return int(value & ((quint64(1) << need) - 1));
    }

    // Turns code lengths into the two tables of Huffman; a length of 0 means the symbol has no
    // code. Lengths {2, 1, 0, 2} give count[1] = 1 and count[2] = 2, and the sorted symbols begin
    // 1, 0, 3, which stand for the codes 0, 10 and 11.
    static Huffman build(const QVector<int>& lengths)
    {
        Huffman h;
        h.count.fill(0, 16);
        h.symbol.fill(0, lengths.size());
        for (int length : lengths)
            h.count[length]++;
        // offsets[n] is where the symbols of length n begin in the sorted list. It moves on as
        // they are filled in, which keeps symbols of equal length in rising order.
        QVector<int> offsets(16, 0);
        for (int length = 1; length < 15; ++length)
            offsets[length + 1] = offsets[length] + h.count[length];
        for (int symbol = 0; symbol < lengths.size(); ++symbol)
            if (lengths.at(symbol))
                h.symbol[offsets[lengths.at(symbol)]++] = symbol;
        return h;
    }

    // Reads one code bit by bit and returns its symbol, or -1 at the end of input or when 15 bits
    // match no code. For each length, first is the lowest code of that length and index the place
    // of its symbol.
    int decode(const Huffman& h)
    {
        int code = 0, first = 0, index = 0;
        for (int length = 1; length <= 15; ++length) {
            code |= bits(1);
            if (failed)
                return -1;
            const int count = h.count.at(length);
            // With the table 1, 0, 3 from above and the bits 1, 1: at length 1 the code 1 is past
            // the single code 0, so first becomes 2. At length 2 the code is 3, and symbol.at(1 +
            // (3 - 2)) is 3.
            if (code - count < first)
                return h.symbol.at(index + (code - first));
            index += count;
            first += count;
            // The next length starts at twice the code after the last one used here; the code read
            // so far shifts along to take its next bit.
            first <<= 1;
            code <<= 1;
        }
        return -1;
    }

    // Copies a block that was not compressed. Such a block starts on a byte boundary, and since
    // the buffer holds less than one byte, emptying it drops just the padding.
    bool stored()
    {
        bitBuffer = 0;
        bitCount = 0;
        if (pos + 4 > in.size())
            return false;
        // Two bytes of length, low byte first, followed by its complement; the four bytes are
        // passed together.
        const int length = uchar(in.at(pos)) | (uchar(in.at(pos + 1)) << 8);
        pos += 4;
        if (pos + length > in.size())
            return false;
        out.append(in.mid(pos, length));
        pos += length;
        return true;
    }

    // Decodes the symbols of one block into the output: below 256 a literal byte, 256 the end of
    // the block, above it a copy of earlier output whose length and distance follow.
    bool codes(const Huffman& lengthCode, const Huffman& distanceCode)
    {
        // Base value and number of extra bits for each length symbol. Symbol 266 has index 9: base
        // 13 with 1 extra bit, so a length of 13 or 14.
        static const int lengthBase[29] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                            35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
        static const int lengthExtra[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                             3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
        // The same for distances: symbol 4 has base 5 and 1 extra bit, so it reaches 5 or 6 bytes
        // back.
        static const int distanceBase[30] = { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                              193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097,
                                              6145, 8193, 12289, 16385, 24577 };
        static const int distanceExtra[30] = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };
        for (;;) {
            int symbol = decode(lengthCode);
            if (symbol < 0)
                return false;
            if (symbol < 256) {
                out.append(char(symbol));
            } else if (symbol == 256) {
                return true;
            } else {
                symbol -= 257;
                // The fixed code also has entries for the symbols 286 and 287, which stand for no
                // length; without this check they would index past the tables.
                if (symbol >= 29)
                    return false;
                const int length = lengthBase[symbol] + bits(lengthExtra[symbol]);
                const int distanceSymbol = decode(distanceCode);
                if (distanceSymbol < 0 || distanceSymbol >= 30)
                    return false;
                const int distance = distanceBase[distanceSymbol] + bits(distanceExtra[distanceSymbol]);
                // The extra bits may have run out of input, and a distance may point before the
                // first byte written.
                if (failed || distance > out.size())
                    return false;
                // Copied byte by byte because source and target may overlap: length 5 at distance
                // 1 repeats the last byte five times, each copy reading the one just appended.
                for (int i = 0; i < length; ++i)
                    out.append(out.at(out.size() - distance));
            }
        }
    }

    // The code that the format itself defines, so the block carries no tables: 8 bits for 0 to
    // 143, 9 for 144 to 255, 7 for 256 to 279 and 8 for 280 to 287, with 5 bits for every
    // distance.
    bool fixed()
    {
        QVector<int> lengths(288);
        for (int i = 0; i < 288; ++i)
            lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        return codes(build(lengths), build(QVector<int>(30, 5)));
    }

    // Reads a block that brings its own codes. Their lengths are themselves Huffman coded, so a
    // small code of up to 19 symbols is read first and then used to read the real ones.
    bool dynamic()
    {
        // The order in which the 3-bit lengths are stored. Entries past codeLengths stay 0, that
        // is, without a code.
        static const int order[19] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };
        const int literals = bits(5) + 257;
        const int distances = bits(5) + 1;
        const int codeLengths = bits(4) + 4;
        QVector<int> lengths(19, 0);
        for (int i = 0; i < codeLengths; ++i)
            lengths[order[i]] = bits(3);
        const Huffman lengthCodes = build(lengths);
        // Literal and distance lengths form one sequence, since a repeat may begin in the first
        // part and end in the second. They are split after all are read.
        QVector<int> all;
        while (all.size() < literals + distances) {
            const int symbol = decode(lengthCodes);
            if (symbol < 0)
                return false;
            if (symbol < 16) {
                all << symbol;
            } else {
                // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and
                // 18 writes 11 to 138 zeros. A 16 at the very start has nothing to repeat.
                int value = 0, repeat = 0;
                if (symbol == 16) {
                    if (all.isEmpty())
                        return false;
                    value = all.last();
                    repeat = 3 + bits(2);
                } else if (symbol == 17) {
                    repeat = 3 + bits(3);
                } else {
                    repeat = 11 + bits(7);
                }
                for (int i = 0; i < repeat; ++i)
                    all << value;
            }
        }
        // The last repeat can run past the announced number of lengths, which marks the data as
        // broken.
        if (all.size() != literals + distances)
            return false;
        return codes(build(all.mid(0, literals)), build(all.mid(literals)));
    }

    QByteArray in;
    QByteArray out;
    // The next byte of the input not yet taken into bitBuffer.
    int pos = 0;
    quint64 bitBuffer = 0;
    int bitCount = 0;
    // Set by bits() when the input ends too early, and never cleared; callers must look at it
    // because bits() itself returns a plain 0.
    bool failed = false;
};

// CRC-32 as zip archives use it, computed bit by bit without a table. Empty data gives 0, and the
// text "123456789" gives 0xcbf43926.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (char c : data) {
        crc ^= uchar(c);
        // The term 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Reads a number of up to four bytes, lowest byte first: the bytes 50 4b 05 06 give 0x06054b50.
// The caller makes sure that the range lies inside the data.
quint32 le(const QByteArray& data, int at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | uchar(data.at(at + i));
    return value;
}

// Entry name -> content; empty with an error text when the archive is broken.
QMap<QString, QByteArray> readZip(const QString& path, QString* error)
{
    // Works from the central directory at the end of the archive to the local headers, since sizes
    // and checksum are complete there, whereas a local header may leave them to a later record.
    // Any broken entry discards those already read, so a caller never compares half an archive.
    QMap<QString, QByteArray> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open");
        return entries;
    }
    const QByteArray zip = file.readAll();
    // The end record takes 22 bytes when it has no comment. A comment moves it forward, hence the
    // search backwards for its signature; a file shorter than 22 bytes starts below 0 and ends in
    // the error.
    int end = zip.size() - 22;
    while (end >= 0 && le(zip, end, 4) != 0x06054b50u)
        --end;
    if (end < 0) {
        *error = QStringLiteral("no end of central directory");
        return entries;
    }
    const int count = int(le(zip, end + 10, 2));
    int at = int(le(zip, end + 16, 4));
    for (int i = 0; i < count; ++i) {
        // The fixed part of a directory entry is 46 bytes; name, extra field and comment follow
        // it.
        if (at + 46 > zip.size() || le(zip, at, 4) != 0x02014b50u) {
            *error = QStringLiteral("broken central directory");
            return {};
        }
        const int method = int(le(zip, at + 10, 2));
        const quint32 crc = le(zip, at + 16, 4);
        const int compressed = int(le(zip, at + 20, 4));
        const int size = int(le(zip, at + 24, 4));
        const int nameLength = int(le(zip, at + 28, 2));
        const int extraLength = int(le(zip, at + 30, 2));
        const int commentLength = int(le(zip, at + 32, 2));
        const int local = int(le(zip, at + 42, 4));
        const QString name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        // Already moves on to the next directory entry; from here on the values read above are
        // used, not at.
        at += 46 + nameLength + extraLength + commentLength;

        if (local + 30 > zip.size() || le(zip, local, 4) != 0x04034b50u) {
            *error = QStringLiteral("broken local header of ") + name;
            return {};
        }
        // The name and extra lengths are taken from the local header again, because the extra
        // field there may differ in size from the one in the directory. The data starts right
        // behind both.
        const int dataAt = local + 30 + int(le(zip, local + 26, 2)) + int(le(zip, local + 28, 2));
        const QByteArray raw = zip.mid(dataAt, compressed);
        QByteArray content;
        // Method 0 is stored and 8 is deflated; any other one is reported in the same way as data
        // that does not inflate.
        if (method == 0) {
            content = raw;
        } else if (method != 8 || !Inflater(raw).run(&content)) {
            *error = QStringLiteral("cannot inflate ") + name;
            return {};
        }
        // Guards the inflater above as much as the exporter: a decoding mistake would show here
        // and not later as a puzzling difference in the XML.
        if (content.size() != size || crc32(content) != crc) {
            *error = QStringLiteral("size or checksum differs for ") + name;
            return {};
        }
        entries.insert(name, content);
    }
    return entries;
}

// ---------------------------------------------------------------------------
// A table read back from a written file: rows of cells; a cell is its text
// (paragraphs joined by "\n") and its column span.

struct Cell
{
    QString text;
    // A file leaves the span out when it is 1, so this default stands for a missing attribute.
    int span = 1;
    bool operator==(const Cell& other) const { return text == other.text && span == other.span; }
};
using Table = QList<QList<Cell>>;

// One line for each row, such as "[Title|1] [MIN's|1] [Wish|1]". Comparing tables in this form
// makes a failed test print both of them readably.
QString tableToString(const Table& table)
{
    QStringList rows;
    for (const QList<Cell>& row : table) {
        QStringList cells;
        for (const Cell& cell : row)
            cells << QStringLiteral("[%1|%2]").arg(cell.text).arg(cell.span);
        rows << cells.join(QLatin1Char(' '));
    }
    return rows.join(QLatin1Char('\n'));
}

// The tables of an OpenDocument content.xml, in document order.
QList<Table> odfTables(const QByteArray& xml, QString* error)
{
    // Elements are matched by namespace and local name, so the prefixes that the writer chose do
    // not matter.
    const QString tableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    QList<Table> tables;
    // The walk keeps no tree: a start element appends a table, row or cell, and text always goes
    // to the last cell of the last row. That works because the inner elements arrive while their
    // parents are the newest entries.
    QXmlStreamReader reader(xml);
    int paragraphs = 0;
    bool inCell = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringRef name = reader.name();
            if (reader.namespaceUri() == tableNs) {
                if (name == QLatin1String("table")) {
                    tables.append(Table());
                } else if (name == QLatin1String("table-row")) {
                    tables.last().append(QList<Cell>());
                } else if (name == QLatin1String("table-cell")) {
                    // The places hidden under a spanning cell have an element name of their own
                    // and are not added, so a title spanning two columns gives a row with one cell
                    // of span 2.
                    Cell cell;
                    const QStringRef span = reader.attributes().value(tableNs, QStringLiteral("number-columns-spanned"));
                    if (!span.isEmpty())
                        cell.span = span.toInt();
                    tables.last().last().append(cell);
                    inCell = true;
                    paragraphs = 0;
                }
            } else if (inCell && reader.namespaceUri() == textNs) {
                if (name == QLatin1String("p")) {
                    // The line break goes before the second and later paragraphs; a cell with one
                    // paragraph gets none.
                    if (paragraphs++ > 0)
                        tables.last().last().last().text += QLatin1Char('\n');
                } else if (name == QLatin1String("s")) {
                    // Runs of blanks are stored as an element with a count. Without the count
                    // toInt() gives 0, which stands for one blank.
                    const int count = reader.attributes().value(textNs, QStringLiteral("c")).toInt();
                    tables.last().last().last().text += QString(qMax(count, 1), QLatin1Char(' '));
                } else if (name == QLatin1String("line-break")) {
                    tables.last().last().last().text += QLatin1Char('\n');
                }
            }
        } else if (reader.isEndElement()) {
            if (reader.namespaceUri() == tableNs && reader.name() == QLatin1String("table-cell"))
                inCell = false;
        } else if (reader.isCharacters() && inCell && !reader.isWhitespace()) {
            // Whitespace-only nodes are the writer's indentation between elements.
            tables.last().last().last().text += reader.text();
        }
    }
    // A parse error also ends the loop above. The tables read so far are returned, so callers
    // check the error text first.
    if (reader.hasError())
        *error = reader.errorString();
    return tables;
}

// The tables of a rich-text document, in document order.
QList<Table> documentTables(QTextDocument* document)
{
    // Gives the same form as odfTables(), so that HTML files and documents in memory go through
    // the same comparisons. Tables directly under the root frame are taken; other frames are
    // passed over.
    QList<Table> tables;
    for (QTextFrame* frame : document->rootFrame()->childFrames()) {
        QTextTable* textTable = qobject_cast<QTextTable*>(frame);
        if (!textTable)
            continue;
        Table table;
        for (int row = 0; row < textTable->rows(); ++row) {
            QList<Cell> cells;
            // Advances by the span of the cell found, because cellAt() returns the same merged
            // cell for every column it covers and would otherwise list it repeatedly.
            for (int column = 0; column < textTable->columns();) {
                const QTextTableCell tableCell = textTable->cellAt(row, column);
                Cell cell;
                cell.span = tableCell.columnSpan();
                QStringList blocks;
                // The iterator also stops at nested frames, for which the block is invalid; those
                // are left out.
                for (QTextFrame::iterator it = tableCell.begin(); !it.atEnd(); ++it)
                    if (it.currentBlock().isValid())
                        blocks << it.currentBlock().text();
                // A line break inside a paragraph is a separator character in Qt's block text. As
                // a newline it matches what odfTables() makes of a line-break element.
                cell.text = blocks.join(QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
                cells << cell;
                column += qMax(1, cell.span);
            }
            table << cells;
        }
        tables << table;
    }
    return tables;
}

// Returns empty bytes both for a file that cannot be opened and for an empty one; tests for a
// missing file use QFile::exists() instead.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A medium that lets a test look at the export while it runs, and fail a row.
class ProbeMedium : public Medium
{
public:
    // Run at the start of each export call, when set, before the medium writes anything. This is
    // how a test gets to see the progress dialog in the middle of an export.
    std::function<void()> during;
    int headerCalls = 0;
    int rowCalls = 0;
    bool failRow = false;

    // Counts the call even when it is about to fail. With failRow the header is still written and
    // the medium's own row is refused, which leaves the table without a row for it.
    bool exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header) override
    {
        ++(header ? headerCalls : rowCalls);
        if (during)
            during();
        if (failRow && !header)
            return false;
        return Medium::exportTextTable(table, format, header);
    }

    // The way a BibTeX export comes by here; it runs the hook but counts nothing and cannot be
    // made to fail.
    QString exportPlainText(Medium::ExportFormat format) override
    {
        if (during)
            during();
        return Medium::exportPlainText(format);
    }
};

// Top-level widgets include hidden ones, so the dialog is found before its delay has passed and it
// becomes visible. Returns null when no export is running.
QProgressDialog* progressDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget))
            return dialog;
    return nullptr;
}

struct PersonName
{
    QString name;
    QString givenName;
};

// Appends the persons in the given order, which matters: the first one gives the BibTeX key, and
// the first three are named as authors.
void addPersons(Medium* medium, const QList<PersonName>& persons)
{
    for (const PersonName& person : persons)
        medium->materialPersons()->addPerson()->setName(person.name, person.givenName, false);
}

void addMIN(Medium* medium, const QString& number, const QString& typeName)
{
    MediumMIN* min = medium->mins()->addMIN();
    min->setMIN(number);
    min->setType(typeName, false);
}

// The entries as the export writes them into a file.
const QString EntryOne = QStringLiteral("@misc{ANN,\n"
                                        "\ttitle = {Alpha \\textbraceleft{}Beta\\textbraceright{} {\"}Gamma{\"} @home "
                                        "C:\\textbackslash{}temp},\n"
                                        "\tauthor = {Anna Miller}\n"
                                        "}\n");
// Without persons the medium has no key of its own.
const QString EntryTwo = QStringLiteral("@misc{medium,\n"
                                        "\ttitle = {\u00dcber Stra\u00dfe},\n"
                                        "\tauthor = {}\n"
                                        "}\n");
// Three authors are written although the medium in fillModel() has five; the key SMI comes from
// the first one, who has no given name.
const QString EntryThree = QStringLiteral("@misc{SMI,\n"
                                          "\ttitle = {Five},\n"
                                          "\tauthor = {Smith and Tom Twin and \u00c9mile \u00c5ngstr\u00f6m}\n"
                                          "}\n");

}

// Lets a list of persons be a column of a test table. The macro has to stand in the global
// namespace, hence after the closing brace.
Q_DECLARE_METATYPE(QList<PersonName>)

// File access of this thread as the unprivileged user "nobody", where the
// process runs as the superuser.
// Makes every file of the process stop growing at `bytes`, as a device that
// fills up after that many bytes: a write beyond it fails.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write return an error that the export can report. It is set before the limit, so
        // there is no moment with the limit alone.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the saved values and lowers just the soft limit. The hard limit stays, so
        // the destructor may raise the soft one again without privileges.
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // Restores in reverse order: the limit goes first, while the signal is still ignored.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    // A copy would restore the limit and the signal handler a second time, possibly after the
    // process had moved on.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Lets a test stop when the limit could not be set; otherwise the export would succeed and the
    // failure would be hard to explain.
    bool active() const { return m_active; }

private:
    rlimit m_saved {};
    void (*m_handler)(int) = SIG_DFL;
    bool m_active = false;
};

// Switches the user that Linux checks file access against, for the calling thread and for as long
// as the object lives. It acts when asked for and when the process is the superuser; an ordinary
// user is already bound by permissions, so nothing changes then.
class UnprivilegedFileAccess
{
public:
    explicit UnprivilegedFileAccess(bool wanted)
        : m_active(wanted && ::geteuid() == 0)
    {
        // Leaving user 0 here also takes away the superuser's right to pass over file permissions,
        // which is what makes a read-only folder refuse a write.
        if (m_active)
            ::setfsuid(65534);
    }
    ~UnprivilegedFileAccess()
    {
        if (m_active)
            ::setfsuid(0);
    }
    UnprivilegedFileAccess(const UnprivilegedFileAccess&) = delete;
    UnprivilegedFileAccess& operator=(const UnprivilegedFileAccess&) = delete;

private:
    bool m_active;
};

class TestMediumExport : public QObject
{
    Q_OBJECT

private:
    // The settings are created first and dropped last, so that model and exporter live entirely
    // within the sandbox.
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MediaModel> model;
    std::unique_ptr<MediumExport> exporter;
    // The spies collect the messages that the exporter signals. Tests check all three kinds, since
    // an unexpected message is as much a failure as a missing one.
    std::unique_ptr<QSignalSpy> errors;
    std::unique_ptr<QSignalSpy> warnings;
    std::unique_ptr<QSignalSpy> informations;
    // One call of the save dialog as the handler set in init() saw it.
    struct DialogCall
    {
        QString caption;
        QString dir;
        QString filter;
    };
    QList<DialogCall> dialogCalls;
    // The file name that the next save dialogs return. Empty, as at the start of each test, it
    // acts as a cancelled dialog.
    QString dialogAnswer;

    // Full path of a name inside the temporary folder of the running test.
    QString path(const QString& name) const { return dir->filePath(name); }
    // Three media: a wish with one person and two MINs and every BibTeX
    // special character in its title; one without persons or MINs and with
    // letters outside ASCII; one with five persons.
    void fillModel();
    // Accepts the format dialog with the entry of that format (empty: the
    // entry it opened with); `preselected` gets the entry it opened with.
    void chooseFormat(SorvTest::DialogAnswerer& answerer, const QString& formatName, QStringList* entries = nullptr,
                      QString* preselected = nullptr);
    // Expects a header row and then one row per medium, in the order given.
    void compareMediaTable(const Table& table, const QList<Medium*>& media);
    // Takes the times just before and after the export, between which the creation time in the
    // document must lie.
    void compareTitleTable(const Table& table, const QDateTime& before, const QDateTime& after);

private slots:
    void init();
    void cleanup();

    void formatNames();
    void bibtexStrip_data();
    void bibtexStrip();
    void bibtexEntry_data();
    void bibtexEntry();
    void tableRow();

    void selectFile();
    void startFolder_data();
    void startFolder();
    void typedNameGetsSuffix_data();
    void typedNameGetsSuffix();
    void saveDialogFilterGivesSuffix();
    void nameAndFilterChooseFormat_data();
    void nameAndFilterChooseFormat();
    void selectFormat_data();
    void selectFormat();
    void formatDialog();

    void exportBibtex();
    void bibtexReadBack();
    void exportOpenDocument();
    void exportHtmlOfSelectedRows();
    void formatAskedForUnknownSuffix_data();
    void formatAskedForUnknownSuffix();
    void singleMedium();
    void missingMediaAndFailedRows();
    void progressCoversEveryRow();
    void cancelledInProgress();
    void failingWrites_data();
    void failingWrites();
    void nothingToExport();
};

// Runs before each test function and each of its data rows, so no file, setting or recorded
// message carries over.
void TestMediumExport::init()
{
    settings = std::make_unique<SorvTest::SettingsSandbox>(QStringLiteral("mediumexport"));
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The model gets no query thread; its rows come from the tests by way of addMedium().
    model = std::make_unique<MediaModel>(static_cast<VQueryThread*>(nullptr));
    exporter = std::make_unique<MediumExport>();
    errors = std::make_unique<QSignalSpy>(exporter.get(), &VObject::error);
    warnings = std::make_unique<QSignalSpy>(exporter.get(), &VObject::warning);
    informations = std::make_unique<QSignalSpy>(exporter.get(), &VObject::information);
    dialogCalls.clear();
    dialogAnswer.clear();
    // Replaces the file dialogs by a function: a save request is recorded and answered with
    // dialogAnswer, and a request to open gets an empty name. The handler reads members of this
    // object, so cleanup() has to remove it.
    VFileDialog::setHandler([this](bool save, const QString& caption, const QString& startDir, const QString& filter) {
        if (!save)
            return QString();
        dialogCalls.append({ caption, startDir, filter });
        return dialogAnswer;
    });
}

// Takes things down in reverse: the handler that refers to this object first, then the spies
// before the exporter they watch, and the folder and settings after everything that may use them.
void TestMediumExport::cleanup()
{
    VFileDialog::setHandler(VFileDialog::Handler());
    errors.reset();
    warnings.reset();
    informations.reset();
    exporter.reset();
    model.reset();
    dir.reset();
    settings.reset();
}

// The order is part of the data: rows 0, 1 and 2 are the media behind EntryOne, EntryTwo and
// EntryThree. Tests that add media of their own rely on these being the first three.
void TestMediumExport::fillModel()
{
    Medium* one = new Medium;
    one->setTitle(QStringLiteral("Alpha {Beta} \"Gamma\" @home C:\\temp"));
    one->setWish(true);
    addPersons(one, { { QStringLiteral("Miller"), QStringLiteral("Anna") } });
    addMIN(one, QStringLiteral("4006381333931"), QStringLiteral("EAN"));
    addMIN(one, QStringLiteral("3442162637"), QStringLiteral("ISBN"));
    model->addMedium(one);

    Medium* two = new Medium;
    two->setTitle(QStringLiteral("\u00dcber Stra\u00dfe"));
    model->addMedium(two);

    Medium* three = new Medium;
    three->setTitle(QStringLiteral("Five"));
    addPersons(three, { { QStringLiteral("Smith"), QString() },
                        { QStringLiteral("Twin"), QStringLiteral("Tom") },
                        { QStringLiteral("\u00c5ngstr\u00f6m"), QStringLiteral("\u00c9mile") },
                        { QStringLiteral("Ray"), QStringLiteral("Jo") },
                        { QStringLiteral("Bo"), QStringLiteral("Al") } });
    model->addMedium(three);
}

void TestMediumExport::chooseFormat(SorvTest::DialogAnswerer& answerer, const QString& formatName,
                                    QStringList* entries, QString* preselected)
{
    // Queues an answer for later; the function runs when the dialog is up. The pointers are kept
    // by value, so what they point to must outlive the export call.
    answerer.answerWith([formatName, entries, preselected](QWidget* dialog) {
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("formatEdit"));
        auto* accept = dialog->findChild<VPushButton*>(QStringLiteral("acceptButton"));
        // Rejecting a dialog of another kind ends its event loop, and the test then fails on its
        // result instead of waiting.
        if (!combo || !accept) {
            qobject_cast<QDialog*>(dialog)->reject();
            return;
        }
        if (entries) {
            for (int i = 0; i < combo->count(); ++i)
                entries->append(combo->itemText(i));
        }
        if (preselected)
            *preselected = combo->currentText();
        // Compares the name together with the start of the suffix part, so the whole name must
        // match: "Open" would not pick "OpenDocument (*.odf)". An empty name skips the loop and
        // accepts the entry shown.
        for (int i = 0; i < combo->count() && !formatName.isEmpty(); ++i)
            if (combo->itemText(i).startsWith(formatName + QStringLiteral(" (*.")))
                combo->setCurrentIndex(i);
        accept->click();
    });
}

void TestMediumExport::compareMediaTable(const Table& table, const QList<Medium*>& media)
{
    // The expected cells come from the media themselves. A medium that is not wished for has an
    // empty third cell, not a "No".
    Table expected;
    expected << QList<Cell>{ { QStringLiteral("Title"), 1 }, { QStringLiteral("MIN's"), 1 }, { QStringLiteral("Wish"), 1 } };
    for (Medium* medium : media) {
        expected << QList<Cell>{ { medium->title(), 1 },
                                 { medium->mins()->combineMINs(), 1 },
                                 { medium->wish() ? QStringLiteral("Yes") : QString(), 1 } };
    }
    QCOMPARE(tableToString(table), tableToString(expected));
}

void TestMediumExport::compareTitleTable(const Table& table, const QDateTime& before, const QDateTime& after)
{
    QCOMPARE(table.size(), 2);
    // The first row is a single cell across both columns; the second one holds the label and the
    // time.
    QCOMPARE(table.at(0).size(), 1);
    QCOMPARE(table.at(0).at(0).text, QStringLiteral("Medialist"));
    QCOMPARE(table.at(0).at(0).span, 2);
    QCOMPARE(table.at(1).size(), 2);
    QCOMPARE(table.at(1).at(0).text, QStringLiteral("Created:"));
    const QString created = table.at(1).at(1).text;
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$")).match(created).hasMatch(),
             qPrintable(created));
    const QDateTime stamp = QDateTime::fromString(created, QStringLiteral("MM/dd/yyyy hh:mm:ss"));
    QVERIFY(stamp.isValid());
    // The written time has no fractions. An export begun at 12:00:05.700 may carry 12:00:05, which
    // is before the start; with one second added it is 12:00:06 and passes, while an older time
    // does not.
    QVERIFY(stamp.addSecs(1) > before && stamp <= after);
}

// ---------------------------------------------------------------------------

void TestMediumExport::formatNames()
{
    QCOMPARE(Medium::exportFormatToString(Medium::Table), QStringLiteral("Table"));
    // Of the values tried, Table has a name; the others give an empty string.
    QCOMPARE(Medium::exportFormatToString(Medium::Bibtex), QString());
    QCOMPARE(Medium::exportFormatToString(static_cast<Medium::ExportFormat>(1)), QString());

    // Sorted by name, the first suffix being the writer format.
    const QMultiMap<QString, QStringList> formats = exporter->supportedFileFormats();
    // A map returns its keys sorted, and this order reappears in the filter list of the save
    // dialog and in the entries of the format dialog.
    const QStringList names = formats.keys();
    QCOMPARE(names, QStringList({ "Bibtex", "HTML", "OpenDocument" }));
    QCOMPARE(formats.value(QStringLiteral("Bibtex")), QStringList({ "bib" }));
    QCOMPARE(formats.value(QStringLiteral("HTML")), QStringList({ "html" }));
    QCOMPARE(formats.value(QStringLiteral("OpenDocument")), QStringList({ "odf" }));
}

void TestMediumExport::bibtexStrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("plain") << "Plain title" << "Plain title";
    QTest::newRow("empty") << "" << "";
    // A bare quote is an umlaut accent to German LaTeX.
    QTest::newRow("quote") << "say \"hi\"" << "say {\"}hi{\"}";
    // Readers count braces, escaped or not: an unpaired one would end the entry.
    QTest::newRow("unpaired braces") << "{a}}" << "\\textbraceleft{}a\\textbraceright{}\\textbraceright{}";
    QTest::newRow("at sign unchanged") << "me@home" << "me@home";
    // The braces that belong to the replacement itself are not escaped again, so the braces and
    // the backslash of the original text have to be told apart from those added.
    QTest::newRow("backslash") << "C:\\dir\\" << "C:\\textbackslash{}dir\\textbackslash{}";
    QTest::newRow("escaped quote") << "\\\"" << "\\textbackslash{}{\"}";
    // Five of these characters get a backslash in front; tilde and circumflex become commands, as
    // a backslash before them would mean an accent.
    QTest::newRow("LaTeX specials") << "&%$#_~^" << "\\&\\%\\$\\#\\_\\textasciitilde{}\\textasciicircum{}";
    QTest::newRow("letters outside ASCII") << "\u00dcber \u00c5" << "\u00dcber \u00c5";
}

void TestMediumExport::bibtexStrip()
{
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(Medium::bibtexStrip(text), stripped);
}

// Each row gives a title, the persons in order and the complete entry, including its tabs and line
// ends.
void TestMediumExport::bibtexEntry_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<PersonName>>("persons");
    QTest::addColumn<QString>("entry");

    QTest::newRow("no persons: empty key and author")
        << "Title" << QList<PersonName>() << "@misc{,\n\ttitle = {Title},\n\tauthor = {}\n}\n";
    QTest::newRow("one person, key upper-cased")
        << "T" << QList<PersonName>{ { "miller", "anna" } } << "@misc{ANN,\n\ttitle = {T},\n\tauthor = {anna miller}\n}\n";
    QTest::newRow("no given name")
        << "T" << QList<PersonName>{ { "Smith", "" } } << "@misc{SMI,\n\ttitle = {T},\n\tauthor = {Smith}\n}\n";
    // The first three characters of "Al Bo" would include the blank; the key is AL.
    QTest::newRow("short given name: no blank in the key")
        << "T" << QList<PersonName>{ { "Bo", "Al" } } << "@misc{AL,\n\ttitle = {T},\n\tauthor = {Al Bo}\n}\n";
    // The persons after the third are dropped without any mark in the author line.
    QTest::newRow("five persons: three named, key from the first")
        << "T"
        << QList<PersonName>{ { "Ray", "Jo" }, { "Twin", "Tom" }, { "Smith", "" }, { "Bo", "Al" }, { "Do", "Cy" } }
        << "@misc{JO,\n\ttitle = {T},\n\tauthor = {Jo Ray and Tom Twin and Smith}\n}\n";
    QTest::newRow("letters outside ASCII")
        << "T" << QList<PersonName>{ { "\u00c5ngstr\u00f6m", "\u00e9mile" } }
        << "@misc{\u00c9MI,\n\ttitle = {T},\n\tauthor = {\u00e9mile \u00c5ngstr\u00f6m}\n}\n";
    // The key keeps only what a key can hold; values are escaped.
    QTest::newRow("special characters in title, key and author")
        << "{Set} \"x\" a\\b @ 50%"
        << QList<PersonName>{ { "@ndy", "{J}" } }
        << "@misc{J,\n\ttitle = {\\textbraceleft{}Set\\textbraceright{} {\"}x{\"} a\\textbackslash{}b @ 50\\%},\n"
           "\tauthor = {\\textbraceleft{}J\\textbraceright{} @ndy}\n}\n";
}

// Checks the entry of one medium alone. Without persons its key stays empty here; the name
// "medium" and letters against duplicates appear once a list is exported, see bibtexReadBack().
void TestMediumExport::bibtexEntry()
{
    QFETCH(QString, title);
    QFETCH(QList<PersonName>, persons);
    QFETCH(QString, entry);

    Medium medium;
    medium.setTitle(title);
    addPersons(&medium, persons);
    QCOMPARE(medium.exportPlainText(Medium::Bibtex), entry);
    // Plain text exists for BibTeX; the table format has none and gives an empty string.
    QCOMPARE(medium.exportPlainText(Medium::Table), QString());

    // Without a persons model the entry still has its author line.
    if (persons.isEmpty()) {
        // The model is kept and handed back, so the medium ends with the persons model it began
        // with.
        MaterialPersonsModel* kept = medium.materialPersons();
        medium.setMaterialPersons(nullptr);
        QCOMPARE(medium.exportPlainText(Medium::Bibtex), entry);
        medium.setMaterialPersons(kept);
    }
}

void TestMediumExport::tableRow()
{
    Medium wish;
    wish.setTitle(QStringLiteral("Wished"));
    wish.setWish(true);
    addMIN(&wish, QStringLiteral("4006381333931"), QStringLiteral("EAN"));
    Medium plain;
    plain.setTitle(QStringLiteral("Plain"));

    QTextDocument document;
    QTextCursor cursor(&document);
    // Starts with a single cell; the header call below widens the table to its three columns.
    QTextTable* table = cursor.insertTable(1, 1);

    // A missing table and a format that is not a table are both refused, and the table keeps its
    // one row.
    QVERIFY(!wish.exportTextTable(nullptr, Medium::Table, true));
    QVERIFY(!wish.exportTextTable(table, Medium::Bibtex, false));
    QCOMPARE(table->rows(), 1);

    // The header goes into the last row of a new table; each medium appends its own.
    QVERIFY(wish.exportTextTable(table, Medium::Table, true));
    QCOMPARE(table->rows(), 1);
    QCOMPARE(table->columns(), 3);
    QVERIFY(wish.exportTextTable(table, Medium::Table, false));
    QVERIFY(plain.exportTextTable(table, Medium::Table, false));
    QCOMPARE(table->rows(), 3);
    QCOMPARE(table->columns(), 3);

    const QList<Table> tables = documentTables(&document);
    QCOMPARE(tables.size(), 1);
    compareMediaTable(tables.first(), { &wish, &plain });
    // The comparison above takes its MIN text from the medium itself; this line makes sure that
    // the number really is in the cell.
    QVERIFY(tables.first().at(1).at(1).text.contains(QStringLiteral("4006381333931")));
}

// Three cases in one run: a full name, a folder alone and a cancelled dialog. They build on each
// other, as the second stores the folder that the third must leave alone.
void TestMediumExport::selectFile()
{
    // A file name given: no dialog.
    QCOMPARE(exporter->selectFile(path(QStringLiteral("given.bib")), QString()).absoluteFilePath(),
             QFileInfo(path(QStringLiteral("given.bib"))).absoluteFilePath());
    QVERIFY(dialogCalls.isEmpty());

    // Only a folder: the save dialog, started in the last export folder.
    QSettings().setValue(QStringLiteral("lastExportDir"), dir->path());
    QDir(dir->path()).mkdir(QStringLiteral("sub"));
    dialogAnswer = path(QStringLiteral("sub/chosen.html"));
    // The trailing slash makes this a path without a file name, which is what brings up the
    // dialog.
    const QFileInfo chosen = exporter->selectFile(dir->path() + QLatin1Char('/'), QStringLiteral("HTML"));
    QCOMPARE(chosen.absoluteFilePath(), QFileInfo(dialogAnswer).absoluteFilePath());
    QCOMPARE(dialogCalls.size(), 1);
    QCOMPARE(dialogCalls.at(0).caption, QStringLiteral("Save File"));
    // The dialog starts in the stored folder, and afterwards the setting holds the folder of the
    // file chosen, here "sub".
    QCOMPARE(dialogCalls.at(0).dir, dir->path());
    QCOMPARE(dialogCalls.at(0).filter,
             QStringLiteral("All Files (*.*);;Bibtex (*.bib);;HTML (*.html);;OpenDocument (*.odf)"));
    QCOMPARE(QSettings().value(QStringLiteral("lastExportDir")).toString(), QFileInfo(dialogAnswer).absolutePath());

    // Cancelled: an empty file, the setting kept.
    dialogAnswer.clear();
    QVERIFY(exporter->selectFile(QString(), QString()).fileName().isEmpty());
    QCOMPARE(dialogCalls.size(), 2);
    // Any name inside "sub" would do here; just its folder is compared.
    QCOMPARE(QSettings().value(QStringLiteral("lastExportDir")).toString(), QFileInfo(path("sub/x")).absolutePath());
    QVERIFY(errors->isEmpty());
}

// The name "gone" is stored in the settings but never created, so the dialog has to fall back as
// on a first export.
void TestMediumExport::startFolder_data()
{
    QTest::addColumn<QString>("lastExport"); // relative to the temporary folder; "-": no setting
    QTest::addColumn<bool>("documents");     // the home folder has its Documents
    QTest::addColumn<QString>("expected");   // relative to the temporary folder

    QTest::newRow("first export, documents folder") << "-" << true << "home/Documents";
    QTest::newRow("first export, no documents folder") << "-" << false << "home";
    QTest::newRow("last export's folder") << "last" << true << "last";
    QTest::newRow("last export's folder removed") << "gone" << true << "home/Documents";
}

void TestMediumExport::startFolder()
{
    QFETCH(QString, lastExport);
    QFETCH(bool, documents);
    QFETCH(QString, expected);

    const QByteArray oldHome = qgetenv("HOME");
    const QString home = path(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    // Moves the home folder into the temporary one, so that the folders of the user running the
    // tests have no influence on the result.
    qputenv("HOME", QFile::encodeName(home));
    if (documents)
        QVERIFY(QDir().mkpath(path(QStringLiteral("home/Documents"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("last"))));
    if (lastExport != QLatin1String("-"))
        QSettings().setValue(QStringLiteral("lastExportDir"), path(lastExport));

    exporter->selectFile(QString(), QString());
    // Put back before the checks, because a failing QCOMPARE leaves the function at once and later
    // tests would run with the wrong home.
    qputenv("HOME", oldHome);
    QCOMPARE(dialogCalls.size(), 1);
    QCOMPARE(dialogCalls.at(0).dir, path(expected));
}

// Rows where the caller's format is empty stand for the filter "All Files", which names no format,
// so the format dialog has to decide.
void TestMediumExport::typedNameGetsSuffix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("formatName");  // the caller's, which preselects the dialog's filter
    QTest::addColumn<QString>("choice");      // in the format dialog; empty: none expected, "-": cancelled
    QTest::addColumn<QString>("existing");    // a file there before; empty: none
    QTest::addColumn<QString>("replace");     // the answer to the replace question; empty: none expected
    QTest::addColumn<QString>("written");     // empty: nothing written

    QTest::newRow("HTML filter") << "list" << "HTML" << "" << "" << "" << "list.html";
    // The dot already typed is used and not doubled: "list." becomes "list.bib".
    QTest::newRow("Bibtex filter, name ending in a dot") << "list." << "Bibtex" << "" << "" << "" << "list.bib";
    // OpenDocument files get the suffix odt, although odf is the one listed for the format.
    QTest::newRow("all files, OpenDocument chosen") << "list" << "" << "OpenDocument" << "" << "" << "list.odt";
    QTest::newRow("all files, Bibtex chosen") << "list" << "" << "Bibtex" << "" << "" << "list.bib";
    QTest::newRow("all files, format dialog cancelled") << "list" << "" << "-" << "" << "" << "";
    QTest::newRow("existing file kept") << "list" << "HTML" << "" << "list.html" << "No" << "";
    QTest::newRow("existing file replaced") << "list" << "HTML" << "" << "list.html" << "Yes" << "list.html";
    // A suffix typed is kept, known or not.
    QTest::newRow("typed suffix") << "list.bib" << "" << "" << "" << "" << "list.bib";
}

// Follows a bare name through the save dialog, the format dialog and the question about an
// existing file, then checks which file is there and whether its content fits its name.
void TestMediumExport::typedNameGetsSuffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, formatName);
    QFETCH(QString, choice);
    QFETCH(QString, existing);
    QFETCH(QString, replace);
    QFETCH(QString, written);

    fillModel();
    // The file is closed at the end of this block, so its content is on disk before the export
    // looks at the name.
    if (!existing.isEmpty()) {
        QFile old(path(existing));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    SorvTest::DialogAnswerer answerer;
    // A dialog for which no answer is queued is rejected, so a surplus question shows as a failed
    // check.
    answerer.setRejectUnexpected(true);
    if (choice == QLatin1String("-"))
        answerer.reject();
    else if (!choice.isEmpty())
        chooseFormat(answerer, choice);
    // Queued second because the question depends on the suffix, which is settled by the format
    // dialog before it.
    if (!replace.isEmpty())
        answerer.answer(replace == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No);

    dialogAnswer = path(typed);
    QCOMPARE(exporter->exportMedium(model.get(), QList<QModelIndex>(), Medium::Table, QString(), formatName),
             !written.isEmpty());
    // All queued answers were used, so each expected dialog did come up.
    QCOMPARE(answerer.pending(), 0);
    for (const SorvTest::DialogAnswerer::Record& record : answerer.answered())
        QVERIFY2(record.failure.isEmpty(), qPrintable(record.failure));
    QVERIFY(errors->isEmpty());
    if (!replace.isEmpty())
        QCOMPARE(answerer.answered().last().text,
                 QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(existing));

    // The whole folder is listed, which would also reveal a file written under the name without
    // its suffix.
    QStringList files = QDir(dir->path()).entryList(QDir::Files);
    if (written.isEmpty()) {
        // When nothing may be written, the earlier file must be there with its old content, and no
        // success message may appear.
        QCOMPARE(files, existing.isEmpty() ? QStringList() : QStringList{ existing });
        if (!existing.isEmpty())
            QCOMPARE(readAll(path(existing)), QByteArray("old"));
        QVERIFY(informations->isEmpty());
        return;
    }
    QCOMPARE(files, QStringList{ written });
    QCOMPARE(informations->size(), 1);
    QCOMPARE(informations->at(0).at(0).toString(),
             QStringLiteral("Document exported to %1").arg(QFileInfo(path(written)).absoluteFilePath()));
    // The file is in the format its name says.
    const QByteArray content = readAll(path(written));
    // A quick look at the start or a telling part of the content is enough here;
    // nameAndFilterChooseFormat() reads the files completely.
    if (written.endsWith(QLatin1String(".odt"))) {
        QString zipError;
        QCOMPARE(readZip(path(written), &zipError).value(QStringLiteral("mimetype")),
                 QByteArray("application/vnd.oasis.opendocument.text"));
    } else if (written.endsWith(QLatin1String(".bib"))) {
        QVERIFY(content.startsWith("@misc{"));
    } else {
        QVERIFY(content.contains("<html"));
    }
}

void TestMediumExport::saveDialogFilterGivesSuffix()
{
    fillModel();
    QSettings().setValue(QStringLiteral("lastExportDir"), dir->path());
    // The real save dialog, where the user picks a filter and types a bare name.
    VFileDialog::setHandler(VFileDialog::Handler());
    SorvTest::DialogAnswerer answerer;
    QString startedIn;
    // Plays the user inside Qt's own file dialog, whose line edit is called "fileNameEdit". The
    // start folder is noted before anything is changed.
    answerer.answerWith([&startedIn](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        // If some other dialog appears it is closed, and the export below then reports false.
        if (!dialog) {
            qobject_cast<QDialog*>(widget)->reject();
            return;
        }
        startedIn = dialog->directory().absolutePath();
        dialog->selectNameFilter(QStringLiteral("OpenDocument (*.odf)"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name)
            name->setText(QStringLiteral("chosen"));
        // The Save button.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    answerer.setRejectUnexpected(true);

    QVERIFY(exporter->exportMedium(model.get(), QList<QModelIndex>(), Medium::Table, QString(), QString()));
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(startedIn, QDir(dir->path()).absolutePath());
    // The filter says *.odf, yet the bare name receives odt, and nothing else is left in the
    // folder.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{ "chosen.odt" });
    QString zipError;
    QCOMPARE(readZip(path(QStringLiteral("chosen.odt")), &zipError).value(QStringLiteral("mimetype")),
             QByteArray("application/vnd.oasis.opendocument.text"));
}

// Covers how typed suffix and picked filter work together: a known suffix in small letters decides
// without asking, a near miss asks with the fitting entry preselected, and a bare name follows the
// filter.
void TestMediumExport::nameAndFilterChooseFormat_data()
{
    QTest::addColumn<QString>("filter");      // picked in the save dialog
    QTest::addColumn<QString>("typed");       // the name typed there
    QTest::addColumn<QString>("preselected"); // the format dialog's entry when it opens; empty: not asked
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("format");      // as read back: "odf", "html" or "bib"

    const QString all = QStringLiteral("All Files (*.*)");
    const QString openDocument = QStringLiteral("OpenDocument (*.odf)");
    QTest::newRow("all files, x.odt") << all << "x.odt" << "" << "x.odt" << "odf";
    // Suffixes count in small letters. The capital one leads to the format dialog, opened at
    // OpenDocument, and the typed name is kept as it is.
    QTest::newRow("all files, x.ODT") << all << "x.ODT" << openDocument << "x.ODT" << "odf";
    QTest::newRow("all files, x.odf") << all << "x.odf" << "" << "x.odf" << "odf";
    QTest::newRow("all files, x.ODF") << all << "x.ODF" << openDocument << "x.ODF" << "odf";
    QTest::newRow("all files, x.html") << all << "x.html" << "" << "x.html" << "html";
    // The suffix htm is not listed for a format, but it is close enough to HTML to preselect that
    // entry.
    QTest::newRow("all files, x.htm") << all << "x.htm" << "HTML (*.html)" << "x.htm" << "html";
    QTest::newRow("all files, x.bib") << all << "x.bib" << "" << "x.bib" << "bib";
    QTest::newRow("all files, x.BIB") << all << "x.BIB" << "Bibtex (*.bib)" << "x.BIB" << "bib";
    // The name says nothing: the format chosen gives the suffix.
    QTest::newRow("all files, no suffix") << all << "x" << "Bibtex (*.bib)" << "x.bib" << "bib";
    // A filter that names a format settles the matter for a bare name, so no format dialog comes
    // up.
    QTest::newRow("OpenDocument filter, no suffix") << openDocument << "x" << "" << "x.odt" << "odf";
    QTest::newRow("OpenDocument filter, x.odf") << openDocument << "x.odf" << "" << "x.odf" << "odf";
    // A suffix typed speaks louder than the filter.
    QTest::newRow("HTML filter, x.odt") << "HTML (*.html)" << "x.odt" << "" << "x.odt" << "odf";
    QTest::newRow("Bibtex filter, x.html") << "Bibtex (*.bib)" << "x.html" << "" << "x.html" << "html";
    QTest::newRow("OpenDocument filter, x.bib") << openDocument << "x.bib" << "" << "x.bib" << "bib";
}

// As a user exports a result list: the real save dialog, a filter picked and
// a name typed, the format dialog (when it comes) accepted as it opens, and
// the file read back by a reader of its format.
void TestMediumExport::nameAndFilterChooseFormat()
{
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, preselected);
    QFETCH(QString, written);
    QFETCH(QString, format);

    fillModel();
    QSettings().setValue(QStringLiteral("lastExportDir"), dir->path());
    VFileDialog::setHandler(VFileDialog::Handler());
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // The save dialog comes first, so its answer is queued first; the one for the format dialog
    // follows below.
    answerer.answerWith([filter, typed](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        auto* name = widget->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // A filter missing from the dialog would otherwise go unnoticed, since selecting an
        // unknown one changes nothing useful; the rejection makes the export fail instead.
        if (!dialog || !name || !dialog->nameFilters().contains(filter)) {
            qobject_cast<QDialog*>(widget)->reject();
            return;
        }
        dialog->selectNameFilter(filter);
        name->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QString opened;
    // An empty format name accepts the dialog as it opened. The format of the file then proves
    // what was preselected, next to the text in opened.
    if (!preselected.isEmpty())
        chooseFormat(answerer, QString(), nullptr, &opened);

    QVERIFY(exporter->exportMedium(model.get(), QList<QModelIndex>(), Medium::Table, QString(), QString()));
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(answerer.answered().size(), preselected.isEmpty() ? 1 : 2);
    for (const SorvTest::DialogAnswerer::Record& record : answerer.answered())
        QVERIFY2(record.failure.isEmpty(), qPrintable(record.failure));
    // Both are empty when no format dialog was expected.
    QCOMPARE(opened, preselected);
    QVERIFY(errors->isEmpty());
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList { written });

    const QString file = path(written);
    if (format == QLatin1String("odf")) {
        QString zipError;
        const QMap<QString, QByteArray> entries = readZip(file, &zipError);
        QVERIFY2(zipError.isEmpty(), qPrintable(zipError));
        QCOMPARE(entries.value(QStringLiteral("mimetype")), QByteArray("application/vnd.oasis.opendocument.text"));
        QString xmlError;
        const QList<Table> tables = odfTables(entries.value(QStringLiteral("content.xml")), &xmlError);
        QVERIFY2(xmlError.isEmpty(), qPrintable(xmlError));
        // The first table holds title and date, the second the media: a header row and one row for
        // each medium.
        QCOMPARE(tables.size(), 2);
        QCOMPARE(tables.at(1).size(), 1 + model->rowCount());
    } else if (format == QLatin1String("html")) {
        const QByteArray content = readAll(file);
        QVERIFY(content.contains("<html"));
        QTextDocument document;
        document.setHtml(QString::fromUtf8(content));
        QCOMPARE(documentTables(&document).size(), 2);
        QCOMPARE(documentTables(&document).at(1).size(), 1 + model->rowCount());
    } else {
        QString readerError;
        const QList<SorvTest::BibtexEntry> entries = SorvTest::readBibtex(file, &readerError);
        QVERIFY2(readerError.isEmpty(), qPrintable(readerError));
        // One entry for each medium; a brace left open in a title would make entries run together
        // and change this number.
        QCOMPARE(entries.size(), model->rowCount());
    }
}

// The last column is the writer format that selectFormat() returns: "odf" for both OpenDocument
// suffixes, and empty when nothing was settled.
void TestMediumExport::selectFormat_data()
{
    QTest::addColumn<QString>("formatName");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("dialogChoice"); // empty: no dialog expected; "-": cancelled
    QTest::addColumn<QString>("preselected");  // the dialog's entry when it opens
    QTest::addColumn<QString>("writerFormat");

    const QString bibtex = QStringLiteral("Bibtex (*.bib)");
    const QString html = QStringLiteral("HTML (*.html)");
    const QString openDocument = QStringLiteral("OpenDocument (*.odf)");
    QTest::newRow("bib suffix") << "" << "a.bib" << "" << "" << "bib";
    // The part after the last dot is what counts.
    QTest::newRow("html suffix") << "" << "a.b.html" << "" << "" << "html";
    QTest::newRow("odf suffix") << "" << "a.odf" << "" << "" << "odf";
    QTest::newRow("odt suffix") << "" << "a.odt" << "" << "" << "odf";
    QTest::newRow("name given beats suffix") << "HTML" << "a.bib" << "" << "" << "html";
    // A name that matches no format gives an empty result, without falling back to the suffix and
    // without asking.
    QTest::newRow("unknown name") << "Plain" << "a.bib" << "" << "" << "";
    // Asked, but never offering first what the name speaks against.
    QTest::newRow("capital ODF asks") << "" << "a.ODF" << "OpenDocument" << openDocument << "odf";
    QTest::newRow("capital ODT asks") << "" << "a.ODT" << "OpenDocument" << openDocument << "odf";
    QTest::newRow("htm asks") << "" << "a.htm" << "HTML" << html << "html";
    QTest::newRow("capital BIB asks") << "" << "a.BIB" << "Bibtex" << bibtex << "bib";
    // Nothing hints at a format here, so the dialog opens at its first entry, Bibtex.
    QTest::newRow("no suffix asks") << "" << "list" << "HTML" << bibtex << "html";
    QTest::newRow("unknown suffix asks") << "" << "list.txt" << "HTML" << bibtex << "html";
    QTest::newRow("dialog cancelled") << "" << "list" << "-" << "" << "";
}

// Calls the selection on its own. The file need not exist, as just its name is looked at.
void TestMediumExport::selectFormat()
{
    QFETCH(QString, formatName);
    QFETCH(QString, file);
    QFETCH(QString, dialogChoice);
    QFETCH(QString, preselected);
    QFETCH(QString, writerFormat);

    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    QString opened;
    if (dialogChoice == QLatin1String("-"))
        answerer.reject();
    else if (!dialogChoice.isEmpty())
        chooseFormat(answerer, dialogChoice, nullptr, &opened);

    QCOMPARE(exporter->selectFormat(formatName, QFileInfo(path(file))), writerFormat);
    // Zero dialogs are expected when name or suffix settle the format, and exactly one otherwise.
    QCOMPARE(answerer.answered().size(), dialogChoice.isEmpty() ? 0 : 1);
    if (!dialogChoice.isEmpty())
        QCOMPARE(answerer.answered().at(0).title, QStringLiteral("Select Export Format"));
    QCOMPARE(opened, preselected);
    QVERIFY(errors->isEmpty());
}

// Checks the dialog alone first, then its buttons, and last its connection to the exporter.
void TestMediumExport::formatDialog()
{
    const QMultiMap<QString, QStringList> formats = exporter->supportedFileFormats();
    SelectExportFormat dialog(formats);
    QCOMPARE(dialog.objectName(), QStringLiteral("SelectExportFormat"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Export Format"));
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("formatEdit"));
    QVERIFY(combo);
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    QCOMPARE(entries, QStringList({ "Bibtex (*.bib)", "HTML (*.html)", "OpenDocument (*.odf)" }));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("formatLabel"))->text(), QStringLiteral("Format:"));

    QSignalSpy dialogErrors(&dialog, &VDialog::error);
    QCOMPARE(combo->currentIndex(), 0);
    // The choice is set by the plain format name and must select the entry that carries the suffix
    // as well; the name read back is again without it.
    dialog.setSelectedFormat(QStringLiteral("OpenDocument"));
    QCOMPARE(combo->currentIndex(), 2);
    QCOMPARE(dialog.selectedFormat(), QStringLiteral("OpenDocument"));
    // A name of no entry leaves the choice.
    dialog.setSelectedFormat(QStringLiteral("Open"));
    dialog.setSelectedFormat(QString());
    QCOMPARE(combo->currentIndex(), 2);
    combo->setCurrentIndex(1);
    QCOMPARE(dialog.selectedFormat(), QStringLiteral("HTML"));
    QVERIFY(dialogErrors.isEmpty());

    // An entry that names no format.
    combo->addItem(QStringLiteral("Plain text"));
    // The new entry has no suffix part in brackets, so no format name can be taken from it: the
    // result is empty and one error is signalled.
    combo->setCurrentIndex(3);
    QCOMPARE(dialog.selectedFormat(), QString());
    QCOMPARE(dialogErrors.size(), 1);
    QCOMPARE(dialogErrors.at(0).at(0).toString(), QStringLiteral("Could not find selected format"));

    // The buttons close the dialog.
    auto* accept = dialog.findChild<VPushButton*>(QStringLiteral("acceptButton"));
    auto* cancel = dialog.findChild<VPushButton*>(QStringLiteral("cancelButton"));
    QVERIFY(accept && cancel);
    QCOMPARE(accept->text(), QStringLiteral("Accept"));
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    const QList<QPair<QString, int>> presses = { { QStringLiteral("cancelButton"), int(QDialog::Rejected) },
                                                 { QStringLiteral("acceptButton"), int(QDialog::Accepted) } };
    for (const auto& press : presses) {
        // A fresh dialog for each button. Its exec() blocks, which is why the click is queued
        // before it is called.
        SelectExportFormat shown(formats);
        SorvTest::DialogAnswerer answerer;
        const QString button = press.first;
        answerer.answerWith([button](QWidget* d) { d->findChild<VPushButton*>(button)->click(); });
        QCOMPARE(shown.exec(), press.second);
    }

    // The dialog's messages reach the export object.
    SorvTest::DialogAnswerer exportAnswerer;
    // Adds an entry without a format to the dialog that the exporter opens itself and accepts it.
    // The resulting error must arrive in the spy on the exporter, since a caller never sees the
    // dialog.
    exportAnswerer.answerWith([](QWidget* d) {
        auto* box = d->findChild<QComboBox*>(QStringLiteral("formatEdit"));
        box->addItem(QStringLiteral("Nothing"));
        box->setCurrentIndex(box->count() - 1);
        d->findChild<VPushButton*>(QStringLiteral("acceptButton"))->click();
    });
    QCOMPARE(exporter->selectFormat(QString(), QFileInfo(path(QStringLiteral("list")))), QString());
    QCOMPARE(errors->size(), 1);
    QCOMPARE(errors->at(0).at(0).toString(), QStringLiteral("Could not find selected format"));
}

void TestMediumExport::exportBibtex()
{
    fillModel();
    const QString file = path(QStringLiteral("list.bib"));
    {
        // Old content is replaced, not appended to.
        QFile old(file);
        // 4096 bytes are more than the three entries need, so any rest of the old file would show
        // behind them.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
    }

    // The suffix makes it BibTeX although a table was asked for.
    QVERIFY(exporter->exportMedium(model.get(), QList<QModelIndex>(), Medium::Table, file, QString()));

    // Each entry ends with its own line break and is followed by an empty line, also after the
    // last one. The text is written as UTF-8.
    const QByteArray expected = (EntryOne + QLatin1Char('\n') + EntryTwo + QLatin1Char('\n') + EntryThree
                                 + QLatin1Char('\n')).toUtf8();
    QCOMPARE(readAll(file), expected);
    QVERIFY(errors->isEmpty());
    QVERIFY(warnings->isEmpty());
    QCOMPARE(informations->size(), 1);
    QCOMPARE(informations->at(0).at(0).toString(),
             QStringLiteral("Document exported to %1").arg(QFileInfo(file).absoluteFilePath()));
}

void TestMediumExport::bibtexReadBack()
{
    // Two media by one author, three without persons, titles with every
    // character LaTeX treats specially, braces unpaired.
    const QList<QPair<QString, QList<PersonName>>> media = {
        { QStringLiteral("First"), { { QStringLiteral("Miller"), QStringLiteral("Anna") } } },
        { QStringLiteral("Second"), { { QStringLiteral("Miller"), QStringLiteral("Anna") } } },
        { QStringLiteral("Rock & Roll 100% {live} \\ \"Best\" $5 #1 a_b ~x^2 }"), {} },
        { QStringLiteral("{"), {} },
        { QStringLiteral("me@home.org"), {} },
        { QStringLiteral("\u00dcber Stra\u00dfe"), { { QStringLiteral("Bo"), QStringLiteral("Al") } } },
    };
    // Goes through the reader instead of comparing text: what counts is that titles come back as
    // they were entered, whatever escapes are used in between.
    for (const auto& each : media) {
        Medium* medium = new Medium;
        medium->setTitle(each.first);
        addPersons(medium, each.second);
        model->addMedium(medium);
    }
    const QString file = path(QStringLiteral("read.bib"));
    QVERIFY(exporter->exportMedium(model.get(), QList<QModelIndex>(), Medium::Table, file, QString()));

    QString readerError;
    const QList<SorvTest::BibtexEntry> entries = SorvTest::readBibtex(file, &readerError);
    QVERIFY2(readerError.isEmpty(), qPrintable(readerError));
    // An unpaired brace that was not escaped would swallow the entries after it and change this
    // number.
    QCOMPARE(entries.size(), media.size());
    QStringList keys;
    for (int i = 0; i < entries.size(); ++i) {
        const SorvTest::BibtexEntry& entry = entries.at(i);
        keys << entry.key;
        QCOMPARE(entry.type, QStringLiteral("misc"));
        QVERIFY2(entry.problems.isEmpty(), qPrintable(entry.problems.values().join(QLatin1Char('|'))));
        QCOMPARE(entry.text.value(QStringLiteral("title")), media.at(i).first);
    }
    // Keys must be unique in a file. The second ANN becomes ANNa; media without persons are called
    // medium, and the next ones mediuma and mediumb.
    QCOMPARE(keys, QStringList({ "ANN", "ANNa", "medium", "mediuma", "mediumb", "AL" }));
    QCOMPARE(entries.at(1).text.value(QStringLiteral("author")), QStringLiteral("Anna Miller"));
}

void TestMediumExport::exportOpenDocument()
{
    fillModel();
    const QString file = path(QStringLiteral("list.odf"));
    // Taken directly around the export, because compareTitleTable() allows no wider range.
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(exporter->exportMedium(model.get(), QList<QModelIndex>(), Medium::Table, file, QString()));
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(errors->isEmpty());
    QVERIFY(warnings->isEmpty());
    QCOMPARE(informations->size(), 1);

    QString zipError;
    const QMap<QString, QByteArray> entries = readZip(file, &zipError);
    QVERIFY2(zipError.isEmpty(), qPrintable(zipError));
    QCOMPARE(entries.value(QStringLiteral("mimetype")), QByteArray("application/vnd.oasis.opendocument.text"));
    QVERIFY(entries.contains(QStringLiteral("content.xml")));

    QString xmlError;
    const QList<Table> tables = odfTables(entries.value(QStringLiteral("content.xml")), &xmlError);
    QVERIFY2(xmlError.isEmpty(), qPrintable(xmlError));
    QCOMPARE(tables.size(), 2);
    compareTitleTable(tables.at(0), before, after);
    QList<Medium*> media;
    // With no rows given, the export covers the whole model in its own order, so the expected list
    // is built the same way.
    for (int row = 0; row < model->rowCount(); ++row)
        media << model->mediumFromIndex(model->index(row, 0));
    compareMediaTable(tables.at(1), media);
}

void TestMediumExport::exportHtmlOfSelectedRows()
{
    fillModel();
    const QString file = path(QStringLiteral("list.html"));
    // Only the given rows, in the given order; a second column of a row is no second medium.
    const QList<QModelIndex> indexes = { model->index(2, 0), model->index(0, 3) };
    // The rows were given as 2 and then 0, the latter by its column 3. The file must keep that
    // order and not the order of the model.
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(exporter->exportMedium(model.get(), indexes, Medium::Table, file, QString()));
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(errors->isEmpty());
    QVERIFY(warnings->isEmpty());

    // Parsing the HTML into a document brings it back to tables, so the markup itself may change
    // without breaking the test.
    QTextDocument document;
    document.setHtml(QString::fromUtf8(readAll(file)));
    const QList<Table> tables = documentTables(&document);
    QCOMPARE(tables.size(), 2);
    compareTitleTable(tables.at(0), before, after);
    compareMediaTable(tables.at(1), { model->mediumFromIndex(indexes.at(0)), model->mediumFromIndex(indexes.at(1)) });
}

void TestMediumExport::formatAskedForUnknownSuffix_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("capital ODF, HTML chosen") << "list.ODF" << false;
    QTest::newRow("no suffix, HTML chosen") << "list" << false;
    QTest::newRow("capital ODF, cancelled") << "list.ODF" << true;
}

// Here the file name comes from the caller and not from the save dialog. It is then used
// unchanged, even without a suffix, unlike the typed names in typedNameGetsSuffix().
void TestMediumExport::formatAskedForUnknownSuffix()
{
    QFETCH(QString, fileName);
    QFETCH(bool, cancel);
    fillModel();
    const QString file = path(fileName);

    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    QStringList offered;
    if (cancel)
        answerer.answerWith([](QWidget* d) { d->findChild<VPushButton*>(QStringLiteral("cancelButton"))->click(); });
    else
        chooseFormat(answerer, QStringLiteral("HTML"), &offered);

    QCOMPARE(exporter->exportMedium(model.get(), QList<QModelIndex>(), Medium::Table, file, QString()), !cancel);
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().at(0).title, QStringLiteral("Select Export Format"));
    if (cancel) {
        // Cancelling is no error: no file, no message, just the result false.
        QVERIFY(!QFile::exists(file));
        QVERIFY(errors->isEmpty());
        QVERIFY(informations->isEmpty());
        return;
    }
    QCOMPARE(offered, QStringList({ "Bibtex (*.bib)", "HTML (*.html)", "OpenDocument (*.odf)" }));
    QTextDocument document;
    // The content is HTML even where the name ends in ODF, because the choice in the dialog
    // decides.
    document.setHtml(QString::fromUtf8(readAll(file)));
    QCOMPARE(documentTables(&document).size(), 2);
    QCOMPARE(documentTables(&document).at(1).size(), 1 + model->rowCount());
}

// Exports one medium without a model of the caller. With four persons the entry equals EntryThree,
// since the fourth is dropped as well.
void TestMediumExport::singleMedium()
{
    Medium medium;
    medium.setTitle(QStringLiteral("Five"));
    addPersons(&medium, { { QStringLiteral("Smith"), QString() },
                          { QStringLiteral("Twin"), QStringLiteral("Tom") },
                          { QStringLiteral("\u00c5ngstr\u00f6m"), QStringLiteral("\u00c9mile") },
                          { QStringLiteral("Ray"), QStringLiteral("Jo") } });

    // No file given: the save dialog is asked, its folder remembered.
    dialogAnswer = path(QStringLiteral("one.bib"));
    QVERIFY(exporter->exportMedium(&medium, Medium::Table, QString(), QString()));
    QCOMPARE(dialogCalls.size(), 1);
    QCOMPARE(readAll(dialogAnswer), (EntryThree + QLatin1Char('\n')).toUtf8());
    QCOMPARE(QSettings().value(QStringLiteral("lastExportDir")).toString(), QFileInfo(dialogAnswer).absolutePath());

    // The medium itself stays where it was; the export's own list is gone.
    QCOMPARE(medium.materialPersons()->rowCount(), 4);
    // The list made for a single medium must not stay behind as a child of the exporter, or each
    // export would add another one.
    QVERIFY(exporter->findChildren<MediaModel*>().isEmpty());

    // The cast picks the overload for a single medium; nothing() as a medium gives false without a
    // message.
    QVERIFY(!exporter->exportMedium(static_cast<Medium*>(nullptr), Medium::Table, path(QStringLiteral("x.bib")), QString()));
    QVERIFY(!QFile::exists(path(QStringLiteral("x.bib"))));
    QVERIFY(errors->isEmpty());
}

// Rows that fail do not stop an export: each one gives a warning, the rest is written and the
// result is still true.
void TestMediumExport::missingMediaAndFailedRows()
{
    fillModel();
    auto* failing = new ProbeMedium;
    failing->setTitle(QStringLiteral("Broken"));
    failing->failRow = true;
    model->addMedium(failing);
    auto* late = new ProbeMedium;
    late->setTitle(QStringLiteral("Late"));
    model->addMedium(late);

    // A row that no medium of this model holds comes first.
    QStandardItemModel other(10, 1);
    const QList<QModelIndex> indexes = { other.index(7, 0), model->indexFromMedium(failing),
                                         model->indexFromMedium(late) };
    const QString file = path(QStringLiteral("list.html"));
    // Three rows go in: one from a foreign model, one that refuses to be written and one that
    // works. The first two account for the two warnings.
    QVERIFY(exporter->exportMedium(model.get(), indexes, Medium::Table, file, QString()));

    const QString warningText =
        QStringLiteral("Could not create internal document structures. The output may be wrong or impossible.");
    QCOMPARE(warnings->size(), 2);
    QCOMPARE(warnings->at(0).at(0).toString(), warningText);
    QCOMPARE(warnings->at(1).at(0).toString(), warningText);
    QCOMPARE(informations->size(), 1);

    // The header row was written once, by the first medium found.
    QCOMPARE(failing->headerCalls, 1);
    QCOMPARE(late->headerCalls, 0);
    QCOMPARE(late->rowCalls, 1);
    QTextDocument document;
    document.setHtml(QString::fromUtf8(readAll(file)));
    const QList<Table> tables = documentTables(&document);
    QCOMPARE(tables.size(), 2);
    // The refused row leaves no empty line in the table.
    compareMediaTable(tables.at(1), { late });

    // The same for BibTeX: the missing row is reported, the others written.
    warnings->clear();
    const QString bib = path(QStringLiteral("list.bib"));
    QVERIFY(exporter->exportMedium(model.get(), { other.index(9, 0), model->index(1, 0) }, Medium::Table, bib, QString()));
    QCOMPARE(warnings->size(), 1);
    // Just the medium in row 1 is written, without a placeholder for the missing one.
    QCOMPARE(readAll(bib), (EntryTwo + QLatin1Char('\n')).toUtf8());
}

void TestMediumExport::progressCoversEveryRow()
{
    fillModel();
    auto* probe = new ProbeMedium;
    probe->setTitle(QStringLiteral("Probe"));
    model->addMedium(probe);

    // The start value -1 cannot come from the dialog, so it shows a hook that never found one.
    int minimum = -1, maximum = -1, value = -1;
    bool modal = false;
    QString label;
    // Writes into the local variables by reference, so they hold what was seen at the probe's
    // latest call.
    probe->during = [&] {
        QProgressDialog* dialog = progressDialog();
        if (!dialog)
            return;
        minimum = dialog->minimum();
        maximum = dialog->maximum();
        value = dialog->value();
        modal = dialog->windowModality() == Qt::WindowModal;
        label = dialog->labelText();
    };

    // Every row: twice the row count, the rows collected first.
    QVERIFY(exporter->exportMedium(model.get(), QList<QModelIndex>(), Medium::Table, path("all.bib"), QString()));
    QCOMPARE(minimum, 0);
    // With four rows the range is 0 to 8: four steps for collecting the media and four for writing
    // them.
    QCOMPARE(maximum, 2 * model->rowCount());
    // The probe is the last medium: four rows collected and three media written make 7 at that
    // moment.
    QCOMPARE(value, model->rowCount() + 3);
    QVERIFY(modal);
    QCOMPARE(label, QStringLiteral("Creating export document..."));
    // No dialog is left behind.
    QVERIFY(!progressDialog());

    // Given rows: one step each.
    QVERIFY(exporter->exportMedium(model.get(), { model->indexFromMedium(probe), model->index(0, 0) }, Medium::Table,
                                   path("two.odf"), QString()));
    // Rows that were given need no collecting, so two rows make two steps, and the probe, being
    // first, still sees 0.
    QCOMPARE(maximum, 2);
    QCOMPARE(value, 0);
}

void TestMediumExport::cancelledInProgress()
{
    fillModel();
    auto* slow = new ProbeMedium;
    slow->setTitle(QStringLiteral("Slow"));
    model->addMedium(slow);

    // The medium's work lasts until the progress dialog has come up (after
    // two seconds) and the user has pressed its abort button.
    SorvTest::DialogAnswerer answerer;
    // Presses the button by its label once the progress dialog is visible.
    answerer.answerWith([](QWidget* dialog) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Abort Export"))
                button->click();
    });
    // Keeps the event loop turning, as the dialog can neither appear nor react to a click without
    // it. The limit of 15 seconds ends the wait if the dialog never comes; the checks below then
    // fail.
    slow->during = [] {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            QProgressDialog* dialog = progressDialog();
            if (dialog && dialog->wasCanceled())
                return;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };

    const QString file = path(QStringLiteral("list.bib"));
    QVERIFY(!exporter->exportMedium(model.get(), QList<QModelIndex>(), Medium::Table, file, QString()));
    QCOMPARE(answerer.answered().size(), 1);
    QVERIFY(answerer.answered().at(0).buttons.contains(QStringLiteral("Abort Export")));
    // The export notices the abort after the medium returns and writes no file, nor does it report
    // an error for what the user asked for.
    QVERIFY(!QFile::exists(file));
    QVERIFY(errors->isEmpty());
    QVERIFY(informations->isEmpty());
}

// The same obstacle gives different messages: BibTeX reports that the file could not be opened,
// the document formats that it could not be written. A file that exists but is read-only is caught
// for both by the check before.
void TestMediumExport::failingWrites_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("setup"); // "parentIsFile", "readOnlyDir", "readOnlyFile"
    QTest::addColumn<QString>("message");

    const QString open = QStringLiteral("Could not open selected file");
    const QString write = QStringLiteral("Could not write document");
    const QString notWriteable = QStringLiteral("Selected file is not writeable");
    QTest::newRow("bib, parent is a file") << "list.bib" << "parentIsFile" << open;
    QTest::newRow("odf, parent is a file") << "list.odf" << "parentIsFile" << write;
    QTest::newRow("html, parent is a file") << "list.html" << "parentIsFile" << write;
    QTest::newRow("bib, folder without write permission") << "list.bib" << "readOnlyDir" << open;
    QTest::newRow("odf, folder without write permission") << "list.odf" << "readOnlyDir" << write;
    QTest::newRow("bib, existing read-only file") << "list.bib" << "readOnlyFile" << notWriteable;
    QTest::newRow("html, existing read-only file") << "list.html" << "readOnlyFile" << notWriteable;
    // Opened fine, then the device fills up: the earlier export stays.
    QTest::newRow("bib, device full after 16 bytes") << "list.bib" << "fullAfter16" << write;
    // Setup "fullAfter16" lets the file be opened and then refuses bytes beyond the sixteenth, so
    // BibTeX reports a write error here as well.
    QTest::newRow("odf, device full after 16 bytes") << "list.odf" << "fullAfter16" << write;
    QTest::newRow("html, device full after 16 bytes") << "list.html" << "fullAfter16" << write;
}

// Prepares one obstacle, exports against it and expects one error, no success message and an
// earlier file left as it was.
void TestMediumExport::failingWrites()
{
    QFETCH(QString, fileName);
    QFETCH(QString, setup);
    QFETCH(QString, message);

    // The writability check asks with the real user, whom permissions do not
    // stop when it is the superuser.
    if (setup == QLatin1String("readOnlyFile") && ::geteuid() == 0)
        QSKIP("Permissions do not stop writes of the superuser");

    fillModel();
    QString file;
    if (setup == QLatin1String("parentIsFile")) {
        // A plain file stands where the folder should be, so the path "plain/list.bib" cannot be
        // created by any user.
        QFile plain(path(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        file = path(QStringLiteral("plain/")) + fileName;
    } else if (setup == QLatin1String("readOnlyDir")) {
        // The folder may be read and entered but not written to, so creating a file in it fails.
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("locked")));
        QVERIFY(QFile::setPermissions(path(QStringLiteral("locked")),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser));
        file = path(QStringLiteral("locked/")) + fileName;
        // Lets an unprivileged user reach the locked folder.
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadOther | QFile::ExeOther));
    } else if (setup == QLatin1String("fullAfter16")) {
        file = path(fileName);
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        // 50 bytes three times make 150, well above the limit of 16, so a file cut short or begun
        // anew would differ from it.
        earlier.write(QByteArray("the earlier export, longer than the device allows\n").repeated(3));
        earlier.close();
    } else {
        file = path(fileName);
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        // Set after the content is written and the file closed.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadUser));
    }

    {
        // The file system then checks permissions as for anybody, also when
        // the tests run as the superuser.
        UnprivilegedFileAccess unprivileged(setup == QLatin1String("readOnlyDir"));
        // Both guards end with this block. The limit holds for every file of the process, so
        // keeping it longer could also hit what the test writes itself.
        std::unique_ptr<FileSizeLimit> limit;
        if (setup == QLatin1String("fullAfter16")) {
            limit = std::make_unique<FileSizeLimit>(16);
            QVERIFY(limit->active());
        }
        QVERIFY(!exporter->exportMedium(model.get(), QList<QModelIndex>(), Medium::Table, file, QString()));
    }
    QCOMPARE(errors->size(), 1);
    QCOMPARE(errors->at(0).at(0).toString(), message);
    QVERIFY(informations->isEmpty());
    if (setup == QLatin1String("readOnlyFile")) {
        QCOMPARE(readAll(file), QByteArray("old"));
    } else if (setup == QLatin1String("fullAfter16")) {
        QCOMPARE(readAll(file), QByteArray("the earlier export, longer than the device allows\n").repeated(3));
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{ fileName });
    } else {
        QVERIFY(!QFile::exists(file));
    }

    // Let the temporary folder go.
    QFile::setPermissions(path(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Makes the read-only file writable again; where the test created no such file or folder,
    // these calls have nothing to change.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

// Tells apart no list, no file name and an empty list: the first two give false without any
// message, the third is a valid export.
void TestMediumExport::nothingToExport()
{
    QVERIFY(!exporter->exportMedium(static_cast<MediaModel*>(nullptr), QList<QModelIndex>(), Medium::Table,
                                    path(QStringLiteral("x.bib")), QString()));
    // The save dialog cancelled.
    fillModel();
    QVERIFY(!exporter->exportMedium(model.get(), QList<QModelIndex>(), Medium::Table, QString(), QString()));
    // The missing model did not bring up the dialog; this one call belongs to the second export,
    // answered with the empty default.
    QCOMPARE(dialogCalls.size(), 1);
    QVERIFY(errors->isEmpty());
    QVERIFY(warnings->isEmpty());
    QVERIFY(informations->isEmpty());
    QVERIFY(QDir(dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // An empty list still makes a document with its header table.
    MediaModel empty(static_cast<VQueryThread*>(nullptr));
    QVERIFY(exporter->exportMedium(&empty, QList<QModelIndex>(), Medium::Table, path(QStringLiteral("e.html")), QString()));
    QTextDocument document;
    document.setHtml(QString::fromUtf8(readAll(path(QStringLiteral("e.html")))));
    const QList<Table> tables = documentTables(&document);
    QCOMPARE(tables.size(), 2);
    // The media table has its one row even though no medium was there to write into it.
    QCOMPARE(tables.at(1).size(), 1);
}

// Creates the application object that widgets and dialogs need and runs the private slots as
// tests. The include after it brings in the meta-object code for the class, which is declared in a
// source file and not in a header.
QTEST_MAIN(TestMediumExport)
#include "tst_mediumexport.moc"
