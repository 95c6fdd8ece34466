#ifndef VXMLPARSERITEM_H
#define VXMLPARSERITEM_H

#include "vormak_global.h"

#include <QDomElement>
#include <QMap>
#include <QString>

class VXmlItem;

// Makes the item for one tag and lets it read its element.
class LIBVORMAK_EXPORT VXmlParserItem
{
public:
    using Factory = VXmlItem* (*)();

    VXmlParserItem(const QString& tagName, Factory factory);

    QString tagName() const;
    // A new item, or null when it could not read the element. It is not
    // appended: the caller does that, and `parent` is only recorded.
    VXmlItem* load(QDomElement element, VXmlItem* parent, QMap<QString, VXmlParserItem*> parsers) const;

private:
    QString m_tagName;
    Factory m_factory;
};

#endif
