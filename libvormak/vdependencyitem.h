/*
 * Declares a tree item with five plain texts; load() and save() move them from and to XML, and
 * data() shows four of them as columns and the description as a tool tip.
 */
#ifndef VDEPENDENCYITEM_H
#define VDEPENDENCYITEM_H

#include "vxmlitem.h"

// A library or program an application part depends on; nested items are
// what it depends on in turn.
class LIBVORMAK_EXPORT VDependencyItem : public VXmlItem
{
public:
    // The default tag is the one load() looks for when it reads nested items.
    explicit VDependencyItem(const QString& tagName = QStringLiteral("dependency"), VXmlItem* parent = nullptr);

    // Makes an item with the default tag and no parent, returned as the base type.
    static VXmlItem* create();

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString version() const { return m_version; }
    void setVersion(const QString& version) { m_version = version; }
    QString license() const { return m_license; }
    void setLicense(const QString& license) { m_license = license; }
    QString website() const { return m_website; }
    void setWebsite(const QString& website) { m_website = website; }
    QString description() const { return m_description; }
    void setDescription(const QString& description) { m_description = description; }

    ~VDependencyItem() override;
    bool load(QDomElement element, QMap<QString, VXmlParserItem*> parsers) override;
    bool save(QDomElement& element) override;
    // Columns: name, version, license, website.
    QVariant data(int column, int role) const override;
    VXmlItem* copy() const override;

private:
    // An empty text means not given: save() leaves out its element.
    QString m_name;
    QString m_version;
    QString m_license;
    QString m_website;
    QString m_description;
};

#endif
