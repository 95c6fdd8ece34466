#include "editor/mediumownerwidget.h"

#include "ui_mediumownerwidget.h"

#include "model/medium.h"
#include "model/person.h"
#include "model/personsmodel.h"

#include <vconnectionscope.h>
#include <vtransactionscope.h>

#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// The view lets go of its selection model when it gets another model.
void setViewModel(QTableView* view, PersonsModel* model)
{
    QItemSelectionModel* old = view->selectionModel();
    view->setModel(model);
    if (old && old != view->selectionModel())
        old->deleteLater();
    if (model)
        model->hideColumns(view);
}

}

MediumOwnerWidget::MediumOwnerWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
    , m_ui(new Ui_MediumOwnerWidget)
{
    m_ui->setupUi(this);

    connect(m_ui->addButton, &QAbstractButton::clicked, this, &MediumOwnerWidget::addOwner);
    connect(m_ui->removeButton, &QAbstractButton::clicked, this, &MediumOwnerWidget::removeOwner);
    connect(m_ui->ownerView, &QAbstractItemView::clicked, this, &MediumOwnerWidget::ownerSelected);
    connect(m_ui->ownerView, &QAbstractItemView::doubleClicked, this, &MediumOwnerWidget::ownerDoubleClicked);
    connect(m_ui->userView, &QAbstractItemView::clicked, this, &MediumOwnerWidget::userSelected);
    connect(m_ui->userView, &QAbstractItemView::doubleClicked, this, &MediumOwnerWidget::userDoubleClicked);

    clearIndexes();
    updateButtons();
    m_ui->addButton->setIcon(QStringLiteral("arrow-left"), QStringLiteral(":/icons/1left.png"));
    m_ui->removeButton->setIcon(QStringLiteral("arrow-right"), QStringLiteral(":/icons/1right.png"));
}

MediumOwnerWidget::MediumOwnerWidget(Medium* medium, QWidget* parent, Qt::WindowFlags flags)
    : MediumOwnerWidget(parent, flags)
{
    setMedium(medium);
}

MediumOwnerWidget::~MediumOwnerWidget() = default;

void MediumOwnerWidget::setMedium(Medium* medium)
{
    m_medium = medium;
    setModified(false);
    setEnabled(false);

    clearIndexes();
    updateButtons();
    setViewModel(m_ui->ownerView, nullptr);
    setViewModel(m_ui->userView, nullptr);
    delete m_owners;
    m_owners = nullptr;
    delete m_users;
    m_users = nullptr;

    // Ownership rows need the medium's row: a medium not stored yet gets its
    // first owner from its own store.
    if (!medium || medium->id() == 0)
        return;

    m_owners = new PersonsModel(nullptr, this);
    m_users = new PersonsModel(nullptr, this);
    if (!load())
        return;
    setModified(false);
    setEnabled(true);
}

bool MediumOwnerWidget::load()
{
    VConnectionScope connection;
    QSqlQuery query(connection.db());

    if (!query.exec(QStringLiteral("SELECT * FROM sorvanite_userownmaterials WHERE materialsId=%1").arg(m_medium->id())))
        return false;
    QSet<unsigned int> ownerIds;
    while (query.next())
        ownerIds.insert(query.value(QStringLiteral("usersId")).toUInt());

    query.exec(QStringLiteral("SELECT * FROM sorvanite_users"));
    while (query.next()) {
        const unsigned int id = query.value(QStringLiteral("id")).toUInt();
        PersonsModel* target = ownerIds.contains(id) ? m_owners : m_users;
        target->addPerson(id, query.value(QStringLiteral("name")).toString(),
                          query.value(QStringLiteral("givenName")).toString());
    }
    query.finish();
    connection.release();

    setViewModel(m_ui->ownerView, m_owners);
    setViewModel(m_ui->userView, m_users);
    return true;
}

