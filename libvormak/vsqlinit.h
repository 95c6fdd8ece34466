#ifndef VSQLINIT_H
#define VSQLINIT_H

#include "vfixedrows.h"
#include "vobject.h"
#include "vsqlgrants.h"
#include "vsqltable.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QSqlDatabase;
class QSqlError;
class VSetupLock;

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
    // May run again from its start after a cut (see addUpdateRoutine()).
    // Once the routines ran, the set-up looks at every own table again: a
    // table a routine replaced gets its missing columns, and a table whose
    // rows it renamed its missing default rows.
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
    // `rights` are what the routine needs on the database; the set-up checks
    // them, with those of its other steps, before it writes anything.
    // A routine runs under the set-up's claim and must be safe to run again
    // from its start: a program stopped or cut off after it may leave its
    // work half done or done without its version stored. So it reads what it
    // changes within the transaction that changes it, finds its own work
    // done, and calls confirmClaim() in that transaction just before its
    // COMMIT (before a table change, as the statement before it).
    void addUpdateRoutine(int version, UpdateRoutine routine, VSqlGrants::Rights rights = VSqlGrants::all());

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
    // not where they belong is Older: apply() repairs it. A database that is
    // not there yet, or holds no table of the framework yet, is Refused when
    // the login may not set it up. NotConnected, with why in error, where the
    // connection did not open or a read failed.
    Status status(QString* error = nullptr);
    // The stored version of this module: 0 when none is stored, -1 when the
    // database cannot be read.
    int storedVersion();

    // Creates or upgrades the database to the declaration. Only what is
    // missing or older is made: a database as this version makes it is
    // read and left alone. Before anything is written, the login's rights
    // are checked against every step. The changes are made under a lock
    // that every program of this version takes on the database (the same
    // for every module), after the database was read again under it, so
    // that what another program has just done is found done. False with
    // error, in words, when anything failed; the error says whether work
    // done up to then stays.
    bool apply(QString& error);
    // What apply() would do now, a line a step in the words of its progress
    // lines; reads only. False with error where apply() would stop before
    // changing anything (no connection, sql_mode, a newer version, another
    // module's table missing, a login without the rights the steps need).
    bool updateReport(QStringList& lines, QString& error);

    // How long the set-up waits for another program that sets up or updates
    // the same database, in seconds.
    static constexpr int catalogueLockWait = 60;
    // The set-up's claim on a database (the row of dbsetuplock) is live while
    // `token IS NOT NULL AND renewed >= UTC_TIMESTAMP() - INTERVAL claimLapse
    // SECOND`; its holder renews it every claimLapse / 6 seconds. A claim not
    // renewed for this long is taken over.
    static constexpr int claimLapse = 30;
    struct Claim {
        QString holder; // empty: no set-up holds the database
        QDateTime since; // UTC
    };
    // The live claim, if any; false when it cannot be read.
    static bool readClaim(QSqlDatabase& db, Claim& claim);
    // Whether this program's set-up still holds its claim, written on db
    // where it does (see VSetupLock::confirm). Within a transaction, place it
    // just before the COMMIT. False with the words to show when another
    // program has taken over or the claim cannot be confirmed. True outside
    // apply().
    bool confirmClaim(QSqlDatabase& db, QString& error);
    // For a routine whose last change is a transaction: confirms the claim
    // and stores the routine's version within that transaction, just before
    // its COMMIT, so that its rows and its version are stored together and
    // a completed run is never run again. True outside apply().
    bool finishRoutine(QSqlDatabase& db, QString& error);
    // A routine's row changes in one transaction on the default connection,
    // ended by finishRoutine(): stored with the version, or not at all.
    bool routineTransaction(const std::function<bool()>& changes, QString& error);
    // How long each of its statements waits for other users: for a row that
    // another user's save holds, or for a table that another user's open
    // transaction has read. Other users' reads of a table that the set-up
    // waits to change queue behind it, so they wait no longer than this.
    static constexpr int othersLockWait = 3;
    // Sets both waits; 0 puts the shipped value back. Defined only in the
    // test build (VORMAK_TEST_HOOKS).
    static void setWaitsForTesting(int catalogueSeconds, int othersSeconds);

    QString user() const;
    QString host() const;
    QString database() const;
    QString driver() const;
    QString password() const;
    // Copies the non-empty presets onto the default connection, only when one
    // differs from it (an equal preset must not close an open connection).
    void applyConnectionValues();
    // The user has set the connection's values on the database page: from now
    // on these presets, handed to any schema of this program, leave the
    // default connection as the user set it.
    void supersedeConnectionValues();

