#ifndef VSQLTEXT_H
#define VSQLTEXT_H

#include "vormak_global.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlDatabase;
class QSqlError;

// Values written into the text of a statement: the one place where a value
// becomes SQL text instead of being bound. A statement sent as plain text
// costs one exchange with the server where a prepared one costs two; each of
// its values stands in it as a literal that cannot leave its place (numbers
// as digits, texts and bytes as the hexadecimal of their bytes). The plain
// form is made from the same text as the bound one, its placeholders
// (":name") replaced, so that the two cannot drift apart; which of them a
// statement takes is decided against the session's packet limit.
namespace VSqlText {

// The id that the statement before, in the same exchange, inserted: a
// value of a plain statement that the server fills in.
struct LastInsertId
{
};

// The bytes the server is given of a text, by either form: UTF-8, where a
// lone half of a UTF-16 surrogate pair stands as "?", and is dropped where
// it ends the text, as the client library converts a bound text.
LIBVORMAK_EXPORT QByteArray serverBytes(const QString& text);

// A value as it stands in a statement: a number as its digits (a double
// with all 17 of them, so that it reads back to the same bits), a text as
// the hexadecimal of serverBytes() with an introducer (so that it takes the
// collation of what it meets), bytes as their hexadecimal, LastInsertId as
// the server's function. Empty where a value has none: null, a double that
// is not finite, any other type.
LIBVORMAK_EXPORT QString literal(const QVariant& value);

// A statement's values by placeholder name, without the colon.
using Values = QList<QPair<QString, QVariant>>;

// The statement with each placeholder replaced by its value's literal;
// quoted parts stay as they are. Empty where a placeholder has no value or
// a value no literal.
LIBVORMAK_EXPORT QString plain(const QString& statement, const Values& values);

// The bytes a value takes when bound: a text's serverBytes(), bytes as
// they are, 8 for a number.
LIBVORMAK_EXPORT qint64 bytesOf(const QVariant& value);
// What the client sends to run a prepared statement with the values: their
// bytes, and a little around each.
LIBVORMAK_EXPORT qint64 boundSize(const Values& values);

// The largest statement db's session takes (its max_allowed_packet), read
// once per session; 0 when it could not be read (failure says why).
LIBVORMAK_EXPORT qint64 packetLimit(const QSqlDatabase& db, QSqlError* failure = nullptr);

// After db's session refused values as too large for its limit: the next
// renewGrownSession() of the connection, between two saves, opens a new
// session where the server's global limit has grown beyond it since. True
// when it did.
LIBVORMAK_EXPORT void noteTooLarge(const QSqlDatabase& db);
LIBVORMAK_EXPORT bool renewGrownSession(const QString& connectionName);

enum class Form {
    Plain, // the plain text fits the packet limit
    Bound, // only the bound form fits, or the limit is not known
    TooLarge // neither fits: the server cannot take the values
};
// Which form a statement goes in, given the bytes of its plain text (below 0
// where it has none), those of its bound run, and the packet limit (0 when
// not known).
LIBVORMAK_EXPORT Form form(qint64 plainBytes, qint64 boundBytes, qint64 limit);

// Several plain statements sent as one text, in one exchange, and read
// statement by statement. The server runs them one after another and stops
// at the first that fails. Results left unread go with the exchange; the
// connection's next statement runs as usual.
class LIBVORMAK_EXPORT Exchange
{
public:
    explicit Exchange(const QSqlDatabase& db);
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Sends the statements; false when the first failed.
    bool exec(const QStringList& statements);
    // Moves to the next statement's result; false when it failed (its error
    // in query()) or when there is none.
    bool next();
    // The statement whose result query() holds, from 0.
    int index() const { return m_index; }
    // The current statement's result: its error, its rows, the id it
    // inserted.
    QSqlQuery& query() { return m_query; }

private:
    QSqlQuery m_query;
    int m_index = -1;
    int m_count = 0;
};

}

Q_DECLARE_METATYPE(VSqlText::LastInsertId)

#endif
