#ifndef VDBBACKUPDIALOG_H
#define VDBBACKUPDIALOG_H

#include "vdialog.h"

#include <QByteArray>
#include <QPointer>
#include <QProcess>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QSaveFile;
class QTemporaryFile;

// Writes a dump of the default connection's database with mariadb-dump. The
// tool runs asynchronously and its output is copied into the chosen file, so
// the window stays responsive and shows the bytes written as they arrive.
class LIBVORMAK_EXPORT VDBBackupDialog : public VDialog
{
    Q_OBJECT
public:
    explicit VDBBackupDialog(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~VDBBackupDialog() override;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void startBackup();
    void cancelBackup();
    void readOutput();
    void readErrors();
    void processFinished(int exitCode, QProcess::ExitStatus status);
    void processError(QProcess::ProcessError error);

private:
    bool isRunning() const;
    bool writeOptionFile(const QString& password, QString& error);
    // Ends a run: stops the tool, drops or keeps the output, removes the
    // option file and resets the controls.
    void finishRun(bool keepOutput);
    void write(const QByteArray& data);
    void showBytes();
    void failed(const QString& text);

    class Definers;

    QLabel* m_infoLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_bytesLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_cancelButton = nullptr;

    QPointer<QProcess> m_process;
    std::unique_ptr<QSaveFile> m_output;
    std::unique_ptr<QTemporaryFile> m_optionFile;
    std::unique_ptr<Definers> m_definers;
    QByteArray m_errors;
    QString m_fileName;
    qint64 m_bytes = 0;
    bool m_writeFailed = false;
};

#endif
