#include "widgets/edituserdetailswidget.h"
#include "model/sqlsupport_p.h"
#include "widgets/edituserdetailswidgetform.h"

#include "vsqldatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

EditUserDetailsWidget::EditUserDetailsWidget(QWidget* parent, Qt::WindowFlags f)
    : DetailsWidget(parent, f)
    , ui(new Ui_EditUserDetailsWidget)
{
    ui->setupUi(this);
}

EditUserDetailsWidget::~EditUserDetailsWidget()
{
    delete ui;
}

void EditUserDetailsWidget::setModel(QSqlQueryModel* newModel)
{
    model = newModel;
}

void EditUserDetailsWidget::clear()
{
    userId = 0;
    ui->nameEdit->setText(QString());
    ui->givenNameEdit->setText(QString());
    ui->userNameEdit->setText(QString());
    ui->emailEdit->setText(QString());
    ui->userNameEdit->setReadOnly(false);
}

void EditUserDetailsWidget::setItem(QModelIndex index)
{
    if (!model)
        return;
    const QSqlRecord record = model->record(index.row());
    userId = record.value(QStringLiteral("id")).toUInt();
    ui->nameEdit->setText(record.value(QStringLiteral("name")).toString());
    ui->givenNameEdit->setText(record.value(QStringLiteral("givenName")).toString());
    setUserName(record.value(QStringLiteral("userName")).toString());
    ui->emailEdit->setText(record.value(QStringLiteral("email")).toString());
}

void EditUserDetailsWidget::setEnabled(bool show, QString defaultString)
{
    clear();
    ui->nameEdit->setText(defaultString);
    QWidget::setEnabled(show);
    ui->nameEdit->setFocus(Qt::OtherFocusReason);
}

bool EditUserDetailsWidget::store()
{
    VConnectionScope connection;
    if (!connection.isOpen()) {
        emit error(tr("Can not connect to database"));
        return false;
    }
    if (userNameNeeded && ui->userNameEdit->text().isEmpty()) {
        emit error(tr("No username given!"));
        return false;
    }
    if (ui->nameEdit->text().isEmpty()) {
        emit error(tr("Please enter your name"));
        return false;
    }

    QSqlQuery query(connection.db());
    const bool insert = userId == 0;
    if (insert) {
        query.prepare(QStringLiteral("INSERT INTO sorvanite_users (name, givenName, userName, email)"
                                     " VALUES(:name, :givenName, :userName, :email)"));
        query.bindValue(QStringLiteral(":userName"), boundText(ui->userNameEdit->text()));
    } else {
        query.prepare(QStringLiteral("UPDATE sorvanite_users SET name=:name, givenName=:givenName, email=:email WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), userId);
    }
    query.bindValue(QStringLiteral(":name"), boundText(ui->nameEdit->text()));
    query.bindValue(QStringLiteral(":givenName"), boundText(ui->givenNameEdit->text()));
    query.bindValue(QStringLiteral(":email"), boundText(ui->emailEdit->text()));

    const bool ok = query.exec();
    if (!ok)
        emit error(tr("Creation or update of user failed!\n%1").arg(query.lastError().text()));
    else if (insert)
        // Saving the pane again must update this row, not add a second one.
        userId = query.lastInsertId().toUInt();
    return ok;
}

void EditUserDetailsWidget::setId(unsigned int newId)
{
    userId = newId;
}

unsigned int EditUserDetailsWidget::id() const
{
    return userId;
}

void EditUserDetailsWidget::setName(QString name)
{
    ui->nameEdit->setText(name);
}

QString EditUserDetailsWidget::name() const
{
    return ui->nameEdit->text();
}

void EditUserDetailsWidget::setGivenName(QString name)
{
    ui->givenNameEdit->setText(name);
}

QString EditUserDetailsWidget::givenName() const
{
    return ui->givenNameEdit->text();
}

void EditUserDetailsWidget::setEmail(QString mail)
{
    ui->emailEdit->setText(mail);
}

QString EditUserDetailsWidget::email() const
{
    return ui->emailEdit->text();
}

void EditUserDetailsWidget::setUserName(QString name)
{
    ui->userNameEdit->setText(name);
    if (name != VSqlDatabase::database().userName())
        ui->userNameEdit->setReadOnly(true);
}

QString EditUserDetailsWidget::userName() const
{
    return ui->userNameEdit->text();
}

void EditUserDetailsWidget::setUserNameReadOnly(bool enable)
{
    ui->userNameEdit->setReadOnly(enable);
}

void EditUserDetailsWidget::setUserNameNeeded()
{
    userNameNeeded = true;
}
