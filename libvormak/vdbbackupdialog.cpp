/*
 * Backs up the default connection's database by running an external dump tool and streaming its
 * output into a file. startBackup() writes the password to a temporary option file, opens the
 * output and starts the process; the rest happens in the process's signals. Output passes through
 * a filter that removes definer clauses, then into a QSaveFile that replaces the target only on
 * commit. Success, failure and cancelling all go through finishRun(), which releases the process
 * and files and resets the buttons. A non-null m_process marks a run in progress.
 */
#include "vdbbackupdialog.h"

#include "vfiledialog.h"
#include "vsqldatabase.h"

#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QVBoxLayout>

namespace {

// A bare program name, so QProcess looks for it in the search path.
const char* const toolName = "mariadb-dump";

QString connectOption(const QString& options, const QString& key)
{
    const QStringList parts = options.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // Entries without an equals sign or without a name before it are skipped. For "A=1;
        // unix_socket = /tmp/db.sock" and the key "UNIX_SOCKET" the result is "/tmp/db.sock"; the
        // first match wins.
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq > 0 && part.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return part.mid(eq + 1).trimmed();
    }
    return QString();
}

// The socket the connection reaches a local server through: its own option,
// else the one the client library takes from the environment.
QString socketOf(const VSqlDatabase& db)
{
    const QString own = connectOption(db.connectOptions(), QStringLiteral("UNIX_SOCKET"));
    return own.isEmpty() ? qEnvironmentVariable("MYSQL_UNIX_PORT") : own;
}

// The client library uses the socket only for a local host, so the tool is
// given the same choice the connection makes.
bool usesSocket(const VSqlDatabase& db, const QString& socket)
{
    const QString host = db.hostName();
    return !socket.isEmpty() && (host.isEmpty() || host == QLatin1String("localhost"));
}


// Option files understand backslash escapes inside a quoted value.
QByteArray optionValue(const QString& value)
{
    QString v = value;
    // Backslashes must be doubled first. Done later, this step would also double the ones that the
    // replacements below insert, and a line break would be read back as a backslash and an "n".
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    v.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    v.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return '"' + v.toUtf8() + '"';
}

}

VDBBackupDialog::VDBBackupDialog(QWidget* parent, Qt::WindowFlags f)
    : VDialog(parent, f)
{
    setObjectName(QStringLiteral("vDBBackupDialog"));

    m_infoLabel = new QLabel(this);
    m_infoLabel->setObjectName(QStringLiteral("infoLabel"));
    m_infoLabel->setWordWrap(true);
    m_statusLabel = new QLabel(tr("Choose a file and start the backup."), this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setWordWrap(true);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_bytesLabel = new QLabel(this);
    m_bytesLabel->setObjectName(QStringLiteral("bytesLabel"));
    m_startButton = new QPushButton(tr("&Start Backup..."), this);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_startButton->setDefault(true);
    m_cancelButton = new QPushButton(tr("&Close"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_startButton);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_infoLabel);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_bytesLabel);
    layout->addWidget(m_statusLabel);
    layout->addStretch();
    layout->addLayout(buttons);

    const VSqlDatabase db = VSqlDatabase::database();
    const QString socket = socketOf(db);
    // Names the same endpoint the tool will be given: the socket if it is used, else the host with
    // its port when one is set.
    QString server = usesSocket(db, socket) ? socket : db.hostName();
    if (!usesSocket(db, socket) && db.port() > 0)
        server += QLatin1Char(':') + QString::number(db.port());
    m_infoLabel->setText(tr("Database \"%1\" on %2").arg(db.databaseName(), server.isEmpty() ? tr("the local server") : server));

    connect(m_startButton, &QPushButton::clicked, this, &VDBBackupDialog::startBackup);
    // One button serves both purposes; startBackup() and finishRun() change its label to match.
    connect(m_cancelButton, &QPushButton::clicked, this, [this]() {
        if (isRunning())
            cancelBackup();
        else
            VDialog::reject();
    });
    resize(420, sizeHint().height());
    loadGeometry();
}

