#include "part/setupuserwidget.h"

#include "widgets/edituserdetailswidget.h"
#include <vsqldatabase.h>

#include <QHBoxLayout>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

SetupUserWidget::SetupUserWidget(VSetupWizardObject* group, QWidget* parent, Qt::WindowFlags f)
    : VSetupWizardWidget(group, parent, f)
{
    QHBoxLayout* layout = new QHBoxLayout(this);
    editor = new EditUserDetailsWidget(this);
    layout->addWidget(editor);
    VObject::connectByPass(this, editor);

    editor->setUserNameNeeded();
    setName(tr("Create your user"));
    // The login name is never typed here: it is the connection's.
    editor->setUserNameReadOnly(true);

    VSqlDatabase db = VSqlDatabase::database();
    editor->setUserName(db.userName());

    const bool wasOpen = db.isOpen();
    if (!db.open())
        return;
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT id, name, givenName, email FROM ") + QStringLiteral("sorvanite")
                      + QStringLiteral("_users WHERE userName=:userName"));
        query.bindValue(QStringLiteral(":userName"), db.userName());
        if (query.exec() && query.next()) {
            const QSqlRecord row = query.record();
            editor->setId(row.value(QStringLiteral("id")).toUInt());
            editor->setName(row.value(QStringLiteral("name")).toString());
            editor->setGivenName(row.value(QStringLiteral("givenName")).toString());
            editor->setEmail(row.value(QStringLiteral("email")).toString());
        }
    }
    if (!wasOpen)
        db.close();
}

SetupUserWidget::~SetupUserWidget()
{
    delete editor;
}

void SetupUserWidget::showEvent(QShowEvent* event)
{
    // The wizard's database page may have changed the login meanwhile.
    editor->setUserName(VSqlDatabase::database().userName());
    VSetupWizardWidget::showEvent(event);
}

bool SetupUserWidget::saveSettings(QString& error)
{
    Q_UNUSED(error)
    return finish();
}

bool SetupUserWidget::finish()
{
    // A row without a given name makes the step needed again at the next
    // start; the name is checked first, by the pane.
    if (!editor->name().isEmpty() && editor->givenName().trimmed().isEmpty()) {
        emit error(tr("Please enter your given name"));
        return false;
    }
    return editor->store();
}
