#include "editor/mediumownerwidget.h"

#include "ui_mediumownerwidget.h"

#include "editor/userlists.h"
#include "model/medium.h"
#include "model/person.h"
#include "model/personsmodel.h"

#include <vconnectionscope.h>
#include <vstoreattempt.h>

#include <QItemSelectionModel>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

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

    // Disables both buttons and sets their icons.
    m_lists = std::make_unique<UserLists>(m_ui->ownerView, m_ui->addButton, m_ui->userView, m_ui->removeButton);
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

    m_lists->clear();

    // Ownership rows need the medium's row: a medium not stored yet gets its
    // first owner from its own store.
    if (!medium || medium->id() == 0)
        return;

    m_lists->create(this);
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

    m_lists->load(query, [&](unsigned int id) {
        return ownerIds.contains(id) ? UserLists::InChosen : UserLists::InOthers;
    });
    query.finish();
    connection.release();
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
    if (!m_lists->chosen()) {
        emit error(tr("Could not store the owner changes. (No owner model)"));
        return false;
    }
    if (!m_lists->others()) {
        emit error(tr("Could not store the owner changes. (No user model)"));
        return false;
    }

    const unsigned int materialsId = m_medium->id();
    QStringList conditions(QStringLiteral("materialsId=%1").arg(materialsId));
    const QList<Person*> owners = m_lists->chosen()->personList();
    for (const Person* person : owners)
        conditions << QStringLiteral("usersId<>%1").arg(person->id());

    VStoreAttempt attempt([this](const QString& message) { emit error(message); });
    attempt.setCommitFailedText(tr("Could not store owner changes. (Commit failed)"));
    const bool written = attempt.run([&](VStoreAttempt& a) {
        a.begin(!inTransaction);
        QSqlQuery query(a.db());
        auto fail = [&](const QString& message) {
            query.finish();
            return a.fail(message);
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
        return true;
    });
    if (written)
        setModified(false);
    return written;
}

void MediumOwnerWidget::ownerSelected(const QModelIndex& index)
{
    m_lists->setClicked(UserLists::Chosen, index);
}

void MediumOwnerWidget::ownerDoubleClicked(const QModelIndex& index)
{
    ownerSelected(index);
    removeOwner();
}

void MediumOwnerWidget::userSelected(const QModelIndex& index)
{
    m_lists->setClicked(UserLists::Others, index);
}

void MediumOwnerWidget::userDoubleClicked(const QModelIndex& index)
{
    userSelected(index);
    addOwner();
}

void MediumOwnerWidget::addOwner()
{
    setModified();
    m_lists->move(UserLists::Others);
}

void MediumOwnerWidget::removeOwner()
{
    setModified();
    m_lists->move(UserLists::Chosen);
}
