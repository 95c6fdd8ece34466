/*
 * Carries out commands, read as one JSON object per line, on the default database connection and
 * answers in the same form. The loop in run() takes one command at a time and writes its reply
 * before reading the next; edit() and runStores() also read from the same channel while they work,
 * so the test can release a held commit or stop a long run. Holds and waits are session variables
 * on that connection, so they must be set on the session that does the insert and cleared after
 * it.
 */
#include "galeraworker.h"

#include "model/medium.h"
#include "widgets/editmintypes.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>

#include <poll.h>
#include <unistd.h>

namespace {

// Lines from the test on stdin, with a timeout; JSON lines back on stdout.
class Channel
{
public:
    // False on timeout or when the test has gone; timeoutMs -1 waits.
    bool read(QJsonObject& message, int timeoutMs)
    {
        for (;;) {
            // Buffered lines are served before stdin is polled, so several lines that arrive in
            // one chunk are returned one per call. An unfinished line stays in the buffer for the
            // next call, even after a timeout.
            const int newline = m_buffer.indexOf('\n');
            if (newline >= 0) {
                // A line that is not a JSON object still counts as read and gives an empty object,
                // so callers find no "cmd" in it.
                message = QJsonDocument::fromJson(m_buffer.left(newline)).object();
                m_buffer.remove(0, newline + 1);
                return true;
            }
            pollfd input { 0, POLLIN, 0 };
            // The timeout applies to each wait, not to the whole call: a line arriving in pieces
            // starts it anew with each piece. With 0 only input that is already there is taken.
            if (::poll(&input, 1, timeoutMs) <= 0)
                return false;
            char chunk[4096];
            const ssize_t got = ::read(0, chunk, sizeof chunk);
            if (got <= 0) {
                m_gone = true;
                return false;
            }
            m_buffer.append(chunk, int(got));
        }
    }
    bool gone() const { return m_gone; }

    static void write(const QJsonObject& message)
    {
        // Compact JSON has no line breaks of its own, since those inside strings are escaped, so
        // the newline added here ends exactly one message. Without the flush, a line written to a
        // pipe could sit in the stdio buffer while the test waits for it.
        const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
        ::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        ::fflush(stdout);
    }

private:
    QByteArray m_buffer;
    bool m_gone = false;
};

// A medium that lets the test act between the last statement of each try
// of its store and that try's commit.
class WorkerMedium : public Medium
{
public:
    // Must be assigned before store(), which installs it for that call. It may run more than once,
    // as a store can take several tries.
    std::function<void()> beforeCommit;
    // Gathers over the object's whole life, so messages from a load and from a later store end up
    // in the same list.
    QStringList errors;

