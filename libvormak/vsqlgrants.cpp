/*
 * Turns the text lines of SHOW GRANTS into sets of right flags and answers what a login may do on
 * a database or a table. read() fetches the lines and parse() splits each into its list of rights
 * and its object, using the small text readers in the unnamed namespace. Rights on everything are
 * merged into one set, while the others are kept as entries of database, table and rights.
 * onTable() builds on onDatabase(), which builds on the global set, so a wider grant always counts
 * for the narrower question. A line or a right that is not understood adds nothing, so doubt leads
 * to fewer rights, not more.
 */
#include "vsqlgrants.h"

#include <QHash>
#include <QPair>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

namespace {

// The lookup is by upper-case name with single spaces, the form readRights() brings each item
// into. A name that is not in the table yields the empty set, so other privileges drop out without
// a special case.
const QHash<QString, VSqlGrants::Rights>& rightNames()
{
    static const QHash<QString, VSqlGrants::Rights> names{
        { QStringLiteral("SELECT"), VSqlGrants::Select },
        { QStringLiteral("INSERT"), VSqlGrants::Insert },
        { QStringLiteral("UPDATE"), VSqlGrants::Update },
        { QStringLiteral("DELETE"), VSqlGrants::Delete },
        { QStringLiteral("CREATE"), VSqlGrants::Create },
        { QStringLiteral("DROP"), VSqlGrants::Drop },
        { QStringLiteral("ALTER"), VSqlGrants::Alter },
        { QStringLiteral("INDEX"), VSqlGrants::Index },
        { QStringLiteral("CREATE VIEW"), VSqlGrants::CreateView },
        { QStringLiteral("ALL"), VSqlGrants::all() },
        { QStringLiteral("ALL PRIVILEGES"), VSqlGrants::all() },
    };
    return names;
}

// Reads a name of a grant's object at `at`: `*`, a quoted name or a plain
// one; empty when none stands there.
QString readName(const QString& s, int& at)
{
    if (at >= s.size())
        return QString();
    const QChar first = s.at(at);
    if (first == QLatin1Char('*')) {
        ++at;
        return QStringLiteral("*");
    }
    if (first == QLatin1Char('`')) {
        QString name;
        for (int i = at + 1; i < s.size(); ++i) {
            if (s.at(i) != QLatin1Char('`')) {
                name += s.at(i);
                continue;
            }
            // Inside backquotes a doubled backquote stands for one character of the name: `a``b`
            // reads as a`b. A single one ends the name, and `at` is then moved just past it.
            if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('`')) {
                name += QLatin1Char('`');
                ++i;
                continue;
            }
            at = i + 1;
            return name;
        }
        // The closing quote never came. `at` stays where it was and the empty name makes parse()
        // skip the line.
        return QString();
    }
    // A plain name ends at the first character that is not a letter, a digit, an underscore or a
    // dollar sign. When the first character is already another one, such as a single quote, the
    // result is empty.
    int end = at;
    while (end < s.size() && (s.at(end).isLetterOrNumber() || s.at(end) == QLatin1Char('_') || s.at(end) == QLatin1Char('$')))
        ++end;
    const QString name = s.mid(at, end - at);
    at = end;
    return name;
}

// Where " ON " stands outside quotes and parentheses; -1 when nowhere.
int findOn(const QString& s, int from)
{
    // A null character means that no quote is open. Otherwise it holds the quote that must come
    // again to close it, so an " ON " within a quoted name is passed over.
    QChar quote;
    int depth = 0;
    for (int i = from; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('`') || c == QLatin1Char('\'') || c == QLatin1Char('"'))
            quote = c;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && s.midRef(i, 4).compare(QLatin1String(" ON "), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The rights named in a grant's list; rights on columns only give none.
VSqlGrants::Rights readRights(const QString& list)
{
    VSqlGrants::Rights rights;
    QString item;
    int depth = 0;
    // Adds one finished item to the result and empties it for the next. An item that still holds a
    // parenthesis is a right on columns and is dropped.
    const auto take = [&] {
        const QString name = item.simplified().toUpper();
        if (!name.contains(QLatin1Char('(')))
            rights |= rightNames().value(name);
        item.clear();
    };
    for (const QChar c : list) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        // A comma within parentheses separates columns, not rights: "SELECT (a, b), INSERT" gives
        // the two items "SELECT (a, b)" and "INSERT", of which only Insert counts.
        if (c == QLatin1Char(',') && depth == 0)
            take();
        else
            item += c;
    }
    // No comma follows the last item, so it is taken here.
    take();
    return rights;
}

}

VSqlGrants::Rights VSqlGrants::all()
{
    return Rights(Select | Insert | Update | Delete | Create | Drop | Alter | Index | CreateView);
}

