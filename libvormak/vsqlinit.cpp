#include "vsqlinit.h"

#include "vunsurecommit.h"
#include "vsqldatabase.h"
#include "vservererror.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>

namespace {

const char VersionTable[] = "dbmoduleversions";

QString bq(const QString& identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + s + QLatin1Char('`');
}

bool run(QSqlDatabase& db, const QString& sql, QString& dbError, int* code = nullptr)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    dbError = q.lastError().text();
    if (code)
        *code = VServerError::code(q.lastError());
    return false;
}

// The server refused a statement because the login lacks the right to it,
// not because of the statement or the data.
bool refusedToLogin(int code)
{
    using namespace VServerError;
    return code == ER_TABLEACCESS_DENIED_ERROR || code == ER_DBACCESS_DENIED_ERROR
        || code == ER_SPECIFIC_ACCESS_DENIED_ERROR;
}

bool runBound(QSqlQuery& q, const QString& sql, const QVariantList& values, QString& dbError)
{
    if (!q.prepare(sql)) {
        dbError = q.lastError().text();
        return false;
    }
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (q.exec())
        return true;
    dbError = q.lastError().text();
    return false;
}

bool containsName(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

QString newerRefusal(const QString& module, int stored, int known)
{
    return VSqlInit::tr("The database holds version %2 of the module %1, but this program knows only version %3. Please install a newer program.")
        .arg(module, QString::number(stored), QString::number(known));
}

// A default row declared with an id of its own: the program refers to the
// row by that id, so it must hold it whatever numbers the server hands out.
struct FixedRow {
    qulonglong id;
    QString key;
};

QList<FixedRow> fixedRows(const VSqlTable* table)
{
    QList<FixedRow> out;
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

// What a table with fixed rows holds, and what refers to its rows.
struct FixedRowsState {
    QMap<qulonglong, QString> keys; // id -> first declared column
    QList<QPair<QString, QString>> references; // table, column
    QList<FixedRow> misplaced;
};

bool readFixedRowsState(QSqlDatabase& db, const VSqlTable* table, const QList<FixedRow>& fixed,
                        FixedRowsState& state, QString& dbError)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT `id`, %1 FROM %2").arg(bq(table->fields().first()->name()), bq(table->name())))) {
        dbError = q.lastError().text();
        return false;
    }
    while (q.next())
        state.keys.insert(q.value(0).toULongLong(), q.value(1).toString());
    QSet<QString> declared;
    for (const FixedRow& row : fixed)
        declared.insert(row.key);
    for (const FixedRow& row : fixed) {
        const auto at = state.keys.constFind(row.id);
        if (at != state.keys.constEnd() && at.value() == row.key)
            continue;
        // A row of its own at the id whose declared value is nowhere else
        // is the fixed row as a user renamed it.
        if (at != state.keys.constEnd() && !declared.contains(at.value())
            && state.keys.key(row.key, 0) == 0)
            continue;
        state.misplaced.append(row);
    }
    if (state.misplaced.isEmpty())
        return true;
    if (!runBound(q, QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE "
                                    "WHERE TABLE_SCHEMA = DATABASE() AND REFERENCED_TABLE_SCHEMA = DATABASE() "
                                    "AND REFERENCED_TABLE_NAME = ? AND REFERENCED_COLUMN_NAME = 'id'"),
                  { table->name() }, dbError))
        return false;
    while (q.next())
        state.references.append(qMakePair(q.value(0).toString(), q.value(1).toString()));
    return true;
}

// The first misplaced fixed row whose id holds a row that other rows refer
// to: they may mean the row as it is or the fixed row the program means by
// the id, and nobody can tell which.
bool findAmbiguousReference(QSqlDatabase& db, const VSqlTable* table, const FixedRowsState& state,
                            QString& refusal, QString& dbError)
{
    for (const FixedRow& row : state.misplaced) {
        if (!state.keys.contains(row.id))
            continue;
        for (const auto& reference : state.references) {
            QSqlQuery q(db);
            if (!runBound(q, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1").arg(bq(reference.first), bq(reference.second)),
                          { row.id }, dbError))
                return false;
            if (q.next()) {
                refusal = VSqlInit::tr("The table %1 holds the row \"%2\" under the id %3, where this program keeps \"%4\", "
                                       "and rows of %5 refer to it. Nobody can tell which of the two they mean: please "
                                       "correct the table %1 and the rows of %5 that refer to the id %3 by hand, so that "
                                       "the id %3 holds \"%4\".")
                              .arg(table->name(), state.keys.value(row.id), QString::number(row.id), row.key, reference.first);
                return true;
            }
        }
    }
    return true;
}

}