    WorkerMedium()
    {
        QObject::connect(this, &VObject::error, this, [this](const QString& text) { errors << text; });
    }
    bool store(bool addOwnership, bool useTransaction) override
    {
        // The hook belongs to the transaction class, not to this medium. It is taken out again
        // after the store so that a later transaction cannot call a lambda whose captured locals
        // no longer exist.
        VTransactionScope::beforeCommitForTesting(beforeCommit);
        const bool stored = Medium::store(addOwnership, useTransaction);
        VTransactionScope::beforeCommitForTesting(nullptr);
        return stored;
    }
};

QJsonArray toJson(const QStringList& list)
{
    QJsonArray out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

QStringList keywordsOf(const QJsonObject& command)
{
    QStringList out;
    for (const QJsonValue& v : command.value(QStringLiteral("keywords")).toArray())
        out << v.toString();
    return out;
}

void fillNew(WorkerMedium& medium, const QJsonObject& command, const QString& title)
{
    // A key missing from the command yields 0 or an empty string. The title is a parameter because
    // add() takes it from the command while runStores() numbers its own.
    medium.setType(unsigned(command.value(QStringLiteral("type")).toInt()), false);
    medium.setManufacturer(unsigned(command.value(QStringLiteral("manufacturer")).toInt()), false);
    medium.setGenre(unsigned(command.value(QStringLiteral("genre")).toInt()), false);
    medium.setTitle(title);
    medium.setDescription(command.value(QStringLiteral("description")).toString());
    medium.setEvaluation(command.value(QStringLiteral("evaluation")).toInt());
    for (const QString& keyword : keywordsOf(command))
        medium.addKeyword(keyword);
}

// Holds the session's next insert of a medium or a MIN type (see the test's
// triggers) until the node has committed one more transaction than it has
// now.
bool setHold(bool on)
{
    QSqlQuery query(QSqlDatabase::database());
    // If the last committed number is 41, the variable becomes 42 and the insert waits until
    // transaction 42 is in. Setting it to NULL lifts the hold.
    return query.exec(on ? QStringLiteral("SET @sorv_hold_until = (SELECT CAST(VARIABLE_VALUE AS UNSIGNED) + 1 "
                                          "FROM information_schema.GLOBAL_STATUS "
                                          "WHERE VARIABLE_NAME = 'WSREP_LAST_COMMITTED')")
                         : QStringLiteral("SET @sorv_hold_until = NULL"));
}

// The node the program's connection is on now, as the cluster names it;
// empty when it has none.
QString currentNode()
{
    QSqlQuery query(QSqlDatabase::database());
    return query.exec(QStringLiteral("SELECT @@wsrep_node_name")) && query.next() ? query.value(0).toString() : QString();
}

QJsonObject result(const WorkerMedium& medium, bool ok, int tries)
{
    QJsonObject reply;
    reply.insert(QStringLiteral("ok"), ok);
    // Asked after the store, so it names the node the connection is on by then, which need not be
    // the one the store began on.
    reply.insert(QStringLiteral("node"), currentNode());
    reply.insert(QStringLiteral("id"), int(medium.id()));
    reply.insert(QStringLiteral("errors"), toJson(medium.errors));
    // Counts how often the point before commit was reached: 1 for a store that went straight
    // through, 2 if it had to be repeated once, 0 if it failed earlier.
    reply.insert(QStringLiteral("tries"), tries);
    return reply;
}

QJsonObject add(const QJsonObject& command)
{
    WorkerMedium medium;
    fillNew(medium, command, command.value(QStringLiteral("title")).toString());
    int tries = 0;
    medium.beforeCommit = [&tries]() { ++tries; };
    const bool hold = command.value(QStringLiteral("holdInsert")).toBool();
    // Without the hold the store would not be the case the test asked for, so nothing is stored.
    // This reply has no node, id or tries.
    if (hold && !setHold(true))
        return QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("errors"), QJsonArray { QStringLiteral("hold") } } };
    const bool ok = medium.store(true, true);
    if (hold)
        setHold(false);
    return result(medium, ok, tries);
}

QJsonObject edit(const QJsonObject& command, Channel& channel)
{
    WorkerMedium medium;
    if (!medium.load(unsigned(command.value(QStringLiteral("id")).toInt()), 0))
        return result(medium, false, 0);
    // Only keys present in the command change the loaded medium; an empty string that is present
    // does overwrite.
    if (command.contains(QStringLiteral("title")))
        medium.setTitle(command.value(QStringLiteral("title")).toString());
    if (command.contains(QStringLiteral("description")))
        medium.setDescription(command.value(QStringLiteral("description")).toString());
    if (command.contains(QStringLiteral("evaluation")))
        medium.setEvaluation(command.value(QStringLiteral("evaluation")).toInt());
    // Additions come before removals, so for a keyword in both lists the removal is the last call.
    for (const QString& keyword : keywordsOf(command))
        medium.addKeyword(keyword);
    for (const QJsonValue& keyword : command.value(QStringLiteral("removeKeywords")).toArray())
        medium.removeKeyword(keyword.toString());
    int tries = 0;
    const bool hold = command.value(QStringLiteral("holdCommit")).toBool();
    // With holdCommit, every try stops here, not just the first: the test reads "held" 1, sends
    // "continue", and if the store is repeated reads "held" 2 and must send "continue" again.
    medium.beforeCommit = [&]() {
        ++tries;
        if (!hold)
            return;
        Channel::write(QJsonObject { { QStringLiteral("held"), tries } });
        QJsonObject next;
        // Any other command that arrives during the hold is read and dropped without a reply. If
        // the channel ends, the loop ends too and the commit goes ahead.
        while (channel.read(next, -1) && next.value(QStringLiteral("cmd")).toString() != QLatin1String("continue")) {
        }
    };
    const bool ok = medium.store(false, true);
    return result(medium, ok, tries);
}

