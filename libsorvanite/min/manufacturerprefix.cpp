/*
 * Moves one prefix between its XML element, its two display columns and copies of itself. The
 * digits travel as the element's text, the type as an attribute.
 */
#include "min/manufacturerprefix.h"
#include "vxmlparseritem.h"

#include <QDomDocument>

ManufacturerPrefix::~ManufacturerPrefix() = default;

bool ManufacturerPrefix::load(QDomElement element, QMap<QString, VXmlParserItem*> parsers)
{
    if (element.tagName().toLower() != tagName())
        return false;
    m_type = element.attribute(QStringLiteral("type"));
    // text() also gathers the text of nested elements, so whatever a child element holds becomes
    // part of the prefix as well.
    m_prefix = element.text();
    // A child without a parser, or one that addChild() refuses, fails the whole load; type and
    // prefix are already set by then.
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const VXmlParserItem* parser = parsers.value(e.tagName().toLower());
        if (!parser || !addChild(rowCount(), parser->load(e, this, parsers)))
            return false;
    }
    return true;
}

bool ManufacturerPrefix::save(QDomElement& element)
{
    if (element.isNull())
        return false;
    element.setTagName(tagName());
    element.setAttribute(QStringLiteral("type"), m_type);
    element.appendChild(element.ownerDocument().createTextNode(m_prefix));
    return VXmlItem::save(element);
}

QVariant ManufacturerPrefix::data(int column, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (column == 0)
        return m_prefix;
    if (column == 1)
        return m_type;
    return QVariant();
}

VXmlItem* ManufacturerPrefix::copy() const
{
    auto* item = new ManufacturerPrefix;
    item->copyBase(this);
    item->setType(m_type);
    item->setPrefix(m_prefix);
    return item;
}

VXmlItem* ManufacturerPrefix::create()
{
    return new ManufacturerPrefix;
}
