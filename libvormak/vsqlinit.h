#ifndef VSQLINIT_H
#define VSQLINIT_H

#include "vobject.h"
#include "vsqltable.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QSqlDatabase;

// A module's declared schema and the one routine that brings a database to it.
// Subclasses declare in scheme(); apply() creates, reconciles and upgrades.
class LIBVORMAK_EXPORT VSqlInit : public VObject
{
    Q_OBJECT
public:
    // Refused: the database cannot be used as it is and apply() would not
    // change it; status()'s error says why.
    enum Status { NotConnected, New, Older, Current, Newer, Refused };
    // Produces the version it is registered under; appends to error on failure.
    using UpdateRoutine = bool (*)(VSqlInit* schema, QList<VSqlTable*> tables, QString& error);

    // Empty values leave the default connection as it is; others are presets
    // for it (see applyConnectionValues()).
    explicit VSqlInit(QObject* parent, const QString& user = QString(), const QString& host = QString(),
                      const QString& database = QString(), const QString& driver = QString(),
                      const QString& password = QString());
    ~VSqlInit() override;

    // The declaration. Called once per object, when first needed.
    virtual void scheme() = 0;

    // Must come first in scheme().
    void setup(const QString& prefix, const QString& displayName, int version);
    // The prefix given to setup ("cds"); module tables are named prefix_name.
    QString label() const;
    QString displayName() const;
    int version() const;

    // prefixed == false: a table of another module, named in full, that only
    // receives rows; it is never created or altered.
    VSqlTable* addTable(const QString& name, bool withId = true, bool prefixed = true);
    void addView(const QString& name, const QString& select, bool prefixed);
    void addUpdateRoutine(int version, UpdateRoutine routine);

    // Progress lines of apply() and of the update routines.
    void addInformation(const QString& line);
    QStringList information() const;

    // The database of the connection in use.
    QString databaseName() const;
    // Declared tables, own and row-only, in declaration order.
    QList<VSqlTable*> tables() const;

    // Reads only; writes nothing. With Newer and Refused, error receives the
    // refusal that apply() would give. A current database whose fixed rows
    // (default rows declared with an id, which the program refers to) are
    // not where they belong is Older: apply() repairs it.
    Status status(QString* error = nullptr);
    // The stored version of this module: 0 when none is stored, -1 when the
    // database cannot be read.
    int storedVersion();

    // Creates or upgrades the database to the declaration. False with error
    // set when anything failed; work done up to then stays.
    bool apply(QString& error);
    // What apply() would do now, a line a step in the words of its progress
    // lines; reads only. False with error where apply() would stop before
    // changing anything (no connection, sql_mode, a newer version, another
    // module's table missing).
    bool updateReport(QStringList& lines, QString& error);

    QString user() const;
    QString host() const;
    QString database() const;
    QString driver() const;
    QString password() const;
    // Copies the non-empty presets onto the default connection, only when one
    // differs from it (an equal preset must not close an open connection).
    void applyConnectionValues();

signals:
    void informationAdded(const QString& line);

private:
    struct View {
        QString name;
        QString select;
    };
    enum ConnectMode { ReadOnly, CreateDatabase };
    // A table to create (no field) or a column to add after `previous`.
    struct Change {
        VSqlTable* table;
        const VSqlField* field;
        QString previous;
    };

    void declare() const;
    bool checkDeclaration(QString& error) const;
    bool connectDefault(QSqlDatabase& db, bool& opened, ConnectMode mode, bool& unknownDatabase, QString& error);
    bool checkSqlMode(QSqlDatabase& db, QString& error) const;
    int readVersion(QSqlDatabase& db, QString& error) const;
    // The module's stored version (0 when new) once the server's mode allows
    // a change and the module is not newer than this program; else -1.
    int versionToChange(QSqlDatabase& db, QString& error) const;
    bool storeVersion(QSqlDatabase& db, int version, QString& error) const;
    QList<Change> missingParts(QSqlDatabase& db) const;
    QString changeText(const Change& change) const;
    bool checkRowOnlyTables(QSqlDatabase& db, QString& error) const;
    bool reconcile(QSqlDatabase& db, QString& error);
    bool insertDefaultRows(QSqlDatabase& db, VSqlTable* table, bool created, QString& error);
    // The own tables whose fixed rows are not where they belong; false with
    // error when one cannot be read; refusal when apply() must not change
    // the database.
    bool misplacedFixedRows(QSqlDatabase& db, QList<VSqlTable*>& tables, QString& refusal, QString& error) const;
    // The same, with a refusal told as the error: false where the database
    // cannot be changed as it is.
    bool fixedRowsRepairable(QSqlDatabase& db, QList<VSqlTable*>& misplaced, QString& error) const;
    bool repairFixedRows(QSqlDatabase& db, VSqlTable* table, QString& error);
    // One declared row, with its id when the row gives one.
    bool insertRow(QSqlDatabase& db, const VSqlTable* table, const QStringList& row, QString& dbError,
                   int* code = nullptr) const;
    bool createViews(QSqlDatabase& db, QString& error);
    QString moduleName() const;

    QString m_user;
    QString m_host;
    QString m_database;
    QString m_driver;
    QString m_password;

    mutable bool m_declared = false;
    bool m_setupDone = false;
    QString m_prefix;
    QString m_displayName;
    int m_version = 0;
    QList<VSqlTable*> m_tables;
    QList<View> m_views;
    QList<QPair<int, UpdateRoutine>> m_routines;
    QStringList m_declarationErrors;
    QStringList m_information;
};

#endif
