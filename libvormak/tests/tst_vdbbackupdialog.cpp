/*
 * Runs the backup dialog as a user would and checks what it leaves on disk, on screen and in the
 * process table. A test clicks Start through start(), which also answers the file choice, and then
 * treats the deletion of the dialog's child QProcess as the end of the run. Two tests use the real
 * mariadb-dump and load its output into a second database; the others put a shell script of the
 * same name first in PATH, so they can record arguments, fail, stall or be cancelled. init() gives
 * each test row a fresh temporary folder with "bin" for the script and "out" for the backup, and
 * cleanup() removes it.
 */
#include <vdbbackupdialog.h>
#include <vfiledialog.h>
#include <vsqldatabase.h>

#include "dialoganswerer.h"
#include "settingssandbox.h"
#include "testdatabase.h"
#include "testpaths.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <signal.h>
#include <sys/types.h>
#include <hangbound.h>

namespace {

// The "no tool" row looks for this text inside the message box, so a change of wording in the
// dialog has to be made here too.
const QString missingTool = QStringLiteral(
    "The backup tool mariadb-dump was not found. Please install the MariaDB client programs.");

// Gives an empty string when the dialog has no label of that object name, so a renamed label shows
// up as a failed text check and not as a crash.
QString label(const VDBBackupDialog& dlg, const char* name)
{
    auto* l = dlg.findChild<QLabel*>(QLatin1String(name));
    return l ? l->text() : QString();
}

// A file that cannot be opened reads as empty, the same as a file without content; the callers
// compare with non-empty bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces PATH for one test; the tool is looked up when the dialog starts it.
class PathGuard
{
public:
    // The old value is saved in the initializer, before the body overwrites it. A caller that
    // wants to keep the usual tools has to put the current PATH into the argument itself.
    explicit PathGuard(const QString& path)
        : m_old(qgetenv("PATH"))
    {
        qputenv("PATH", path.toLocal8Bit());
    }
    ~PathGuard() { qputenv("PATH", m_old); }

private:
    // Held as raw bytes, so the old value goes back without a round trip through a text encoding.
    QByteArray m_old;
};

// The shell lines the README gives for restoring a backup: its "sh" block
// that reads backup.sql, without the list item's indentation.
QString readmeRestoreLines()
{
    // Returns the first matching block, or an empty string when the file cannot be opened or no
    // block matches.
    QFile readme(SorvTest::sourcePath("/README.md"));
    if (!readme.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QStringList block;
    bool inBlock = false;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        // Trimming lets the fences match inside an indented list item and takes the same
        // indentation off the commands.
        const QString text = line.trimmed();
        if (!inBlock && text == QLatin1String("```sh")) {
            inBlock = true;
            // Drops the lines of an earlier sh block that did not mention backup.sql, so that they
            // do not end up in this one.
            block.clear();
        } else if (inBlock && text == QLatin1String("```")) {
            inBlock = false;
            if (block.join(QLatin1Char('\n')).contains(QLatin1String("backup.sql")))
                return block.join(QLatin1Char('\n'));
        } else if (inBlock) {
            block << text;
        }
    }
    return QString();
}

}

// Qt Test calls initTestCase() once, and init() and cleanup() around each data row. A slot ending
// in _data supplies the rows for the slot of the same name without that ending.
class TestVDBBackupDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void realDumpRestoresEqualTables_data();
    void realDumpRestoresEqualTables();
    void readmeRestoreLinesRun_data();
    void readmeRestoreLinesRun();
    void fakeToolGetsPasswordOnlyInOptionFile_data();
    void fakeToolGetsPasswordOnlyInOptionFile();
    void failureShowsErrorAndKeepsOldFile_data();
    void failureShowsErrorAndKeepsOldFile();
    void windowStaysResponsiveWhileToolRuns();
    void cancelKillsToolAndRemovesPartialFile();

