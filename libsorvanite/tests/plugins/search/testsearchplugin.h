#ifndef SEARCHTEST_TESTSEARCHPLUGIN_H
#define SEARCHTEST_TESTSEARCHPLUGIN_H

#include "model/searchplugin.h"

// A search plug-in named TEST_SEARCH_NAME. Each search appends its name to
// the application's property "testSearchLog", keeps the condition texts in
// its own property "lastConstraints", and shortly afterwards adds one medium
// titled "<name> hit" to the model, as an answer from a shop would arrive.
class TestSearchPlugin : public SearchPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SearchPlugin_iid)
    Q_INTERFACES(SorvanitePlugin SearchPlugin)
public:
    bool initiate() override { return true; }
    bool unload() override { return true; }
    QString name() const override;
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QStringLiteral("Search for tests"); }

    QString settingsGroup() override { return name(); }
    QMap<QString, QString> supportedAttributes() override { return {}; }
    QMap<QString, QString> supportedCategories() override { return {}; }
    VSettingsModelItem* settingsModelItem() override { return nullptr; }
    VSetupWizardObject* wizardObject() override { return nullptr; }
    bool search(MediaModel* model, QList<SqlConstraint> constraints) override;
    void recieveBuyData(Medium*) override {}
    bool purchase(QList<BuyData>, QMap<Medium*, int>) override { return false; }
    bool operator==(const SearchPlugin& other) const override { return this == &other; }
    bool operator!=(const SearchPlugin& other) const override { return this != &other; }

signals:
    void foundBuyData(const BuyData& offer) override;
};

#endif