// Makes the session's next insert of a MIN type wait (see the test's
// trigger) until a row of the same name has reached this node.
bool setWaitForName(bool on)
{
    QSqlQuery query(QSqlDatabase::database());
    // Like the hold, this lasts for the session until it is set back to NULL.
    return query.exec(on ? QStringLiteral("SET @sorv_wait_for_name = 1") : QStringLiteral("SET @sorv_wait_for_name = NULL"));
}

// A new MIN type saved in its editor, as the user does it.
QJsonObject minType(const QJsonObject& command)
{
    const bool hold = command.value(QStringLiteral("holdInsert")).toBool();
    if (hold && !setHold(true))
        return QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("errors"), QJsonArray { QStringLiteral("hold") } } };
    const bool waitForName = command.value(QStringLiteral("waitForName")).toBool();
    if (waitForName && !setWaitForName(true))
        return QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("errors"), QJsonArray { QStringLiteral("wait") } } };
    QStringList errors;
    {
        EditMinTypes editor(command.value(QStringLiteral("name")).toString());
        QObject::connect(&editor, &VDialog::error, [&errors](const QString& text) { errors << text; });
        // No event loop runs in this worker. click() emits its signal directly, so slots connected
        // directly have finished when it returns, and the session settings may be cleared after
        // the block.
        editor.findChild<QPushButton*>(QStringLiteral("newButton"))->click();
        editor.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    }
    if (hold)
        setHold(false);
    if (waitForName)
        setWaitForName(false);
    // The clicks return nothing, so success here means that the editor reported no error.
    return QJsonObject { { QStringLiteral("ok"), errors.isEmpty() }, { QStringLiteral("errors"), toJson(errors) } };
}

// Whether a store that reported success left its rows: the medium with its
// owner and, for an edit, the description it was given.
bool landed(unsigned id, const QString& description = QString())
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("SELECT m.description FROM sorvanite_materials m JOIN sorvanite_userownmaterials o"
                                 " ON o.materialsId = m.id WHERE m.id = ?"));
    query.addBindValue(id);
    // The inner join gives no row if either the medium or its owner entry is missing. A query that
    // fails also counts as not landed.
    if (!query.exec() || !query.next())
        return false;
    // A null description, the default used for new media, asks only for the rows; an empty but
    // non-null one would be compared.
    return description.isNull() || query.value(0).toString() == description;
}

