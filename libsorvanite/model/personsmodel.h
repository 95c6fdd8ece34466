#ifndef PERSONSMODEL_H
#define PERSONSMODEL_H

#include "model/sorvanite_global.h"
#include "model/linkrowsreceiver.h"

#include <vabstractitemmodel.h>

#include <QList>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

class Person;
class QTableView;
class VQueryThread;

// A flat list of persons with the columns name and given name. It owns its
// persons and repaints a row whenever its person changes.
class LIBSORVANITE_EXPORT PersonsModel : public VAbstractItemModel, public LinkRowsReceiver
{
    Q_OBJECT

public:
    explicit PersonsModel(VQueryThread* thread, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    using QObject::parent;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    virtual Person* addPerson();
    virtual QModelIndex indexFromPerson(Person* person) const;
    virtual void hideColumns(QTableView* view);
    virtual void customQueryResult(QVariant requestId, int querySize, QSqlRecord record);

    void addPerson(Person* person);
    Person* addPerson(unsigned id);
    Person* addPerson(unsigned id, QString name, QString givenName);
    Person* addPerson(QString name, QString givenName);

    Person* takePerson(Person* person);
    Person* takePerson(const QModelIndex& index);
    Person* personFromIndex(const QModelIndex& index) const;

    // The model's own statements; a null thread is not handed to the persons.
    void setThread(VQueryThread* thread);
    VQueryThread* queryThread() const { return m_thread; }

    QStringList persons() const;
    QString combinePersons() const;
    QList<Person*> personList() const { return m_persons; }

public slots:
    void itemChanged(Person* person);
    void queryResult(QObject* client, QVariant requestId, int querySize, QSqlRecord record);

protected:
    bool receivesFrom(const VQueryThread* thread) const override;
    void linkResult(QObject* client, const QVariant& tag, int querySize, const QSqlRecord& record) override;

    QList<Person*> m_persons;
    VQueryThread* m_thread = nullptr;
    // The most persons that persons() and combinePersons() name; 0 names all.
    int m_listLimit = 0;
};

#endif