private:
    // Writes an executable mariadb-dump into the fake tool folder.
    void writeFakeTool(const QByteArray& body);
    // Clicks Start and answers the file choice with `target`.
    QPointer<QProcess> start(VDBBackupDialog& dlg, const QString& target);

    // Made once and kept for the whole run, unlike the temporary folder, which changes with each
    // row.
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    // Owns the folder: resetting the pointer deletes it with everything in it, so paths built from
    // it hold for one row.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_toolDir;
    QString m_outDir;
};

void TestVDBBackupDialog::initTestCase()
{
    m_settings.reset(new SorvTest::SettingsSandbox(QStringLiteral("tst_vdbbackupdialog")));
}

void TestVDBBackupDialog::init()
{
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
    m_toolDir = m_tmp->filePath(QStringLiteral("bin"));
    m_outDir = m_tmp->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(m_toolDir));
    QVERIFY(QDir().mkpath(m_outDir));
}

void TestVDBBackupDialog::cleanup()
{
    // The handler still carries the last row's target path. Qt Test calls cleanup() after a failed
    // test too, so the next row does not inherit it.
    VFileDialog::setHandler(VFileDialog::Handler());
    m_tmp.reset();
}

void TestVDBBackupDialog::writeFakeTool(const QByteArray& body)
{
    QFile f(QDir(m_toolDir).filePath(QStringLiteral("mariadb-dump")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    // Closed before it is started, because Linux refuses to execute a file that is still open for
    // writing.
    f.close();
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// The returned pointer turns null by itself when the dialog deletes the process, which is what the
// tests wait for. It is null from the start if the button is missing or no process was created.
QPointer<QProcess> TestVDBBackupDialog::start(VDBBackupDialog& dlg, const QString& target)
{
    // The target is captured by value, because the handler stays installed after this call
    // returns. A request to open a file rather than save one gets an empty name.
    VFileDialog::setHandler([target](bool save, const QString&, const QString&, const QString&) {
        return save ? target : QString();
    });
    auto* button = dlg.findChild<QPushButton*>(QStringLiteral("startButton"));
    if (!button)
        return nullptr;
    // click() runs the connected slots before it returns, so the process can be looked up directly
    // afterwards.
    button->click();
    return dlg.findChild<QProcess*>();
}

void TestVDBBackupDialog::realDumpRestoresEqualTables_data()
{
    QTest::addColumn<bool>("socketOption");

    QTest::newRow("socket in the connect options") << true;
    // As the run command starts the program: the socket only in MYSQL_UNIX_PORT.
    QTest::newRow("socket of the environment") << false;
}

void TestVDBBackupDialog::realDumpRestoresEqualTables()
{
    QFETCH(bool, socketOption);
    SorvTest::TestDatabase src(QStringLiteral("backupsrc"));
    SORV_REQUIRE_DATABASE(src);
    SorvTest::TestDatabase dst(QStringLiteral("backupdst"));
    QVERIFY2(dst.create(false), qPrintable(dst.error()));

    // The column types differ in how a dump has to write them: text with quotes, NULL, exact
    // decimals, binary data and dates.
    QVERIFY(src.exec(QStringLiteral(
        "CREATE TABLE items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(100) NOT NULL, "
        "note TEXT NULL, price DECIMAL(10,2), picture BLOB, added DATETIME) ENGINE=InnoDB")));
    // The four backslashes in the source are two in the SQL, which the server reads as one. The
    // rows also set NULL apart from the empty string and the empty blob, a difference a careless
    // dump would lose. They get the ids 1, 2 and 3 in this order.
    QVERIFY(src.exec(QStringLiteral(
        "INSERT INTO items (name, note, price, picture, added) VALUES "
        "('Plain', NULL, 1.50, NULL, '2020-01-02 03:04:05'), "
        "('Quote '' and \\\\ backslash', 'line\\nbreak\\ttab', 0.00, X'00FF0A0D27', NULL), "
        "('Größe \xF0\x9F\x8E\xB5', '', 99999999.99, X'', '1999-12-31 23:59:59')")));
    QVERIFY(src.exec(QStringLiteral("CREATE TABLE tags (item INT NOT NULL, tag VARCHAR(20) NOT NULL, "
                                    "PRIMARY KEY (item, tag)) ENGINE=InnoDB")));
    // Each tag refers to one existing item, so the view that joins the two tables has exactly
    // three rows.
    QVERIFY(src.exec(QStringLiteral("INSERT INTO tags VALUES (1, 'a'), (2, 'b'), (3, 'c')")));
    // A table without rows has to arrive as well, although the dump has no data to write for it.
    QVERIFY(src.exec(QStringLiteral("CREATE TABLE nothing_yet (id INT PRIMARY KEY) ENGINE=InnoDB")));
    // Made by root, as the schema's views are made by whoever set it up.
    QVERIFY(src.exec(QStringLiteral("CREATE VIEW tagged AS SELECT items.name, tags.tag FROM items "
                                    "JOIN tags ON tags.item = items.id")));

    // An account whose password needs quoting in the option file.
    const QString login = src.addAccount(QStringLiteral("dump"));
    QVERIFY(!login.isEmpty());
    const QString password = QStringLiteral("pa ss\"wo\\rd'#;x");
    QString sqlPassword = password;
    // Backslashes are doubled first. In the other order, the backslash put in front of the quote
    // would itself be doubled and the quote would end the SQL string. Here wo\rd' becomes
    // wo\\rd\'.
    sqlPassword.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("'"), QLatin1String("\\'"));
    QVERIFY(src.exec(QStringLiteral("ALTER USER '%1'@'localhost' IDENTIFIED BY '%2'").arg(login, sqlPassword)));
    src.configureDefault(login);
    // The password was changed after the account was made, so the connection the dialog reads must
    // be given the new one.
    VSqlDatabase::database().setPassword(password);
    const QByteArray oldSocket = qgetenv("MYSQL_UNIX_PORT");
    // The guard puts the variable back on every return, including the early ones that a failed
    // QVERIFY takes.
    const auto restoreSocket = qScopeGuard([&] { qputenv("MYSQL_UNIX_PORT", oldSocket); });
    if (!socketOption) {
        // With the options cleared, the environment variable set next is what still names the test
        // server's socket.
        VSqlDatabase::database().setConnectOptions(QString());
        qputenv("MYSQL_UNIX_PORT", SorvTest::socketPath().toLocal8Bit());
    }

    const QString target = QDir(m_outDir).filePath(QStringLiteral("backup.sql"));
    SorvTest::DialogAnswerer answerer;
    // A message box during a successful run would be recorded by the answerer, and the check on
    // answered() below then prints its text.
    answerer.setRejectUnexpected(true);
    VDBBackupDialog dlg;
    dlg.show();
    QPointer<QProcess> process = start(dlg, target);
    QVERIFY(process);
    // qWaitFor keeps the event loop turning, which the dialog needs to receive the tool's output
    // and its end.
    QVERIFY(QTest::qWaitFor([&]() { return process.isNull(); }, SorvTest::hangBound(60000)));
    QVERIFY2(answerer.answered().isEmpty(), qPrintable(answerer.answered().value(0).text));
    QVERIFY(label(dlg, "statusLabel").contains(QLatin1String("successfully")));
    const QByteArray dump = readAll(target);
    QVERIFY(dump.contains("CREATE TABLE `items`"));
    // The label must match the size of the finished file, formatted in the same locale the test
    // uses.
    QCOMPARE(label(dlg, "bytesLabel"), QStringLiteral("%1 written").arg(QLocale().formattedDataSize(dump.size())));
    // Hidden files are listed too, so a temporary or partial file left beside the backup fails the
    // test.
    QCOMPARE(QDir(m_outDir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("backup.sql")});

    // Restored by an account that has every right on the new database and
    // no others, as the README says.
    const QString restorer = dst.addAccount(QStringLiteral("restore"));
    QVERIFY(!restorer.isEmpty());
    // Loads the dump with the command line client, apart from the dialog's code. The option
    // --no-defaults has to come first to be honoured, and it keeps the machine's own client
    // configuration out.
    QProcess restore;
    restore.setStandardInputFile(target);
    restore.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"),
                                              QStringLiteral("--socket=") + SorvTest::socketPath(),
                                              QStringLiteral("--user=") + restorer, dst.name()});
    QVERIFY(restore.waitForFinished(60000));
    // The view was made by root. Naming another account as a view's definer takes a privilege
    // beyond the rights on one database, so a dump that kept root as definer would fail here.
    QVERIFY2(restore.exitCode() == 0, restore.readAllStandardError().constData());

    // The view works there for that account.
    QProcess view;
    // --batch and --skip-column-names reduce the output to the bare number, so it can be compared
    // as it is.
    view.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"),
                                           QStringLiteral("--socket=") + SorvTest::socketPath(),
                                           QStringLiteral("--user=") + restorer, QStringLiteral("--batch"),
                                           QStringLiteral("--skip-column-names"), dst.name(),
                                           QStringLiteral("--execute=SELECT COUNT(*) FROM tagged")});
    QVERIFY(view.waitForFinished(60000));
    QVERIFY2(view.exitCode() == 0, view.readAllStandardError().constData());
    // Tags 1, 2 and 3 each match one item, which makes three joined rows.
    QCOMPARE(view.readAllStandardOutput().trimmed(), QByteArray("3"));

    for (const QString& table : {QStringLiteral("items"), QStringLiteral("tags"), QStringLiteral("nothing_yet")}) {
        QSqlQuery a(src.admin()), b(dst.admin());
        QVERIFY(a.exec(QStringLiteral("CHECKSUM TABLE `%1`").arg(table)) && a.next());
        // Column 0 holds the table name with its database, which differs between the two sides;
        // column 1 is the checksum.
        QVERIFY(b.exec(QStringLiteral("CHECKSUM TABLE `%1`").arg(table)) && b.next());
        // CHECKSUM TABLE answers NULL for a table that does not exist instead of failing, so a
        // missing table has to be ruled out before the values are compared.
        QVERIFY2(!b.value(1).isNull(), qPrintable(table));
        QCOMPARE(b.value(1), a.value(1));
    }
    // Reads the third item back as text, so the special characters are checked by value as well as
    // by checksum.
    QCOMPARE(dst.scalar(QStringLiteral("SELECT name FROM items WHERE id = 3")).toString(),
             QStringLiteral("Größe \xF0\x9F\x8E\xB5"));
}

