/*
 * Brings a database to the tables, columns, default rows, views and version that a module
 * declares. The declaration is made lazily by scheme() and checked without a server by
 * checkDeclaration(). survey() then compares it with the database and collects the differences in
 * a Work value, which status(), updateReport() and apply() share. apply() checks the login's
 * rights before it writes, takes the set-up lock, surveys again under that lock and hands what is
 * left to carryOut(). Failures become user text in failureText() and its relatives, which depend
 * on m_changed to say whether something was already done.
 */
#include "vsqlinit.h"

#include "vfixedrows.h"
#include "vsetuplock.h"
#include "vsqlinit_p.h"
#include "vsqldatabase.h"
#include "vservererror.h"
#include "vserverlock.h"
#include "vtransactionscope.h"
#include "vunsurecommit.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QThread>

#include <memory>

#include <algorithm>

namespace VSqlInitShared {
const char VersionTable[] = "dbmoduleversions";
}
using namespace VSqlInitShared;

namespace {

// Zero means that the constants of VSqlInit apply; a positive number of seconds replaces them.
// They are atomic because a set-up may run on a thread other than the one that sets them.
QAtomicInt catalogueWaitForTesting;
QAtomicInt othersWaitForTesting;

int catalogueWait()
{
    const int set = catalogueWaitForTesting.loadRelaxed();
    return set > 0 ? set : VSqlInit::catalogueLockWait;
}

int othersWait()
{
    const int set = othersWaitForTesting.loadRelaxed();
    return set > 0 ? set : VSqlInit::othersLockWait;
}

// The presets the user replaced on the database page, one line of values each.
QSet<QString>& supersededPresets()
{
    // There is no lock around this set. With an application object present, both methods that use
    // it return first when they are called off the application's thread.
    static QSet<QString> presets;
    return presets;
}

}

namespace VSqlInitShared {

// Quotes an identifier for a statement, since names cannot be bound as values. A backquote within
// the name is doubled: a`b becomes `a``b`.
QString bq(const QString& identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + s + QLatin1Char('`');
}

// For statements that return nothing of interest. dbError and failure are written only when the
// statement fails, so on success they keep what an earlier call left there.
bool run(QSqlDatabase& db, const QString& sql, QString& dbError, QSqlError* failure)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    dbError = q.lastError().text();
    if (failure)
        *failure = q.lastError();
    return false;
}

// Values are bound by position, so their order must be that of the question marks. When prepare()
// fails, nothing is bound or run and its error is the one reported. After success the caller still
// has to call next() to reach the first row.
bool runBound(QSqlQuery& q, const QString& sql, const QVariantList& values, QString& dbError, QSqlError* failure)
{
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant& v : values)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (ok)
        return true;
    dbError = q.lastError().text();
    if (failure)
        *failure = q.lastError();
    return false;
}

// Case is ignored because, depending on its settings, a server may report a table under another
// case than the one it was declared with.
bool containsName(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

// Makes sure that a caller has an error with something to tell. The error met comes first, then
// the last one of the connection if it is still open. When both are blank, an error with the code
// CR_SERVER_GONE_ERROR is made up, so that causeOf() has a code to go by.
QSqlError failureOf(const QSqlError& met, const QSqlDatabase& db)
{
    if (met.type() != QSqlError::NoError && !met.text().trimmed().isEmpty())
        return met;
    const QSqlError last = db.lastError();
    if (db.isOpen() && last.type() != QSqlError::NoError && !last.text().trimmed().isEmpty())
        return last;
    return QSqlError(QString(), QString(), QSqlError::ConnectionError,
                     QString::number(VServerError::CR_SERVER_GONE_ERROR));
}

}

// Reads all tables and columns in one statement, so that later questions need no further round
// trip. The left join keeps a table for which no column is listed, and the type condition leaves
// views out. The entries are keyed by lower-case table name, while present.tables keeps the
// server's spelling.
bool VSqlInit::readPresent(QSqlDatabase& db, Present& present, QSqlError& failure)
{
    present = Present();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT t.TABLE_NAME, c.COLUMN_NAME FROM information_schema.TABLES t "
                               "LEFT JOIN information_schema.COLUMNS c ON c.TABLE_SCHEMA = t.TABLE_SCHEMA "
                               "AND c.TABLE_NAME = t.TABLE_NAME "
                               "WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_TYPE = 'BASE TABLE'"))) {
        failure = failureOf(q.lastError(), db);
        return false;
    }
    while (q.next()) {
        const QString table = q.value(0).toString();
        // Indexing creates the entry on first sight, and its list is still empty then. That is how
        // a table with several columns, and so several rows here, gets into present.tables once.
        QStringList& columns = present.columns[table.toLower()];
        if (columns.isEmpty())
            present.tables.append(table);
        if (!q.isNull(1))
            columns.append(q.value(1).toString());
    }
    return true;
}

namespace {

// All values go into one arg() call, so a module name that happens to contain %2 is not replaced a
// second time.
QString newerRefusal(const QString& module, int stored, int known)
{
    return VSqlInit::tr("The database holds version %2 of the module %1, but this program knows only version %3. Please install a newer program.")
        .arg(module, QString::number(stored), QString::number(known));
}

// Who holds a claim since when, as " (…, since …)"; an older program's
// claim names nobody.
QString holderText(const VSetupLock::Holder& holder)
{
    return holder.holder.isEmpty()
        ? QString()
        : VSqlInit::tr(" (%1, since %2)").arg(holder.holder, VSetupLock::sinceText(holder.since));
}

}

namespace VSqlInitShared {

// The unique key on module is needed by storeVersion(): its insert relies on a duplicate key to
// turn into an update. IF NOT EXISTS lets the statement succeed when another program was faster.
QString versionTableStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS `%1` (\n"
                          "  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,\n"
                          "  `module` VARCHAR(64) NOT NULL,\n"
                          "  `name` VARCHAR(120) NULL,\n"
                          "  `version` INT UNSIGNED NOT NULL,\n"
                          "  PRIMARY KEY (`id`),\n"
                          "  UNIQUE KEY `idx_module` (`module`)\n"
                          ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci")
        .arg(QLatin1String(VersionTable));
}

// Picks the default rows whose id the declaration itself sets. A declared row starts with the id
// and goes on with the first field: {"3", "red"} gives id 3 with the key red, while {"", "red"}
// leaves the number to the server and is not listed. Tables of other modules and tables without an
// id or a field give none.
QList<VFixedRows::Row> fixedRows(const VSqlTable* table)
{
    QList<VFixedRows::Row> out;
    if (!table->isPrefixed() || !table->hasId() || table->fields().isEmpty())
        return out;
    for (const QStringList& row : table->values()) {
        bool ok = false;
        const qulonglong id = row.value(0).toULongLong(&ok);
        if (ok && id > 0)
            out.append({ id, row.value(1) });
    }
    return out;
}

// Compares a table's fixed rows with what it holds and leaves the decision to VFixedRows::plan().
// The table must have at least one fixed row, since their ids fill the IN list below. With lock
// set the rows are read FOR UPDATE, which holds them only as long as a transaction is open.
bool readFixedRows(QSqlDatabase& db, const VSqlTable* table, bool lock, References& referring, VFixedRows::Plan& plan,
                   QSqlError& failure)
{
    const QList<VFixedRows::Row> fixed = fixedRows(table);
    QString ignored;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT `id`, %1 FROM %2%3")
                    .arg(bq(table->fields().first()->name()), bq(table->name()),
                         lock ? QStringLiteral(" FOR UPDATE") : QString()))) {
        failure = failureOf(q.lastError(), db);
        return false;
    }
    QMap<qulonglong, QString> present;
    while (q.next())
        present.insert(q.value(0).toULongLong(), q.value(1).toString());
    // The foreign keys are asked of the server and not taken from the declaration, so tables of
    // other modules that refer to this one are found too.
    if (!runBound(q, QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE "
                                    "WHERE TABLE_SCHEMA = DATABASE() AND REFERENCED_TABLE_SCHEMA = DATABASE() "
                                    "AND REFERENCED_TABLE_NAME = ? AND REFERENCED_COLUMN_NAME = 'id'"),
                  { table->name() }, ignored, &failure)) {
        failure = failureOf(failure, db);
        return false;
    }
    referring.clear();
    while (q.next())
        referring.append(qMakePair(q.value(0).toString(), q.value(1).toString()));

    // Of the ids the other rows refer to, those of fixed rows and those no
    // row holds: the plan needs no others.
    QStringList ids;
    for (const VFixedRows::Row& row : fixed)
        ids.append(QString::number(row.id));
    QList<VFixedRows::Reference> references;
    for (const auto& reference : qAsConst(referring)) {
        const QString column = bq(reference.second);
        QSqlQuery r(db);
        // With the fixed ids 1 and 2, a table here that holds 1, 2 and 5, and references to 2, 5
        // and 9, this yields 2 because it is fixed and 9 because no row has it. The 5 is an
        // ordinary row and stays out, as do NULLs.
        if (!r.exec(QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IN (%3) OR (%1 IS NOT NULL AND %1 NOT IN "
                                   "(SELECT `id` FROM %4))")
                        .arg(column, bq(reference.first), ids.join(QLatin1Char(',')), bq(table->name())))) {
            failure = failureOf(r.lastError(), db);
            return false;
        }
        VFixedRows::Reference found{ reference.first, reference.second, {} };
        while (r.next())
            found.ids.insert(r.value(0).toULongLong());
        references.append(found);
    }
    plan = VFixedRows::plan(fixed, present, references);
    return true;
}

