#include "vsetupwizarddb.h"
#include "vdbsettings.h"
#include "vsqlinit.h"
#include "vsetupwizardwidget.h"

#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>

// The page of one schema application: before it runs, what it will change;
// while it runs, its progress lines and its errors.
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
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_log);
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
    return m_schema->status() != VSqlInit::Current;
}

bool VSetupWizardDB::finish(VSetupWizardWidget* page)
{
    if (page && page == m_dbPage.data())
        return m_dbPage->finish();
    if (!page || page != m_report.data())
        return VSetupWizardObject::finish(page);
    if (!m_schema)
        return true;

    QString failure;
    m_report->startWork();
    if (m_schema->apply(failure))
        return true;
    m_report->addLine(failure);
    emit error(failure);
    return false;
}

#include "vsetupwizarddb.moc"
