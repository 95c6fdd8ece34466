/*
 * Edits one user and saves it through its own catalogue entry. clear() switches the entry to a new
 * row, setItem() binds it to a row of the model, and setId() binds it to an id without loading any
 * text. storeEntry() checks the input, then hands the fields and message callbacks to the entry.
 * The login is handled apart from the other fields: it is written for new rows only, and its edit
 * is locked for most existing users.
 */
#include "widgets/edituserdetailswidget.h"
#include "model/sqlsupport_p.h"
#include "widgets/edituserdetailswidgetform.h"

#include "vsqldatabase.h"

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
    // Allocated in the constructor without a parent, so it has to be deleted here.
    delete ui;
}

void EditUserDetailsWidget::setModel(QSqlQueryModel* newModel)
{
    model = newModel;
}

void EditUserDetailsWidget::clear()
{
    // Emptying the pane also drops the row it was bound to, so a caller that wants to keep the row
    // must call setId() afterwards.
    m_entry.editNew();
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
    // For an invalid index the row is -1, and QSqlQueryModel returns a record with empty values,
    // so all four edits become blank.
    const QSqlRecord record = model->record(index.row());
    ui->nameEdit->setText(record.value(QStringLiteral("name")).toString());
    ui->givenNameEdit->setText(record.value(QStringLiteral("givenName")).toString());
    setUserName(record.value(QStringLiteral("userName")).toString());
    ui->emailEdit->setText(record.value(QStringLiteral("email")).toString());
    // Must follow the setText() calls, because fields() reads the edits and the entry should get
    // the texts as loaded.
    m_entry.edit(record, fields());
}

QList<RowField> EditUserDetailsWidget::fields() const
{
    // The login is left out on purpose; storeEntry() passes it separately as a field for new rows.
    return { CatalogueEntry::field(QStringLiteral("name"), boundText(ui->nameEdit->text()), ui->nameLabel),
             CatalogueEntry::field(QStringLiteral("givenName"), boundText(ui->givenNameEdit->text()), ui->givenNameLabel),
             CatalogueEntry::field(QStringLiteral("email"), boundText(ui->emailEdit->text()), ui->emailLabel) };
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
    // Reduces the outcome to success or not; callers that need to tell the other outcomes apart
    // use storeEntry().
    return storeEntry() == CatalogueEntry::Stored;
}

CatalogueEntry::Outcome EditUserDetailsWidget::storeEntry()
{
    // With both login and name empty only this first error is reported, as each check returns at
    // once.
    if (userNameNeeded && ui->userNameEdit->text().isEmpty()) {
        emit error(tr("No username given!"));
        return CatalogueEntry::Failed;
    }
    if (ui->nameEdit->text().isEmpty()) {
        emit error(tr("Please enter your name"));
        return CatalogueEntry::Failed;
    }
    CatalogueEntry::Save save;
    save.name = ui->nameEdit->text();
    save.fields = fields();
    // A login is given once; the row keeps it.
    save.newOnly = { CatalogueEntry::field(QStringLiteral("userName"), boundText(ui->userNameEdit->text()),
                                           ui->userNameLabel) };
    save.failed = [](const QString& serverText) { return tr("Creation or update of user failed!\n%1").arg(serverText); };
    save.connectFailedText = tr("Can not connect to database");
    save.report = [this](const QString& message) { emit error(message); };
    save.inform = [this](const QString& message) { emit information(message); };
    // Saving the pane again updates the row it stored, never adds a second.
    return m_entry.store(save);
}

void EditUserDetailsWidget::setId(unsigned int newId)
{
    // The edits keep their texts, so the next save writes them to this row.
    m_entry.editRow(newId);
}

unsigned int EditUserDetailsWidget::id() const
{
    return m_entry.id();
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
    // Locks the edit unless the name is the login of the current database connection. Connected as
    // "anna", setting "bob" locks it, while setting "anna" leaves the state as it was. Unlocking
    // takes clear() or setUserNameReadOnly(false).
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
    // From now on storeEntry() rejects an empty login; otherwise a user can be saved without one.
    userNameNeeded = true;
}