void TestVDBBackupDialog::readmeRestoreLinesRun_data()
{
    // Decides where the link to the server's socket is put, and with it which variable the
    // README's lines must use to find it.
    QTest::addColumn<bool>("dataHome");
    QTest::newRow("socket under HOME") << false;
    QTest::newRow("socket under XDG_DATA_HOME") << true;
}

// The README's restore lines, run as written by a shell in the folder of a
// backup the dialog made, against a server whose socket lies where the run
// command puts it. They make the database they restore into.
void TestVDBBackupDialog::readmeRestoreLinesRun()
{
    QFETCH(bool, dataHome);
    const QString lines = readmeRestoreLines();
    // An empty script would run in bash without an error, so a README without such lines must fail
    // here.
    QVERIFY2(!lines.isEmpty(), "the README shows no lines that restore a backup");

    SorvTest::TestDatabase src(QStringLiteral("readmesrc"));
    SORV_REQUIRE_DATABASE(src);
    QVERIFY(src.exec(QStringLiteral("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40)) ENGINE=InnoDB")));
    QVERIFY(src.exec(QStringLiteral("INSERT INTO items VALUES (1, 'Plain'), (2, 'Größe')")));
    QVERIFY(src.exec(QStringLiteral("CREATE VIEW named AS SELECT name FROM items")));
    src.configureDefault();
    // The README's lines read a file called backup.sql from the current folder, so this name and
    // the shell's working directory belong together.
    const QString target = QDir(m_outDir).filePath(QStringLiteral("backup.sql"));
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    VDBBackupDialog dlg;
    dlg.show();
    QPointer<QProcess> dump = start(dlg, target);
    QVERIFY(dump);
    QVERIFY(QTest::qWaitFor([&]() { return dump.isNull(); }, SorvTest::hangBound(60000)));
    QVERIFY(label(dlg, "statusLabel").contains(QLatin1String("successfully")));

    // The database the README names; it must not be there before.
    const auto dropNew = qScopeGuard([&] { src.exec(QStringLiteral("DROP DATABASE IF EXISTS NEWDB")); });
    // A database left over from an aborted run would make the lines fail when they create it.
    QVERIFY(src.exec(QStringLiteral("DROP DATABASE IF EXISTS NEWDB")));

    const QString home = m_tmp->filePath(QStringLiteral("home"));
    // Without XDG_DATA_HOME the usual default applies: home/.local/share, which gives
    // home/.local/share/sorvanite/mariadb/mysqld.sock. In the other row nothing is created under
    // home, so lines that ignored XDG_DATA_HOME would find no socket.
    const QString data = dataHome ? m_tmp->filePath(QStringLiteral("data")) : home + QStringLiteral("/.local/share");
    QVERIFY(QDir().mkpath(data + QStringLiteral("/sorvanite/mariadb")));
    QVERIFY(QFile::link(SorvTest::socketPath(), data + QStringLiteral("/sorvanite/mariadb/mysqld.sock")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // With this variable left in place, the client could reach the server without the path given
    // in the README's lines.
    env.remove(QStringLiteral("MYSQL_UNIX_PORT"));
    // For the HOME row the variable has to be removed, or a value from the tester's own session
    // would win over HOME.
    if (dataHome)
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    else
        env.remove(QStringLiteral("XDG_DATA_HOME"));
    QProcess shell;
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(m_outDir);
    // -e stops at the first failing command and -u makes an unset variable an error. Without -e,
    // the exit code would be that of the last command alone.
    shell.start(QStringLiteral("bash"), { QStringLiteral("-eu"), QStringLiteral("-c"), lines });
    QVERIFY(shell.waitForFinished(60000));
    // The exit code has a meaning only after a normal exit, so a crash is ruled out first. The
    // message shows the lines along with the shell's error output.
    QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
             qPrintable(lines + QStringLiteral("\n") + QString::fromLocal8Bit(shell.readAllStandardError())));

    QSqlQuery restored(src.admin());
    // Reading through the view proves that both the table's rows and the view were restored; the
    // ORDER BY fixes the order of the joined names.
    QVERIFY(restored.exec(QStringLiteral("SELECT GROUP_CONCAT(name ORDER BY name SEPARATOR '|') FROM NEWDB.named")));
    QVERIFY(restored.next());
    QCOMPARE(restored.value(0).toString(), QStringLiteral("Größe|Plain"));
}

void TestVDBBackupDialog::fakeToolGetsPasswordOnlyInOptionFile_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("socket");
    // The entries in "expected" must equal whole arguments, while those in "absent" must not occur
    // even as part of one, so --host also rules out --host=something.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");

    const QString sock = SorvTest::socketPath();
    QTest::newRow("socket") << QStringLiteral("localhost") << 0 << true
                            << QStringList{QStringLiteral("--socket=") + sock}
                            << QStringList{QStringLiteral("--host"), QStringLiteral("--port")};
    // The connect options name a socket here too, but with a remote host the tool must be given
    // host and port and no socket.
    QTest::newRow("host and port") << QStringLiteral("db.example.test") << 3310 << true
                                   << QStringList{QStringLiteral("--host=db.example.test"), QStringLiteral("--port=3310")}
                                   << QStringList{QStringLiteral("--socket")};
    // Without a socket option the client library takes the socket from the
    // environment; the tool is told it, since the system's client
    // configuration would name another.
    QTest::newRow("socket of the environment") << QString() << 0 << false
                                               << QStringList{QStringLiteral("--socket=/run/elsewhere/server.sock")}
                                               << QStringList{QStringLiteral("--host"), QStringLiteral("--port")};
}

