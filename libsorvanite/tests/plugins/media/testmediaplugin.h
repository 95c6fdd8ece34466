/*
 * Declares a small media plug-in and the media it makes. The plug-in is the entry point: callers
 * list its type keys, translate them, and ask for a medium or a model by key. Either request can
 * return null for a key that is listed, so support for a type and the ability to create it are
 * separate questions.
 */
#ifndef MEDIATEST_TESTMEDIAPLUGIN_H
#define MEDIATEST_TESTMEDIAPLUGIN_H

#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "model/medium.h"

// A book with one column of its own ("pages", always 42), which it hides in
// compatibility mode.
class TestBook : public Medium
{
    Q_OBJECT
public:
    // Q_INVOKABLE makes the constructor reachable through the meta-object; with both defaults it
    // also serves a plain new TestBook().
    Q_INVOKABLE explicit TestBook(VQueryThread* thread = nullptr, Medium* parent = nullptr);
    QList<ColKeyTrans> supportedAttrs() const override;
    // Declaring this override hides the base's other value() overloads, which the using
    // declaration brings back for callers holding a TestBook.
    QVariant value(QString key, int role) const override;
    using Medium::value;
};

// Adds nothing to Medium but its names, so its columns and values are the generic ones.
class TestTrack : public Medium
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TestTrack(VQueryThread* thread = nullptr, Medium* parent = nullptr);
};

class TestBookModel : public MediaModel
{
    Q_OBJECT
public:
    // Unlike for the media, the thread has no default here and must be passed, even if null.
    Q_INVOKABLE explicit TestBookModel(VQueryThread* thread, QObject* parent = nullptr);
    Medium* newMedium() const override;
};

// Types "testbook", "testtrack" and "testbroken"; the last one makes no medium.
class TestMediaPlugin : public MediaPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MediaPlugin_iid)
    Q_INTERFACES(SorvanitePlugin MediaPlugin)
public:
    bool initiate() override { return true; }
    bool unload() override { return true; }
    QString name() const override { return QStringLiteral("Test Media"); }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QStringLiteral("Media types for tests"); }

    MediaModel* newModel(QString type, VQueryThread* thread) override;
    Medium* newMedium(QString type, VQueryThread* thread) override;
    SearchDetailsWidget* searchWidget(QString) override { return nullptr; }
    QStringList supportedAttributes(QString type) override;
    VSettingsModelItem* settingsModelItem() override { return nullptr; }
    VSetupWizardObject* wizardObject() override { return nullptr; }
    QStringList supportedMaterialTypes() override;
    // Goes by the list alone, so "testbroken" counts as supported although newMedium() returns
    // null for it.
    bool isSupportedMaterialType(QString key) override { return supportedMaterialTypes().contains(key); }
    QStringList translateMaterialType(QString key) override;
    QString untranslateMaterialType(QString displayName) override;
};

#endif
