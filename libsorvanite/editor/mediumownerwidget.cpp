#include "editor/mediumownerwidget.h"

#include "ui_mediumownerwidget.h"

#include "editor/userlists.h"
#include "model/currentuser.h"
#include "model/medium.h"
#include "model/person.h"
#include "model/personsmodel.h"

#include <vconnectionscope.h>
#include <vstoreattempt.h>

#include <QItemSelectionModel>
#include <QMessageBox>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// The currency of a new ownership row whose medium has none: the
// catalogue's first, as the foreign key admits no 0.
unsigned int defaultCurrency(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT MIN(id) FROM sorvanite_currencies")) && query.next())
        return query.value(0).toUInt();
    return 0;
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
    m_ownValues = false;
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

    m_currentUser = CurrentUser::id(connection.db(), query);
    if (!query.exec(QStringLiteral("SELECT * FROM sorvanite_userownmaterials WHERE materialsId=%1").arg(m_medium->id())))
        return false;
    QSet<unsigned int> ownerIds;
    while (query.next()) {
        const unsigned int user = query.value(QStringLiteral("usersId")).toUInt();
        ownerIds.insert(user);
        if (user != 0 && user == m_currentUser)
            m_ownValues = query.value(QStringLiteral("boughtPrice")).toDouble() != 0
                || query.value(QStringLiteral("evaluation")).toInt() != 0
                || query.value(QStringLiteral("wish")).toBool() || query.value(QStringLiteral("giftOnly")).toBool();
    }

    m_lists->load(query, [&](unsigned int id) {
        return ownerIds.contains(id) ? UserLists::InChosen : UserLists::InOthers;
    });
    query.finish();
    connection.release();
    return true;
}

QString MediumOwnerWidget::ownRowsName() const
{
    return tr("the owners");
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
    unsigned int currency = m_medium->boughtPriceCurrency();
    if (currency == 0) {
        VConnectionScope connection;
        currency = defaultCurrency(connection.db());
        connection.release();
    }
    QStringList conditions(QStringLiteral("materialsId=%1").arg(materialsId));
    const QList<Person*> owners = m_lists->chosen()->personList();
    for (const Person* person : owners)
        conditions << QStringLiteral("usersId<>%1").arg(person->id());

    VStoreAttempt attempt([this](const QString& message) { emit error(message); });
    attempt.setCommitFailedText(tr("Could not store owner changes. (Commit failed)"));
    const bool written = attempt.run([&](VStoreAttempt& a) {
        if (!a.start(!inTransaction))
            return false;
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
            query.bindValue(QStringLiteral(":boughtPriceCurrenciesId"), currency);
            if (!query.exec())
                return fail(tr("Could not store owner changes. (Could not insert new owner)"));
        }
        query.finish();
        return true;
    });
    if (written) {
        setModified(false);
        // Moved out and stored: the values went with the row.
        bool stillOwner = false;
        for (const Person* person : owners)
            stillOwner = stillOwner || person->id() == m_currentUser;
        m_ownValues = m_ownValues && stillOwner;
    }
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

bool MediumOwnerWidget::keepsOwnValues()
{
    if (!m_ownValues || !m_lists->chosen())
        return false;
    QItemSelectionModel* selection = m_ui->ownerView->selectionModel();
    if (!selection)
        return false;
    bool leaving = false;
    for (const QModelIndex& index : selection->selectedRows(0)) {
        const Person* person = m_lists->chosen()->personFromIndex(index);
        leaving = leaving || (person && person->id() == m_currentUser);
    }
    if (!leaving)
        return false;
    QMessageBox box(this);
    box.setIcon(QMessageBox::Question);
    box.setText(tr("Removing yourself as owner also removes your price, rating and wish for this medium. Remove?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() != QMessageBox::Yes;
}

void MediumOwnerWidget::removeOwner()
{
    if (keepsOwnValues())
        return;
    setModified();
    m_lists->move(UserLists::Chosen);
}
