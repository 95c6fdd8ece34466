/*
 * Edits the login of the default database connection and tests it. The constructor builds the form
 * and calls load(), which reads the existing connection or, before there is one, the stored
 * settings. saveSettings() goes the other way: it stores the values, hands them to VSqlDatabase
 * only if they differ from the current connection, then opens that connection to see whether the
 * login works. A failure text passed to setConnectFailure() waits until showEvent() emits it.
 */
#include "vdbsettings.h"
#include "vsqldatabase.h"
#include "vservererror.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QSettings>
#include <QShowEvent>
#include <QSpinBox>
#include <QSqlError>

namespace {

// load() and saveSettings() have to use this same group and the same key names, or stored values
// are not found again.
const char* const Group = "database";

QString defaultName()
{
    return QLatin1String(QSqlDatabase::defaultConnection);
}

QLineEdit* lineEdit(const char* objectName, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(objectName));
    return edit;
}

}

VDBSettings::VDBSettings(const QStringList& drivers, VSetupWizardObject* group, QWidget* parent, Qt::WindowFlags f)
    : VSetupWizardWidget(group, parent, f)
    , m_driver(new QComboBox(this))
    , m_host(lineEdit("dbHost", this))
    , m_port(new QSpinBox(this))
    , m_database(lineEdit("dbName", this))
    , m_user(lineEdit("dbUser", this))
    , m_password(lineEdit("dbPassword", this))
    , m_options(lineEdit("dbOptions", this))
{
    setObjectName(QStringLiteral("vDBSettings"));
    setName(tr("Database"));

    m_driver->setObjectName(QStringLiteral("dbDriver"));
    m_driver->addItems(drivers);
    m_port->setObjectName(QStringLiteral("dbPort"));
    // Only the minimum of a spin box shows the special text, so 0 reads as "Default". Outside the
    // box that port is -1: load() shows -1 as 0, and saveSettings() turns 0 back into -1.
    m_port->setRange(0, 65535);
    m_port->setSpecialValueText(tr("Default"));
    m_password->setEchoMode(QLineEdit::Password);
    m_options->setPlaceholderText(tr("e.g. UNIX_SOCKET=/run/mysqld/mysqld.sock"));

    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Driver:"), m_driver);
    layout->addRow(tr("Host:"), m_host);
    layout->addRow(tr("Port:"), m_port);
    layout->addRow(tr("Database:"), m_database);
    layout->addRow(tr("User:"), m_user);
    layout->addRow(tr("Password:"), m_password);
    layout->addRow(tr("Connect options:"), m_options);

    load();
}

void VDBSettings::load()
{
    QString driver, host, database, user, password, options;
    int port = 0;
    if (QSqlDatabase::contains(defaultName())) {
        const QSqlDatabase db = VSqlDatabase::database();
        driver = db.driverName();
        host = db.hostName();
        port = db.port();
        database = db.databaseName();
        user = db.userName();
        password = db.password();
        options = db.connectOptions();
    } else {
        QSettings settings;
        settings.beginGroup(QLatin1String(Group));
        driver = settings.value(QStringLiteral("driver")).toString();
        host = settings.value(QStringLiteral("host")).toString();
        port = settings.value(QStringLiteral("port")).toInt();
        database = settings.value(QStringLiteral("name")).toString();
        user = settings.value(QStringLiteral("user")).toString();
        password = settings.value(QStringLiteral("password")).toString();
        options = settings.value(QStringLiteral("options")).toString();
    }
    if (driver.isEmpty())
        driver = QStringLiteral("QMYSQL");
    // A driver that is not offered still has to survive a save unchanged.
    if (m_driver->findText(driver) < 0)
        m_driver->addItem(driver);
    // setCurrentText() on a box that is not editable only selects an existing entry, so the driver
    // must have been added by now.
    m_driver->setCurrentText(driver);
    m_host->setText(host);
    m_port->setValue(port > 0 ? port : 0);
    m_database->setText(database);
    m_user->setText(user);
    m_password->setText(password);
    m_options->setText(options);
}

// Values are stored before the test, so a login that fails is still there to correct. Returns true
// if the connection is open, or in a wizard if only the database is missing; error is set only
// when false is returned.
bool VDBSettings::saveSettings(QString& error)
{
    const QString driver = m_driver->currentText().isEmpty() ? QStringLiteral("QMYSQL") : m_driver->currentText();
    const int port = m_port->value() > 0 ? m_port->value() : -1;

    {
        QSettings settings;
        settings.beginGroup(QLatin1String(Group));
        settings.setValue(QStringLiteral("driver"), driver);
        settings.setValue(QStringLiteral("host"), m_host->text());
        settings.setValue(QStringLiteral("port"), port);
        settings.setValue(QStringLiteral("name"), m_database->text());
        settings.setValue(QStringLiteral("user"), m_user->text());
        settings.setValue(QStringLiteral("password"), m_password->text());
        settings.setValue(QStringLiteral("options"), m_options->text());
        settings.endGroup();
        // Writes the file now, so that setPermissions() finds it on disk with the new values.
        settings.sync();
        // The group holds the password.
        QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Stays false without a default connection, so a first save configures one.
    bool unchanged = false;
    if (QSqlDatabase::contains(defaultName())) {
        // This handle ends with the block, so none is held here while the connection is
        // reconfigured.
        const QSqlDatabase db = VSqlDatabase::database();
        unchanged = db.driverName() == driver && db.hostName() == m_host->text() && db.port() == port
            && db.databaseName() == m_database->text() && db.userName() == m_user->text()
            && db.password() == m_password->text() && db.connectOptions() == m_options->text();
    }
    // Reconfiguring closes the connection; the session's open one stays when
    // nothing changed.
    if (!unchanged)
        VSqlDatabase::configureDefaultConnection(driver, m_host->text(), port, m_database->text(),
                                                 m_user->text(), m_password->text(), m_options->text());

    VSqlDatabase db = VSqlDatabase::database();
    // A connection that is already open passes without a new login; open() runs only for a closed
    // one.
    if (db.isOpen() || db.open())
        return true;
    const QSqlError openError = db.lastError();
    // In the wizard the schema step creates a missing database.
    if (group() && VServerError::is(openError, VServerError::ER_BAD_DB_ERROR))
        return true;
    // With an empty refusal the driver's own error text is shown instead.
    const QString refusal = VSqlDatabase::openRefusalText(db, openError);
    if (refusal.isEmpty())
        error = tr("Could not connect to the database:\n%1").arg(openError.text());
    else
        error = tr("Could not connect to the database %1: %2. The values are kept as they were typed; please "
                   "check them and try again.")
                    .arg(db.databaseName(), refusal);
    return false;
}

void VDBSettings::setConnectFailure(const QString& text)
{
    m_connectFailure = text;
}

void VDBSettings::showEvent(QShowEvent* event)
{
    VSetupWizardWidget::showEvent(event);
    if (m_connectFailure.isEmpty())
        return;
    // Copied and cleared before the signal, so another show event raised while a receiver handles
    // it does not report the text twice.
    const QString text = m_connectFailure;
    m_connectFailure.clear();
    emit error(text);
}
