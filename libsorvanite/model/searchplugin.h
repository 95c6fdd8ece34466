#ifndef SEARCHPLUGIN_H
#define SEARCHPLUGIN_H

#include "model/sorvaniteplugin.h"
#include "model/buydata.h"
#include "model/sqlconstraint.h"

#include <QList>
#include <QMap>

class Medium;
class MediaModel;
class VSettingsModelItem;
class VSetupWizardObject;

// A search or shop plug-in: finds media outside the local catalogue and
// delivers and buys offers.
class SearchPlugin : public SorvanitePlugin
{
public:
    virtual ~SearchPlugin() {}

    virtual QString settingsGroup() = 0;
    virtual QMap<QString, QString> supportedAttributes() = 0;
    virtual QMap<QString, QString> supportedCategories() = 0;
    virtual VSettingsModelItem* settingsModelItem() = 0;
    virtual VSetupWizardObject* wizardObject() = 0;
    // Adds every medium it finds to the model as it arrives.
    virtual bool search(MediaModel* model, QList<SqlConstraint> constraints) = 0;
    virtual void recieveBuyData(Medium* medium) = 0;
    virtual bool purchase(QList<BuyData> offers, QMap<Medium*, int> quantities) = 0;
    virtual bool operator==(const SearchPlugin& other) const = 0;
    virtual bool operator!=(const SearchPlugin& other) const = 0;
    // Implementations declare this as a signal.
    virtual void foundBuyData(const BuyData& offer) = 0;
};

#define SearchPlugin_iid "Sorvanite.SearchPlugin/0.4.0"
Q_DECLARE_INTERFACE(SearchPlugin, SearchPlugin_iid)

#endif