VSqlInit::VSqlInit(QObject* parent, const QString& user, const QString& host, const QString& database,
                   const QString& driver, const QString& password)
    : VObject(parent), m_user(user), m_host(host), m_database(database), m_driver(driver), m_password(password)
{
}

VSqlInit::~VSqlInit()
{
    qDeleteAll(m_tables);
}

void VSqlInit::declare() const
{
    if (m_declared)
        return;
    // Set first: scheme() may ask for label() or tables() itself.
    m_declared = true;
    const_cast<VSqlInit*>(this)->scheme();
}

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

QString VSqlInit::moduleName() const
{
    return m_displayName.isEmpty() ? m_prefix : m_displayName;
}

VSqlTable* VSqlInit::addTable(const QString& name, bool withId, bool prefixed)
{
    if (prefixed && !m_setupDone)
        m_declarationErrors.append(tr("table %1 is declared before setup").arg(name));
    const QString full = prefixed ? m_prefix + QLatin1Char('_') + name : name;
    VSqlTable* t = new VSqlTable(name, full, withId, prefixed);
    m_tables.append(t);
    return t;
}

void VSqlInit::addView(const QString& name, const QString& select, bool prefixed)
{
    if (prefixed && !m_setupDone)
        m_declarationErrors.append(tr("view %1 is declared before setup").arg(name));
    View v;
    v.name = prefixed ? m_prefix + QLatin1Char('_') + name : name;
    v.select = select;
    m_views.append(v);
}

void VSqlInit::addUpdateRoutine(int version, UpdateRoutine routine)
{
    m_routines.append(qMakePair(version, routine));
}

void VSqlInit::addInformation(const QString& line)
{
    m_information.append(line);
    emit informationAdded(line);
}

QStringList VSqlInit::information() const
{
    return m_information;
}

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

QString VSqlInit::user() const { return m_user; }
QString VSqlInit::host() const { return m_host; }
QString VSqlInit::database() const { return m_database; }
QString VSqlInit::driver() const { return m_driver; }
QString VSqlInit::password() const { return m_password; }

void VSqlInit::applyConnectionValues()
{
    if (m_user.isEmpty() && m_host.isEmpty() && m_database.isEmpty() && m_driver.isEmpty() && m_password.isEmpty())
        return;
    // The default connection is configured on its own thread only; a schema
    // applied on another one uses that thread's copy of it as it is.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);
    const bool exists = QSqlDatabase::contains(name);
    const QSqlDatabase current = exists ? QSqlDatabase::database(name, false) : QSqlDatabase();
    auto pick = [](const QString& preset, const QString& now) { return preset.isEmpty() ? now : preset; };
    const QString driver = pick(m_driver, exists ? current.driverName() : QStringLiteral("QMYSQL"));
    const QString host = pick(m_host, current.hostName());
    const QString database = pick(m_database, current.databaseName());
    const QString user = pick(m_user, current.userName());
    const QString password = pick(m_password, current.password());
    if (exists && driver == current.driverName() && host == current.hostName()
        && database == current.databaseName() && user == current.userName()
        && password == current.password())
        return;
    VSqlDatabase::configureDefaultConnection(driver, host, exists ? current.port() : -1, database, user,
                                             password, exists ? current.connectOptions() : QString());
}

