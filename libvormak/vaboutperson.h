#ifndef VABOUTPERSON_H
#define VABOUTPERSON_H

#include "vormak_global.h"

#include <QObject>
#include <QUrl>

// A person named in a part's About dialog.
class LIBVORMAK_EXPORT VAboutPerson : public QObject
{
    Q_OBJECT
public:
    enum Category { Contributor = 0, Translator = 1, Author = 2 };
    Q_ENUM(Category)

    VAboutPerson(const QString& givenName, const QString& familyName, int category, QObject* parent = nullptr);

    QString givenName() const;
    QString familyName() const;
    // Given name and family name, separated by a blank when both are present.
    QString fullName() const;
    int category() const;

    void setEmail(const QString& email);
    QString email() const;
    void setWebsite(const QUrl& website);
    QUrl website() const;

private:
    QString m_givenName;
    QString m_familyName;
    int m_category;
    QString m_email;
    QUrl m_website;
};

#endif
