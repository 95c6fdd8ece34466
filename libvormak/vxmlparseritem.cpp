/*
 * Turns an element into an item: the factory makes a blank one, which reads the element itself and
 * is deleted if it cannot, so a half-read item never reaches the caller.
 */
#include "vxmlparseritem.h"
#include "vxmlitem.h"

VXmlParserItem::VXmlParserItem(const QString& tagName, Factory factory)
    : m_tagName(tagName), m_factory(factory)
{
}

QString VXmlParserItem::tagName() const
{
    return m_tagName;
}

VXmlItem* VXmlParserItem::load(QDomElement element, VXmlItem* parent,
                               QMap<QString, VXmlParserItem*> parsers) const
{
    Q_UNUSED(parent)
    if (!m_factory)
        return nullptr;
    VXmlItem* item = m_factory();
    if (!item)
        return nullptr;
    if (!item->load(element, parsers)) {
        delete item;
        return nullptr;
    }
    return item;
}