bool VSqlInit::checkDeclaration(QString& error) const
{
    QStringList problems = m_declarationErrors;
    if (!m_setupDone || m_prefix.isEmpty() || m_version < 1)
        problems.append(tr("the module has no setup with a prefix and a version of at least 1"));

    QSet<QString> names;
    for (int ti = 0; ti < m_tables.size(); ++ti) {
        const VSqlTable* t = m_tables.at(ti);
        const QString key = t->name().toLower();
        if (names.contains(key))
            problems.append(tr("table %1 is declared twice").arg(t->name()));
        names.insert(key);
        if (key == QLatin1String(VersionTable))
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
            if (id.toULongLong(&ok) == 0 || !ok || ids.contains(id))
                problems.append(tr("the default row id %1 of table %2 is not a distinct positive number").arg(id, t->name()));
            ids.insert(id);
        }
        if (numbered > 0 && numbered < t->values().size())
            problems.append(tr("table %1 declares ids for some of its default rows only").arg(t->name()));

        for (const VSqlTable::ForeignKey& k : t->foreignKeys()) {
            int pos = -1;
            if (k.target) {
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
                if (pos < 0)
                    continue;
            }
            const VSqlTable* target = m_tables.at(pos);
            if (target->isPrefixed() && pos > ti)
                problems.append(tr("the foreign key %1 refers to table %2, which is declared after it").arg(k.name, target->name()));
            const bool idColumn = k.targetColumn.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0;
            if ((idColumn && !target->hasId()) || (!idColumn && !target->field(k.targetColumn)))
                problems.append(tr("the foreign key %1 refers to the missing column %2.%3").arg(k.name, target->name(), k.targetColumn));
        }
    }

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
    for (const auto& r : m_routines) {
        if (!r.second)
            problems.append(tr("the update routine for version %1 is null").arg(r.first));
        if (r.first < 2 || r.first > m_version)
            problems.append(tr("the update routine for version %1 lies outside versions 2 to %2").arg(r.first).arg(m_version));
        if (versions.contains(r.first))
            problems.append(tr("two update routines produce version %1").arg(r.first));
        versions.insert(r.first);
    }

    if (problems.isEmpty())
        return true;
    error = tr("declaration error: %1").arg(problems.join(QLatin1String("; ")));
    return false;
}

bool VSqlInit::checkSqlMode(QSqlDatabase& db, QString& error) const
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT @@SESSION.sql_mode")) || !q.next()) {
        error = tr("Could not connect to the database:\n%1").arg(q.lastError().text());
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

bool VSqlInit::connectDefault(QSqlDatabase& db, bool& opened, ConnectMode mode, bool& unknownDatabase, QString& error)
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
    const QSqlError openError = db.lastError();
    if (!VServerError::is(openError, VServerError::ER_BAD_DB_ERROR) || db.databaseName().isEmpty()) {
        error = tr("Could not connect to the database:\n%1").arg(openError.text());
        return false;
    }
    unknownDatabase = true;
    if (mode == ReadOnly)
        return false;
    addInformation(tr("Creating database %1").arg(db.databaseName()));

    // The server is there but the database is not: make it over a connection
    // without a database name.
    const QString helper = QStringLiteral("VSqlInit-create-%1").arg(quintptr(this));
    bool created = false;
    {
        QSqlDatabase server = QSqlDatabase::cloneDatabase(db, helper);
        server.setDatabaseName(QString());
        if (!VSqlDatabase::openConnection(server)) {
            error = tr("Could not connect to the database:\n%1").arg(server.lastError().text());
        } else if (checkSqlMode(server, error)) {
            QString dbError;
            created = run(server, QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci")
                                      .arg(bq(db.databaseName())), dbError);
            if (!created)
                error = tr("Could not create the database %1:\n%2").arg(db.databaseName(), dbError);
        }
        server.close();
    }
    QSqlDatabase::removeDatabase(helper);
    if (!created)
        return false;
    if (!VSqlDatabase::openConnection(db)) {
        error = tr("Could not connect to the database:\n%1").arg(db.lastError().text());
        return false;
    }
    opened = true;
    return true;
}

int VSqlInit::versionToChange(QSqlDatabase& db, QString& error) const
{
    if (!checkSqlMode(db, error))
        return -1;
    QString dbError;
    const int stored = readVersion(db, dbError);
    if (stored < 0) {
        error = tr("Could not read the version of the module %1:\n%2").arg(moduleName(), dbError);
        return -1;
    }
    if (stored > m_version) {
        error = newerRefusal(moduleName(), stored, m_version);
        return -1;
    }
    return stored;
}

