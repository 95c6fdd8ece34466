/*
 * Decides whether the wizard has to ask for the user's details, and passes the finishing of its
 * page on to SetupUserWidget. needed() reads the row of the database login and leaves the
 * connection open or closed as it found it.
 */
#include "part/setupuser.h"
#include "part/setupuserwidget.h"

#include <vsqldatabase.h>

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

SetupUser::SetupUser(QObject* parent)
    : VSetupWizardObject(parent)
{
    setTitle(tr("Create your user"));
    addWidget(new SetupUserWidget(this, nullptr, Qt::WindowFlags()));
}

bool SetupUser::needed()
{
    VSqlDatabase db = VSqlDatabase::database();
    const bool wasOpen = db.isOpen();
    if (!db.open())
        return true;

    // Databases from before the table prefix still call the table "users".
    QString table = QStringLiteral("sorvanite") + QStringLiteral("_users");
    if (db.tables(QSql::Tables).contains(QStringLiteral("users")))
        table = QStringLiteral("users");

    // The step stays needed unless a row proves otherwise, so a failed query or a missing row
    // gives true. A NULL name or given name reads as an empty string and gives true as well.
    bool answer = true;
    {
        // The inner block destroys the query before the connection may be closed.
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT id, name, givenName, userName, email FROM ") + table
                      + QStringLiteral(" WHERE userName=:userName"));
        // Bound: a login name may contain quotes.
        query.bindValue(QStringLiteral(":userName"), db.userName());
        if (query.exec() && query.next()) {
            const QSqlRecord row = query.record();
            answer = row.value(QStringLiteral("name")).toString().isEmpty()
                || row.value(QStringLiteral("givenName")).toString().isEmpty();
        }
    }
    if (!wasOpen)
        db.close();
    return answer;
}

bool SetupUser::finish(VSetupWizardWidget* page)
{
    SetupUserWidget* userPage = qobject_cast<SetupUserWidget*>(page);
    if (!userPage)
        return false;
    return userPage->finish();
}