// Each line is handled by itself, and any part that does not fit skips just that line. For "GRANT
// SELECT ON `shop`.* TO ..." the " ON " is found at 12, the rights are the 6 characters from 6,
// and the object starts at 16.
VSqlGrants VSqlGrants::parse(const QStringList& lines)
{
    VSqlGrants grants;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1String("GRANT "), Qt::CaseInsensitive))
            continue;
        // The 6 is the length of "GRANT ". A line that grants a role has no " ON " and ends here.
        const int on = findOn(line, 6);
        if (on < 0)
            continue;
        const Rights rights = readRights(line.mid(6, on - 6));
        int at = on + 4;
        while (at < line.size() && line.at(at).isSpace())
            ++at;
        const QString database = readName(line, at);
        // The dot must follow the first name directly. In "ON PROCEDURE shop.p" the first name
        // read is PROCEDURE with a space after it, so grants on routines are left out here.
        if (database.isEmpty() || at >= line.size() || line.at(at) != QLatin1Char('.'))
            continue;
        ++at;
        const QString table = readName(line, at);
        if (table.isEmpty() || (at < line.size() && !line.at(at).isSpace()))
            continue;
        // A table left empty in an entry marks a grant on the whole database; onDatabase() and
        // onTable() tell the two kinds apart by that.
        if (database == QLatin1String("*") && table == QLatin1String("*"))
            grants.m_global |= rights;
        else if (database != QLatin1String("*"))
            grants.m_grants.append({ database, table == QLatin1String("*") ? QString() : table, rights });
    }
    return grants;
}

// The out parameters follow the result: grants is replaced only on success, error and failure are
// set only when the statement fails.
bool VSqlGrants::read(QSqlDatabase db, VSqlGrants& grants, QString& error, QSqlError* failure)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SHOW GRANTS"))) {
        error = query.lastError().text();
        if (failure)
            *failure = query.lastError();
        return false;
    }
    QStringList lines;
    while (query.next())
        lines.append(query.value(0).toString());
    grants = parse(lines);
    return true;
}

// Several entries can fit the same database, an exact name and a pattern for example. Their rights
// are united instead of the first match winning.
VSqlGrants::Rights VSqlGrants::onDatabase(const QString& database) const
{
    Rights rights = m_global;
    for (const Grant& grant : m_grants) {
        if (grant.table.isEmpty() && matches(grant.database, database))
            rights |= grant.rights;
    }
    return rights;
}

VSqlGrants::Rights VSqlGrants::onTable(const QString& database, const QString& table) const
{
    Rights rights = onDatabase(database);
    for (const Grant& grant : m_grants) {
        // A table's grant names its database as it is, without patterns;
        // table names compare as the server keeps them.
        if (!grant.table.isEmpty() && grant.database == database && grant.table == table)
            rights |= grant.rights;
    }
    return rights;
}

// For the pattern a_% and the name abc the reachable positions go from {0} to {1}, {2} and then
// {2, 3}. The name fits because its length, 3, is in the last set. Working with sets avoids
// backtracking when a pattern holds several percent signs.
bool VSqlGrants::matches(const QString& pattern, const QString& name)
{
    // Where in the name each position of the pattern may stand, as a set of
    // name positions, step by step through the pattern.
    QVector<bool> reach(name.size() + 1, false);
    reach[0] = true;
    for (int p = 0; p < pattern.size(); ++p) {
        QChar c = pattern.at(p);
        bool plain = false;
        // The backslash is consumed together with the character after it, which then matches only
        // itself. A backslash at the very end has nothing to escape and is compared as an ordinary
        // character.
        if (c == QLatin1Char('\\') && p + 1 < pattern.size()) {
            c = pattern.at(++p);
            plain = true;
        }
        QVector<bool> next(name.size() + 1, false);
        // A run may be empty, so each position from the first reachable one to the end of the name
        // becomes reachable, that first one included.
        if (!plain && c == QLatin1Char('%')) {
            bool any = false;
            for (int n = 0; n <= name.size(); ++n) {
                any = any || reach.at(n);
                next[n] = any;
            }
        } else {
            // One character is used up, so the position moves on by one. The end of the name is
            // not tried, as no character stands there.
            for (int n = 0; n < name.size(); ++n) {
                if (reach.at(n) && ((!plain && c == QLatin1Char('_')) || name.at(n) == c))
                    next[n + 1] = true;
            }
        }
        reach = next;
    }
    return reach.at(name.size());
}

// The list fixes the order of the result, whatever order the flags were combined in. An empty set
// gives an empty list.
QStringList VSqlGrants::names(Rights rights)
{
    static const QList<QPair<Right, const char*>> order{
        { Select, "SELECT" }, { Insert, "INSERT" }, { Update, "UPDATE" }, { Delete, "DELETE" },
        { Create, "CREATE" }, { Drop, "DROP" },     { Alter, "ALTER" },   { Index, "INDEX" },
        { CreateView, "CREATE VIEW" },
    };
    QStringList out;
    for (const auto& right : order) {
        if (rights.testFlag(right.first))
            out.append(QLatin1String(right.second));
    }
    return out;
}