// Turns the two outcomes that need a person into a text. For the others the result is empty, which
// callers read as permission to go on.
QString planRefusal(const VSqlTable* table, const VFixedRows::Plan& plan)
{
    if (plan.outcome == VFixedRows::Plan::Ambiguous)
        return VSqlInit::tr("The table %1 holds the row \"%2\" under the id %3, where this program keeps \"%4\", "
                            "and rows of %5 refer to it. Nobody can tell which of the two they mean: please "
                            "correct the table %1 and the rows of %5 that refer to the id %3 by hand, so that "
                            "the id %3 holds \"%4\".")
            .arg(table->name(), plan.holds, QString::number(plan.row.id), plan.row.key, plan.table);
    if (plan.outcome == VFixedRows::Plan::Dangling) {
        QStringList ids;
        for (qulonglong id : plan.ids)
            ids.append(QString::number(id));
        return VSqlInit::tr("Rows of the table %1 refer to ids of the table %3 that no row of it holds (%2): an "
                            "earlier repair of %3 was cut off half-way. Nobody can tell which rows of %3 they mean: "
                            "please correct these rows of %1 by hand, so that each refers to a row of %3 that is there.")
            .arg(plan.table, ids.join(QLatin1String(", ")), table->name());
    }
    return QString();
}

}

VSqlInit::VSqlInit(QObject* parent, const QString& user, const QString& host, const QString& database,
                   const QString& driver, const QString& password)
    : VObject(parent), m_user(user), m_host(host), m_database(database), m_driver(driver), m_password(password)
{
}

// The tables were created by addTable() and belong to this object, so pointers from tables() are
// valid only as long as it lives.
VSqlInit::~VSqlInit()
{
    qDeleteAll(m_tables);
}

// Runs scheme() once, at the first question that needs the declaration. Public methods that use
// tables, views or versions must call this first, because before it the lists are empty and the
// version is not set.
void VSqlInit::declare() const
{
    if (m_declared)
        return;
    // Set first: scheme() may ask for label() or tables() itself.
    m_declared = true;
    const_cast<VSqlInit*>(this)->scheme();
}

// Has to come before prefixed tables and views in scheme(), since their full names are built from
// the prefix at the moment they are added.
void VSqlInit::setup(const QString& prefix, const QString& displayName, int version)
{
    m_setupDone = true;
    m_prefix = prefix;
    m_displayName = displayName;
    m_version = version;
}

QString VSqlInit::label() const
{
    declare();
    return m_prefix;
}

QString VSqlInit::displayName() const
{
    declare();
    return m_displayName;
}

int VSqlInit::version() const
{
    declare();
    return m_version;
}

// Gives the name for messages, with the prefix standing in when no display name was set. It does
// not declare by itself, so it relies on the entry point having done so.
QString VSqlInit::moduleName() const
{
    return m_displayName.isEmpty() ? m_prefix : m_displayName;
}

// With the prefix shop, the table item gets the full name shop_item. An unprefixed table keeps its
// name and counts as another module's: it is never created here, only given rows. A wrong order of
// calls is noted and not reported at once, as this method has no way to fail; checkDeclaration()
// brings it up later.
VSqlTable* VSqlInit::addTable(const QString& name, bool withId, bool prefixed)
{
    if (prefixed && !m_setupDone)
        m_declarationErrors.append(tr("table %1 is declared before setup").arg(name));
    const QString full = prefixed ? m_prefix + QLatin1Char('_') + name : name;
    VSqlTable* t = new VSqlTable(name, full, withId, prefixed);
    m_tables.append(t);
    return t;
}

// Views are named like tables. Their position in m_views matters afterwards, because a Work value
// refers to them by index.
void VSqlInit::addView(const QString& name, const QString& select, bool prefixed)
{
    if (prefixed && !m_setupDone)
        m_declarationErrors.append(tr("view %1 is declared before setup").arg(name));
    View v;
    v.name = prefixed ? m_prefix + QLatin1Char('_') + name : name;
    v.select = select;
    m_views.append(v);
}

// The version is the one the routine produces, not the one it starts from. The rights are what its
// statements need, and checkRights() demands them on the whole database since it cannot know which
// tables the routine touches.
void VSqlInit::addUpdateRoutine(int version, UpdateRoutine routine, VSqlGrants::Rights rights)
{
    m_routines.append({ version, routine, rights });
}

// Keeps the line for a later information() and also emits it, so that a listener can show progress
// while the set-up runs.
void VSqlInit::addInformation(const QString& line)
{
    m_information.append(line);
    emit informationAdded(line);
}

QStringList VSqlInit::information() const
{
    return m_information;
}

// Prefers the name the default connection really uses. The preset is the answer only while no such
// connection exists.
QString VSqlInit::databaseName() const
{
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);
    if (QSqlDatabase::contains(name))
        return VSqlDatabase::database(name).databaseName();
    return m_database;
}

QList<VSqlTable*> VSqlInit::tables() const
{
    declare();
    return m_tables;
}

// These give the values passed to the constructor, any of which may be empty. What the connection
// uses can differ: databaseName() asks for that.
QString VSqlInit::user() const { return m_user; }
QString VSqlInit::host() const { return m_host; }
QString VSqlInit::database() const { return m_database; }
QString VSqlInit::driver() const { return m_driver; }
QString VSqlInit::password() const { return m_password; }

// Lays the presets over the default connection, value by value. It does nothing when no preset was
// given, and nothing when the result would equal what is already configured.
void VSqlInit::applyConnectionValues()
{
    if (m_user.isEmpty() && m_host.isEmpty() && m_database.isEmpty() && m_driver.isEmpty() && m_password.isEmpty())
        return;
    // The default connection is configured on its own thread only; a schema
    // applied on another one uses that thread's copy of it as it is.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    // A command line's wrong password must not replace the one the user
    // typed since.
    if (supersededPresets().contains(presetLine()))
        return;
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);
    const bool exists = QSqlDatabase::contains(name);
    // The false reads the stored values without opening the connection. When there is none, an
    // empty handle supplies empty values.
    const QSqlDatabase current = exists ? QSqlDatabase::database(name, false) : QSqlDatabase();
    // An empty preset means "keep what is there". With the host preset to db1 and the rest empty,
    // only the host changes.
    auto pick = [](const QString& preset, const QString& now) { return preset.isEmpty() ? now : preset; };
    const QString driver = pick(m_driver, exists ? current.driverName() : QStringLiteral("QMYSQL"));
    const QString host = pick(m_host, current.hostName());
    const QString database = pick(m_database, current.databaseName());
    const QString user = pick(m_user, current.userName());
    const QString password = pick(m_password, current.password());
    // Configuring closes an open connection, so it must not happen when no value differs: each
    // call of connectDefault() comes through here.
    if (exists && driver == current.driverName() && host == current.hostName()
        && database == current.databaseName() && user == current.userName()
        && password == current.password())
        return;
    // The presets hold no port and no connect options, so these are carried over from the existing
    // connection. For a new one the port is -1, Qt's value for "not set".
    VSqlDatabase::configureDefaultConnection(driver, host, exists ? current.port() : -1, database, user,
                                             password, exists ? current.connectOptions() : QString());
}

