/*
 * Serves a small table of material kinds, from key to display name, which the constructor fills
 * according to KINDS_SET and the other methods of KindsPlugin only read. A key selects what is
 * made or translated, while the way back from a display name searches the values. A key outside
 * the table yields a null pointer or an empty list.
 */
#include "kindsplugin.h"

#include "model/mediamodel.h"
#include "model/medium.h"

namespace {

class KindModel : public MediaModel
{
public:
    explicit KindModel(const QString& key)
        : MediaModel(static_cast<QObject*>(nullptr))
        , m_key(key)
    {
        setupModel(nullptr);
    }

    Medium* newMedium() const override
    {
        return new Medium(m_key, m_key, QStringLiteral("viewmaterials"), nullptr, nullptr);
    }

private:
    QString m_key;
};

}

KindsPlugin::KindsPlugin()
    : StubMediaPlugin(QStringLiteral("Kinds %1").arg(KINDS_SET))
{
    if (KINDS_SET == 1) {
        m_names.insert(QStringLiteral("book"), QStringLiteral("Book"));
        m_names.insert(QStringLiteral("disc"), QStringLiteral("Disc"));
        m_names.insert(QStringLiteral("nomodel"), QStringLiteral("No Model"));
    } else {
        // Set 1 gives the same display name to "book", so "Book" translates back to "film" here
        // and to "book" there.
        m_names.insert(QStringLiteral("film"), QStringLiteral("Book"));
        m_names.insert(QStringLiteral("nameless"), QString());
    }
}

MediaModel* KindsPlugin::newModel(QString type, VQueryThread*)
{
    // "nomodel" is in the table, so newMedium() still makes a medium for it; only the model is
    // withheld.
    if (!m_names.contains(type) || type == QLatin1String("nomodel"))
        return nullptr;
    return new KindModel(type);
}

Medium* KindsPlugin::newMedium(QString type, VQueryThread*)
{
    if (!m_names.contains(type))
        return nullptr;
    return new Medium(type, type, QStringLiteral("viewmaterials"), nullptr, nullptr);
}

QStringList KindsPlugin::supportedMaterialTypes()
{
    return m_names.keys();
}

QStringList KindsPlugin::translateMaterialType(QString key)
{
    if (!m_names.contains(key))
        return {};
    return { m_names.value(key), QStringLiteral("Kind %1").arg(key) };
}

QString KindsPlugin::untranslateMaterialType(QString displayName)
{
    for (auto it = m_names.constBegin(); it != m_names.constEnd(); ++it) {
        // Without the test for empty, an empty display name would match "nameless" and return its
        // key.
        if (!it.value().isEmpty() && it.value() == displayName)
            return it.key();
    }
    return QString();
}
