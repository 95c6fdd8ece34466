#ifndef MATERIALPERSONSMODEL_H
#define MATERIALPERSONSMODEL_H

#include "model/personsmodel.h"

#include <QPointer>
#include <QSqlDatabase>

class MaterialPerson;
class QAbstractItemView;

// The persons of one medium with their roles: columns name, given name and
// role. Joined texts name at most three persons.
class LIBSORVANITE_EXPORT MaterialPersonsModel : public PersonsModel
{
    Q_OBJECT

public:
    explicit MaterialPersonsModel(VQueryThread* thread, QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The role column shows and picks the role by name.
    void addItemDelegates(QAbstractItemView* view);

    using PersonsModel::addPerson;
    Person* addPerson() override;
    bool addPerson(unsigned personId, unsigned role, unsigned rowId);
    MaterialPerson* addPerson(QString name, QString givenName, unsigned role);
    MaterialPerson* addPerson(QString name, QString givenName, QString roleName);
    bool addPerson(QSqlRecord record);
    bool addCopyOfPerson(MaterialPerson* source);

    // A deep copy without thread and parent, row ids and removal marks
    // included; the caller owns it.
    MaterialPersonsModel* copyModel() const;
    // Puts the list back as saved (a copyModel() of it, with the persons
    // that were copied, in the same order), as MINModel::restoreMINs does.
    void restorePersons(const MaterialPersonsModel& saved, const QList<QPointer<Person>>& originals);

    bool loadAllPersons(unsigned materialsId);
    // Alone, on the default connection; within a store, on its connection.
    bool store(unsigned materialsId);
    bool store(const QSqlDatabase& db, unsigned materialsId);
    // Whether the last store failed on a link that another user changed too.
    bool storeConflict() const { return m_storeConflict; }

    void customQueryResult(QVariant requestId, int querySize, QSqlRecord record) override;

private:
    bool m_storeConflict = false;
};

#endif
