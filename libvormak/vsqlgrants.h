#ifndef VSQLGRANTS_H
#define VSQLGRANTS_H

#include "vormak_global.h"

#include <QFlags>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

// What a login may do to the tables of a database, as the server's SHOW
// GRANTS tells it for the session: the login's own grants, those of its
// roles and those given to everyone. A step that changes a database is
// checked against them before anything is written, so that a login that
// may not take every step is refused as a whole instead of half-way.
class LIBVORMAK_EXPORT VSqlGrants
{
public:
    enum Right {
        Select = 0x1,
        Insert = 0x2,
        Update = 0x4,
        Delete = 0x8,
        Create = 0x10,
        Drop = 0x20,
        Alter = 0x40,
        Index = 0x80,
        CreateView = 0x100,
    };
    Q_DECLARE_FLAGS(Rights, Right)
    // Every right on tables and views that the set-up may use.
    static Rights all();

    // The rights of the lines of SHOW GRANTS. Lines that grant roles,
    // routines or proxying, and rights on single columns, give none here.
    static VSqlGrants parse(const QStringList& lines);
    // Asks the server for the grants of db's session; false with error when
    // it does not tell (and failure with what it met, where given).
    static bool read(QSqlDatabase db, VSqlGrants& grants, QString& error, QSqlError* failure = nullptr);

    // What the grants allow on every table of the database: those on all
    // databases and those whose database pattern takes in its name.
    Rights onDatabase(const QString& database) const;
    // The same with the grants on that one table.
    Rights onTable(const QString& database, const QString& table) const;

    // Whether a database pattern of a grant takes in a name: "%" stands for
    // any run of characters, "_" for one, and a backslash makes the next
    // character plain. Names compare as the server keeps them, by case.
    static bool matches(const QString& pattern, const QString& name);
    // The rights as GRANT spells them, in the order of the enum.
    static QStringList names(Rights rights);

private:
    struct Grant {
        QString database; // a pattern where table is empty
        QString table;
        Rights rights;
    };
    Rights m_global;
    QList<Grant> m_grants;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VSqlGrants::Rights)

#endif