QJsonObject runStores(const QJsonObject& command, Channel& channel)
{
    const int count = command.value(QStringLiteral("count")).toInt();
    // The lower bound of 1 keeps the modulo that decides on progress lines from dividing by zero.
    // Without the key, progress comes after every 10 rounds.
    const int every = qMax(1, command.value(QStringLiteral("every")).toInt(10));
    const QString prefix = command.value(QStringLiteral("prefix")).toString();
    int stored = 0;
    int edited = 0;
    int failed = 0;
    int lost = 0;
    // Stores whose transaction the server had already ended when they were
    // about to commit: what they wrote afterwards was not in it.
    int endedBeforeCommit = 0;
    auto watch = [&endedBeforeCommit](WorkerMedium& medium) {
        medium.beforeCommit = [&endedBeforeCommit]() {
            // The hook runs inside the store on the same connection, so the answer is about the
            // store's own session. It runs per try, so a repeated store can add more than one.
            QSqlQuery query(QSqlDatabase::database());
            if (query.exec(QStringLiteral("SELECT @@in_transaction")) && query.next() && query.value(0).toInt() == 0)
                ++endedBeforeCommit;
        };
    };
    QStringList errors;
    QJsonArray ids;
    QList<unsigned> mine;
    auto failure = [&](const QStringList& messages) {
        ++failed;
        // The texts of the first ten failures are kept, one joined entry each, which bounds the
        // reply in a long run; the counter goes on.
        if (errors.size() < 10)
            errors << messages.join(QStringLiteral(" / "));
    };
    // A count of 0 runs until "stop" arrives. The channel is looked at once per round without
    // waiting, and another command found there is consumed unanswered.
    for (int i = 0; count == 0 || i < count; ++i) {
        QJsonObject message;
        if (channel.read(message, 0) && message.value(QStringLiteral("cmd")).toString() == QLatin1String("stop"))
            break;
        {
            WorkerMedium medium;
            // The round number is padded to five digits: prefix "A" in round 7 gives "A 00007".
            fillNew(medium, command, QStringLiteral("%1 %2").arg(prefix).arg(i, 5, 10, QLatin1Char('0')));
            // Replaces the evaluation from the command with one that cycles through 0 to 5.
            medium.setEvaluation(i % 6);
            watch(medium);
            if (!medium.store(true, true)) {
                failure(medium.errors);
            } else if (!landed(medium.id())) {
                // The store claimed success but its rows are not there. This is counted apart from
                // failures, and the id goes into neither list, so it is not edited later.
                ++lost;
            } else {
                ++stored;
                mine << medium.id();
                ids.append(int(medium.id()));
            }
        }
        // The user goes back to an earlier medium of theirs and edits it.
        if (i % 2 == 1 && mine.size() >= 2) {
            WorkerMedium medium;
            if (!medium.load(mine.at(mine.size() - 2), 0)) {
                failure(medium.errors);
            } else {
                const QString description = QStringLiteral("edited by %1 at %2").arg(prefix).arg(i);
                medium.setDescription(description);
                // Differs from the value the medium got when new, if no store failed: the medium
                // of round 2 had 2, and round 3 sets (3 + 3) % 6 = 0.
                medium.setEvaluation((i + 3) % 6);
                watch(medium);
                if (!medium.store(false, true))
                    failure(medium.errors);
                else if (!landed(medium.id(), description))
                    ++lost;
                else
                    ++edited;
            }
        }
        // The count is of finished rounds, while "failed" covers both adds and edits.
        if ((i + 1) % every == 0)
            Channel::write(QJsonObject { { QStringLiteral("progress"), i + 1 }, { QStringLiteral("failed"), failed } });
    }
    // The totals count operations, not rounds: four rounds without trouble give 4 stored and 2
    // edited.
    return QJsonObject { { QStringLiteral("done"), true },      { QStringLiteral("stored"), stored },
                         { QStringLiteral("edited"), edited }, { QStringLiteral("failed"), failed },
                         { QStringLiteral("lost"), lost }, { QStringLiteral("endedBeforeCommit"), endedBeforeCommit },
                         { QStringLiteral("errors"), toJson(errors) }, { QStringLiteral("ids"), ids } };
}

}

namespace GaleraWorker {

int run(int argc, char** argv)
{
    // The editor used by minType() is a widget, which needs a QApplication to exist first.
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Arguments 2 to 6 are host, port, user, password and database. With fewer, the worker exits
    // before writing any line.
    if (args.size() < 7)
        return 2;
    {
        // This only configures the default connection. The first QSqlDatabase::database() call
        // after the block opens it, as that function does by default.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
        db.setHostName(args.at(2));
        db.setPort(args.at(3).toInt());
        db.setUserName(args.at(4));
        db.setPassword(args.at(5));
        db.setDatabaseName(args.at(6));
    }
    // The connection stays open, as the program's does, so that the
    // session settings of a hold survive from command to store.
    QJsonObject ready { { QStringLiteral("ready"), QSqlDatabase::database().isOpen() } };
    if (!QSqlDatabase::database().isOpen())
        ready.insert(QStringLiteral("error"), QSqlDatabase::database().lastError().text());
    // The first line the test gets. After a failed opening the command loop still starts, so
    // "reconnect" can try again.
    Channel::write(ready);

    Channel channel;
    QJsonObject command;
    // Ends on "quit" or when stdin closes. An unknown command gets no reply.
    while (channel.read(command, -1)) {
        const QString cmd = command.value(QStringLiteral("cmd")).toString();
        if (cmd == QLatin1String("add")) {
            Channel::write(add(command));
        } else if (cmd == QLatin1String("mintype")) {
            Channel::write(minType(command));
        } else if (cmd == QLatin1String("edit")) {
            Channel::write(edit(command, channel));
        } else if (cmd == QLatin1String("run")) {
            Channel::write(runStores(command, channel));
        } else if (cmd == QLatin1String("reconnect")) {
            // Passing false keeps database() from opening the connection itself, so the result of
            // open() below is that of this attempt. The new session starts without the variables
            // set in the old one.
            QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
            db.close();
            Channel::write(QJsonObject { { QStringLiteral("ok"), db.open() } });
        } else if (cmd == QLatin1String("quit")) {
            break;
        }
    }
    // Again false, so that a connection that is down is not opened just to be closed.
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
    return 0;
}

}
