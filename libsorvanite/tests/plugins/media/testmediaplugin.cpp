/*
 * Provides a book with an extra column, a plain track and a key that yields nothing. The plug-in's
 * newMedium() and newModel() pick the class by type key, and the book model in turn creates books
 * through its own newMedium(). The book consults compatibilityMode() both when it lists its
 * columns and when it is asked for a value, so the extra column appears and vanishes as a whole.
 */
#include "testmediaplugin.h"

TestBook::TestBook(VQueryThread* thread, Medium* parent)
    : Medium(QStringLiteral("Test Book"), QStringLiteral("testbook"), QStringLiteral("viewmaterials"), thread, parent)
{
}

QList<ColKeyTrans> TestBook::supportedAttrs() const
{
    QList<ColKeyTrans> attrs = Medium::supportedAttrs();
    // The new column is numbered by the list's size before the append, which puts it straight
    // after the generic ones.
    if (!compatibilityMode())
        attrs.append(ColKeyTrans(attrs.size(), QStringLiteral("pages"), QStringLiteral("Pages")));
    return attrs;
}

QVariant TestBook::value(QString key, int role) const
{
    // The role is not looked at: "pages" is 42 for each role. In compatibility mode the key falls
    // through to the base like any other.
    if (key == QLatin1String("pages") && !compatibilityMode())
        return 42;
    return Medium::value(key, role);
}

TestTrack::TestTrack(VQueryThread* thread, Medium* parent)
    : Medium(QStringLiteral("Test Track"), QStringLiteral("testtrack"), QStringLiteral("viewmaterials"), thread, parent)
{
}

TestBookModel::TestBookModel(VQueryThread* thread, QObject* parent)
    : MediaModel(parent)
{
    // Has to wait for this body if setup is to reach the newMedium() override, as virtual calls in
    // the base constructor stop at the base.
    setupModel(thread);
}

Medium* TestBookModel::newMedium() const
{
    return new TestBook();
}

MediaModel* TestMediaPlugin::newModel(QString type, VQueryThread* thread)
{
    if (type == QLatin1String("testbook"))
        return new TestBookModel(thread);
    // "testtrack" gets null here too: it has a medium but no model.
    return nullptr;
}

Medium* TestMediaPlugin::newMedium(QString type, VQueryThread* thread)
{
    if (type == QLatin1String("testbook"))
        return new TestBook(thread);
    if (type == QLatin1String("testtrack"))
        return new TestTrack(thread);
    return nullptr;
}

QStringList TestMediaPlugin::supportedAttributes(QString type)
{
    // Created only to read its keys and deleted before returning. For "testbroken" it is null and
    // the list stays empty.
    Medium* medium = newMedium(type, nullptr);
    const QStringList keys = medium ? medium->supportedAttributes() : QStringList();
    delete medium;
    return keys;
}

QStringList TestMediaPlugin::supportedMaterialTypes()
{
    return { QStringLiteral("testbook"), QStringLiteral("testtrack"), QStringLiteral("testbroken") };
}

QStringList TestMediaPlugin::translateMaterialType(QString key)
{
    if (key == QLatin1String("testbook"))
        return { QStringLiteral("Test Book"), QStringLiteral("A book") };
    if (key == QLatin1String("testtrack"))
        return { QStringLiteral("Test Track"), QStringLiteral("A track") };
    if (key == QLatin1String("testbroken"))
        return { QStringLiteral("Broken"), QStringLiteral("Makes no medium") };
    return {};
}

QString TestMediaPlugin::untranslateMaterialType(QString displayName)
{
    for (const QString& key : supportedMaterialTypes()) {
        // Only the name, the first text, is compared, so "A book" finds nothing while "Test Book"
        // gives "testbook".
        if (translateMaterialType(key).value(0) == displayName)
            return key;
    }
    return QString();
}
