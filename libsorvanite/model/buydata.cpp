/*
 * Tells whether an offer is complete and whether two are equal, with shop and medium compared by
 * address, floats exactly.
 */
#include "model/buydata.h"

BuyData::BuyData() = default;

bool BuyData::isValid() const
{
    // An offer priced 0 is invalid, as is a default-constructed one.
    return shop && medium && found && quantity >= 1 && price > 0;
}

bool BuyData::operator==(const BuyData& other) const
{
    return medium == other.medium && shop == other.shop && found == other.found
        && price == other.price && used == other.used && quantity == other.quantity
        && rating == other.rating;
}

bool BuyData::operator!=(const BuyData& other) const
{
    return !(*this == other);
}
