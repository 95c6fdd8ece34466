#ifndef VXMLITEM_H
#define VXMLITEM_H

#include "vormak_global.h"

#include <QDomElement>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

class VXmlParserItem;

// One element of an XML tree that an item model shows. Subclasses read and
// write their own fields; the base reads and writes the child items.
class LIBVORMAK_EXPORT VXmlItem
{
public:
    // The parent is only recorded; callers append with addChild().
    explicit VXmlItem(const QString& tagName, VXmlItem* parent = nullptr);
    VXmlItem(const VXmlItem&) = delete;
    VXmlItem& operator=(const VXmlItem&) = delete;

    // Subclasses keep this order of virtuals.
    virtual ~VXmlItem();
    virtual bool load(QDomElement element, QMap<QString, VXmlParserItem*> parsers);
    virtual bool save(QDomElement& element);
    virtual QVariant data(int column, int role) const;
    virtual VXmlItem* copy() const;

    // Takes ownership on success; false for null or a row outside 0..rowCount().
    bool addChild(int row, VXmlItem* child);
    // The caller owns the item; null for a row out of range.
    VXmlItem* takeChild(int row);
    int rowCount() const;
    VXmlItem* child(int row) const;
    VXmlItem* parent() const;
    // Position under the parent; 0 without one.
    int row() const;
    QString tagName() const;

    // Takes the source's tag and appends copies of its children.
    void copyBase(const VXmlItem* source);

private:
    QString m_tagName;
    VXmlItem* m_parent;
    QList<VXmlItem*> m_children;
};

#endif
