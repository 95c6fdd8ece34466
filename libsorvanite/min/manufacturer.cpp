/*
 * Carries a manufacturer's fields between XML elements, a database row and copies of the item.
 * load() takes the tags it knows as fields and hands the others to the registered parsers, whose
 * items become children; save() writes the fields back and leaves the rest to the base class. A
 * number of 0 or an empty text mostly means "not set" and is left out of the document.
 * loadFromDatabase() fills the same fields from the local tables and adds one child for each
 * prefix found.
 */
#include "min/manufacturer.h"
#include "min/manufacturerprefix.h"
#include "min/manufacturerxml.h"

#include "vconnectionscope.h"
#include "vxmlparseritem.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// A text that XML Schema's unsignedInt takes: digits only, at most 2^32 - 1.
bool isSchemaNumber(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Checked by hand because toULongLong() also takes a sign or blanks in front, which this check
    // has to refuse.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // Digits beyond 64 bits clear ok. 4294967295 passes and 4294967296 does not; "01234" passes as
    // 1234, while the caller still writes the text with its zero.
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    return ok && value <= 4294967295ULL;
}

}

Manufacturer::Manufacturer(VXmlItem* parent)
    : VXmlItem(QStringLiteral("manufacturer"), parent)
{
}

Manufacturer::~Manufacturer() = default;

VXmlItem* Manufacturer::create()
{
    return new Manufacturer;
}

QString Manufacturer::prepareWebsite(QString text)
{
    // Static, so that the expression is compiled once for all calls.
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    if (scheme.match(text).hasMatch())
        return text;
    return QStringLiteral("http://") + text;
}

void Manufacturer::setWebsite(QString website)
{
    // TolerantMode lets QUrl mend small slips, such as a blank in the text, instead of rejecting
    // the address.
    m_website = QUrl(prepareWebsite(website), QUrl::TolerantMode);
}

// Tags are compared in lower case, so their case does not matter. The first child that cannot be
// read ends the load with false; fields read before it keep their new values.
bool Manufacturer::load(QDomElement element, QMap<QString, VXmlParserItem*> parsers)
{
    if (element.tagName().toLower() != QLatin1String("manufacturer"))
        return false;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName().toLower();
        if (tag == QLatin1String("name")) {
            m_name = e.text();
        } else if (tag == QLatin1String("city")) {
            m_city = e.text();
        } else if (tag == QLatin1String("country")) {
            m_country = e.text();
        } else if (tag == QLatin1String("email")) {
            m_email = e.text();
        } else if (tag == QLatin1String("phone")) {
            m_phone = e.text();
        } else if (tag == QLatin1String("fax")) {
            m_fax = e.text();
        } else if (tag == QLatin1String("id")) {
            m_id = ManufacturerXml::readUnsigned(e.text());
        } else if (tag == QLatin1String("relevance")) {
            m_score = ManufacturerXml::readUnsigned(e.text());
        } else if (tag == QLatin1String("zip")) {
            // Blanks around the code would make isSchemaNumber() refuse it, and save() would leave
            // out a zip such as " 01234 ".
            m_zip = e.text().trimmed();
        } else if (tag == QLatin1String("postofficebox")) {
            m_postOfficeBox = ManufacturerXml::readUnsigned(e.text());
        } else if (tag == QLatin1String("website")) {
            setWebsite(e.text());
        } else if (tag == QLatin1String("street")) {
            // Other children may come before the street's name; a street without any name fails
            // the whole manufacturer.
            QDomElement streetName = e.firstChildElement();
            while (!streetName.isNull() && streetName.tagName().toLower() != QLatin1String("name"))
                streetName = streetName.nextSiblingElement();
            if (streetName.isNull())
                return false;
            m_street = streetName.text();
            // We write a street without number as a lone name, so a reply may carry one too.
            const QDomElement number = streetName.nextSiblingElement();
            // Taken by position, just as save() puts the number right behind the name. Without
            // one, a number from before is cleared.
            m_number = number.isNull() ? QString() : number.text();
        } else {
            // A tag with no registered parser, or an item that addChild() refuses, fails the load
            // instead of being skipped.
            const VXmlParserItem* parser = parsers.value(tag);
            if (!parser || !addChild(rowCount(), parser->load(e, this, parsers)))
                return false;
        }
    }
    return true;
}