// Marks this object's combination of presets as replaced. The mark is kept per combination and for
// the whole program, so another VSqlInit built with the same values leaves the connection alone
// too.
void VSqlInit::supersedeConnectionValues()
{
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    if (!(m_user.isEmpty() && m_host.isEmpty() && m_database.isEmpty() && m_driver.isEmpty() && m_password.isEmpty()))
        supersededPresets().insert(presetLine());
}

QString VSqlInit::presetLine() const
{
    // The null character keeps the parts apart: the user "ab" with the host "c" must not give the
    // same line as "a" with "bc".
    return QStringList{ m_user, m_host, m_database, m_driver, m_password }.join(QChar(0));
}

// Finds mistakes in the declaration without asking a server. It gathers all problems before it
// returns, so that one run shows the whole list, and error is set only when there is one.
bool VSqlInit::checkDeclaration(QString& error) const
{
    QStringList problems = m_declarationErrors;
    if (!m_setupDone || m_prefix.isEmpty() || m_version < 1)
        problems.append(tr("the module has no setup with a prefix and a version of at least 1"));

    QSet<QString> names;
    // The index is needed as well as the table, because the foreign key check below compares
    // positions in the order of declaration.
    for (int ti = 0; ti < m_tables.size(); ++ti) {
        const VSqlTable* t = m_tables.at(ti);
        const QString key = t->name().toLower();
        if (names.contains(key))
            problems.append(tr("table %1 is declared twice").arg(t->name()));
        names.insert(key);
        // The version table and the lock table are made by the set-up itself, so a module that
        // declared one of them would compete with it.
        if (key == QLatin1String(VersionTable) || key == VSetupLock::tableName())
            problems.append(tr("the table %1 belongs to the schema service").arg(t->name()));
        problems += t->check();

        // Either the server numbers a table's default rows or the declaration does.
        QSet<QString> ids;
        int numbered = 0;
        for (const QStringList& row : t->values()) {
            const QString id = row.value(0);
            if (id.isEmpty())
                continue;
            ++numbered;
            bool ok = false;
            // Rejects "0", "x" and a second "4" alike. An empty id never gets here; it was skipped
            // as one the server is to assign.
            if (id.toULongLong(&ok) == 0 || !ok || ids.contains(id))
                problems.append(tr("the default row id %1 of table %2 is not a distinct positive number").arg(id, t->name()));
            ids.insert(id);
        }
        // Three rows of which two have an id are refused, as a number the server gives the third
        // could be one the declaration needs.
        if (numbered > 0 && numbered < t->values().size())
            problems.append(tr("table %1 declares ids for some of its default rows only").arg(t->name()));

        for (const VSqlTable::ForeignKey& k : t->foreignKeys()) {
            int pos = -1;
            if (k.target) {
                // A target given by pointer must be one of this module's tables. A pointer that is
                // not in the list ends the check of this key, as there is no table to look at
                // further.
                pos = m_tables.indexOf(k.target);
                if (pos < 0) {
                    problems.append(tr("the foreign key %1 refers to a table that is not declared in this module").arg(k.name));
                    continue;
                }
            } else {
                // Named by text: a table of this module when declared here, else
                // another module's table that must exist already.
                for (int i = 0; i < m_tables.size(); ++i) {
                    if (m_tables.at(i)->name().compare(k.targetTable, Qt::CaseInsensitive) == 0)
                        pos = i;
                }
                // The name is not declared here, so nothing can be said about its columns without
                // a server.
                if (pos < 0)
                    continue;
            }
            const VSqlTable* target = m_tables.at(pos);
            // Tables are created in the order of declaration, so the target has to come first. A
            // key to its own table has pos equal to ti and passes. An unprefixed target passes as
            // well, since this module does not create it.
            if (target->isPrefixed() && pos > ti)
                problems.append(tr("the foreign key %1 refers to table %2, which is declared after it").arg(k.name, target->name()));
            // The id column is not in the field list, so it is looked for through hasId() and any
            // other column through field().
            const bool idColumn = k.targetColumn.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0;
            if ((idColumn && !target->hasId()) || (!idColumn && !target->field(k.targetColumn)))
                problems.append(tr("the foreign key %1 refers to the missing column %2.%3").arg(k.name, target->name(), k.targetColumn));
        }
    }

    // Views and tables share one space of names in a database, so views are checked against the
    // same set that the tables filled.
    for (const View& v : m_views) {
        const QString key = v.name.toLower();
        if (v.name.isEmpty() || v.select.trimmed().isEmpty())
            problems.append(tr("a view has no name or no statement"));
        else if (names.contains(key))
            problems.append(tr("view %1 is declared twice or has the name of a table").arg(v.name));
        else if (v.name.size() > 64)
            problems.append(tr("the name %1 is longer than %2 characters").arg(v.name).arg(64));
        names.insert(key);
    }

    QSet<int> versions;
    for (const Routine& r : m_routines) {
        if (!r.routine)
            problems.append(tr("the update routine for version %1 is null").arg(r.version));
        // Version 1 comes about by creating the tables, so the first routine can produce version
        // 2. For a module at version 4 the versions 2, 3 and 4 are allowed.
        if (r.version < 2 || r.version > m_version)
            problems.append(tr("the update routine for version %1 lies outside versions 2 to %2").arg(r.version).arg(m_version));
        if (versions.contains(r.version))
            problems.append(tr("two update routines produce version %1").arg(r.version));
        versions.insert(r.version);
    }

    if (problems.isEmpty())
        return true;
    error = tr("declaration error: %1").arg(problems.join(QLatin1String("; ")));
    return false;
}

// Asks for the mode of this session, which is the one that applies to the statements that follow
// on it. The flags are compared one by one as whole words and without regard to case.
bool VSqlInit::checkSqlMode(QSqlDatabase& db, QString& error) const
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT @@SESSION.sql_mode")) || !q.next()) {
        error = readFailureText(tr("Could not read the settings of the database server"), q.lastError(), db);
        return false;
    }
    const QString mode = q.value(0).toString();
    const QStringList flags = mode.split(QLatin1Char(','));
    // The schema's "not set" dates are zero dates.
    if (flags.contains(QLatin1String("NO_ZERO_DATE"), Qt::CaseInsensitive)
        || flags.contains(QLatin1String("NO_ZERO_IN_DATE"), Qt::CaseInsensitive)) {
        error = tr("The database server forbids zero dates (sql_mode %1). Remove NO_ZERO_DATE and NO_ZERO_IN_DATE from its configuration.").arg(mode);
        return false;
    }
    return true;
}

// Hands out the default connection, open. `opened` tells whether this call opened it, and a caller
// closes it only then, so that a connection in use elsewhere stays open. `unknownDatabase` marks
// the one failure that is not final: the server answered, but the named database does not exist.
// db is then still a valid handle from which the name can be read.
bool VSqlInit::connectDefault(QSqlDatabase& db, bool& opened, bool& unknownDatabase, QString& error)
{
    opened = false;
    unknownDatabase = false;
    applyConnectionValues();
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);
    if (!QSqlDatabase::contains(name)) {
        error = tr("Could not connect to the database:\n%1").arg(tr("No database connection is set up."));
        return false;
    }
    db = VSqlDatabase::database(name);
    if (db.isOpen())
        return true;
    if (VSqlDatabase::openConnection(db)) {
        opened = true;
        return true;
    }
    // The error is copied before anything else uses the connection, since a later step on it could
    // replace it.
    const QSqlError openError = db.lastError();
    unknownDatabase = VServerError::is(openError, VServerError::ER_BAD_DB_ERROR) && !db.databaseName().isEmpty();
    error = connectFailureText(db, db.databaseName(), openError);
    return false;
}

// Runs `read` on a short-lived copy of the connection that selects no database, for the time when
// the database does not exist yet. The object's address in the name keeps two VSqlInit objects
// from sharing a copy. The result is that of `read`, which sets its own error; only a failed
// connect is reported here.
bool VSqlInit::onServer(const QSqlDatabase& db, const std::function<bool(QSqlDatabase&)>& read, QString& error) const
{
    const QString helper = QStringLiteral("VSqlInit-server-%1").arg(quintptr(this));
    bool done = false;
    {
        // The inner block makes this handle go away before removeDatabase(), because Qt warns
        // about a connection that is still in use when it is removed.
        QSqlDatabase server = QSqlDatabase::cloneDatabase(db, helper);
        server.setDatabaseName(QString());
        if (!VSqlDatabase::openConnection(server))
            error = connectFailureText(server, db.databaseName(), server.lastError());
        else
            done = read(server);
        server.close();
    }
    QSqlDatabase::removeDatabase(helper);
    return done;
}