int VSqlInit::readVersion(QSqlDatabase& db, QString& error) const
{
    QSqlQuery q(db);
    if (!runBound(q, QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES "
                                    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"),
                  { QString::fromLatin1(VersionTable) }, error)
        || !q.next())
        return -1;
    if (q.value(0).toInt() == 0)
        return 0;
    if (!runBound(q, QStringLiteral("SELECT `version` FROM `dbmoduleversions` WHERE `module` = ?"), { m_prefix }, error))
        return -1;
    return q.next() ? q.value(0).toInt() : 0;
}

bool VSqlInit::storeVersion(QSqlDatabase& db, int version, QString& error) const
{
    QSqlQuery q(db);
    QString dbError;
    // An existing row is updated in place: the upsert would use up an
    // auto-increment value on every run, and a current database must stay as it is.
    bool ok = runBound(q, QStringLiteral("SELECT COUNT(*) FROM `dbmoduleversions` WHERE `module` = ?"), { m_prefix }, dbError)
        && q.next();
    if (ok && q.value(0).toInt() > 0) {
        ok = runBound(q, QStringLiteral("UPDATE `dbmoduleversions` SET `name` = ?, `version` = ? WHERE `module` = ?"),
                      { m_displayName, version, m_prefix }, dbError);
    } else if (ok) {
        ok = runBound(q, QStringLiteral("INSERT INTO `dbmoduleversions` (`module`, `name`, `version`) VALUES (?, ?, ?) "
                                        "ON DUPLICATE KEY UPDATE `name` = VALUES(`name`), `version` = VALUES(`version`)"),
                      { m_prefix, m_displayName, version }, dbError);
    }
    if (ok)
        return true;
    if (dbError.isEmpty())
        dbError = q.lastError().text();
    error = tr("Could not store version %1 of the module %2:\n%3").arg(QString::number(version), moduleName(), dbError);
    return false;
}

QList<VSqlInit::Change> VSqlInit::missingParts(QSqlDatabase& db) const
{
    const QStringList existing = db.tables(QSql::Tables);
    QList<Change> changes;
    for (VSqlTable* t : m_tables) {
        if (!t->isPrefixed())
            continue;
        if (!containsName(existing, t->name())) {
            changes.append({ t, nullptr, QString() });
            continue;
        }
        // Only missing columns are added; existing ones are left as they are.
        const QSqlRecord present = db.record(t->name());
        QString previous = t->hasId() ? QStringLiteral("id") : QString();
        for (const VSqlField* f : t->fields()) {
            if (!present.contains(f->name()))
                changes.append({ t, f, previous });
            previous = f->name();
        }
    }
    return changes;
}

QString VSqlInit::changeText(const Change& change) const
{
    if (!change.field)
        return tr("Creating table %1").arg(change.table->name());
    return tr("Adding column %1.%2").arg(change.table->name(), change.field->name());
}

bool VSqlInit::checkRowOnlyTables(QSqlDatabase& db, QString& error) const
{
    const QStringList existing = db.tables(QSql::Tables);
    for (VSqlTable* t : m_tables) {
        if (t->isPrefixed())
            continue;
        if (!containsName(existing, t->name())) {
            error = tr("Table %1 of another module is missing").arg(t->name());
            return false;
        }
        const QSqlRecord present = db.record(t->name());
        for (const VSqlField* f : t->fields()) {
            if (!present.contains(f->name())) {
                error = tr("Column %1.%2 of another module is missing").arg(t->name(), f->name());
                return false;
            }
        }
    }
    return true;
}

