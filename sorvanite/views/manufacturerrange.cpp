/*
 * Holds the checks on a range: it is valid only with two non-zero ids and a non-empty prefix, and
 * two ranges are equal when all three fields match.
 */
#include "views/manufacturerrange.h"

ManufacturerRange::ManufacturerRange(unsigned int manufacturerId, unsigned int mintypesId, QString prefix)
    : m_manufacturerId(manufacturerId), m_mintypesId(mintypesId), m_prefix(prefix)
{
}

bool ManufacturerRange::isValid() const
{
    return m_manufacturerId != 0 && m_mintypesId != 0 && !m_prefix.isEmpty();
}

bool ManufacturerRange::operator==(const ManufacturerRange& other) const
{
    return m_manufacturerId == other.m_manufacturerId && m_mintypesId == other.m_mintypesId
        && m_prefix == other.m_prefix;
}
