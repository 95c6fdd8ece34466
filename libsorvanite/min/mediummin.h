#ifndef MEDIUMMIN_H
#define MEDIUMMIN_H

#include "model/sorvanite_global.h"
#include "model/storedrow.h"

#include <vobject.h>

#include <QSqlRecord>
#include <QString>
#include <QVariant>

class VQueryThread;

// One identification number of a medium with its MIN type: a row of
// "sorvanite_materialhasmins" while stored. The type is resolved in both
// directions against "sorvanite_mintypes", at once or through the thread.
class LIBSORVANITE_EXPORT MediumMIN : public VObject
{
    Q_OBJECT

public:
    MediumMIN(VQueryThread* thread, QObject* parent);
    MediumMIN(QString min, unsigned int type, unsigned int rowId, VQueryThread* thread, QObject* parent);
    MediumMIN(QString min, QString typeName, unsigned int rowId, VQueryThread* thread, QObject* parent);

    unsigned int type() const { return m_type; }
    unsigned int rowId() const { return m_rowId; }
    QString min() const { return m_min; }
    QString typeName() const { return m_typeName; }
    bool markForRemovel() const { return m_markForRemovel; }
    VQueryThread* queryThread() const { return m_thread; }

    void setRowId(unsigned int rowId);
    void setMarkForRemovel(bool mark);
    void setMIN(QString min);
    void setType(unsigned int type, bool lookUp);
    void setType(QString typeName, bool lookUp);
    void setType(QSqlRecord record);
    void setThread(VQueryThread* thread);

    // Within a store, on its connection.
    bool store(const QSqlDatabase& db, unsigned int materialsId);
    bool insert(const QSqlDatabase& db, unsigned int materialsId);
    bool remove(const QSqlDatabase& db, unsigned int materialsId);
    // May ask the user for a type in a modal dialog.
    bool prepareMIN();
    // Why the last store failed; empty after a store that succeeded.
    QString storeError() const { return m_storeError; }
    // Takes the number and type as those of its row as stored: a later store
    // writes a change of them only while nobody else changed the row.
    void markStored();
    // Whether the last store found the row changed by another user as well.
    bool storeConflict() const { return m_storeConflict; }

    bool operator==(const MediumMIN& other) const;
    bool operator!=(const MediumMIN& other) const { return !(*this == other); }

    // A detached copy (no parent, no thread) that the caller owns.
    MediumMIN* copyMIN() const;
    // Takes every value of a copy back, the row as stored included.
    void restore(const MediumMIN& saved);

signals:
    void itemChanged(MediumMIN* min);

private slots:
    void queryResult(QObject* client, QVariant requestId, int querySize, QSqlRecord record);

private:
    LinkRow againstStoredRow(const QSqlDatabase& db) const;
    // The refusal of a number whose check character is wrong, for a number
    // this store would write; empty otherwise.
    QString wrongCheck() const;

    unsigned int m_type = 0;
    unsigned int m_rowId = 0;
    QString m_min;
    QString m_typeName;
    bool m_markForRemovel = false;
    VQueryThread* m_thread = nullptr;
    QString m_storeError;
    bool m_storedKnown = false;
    QString m_storedMin;
    unsigned int m_storedType = 0;
    bool m_storeConflict = false;
};

#endif