bool VSqlInit::reconcile(QSqlDatabase& db, QString& error)
{
    QString dbError;
    QSet<VSqlTable*> created;

    for (const Change& change : missingParts(db)) {
        addInformation(changeText(change));
        VSqlTable* t = change.table;
        if (!change.field) {
            if (!run(db, t->sqlCreateStatement(0), dbError)) {
                error = tr("Could not create table %1:\n%2").arg(t->name(), dbError);
                return false;
            }
            created.insert(t);
        } else if (!run(db, t->sqlAddColumnStatement(change.field, change.previous, 0), dbError)) {
            error = tr("Could not add column %1.%2:\n%3").arg(t->name(), change.field->name(), dbError);
            return false;
        }
    }

    if (!checkRowOnlyTables(db, error))
        return false;

    for (VSqlTable* t : qAsConst(m_tables)) {
        if (!created.contains(t) && !repairFixedRows(db, t, error))
            return false;
        if (!insertDefaultRows(db, t, created.contains(t), error))
            return false;
    }
    return true;
}

bool VSqlInit::fixedRowsRepairable(QSqlDatabase& db, QList<VSqlTable*>& misplaced, QString& error) const
{
    QString refusal;
    if (!misplacedFixedRows(db, misplaced, refusal, error))
        return false;
    if (refusal.isEmpty())
        return true;
    error = refusal;
    return false;
}

bool VSqlInit::misplacedFixedRows(QSqlDatabase& db, QList<VSqlTable*>& tables, QString& refusal, QString& error) const
{
    const QStringList existing = db.tables(QSql::Tables);
    for (VSqlTable* t : m_tables) {
        const QList<FixedRow> fixed = fixedRows(t);
        if (fixed.isEmpty() || !containsName(existing, t->name()))
            continue;
        FixedRowsState state;
        QString dbError;
        if (!readFixedRowsState(db, t, fixed, state, dbError) || !findAmbiguousReference(db, t, state, refusal, dbError)) {
            error = tr("Could not read the rows of %1:\n%2").arg(t->name(), dbError);
            return false;
        }
        if (!refusal.isEmpty())
            return true;
        if (!state.misplaced.isEmpty())
            tables.append(t);
    }
    return true;
}

// Every misplaced fixed row goes to its id, with the rows that refer to it:
// first whatever stands at those ids moves out of the way, then each fixed
// row moves in from where it stands, or is inserted when it is nowhere.
bool VSqlInit::repairFixedRows(QSqlDatabase& db, VSqlTable* table, QString& error)
{
    const QList<FixedRow> fixed = fixedRows(table);
    if (fixed.isEmpty())
        return true;
    FixedRowsState state;
    QString dbError;
    QString refusal;
    if (!readFixedRowsState(db, table, fixed, state, dbError) || !findAmbiguousReference(db, table, state, refusal, dbError)) {
        error = tr("Could not read the rows of %1:\n%2").arg(table->name(), dbError);
        return false;
    }
    if (!refusal.isEmpty()) {
        error = refusal;
        return false;
    }
    if (state.misplaced.isEmpty())
        return true;
    addInformation(tr("Repairing the rows of %1").arg(table->name()));

    QSet<qulonglong> fixedIds;
    for (const FixedRow& row : fixed)
        fixedIds.insert(row.id);
    qulonglong free = state.keys.isEmpty() ? 1 : state.keys.lastKey() + 1;
    for (const FixedRow& row : fixed)
        free = qMax(free, row.id + 1);
    // The references move with their row; the keys are checked again once
    // the rows are in place.
    auto move = [&](qulonglong from, qulonglong to) {
        QSqlQuery q(db);
        if (!runBound(q, QStringLiteral("UPDATE %1 SET `id` = ? WHERE `id` = ?").arg(bq(table->name())), { to, from }, dbError))
            return false;
        for (const auto& reference : qAsConst(state.references)) {
            if (!runBound(q, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(bq(reference.first), bq(reference.second)),
                          { to, from }, dbError))
                return false;
        }
        state.keys.insert(to, state.keys.take(from));
        return true;
    };
    bool ok = run(db, QStringLiteral("SET SESSION FOREIGN_KEY_CHECKS = 0"), dbError);
    for (int i = 0; ok && i < state.misplaced.size(); ++i) {
        if (state.keys.contains(state.misplaced.at(i).id))
            ok = move(state.misplaced.at(i).id, free++);
    }
    for (int i = 0; ok && i < state.misplaced.size(); ++i) {
        const FixedRow& row = state.misplaced.at(i);
        qulonglong from = 0;
        for (auto it = state.keys.constBegin(); it != state.keys.constEnd() && from == 0; ++it) {
            if (it.value() == row.key && !fixedIds.contains(it.key()))
                from = it.key();
        }
        if (from) {
            ok = move(from, row.id);
            continue;
        }
        for (const QStringList& declared : table->values()) {
            if (declared.value(0).toULongLong() == row.id)
                ok = insertRow(db, table, declared, dbError);
        }
        state.keys.insert(row.id, row.key);
    }
    QString restoreError;
    const bool restored = run(db, QStringLiteral("SET SESSION FOREIGN_KEY_CHECKS = 1"), restoreError);
    if (ok && restored)
        return true;
    error = tr("Could not repair the rows of %1:\n%2").arg(table->name(), ok ? restoreError : dbError);
    return false;
}

