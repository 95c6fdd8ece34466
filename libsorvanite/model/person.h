#ifndef PERSON_H
#define PERSON_H

#include "model/sorvanite_global.h"

#include <QObject>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

class VQueryThread;

// A person named on media: one row of "sorvanite_materialpersons". Its
// look-ups run through the query thread when it has one, else at once on the
// default connection. It never writes that table.
class LIBSORVANITE_EXPORT Person : public QObject
{
    Q_OBJECT

public:
    Person(VQueryThread* thread, QObject* parent);
    Person(unsigned id, VQueryThread* thread, QObject* parent);
    Person(QString name, QString givenName, VQueryThread* thread, QObject* parent);

    unsigned id() const { return m_id; }
    QString name() const { return m_name; }
    QString givenName() const { return m_givenName; }
    bool markForRemovel() const { return m_markForRemovel; }
    VQueryThread* queryThread() const { return m_thread; }

    void setThread(VQueryThread* thread);
    void setMarkForRemovel(bool mark);
    void setGivenName(QString givenName);
    void setId(unsigned id, bool load);
    void setName(QString name, bool lookUp);
    void setName(QString name, QString givenName, bool lookUp);
    void setName(QSqlRecord record);
    void init(VQueryThread* thread, int id);

    virtual bool isValid() const;
    virtual void customQueryResult(QVariant requestId, int querySize, QSqlRecord record);

    // "Name, G" for lists; the name alone without a given name.
    QString combine() const;

    bool operator==(const Person& other) const;
    bool operator!=(const Person& other) const { return !(*this == other); }

    // A detached copy (no parent, no thread) that the caller owns.
    Person* copyPerson() const;

signals:
    void changed(Person* person);
    void error(const QString& text);
    void warning(const QString& text);
    void information(const QString& text);

public slots:
    void queryResult(QObject* client, QVariant requestId, int querySize, QSqlRecord record);

private:
    void loadNames();
    void lookUpId(const QString& name);

    VQueryThread* m_thread = nullptr;
    QString m_name;
    QString m_givenName;
    unsigned m_id = 0;
    bool m_markForRemovel = false;
};

#endif
