#include "vsetupwizarddb.h"
#include "vdbsettings.h"
#include "vsqlinit.h"
#include "vsetupwizardwidget.h"

#include "vsqldatabase.h"

#include <QEventLoop>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

// The page of one schema application: before it runs, what it will change;
// while it runs, its progress lines (a failure is told below the page).
class VSetupWizardDBReport : public VSetupWizardWidget
{
    Q_OBJECT
public:
    VSetupWizardDBReport(VSetupWizardObject* group, VSqlInit* schema)
        : VSetupWizardWidget(group)
        , m_schema(schema)
        , m_log(new QPlainTextEdit(this))
    {
        setObjectName(QStringLiteral("vSetupWizardDBReport"));
        setName(tr("Database update"));
        m_log->setObjectName(QStringLiteral("dbUpdateLog"));
        m_log->setReadOnly(true);
        m_busy->setObjectName(QStringLiteral("dbUpdateProgress"));
        m_busy->setRange(0, 0);
        m_busy->setTextVisible(false);
        m_busy->hide();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_log);
        layout->addWidget(m_busy);
    }

    // The work is told afresh each time the page comes up: the connection
    // may have changed on the page before.
    void showReport()
    {
        m_log->clear();
        if (!m_schema)
            return;
        QStringList lines;
        QString error;
        if (!m_schema->updateReport(lines, error)) {
            m_log->appendPlainText(error);
        } else if (lines.isEmpty()) {
            m_log->appendPlainText(tr("The database is up to date. Nothing will be changed."));
        } else {
            m_log->appendPlainText(tr("These changes will be made to the database %1:").arg(m_schema->databaseName()));
            for (const QString& line : qAsConst(lines))
                m_log->appendPlainText(QStringLiteral("  ") + line);
        }
        // Appending scrolled to the end; the report is read from its top.
        m_log->moveCursor(QTextCursor::Start);
        m_log->ensureCursorVisible();
    }

    // The report gives way to the progress of the work itself.
    void startWork() { m_log->clear(); }

    void setBusy(bool busy) { m_busy->setVisible(busy); }

public slots:
    void addLine(const QString& line) { m_log->appendPlainText(line); }

protected:
    void showEvent(QShowEvent* event) override
    {
        VSetupWizardWidget::showEvent(event);
        if (!event->spontaneous())
            showReport();
    }

private:
    QPointer<VSqlInit> m_schema;
    QPlainTextEdit* m_log;
    QProgressBar* m_busy = new QProgressBar(this);
};

VSetupWizardDB::VSetupWizardDB(const QString& title, VSqlInit* schema, const QStringList& drivers, QObject* parent)
    : VSetupWizardObject(parent)
    , m_schema(schema)
{
    setTitle(title);
    if (schema && !schema->parent())
        schema->setParent(this);

    m_dbPage = new VDBSettings(drivers, this);
    m_report = new VSetupWizardDBReport(this, schema);
    addWidget(m_dbPage);
    addWidget(m_report);
    if (schema) {
        connect(schema, &VSqlInit::informationAdded, m_report.data(), &VSetupWizardDBReport::addLine);
        VObject::connectByPass(this, schema);
    }
}

VSqlInit* VSetupWizardDB::schema() const
{
    return m_schema.data();
}

bool VSetupWizardDB::needed()
{
    if (!m_schema)
        return false;
    // Presets from the command line reach the default connection here.
    m_schema->applyConnectionValues();
    // The page was filled when it was made; it shows what the wizard will use.
    if (m_dbPage)
        m_dbPage->load();
    QString failure;
    const VSqlInit::Status status = m_schema->status(&failure);
    // A refused login, say, is told on the page that lets the user mend it.
    if (status == VSqlInit::NotConnected && m_dbPage)
        m_dbPage->setConnectFailure(failure);
    return status != VSqlInit::Current;
}

bool VSetupWizardDB::finish(VSetupWizardWidget* page)
{
    if (page && page == m_dbPage.data()) {
        // What the user confirmed on the page is what every later try uses.
        if (m_schema)
            m_schema->supersedeConnectionValues();
        return m_dbPage->finish();
    }
    if (!page || page != m_report.data())
        return VSetupWizardObject::finish(page);
    if (!m_schema)
        return true;

    QString failure;
    m_report->startWork();
    if (applySchema(failure))
        return true;
    // Told once, below the page: the log keeps the steps that ran.
    emit error(failure);
    return false;
}

bool VSetupWizardDB::applySchema(QString& error)
{
    // Command-line presets reach the default connection on its own thread;
    // the worker copies it as it is then. The declaration is made here too:
    // a schema may make objects of its own while it declares.
    m_schema->applyConnectionValues();
    m_schema->version();
    // An upgrade of a large catalogue may run for minutes, longer than the
    // window may wait on the database: it runs on a thread of its own with
    // the long timeouts, while the wizard shows that it works and repaints.
    bool applied = false;
    VSqlInit* schema = m_schema.data();
    QThread* worker = QThread::create([schema, &applied, &error] {
        VSqlDatabase::LongStatements longer;
        applied = schema->apply(error);
    });
    QEventLoop loop;
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    if (m_report)
        m_report->setBusy(true);
    worker->start();
    // The steps of the wizard must not move meanwhile.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delete worker;
    if (m_report)
        m_report->setBusy(false);
    return applied;
}

#include "vsetupwizarddb.moc"
