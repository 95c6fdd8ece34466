/*
 * Edits who owns a medium by moving persons between a list of owners and a list of the other
 * users. setMedium loads the stored ownership rows as m_baseline and fills both lists from them;
 * the moves change only the lists. store compares the baseline, the listed owners and the rows
 * stored by then, and writes the difference within a VStoreAttempt. Only after the commit does a
 * callback take over the new baseline, refill the lists and settle the modified flag.
 */
#include "editor/mediumownerwidget.h"

#include "ui_mediumownerwidget.h"

#include "model/currentuser.h"
#include "model/medium.h"
#include "model/person.h"
#include "model/personsmodel.h"

#include <vconnectionscope.h>
#include <vstoreattempt.h>
#include <vtransactionscope.h>

#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPointer>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// A null model gives an empty set, so callers may pass a list that has not been created.
QSet<unsigned int> idsOf(const PersonsModel* model)
{
    QSet<unsigned int> ids;
    if (model) {
        for (const Person* person : model->personList())
            ids.insert(person->id());
    }
    return ids;
}

}

MediumOwnerWidget::MediumOwnerWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
    , m_ui(new Ui_MediumOwnerWidget)
{
    // Has to run first: the connects and UserLists below use the views and buttons it creates.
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
    // Tells a store's commit callback that the widget has been loaded again since. A store begun
    // at count 3 finds 4 after this call and leaves the new lists alone.
    ++m_loads;
    m_baseline.clear();
    m_users.clear();
    setModified(false);
    // The widget stays disabled on each early return below; only a complete load enables it.
    setEnabled(false);

    m_lists->clear();

    // Ownership rows need the medium's row: a medium not stored yet gets its
    // first owner from its own store.
    if (!medium || medium->id() == 0)
        return;

    // The lists have to exist before load fills them.
    m_lists->create(this);
    if (!load())
        return;
    setModified(false);
    setEnabled(true);
}

// Reads the current user, the baseline and the persons of both lists over one connection. When the
// ownership rows cannot be read it returns false before the lists are filled, and setMedium leaves
// the widget disabled.
bool MediumOwnerWidget::load()
{
    VConnectionScope connection;
    QSqlQuery query(connection.db());

    m_currentUser = CurrentUser::id(connection.db(), query);
    if (!Ownership::read(query, m_medium->id(), false, &m_baseline))
        return false;

    m_lists->load(query,
                  [this](unsigned int id) {
                      return Ownership::owns(m_baseline, id) ? UserLists::InChosen : UserLists::InOthers;
                  },
                  &m_users);
    // The query ends before its connection is given back, so no active statement is left on it.
    query.finish();
    connection.release();
    return true;
}

QString MediumOwnerWidget::ownRowsName() const
{
    return tr("the owners");
}

// Tells whether the current user's row in the baseline holds a price, a rating, a wish or a gift
// mark that removal would delete. A row with price 0 and evaluation 3 counts; one with all four at
// zero or false does not. Rows of user 0 are skipped, so an unknown current user never matches.
bool MediumOwnerWidget::ownValues() const
{
    for (const OwnershipRow& row : m_baseline) {
        if (row.user == 0 || row.user != m_currentUser)
            continue;
        if (row.values.value(Ownership::BoughtPrice).toDouble() != 0
            || row.values.value(Ownership::Evaluation).toInt() != 0 || row.values.value(Ownership::Wish).toBool()
            || row.values.value(Ownership::GiftOnly).toBool())
            return true;
    }
    return false;
}

// Returns true when there is nothing to write. The modified flag is not cleared here but in the
// callback registered by storeTry, so within a caller's transaction it can stay set after a
// successful return.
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
    // Checked after the modified test, so an untouched widget without lists still stores
    // successfully.
    if (!m_lists->chosen()) {
        emit error(tr("Could not store the owner changes. (No owner model)"));
        return false;
    }
    if (!m_lists->others()) {
        emit error(tr("Could not store the owner changes. (No user model)"));
        return false;
    }

    // An unanswered commit is settled before anything is stored again, and
    // what it stored becomes the baseline once it proves stored.
    VStoreAttempt attempt([this](const QString& m) { emit error(m); }, &m_unsureCommit,
                          [this](const QString& m) { emit information(m); });
    attempt.setCommitFailedText(tr("Could not store owner changes. (Commit failed)")).setOwnTransaction(!inTransaction);
    return attempt.run([&](VStoreAttempt& a) {
        // Taken within the try: an earlier store settled just before may
        // have changed the baseline and the lists.
        return storeTry(a, idsOf(m_lists->chosen()));
    });
}

