#ifndef VXMLGUARD_H
#define VXMLGUARD_H

#include "vormak_global.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

class QDomDocument;
class QXmlStreamReader;

// Limits for XML that comes from elsewhere, checked before a DOM is built.
// QDom reads nested elements recursively, so a document nested some ten
// thousand levels deep overflows the stack, and it holds the whole tree in
// memory. The check reads with QXmlStreamReader, which builds no tree and
// stops at the first limit passed.
class LIBVORMAK_EXPORT VXmlGuard
{
    Q_DECLARE_TR_FUNCTIONS(VXmlGuard)
public:
    // Far above anything a real reply holds.
    static constexpr int maximumDepth = 256;
    static constexpr int maximumSize = 8 * 1024 * 1024;
    // What a log keeps of a document.
    static constexpr int excerptSize = 4096;

    enum ParseResult {
        Parsed,
        Refused,      // larger or nested deeper than the limits; no DOM was built
        NotWellFormed // the parser's own error, with its line and column
    };

    // The one way to read XML from elsewhere into a DOM: the limits first,
    // then QDomDocument::setContent. `reason` gets the text of a refusal or
    // the parser's message; `line` and `column` the place of a parser error
    // (0 for a refusal). Unless parsed, `document` is left empty.
    static ParseResult parse(const QByteArray& data, QDomDocument* document, bool namespaceProcessing,
                             QString* reason = nullptr, int* line = nullptr, int* column = nullptr);

    // The limits alone, for a reader that builds no DOM: false, with the
    // reason in `reason`, for a document that is larger or nested deeper
    // than the limits. A syntax error is no reason here: the
    // parser that follows reports it with its line and column.
    static bool check(const QByteArray& data, QString* reason = nullptr);

    // The text for "larger than the limit", also for a reply cut off while it
    // was still downloading, and for "nested deeper"; a reader with limits of
    // its own names them.
    static QString tooLargeText(qint64 limit = maximumSize);
    static QString tooDeepText(int limit = maximumDepth);

    // For a reader that reads in time slices: QXmlStreamReader turns all it
    // is given into text at once, so a long body goes in pieces, each as
    // short as a slice. Adds the piece of `body` from `fed` on and moves
    // `fed` past it; false when all was given.
    static constexpr int feedPieceSize = 64 * 1024;
    static bool feedPiece(QXmlStreamReader& reader, const QByteArray& body, int& fed);

    // The beginning of a document for a log; a longer one is cut and its
    // size added.
    static QString excerpt(const QByteArray& data, int maxBytes = excerptSize);
    static QString excerpt(const QString& text, int maxChars = excerptSize);

private:
    VXmlGuard() = delete;
};

#endif
