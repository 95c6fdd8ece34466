#ifndef MATERIALPERSON_H
#define MATERIALPERSON_H

#include "model/person.h"
#include "model/storedrow.h"

#include <functional>

// A person in a role on one medium, with the id of its row in
// "sorvanite_materialhaspersons" (0 while that row is not known).
class LIBSORVANITE_EXPORT MaterialPerson : public Person
{
    Q_OBJECT

public:
    // A choice of a person or a role that the catalogue does not know by name:
    // true when it was accepted, with the chosen row's values in the
    // out-arguments.
    using PersonPicker = std::function<bool(MaterialPerson* person, unsigned& id, QString& name, QString& givenName)>;
    using RolePicker = std::function<bool(MaterialPerson* person, unsigned& id, QString& name)>;

    MaterialPerson(VQueryThread* thread, QObject* parent);
    MaterialPerson(QString name, QString givenName, unsigned role, VQueryThread* thread, QObject* parent);
    MaterialPerson(unsigned personId, unsigned role, unsigned rowId, VQueryThread* thread, QObject* parent);
    MaterialPerson(QString name, QString givenName, QString roleName, VQueryThread* thread, QObject* parent);

    unsigned role() const { return m_role; }
    QString roleName() const { return m_roleName; }
    unsigned rowId() const { return m_rowId; }
    void setRowId(unsigned rowId) { m_rowId = rowId; }
    void initMatP();

    void setRole(unsigned role, bool load);
    void setRole(QString roleName, bool lookUp);
    void setRole(QSqlRecord record);

    void customQueryResult(QVariant requestId, int querySize, QSqlRecord record) override;

    bool operator==(const MaterialPerson& other) const;
    bool operator!=(const MaterialPerson& other) const { return !(*this == other); }

    MaterialPerson* copyPerson() const;
    // Takes every value of a copy back, the row as stored included.
    void restore(const MaterialPerson& saved);

    bool preparePerson();
    bool prepareRole();
    // Within a store, on its connection; alone, on the default connection
    // as it is found.
    bool insert(const QSqlDatabase& db, unsigned materialsId);
    bool insert(unsigned materialsId);
    bool remove(const QSqlDatabase& db, unsigned materialsId);
    bool remove(unsigned materialsId);
    // Within a store, on its connection.
    bool store(const QSqlDatabase& db, unsigned materialsId);
    // Takes the person and role as those of its row as stored: a later store
    // writes a change of them only while nobody else changed the row.
    void markStored();
    // Whether the last store found the row changed by another user as well.
    bool storeConflict() const { return m_storeConflict; }

    // Replace the persons editor and the roles editor that preparePerson() and
    // prepareRole() open, so that tests can answer without a modal dialog.
    // An empty picker restores the editor.
    static void setPersonPicker(PersonPicker picker);
    static void setRolePicker(RolePicker picker);

private:
    void loadRoleName();
    void lookUpRole(const QString& roleName);
    bool takeExistingRow(const QSqlDatabase& db, unsigned foundRowId);

    // The row as last loaded or stored, against another user's change of it.
    LinkRow againstStoredRow(const QSqlDatabase& db, bool removing) const;

    QString m_roleName;
    unsigned m_role = 0;
    unsigned m_rowId = 0;
    bool m_storedKnown = false;
    unsigned m_storedPerson = 0;
    unsigned m_storedRole = 0;
    bool m_storeConflict = false;
};

#endif
