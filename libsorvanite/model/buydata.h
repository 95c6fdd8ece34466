#ifndef BUYDATA_H
#define BUYDATA_H

#include "model/sorvanite_global.h"

#include <QMetaType>
#include <QString>

class Medium;
class SearchPlugin;

// One purchasable offer for a medium, as a shop delivers it and the cart keeps it.
class LIBSORVANITE_EXPORT BuyData
{
public:
    BuyData();

    bool isValid() const;

    // The texts (currency, shopData) take no part: they describe, not identify.
    bool operator==(const BuyData& other) const;
    bool operator!=(const BuyData& other) const;

    Medium* medium = nullptr;      // not owned
    SearchPlugin* shop = nullptr;  // not owned
    bool found = false;
    float price = 0;
    bool used = false;
    QString currency;
    int quantity = 0;
    float rating = 0;
    QString shopData;              // opaque to all but the shop
};

Q_DECLARE_METATYPE(BuyData)

#endif
