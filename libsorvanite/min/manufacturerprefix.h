#ifndef MANUFACTURERPREFIX_H
#define MANUFACTURERPREFIX_H

#include "model/sorvanite_global.h"

#include "vxmlitem.h"

// One MIN prefix of a manufacturer: the leading digits shared by the
// manufacturer's MINs of one type, written as <prefix type="EAN">digits</prefix>.
class LIBSORVANITE_EXPORT ManufacturerPrefix : public VXmlItem
{
public:
    // The parent is only recorded; callers append with addChild().
    explicit ManufacturerPrefix(VXmlItem* parent = nullptr)
        : VXmlItem(QStringLiteral("prefix"), parent)
    {
    }
    ~ManufacturerPrefix() override;
    bool load(QDomElement element, QMap<QString, VXmlParserItem*> parsers) override;
    bool save(QDomElement& element) override;
    // Column 0 the prefix, column 1 the type.
    QVariant data(int column, int role) const override;
    VXmlItem* copy() const override;

    static VXmlItem* create();

    QString type() const { return m_type; }
    void setType(QString type) { m_type = type; }
    QString prefix() const { return m_prefix; }
    void setPrefix(QString prefix) { m_prefix = prefix; }

private:
    QString m_type;
    QString m_prefix;
};

#endif