// Takes the DEFINER clause out of the dump as it streams by. It names the
// account that made a view or trigger, which another account restoring the
// dump may not name; without it they belong to whoever restores them.
// mariadb-dump writes the clause at the start of a line of its own
// versioned comments, and no line of table data starts so.
class VDBBackupDialog::Definers
{
public:
    // Chunks may end anywhere in a line, so the state is carried between calls. m_line holds the
    // start of a line that is still undecided, and m_passing says that the rest of the current
    // line can go straight out. The result may be empty while a line is held back.
    QByteArray feed(const QByteArray& data)
    {
        QByteArray out;
        int at = 0;
        while (at < data.size()) {
            const int end = data.indexOf('\n', at);
            const int stop = end < 0 ? data.size() : end + 1;
            if (m_passing) {
                out += data.mid(at, stop - at);
            } else {
                m_line += data.mid(at, stop - at);
                // Most lines are settled by their first byte: an "I" cannot start the comment, so
                // the held bytes go out at once. If the line's end has not arrived, the remainder
                // passes without being collected.
                if (!couldNameDefiner(m_line)) {
                    out += m_line;
                    m_line.clear();
                    m_passing = end < 0;
                } else if (end >= 0) {
                    out += withoutDefiner(m_line);
                    m_line.clear();
                }
            }
            if (end >= 0)
                m_passing = false;
            at = stop;
        }
        return out;
    }

    // Returns a last line that had no line break. Must be called after the final feed(), or the
    // bytes still held in m_line would be missing from the backup.
    QByteArray finish()
    {
        QByteArray rest = withoutDefiner(m_line);
        m_line.clear();
        m_passing = false;
        return rest;
    }

private:
    // Bounds the memory spent on an undecided line: beyond 65536 bytes it is passed on unchanged.
    static constexpr int LongestCandidate = 64 * 1024;

    // Until it is known: a line so far that may still be one to rewrite.
    bool couldNameDefiner(const QByteArray& line) const
    {
        static const QByteArray start("/*!");
        if (line.size() > LongestCandidate)
            return false;
        const int known = qMin(line.size(), start.size());
        return line.left(known) == start.left(known) && !(line.endsWith('\n') && !line.contains("DEFINER="));
    }

    static QByteArray withoutDefiner(const QByteArray& line)
    {
        static const QRegularExpression definer(
            QStringLiteral("^(/\\*!\\d+ (?:CREATE\\*/ /\\*!\\d+ )?)DEFINER=`(?:[^`]|``)*`@`(?:[^`]|``)*`\\s*"));
        const QString text = QString::fromUtf8(line);
        const QRegularExpressionMatch match = definer.match(text);
        // Without a match the original bytes are returned, because going through QString would
        // alter any that are not valid UTF-8.
        if (!match.hasMatch())
            return line;
        return (match.captured(1) + text.mid(match.capturedEnd())).toUtf8();
    }

    QByteArray m_line;
    bool m_passing = false;
};

