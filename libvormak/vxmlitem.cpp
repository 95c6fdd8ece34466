/*
 * A tree of items that own their children, read from and written to DOM elements. load picks a
 * parser for each child element and adds the item it returns; save has each child fill an element
 * of its own, which carries the work down the tree. addChild and takeChild set a child's parent
 * pointer along with the list.
 */
#include "vxmlitem.h"
#include "vxmlparseritem.h"

#include <QDomDocument>

// The parent is only recorded here: until addChild is called it neither lists nor deletes this
// item.
VXmlItem::VXmlItem(const QString& tagName, VXmlItem* parent)
    : m_tagName(tagName), m_parent(parent)
{
}

VXmlItem::~VXmlItem()
{
    qDeleteAll(m_children);
}

bool VXmlItem::load(QDomElement element, QMap<QString, VXmlParserItem*> parsers)
{
    if (element.isNull())
        return false;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // Keys in parsers have to be lower case to be found. The first tag without a parser ends
        // the loading, and items added before it stay.
        const VXmlParserItem* parser = parsers.value(e.tagName().toLower());
        if (!parser)
            return false;
        VXmlItem* item = parser->load(e, this, parsers);
        if (!addChild(rowCount(), item))
            return false;
    }
    return true;
}

bool VXmlItem::save(QDomElement& element)
{
    if (element.isNull())
        return false;
    QDomDocument document = element.ownerDocument();
    for (VXmlItem* item : qAsConst(m_children)) {
        QDomElement e = document.createElement(item->tagName());
        if (!item->save(e))
            return false;
        // Appended only once its own save succeeded; siblings written earlier stay in element when
        // a later one fails.
        element.appendChild(e);
    }
    return true;
}

QVariant VXmlItem::data(int, int) const
{
    return QVariant();
}

VXmlItem* VXmlItem::copy() const
{
    auto* item = new VXmlItem(m_tagName);
    item->copyBase(this);
    return item;
}

bool VXmlItem::addChild(int row, VXmlItem* child)
{
    if (!child || child == this || row < 0 || row > m_children.size())
        return false;
    child->m_parent = this;
    m_children.insert(row, child);
    return true;
}

VXmlItem* VXmlItem::takeChild(int row)
{
    if (row < 0 || row >= m_children.size())
        return nullptr;
    // The caller owns the item from here on.
    VXmlItem* item = m_children.takeAt(row);
    item->m_parent = nullptr;
    return item;
}

int VXmlItem::rowCount() const
{
    return m_children.size();
}

VXmlItem* VXmlItem::child(int row) const
{
    return m_children.value(row, nullptr);
}

VXmlItem* VXmlItem::parent() const
{
    return m_parent;
}

int VXmlItem::row() const
{
    // A recorded parent need not hold the item yet.
    return m_parent ? qMax(0, m_parent->m_children.indexOf(const_cast<VXmlItem*>(this))) : 0;
}

QString VXmlItem::tagName() const
{
    return m_tagName;
}

void VXmlItem::copyBase(const VXmlItem* source)
{
    // Copying from itself would lengthen the list that the loop below is walking.
    if (!source || source == this)
        return;
    m_tagName = source->m_tagName;
    for (const VXmlItem* item : source->m_children)
        addChild(rowCount(), item->copy());
}
