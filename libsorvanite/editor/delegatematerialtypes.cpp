/*
 * Translates material type ids into readable names for painting and text display. The constructor
 * joins two sources by the type's key, the ids from the database table and the names from the
 * media plug-ins. Both display paths then go through displayName(), which searches the resulting
 * map from id back to name.
 */
#include "editor/delegatematerialtypes.h"

#include "model/mediaplugin.h"
#include "model/vpluginloader.h"

#include "widgets/cellpainter.h"

#include <vconnectionscope.h>
#include <vmodulelistwidgetitem.h>

#include <QSqlQuery>

DelegateMaterialTypes::DelegateMaterialTypes(QWidget* parent)
    : QStyledItemDelegate(parent)
{
    QMap<QString, unsigned int> ids;
    {
        VConnectionScope connection;
        if (connection.isOpen()) {
            QSqlQuery query(connection.db());
            if (query.exec(QStringLiteral("SELECT id, name FROM sorvanite_materialtypes ORDER BY name"))) {
                while (query.next())
                    ids.insert(query.value(QStringLiteral("name")).toString(),
                               query.value(QStringLiteral("id")).toUInt());
            }
        }
    }
    // Without ids no name could be matched, so the plug-ins are not loaded and displayName() gives
    // its fallback for each id.
    if (ids.isEmpty())
        return;

    QList<VModuleListWidgetItem*> protocol;
    const QList<MediaPlugin*> plugins = VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
    qDeleteAll(protocol);
    for (MediaPlugin* plugin : plugins) {
        for (const QString& key : plugin->supportedMaterialTypes()) {
            const QStringList translated = plugin->translateMaterialType(key);
            // A key translated to "Audio" whose table row has id 4 is stored as "Audio" -> 4; a
            // key without a row gets id 0.
            if (translated.size() == 2)
                m_types.insert(translated.first(), ids.value(key, 0));
        }
    }
}

DelegateMaterialTypes::~DelegateMaterialTypes() = default;

QString DelegateMaterialTypes::displayName(unsigned int id) const
{
    for (auto it = m_types.constBegin(); it != m_types.constEnd(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return QStringLiteral("Unkown");
}

QString DelegateMaterialTypes::displayText(const QVariant& value, const QLocale& locale) const
{
    // The test is on the value's type: a number passes, while an invalid value is left to the base
    // class.
    if (!value.canConvert<QString>())
        return QStyledItemDelegate::displayText(value, locale);
    return displayName(value.toUInt());
}

void DelegateMaterialTypes::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    const QVariant display = index.data(Qt::DisplayRole);
    if (!display.canConvert<QString>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    CellPainter::paintCentredText(painter, option, index, displayName(display.toUInt()),
                                  CellPainter::ModelBrushes::BrushesOnly, CellPainter::TextWrap::None);
}
