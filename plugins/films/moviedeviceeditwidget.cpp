#include "moviedeviceeditwidget.h"

#include "editdevices.h"
#include "movie.h"
#include "movies.h"

#include <vconnectionscope.h>
#include <vobject.h>

#include <QSqlQuery>
#include <QSqlQueryModel>

MovieDeviceEditWidget::MovieDeviceEditWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
    setupUi(this);
    connect(deviceSearchButton, SIGNAL(clicked()), this, SLOT(newDevice()));
    connect(deviceEdit, SIGNAL(currentIndexChanged(int)), this, SLOT(setModified()));
    m_devices = new QSqlQueryModel(this);
    deviceEdit->setModel(m_devices);
    loadDevices();
}

bool MovieDeviceEditWidget::loadDevices()
{
    VConnectionScope connection;
    if (!connection.isOpen()) {
        m_loadFailure = connection.db().lastError();
        return false;
    }
    m_devices->setQuery(QStringLiteral("SELECT id, name FROM ") + Movies::group()
                            + QStringLiteral("_devices ORDER BY name"),
                        connection.db());
    // The rows must be read before the connection may close again.
    while (m_devices->canFetchMore())
        m_devices->fetchMore();
    deviceEdit->setModelColumn(m_devices->record().indexOf(QStringLiteral("name")));
    if (deviceEdit->currentText().isEmpty())
        deviceEdit->setCurrentIndex(0);
    m_loadFailure = m_devices->lastError();
    return !m_loadFailure.isValid();
}

void MovieDeviceEditWidget::setMedium(Medium* medium)
{
    setEnabled(false);
    setModified(false);
    m_movie = qobject_cast<Movie*>(medium);
    if (!m_movie)
        return;
    deviceEdit->setCurrentIndex(deviceEdit->findText(m_movie->deviceName(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    setEnabled(true);
    setModified(false);
}

bool MovieDeviceEditWidget::store(bool)
{
    if (!m_movie) {
        emit error(tr("Could not store the device changes. (No medium)"));
        return false;
    }
    // The list of an editor opened while the server was away is read now:
    // nobody is asked to choose from an empty list.
    if (m_devices->rowCount() == 0 && !loadDevices()) {
        emit error(EditDevices::readFailureText(m_loadFailure));
        return false;
    }
    // A device chosen, or one whose look-up could not be made at the last
    // save, is looked up; one that still cannot be is no missing device.
    const QString chosen = deviceEdit->currentText();
    if (modified() || (m_movie->device() == 0 && !chosen.isEmpty())) {
        const int failed = m_movie->failedLookUps();
        m_movie->setDevice(chosen, true);
        if (m_movie->failedLookUps() != failed) {
            emit error(m_movie->lookUpFailureText());
            return false;
        }
        setModified(false);
    }
    // Said here, as a picker says it, while the editor stays open: the
    // movie's store would open a second editor to ask for the device.
    if (m_movie->device() == 0) {
        emit error(EditDevices::noDeviceText(this));
        return false;
    }
    return true;
}

void MovieDeviceEditWidget::newDevice()
{
    EditDevices* picker = new EditDevices(Movies::group(), deviceEdit->currentText(), this, Qt::WindowFlags());
    VObject::connectByPass(this, picker);
    if (picker->exec() == QDialog::Accepted) {
        loadDevices();
        deviceEdit->setCurrentIndex(
            deviceEdit->findText(picker->selectedName(), Qt::MatchExactly | Qt::MatchCaseSensitive));
        setModified();
    }
    delete picker;
}