bool Manufacturer::save(QDomElement& element)
{
    if (element.isNull())
        return false;
    element.setTagName(tagName());
    ManufacturerXml::appendText(element, QStringLiteral("name"), m_name);
    // 0 means "no id", so it is left out rather than sent as a number; relevance and post office
    // box follow the same rule.
    if (m_id != 0)
        ManufacturerXml::appendText(element, QStringLiteral("id"), QString::number(m_id));
    if (m_score != 0)
        ManufacturerXml::appendText(element, QStringLiteral("relevance"), QString::number(m_score));
    // The number is nested in the street element, so without a street name it is not written
    // either.
    if (!m_street.isEmpty()) {
        QDomElement street = element.ownerDocument().createElement(QStringLiteral("street"));
        ManufacturerXml::appendText(street, QStringLiteral("name"), m_street);
        if (!m_number.isEmpty())
            ManufacturerXml::appendText(street, QStringLiteral("number"), m_number);
        element.appendChild(street);
    }
    // The exchange's schema takes a zip as an unsigned number, leading zeros
    // allowed; a code with letters or blanks stays out of the document.
    if (isSchemaNumber(m_zip))
        ManufacturerXml::appendText(element, QStringLiteral("zip"), m_zip);
    if (!m_city.isEmpty())
        ManufacturerXml::appendText(element, QStringLiteral("city"), m_city);
    if (m_postOfficeBox != 0)
        ManufacturerXml::appendText(element, QStringLiteral("postofficebox"), QString::number(m_postOfficeBox));
    if (!m_country.isEmpty())
        ManufacturerXml::appendText(element, QStringLiteral("country"), m_country);
    if (!m_website.isEmpty())
        ManufacturerXml::appendText(element, QStringLiteral("website"), m_website.toString());
    if (!m_email.isEmpty())
        ManufacturerXml::appendText(element, QStringLiteral("email"), m_email);
    if (!m_phone.isEmpty())
        ManufacturerXml::appendText(element, QStringLiteral("phone"), m_phone);
    if (!m_fax.isEmpty())
        ManufacturerXml::appendText(element, QStringLiteral("fax"), m_fax);
    // Called last, so that whatever the base class adds comes after the manufacturer's own fields.
    return VXmlItem::save(element);
}

QVariant Manufacturer::data(int column, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (column == 0)
        return m_name;
    return QStringLiteral("Not implemented");
}

VXmlItem* Manufacturer::copy() const
{
    auto* item = new Manufacturer;
    item->copyBase(this);
    item->setName(m_name);
    item->setScore(m_score);
    item->setStreet(m_street);
    item->setNumber(m_number);
    item->setZIP(m_zip);
    item->setCity(m_city);
    item->setPostOfficeBox(m_postOfficeBox);
    item->setCountry(m_country);
    item->setWebsite(m_website.toString());
    item->setEmail(m_email);
    item->setPhone(m_phone);
    item->setFax(m_fax);
    return item;
}

bool Manufacturer::loadFromDatabase(unsigned int id)
{
    // The id is kept even when no row is found. The fields are reset before any read, so that
    // after a failure none of them still shows an earlier manufacturer.
    m_id = id;
    m_name.clear();
    m_street.clear();
    m_number.clear();
    m_city.clear();
    m_country.clear();
    m_email.clear();
    m_phone.clear();
    m_fax.clear();
    // The relevance belongs to a server's answer and is not read from the row, so it stays 0 here.
    m_score = 0;
    m_zip.clear();
    m_postOfficeBox = 0;
    setWebsite(QString());
    // Id 0 is a manufacturer not stored yet: a success that needs no database.
    if (id == 0)
        return true;

    // Declared before the queries, so that they are destroyed first, while the scope still exists.
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.db());
    if (!query.prepare(QStringLiteral("SELECT * FROM sorvanite_manufacturers WHERE id=:id")))
        return false;
    query.bindValue(QStringLiteral(":id"), id);
    // A missing row is a failure, just like a statement that could not run.
    if (!query.exec() || !query.next())
        return false;
    const QSqlRecord row = query.record();
    m_name = row.value(QStringLiteral("name")).toString();
    m_street = row.value(QStringLiteral("street")).toString();
    m_number = row.value(QStringLiteral("number")).toString();
    m_zip = row.value(QStringLiteral("postalCode")).toString();
    m_city = row.value(QStringLiteral("city")).toString();
    // NULL becomes 0, which save() treats as no post office box.
    m_postOfficeBox = row.value(QStringLiteral("postOfficeBox")).toUInt();
    m_country = row.value(QStringLiteral("country")).toString();
    setWebsite(row.value(QStringLiteral("website")).toString());
    m_email = row.value(QStringLiteral("eMail")).toString();
    m_phone = row.value(QStringLiteral("phone")).toString();
    m_fax = row.value(QStringLiteral("fax")).toString();

    // The join leaves out a prefix whose type has no row. If this statement fails, the result is
    // false although the fields above are already filled.
    QSqlQuery prefixes(connection.db());
    if (!prefixes.exec(QStringLiteral("SELECT mins.characteristic, types.name FROM sorvanite_manufacturersmins mins, "
                                      "sorvanite_mintypes types WHERE mins.mintypesId=types.id   AND mins.manufacturersId=%1")
                           .arg(id)))
        return false;
    // No prefixes at all is still a success; the manufacturer then gets no children here.
    while (prefixes.next()) {
        auto* prefix = new ManufacturerPrefix;
        prefix->setPrefix(prefixes.value(QStringLiteral("characteristic")).toString());
        prefix->setType(prefixes.value(QStringLiteral("name")).toString());
        addChild(rowCount(), prefix);
    }
    return true;
}
