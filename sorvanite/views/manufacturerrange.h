#ifndef MANUFACTURERRANGE_H
#define MANUFACTURERRANGE_H

#include <QMetaType>
#include <QString>

// One MIN prefix of a manufacturer for one MIN type, as the prefix check
// stores it in sorvanite_manufacturersmins and holds it for the submission.
class ManufacturerRange
{
public:
    ManufacturerRange() = default;
    ManufacturerRange(unsigned int manufacturerId, unsigned int mintypesId, QString prefix);

    unsigned int manufacturerId() const { return m_manufacturerId; }
    unsigned int mintypesId() const { return m_mintypesId; }
    QString prefix() const { return m_prefix; }

    void setManufacturerId(unsigned int id) { m_manufacturerId = id; }
    void setMinTypesId(unsigned int id) { m_mintypesId = id; }
    void setPrefix(QString prefix) { m_prefix = prefix; }

    // Both ids set and a prefix.
    bool isValid() const;

    bool operator==(const ManufacturerRange& other) const;
    bool operator!=(const ManufacturerRange& other) const { return !(*this == other); }

private:
    unsigned int m_manufacturerId = 0;
    unsigned int m_mintypesId = 0;
    QString m_prefix;
};

Q_DECLARE_METATYPE(ManufacturerRange)

#endif
