#ifndef CATALOGUEENTRY_H
#define CATALOGUEENTRY_H

#include "model/sorvanite_global.h"
#include "model/storedrow.h"

#include <vstoreattempt.h>
#include <vunsurecommit.h>

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>

class QLabel;
class QSqlQuery;
class VSqlDatabase;

// The row of a catalogue table (a genre, a person, a manufacturer, a user)
// that an editor's Save writes, for one editing: which row it is and the row
// as the editor's list loaded it. Every catalogue editor stores through it:
//
//   one store attempt -> the editor's own check -> insert, or
//     read the row for update -> merge with what another user stored -> write
//
// A Save whose commit went unanswered is found out before anything is stored
// again, and a new row that proves stored is the row the next Save updates.
// An update writes only what the user changed since editing began: a field
// only another user changed stays theirs, a field both changed differently
// and a row another user removed refuse the save.
class LIBSORVANITE_EXPORT CatalogueEntry
{
    Q_DECLARE_TR_FUNCTIONS(CatalogueEntry)

public:
    enum Outcome {
        Stored,
        // Another user changed the same field or removed the row.
        Refused,
        Failed
    };

    explicit CatalogueEntry(const QString& table = QString());
    CatalogueEntry(const CatalogueEntry&) = delete;
    CatalogueEntry& operator=(const CatalogueEntry&) = delete;

    void setTable(const QString& table) { m_table = table; }

    // Editing begins: on a row as the list loaded it (`row`), the pane
    // showing it as `shown`; on a new entry; on a row known by its id alone,
    // whose every field a Save writes.
    void edit(const QSqlRecord& row, const QList<RowField>& shown);
    void editNew();
    void editRow(unsigned int id);
    unsigned int id() const { return m_id; }

    struct Save
    {
        // The entry as the messages name it.
        QString name;
        // The pane's values now, each labelled as the pane shows it.
        QList<RowField> fields;
        // Written into a new row only.
        QList<RowField> newOnly;
        // Asked within the store before anything is written, on the store's
        // connection; a refusal tells its own reason.
        std::function<bool(VSqlDatabase& db, unsigned int id)> mayStore;
        // The message of a statement the server refused, from its words.
        std::function<QString(const QString& serverText)> failed;
        // Told instead when the server refuses the row because another one
        // holds a value that must be unique, such as the name: a row another
        // user stored while this store's own check could not see it yet.
        QString duplicate;
        QString connectFailedText;
        VStoreAttempt::Report report;
        VStoreAttempt::Report inform;
    };
    Outcome store(const Save& save);
    // After a store: a field as the row holds it now.
    QVariant stored(const QString& column) const { return m_stored.value(column); }

    // A field of a pane: its column, its value as a store binds it, and the
    // label the pane shows beside it.
    static RowField field(const QString& column, const QVariant& value, const QLabel* label);

    static QString conflictText(const QString& name, const QString& label);
    static QString removedText(const QString& name);

private:
    bool insertRow(VStoreAttempt& attempt, const Save& save);
    bool updateRow(VStoreAttempt& attempt, const Save& save, bool& refused);
    static bool failed(VStoreAttempt& attempt, const Save& save, const QSqlQuery& query);

    QString m_table;
    unsigned int m_id = 0;
    RowBaseline m_baseline;
    // Counts the editings, so that a store that proves stored later gives
    // its row only to the editing it came from.
    quint64 m_editing = 0;
    QHash<QString, QVariant> m_stored;
    VUnsureCommit m_unsureCommit;
};

#endif
