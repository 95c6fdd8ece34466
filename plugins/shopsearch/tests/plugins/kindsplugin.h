#ifndef SHOPTEST_KINDSPLUGIN_H
#define SHOPTEST_KINDSPLUGIN_H

#include <stubmediaplugin.h>

#include <QMap>

// A media-type plug-in for the category tests. Its kinds come from the
// compile definition KINDS_SET: set 1 has "book" ("Book"), "disc" ("Disc")
// and "nomodel" ("No Model", which has no model); set 2 has "film", shown as
// "Book" too, and a kind without a display name.
class KindsPlugin : public SorvTest::StubMediaPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MediaPlugin_iid)
    Q_INTERFACES(SorvanitePlugin MediaPlugin)
public:
    KindsPlugin();

    MediaModel* newModel(QString type, VQueryThread* thread) override;
    Medium* newMedium(QString type, VQueryThread* thread) override;
    QStringList supportedMaterialTypes() override;
    QStringList translateMaterialType(QString key) override;
    QString untranslateMaterialType(QString displayName) override;

private:
    QMap<QString, QString> m_names;
};

#endif
