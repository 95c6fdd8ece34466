/*
 * Keeps a person's id and names in step with "sorvanite_materialpersons": setting an id can load
 * the names, and setting a name can look up the id. With a query thread the answer arrives in
 * queryResult, which tells requests apart by their tag; without one the row is read directly,
 * before the setter returns. Setters emit changed, so one call may emit it several times.
 */
#include "model/person.h"
#include "model/sqlsupport_p.h"

#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QSqlQuery>
#include <QTextBoundaryFinder>

namespace {

const QString SetNameTag = QStringLiteral("setName");
const QString SetIdTag = QStringLiteral("setId");


}

Person::Person(VQueryThread* thread, QObject* parent)
    : QObject(parent)
{
    setThread(thread);
    setId(0, true);
}

Person::Person(unsigned id, VQueryThread* thread, QObject* parent)
    : QObject(parent)
{
    setThread(thread);
    setId(id, true);
}

Person::Person(QString name, QString givenName, VQueryThread* thread, QObject* parent)
    : QObject(parent)
{
    setThread(thread);
    setId(0, true);
    // The given name has to be set before the name, because the look-up started by setName
    // searches for both.
    setGivenName(givenName);
    setName(name, true);
}

void Person::setThread(VQueryThread* thread)
{
    if (m_thread)
        m_thread->disconnectReceiver(this);
    // Connected by its first request: most persons never ask for anything.
    m_thread = thread;
}

void Person::setMarkForRemovel(bool mark)
{
    m_markForRemovel = mark;
    emit changed(this);
}

void Person::setGivenName(QString givenName)
{
    m_givenName = givenName.trimmed();
    emit changed(this);
}

void Person::setId(unsigned id, bool load)
{
    m_id = id;
    // Id 0 means no known row, so nothing is loaded for it. Callers that already have the names
    // pass false to avoid a query.
    if (load && m_id != 0)
        loadNames();
    emit changed(this);
}

void Person::setName(QString name, bool lookUp)
{
    m_name = name.trimmed();
    if (lookUp) {
        // The old id belongs to the old name. It is dropped before the look-up, so a name without
        // a row ends with id 0.
        setId(0, false);
        if (!m_name.isEmpty())
            lookUpId(name);
    }
    emit changed(this);
}

void Person::setName(QString name, QString givenName, bool lookUp)
{
    setGivenName(givenName);
    setName(name, lookUp);
}

void Person::setName(QSqlRecord record)
{
    if (record.contains(QStringLiteral("givenName")))
        setGivenName(record.value(QStringLiteral("givenName")).toString());
    // No look-up here: it would reset the id whose row is just being read. A column missing from
    // the record leaves its name as it was.
    if (record.contains(QStringLiteral("name")))
        setName(record.value(QStringLiteral("name")).toString(), false);
}

void Person::init(VQueryThread* thread, int id)
{
    setThread(thread);
    m_markForRemovel = false;
    m_id = static_cast<unsigned>(id);
    if (m_id != 0)
        loadNames();
    emit changed(this);
}

bool Person::isValid() const
{
    return !m_name.isEmpty();
}

void Person::customQueryResult(QVariant requestId, int querySize, QSqlRecord record)
{
    Q_UNUSED(requestId)
    Q_UNUSED(querySize)
    Q_UNUSED(record)
}

QString Person::combine() const
{
    if (m_givenName.isEmpty())
        return m_name;
    // The first letter as the reader sees it, also when it is made of several
    // code units (surrogate pairs, combining marks).
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_givenName);
    // An "e" followed by a combining accent is two code units but one letter, so end is 2 and both
    // are kept. "Anna" gives end 1 and a result like "Miller, A".
    const int end = finder.toNextBoundary();
    const QString initial = m_givenName.left(end > 0 ? end : 1);
    return QStringLiteral("%1, %2").arg(m_name, initial);
}

bool Person::operator==(const Person& other) const
{
    // Names count only while neither person has an id. A person with an id never equals one
    // without, even under the same name.
    if (m_id == 0 && other.m_id == 0)
        return m_name == other.m_name && m_givenName == other.m_givenName;
    return m_id == other.m_id;
}

Person* Person::copyPerson() const
{
    // The copy has no thread and no parent, so it asks the database nothing, and the caller owns
    // it.
    Person* copy = new Person(nullptr, nullptr);
    copy->setId(m_id, false);
    copy->setName(m_name, false);
    copy->setGivenName(m_givenName);
    if (m_markForRemovel)
        copy->setMarkForRemovel(true);
    return copy;
}

void Person::queryResult(QObject* client, QVariant requestId, int querySize, QSqlRecord record)
{
    // Answers meant for other receivers are ignored.
    if (client != this)
        return;
    const QString tag = requestId.toString();
    if (tag == SetNameTag) {
        setName(record);
    } else if (tag == SetIdTag) {
        // No match, or more than one, leaves the id at 0 rather than picking a person by chance.
        if (querySize == 1) {
            setId(record.value(QStringLiteral("id")).toUInt(), false);
            setGivenName(record.value(QStringLiteral("givenName")).toString());
        }
    } else {
        customQueryResult(requestId, querySize, record);
    }
}

void Person::loadNames()
{
    const QString statement = QStringLiteral("SELECT * FROM sorvanite_materialpersons WHERE id=?");
    const QList<QVariant> values { QVariant(m_id) };
    if (m_thread) {
        // Connected before the request is made, so that its answer finds a receiver.
        m_thread->connectResult(this, &Person::queryResult);
        m_thread->execQuery(this, SetNameTag, statement, QString(), values);
        return;
    }

    const QSqlRecord found = selectRecord(statement, values, false);
    if (!found.isEmpty())
        setName(found);
}

void Person::lookUpId(const QString& name)
{
    const QString statement = QStringLiteral("SELECT * FROM sorvanite_materialpersons WHERE name=? AND givenName=?");
    const QList<QVariant> values { boundText(name), boundText(m_givenName) };
    if (m_thread) {
        m_thread->connectResult(this, &Person::queryResult);
        m_thread->execQuery(this, SetIdTag, statement, QString(), values);
        return;
    }

    const QSqlRecord found = selectRecord(statement, values, true);
    if (!found.isEmpty()) {
        setId(found.value(QStringLiteral("id")).toUInt(), false);
        setGivenName(found.value(QStringLiteral("givenName")).toString());
    }
}
