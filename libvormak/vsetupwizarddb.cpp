#include "vsetupwizarddb.h"
#include "vdbsettings.h"
#include "vsqlinit.h"
#include "vsetupwizardwidget.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

// The log of one schema application: its progress lines and its errors.
class VSetupWizardDBReport : public VSetupWizardWidget
{
    Q_OBJECT
public:
    explicit VSetupWizardDBReport(VSetupWizardObject* group)
        : VSetupWizardWidget(group)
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

public slots:
    void addLine(const QString& line) { m_log->appendPlainText(line); }

private:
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
    m_report = new VSetupWizardDBReport(this);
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
    if (m_schema->apply(failure))
        return true;
    m_report->addLine(failure);
    emit error(failure);
    return false;
}

#include "vsetupwizarddb.moc"