bool VSqlInit::insertDefaultRows(QSqlDatabase& db, VSqlTable* table, bool created, QString& error)
{
    const QList<VSqlField*> fields = table->fields();
    const int offset = table->hasId() ? 1 : 0;
    const VSqlField* key = fields.isEmpty() ? nullptr : fields.first();
    QString dbError;

    // The fixed rows of an existing table were put in place by their ids,
    // a row the user renamed included.
    if (!created && !fixedRows(table).isEmpty())
        return true;
    const QList<QStringList> rows = table->values();
    for (int r = 0; r < rows.size(); ++r) {
        QStringList row = rows.at(r);
        const QString id = table->hasId() ? row.value(0) : QString();
        if (!created) {
            // A row counts as present when one has the same first declared
            // value, byte for byte: "book" is missing beside an old "Book".
            QSqlQuery q(db);
            bool ok;
            if (key) {
                const QString value = row.value(offset);
                if (value.isEmpty() && !key->isText()) {
                    ok = q.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IS NULL")
                                    .arg(bq(table->name()), bq(key->name())));
                } else {
                    ok = runBound(q, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE BINARY %2 = ?")
                                         .arg(bq(table->name()), bq(key->name())), { value }, dbError);
                }
            } else if (!id.isEmpty()) {
                ok = runBound(q, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE `id` = ?").arg(bq(table->name())),
                              { id }, dbError);
            } else {
                continue;
            }
            if (!ok || !q.next()) {
                if (dbError.isEmpty())
                    dbError = q.lastError().text();
                error = tr("Could not read the rows of %1:\n%2").arg(table->name(), dbError);
                return false;
            }
            if (q.value(0).toLongLong() > 0)
                continue;
        } else if (table->hasId() && id.isEmpty() && table->isPrefixed()) {
            // A new table's rows are numbered from 1 by the declaration, not
            // by the server: a cluster's nodes hand out every third number.
            row[0] = QString::number(r + 1);
        }
        int code = 0;
        if (!insertRow(db, table, row, dbError, &code)) {
            // A unique key finds the row there as the server compares names
            // ("ean" beside a declared "EAN"): that row stands for it.
            if (key && key->isUnique() && code == VServerError::ER_DUP_ENTRY) {
                QSqlQuery present(db);
                QString ignored;
                if (runBound(present, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                                          .arg(bq(table->name()), bq(key->name())), { row.value(offset) }, ignored)
                    && present.next() && present.value(0).toLongLong() > 0)
                    continue;
            }
            error = tr("Could not insert a default row into %1:\n%2").arg(table->name(), dbError);
            return false;
        }
    }
    return true;
}

