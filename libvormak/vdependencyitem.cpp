/*
 * Reads, writes and copies one dependency entry. load() takes the five texts from attributes or
 * child elements and handles nested entries itself when no parser is registered for them; save()
 * writes the texts as child elements and leaves the rest to VXmlItem. The texts are matched to
 * their tags by position in fieldNames.
 */
#include "vdependencyitem.h"
#include "vxmlparseritem.h"

#include <QDomDocument>

namespace {

// The arrays in load() and save() list the members in this same order, and the loops count to 5; a
// new field needs all of them changed, and copy() too.
const char* const fieldNames[] = { "name", "version", "license", "website", "description" };

}

VDependencyItem::VDependencyItem(const QString& tagName, VXmlItem* parent)
    : VXmlItem(tagName, parent)
{
}

VDependencyItem::~VDependencyItem() = default;

VXmlItem* VDependencyItem::create()
{
    return new VDependencyItem;
}

bool VDependencyItem::load(QDomElement element, QMap<QString, VXmlParserItem*> parsers)
{
    if (element.isNull())
        return false;
    QString* fields[] = { &m_name, &m_version, &m_license, &m_website, &m_description };
    // Attributes come first, so a child element of the same name, read below, replaces them:
    // name="a" plus a name element holding b gives b.
    for (int i = 0; i < 5; ++i) {
        const QString key = QLatin1String(fieldNames[i]);
        if (element.hasAttribute(key))
            *fields[i] = element.attribute(key);
    }
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // Only element tags are lowered, so Name matches as an element but not as an attribute.
        const QString tag = e.tagName().toLower();
        if (tag == QLatin1String("dependency")) {
            const VXmlParserItem* parser = parsers.value(tag);
            VXmlItem* item = nullptr;
            if (parser) {
                item = parser->load(e, this, parsers);
            } else {
                // A tree read without a model has no parsers of its own.
                auto* own = new VDependencyItem(e.tagName(), this);
                if (own->load(e, parsers))
                    item = own;
                else
                    delete own;
            }
            // item is null here if the nested load failed; deleting null does nothing.
            if (!addChild(rowCount(), item)) {
                delete item;
                return false;
            }
            continue;
        }
        for (int i = 0; i < 5; ++i) {
            if (tag == QLatin1String(fieldNames[i]))
                *fields[i] = e.text();
        }
    }
    return true;
}

bool VDependencyItem::save(QDomElement& element)
{
    if (element.isNull())
        return false;
    QDomDocument document = element.ownerDocument();
    const QString fields[] = { m_name, m_version, m_license, m_website, m_description };
    for (int i = 0; i < 5; ++i) {
        if (fields[i].isEmpty())
            continue;
        QDomElement e = document.createElement(QLatin1String(fieldNames[i]));
        e.appendChild(document.createTextNode(fields[i]));
        element.appendChild(e);
    }
    return VXmlItem::save(element);
}

QVariant VDependencyItem::data(int column, int role) const
{
    // The tool tip is the same in each column; with no description the result is an invalid value.
    if (role == Qt::ToolTipRole && !m_description.isEmpty())
        return m_description;
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (column) {
    case 0:
        return m_name;
    case 1:
        return m_version;
    case 2:
        return m_license;
    case 3:
        return m_website;
    default:
        return QVariant();
    }
}

VXmlItem* VDependencyItem::copy() const
{
    auto* item = new VDependencyItem(tagName());
    item->copyBase(this);
    item->m_name = m_name;
    item->m_version = m_version;
    item->m_license = m_license;
    item->m_website = m_website;
    item->m_description = m_description;
    return item;
}
