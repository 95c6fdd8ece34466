/*
 * Sets up the general name and description editor for a group's devices by giving it a catalogue
 * of table, sort order and texts. The static texts also serve device fields in other editors and
 * keep a missing choice apart from a failed read.
 */
#include "editdevices.h"

#include <vsqldatabase.h>

#include <QAbstractButton>
#include <QSqlError>

EditDevices::EditDevices(const QString& group, QWidget* parent, Qt::WindowFlags flags)
    : NameDescEditor(parent, flags)
{
    setup(catalogue(group), QString());
}

EditDevices::EditDevices(const QString& group, const QString& preset, QWidget* parent, Qt::WindowFlags flags)
    : NameDescEditor(parent, flags)
{
    setup(catalogue(group), preset);
}

NameDescEditor::Catalogue EditDevices::catalogue(const QString& group) const
{
    Catalogue texts;
    texts.objectName = QStringLiteral("editDevices");
    texts.table = group + QStringLiteral("_devices");
    texts.orderBy = QStringLiteral("name");
    texts.windowTitle = tr("Add / Edit DEvices");
    texts.listCaption = tr("Existing Devices");
    texts.noSelection = noDeviceText();
    texts.emptyName = tr("An empty name is not allowed!");
    texts.noConnection = tr("Could not connect to database");
    // The placeholders stay open here; they are filled when the message is shown.
    texts.storeFailed = tr("Could not add or update device %1\nError: %2");
    return texts;
}

QString EditDevices::noDeviceText()
{
    return tr("Please select a device or press %1 to abort");
}

QString EditDevices::readFailureText(const QSqlError& failure)
{
    // An error that is not valid gives no reason to show, so it is told like a server that did not
    // answer.
    if (!failure.isValid() || VSqlDatabase::notAnswered(failure))
        return VSqlDatabase::serverUnreachableText();
    return tr("Could not read the devices of the catalogue: %1").arg(failure.text());
}

QString EditDevices::noDeviceText(const QWidget* field)
{
    const QAbstractButton* cancel =
        field ? field->window()->findChild<QAbstractButton*>(QStringLiteral("cancelButton")) : nullptr;
    QString button = cancel ? cancel->text() : QString();
    // The label may hold a shortcut mark: "&Cancel" is shown as "Cancel". A missing button or an
    // empty label falls back to the translated word.
    button.remove(QLatin1Char('&'));
    return noDeviceText().arg(button.isEmpty() ? tr("Cancel") : button);
}