signals:
    void informationAdded(const QString& line);

private:
    struct View {
        QString name;
        QString select;
    };
    struct Routine {
        int version;
        UpdateRoutine routine;
        VSqlGrants::Rights rights;
    };
    // A table to create (no field) or a column to add after `previous`.
    struct Change {
        VSqlTable* table;
        const VSqlField* field;
        QString previous;
    };
    // The repair of a table's fixed rows, as read and planned.
    struct Repair {
        VSqlTable* table = nullptr;
        QList<QPair<QString, QString>> references; // table, column
        VFixedRows::Plan plan;
    };
    // What apply() has to do to the database, read without writing; apply()
    // carries out these steps and no others. What cannot be read before an
    // earlier step ran is a step of its own, looked at when it comes.
    struct Work {
        bool databaseMissing = false;
        // No table of the framework yet: the database is set up anew.
        bool fresh = false;
        int stored = 0;
        QStringList frameworkTables; // to create, the lock's aside
        bool lockTable = false;      // the lock's table is missing
        bool lockColumns = false;    // it lacks the claim's columns
        bool markIndex = false;
        QList<Change> changes;
        // Existing tables whose first declared column is among the changes:
        // their rows are read once it is there.
        QList<VSqlTable*> rowsAfterChanges;
        QList<Repair> repairs;
        QList<VSqlTable*> rows; // existing tables that miss default rows
        QList<Routine> routines;
        // With routines: the tables looked at again once they ran (a missing
        // table or column, fixed rows, default rows), as the survey cannot
        // tell what a routine does.
        QList<VSqlTable*> afterRoutines;
        QList<int> views; // indices into m_views
        QStringList existingViews;
        bool storeVersion = false;
        bool empty() const;
    };
    // The database's tables and their columns as the server lists them.
    struct Present;
    static bool readPresent(QSqlDatabase& db, Present& present, QSqlError& failure);
    // Why a step failed, as far as the user can act on it.
    enum Cause { LockWait, ServerLocked, Deadlock, ConnectionLost, Denied, SameChange, OtherCause };

    void declare() const;
    bool checkDeclaration(QString& error) const;
    // The default connection, opened when closed; false with unknownDatabase
    // when the server has no database of its name.
    bool connectDefault(QSqlDatabase& db, bool& opened, bool& unknownDatabase, QString& error);
    // Runs `read` on a connection to db's server without a database.
    bool onServer(const QSqlDatabase& db, const std::function<bool(QSqlDatabase&)>& read, QString& error) const;
    bool createDatabase(QSqlDatabase& db, bool& opened, QString& error);
    bool survey(QSqlDatabase& db, Work& work, QString& error) const;
    // The work on a database that the server does not have yet.
    bool surveyNewDatabase(Work& work, QString& error) const;
    QStringList workLines(const Work& work, const QString& database) const;
    // False with the refusal in words when the login lacks a right that a
    // step of the work needs; optional work it may not do is dropped.
    bool checkRights(QSqlDatabase& db, const QString& database, Work& work, QString& error) const;
    // Whether a declared row stands in the table: one has its first declared
    // value byte for byte ("book" is missing beside an old "Book"), or a
    // unique key on that column, as the server holds it, finds one that is
    // equal as the server compares names ("ean" beside a declared "EAN"),
    // which then stands for it. The survey and the apply both ask this.
    bool rowPresent(QSqlDatabase& db, const VSqlTable* table, const QStringList& row, bool& present,
                    QString& error) const;
    bool missingDefaultRows(QSqlDatabase& db, VSqlTable* table, bool& missing, QString& error) const;
    bool carryOut(QSqlDatabase& db, const Work& work, QString& error);
    // The table creations and column additions, in their order.
    bool makeChanges(QSqlDatabase& db, const QList<Change>& changes, QSet<const VSqlTable*>& created,
                     QString& error);
    // The rows of the tables, in declaration order so that a row goes in
    // after those it refers to: all of a created table, those of `lookAgain`
    // as they stand now, the planned repairs, the missing ones of `rows`.
    bool walkRows(QSqlDatabase& db, const QSet<const VSqlTable*>& created, const QList<VSqlTable*>& lookAgain,
                  const QList<Repair>& repairs, const QList<VSqlTable*>& rows, QString& error);
    bool afterRoutines(QSqlDatabase& db, const Work& work, QString& error);
    bool checkSqlMode(QSqlDatabase& db, QString& error) const;
    int readVersion(QSqlDatabase& db, QString& error) const;
    // The module's stored version (0 when new) once the server's mode allows
    // a change and the module is not newer than this program; else -1.
    int versionToChange(QSqlDatabase& db, QString& error) const;
    bool storeVersion(QSqlDatabase& db, int version, QString& error) const;
    QList<Change> missingParts(const Present& present) const;
    QString changeText(const Change& change) const;
    bool checkRowOnlyTables(const Present& present, QString& error) const;
    // `reached` is the version the database holds before it.
    bool runRoutine(QSqlDatabase& db, const Routine& routine, int reached, QString& error);
    bool createViews(QSqlDatabase& db, const Work& work, QString& error);
    // The declared rows of a created table, or the missing ones of another.
    bool insertRows(QSqlDatabase& db, VSqlTable* table, bool created, QString& error);
    // The own tables whose fixed rows are not where they belong; false with
    // error when one cannot be read; refusal when apply() must not change
    // the database.
    bool misplacedFixedRows(QSqlDatabase& db, QList<VSqlTable*>& tables, QString& refusal, QString& error) const;
    // Carries out `planned`, or with none the plan read in its transaction.
    bool repairFixedRows(QSqlDatabase& db, VSqlTable* table, const Repair* planned, QString& error);
    // One declared row, with its id when the row gives one.
    bool insertRow(QSqlDatabase& db, const VSqlTable* table, const QStringList& row, QString& dbError,
                   QSqlError* failure = nullptr) const;
    QString moduleName() const;
    QString presetLine() const;

    // A lock waited for in vain is asked about on `db`, the session that
    // waited, once outside its transaction: the whole server locked (a
    // backup) or another user's work.
    static Cause causeOf(const QSqlError& error, const QSqlDatabase& db);
    // A failed step told in words: what failed (`step`, a sentence without
    // its end), why, and what became of the database. Where the cause is
    // none the user can act on, the server's own text follows.
    QString failureText(const QString& step, const QSqlError& error, const QSqlDatabase& db) const;
    QString causeText(Cause cause, const QString& login) const;
    // A read of the set-up that failed, told as failureText() tells it; a
    // statement that failed without a reason of its own met a connection
    // that is gone.
    QString readFailureText(const QString& step, const QSqlError& error, const QSqlDatabase& db) const;
    // Why db did not open for the set-up on `database`.
    QString connectFailureText(const QSqlDatabase& db, const QString& database, const QSqlError& error) const;
    // What became of the database when a step failed.
    QString outcomeText() const;
    // The set-up's claim lost to another program, in words.
    QString takenOverText(QSqlDatabase& db) const;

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
    QList<Routine> m_routines;
    QStringList m_declarationErrors;
    QStringList m_information;
    // Whether apply() has written anything in this run.
    bool m_changed = false;
    // Whether the last survey stopped because a read failed, not at a refusal.
    mutable bool m_readFailed = false;
    // The claim while apply() holds it.
    VSetupLock* m_lock = nullptr;
    // The version the routine running now produces.
    int m_routineVersion = 0;
};

#endif
