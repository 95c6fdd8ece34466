/*
 * Holds the outcome of loading one plug-in file and turns it into what the list shows. The setters
 * and extractFromPlugin() only store plain values; data() derives text, tooltip and colour from
 * them when the view asks.
 */
#include "vmodulelistwidgetitem.h"

#include <QBrush>
#include <QFileInfo>
#include <QObject>
#include <QVariant>

VModuleListWidgetItem::VModuleListWidgetItem(QListWidget* list, int type)
    : QListWidgetItem(list, type)
{
}

void VModuleListWidgetItem::setFile(const QString& absolutePath) { m_file = absolutePath; }
QString VModuleListWidgetItem::file() const { return m_file; }
void VModuleListWidgetItem::setStatus(bool loaded) { m_status = loaded; }
bool VModuleListWidgetItem::status() const { return m_status; }
void VModuleListWidgetItem::setErrorMessage(const QString& message) { m_error = message; }
QString VModuleListWidgetItem::errorMessage() const { return m_error; }
QString VModuleListWidgetItem::name() const { return m_name; }
QString VModuleListWidgetItem::description() const { return m_description; }
QString VModuleListWidgetItem::version() const { return m_version; }

// Takes copies, so the instance may go afterwards. A property it lacks leaves the former value
// standing.
void VModuleListWidgetItem::extractFromPlugin(QObject* instance)
{
    if (!instance)
        return;
    const QVariant name = instance->property("name");
    if (name.isValid())
        m_name = name.toString();
    const QVariant description = instance->property("description");
    if (description.isValid())
        m_description = description.toString();
    const QVariant version = instance->property("version");
    if (version.isValid())
        m_version = version.toString();
}

QVariant VModuleListWidgetItem::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        // Without a name the file name stands in, less its last suffix: /p/libx.so shows as
        // "libx".
        return m_name.isEmpty() ? QFileInfo(m_file).completeBaseName() : m_name;
    case Qt::ToolTipRole:
        return m_error.isEmpty() ? m_file : m_file + QLatin1Char('\n') + m_error;
    case Qt::ForegroundRole:
        // A row is red until setStatus(true), as the status starts out false.
        if (!m_status)
            return QBrush(Qt::red);
        // An invalid value leaves the colour to the view.
        return QVariant();
    default:
        return QListWidgetItem::data(role);
    }
}