void TestVDBBackupDialog::fakeToolGetsPasswordOnlyInOptionFile()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, socket);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);

    // The script writes what it sees to these files, because the option file it is given must be
    // gone once the run is over.
    const QString log = m_tmp->filePath(QStringLiteral("argv.log"));
    const QString mode = m_tmp->filePath(QStringLiteral("mode.log"));
    const QString options = m_tmp->filePath(QStringLiteral("options.log"));
    const QString env = m_tmp->filePath(QStringLiteral("env.log"));
    const QByteArray oldSocket = qgetenv("MYSQL_UNIX_PORT");
    if (!socket)
        qputenv("MYSQL_UNIX_PORT", "/run/elsewhere/server.sock");
    const auto restoreSocket = qScopeGuard([&] { qputenv("MYSQL_UNIX_PORT", oldSocket); });
    // Each literal has its own arg() call, so %1 is the environment log in the first and the
    // argument log in the second; arg() leaves %s and %a alone because no digit follows the
    // percent sign. The script strips the option name off its first argument to find the option
    // file, and saves that file's mode and content while it exists.
    writeFakeTool(QStringLiteral(
        "printf '%s' \"$MYSQL_UNIX_PORT\" > '%1'\n").arg(env).toLocal8Bit() + QStringLiteral(
        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n"
        "f=\"${1#--defaults-file=}\"\n"
        "stat -c %a \"$f\" > '%2'\n"
        "cat \"$f\" > '%3'\n"
        "printf 'CREATE TABLE x;\\n'\n").arg(log, mode, options).toLocal8Bit());
    // The fake folder comes first so that its script is found; the rest stays because the script
    // calls stat and cat.
    PathGuard path(m_toolDir + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    const QString name = QStringLiteral("collection_db");
    const QString password = QStringLiteral("s3cret-pw");
    // Also removes a connection left by a row that failed before its last line. The block below
    // ends the life of the handle db, since a connection must not be removed while a handle to it
    // exists.
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
        db.setHostName(host);
        db.setPort(port);
        db.setUserName(QStringLiteral("keeper"));
        db.setPassword(password);
        db.setDatabaseName(name);
        // The socket stands after another option, so the dialog has to pick it out of a list
        // separated by semicolons.
        if (socket)
            db.setConnectOptions(QStringLiteral("MYSQL_OPT_RECONNECT=1;UNIX_SOCKET=") + SorvTest::socketPath());
    }

    const QString target = QDir(m_outDir).filePath(QStringLiteral("fake.sql"));
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    VDBBackupDialog dlg;
    dlg.show();
    QPointer<QProcess> process = start(dlg, target);
    QVERIFY(process);
    QVERIFY(QTest::qWaitFor([&]() { return process.isNull(); }, SorvTest::hangBound(10000)));
    QVERIFY(answerer.answered().isEmpty());

    // The script ends each argument with a newline; skipping empty parts drops the empty piece
    // after the last one.
    const QStringList args = QString::fromLocal8Bit(readAll(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!args.isEmpty());
    // Only the program's own option file: the system's client configuration
    // names a socket of its own.
    QVERIFY(args.first().startsWith(QLatin1String("--defaults-file=")));
    const QString optionFile = args.first().mid(int(qstrlen("--defaults-file=")));
    // Command lines can be seen in the system's process list, so the password must not be in an
    // argument.
    for (const QString& a : args)
        QVERIFY2(!a.contains(password), qPrintable(a));
    for (const QString& e : expected)
        QVERIFY2(args.contains(e), qPrintable(args.join(QLatin1Char(' '))));
    for (const QString& a : absent)
        QVERIFY2(!args.join(QLatin1Char(' ')).contains(a), qPrintable(args.join(QLatin1Char(' '))));
    QVERIFY(args.contains(QStringLiteral("--user=keeper")));
    QCOMPARE(args.last(), name);

    // Mode 600 lets the owner alone read and write the file that holds the password.
    QCOMPARE(readAll(mode).trimmed(), QByteArray("600"));
    // The tool must inherit the variable unchanged, whichever row is running.
    QCOMPARE(readAll(env), qgetenv("MYSQL_UNIX_PORT"));
    QVERIFY(readAll(options).contains("password=\"" + password.toUtf8() + '"'));
    // The option file has to be deleted by the time the process object is gone.
    QVERIFY(!QFile::exists(optionFile));
    QCOMPARE(readAll(target), QByteArray("CREATE TABLE x;\n"));
    QVERIFY(label(dlg, "statusLabel").contains(QLatin1String("successfully")));
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

void TestVDBBackupDialog::failureShowsErrorAndKeepsOldFile_data()
{
    QTest::addColumn<QByteArray>("tool");
    QTest::addColumn<QString>("message");

    // The tool writes part of a dump before it fails, so the test can tell whether partial output
    // replaces the earlier backup.
    QTest::newRow("tool fails") << QByteArray("printf 'half a dump'\n"
                                              "echo 'mariadb-dump: Got error: 1045: Access denied' >&2\n"
                                              "exit 2\n")
                                << QStringLiteral("mariadb-dump: Got error: 1045: Access denied");
    QTest::newRow("no tool") << QByteArray() << missingTool;
}

void TestVDBBackupDialog::failureShowsErrorAndKeepsOldFile()
{
    QFETCH(QByteArray, tool);
    QFETCH(QString, message);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    if (!tool.isEmpty())
        writeFakeTool(tool);
    // Only the fake folder: without a fake, there is no tool at all.
    PathGuard path(m_toolDir);

    const QString target = QDir(m_outDir).filePath(QStringLiteral("old.sql"));
    {
        // The inner block closes the file, so its content is on disk before the dialog starts.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous backup");
    }

    SorvTest::DialogAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    VDBBackupDialog dlg;
    dlg.show();
    // The returned pointer is not kept: without a tool there is no running process to watch, so
    // the message box is what the test waits for.
    start(dlg, target);
    QVERIFY(answerer.waitForAnswered(1, 10000));
    QVERIFY(QTest::qWaitFor([&]() { return !dlg.findChild<QProcess*>(); }, SorvTest::hangBound(10000)));

    const SorvTest::DialogAnswerer::Record box = answerer.answered().first();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QVERIFY2(box.text.contains(message), qPrintable(box.text));
    QVERIFY(!box.text.contains(QLatin1String("success")));
    QVERIFY(!label(dlg, "statusLabel").contains(QLatin1String("success")));
    // The old file must keep its content and stay alone in the folder, which means that no partial
    // dump is left beside it.
    QCOMPARE(readAll(target), QByteArray("previous backup"));
    QCOMPARE(QDir(m_outDir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.sql")});
    // The user must be able to try again after a failure.
    QVERIFY(dlg.findChild<QPushButton*>(QStringLiteral("startButton"))->isEnabled());
}

void TestVDBBackupDialog::windowStaysResponsiveWhileToolRuns()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    const QString release = m_tmp->filePath(QStringLiteral("release"));
    // The tool prints 11 bytes, waits for the release file and then prints 12 more. That holds it
    // in the middle of a run for as long as the checks need, without relying on timing.
    writeFakeTool(QStringLiteral("printf 'first part;'\n"
                                 "while [ ! -e '%1' ]; do sleep 0.02; done\n"
                                 "printf 'second part;'\n").arg(release).toLocal8Bit());
    PathGuard path(m_toolDir + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    const QString target = QDir(m_outDir).filePath(QStringLiteral("slow.sql"));
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    VDBBackupDialog dlg;
    dlg.show();
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, [&]() { ++ticks; });
    ticker.start();

    // The tool waits for the release file, so a blocking start would never return.
    QPointer<QProcess> process = start(dlg, target);
    QVERIFY(process);
    // Counting from here leaves out ticks that came before start() returned. Five more of them
    // show that the event loop turns while the tool waits.
    const int ticksAtStart = ticks;
    const QString firstBytes = QStringLiteral("%1 written").arg(QLocale().formattedDataSize(11));
    QVERIFY(QTest::qWaitFor([&]() { return label(dlg, "bytesLabel") == firstBytes; }, SorvTest::hangBound(10000)));
    QVERIFY(QTest::qWaitFor([&]() { return ticks >= ticksAtStart + 5; }, SorvTest::hangBound(10000)));
    // Still running means that the byte count and the ticks above were seen during the dump and
    // not after it.
    QVERIFY(process && process->state() == QProcess::Running);
    QVERIFY(!dlg.findChild<QPushButton*>(QStringLiteral("startButton"))->isEnabled());

    // Creating the file ends the script's loop; the temporary QFile closes it at once.
    QFile(release).open(QIODevice::WriteOnly);
    QVERIFY(QTest::qWaitFor([&]() { return process.isNull(); }, SorvTest::hangBound(10000)));
    QVERIFY(answerer.answered().isEmpty());
    QCOMPARE(readAll(target), QByteArray("first part;second part;"));
    // 11 and 12 bytes make 23, so the label has to count the whole output and not the last piece.
    QCOMPARE(label(dlg, "bytesLabel"), QStringLiteral("%1 written").arg(QLocale().formattedDataSize(23)));
}

void TestVDBBackupDialog::cancelKillsToolAndRemovesPartialFile()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    const QString pidFile = m_tmp->filePath(QStringLiteral("pid"));
    // exec puts sleep in the place of the shell under the same process id, so the id written by
    // echo $$ is that of the process to be killed. Without exec, killing the shell could leave
    // sleep running.
    writeFakeTool(QStringLiteral("echo $$ > '%1'\n"
                                 "printf 'partial'\n"
                                 "exec sleep 600\n").arg(pidFile).toLocal8Bit());
    PathGuard path(m_toolDir + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    const QString target = QDir(m_outDir).filePath(QStringLiteral("cancelled.sql"));
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    VDBBackupDialog dlg;
    dlg.show();
    QPointer<QProcess> process = start(dlg, target);
    QVERIFY(process);
    const QString partial = QStringLiteral("%1 written").arg(QLocale().formattedDataSize(7));
    // The script writes its id before it prints these 7 bytes, so once the label shows them the id
    // can be read.
    QVERIFY(QTest::qWaitFor([&]() { return label(dlg, "bytesLabel") == partial; }, SorvTest::hangBound(10000)));
    const pid_t pid = readAll(pidFile).trimmed().toInt();
    // toInt() gives 0 for text that is no number, and kill() takes 0 to mean the caller's own
    // process group, so the check below would say nothing about the tool.
    QVERIFY(pid > 0);

    dlg.findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    QVERIFY(QTest::qWaitFor([&]() { return process.isNull(); }, SorvTest::hangBound(10000)));
    // Signal 0 is not delivered and just asks whether the process exists. A killed process that
    // nobody has waited for still counts as existing, so -1 also shows that it was reaped.
    QCOMPARE(::kill(pid, 0), -1);
    QVERIFY(dlg.isVisible());
    QVERIFY(answerer.answered().isEmpty());
    QVERIFY(label(dlg, "statusLabel").contains(QLatin1String("cancelled")));
    // Neither the chosen file nor a hidden temporary one may remain after a cancelled run.
    QVERIFY(QDir(m_outDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(dlg.findChild<QPushButton*>(QStringLiteral("startButton"))->isEnabled());
}

// Builds the QApplication that widgets need. The moc file is included below because the class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(TestVDBBackupDialog)
#include "tst_vdbbackupdialog.moc"