// Stored rows read -> plan against the baseline -> removals -> additions
// -> stored rows and users read again for the lists.
bool MediumOwnerWidget::storeTry(VStoreAttempt& a, const QSet<unsigned int>& listed)
{
    const unsigned int materialsId = m_medium->id();
    QSqlQuery query(a.db());
    // Finishes the query before the attempt is told of the failure, so that no statement is active
    // by then.
    auto fail = [&](const QString& message) {
        query.finish();
        return a.fail(message);
    };

    // The lock comes before the read, so the plan is made from rows read under it.
    OwnershipRows stored;
    if (!Ownership::lockMedium(query, materialsId) || !Ownership::read(query, materialsId, true, &stored))
        return fail(tr("Could not store owner changes. (Could not get existing owners)"));
    // Needs all three sets: baseline against listed shows what the user changed here, baseline
    // against stored what others changed meanwhile. A conflict names the user concerned, 0 meaning
    // none, and is reported before this try writes anything.
    const OwnerPlan plan = planOwners(m_baseline, listed, stored);
    if (plan.conflict != 0) {
        query.finish();
        return conflict(a, plan.conflict);
    }

    if (!plan.removed.isEmpty()
        && !query.exec(QStringLiteral("DELETE FROM sorvanite_userownmaterials WHERE materialsId=%1 AND id IN (%2)")
                           .arg(materialsId)
                           .arg(Ownership::idList(plan.removed))))
        return fail(tr("Could not store owner changes. (Could not remove not needed users)"));

    if (!plan.added.isEmpty()) {
        // New rows take the medium's own currency, or the default one when it has none. It is
        // looked up once for all added owners.
        unsigned int currency = m_medium->boughtPriceCurrency();
        if (currency == 0)
            currency = Ownership::defaultCurrency(a.db());
        for (unsigned int user : plan.added) {
            query.prepare(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, "
                                         "boughtPriceCurrenciesId)  VALUES(:materialsId, :usersId, :boughtPriceCurrenciesId)"));
            query.bindValue(QStringLiteral(":materialsId"), materialsId);
            query.bindValue(QStringLiteral(":usersId"), user);
            query.bindValue(QStringLiteral(":boughtPriceCurrenciesId"), currency);
            if (!query.exec())
                return fail(tr("Could not store owner changes. (Could not insert new owner)"));
        }
    }

    // What the catalogue holds now, with what other users changed and this
    // user left alone, is what the next store is told from.
    OwnershipRows after;
    // Read before the commit but after the changes above, so the rows include this store's own
    // removals and additions.
    UserLists::Users users;
    if (!Ownership::read(query, materialsId, false, &after) || !UserLists::readUsers(query, &users))
        return fail(tr("Could not store owner changes. (Could not get existing owners)"));
    query.finish();

    // The callback may run after the widget is gone, so it holds a guarded pointer and copies of
    // the results.
    QPointer<MediumOwnerWidget> self(this);
    const int loads = m_loads;
    VTransactionScope::whenCommitted([self, loads, after, users, listed]() {
        if (!self || self->m_loads != loads)
            return;
        self->m_baseline = after;
        self->m_users = users;
        // A move made since this store began stays as the user made it.
        const QSet<unsigned int> listedNow = idsOf(self->m_lists->chosen());
        // Compares the owners listed now with those listed when the store began. If user 7 was
        // listed then and has been moved out since, the two differ and 7 stays among the others,
        // whatever the stored rows say. For a user not moved since, the stored rows decide, which
        // also brings in changes made by others.
        self->m_lists->relist(self.data(), users, [&](unsigned int id) {
            const bool owner = listedNow.contains(id) != listed.contains(id) ? listedNow.contains(id)
                                                                              : Ownership::owns(after, id);
            return owner ? UserLists::InChosen : UserLists::InOthers;
        });
        // Moves made since the store began are not in the catalogue yet and keep the widget
        // modified.
        self->setModified(listedNow != listed);
    });
    return true;
}

// Fails the attempt with a message naming the medium and the user, whose name comes from the users
// last loaded here.
bool MediumOwnerWidget::conflict(VStoreAttempt& a, unsigned int user)
{
    return a.fail(tr("Could not store the owners of \"%1\": another user has changed the ownership of \"%2\" since "
                     "it was loaded here. Nothing of this save was stored; reload the medium and enter your changes "
                     "again.")
                      .arg(m_medium->title(), UserLists::nameOf(m_users, user)));
}

void MediumOwnerWidget::ownerSelected(const QModelIndex& index)
{
    m_lists->setClicked(UserLists::Chosen, index);
}

void MediumOwnerWidget::ownerDoubleClicked(const QModelIndex& index)
{
    // The index is recorded first, because removeOwner takes no index and works on what the lists
    // hold as clicked or selected.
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
    // The argument is the side the persons leave: Others here, Chosen in removeOwner.
    m_lists->move(UserLists::Others);
}

// Returns true when the removal should be dropped. It asks only if the current user is among the
// selected owners and has values to lose; otherwise it returns false without a question.
bool MediumOwnerWidget::keepsOwnValues()
{
    if (!ownValues() || !m_lists->chosen())
        return false;
    QItemSelectionModel* selection = m_ui->ownerView->selectionModel();
    if (!selection)
        return false;
    bool leaving = false;
    // Looks at the whole selection, since the current user may be one of several selected owners.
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
    // Anything but Yes keeps the owner, including closing the box.
    return box.exec() != QMessageBox::Yes;
}

void MediumOwnerWidget::removeOwner()
{
    // Asked before setModified, so a declined removal leaves the widget as it was.
    if (keepsOwnValues())
        return;
    setModified();
    m_lists->move(UserLists::Chosen);
}