bool MediumOwnerWidget::store(bool inTransaction)
{
    if (!m_medium) {
        emit error(tr("Could not store the owner changes. (No medium)"));
        return false;
    }
    if (!modified())
        return true;
    // Nothing was shown for a medium without a row, so nothing is written.
    if (m_medium->id() == 0)
        return true;
    if (!m_owners) {
        emit error(tr("Could not store the owner changes. (No owner model)"));
        return false;
    }
    if (!m_users) {
        emit error(tr("Could not store the owner changes. (No user model)"));
        return false;
    }

    const unsigned int materialsId = m_medium->id();
    QStringList conditions(QStringLiteral("materialsId=%1").arg(materialsId));
    const QList<Person*> owners = m_owners->personList();
    for (const Person* person : owners)
        conditions << QStringLiteral("usersId<>%1").arg(person->id());

    VConnectionScope connection;
    VTransactionScope transaction(connection.db(), !inTransaction);
    QSqlQuery query(connection.db());
    auto fail = [&](const QString& message) {
        query.finish();
        transaction.rollback();
        connection.release();
        emit error(message);
        return false;
    };

    if (!query.exec(QStringLiteral("DELETE FROM sorvanite_userownmaterials WHERE %1")
                        .arg(conditions.join(QStringLiteral(" AND ")))))
        return fail(tr("Could not store owner changes. (Could not remove not needed users)"));

    QSet<unsigned int> stored;
    if (!query.exec(QStringLiteral("SELECT * FROM sorvanite_userownmaterials WHERE materialsId=%1").arg(materialsId)))
        return fail(tr("Could not store owner changes. (Could not get existing owners)"));
    while (query.next())
        stored.insert(query.value(QStringLiteral("usersId")).toUInt());

    for (const Person* person : owners) {
        if (stored.contains(person->id()))
            continue;
        query.prepare(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, "
                                     "boughtPriceCurrenciesId)  VALUES(:materialsId, :usersId, :boughtPriceCurrenciesId)"));
        query.bindValue(QStringLiteral(":materialsId"), materialsId);
        query.bindValue(QStringLiteral(":usersId"), person->id());
        query.bindValue(QStringLiteral(":boughtPriceCurrenciesId"), m_medium->boughtPriceCurrency());
        if (!query.exec())
            return fail(tr("Could not store owner changes. (Could not insert new owner)"));
    }

    query.finish();
    if (!transaction.commit()) {
        connection.release();
        emit error(tr("Could not store owner changes. (Commit failed)"));
        return false;
    }
    connection.release();
    setModified(false);
    return true;
}

void MediumOwnerWidget::ownerSelected(const QModelIndex& index)
{
    m_ownerIndex = index;
    updateButtons();
}

void MediumOwnerWidget::ownerDoubleClicked(const QModelIndex& index)
{
    ownerSelected(index);
    removeOwner();
}

void MediumOwnerWidget::userSelected(const QModelIndex& index)
{
    m_userIndex = index;
    updateButtons();
}

void MediumOwnerWidget::userDoubleClicked(const QModelIndex& index)
{
    userSelected(index);
    addOwner();
}

void MediumOwnerWidget::addOwner()
{
    setModified();
    move(m_ui->userView, m_users, m_owners);
}

void MediumOwnerWidget::removeOwner()
{
    setModified();
    move(m_ui->ownerView, m_owners, m_users);
}

void MediumOwnerWidget::move(QTableView* fromView, PersonsModel* from, PersonsModel* to)
{
    QItemSelectionModel* selection = fromView->selectionModel();
    if (!from || !to || !selection)
        return;
    // Persistent, because every take shifts the rows behind it.
    QList<QPersistentModelIndex> rows;
    for (const QModelIndex& index : selection->selectedRows(0))
        rows << QPersistentModelIndex(index);
    for (const QPersistentModelIndex& row : rows) {
        Person* person = from->takePerson(QModelIndex(row));
        if (!person)
            break;
        to->addPerson(person);
        clearIndexes();
        updateButtons();
    }
}

void MediumOwnerWidget::clearIndexes()
{
    m_ownerIndex = QModelIndex();
    m_userIndex = QModelIndex();
}

void MediumOwnerWidget::updateButtons()
{
    m_ui->removeButton->setEnabled(m_ownerIndex.isValid());
    m_ui->addButton->setEnabled(m_userIndex.isValid());
}