VDBBackupDialog::~VDBBackupDialog()
{
    if (isRunning()) {
        // Disconnected first, since waitForFinished() emits finished() and would otherwise run the
        // handler, with its message box, in the middle of destruction.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    finishRun(false);
}

void VDBBackupDialog::reject()
{
    // Escape while the tool runs stops the backup; the dialog stays.
    if (isRunning())
        cancelBackup();
    else
        VDialog::reject();
}

void VDBBackupDialog::closeEvent(QCloseEvent* event)
{
    // Unlike reject(), this goes on to close. With the run cancelled first, a reject() called by
    // the base handler finds nothing running and closes the dialog too.
    if (isRunning())
        cancelBackup();
    VDialog::closeEvent(event);
}

bool VDBBackupDialog::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void VDBBackupDialog::startBackup()
{
    // Tests the pointer rather than isRunning(), so a process that has exited but whose end is not
    // yet handled also blocks a new start.
    if (m_process)
        return;
    const VSqlDatabase db = VSqlDatabase::database();
    if (!db.isValid() || db.databaseName().isEmpty()) {
        failed(tr("No database connection is set up."));
        return;
    }

    const QString suggested = QDir::home().filePath(QStringLiteral("%1-%2.sql")
        .arg(db.databaseName(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    const QString fileName = VFileDialog::getSaveFileName(this, tr("Save Database Backup"), suggested,
                                                          tr("SQL Files (*.sql);;All Files (*)"));
    if (fileName.isEmpty())
        return;

    QString error;
    if (!writeOptionFile(db.password(), error)) {
        finishRun(false);
        failed(tr("The backup could not be prepared: %1").arg(error));
        return;
    }
    // The old backup stays in place until the new one is complete.
    m_output.reset(new QSaveFile(fileName));
    if (!m_output->open(QIODevice::WriteOnly)) {
        // The text is copied before finishRun(), which destroys the file object it comes from.
        error = m_output->errorString();
        finishRun(false);
        failed(tr("The file %1 could not be written: %2").arg(fileName, error));
        return;
    }
    m_fileName = fileName;
    m_definers.reset(new Definers);
    m_bytes = 0;
    m_writeFailed = false;
    m_errors.clear();

    // The password stays in the option file: a command line can be read by
    // every user of the machine. No other option file is read: the
    // system's client configuration names a socket of its own, which would
    // take the tool to another server than the connection's.
    QStringList args;
    // The client programs accept this option only as the first argument, so nothing may be added
    // before it.
    args << QStringLiteral("--defaults-file=") + m_optionFile->fileName();
    const QString socket = socketOf(db);
    if (usesSocket(db, socket)) {
        args << QStringLiteral("--socket=") + socket;
    } else {
        if (!db.hostName().isEmpty())
            args << QStringLiteral("--host=") + db.hostName();
        if (db.port() > 0)
            args << QStringLiteral("--port=") + QString::number(db.port());
    }
    if (!db.userName().isEmpty())
        args << QStringLiteral("--user=") + db.userName();
    // The dump reads transactional tables from one consistent snapshot while others keep working.
    // The character set matters to the filter too, which decodes the lines it rewrites as UTF-8.
    args << QStringLiteral("--single-transaction") << QStringLiteral("--default-character-set=utf8mb4")
         << db.databaseName();

    m_process = new QProcess(this);
    m_process->setObjectName(QStringLiteral("backupProcess"));
    connect(m_process, &QProcess::readyReadStandardOutput, this, &VDBBackupDialog::readOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &VDBBackupDialog::readErrors);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &VDBBackupDialog::processFinished);
    connect(m_process, &QProcess::errorOccurred, this, &VDBBackupDialog::processError);

    m_startButton->setEnabled(false);
    m_cancelButton->setText(tr("&Cancel"));
    // An empty range makes the bar show activity without a percentage, as the final size is not
    // known.
    m_progressBar->setRange(0, 0);
    m_statusLabel->setText(tr("Writing the backup to %1...").arg(QDir::toNativeSeparators(fileName)));
    showBytes();
    // Returns at once. A tool that cannot be started is reported through processError().
    m_process->start(QString::fromLatin1(toolName), args);
}

bool VDBBackupDialog::writeOptionFile(const QString& password, QString& error)
{
    m_optionFile.reset(new QTemporaryFile(QDir::temp().filePath(QStringLiteral("vormak-backup-XXXXXX.cnf"))));
    if (!m_optionFile->open()) {
        error = m_optionFile->errorString();
        return false;
    }
    // Access is narrowed to the owner before the password is written.
    m_optionFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray content("[client]\n");
    if (!password.isEmpty())
        content += "password=" + optionValue(password) + '\n';
    // Flushing here brings out a write error, such as a full disk, before the tool is started with
    // an incomplete file.
    if (m_optionFile->write(content) != content.size() || !m_optionFile->flush()) {
        error = m_optionFile->errorString();
        return false;
    }
    // Closing leaves the file on disk for the tool to read; it is removed when m_optionFile is
    // reset.
    m_optionFile->close();
    return true;
}

void VDBBackupDialog::cancelBackup()
{
    if (!isRunning())
        return;
    // Stopping the tool makes it finish abnormally. Without this disconnect, processFinished()
    // would report the user's own cancelling as a failure.
    m_process->disconnect(this);
    // The process is its own receiver here, so it deletes itself once it has really ended, without
    // the dialog waiting for it.
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), m_process,
            &QObject::deleteLater);
    m_process->kill();
    // Cleared before finishRun(), which would otherwise disconnect the process and schedule its
    // deletion while it may still be running.
    m_process = nullptr;
    finishRun(false);
    m_statusLabel->setText(tr("The backup was cancelled."));
}

void VDBBackupDialog::readOutput()
{
    if (!m_process || !m_output)
        return;
    const QByteArray data = m_process->readAllStandardOutput();
    if (data.isEmpty())
        return;
    write(m_definers->feed(data));
}

void VDBBackupDialog::write(const QByteArray& data)
{
    if (data.isEmpty())
        return;
    // After one failed write no further one is tried. The tool runs to its end, and
    // processFinished() then reports the failure.
    if (!m_writeFailed && m_output->write(data) != data.size())
        m_writeFailed = true;
    m_bytes += data.size();
    showBytes();
}

void VDBBackupDialog::readErrors()
{
    if (m_process)
        m_errors += m_process->readAllStandardError();
}

void VDBBackupDialog::processFinished(int exitCode, QProcess::ExitStatus status)
{
    // Output may still be waiting when the process ends. It has to go through the filter before
    // finish() releases the held line, or the end of the dump would be out of order.
    readOutput();
    if (m_output)
        write(m_definers->finish());
    readErrors();
    QString message;
    // The first matching cause wins: an abnormal end, then the exit code, then a failed write.
    if (status != QProcess::NormalExit)
        message = tr("The backup tool %1 stopped unexpectedly.").arg(QLatin1String(toolName));
    else if (exitCode != 0)
        message = tr("The backup tool %1 failed with exit code %2.").arg(QLatin1String(toolName)).arg(exitCode);
    else if (m_writeFailed)
        message = tr("The file %1 could not be written: %2").arg(m_fileName, m_output->errorString());
    // The tool's own messages are added only to a failure, so warnings from a successful run are
    // not shown.
    const QString toolText = QString::fromLocal8Bit(m_errors).trimmed();
    if (!message.isEmpty() && !toolText.isEmpty())
        message += QLatin1String("\n\n") + toolText;

    if (message.isEmpty()) {
        // Only here does the new file take the place of an older backup. If that fails, control
        // falls through to the failure path below.
        if (m_output->commit()) {
            const QString fileName = m_fileName;
            m_output.reset();
            finishRun(true);
            m_statusLabel->setText(tr("The backup was written successfully to %1.")
                                       .arg(QDir::toNativeSeparators(fileName)));
            return;
        }
        message = tr("The file %1 could not be written: %2").arg(m_fileName, m_output->errorString());
    }
    finishRun(false);
    failed(message);
}

void VDBBackupDialog::processError(QProcess::ProcessError error)
{
    // Other errors are followed by finished().
    if (error != QProcess::FailedToStart)
        return;
    // A process that failed to start emits no finished(), so the cleanup has to happen here.
    finishRun(false);
    failed(tr("The backup tool mariadb-dump was not found. Please install the MariaDB client programs."));
}

// Also works when only some of the resources exist, as after a failed preparation. Pass true only
// after a successful commit: it leaves m_output alone and shows a full bar.
void VDBBackupDialog::finishRun(bool keepOutput)
{
    if (m_process) {
        m_process->disconnect(this);
        // Deletion is deferred because this can run inside a signal of the process itself.
        m_process->deleteLater();
        m_process = nullptr;
    }
    // A QSaveFile that is not committed removes what it wrote.
    if (!keepOutput)
        m_output.reset();
    m_optionFile.reset();
    if (m_startButton) {
        m_startButton->setEnabled(true);
        m_cancelButton->setText(tr("&Close"));
        m_progressBar->setRange(0, 1);
        m_progressBar->setValue(keepOutput ? 1 : 0);
    }
}

void VDBBackupDialog::showBytes()
{
    m_bytesLabel->setText(tr("%1 written").arg(QLocale().formattedDataSize(m_bytes)));
}

// The message box blocks until it is closed, so callers finish the run first; the buttons and
// files are then already back to idle.
void VDBBackupDialog::failed(const QString& text)
{
    m_statusLabel->setText(tr("The backup failed."));
    QMessageBox::critical(this, windowTitle(), text);
}
