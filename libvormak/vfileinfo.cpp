/*
 * Plain storage for what is known of a file; whether an info is valid and whether two are equal
 * rest on the id alone.
 */
#include "vfileinfo.h"

VFileInfo::VFileInfo() = default;

QString VFileInfo::id() const
{
    return m_id;
}

void VFileInfo::setId(const QString& id)
{
    m_id = id;
}

QString VFileInfo::name() const
{
    return m_name;
}

void VFileInfo::setName(const QString& name)
{
    m_name = name;
}

quint64 VFileInfo::size() const
{
    return m_size;
}

void VFileInfo::setSize(quint64 size)
{
    m_size = size;
}

QString VFileInfo::serviceId() const
{
    return m_serviceId;
}

void VFileInfo::setServiceId(const QString& serviceId)
{
    m_serviceId = serviceId;
}

bool VFileInfo::isValid() const
{
    return !m_id.isEmpty();
}

bool VFileInfo::operator==(const VFileInfo& other) const
{
    // Name, size and service id do not count: infos of two services with the same id are equal,
    // and so are two infos without one.
    return m_id == other.m_id;
}

bool VFileInfo::operator==(const QString& id) const
{
    return m_id == id;
}

bool VFileInfo::operator!=(const VFileInfo& other) const
{
    return !(*this == other);
}

bool VFileInfo::operator!=(const QString& id) const
{
    return !(*this == id);
}