// Two connections take part: the database is made through the helper without a database name, and
// db, whose first open failed, is then opened on it.
bool VSqlInit::createDatabase(QSqlDatabase& db, bool& opened, QString& error)
{
    addInformation(tr("Creating database %1").arg(db.databaseName()));
    const bool created = onServer(db, [&](QSqlDatabase& server) {
        QSqlError failure;
        QString dbError;
        // Another program may make it at the same moment.
        if (run(server, QStringLiteral("CREATE DATABASE IF NOT EXISTS %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci")
                            .arg(bq(db.databaseName())), dbError, &failure))
            return true;
        error = failureText(tr("Could not create the database %1").arg(db.databaseName()), failure, server);
        return false;
    }, error);
    if (!created)
        return false;
    // Set before the next step can fail, so that a failed open is not told as "Nothing was
    // changed" when the database is already there.
    m_changed = true;
    if (!VSqlDatabase::openConnection(db)) {
        error = connectFailureText(db, db.databaseName(), db.lastError());
        return false;
    }
    opened = true;
    return true;
}

// Gives the stored version if this program may change the database, 0 for a module not yet set up,
// and -1 with error otherwise. A newer stored version is refused here, before any comparison of
// tables.
int VSqlInit::versionToChange(QSqlDatabase& db, QString& error) const
{
    if (!checkSqlMode(db, error))
        return -1;
    const int stored = readVersion(db, error);
    if (stored < 0)
        return -1;
    if (stored > m_version) {
        error = newerRefusal(moduleName(), stored, m_version);
        return -1;
    }
    return stored;
}

// Looks for the version table first, so that a database without it counts as version 0 and not as
// a failed read. A table without a row for this module gives 0 as well; -1 is kept for questions
// the server did not answer.
int VSqlInit::readVersion(QSqlDatabase& db, QString& error) const
{
    QSqlQuery q(db);
    QString dbError;
    QSqlError failure;
    if (!runBound(q, QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES "
                                    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"),
                  { QString::fromLatin1(VersionTable) }, dbError, &failure)
        || !q.next()) {
        error = readFailureText(tr("Could not read the version of the module %1").arg(moduleName()), failure, db);
        return -1;
    }
    if (q.value(0).toInt() == 0)
        return 0;
    if (!runBound(q, QStringLiteral("SELECT `version` FROM `dbmoduleversions` WHERE `module` = ?"), { m_prefix },
                  dbError, &failure)) {
        error = readFailureText(tr("Could not read the version of the module %1").arg(moduleName()), failure, db);
        return -1;
    }
    return q.next() ? q.value(0).toInt() : 0;
}

// Writes the module's row. The display name is written along with the version, so a changed name
// reaches the database at the next store.
bool VSqlInit::storeVersion(QSqlDatabase& db, int version, QString& error) const
{
    QSqlQuery q(db);
    QString dbError;
    QSqlError failure;
    // An existing row is updated in place: the upsert would use up an
    // auto-increment value on every run.
    bool ok = runBound(q, QStringLiteral("SELECT COUNT(*) FROM `dbmoduleversions` WHERE `module` = ?"), { m_prefix },
                       dbError, &failure)
        && q.next();
    if (ok && q.value(0).toInt() > 0) {
        ok = runBound(q, QStringLiteral("UPDATE `dbmoduleversions` SET `name` = ?, `version` = ? WHERE `module` = ?"),
                      { m_displayName, version, m_prefix }, dbError, &failure);
    } else if (ok) {
        // Another session can add the row between the count and this insert. The unique key on
        // module then turns the insert into an update instead of an error.
        ok = runBound(q, QStringLiteral("INSERT INTO `dbmoduleversions` (`module`, `name`, `version`) VALUES (?, ?, ?) "
                                        "ON DUPLICATE KEY UPDATE `name` = VALUES(`name`), `version` = VALUES(`version`)"),
                      { m_prefix, m_displayName, version }, dbError, &failure);
    }
    if (ok)
        return true;
    error = failureText(tr("Could not store version %1 of the module %2").arg(QString::number(version), moduleName()),
                        failure, db);
    return false;
}

// Lists whole tables and single columns that are missing, in the order in which they have to be
// made. A missing table is one entry without a field, and its columns are not listed separately.
QList<VSqlInit::Change> VSqlInit::missingParts(const Present& present) const
{
    QList<Change> changes;
    for (VSqlTable* t : m_tables) {
        if (!t->isPrefixed())
            continue;
        if (!present.hasTable(t->name())) {
            changes.append({ t, nullptr, QString() });
            continue;
        }
        // Only missing columns are added; existing ones are left as they are.
        QString previous = t->hasId() ? QStringLiteral("id") : QString();
        for (const VSqlField* f : t->fields()) {
            if (!present.hasColumn(t->name(), f->name()))
                changes.append({ t, f, previous });
            // Moves on even when this column is missing too. For the fields a, b and c with b and
            // c missing, the entries are b after a and c after b, so they work only when carried
            // out in this order. An empty `previous` means that there is no column before it.
            previous = f->name();
        }
    }
    return changes;
}

// The same text serves the preview in workLines(), so a change of wording here shows there as
// well.
QString VSqlInit::changeText(const Change& change) const
{
    if (!change.field)
        return tr("Creating table %1").arg(change.table->name());
    return tr("Adding column %1.%2").arg(change.table->name(), change.field->name());
}

// Checks what this module needs from others: a table it only adds rows to must be there with each
// field named in the declaration. It is not repaired, since its own module is the one that knows
// its full form.
bool VSqlInit::checkRowOnlyTables(const Present& present, QString& error) const
{
    for (VSqlTable* t : m_tables) {
        if (t->isPrefixed())
            continue;
        if (!present.hasTable(t->name())) {
            error = tr("Table %1 of another module is missing").arg(t->name());
            return false;
        }
        for (const VSqlField* f : t->fields()) {
            if (!present.hasColumn(t->name(), f->name())) {
                error = tr("Column %1.%2 of another module is missing").arg(t->name(), f->name());
                return false;
            }
        }
    }
    return true;
}

// Decides whether a database is left untouched. The missing lock table or its columns are left out
// on purpose: they are needed only when there is something else to do under the lock.
bool VSqlInit::Work::empty() const
{
    return !databaseMissing && frameworkTables.isEmpty() && !markIndex && changes.isEmpty()
        && rowsAfterChanges.isEmpty() && repairs.isEmpty() && rows.isEmpty() && routines.isEmpty()
        && afterRoutines.isEmpty() && views.isEmpty() && !storeVersion;
}

// The counterpart of survey() for a database that does not exist, worked out from the declaration
// alone. The only thing that can fail is a table of another module, which cannot be in a database
// that is yet to be made. No rows are listed, as they come with the creation of their tables.
bool VSqlInit::surveyNewDatabase(Work& work, QString& error) const
{
    work = Work();
    work.databaseMissing = true;
    work.fresh = true;
    work.frameworkTables << QLatin1String(VersionTable) << VUnsureCommit::markTable();
    work.lockTable = true;
    for (VSqlTable* t : m_tables) {
        if (!t->isPrefixed()) {
            error = tr("Table %1 of another module is missing").arg(t->name());
            return false;
        }
        work.changes.append({ t, nullptr, QString() });
    }
    for (int i = 0; i < m_views.size(); ++i)
        work.views.append(i);
    work.storeVersion = true;
    return true;
}

