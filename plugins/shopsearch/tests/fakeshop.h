/*
 * Supplies a SearchPlugin whose answers are constants: it stores nothing and sends nothing.
 * Loading and unloading report success, searching and purchasing report failure, and the icon,
 * description and attributes are empty. Only the name, the settings group and the category map
 * carry data.
 */
#ifndef SHOPTEST_FAKESHOP_H
#define SHOPTEST_FAKESHOP_H

#include "model/searchplugin.h"

// A search plug-in that only answers the questions of the settings pages:
// the shop's name, its settings group and its categories.
class FakeShop : public SearchPlugin
{
public:
    bool initiate() override { return true; }
    bool unload() override { return true; }
    QString name() const override { return QStringLiteral("Amazon"); }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QString(); }
    // The group that Fixture::reset() in amazonfixture.h fills; the value it stores there for
    // "book" is "Books", a key of supportedCategories().
    QString settingsGroup() override { return QStringLiteral("amazon"); }
    QMap<QString, QString> supportedAttributes() override { return {}; }
    // A QMap sorts by key, whatever the order written here: "Magazines" comes before "Music", and
    // the lower-case "notsupported" comes last.
    QMap<QString, QString> supportedCategories() override
    {
        return { { QStringLiteral("Books"), QStringLiteral("Books") },
                 { QStringLiteral("Music"), QStringLiteral("Music") },
                 { QStringLiteral("Music Tracks"), QStringLiteral("Music Tracks") },
                 { QStringLiteral("Video"), QStringLiteral("Video") },
                 { QStringLiteral("Software"), QStringLiteral("Software") },
                 { QStringLiteral("Magazines"), QStringLiteral("Magazines") },
                 { QStringLiteral("notsupported"), QStringLiteral("Not Supported") } };
    }
    VSettingsModelItem* settingsModelItem() override { return nullptr; }
    VSetupWizardObject* wizardObject() override { return nullptr; }
    bool search(MediaModel*, QList<SqlConstraint>) override { return false; }
    void recieveBuyData(Medium*) override {}
    bool purchase(QList<BuyData>, QMap<Medium*, int>) override { return false; }
    // Compares identity, not content: two FakeShop objects are unequal although they answer alike.
    bool operator==(const SearchPlugin& other) const override { return this == &other; }
    bool operator!=(const SearchPlugin& other) const override { return this != &other; }
    void foundBuyData(const BuyData&) override {}
};

#endif