bool VSqlInit::insertRow(QSqlDatabase& db, const VSqlTable* table, const QStringList& row, QString& dbError,
                         int* code) const
{
    const QList<VSqlField*> fields = table->fields();
    const int offset = table->hasId() ? 1 : 0;
    const VSqlField* key = fields.isEmpty() ? nullptr : fields.first();
    const QString id = table->hasId() ? row.value(0) : QString();
    QStringList columns;
    QVariantList values;
    if (!id.isEmpty()) {
        columns.append(QStringLiteral("`id`"));
        values.append(id);
    }
    for (int i = offset; i < row.size(); ++i) {
        const VSqlField* f = fields.at(i - offset);
        const QString& v = row.at(i);
        if (v.isEmpty() && !f->isText()) {
            // Binding NULL to a NOT NULL column fails; its default is meant.
            if (f != key && f->isNotNull() && f->defaultValue().isValid())
                continue;
            columns.append(bq(f->name()));
            values.append(QVariant(QVariant::String));
            continue;
        }
        columns.append(bq(f->name()));
        values.append(v);
    }
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks.append(QStringLiteral("?"));
    QSqlQuery q(db);
    const bool inserted = runBound(q, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                          .arg(bq(table->name()), columns.join(QLatin1String(", ")),
                                               marks.join(QLatin1String(", "))),
                                   values, dbError);
    if (!inserted && code)
        *code = VServerError::code(q.lastError());
    return inserted;
}

bool VSqlInit::createViews(QSqlDatabase& db, QString& error)
{
    QString dbError;
    for (const View& v : qAsConst(m_views)) {
        addInformation(tr("Creating view %1").arg(v.name));
        if (!run(db, QStringLiteral("CREATE OR REPLACE VIEW %1 AS %2").arg(bq(v.name), v.select), dbError)) {
            error = tr("Could not create view %1:\n%2").arg(v.name, dbError);
            return false;
        }
    }
    return true;
}

