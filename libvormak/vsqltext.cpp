#include "vsqltext.h"

#include "vsqldatabase.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSqlQuery>
#include <QSqlDatabase>
#include <QSqlError>

#include <cmath>

namespace VSqlText {

namespace {

// What a bound run sends beside the values: the statement's id, flags and
// the values' types; and for each value its length.
constexpr qint64 BoundFrame = 64;
constexpr qint64 BoundPerValue = 16;

// A statement's packet also holds the command before its text.
constexpr qint64 PacketHeader = 1;

QMutex limitsLock;
QHash<quint64, qint64> limits;
// Sessions that refused a statement as too large since their last save.
QSet<quint64> refusedTooLarge;

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

const QVariant* valueOf(const Values& values, const QStringRef& name)
{
    for (const auto& value : values) {
        if (name == value.first)
            return &value.second;
    }
    return nullptr;
}

}

QByteArray serverBytes(const QString& text)
{
    QString whole;
    whole.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            whole.append(c).append(text.at(i + 1));
            ++i;
        } else if (c.isSurrogate()) {
            // Half a character: the client library writes it as "?" and
            // leaves it out at the end, where it waits for the other half.
            if (i + 1 < text.size())
                whole.append(QLatin1Char('?'));
        } else {
            whole.append(c);
        }
    }
    return whole.toUtf8();
}

QString literal(const QVariant& value)
{
    if (value.isNull())
        return QString();
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double: {
        const double number = value.toDouble();
        return std::isfinite(number) ? QString::number(number, 'g', 17) : QString();
    }
    // A literal with an introducer takes the collation of the column it
    // meets; a converted one keeps its own, which a column of another
    // collation refuses to compare with.
    case QMetaType::QString:
        return QLatin1String("_utf8mb4 X'") + QString::fromLatin1(serverBytes(value.toString()).toHex())
            + QLatin1Char('\'');
    case QMetaType::QByteArray:
        return QLatin1String("X'") + QString::fromLatin1(value.toByteArray().toHex()) + QLatin1Char('\'');
    default:
        if (value.userType() == qMetaTypeId<LastInsertId>())
            return QStringLiteral("LAST_INSERT_ID()");
        return QString();
    }
}

QString plain(const QString& statement, const Values& values)
{
    QString text;
    text.reserve(statement.size());
    QChar quote;
    for (int i = 0; i < statement.size(); ++i) {
        const QChar c = statement.at(i);
        if (!quote.isNull()) {
            text.append(c);
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
            text.append(c);
            continue;
        }
        if (c != QLatin1Char(':') || i + 1 >= statement.size() || !isNameChar(statement.at(i + 1))) {
            text.append(c);
            continue;
        }
        int end = i + 1;
        while (end < statement.size() && isNameChar(statement.at(end)))
            ++end;
        const QVariant* value = valueOf(values, statement.midRef(i + 1, end - i - 1));
        const QString written = value ? literal(*value) : QString();
        if (written.isEmpty())
            return QString();
        text.append(written);
        i = end - 1;
    }
    return text;
}

qint64 bytesOf(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::QString:
        return serverBytes(value.toString()).size();
    case QMetaType::QByteArray:
        return value.toByteArray().size();
    default:
        return 8;
    }
}

qint64 boundSize(const Values& values)
{
    qint64 bytes = BoundFrame;
    for (const auto& value : values)
        bytes += BoundPerValue + bytesOf(value.second);
    return bytes;
}

qint64 packetLimit(const QSqlDatabase& db, QSqlError* failure)
{
    // A session keeps the limit it began with, whatever the server's global
    // setting becomes.
    const quint64 session = VSqlDatabase::session(db);
    if (session != 0) {
        QMutexLocker locked(&limitsLock);
        const auto known = limits.constFind(session);
        if (known != limits.constEnd())
            return known.value();
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT @@SESSION.max_allowed_packet")) || !query.next()) {
        if (failure)
            *failure = query.lastError();
        return 0;
    }
    const qint64 limit = query.value(0).toLongLong();
    if (session != 0 && limit > 0) {
        QMutexLocker locked(&limitsLock);
        limits.insert(session, limit);
    }
    return limit;
}

void noteTooLarge(const QSqlDatabase& db)
{
    const quint64 session = VSqlDatabase::session(db);
    if (session == 0)
        return;
    QMutexLocker locked(&limitsLock);
    refusedTooLarge.insert(session);
}

// The session's limit stays what it was at connect (it cannot be set for a
// session), so only a new session takes a limit that the administrator
// raised meanwhile.
bool renewGrownSession(const QString& connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return false;
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    const quint64 session = VSqlDatabase::session(db);
    {
        QMutexLocker locked(&limitsLock);
        if (!db.isOpen() || session == 0 || !refusedTooLarge.remove(session))
            return false;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT @@GLOBAL.max_allowed_packet > @@SESSION.max_allowed_packet"))
        || !query.next() || !query.value(0).toBool())
        return false;
    query.clear();
    VSqlDatabase::dropSession(db);
    return VSqlDatabase::openConnection(db);
}

Form form(qint64 plainBytes, qint64 boundBytes, qint64 limit)
{
    // Without a limit known the smaller form is the safe one.
    if (limit <= 0)
        return Form::Bound;
    if (plainBytes >= 0 && plainBytes + PacketHeader < limit)
        return Form::Plain;
    if (boundBytes + PacketHeader < limit)
        return Form::Bound;
    return Form::TooLarge;
}

Exchange::Exchange(const QSqlDatabase& db)
    : m_query(db)
{
}

bool Exchange::exec(const QStringList& statements)
{
    m_count = statements.size();
    m_index = 0;
    return m_query.exec(statements.join(QStringLiteral("; ")));
}

bool Exchange::next()
{
    if (m_index < 0 || m_index + 1 >= m_count)
        return false;
    ++m_index;
    return m_query.nextResult();
}

}
