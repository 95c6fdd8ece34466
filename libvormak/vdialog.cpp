/*
 * Stores a dialog's geometry under a key built from its object name and passes help requests on as
 * a signal. Both done() and closeEvent() store it; restoring takes a call of loadGeometry() once
 * the object name is set.
 */
#include "vdialog.h"
#include "vforwarding_p.h"
#include "vpushbutton.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QSettings>

VDialog::VDialog(QWidget* parent, Qt::WindowFlags f)
    : QDialog(parent, f)
{
    Vormak::registerMetaTypes();
    setWindowTitle(QGuiApplication::applicationDisplayName());
}

void VDialog::setHelp(const QString& key, VPushButton* button)
{
    if (!button)
        return;
    connect(button, &QAbstractButton::clicked, this, [this, key] { emit showHelp(key); });
}

static QString geometryKey(const QObject* o)
{
    // An object named backup gives geometries/backupGeometry.
    return QStringLiteral("geometries/%1Geometry").arg(o->objectName());
}

void VDialog::loadGeometry()
{
    // Unnamed dialogs would all share one key, so they store and load nothing.
    if (objectName().isEmpty())
        return;
    const QByteArray g = QSettings().value(geometryKey(this)).toByteArray();
    if (!g.isEmpty())
        restoreGeometry(g);
}

void VDialog::storeGeometry()
{
    if (objectName().isEmpty())
        return;
    QSettings().setValue(geometryKey(this), saveGeometry());
}

void VDialog::done(int result)
{
    // accept() and reject() send no close event.
    storeGeometry();
    QDialog::done(result);
}

void VDialog::closeEvent(QCloseEvent* event)
{
    storeGeometry();
    QDialog::closeEvent(event);
}

VORMAK_FORWARDING_SLOTS(VDialog)
