/*
 * Builds the disc, track and sleeve media by type key and gives the first two an editor widget.
 * newMedium() of the plug-in is where a key becomes an object, and supportedAttributes() goes
 * through it too. A disc gets its tracks by way of a child model, whose own newMedium() creates
 * them.
 */
#include "editortestplugin.h"

#include "editor/editmedium.h"

#include <vwidget.h>

EditorTestTrack::EditorTestTrack(VQueryThread* thread, Medium* parent)
    : Medium(QStringLiteral("Track"), QStringLiteral("track"), QStringLiteral("viewmaterials"), thread, parent)
{
}

EditMedium* EditorTestTrack::editWidget(VWidget* parent)
{
    return new EditMedium(parent);
}

EditorTestTrackModel::EditorTestTrackModel(VQueryThread* thread, QObject* parent)
    : MediaModel(parent)
{
    // By now the MediaModel part is complete and virtual calls reach this class's newMedium();
    // from the base constructor they would not.
    setupModel(thread);
}

Medium* EditorTestTrackModel::newMedium() const
{
    return new EditorTestTrack();
}

EditorTestDisc::EditorTestDisc(VQueryThread* thread, Medium* parent)
    : Medium(QStringLiteral("Disc"), QStringLiteral("disc"), QStringLiteral("viewmaterials"), thread, parent)
{
    // The disc passes itself as the model's parent. The model gets a null thread even when the
    // disc was given one.
    setChildModel(new EditorTestTrackModel(nullptr, this));
}

EditMedium* EditorTestDisc::editWidget(VWidget* parent)
{
    return new EditMedium(parent);
}

EditorTestSleeve::EditorTestSleeve(VQueryThread* thread, Medium* parent)
    : Medium(QStringLiteral("Sleeve"), QStringLiteral("sleeve"), QStringLiteral("viewmaterials"), thread, parent)
{
}

// Only "track" has a model of its own. "disc" and "sleeve" give null here although newMedium()
// makes both, so a caller must check the result.
MediaModel* EditorTestPlugin::newModel(QString type, VQueryThread* thread)
{
    if (type == QLatin1String("track"))
        return new EditorTestTrackModel(thread);
    return nullptr;
}

Medium* EditorTestPlugin::newMedium(QString type, VQueryThread* thread)
{
    if (type == QLatin1String("disc"))
        return new EditorTestDisc(thread);
    if (type == QLatin1String("track"))
        return new EditorTestTrack(thread);
    if (type == QLatin1String("sleeve"))
        return new EditorTestSleeve(thread);
    return nullptr;
}

QStringList EditorTestPlugin::supportedAttributes(QString type)
{
    // A short-lived medium, made without a query thread just to be asked for its keys. An unknown
    // type leaves it null, which gives an empty list and makes the delete a no-op.
    Medium* medium = newMedium(type, nullptr);
    const QStringList keys = medium ? medium->supportedAttributes() : QStringList();
    delete medium;
    return keys;
}

QStringList EditorTestPlugin::supportedMaterialTypes()
{
    return { QStringLiteral("disc"), QStringLiteral("track"), QStringLiteral("sleeve") };
}

// The display name comes first and the description second; untranslateMaterialType() relies on
// that order.
QStringList EditorTestPlugin::translateMaterialType(QString key)
{
    if (key == QLatin1String("disc"))
        return { QStringLiteral("Disc"), QStringLiteral("Holds tracks") };
    if (key == QLatin1String("track"))
        return { QStringLiteral("Track"), QStringLiteral("Part of discs") };
    if (key == QLatin1String("sleeve"))
        return { QStringLiteral("Sleeve"), QStringLiteral("Has no editor") };
    return {};
}

QString EditorTestPlugin::untranslateMaterialType(QString displayName)
{
    for (const QString& key : supportedMaterialTypes()) {
        // value(0) gives an empty string where a translation is missing instead of reading out of
        // range. The match is exact: "Track" finds "track", while "TRACK" finds nothing.
        if (translateMaterialType(key).value(0) == displayName)
            return key;
    }
    return QString();
}