VSqlInit::Status VSqlInit::status(QString* error)
{
    declare();
    QSqlDatabase db;
    bool opened = false;
    bool unknown = false;
    QString e;
    if (!connectDefault(db, opened, ReadOnly, unknown, e)) {
        if (unknown)
            return New;
        if (error)
            *error = e;
        return NotConnected;
    }
    const int v = readVersion(db, e);
    if (v < 0) {
        if (opened)
            db.close();
        if (error)
            *error = tr("Could not read the version of the module %1:\n%2").arg(moduleName(), e);
        return NotConnected;
    }
    QList<VSqlTable*> misplaced;
    QString refusal;
    const bool fixedRowsRead = v == 0 || v > m_version || misplacedFixedRows(db, misplaced, refusal, e);
    if (opened)
        db.close();
    if (!fixedRowsRead) {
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
    if (v < m_version || !misplaced.isEmpty())
        return Older;
    if (v == m_version)
        return Current;
    if (error)
        *error = newerRefusal(moduleName(), v, m_version);
    return Newer;
}

int VSqlInit::storedVersion()
{
    declare();
    QSqlDatabase db;
    bool opened = false;
    bool unknown = false;
    QString e;
    if (!connectDefault(db, opened, ReadOnly, unknown, e))
        return unknown ? 0 : -1;
    const int v = readVersion(db, e);
    if (opened)
        db.close();
    return v;
}

bool VSqlInit::updateReport(QStringList& lines, QString& error)
{
    lines.clear();
    declare();
    if (!checkDeclaration(error))
        return false;

    QSqlDatabase db;
    bool opened = false;
    bool unknown = false;
    QStringList views;
    for (const View& v : qAsConst(m_views))
        views.append(tr("Creating view %1").arg(v.name));
    if (!connectDefault(db, opened, ReadOnly, unknown, error)) {
        if (!unknown)
            return false;
        // apply() makes the database first; everything of the module is new.
        for (VSqlTable* t : qAsConst(m_tables)) {
            if (!t->isPrefixed()) {
                error = tr("Table %1 of another module is missing").arg(t->name());
                return false;
            }
        }
        lines.append(tr("Creating database %1").arg(db.databaseName()));
        for (VSqlTable* t : qAsConst(m_tables))
            lines.append(changeText({ t, nullptr, QString() }));
        lines += views;
        return true;
    }
    auto fail = [&]() {
        if (opened)
            db.close();
        lines.clear();
        return false;
    };
    const int stored = versionToChange(db, error);
    if (stored < 0)
        return fail();
    for (const Change& change : missingParts(db))
        lines.append(changeText(change));
    if (!checkRowOnlyTables(db, error))
        return fail();
    if (stored > 0) {
        QList<VSqlTable*> misplaced;
        if (!fixedRowsRepairable(db, misplaced, error))
            return fail();
        for (const VSqlTable* t : qAsConst(misplaced))
            lines.append(tr("Repairing the rows of %1").arg(t->name()));
    }
    if (stored > 0 && stored < m_version) {
        QList<int> versions;
        for (const auto& r : qAsConst(m_routines)) {
            if (r.first > stored && r.first <= m_version)
                versions.append(r.first);
        }
        std::sort(versions.begin(), versions.end());
        for (int version : qAsConst(versions))
            lines.append(tr("Running update to version %1").arg(version));
    }
    lines += views;
    if (opened)
        db.close();
    return true;
}

bool VSqlInit::apply(QString& error)
{
    declare();
    if (!checkDeclaration(error))
        return false;

    QSqlDatabase db;
    bool opened = false;
    bool unknown = false;
    if (!connectDefault(db, opened, CreateDatabase, unknown, error))
        return false;
    auto fail = [&]() {
        if (opened)
            db.close();
        return false;
    };
    // Nothing may be written before these checks.
    const int stored = versionToChange(db, error);
    if (stored < 0)
        return fail();
    QList<VSqlTable*> misplaced;
    if (stored > 0 && !fixedRowsRepairable(db, misplaced, error))
        return fail();

    QString dbError;
    int code = 0;
    if (!run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS `dbmoduleversions` (\n"
                                "  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,\n"
                                "  `module` VARCHAR(64) NOT NULL,\n"
                                "  `name` VARCHAR(120) NULL,\n"
                                "  `version` INT UNSIGNED NOT NULL,\n"
                                "  PRIMARY KEY (`id`),\n"
                                "  UNIQUE KEY `idx_module` (`module`)\n"
                                ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci"),
             dbError, &code)) {
        // The first change of every run: a login that may only read and
        // write rows stops here, before anything is changed.
        if (refusedToLogin(code))
            error = tr("The database %1 must first be updated to this version of the program by a login that is "
                       "allowed to change its tables; the login %2 is not, so nothing was changed.")
                        .arg(db.databaseName(), db.userName());
        else
            error = tr("Could not create table %1:\n%2").arg(QLatin1String(VersionTable), dbError);
        return fail();
    }
    // Every store of the program marks its commit there (VUnsureCommit).
    if (!run(db, VUnsureCommit::createMarkTableStatement(), dbError)) {
        error = tr("Could not create table %1:\n%2").arg(VUnsureCommit::markTable(), dbError);
        return fail();
    }
    // A table an earlier version made gets its index now, or at a later start:
    // the stores need it only for the tidying of old marks.
    if (!VUnsureCommit::indexMarkTable(db, dbError))
        qWarning("VSqlInit: the table %s keeps going without its index on the time: %s",
                 qPrintable(VUnsureCommit::markTable()), qPrintable(dbError));

    // Routines find the new tables and the missing default rows in place.
    if (!reconcile(db, error))
        return fail();

    bool ranRoutine = false;
    if (stored > 0 && stored < m_version) {
        QList<QPair<int, UpdateRoutine>> routines = m_routines;
        std::stable_sort(routines.begin(), routines.end(),
                         [](const QPair<int, UpdateRoutine>& a, const QPair<int, UpdateRoutine>& b) { return a.first < b.first; });
        for (const auto& r : qAsConst(routines)) {
            if (r.first <= stored || r.first > m_version)
                continue;
            addInformation(tr("Running update to version %1").arg(r.first));
            QString reason;
            if (!r.second(this, m_tables, reason)) {
                error = tr("Updating %1 to version %2 failed:\n%3")
                            .arg(moduleName(), QString::number(r.first),
                                 reason.isEmpty() ? tr("(no reason given)") : reason);
                return fail();
            }
            ranRoutine = true;
            // Stored at once: the routines are not idempotent, a re-run resumes here.
            if (!storeVersion(db, r.first, error))
                return fail();
        }
    }

    // Columns of versions without a routine must reach tables a routine replaced.
    if (ranRoutine && !reconcile(db, error))
        return fail();

    if (!createViews(db, error))
        return fail();
    if (!storeVersion(db, m_version, error))
        return fail();
    if (opened)
        db.close();
    return true;
}
