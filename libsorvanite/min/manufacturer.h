#ifndef MANUFACTURER_H
#define MANUFACTURER_H

#include "model/sorvanite_global.h"

#include "vxmlitem.h"

#include <QUrl>

// One manufacturer as exchanged with the manufacturer server; its
// ManufacturerPrefix items are its children.
class LIBSORVANITE_EXPORT Manufacturer : public VXmlItem
{
public:
    // The parent is only recorded; callers append with addChild().
    explicit Manufacturer(VXmlItem* parent = nullptr);
    ~Manufacturer() override;
    bool load(QDomElement element, QMap<QString, VXmlParserItem*> parsers) override;
    bool save(QDomElement& element) override;
    // Column 0 the name.
    QVariant data(int column, int role) const override;
    // The copy has no id.
    VXmlItem* copy() const override;

    static VXmlItem* create();
    // Puts "http://" in front of a text that does not start with http:// or https://.
    static QString prepareWebsite(QString text);

    // Resets the record and fills it and its prefixes from the local
    // database; false when the row or its prefixes cannot be read.
    bool loadFromDatabase(unsigned int id);

    unsigned int id() const { return m_id; }
    void setId(unsigned int id) { m_id = id; }
    QString name() const { return m_name; }
    void setName(QString name) { m_name = name; }
    // Relevance of a server hit in percent.
    unsigned int score() const { return m_score; }
    void setScore(unsigned int score) { m_score = score; }
    QString street() const { return m_street; }
    void setStreet(QString street) { m_street = street; }
    QString number() const { return m_number; }
    void setNumber(QString number) { m_number = number; }
    // Text, as written: "01234" keeps its zero.
    QString zip() const { return m_zip; }
    void setZIP(QString zip) { m_zip = zip; }
    QString city() const { return m_city; }
    void setCity(QString city) { m_city = city; }
    unsigned int postOfficeBox() const { return m_postOfficeBox; }
    void setPostOfficeBox(unsigned int box) { m_postOfficeBox = box; }
    QString country() const { return m_country; }
    void setCountry(QString country) { m_country = country; }
    QString email() const { return m_email; }
    void setEmail(QString email) { m_email = email; }
    QString phone() const { return m_phone; }
    void setPhone(QString phone) { m_phone = phone; }
    QString fax() const { return m_fax; }
    void setFax(QString fax) { m_fax = fax; }
    QUrl website() const { return m_website; }
    void setWebsite(QString website);

private:
    QString m_name;
    QString m_street;
    QString m_number;
    QString m_city;
    QString m_country;
    QString m_email;
    QString m_phone;
    QString m_fax;
    QString m_zip;
    unsigned int m_id = 0;
    unsigned int m_postOfficeBox = 0;
    unsigned int m_score = 0;
    QUrl m_website;
};

#endif