// Collects the differences between declaration and database and writes nothing, so it can be run
// before the lock and again under it. It returns false both when something could not be read and
// when the database must not be changed; m_readFailed tells the two apart.
bool VSqlInit::survey(QSqlDatabase& db, Work& work, QString& error) const
{
    work = Work();
    // Reset here because readFailureText() only ever sets it. Without this, an earlier failure
    // would make a later refusal look like a failed read.
    m_readFailed = false;
    work.stored = versionToChange(db, error);
    if (work.stored < 0)
        return false;
    Present present;
    QSqlError failure;
    if (!readPresent(db, present, failure)) {
        error = readFailureText(tr("Could not read the tables of the database %1").arg(db.databaseName()), failure, db);
        return false;
    }
    const QStringList existing = present.tables;
    // `fresh` means that the version table is missing, so no module was set up here before.
    // checkRights() chooses its message by it.
    work.fresh = !containsName(existing, QLatin1String(VersionTable));
    if (work.fresh)
        work.frameworkTables.append(QLatin1String(VersionTable));
    if (!containsName(existing, VUnsureCommit::markTable())) {
        work.frameworkTables.append(VUnsureCommit::markTable());
    } else {
        bool indexed = true;
        QString unread;
        if (!VUnsureCommit::markTableIndexed(db, indexed, unread, &failure)) {
            error = readFailureText(tr("Could not read the indexes of the table %1").arg(VUnsureCommit::markTable()),
                                    failure, db);
            return false;
        }
        work.markIndex = !indexed;
    }
    // Either the lock table is missing as a whole or it may lack columns. The two flags are never
    // both set, since a new table is made with its columns.
    work.lockTable = !containsName(existing, VSetupLock::tableName());
    const QStringList claimColumns = VSetupLock::claimColumns();
    work.lockColumns = !work.lockTable
        && std::any_of(claimColumns.cbegin(), claimColumns.cend(),
                       [&](const QString& column) { return !present.hasColumn(VSetupLock::tableName(), column); });
    work.changes = missingParts(present);
    if (!checkRowOnlyTables(present, error))
        return false;

    // A created table gets every declared row; another is read by its first
    // declared column, once that is there.
    QSet<const VSqlTable*> created;
    for (const Change& change : qAsConst(work.changes)) {
        if (!change.field)
            created.insert(change.table);
    }
    for (VSqlTable* t : m_tables) {
        if (created.contains(t) || t->values().isEmpty())
            continue;
        // The first field identifies a default row. While that column is still to be added, the
        // rows cannot be looked up, so the table is put off until the changes are made.
        const VSqlField* key = t->fields().isEmpty() ? nullptr : t->fields().first();
        if (key && !present.hasColumn(t->name(), key->name())) {
            work.rowsAfterChanges.append(t);
            continue;
        }
        // Rows with declared ids are handled by a plan, since a row can be present under the wrong
        // id. The plan covers the table completely, hence the `continue` that skips the plain
        // search for missing rows.
        if (!fixedRows(t).isEmpty()) {
            Repair repair;
            repair.table = t;
            QSqlError failure;
            if (!readFixedRows(db, t, false, repair.references, repair.plan, failure)) {
                error = readFailureText(tr("Could not read the rows of %1").arg(t->name()), failure, db);
                return false;
            }
            const QString refusal = planRefusal(t, repair.plan);
            if (!refusal.isEmpty()) {
                error = refusal;
                return false;
            }
            if (repair.plan.outcome == VFixedRows::Plan::Repair)
                work.repairs.append(repair);
            continue;
        }
        bool missing = false;
        if (!missingDefaultRows(db, t, missing, error))
            return false;
        if (missing)
            work.rows.append(t);
    }

    // A stored version of 0 runs no routines: such a module gets its tables in their present form,
    // so there is nothing to convert.
    if (work.stored > 0 && work.stored < m_version) {
        for (const Routine& r : m_routines) {
            // With version 2 stored and version 5 declared, routines for 2, 3 and 5 leave 3 and 5
            // to run.
            if (r.version > work.stored && r.version <= m_version)
                work.routines.append(r);
        }
        // Routines may be declared in any order, but each one builds on the result of those below
        // it.
        std::stable_sort(work.routines.begin(), work.routines.end(),
                         [](const Routine& a, const Routine& b) { return a.version < b.version; });
    }
    // A routine can change tables in ways this survey cannot foresee, so the module's tables and
    // those with default rows are noted for another look once the routines are through. Without
    // routines the list stays empty.
    for (VSqlTable* t : m_tables) {
        if (!work.routines.isEmpty() && (t->isPrefixed() || !t->values().isEmpty()))
            work.afterRoutines.append(t);
    }

    // Views are made anew with the tables they read; a view that stands
    // while the module is as this version makes it is left as it is.
    QSqlQuery views(db);
    if (!views.exec(QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE()"))) {
        error = readFailureText(tr("Could not read the views of the database %1").arg(db.databaseName()),
                                views.lastError(), db);
        return false;
    }
    while (views.next())
        work.existingViews.append(views.value(0).toString());
    // Any change of a table, any routine and any difference in version leads to all views being
    // made again. Otherwise only those that are missing are listed.
    const bool remade = !work.changes.isEmpty() || !work.routines.isEmpty() || work.stored != m_version;
    for (int i = 0; i < m_views.size(); ++i) {
        if (remade || !containsName(work.existingViews, m_views.at(i).name))
            work.views.append(i);
    }
    work.storeVersion = work.stored != m_version;
    return true;
}

// Describes the work for the user. The framework's own tables, the index of the marks and the
// later looks at rows get no line here.
QStringList VSqlInit::workLines(const Work& work, const QString& database) const
{
    QStringList lines;
    if (work.databaseMissing)
        lines.append(tr("Creating database %1").arg(database));
    for (const Change& change : work.changes)
        lines.append(changeText(change));
    // In the order the apply takes the tables.
    for (VSqlTable* t : m_tables) {
        for (const Repair& repair : work.repairs) {
            if (repair.table == t)
                lines.append(tr("Repairing the rows of %1").arg(t->name()));
        }
        if (work.rows.contains(t))
            lines.append(tr("Adding the missing default rows of %1").arg(t->name()));
    }
    for (const Routine& r : work.routines)
        lines.append(tr("Running update to version %1").arg(r.version));
    for (int i : work.views)
        lines.append(tr("Creating view %1").arg(m_views.at(i).name));
    return lines;
}

// Compares what the planned steps need with what the login was granted, so that a missing right
// shows up before the first write. It can also change the plan: the optional index is taken out of
// `work` when the login may not make it.
bool VSqlInit::checkRights(QSqlDatabase& db, const QString& database, Work& work, QString& error) const
{
    VSqlGrants grants;
    QString unread;
    QSqlError failure;
    if (!VSqlGrants::read(db, grants, unread, &failure)) {
        // A connection that is gone or a server that is busy fails the next
        // step as well: told now, before anything is written.
        const QSqlError met = failureOf(failure, db);
        // Only a cause that causeOf() recognises stops the set-up at this point. Such a failure
        // goes through readFailureText(), so status() does not take it for a missing right.
        if (causeOf(met, db) != OtherCause) {
            error = readFailureText(tr("Could not read the rights of the login %1").arg(db.userName()), met, db);
            return false;
        }
        // The server then refuses a step itself, which is told in words too.
        qWarning("VSqlInit: the rights of the login are not known: %s", qPrintable(unread));
        return true;
    }
    using Rights = VSqlGrants::Rights;
    // What each step needs: on the database where the table is empty.
    QList<QPair<QString, Rights>> needs;
    if (work.databaseMissing)
        needs.append({ QString(), VSqlGrants::Create });
    for (const QString& table : qAsConst(work.frameworkTables))
        needs.append({ table, VSqlGrants::Create });
    for (const Change& change : qAsConst(work.changes)) {
        if (change.field)
            needs.append({ change.table->name(), VSqlGrants::Alter });
        else
            needs.append({ change.table->name(), change.table->values().isEmpty()
                                                     ? Rights(VSqlGrants::Create)
                                                     : VSqlGrants::Create | VSqlGrants::Insert });
    }
    // A table's rows looked at when their step comes: a repair of its fixed
    // rows, which moves the rows that refer to them too, or an insert.
    auto rowNeeds = [&](const VSqlTable* t) {
        if (t->values().isEmpty())
            return;
        // The number of rights depends on how the rows are kept. Rows without declared ids are
        // only looked up and added, whereas a repair of fixed ones also updates rows.
        if (fixedRows(t).isEmpty()) {
            needs.append({ t->name(), VSqlGrants::Select | VSqlGrants::Insert });
            return;
        }
        needs.append({ t->name(), VSqlGrants::Select | VSqlGrants::Insert | VSqlGrants::Update });
        for (const VSqlTable* other : m_tables) {
            for (const VSqlTable::ForeignKey& k : other->foreignKeys()) {
                // A key may name its target by pointer or by text, so both are compared. The
                // tables found this way hold references that have to follow when a fixed row gets
                // another id.
                if (k.target == t || k.targetTable.compare(t->name(), Qt::CaseInsensitive) == 0)
                    needs.append({ other->name(), VSqlGrants::Select | VSqlGrants::Update });
            }
        }
    };
    for (const VSqlTable* t : qAsConst(work.rowsAfterChanges))
        rowNeeds(t);
    for (const Repair& repair : qAsConst(work.repairs))
        rowNeeds(repair.table);
    for (const VSqlTable* t : qAsConst(work.rows))
        rowNeeds(t);
    for (const VSqlTable* t : qAsConst(work.afterRoutines)) {
        // After a routine a table may turn out to be missing or to lack a column, so both rights
        // are asked for in advance. Tables of other modules need only the rights for their rows.
        if (t->isPrefixed())
            needs.append({ t->name(), VSqlGrants::Create | VSqlGrants::Alter });
        rowNeeds(t);
    }
    // The empty name asks for the routine's rights on the whole database; a grant on single tables
    // does not satisfy it.
    for (const Routine& r : qAsConst(work.routines))
        needs.append({ QString(), r.rights });
    for (int i : qAsConst(work.views)) {
        const QString& name = m_views.at(i).name;
        // Replacing a view that exists needs the right to drop it as well.
        needs.append({ name, containsName(work.existingViews, name) ? VSqlGrants::CreateView | VSqlGrants::Drop
                                                                     : Rights(VSqlGrants::CreateView) });
    }
    if (work.storeVersion)
        needs.append({ QLatin1String(VersionTable), VSqlGrants::Select | VSqlGrants::Insert | VSqlGrants::Update });

    // All needed bits must be held, not just one. Holding Select and Insert (0x3) where Select and
    // Update (0x5) are needed leaves 0x1, which is not 0x5, so the step is not allowed.
    auto allowed = [&](const QPair<QString, Rights>& need) {
        const Rights held = need.first.isEmpty() ? grants.onDatabase(database) : grants.onTable(database, need.first);
        return (held & need.second) == need.second;
    };
    // The lock that every change is made under.
    QList<QPair<QString, Rights>> lock;
    if (work.lockTable)
        lock.append({ VSetupLock::tableName(), VSqlGrants::Create });
    if (work.lockColumns)
        lock.append({ VSetupLock::tableName(), VSqlGrants::Alter });
    // Asked for whatever else is planned, since the lock is taken, and its row read and written,
    // for any change.
    lock.append({ VSetupLock::tableName(), VSqlGrants::Select | VSqlGrants::Insert | VSqlGrants::Update });
    const QPair<QString, Rights> markIndex{ VUnsureCommit::markTable(), VSqlGrants::Alter };
    const bool lockAllowed = std::all_of(lock.cbegin(), lock.cend(), allowed);

    // The index of the marks only helps the stores: left out where the
    // login may not make it.
    if (work.markIndex && (!allowed(markIndex) || !lockAllowed))
        work.markIndex = false;
    // The copy leaves out the index to see whether anything essential is left. If the index was
    // the only work, the login passes with or without the right to make it.
    Work required = work;
    required.markIndex = false;
    if (required.empty())
        return true;
    // The lock counts like any other step: a login that could make all the changes but not take
    // the lock is refused too.
    if (lockAllowed && std::all_of(needs.cbegin(), needs.cend(), allowed))
        return true;
    if (work.fresh)
        error = tr("The database %1 must first be set up for this program by a login that is allowed to create it "
                   "and its tables; the login %2 is not, so nothing was changed.")
                    .arg(database, db.userName());
    else
        error = tr("The database %1 must first be updated to this version of the program by a login that is "
                   "allowed to change its tables; the login %2 is not, so nothing was changed.")
                    .arg(database, db.userName());
    return false;
}

// Finds out whether a declared default row is already there, and treats a row that the server
// would reject as a duplicate as present too. The answer is in `present`; the return value only
// says whether the server could be asked.
bool VSqlInit::rowPresent(QSqlDatabase& db, const VSqlTable* table, const QStringList& row, bool& present,
                          QString& error) const
{
    const QList<VSqlField*> fields = table->fields();
    // A declared row of a table with an id starts with that id, so the first field's value is at 1
    // instead of 0.
    const int offset = table->hasId() ? 1 : 0;
    const VSqlField* key = fields.isEmpty() ? nullptr : fields.first();
    const QString id = table->hasId() ? row.value(0) : QString();
    const QString value = row.value(offset);
    QSqlQuery q(db);
    QString dbError;
    bool ok;
    if (key) {
        // An empty value for a key that is not text is looked for as NULL, since in SQL no
        // comparison with = ever finds a NULL.
        if (value.isEmpty() && !key->isText()) {
            ok = q.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IS NULL").arg(bq(table->name()), bq(key->name())));
        } else {
            // BINARY compares the bytes, so "red" does not count as "Red". The table's collation
            // might hold the two equal.
            ok = runBound(q, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE BINARY %2 = ?")
                                 .arg(bq(table->name()), bq(key->name())), { value }, dbError);
        }
    } else if (!id.isEmpty()) {
        ok = runBound(q, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE `id` = ?").arg(bq(table->name())), { id }, dbError);
    } else {
        // With neither a field nor an id there is nothing to recognise the row by. It counts as
        // present, so that it is not added anew at each run.
        present = true;
        return true;
    }
    if (!ok || !q.next()) {
        error = readFailureText(tr("Could not read the rows of %1").arg(table->name()), q.lastError(), db);
        return false;
    }
    present = q.value(0).toLongLong() > 0;
    // A second look for a row that is equal only under the collation. When the table holds "red"
    // and "Red" is declared, a unique index on that column alone would refuse the insert, so the
    // row is taken as present. An index over several columns does not count, since the other
    // columns could still differ.
    if (present || !key || value.isEmpty())
        return true;
    // The server's unique key, not the declared one: a catalogue of an
    // earlier version may not have it yet, and takes a second row then.
    ok = runBound(q, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ? AND EXISTS (SELECT 1 FROM "
                                    "information_schema.STATISTICS s WHERE s.TABLE_SCHEMA = DATABASE() AND "
                                    "s.TABLE_NAME = ? AND s.NON_UNIQUE = 0 AND s.COLUMN_NAME = ? AND NOT EXISTS "
                                    "(SELECT 1 FROM information_schema.STATISTICS o WHERE o.TABLE_SCHEMA = "
                                    "s.TABLE_SCHEMA AND o.TABLE_NAME = s.TABLE_NAME AND o.INDEX_NAME = s.INDEX_NAME "
                                    "AND o.COLUMN_NAME <> s.COLUMN_NAME))")
                              .arg(bq(table->name()), bq(key->name())),
                  { value, table->name(), key->name() }, dbError);
    if (!ok || !q.next()) {
        error = readFailureText(tr("Could not read the rows of %1").arg(table->name()), q.lastError(), db);
        return false;
    }
    present = q.value(0).toLongLong() > 0;
    return true;
}

// One missing row is enough to know that the table needs work, so the search stops there. On
// false, `missing` is not an answer.
bool VSqlInit::missingDefaultRows(QSqlDatabase& db, VSqlTable* table, bool& missing, QString& error) const
{
    missing = false;
    for (const QStringList& row : table->values()) {
        bool present = true;
        if (!rowPresent(db, table, row, present, error))
            return false;
        if (!present) {
            missing = true;
            return true;
        }
    }
    return true;
}

// Lets status() notice fixed rows under wrong ids even when the version is right. A refusal is not
// a failure: the method then returns true with the text in `refusal`, and the remaining tables are
// not looked at. False is kept for what could not be read.
bool VSqlInit::misplacedFixedRows(QSqlDatabase& db, QList<VSqlTable*>& tables, QString& refusal, QString& error) const
{
    Present present;
    QSqlError failure;
    if (!readPresent(db, present, failure)) {
        error = readFailureText(tr("Could not read the tables of the database %1").arg(db.databaseName()), failure, db);
        return false;
    }
    for (VSqlTable* t : m_tables) {
        if (fixedRows(t).isEmpty() || !present.hasTable(t->name()))
            continue;
        References references;
        VFixedRows::Plan plan;
        if (!readFixedRows(db, t, false, references, plan, failure)) {
            error = readFailureText(tr("Could not read the rows of %1").arg(t->name()), failure, db);
            return false;
        }
        refusal = planRefusal(t, plan);
        if (!refusal.isEmpty())
            return true;
        if (plan.outcome == VFixedRows::Plan::Repair)
            tables.append(t);
    }
    return true;
}

// Tells how the database stands without changing it. The order of the answers matters: what could
// not be read comes first, then a refusal, and only then the comparison of versions, so that a
// broken connection is never shown as a new database.
VSqlInit::Status VSqlInit::status(QString* error)
{
    declare();
    QSqlDatabase db;
    bool opened = false;
    bool unknown = false;
    QString e;
    QString refusal;
    if (!connectDefault(db, opened, unknown, e)) {
        if (!unknown) {
            if (error)
                *error = e;
            return NotConnected;
        }
        // Nobody can use a database that is not there: one the login may
        // not create is refused as it stands.
        Work work;
        const QString database = db.databaseName();
        m_readFailed = false;
        // The `|| true` makes onServer() report only whether the server was reached; the verdict
        // on the rights is in `refusal`. When the survey or the connection fails, the condition is
        // false and the answer is New.
        if (surveyNewDatabase(work, e)
            && onServer(db, [&](QSqlDatabase& server) { return checkRights(server, database, work, refusal) || true; }, e)
            && !refusal.isEmpty()) {
            if (error)
                *error = refusal;
            // A refusal text can also come from a server that did not answer the question for the
            // grants, and m_readFailed tells that case.
            return m_readFailed ? NotConnected : Refused;
        }
        return New;
    }
    const int v = readVersion(db, e);
    if (v < 0) {
        if (opened)
            db.close();
        if (error)
            *error = e;
        return NotConnected;
    }
    QList<VSqlTable*> misplaced;
    bool read = true;
    if (v == 0) {
        // The same for a database without the framework's tables yet; one
        // that could not be read is not taken for new.
        Present present;
        QSqlError failure;
        Work work;
        if (!readPresent(db, present, failure)) {
            e = readFailureText(tr("Could not read the tables of the database %1").arg(db.databaseName()), failure, db);
            read = false;
        } else if (!present.hasTable(QLatin1String(VersionTable))) {
            // Another module's tables missing here are made by that module's
            // set-up first: only the rights refuse a database that is new.
            if (!survey(db, work, e)) {
                // The survey also fails when a table of another module is missing. That is not a
                // failed read, so the result remains New.
                read = !m_readFailed;
            } else if (!checkRights(db, db.databaseName(), work, e)) {
                if (m_readFailed)
                    read = false;
                else
                    refusal = e;
            }
        }
    } else if (v <= m_version) {
        // Not done for a stored version above this one, since a newer program may keep other rows
        // under these ids.
        read = misplacedFixedRows(db, misplaced, refusal, e);
    }
    // All reading is done by now. The connection is closed here once, instead of before each of
    // the returns below.
    if (opened)
        db.close();
    if (!read) {
        if (error)
            *error = e;
        return NotConnected;
    }
    if (!refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return Refused;
    }
    if (v == 0)
        return New;
    // Misplaced rows give Older even when the version numbers are equal, so that the caller sees
    // work for the set-up.
    if (v < m_version || !misplaced.isEmpty())
        return Older;
    if (v == m_version)
        return Current;
    if (error)
        *error = newerRefusal(moduleName(), v, m_version);
    return Newer;
}

// Gives -1 when the version could not be read and 0 when there is none, which includes a database
// that does not exist.
int VSqlInit::storedVersion()
{
    declare();
    QSqlDatabase db;
    bool opened = false;
    bool unknown = false;
    QString e;
    if (!connectDefault(db, opened, unknown, e))
        return unknown ? 0 : -1;
    const int v = readVersion(db, e);
    if (opened)
        db.close();
    return v;
}

// Previews what apply() would do, with the same survey and the same check of rights but without
// the lock and without writing. True with no lines means that there is nothing to report; after a
// failure the list is empty and error holds the reason.
bool VSqlInit::updateReport(QStringList& lines, QString& error)
{
    lines.clear();
    declare();
    if (!checkDeclaration(error))
        return false;

    QSqlDatabase db;
    bool opened = false;
    bool unknown = false;
    Work work;
    if (!connectDefault(db, opened, unknown, error)) {
        if (!unknown)
            return false;
        // apply() makes the database first; everything of the module is new.
        const QString database = db.databaseName();
        // As the database cannot be opened, the server's mode and the login's rights are asked
        // through the helper connection.
        if (!surveyNewDatabase(work, error)
            || !onServer(db, [&](QSqlDatabase& server) {
                   return checkSqlMode(server, error) && checkRights(server, database, work, error);
               }, error))
            return false;
        lines = workLines(work, database);
        return true;
    }
    const bool read = survey(db, work, error) && checkRights(db, db.databaseName(), work, error);
    if (read)
        lines = workLines(work, db.databaseName());
    if (opened)
        db.close();
    return read;
}

// Carries out the set-up in a fixed order: the declaration, the connection, a survey with the
// check of rights, the lock, a second survey and then the work. A refusal in the first survey
// comes before any write. From the lock on, failures leave through fail(), which gives up the
// claim first and the connection after it.
bool VSqlInit::apply(QString& error)
{
    declare();
    if (!checkDeclaration(error))
        return false;
    // Starts anew for each run, as the messages of this run must not speak of steps made by an
    // earlier one.
    m_changed = false;

    QSqlDatabase db;
    bool opened = false;
    bool unknown = false;
    const bool connected = connectDefault(db, opened, unknown, error);
    if (!connected && !unknown)
        return false;
    const QString database = db.databaseName();
    std::unique_ptr<VSetupLock> lock;
    // m_lock only points to the object that `lock` owns. Declared after `lock`, this guard runs
    // before it when the method is left, so the pointer does not outlast the lock.
    const auto forgetLock = qScopeGuard([&] { m_lock = nullptr; });
    auto fail = [&]() {
        m_lock = nullptr;
        // Released before the connection closes, so that the next program
        // need not wait for the claim to lapse.
        lock.reset();
        if (opened)
            db.close();
        return false;
    };
    // Nothing may be written before these checks.
    Work work;
    if (!connected) {
        // These checks run before createDatabase(), so a login without the rights does not leave
        // an empty database behind. A plain return is enough, since neither the connection nor the
        // lock is held yet.
        if (!surveyNewDatabase(work, error)
            || !onServer(db, [&](QSqlDatabase& server) {
                   return checkSqlMode(server, error) && checkRights(server, database, work, error);
               }, error))
            return false;
        if (!createDatabase(db, opened, error))
            return fail();
    } else {
        if (!survey(db, work, error) || !checkRights(db, database, work, error))
            return fail();
        // A database as this version makes it is left alone: a login that
        // may only work with rows passes.
        if (work.empty()) {
            if (opened)
                db.close();
            return true;
        }
    }

    // Lives until the method returns, so it covers the lock as well as the work. It gets the same
    // number of seconds that causeText() tells the user for a lock wait.
    VBoundedWaits waits(db, othersWait());
    QString dbError;
    QSqlError failure;
    // The lock is a row in a table, so that table has to be complete before the lock can be taken.
    // This step and the next are therefore the ones that run without it.
    if (work.lockTable && !run(db, VSetupLock::createTableStatement(), dbError, &failure)) {
        error = failureText(tr("Could not create table %1").arg(VSetupLock::tableName()), failure, db);
        return fail();
    }
    if (work.lockColumns && !run(db, VSetupLock::addColumnsStatement(), dbError, &failure)) {
        error = failureText(tr("Could not add the columns of the set-up's lock to the table %1")
                                .arg(VSetupLock::tableName()),
                            failure, db);
        return fail();
    }
    lock.reset(new VSetupLock(db));
    // The callback is given the program that holds the lock, and its line tells the user why
    // nothing seems to happen and how long that can last.
    const VSetupLock::Result locked = lock->take(catalogueWait(), [&](const VSetupLock::Holder& holder) {
        addInformation(tr("Another program (%2) has been setting up or updating the database %1 since %3; waiting "
                          "for it to finish, for at most %4 seconds.")
                           .arg(database, holder.holder, VSetupLock::sinceText(holder.since))
                           .arg(catalogueWait()));
    });
    if (locked == VSetupLock::Busy) {
        // A failed read of the version must not hide the real message, so its text is thrown away
        // and the sentence about the version is left out.
        QString ignored;
        const int stored = readVersion(db, ignored);
        const VSetupLock::Holder holder = lock->lastHolder();
        const QString at = stored > 0 ? tr("The database stands at version %1 of the module %2.")
                                            .arg(QString::number(stored), moduleName())
                         : stored == 0 ? tr("The module %1 is not set up in it yet.").arg(moduleName())
                                       : QString();
        error = tr("The database %1 is being set up or updated by another program%2, which has not finished within "
                   "%3 seconds. %4 Nothing was changed; please try again once it has finished.")
                    .arg(database, holderText(holder))
                    .arg(catalogueWait())
                    .arg(at);
        return fail();
    }
    if (locked == VSetupLock::Failed) {
        error = failureText(tr("Could not lock the database %1 for the set-up").arg(database), lock->failure(), db);
        return fail();
    }
    // From here on confirmClaim() and finishRoutine() find the lock; without it they let
    // everything pass.
    m_lock = lock.get();

    // Another program may have done some or all of it meanwhile: what it
    // did is found done.
    Work now;
    if (!survey(db, now, error) || !checkRights(db, database, now, error))
        return fail();
    if (now.empty()) {
        // Not said when this run made the database itself, because then it did contribute
        // something.
        if (!m_changed)
            addInformation(tr("Another program has brought the database up to date meanwhile."));
    } else if (!carryOut(db, now, error)) {
        return fail();
    }
    // Given up while the connection is still open, in the same order as in fail().
    lock.reset();
    if (opened)
        db.close();
    return true;
}

// Reads the claim without taking it. An empty claim with true means that nobody holds a live one,
// which covers a claim that has lapsed; false means that it could not be read.
bool VSqlInit::readClaim(QSqlDatabase& db, Claim& claim)
{
    claim = Claim();
    VSetupLock::Holder holder;
    QSqlError failure;
    if (!VSetupLock::read(db, holder, failure))
        return false;
    if (holder.live) {
        claim.holder = holder.holder;
        claim.since = holder.since;
    }
    return true;
}

// To be called before a step that writes, as a program that was silent for too long may have lost
// its claim to another. Without a lock there is nothing to lose and the answer is true, so code
// that runs outside apply() can call it too.
bool VSqlInit::confirmClaim(QSqlDatabase& db, QString& error)
{
    if (!m_lock)
        return true;
    bool lost = false;
    QSqlError failure;
    if (m_lock->confirm(db, lost, failure))
        return true;
    if (lost)
        error = takenOverText(db);
    else
        error = failureText(tr("Could not confirm that this program still sets up the database %1")
                                .arg(db.databaseName()),
                            failure, db);
    return false;
}

// Ends an update routine by storing the version it produces. The claim is confirmed first, so that
// a program that was replaced does not write a version over the other's work. Outside a running
// routine, when m_routineVersion is 0, it does nothing.
bool VSqlInit::finishRoutine(QSqlDatabase& db, QString& error)
{
    if (!m_lock || m_routineVersion == 0)
        return true;
    return confirmClaim(db, error) && storeVersion(db, m_routineVersion, error);
}

// Runs a routine's changes and the store of its version in one transaction, so that the version
// does not advance without the changes. Statements that commit by themselves on MariaDB, such as
// ALTER TABLE, do not fit in here: they would end the transaction early. Messages are appended to
// error, so a text that `changes` left there is kept.
bool VSqlInit::routineTransaction(const std::function<bool()>& changes, QString& error)
{
    QSqlDatabase db = VSqlDatabase::database();
    VTransactionScope scope(db, true);
    if (!scope.active()) {
        error += scope.beginError().text();
        return false;
    }
    if (!changes() || !finishRoutine(db, error))
        return false;
    if (scope.commit())
        return true;
    error += db.lastError().text();
    return false;
}

// Names the other program if the lock knows it. Without a lock an empty holder is used, and
// holderText() then adds nothing.
QString VSqlInit::takenOverText(QSqlDatabase& db) const
{
    const QString other = holderText(m_lock ? m_lock->lastHolder() : VSetupLock::Holder());
    return tr("Another program%2 has taken over the set-up of the database %1, as this program had not been heard "
              "from for %3 seconds; this program stopped before changing anything more. What the lines above report "
              "as done stays done, and the other program makes the rest.")
        .arg(db.databaseName(), other)
        .arg(claimLapse);
}

// Sorts an error into the few causes that have a text of their own. A lost connection is tested
// first, since the session can then answer no further question, and the lock wait below may ask
// the server one.
VSqlInit::Cause VSqlInit::causeOf(const QSqlError& error, const QSqlDatabase& db)
{
    if (VSqlDatabase::connectionLost(error))
        return ConnectionLost;
    using namespace VServerError;
    switch (code(error)) {
    case ER_LOCK_WAIT_TIMEOUT:
        // The server uses one code for both cases. Whether the whole server is locked, as during a
        // backup, or just another user's rows or table, is found out by asking.
        return VServerLock::held(db, VServerLock::Tables) ? ServerLocked : LockWait;
    case ER_LOCK_DEADLOCK:
        return Deadlock;
    case ER_DBACCESS_DENIED_ERROR:
    case ER_TABLEACCESS_DENIED_ERROR:
    case ER_COLUMNACCESS_DENIED_ERROR:
    case ER_SPECIFIC_ACCESS_DENIED_ERROR:
        return Denied;
    // A table, column or index that already exists points to another program that made it between
    // the survey and this step.
    case ER_TABLE_EXISTS_ERROR:
    case ER_DUP_FIELDNAME:
    case ER_DUP_KEYNAME:
        return SameChange;
    default:
        return OtherCause;
    }
}

// Gives a clause without a capital letter or a full stop, as failureText() puts it between the
// step and the outcome. OtherCause has no clause and gives an empty text.
QString VSqlInit::causeText(Cause cause, const QString& login) const
{
    switch (cause) {
    case LockWait:
        return tr("another user's work held what it needs for longer than %1 seconds").arg(othersWait());
    case ServerLocked:
        return tr("the database server is locked, for a backup for example");
    case Deadlock:
        return tr("it met another user's work on the same rows");
    case ConnectionLost:
        return tr("the connection to the database server was lost");
    case Denied:
        return tr("the login %1 is not allowed to do it").arg(login);
    case SameChange:
        return tr("another program made the same change at the same time");
    case OtherCause:
        break;
    }
    return QString();
}

// Depends on m_changed, so a step that wrote something has to set it before a later step can fail.
// Otherwise the user would be told that nothing was changed.
QString VSqlInit::outcomeText() const
{
    if (m_changed)
        return tr("The steps before it were made; the set-up will make the rest at the next start.");
    return tr("Nothing was changed; the set-up will be tried again at the next start.");
}

// Builds the message in one of three forms: the cause in words with the outcome, the server's own
// text for a cause that is not recognised, or a remark that the server gave no reason. causeOf()
// may question the server for a lock wait, so db should be the connection that failed.
QString VSqlInit::failureText(const QString& step, const QSqlError& error, const QSqlDatabase& db) const
{
    const Cause cause = causeOf(error, db);
    if (cause == OtherCause && !error.text().trimmed().isEmpty())
        return tr("%1:\n%2").arg(step, error.text());
    if (cause == OtherCause)
        return tr("%1: the database server gave no reason. %2").arg(step, outcomeText());
    return tr("%1: %2. %3").arg(step, causeText(cause, db.userName()), outcomeText());
}

// For failures to read, as opposed to refusals. It sets m_readFailed as a side effect, by which
// status() decides between NotConnected and the other answers, so a failed read has to be reported
// through here and not through failureText().
QString VSqlInit::readFailureText(const QString& step, const QSqlError& error, const QSqlDatabase& db) const
{
    m_readFailed = true;
    return failureText(step, failureOf(error, db), db);
}

// A refused login or a silent server has its own clause and advice, because trying again at the
// next start would not help against a wrong password. Anything else goes the usual way through
// failureText(). The database name is passed separately, as the helper connection of onServer()
// has none.
QString VSqlInit::connectFailureText(const QSqlDatabase& db, const QString& database, const QSqlError& error) const
{
    const QString step = tr("Could not connect to the database %1").arg(database);
    const QString refusal = VSqlDatabase::openRefusalText(db, error);
    if (refusal.isEmpty())
        return failureText(step, failureOf(error, db), db);
    return tr("%1: %2. Nothing was changed; please check the connection's values and try again.").arg(step, refusal);
}

#ifdef VORMAK_TEST_HOOKS
// Negative numbers become 0, and 0 brings back the constants. The values hold for the whole
// program until they are set again, so a test should put them back.
void VSqlInit::setWaitsForTesting(int catalogueSeconds, int othersSeconds)
{
    catalogueWaitForTesting.storeRelaxed(qMax(0, catalogueSeconds));
    othersWaitForTesting.storeRelaxed(qMax(0, othersSeconds));
}
#endif
