/*
 * Holds the details of one person as plain values, stored as given, and builds the display name
 * from the two name fields on request.
 */
#include "vaboutperson.h"

#include <QStringList>

VAboutPerson::VAboutPerson(const QString& givenName, const QString& familyName, int category, QObject* parent)
    : QObject(parent)
    , m_givenName(givenName)
    , m_familyName(familyName)
    , m_category(category)
{
}

QString VAboutPerson::givenName() const { return m_givenName; }
QString VAboutPerson::familyName() const { return m_familyName; }
int VAboutPerson::category() const { return m_category; }
void VAboutPerson::setEmail(const QString& email) { m_email = email; }
QString VAboutPerson::email() const { return m_email; }
void VAboutPerson::setWebsite(const QUrl& website) { m_website = website; }
QUrl VAboutPerson::website() const { return m_website; }

QString VAboutPerson::fullName() const
{
    // Empty names are left out before joining, so no stray blank appears: "Ada" and "Quill" give
    // "Ada Quill", "Ada" alone gives "Ada", and two empty names give an empty string.
    QStringList parts;
    if (!m_givenName.isEmpty())
        parts.append(m_givenName);
    if (!m_familyName.isEmpty())
        parts.append(m_familyName);
    return parts.join(QLatin1Char(' '));
}
