#include "cddeviceeditwidget.h"

#include "cd.h"
#include "cds.h"
#include "editdevices.h"

#include "ui_cddeviceeditwidget.h"

#include <vobject.h>
#include <vconnectionscope.h>
#include <vsqldatabase.h>

#include <QSqlQuery>
#include <QSqlQueryModel>

CDDeviceEditWidget::CDDeviceEditWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags), m_ui(new Ui::CDDeviceEditWidget)
{
    m_ui->setupUi(this);
    connect(m_ui->deviceSearchButton, &QPushButton::clicked, this, &CDDeviceEditWidget::newDevice);
    connect(m_ui->deviceEdit, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            QOverload<>::of(&CDDeviceEditWidget::setModified));
    m_model = new QSqlQueryModel(this);
    m_ui->deviceEdit->setModel(m_model);
    loadModel();
}

CDDeviceEditWidget::~CDDeviceEditWidget()
{
    delete m_ui;
}

bool CDDeviceEditWidget::loadModel()
{
    VConnectionScope connection;
    if (!connection.isOpen()) {
        m_loadFailure = connection.db().lastError();
        return false;
    }
    {
        m_model->setQuery(QStringLiteral("SELECT id, name FROM ") + CDs::group()
                              + QStringLiteral("_devices ORDER BY name"),
                          connection.db());
        m_ui->deviceEdit->setModelColumn(m_model->record().indexOf(QStringLiteral("name")));
        if (m_ui->deviceEdit->currentText().isEmpty() && m_model->rowCount() > 0)
            m_ui->deviceEdit->setCurrentIndex(0);
    }
    m_loadFailure = m_model->lastError();
    return !m_loadFailure.isValid();
}

void CDDeviceEditWidget::selectName(const QString& name)
{
    m_ui->deviceEdit->setCurrentIndex(m_ui->deviceEdit->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void CDDeviceEditWidget::setMedium(Medium* medium)
{
    setModified(false);
    setEnabled(false);
    m_medium = medium;
    m_cd = qobject_cast<CD*>(medium);
    if (!m_cd)
        return;
    selectName(m_cd->deviceName());
    setModified(false);
    setEnabled(true);
}

bool CDDeviceEditWidget::store(bool)
{
    if (!m_cd) {
        emit error(tr("Could not store the device changes. (No medium)"));
        return false;
    }
    // The list of an editor opened while the server was away is read now:
    // nobody is asked to choose from an empty list.
    if (m_model->rowCount() == 0 && !loadModel()) {
        emit error(EditDevices::readFailureText(m_loadFailure));
        return false;
    }
    // A device chosen, or one whose look-up could not be made at the last
    // save, is looked up; one that still cannot be is no missing device.
    const QString chosen = m_ui->deviceEdit->currentText();
    if (modified() || (m_cd->device() == 0 && !chosen.isEmpty())) {
        const int failed = m_cd->failedLookUps();
        m_cd->setDevice(chosen, true);
        if (m_cd->failedLookUps() != failed) {
            emit error(m_cd->lookUpFailureText());
            return false;
        }
        setModified(false);
    }
    // Said here, as a picker says it, while the editor stays open: the
    // disc's store would open a second editor to ask for the device.
    if (m_cd->device() == 0) {
        emit error(EditDevices::noDeviceText(this));
        return false;
    }
    return true;
}

void CDDeviceEditWidget::newDevice()
{
    EditDevices picker(CDs::group(), m_ui->deviceEdit->currentText(), this, Qt::WindowFlags());
    VObject::connectByPass(this, &picker);
    if (picker.exec() != QDialog::Accepted)
        return;
    {
        VConnectionScope connection;
        m_model->setQuery(m_model->query().lastQuery(), connection.db());
    }
    loadModel();
    selectName(picker.selectedName());
    setModified();
}
