/*
 * Offers media kinds that differ in their own attributes and in how many texts translate them. The
 * disc and the book share one class, MappingKind, which newMedium() supplies with key and label
 * pairs and whose supportedAttrs() appends these to the generic ones. The other listed keys make
 * no medium and serve only through their translations.
 */
#include "mappingtestplugin.h"

MappingKind::MappingKind(const QString& name, const QString& group, const QList<QPair<QString, QString>>& own)
    : Medium(name, group, QString(), nullptr, nullptr)
    , m_own(own)
{
}

QList<ColKeyTrans> MappingKind::supportedAttrs() const
{
    QList<ColKeyTrans> attrs = Medium::supportedAttrs();
    // The size is read before each append, so an attribute's number is its position in the list.
    // After ten generic attributes "pages" would get 10, "edition" 11 and "binding" 12.
    for (const auto& attr : m_own)
        attrs.append(ColKeyTrans(attrs.size(), attr.first, attr.second));
    return attrs;
}

// The type key doubles as the medium's group. The thread is ignored, and MappingKind hands its
// base a null one.
Medium* MappingTestPlugin::newMedium(QString type, VQueryThread*)
{
    if (type == QLatin1String("mapdisc"))
        return new MappingKind(QStringLiteral("Map Disc"), type,
                               { { QStringLiteral("tracks"), QStringLiteral("Tracks") },
                                 { QStringLiteral("label"), QStringLiteral("Record label") } });
    if (type == QLatin1String("mapbook"))
        return new MappingKind(QStringLiteral("Map Book"), type,
                               { { QStringLiteral("pages"), QStringLiteral("Pages") },
                                 { QStringLiteral("edition"), QStringLiteral("Edition") },
                                 { QStringLiteral("binding"), QStringLiteral("Binding") } });
    // "mapbroken", "mapsingle" and "mapthree" end here as well as unknown keys, so being listed as
    // supported does not promise a medium.
    return nullptr;
}

QStringList MappingTestPlugin::supportedAttributes(QString type)
{
    // Null for a kind that makes no medium; the result is then an empty list.
    Medium* medium = newMedium(type, nullptr);
    const QStringList keys = medium ? medium->supportedAttributes() : QStringList();
    delete medium;
    return keys;
}

QStringList MappingTestPlugin::supportedMaterialTypes()
{
    // The order counts: untranslateMaterialType() walks this list and returns the first match.
    return { QStringLiteral("mapdisc"), QStringLiteral("mapbook"), QStringLiteral("mapbroken"),
             QStringLiteral("mapsingle"), QStringLiteral("mapthree") };
}

QStringList MappingTestPlugin::translateMaterialType(QString key)
{
    if (key == QLatin1String("mapdisc"))
        return { QStringLiteral("Map Disc"), QStringLiteral("A disc") };
    if (key == QLatin1String("mapbook"))
        return { QStringLiteral("Map Book"), QStringLiteral("A book") };
    if (key == QLatin1String("mapbroken"))
        return { QString(), QStringLiteral("Nameless, makes no medium") };
    // There is no second text here, so a reader must check the size before taking a description at
    // index 1.
    if (key == QLatin1String("mapsingle"))
        return { QStringLiteral("Single") };
    if (key == QLatin1String("mapthree"))
        return { QStringLiteral("Three"), QStringLiteral("Texts"), QStringLiteral("Given") };
    return {};
}

QString MappingTestPlugin::untranslateMaterialType(QString displayName)
{
    for (const QString& key : supportedMaterialTypes()) {
        const QStringList names = translateMaterialType(key);
        // The empty check has to come first, since first() may not be called on an empty list. An
        // empty display name matches "mapbroken", whose name is empty too.
        if (!names.isEmpty() && names.first() == displayName)
            return key;
    }
    return QString();
}
