/*
 * Edits who is to get a medium as a present and turns those edits into gift and ownership rows.
 * Loading takes a baseline of the stored rows and sorts the users into two lists by it; the slots
 * then move people between the lists, mark them as given, or write the gift-only flag straight to
 * the medium. A store rereads the rows under lock, plans from baseline, current rows and lists,
 * and writes the plan. Baseline, lists and marks follow in callbacks after the commit, which
 * compare the load counter first, so that a late result does not land on another medium.
 */
#include "editor/mediumgiftwidget.h"

#include "ui_mediumgiftwidget.h"

#include "model/currentuser.h"
#include "model/medium.h"
#include "model/person.h"
#include "model/personsmodel.h"

#include <vconnectionscope.h>
#include <vstoreattempt.h>
#include <vtransactionscope.h>

#include <QCursor>
#include <QDate>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

MediumGiftWidget::MediumGiftWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
    , m_ui(new Ui_MediumGiftWidget)
{
    // The widgets connected below exist only after this call.
    m_ui->setupUi(this);

    connect(m_ui->addPresenteeButton, &QAbstractButton::clicked, this, &MediumGiftWidget::addPresentees);
    connect(m_ui->removePresenteeButton, &QAbstractButton::clicked, this, &MediumGiftWidget::removePresentees);
    connect(m_ui->presenteesView, &QWidget::customContextMenuRequested, this, &MediumGiftWidget::presenteeContextMenu);
    connect(m_ui->presenteesView, &QAbstractItemView::clicked, this, &MediumGiftWidget::presenteeSelected);
    connect(m_ui->presenteesView, &QAbstractItemView::doubleClicked, this, &MediumGiftWidget::presenteeDoubleClicked);
    connect(m_ui->usersView, &QAbstractItemView::clicked, this, &MediumGiftWidget::userSelected);
    connect(m_ui->usersView, &QAbstractItemView::doubleClicked, this, &MediumGiftWidget::userDoubleClicked);
    // setChecked() in setMedium() fires this as well when it changes the box, not just a click by
    // the user.
    connect(m_ui->giftOnlyEdit, &QCheckBox::stateChanged, this, &MediumGiftWidget::setGiftOnly);

    // customContextMenuRequested is emitted only under this policy.
    m_ui->presenteesView->setContextMenuPolicy(Qt::CustomContextMenu);
    for (QTableView* view : { static_cast<QTableView*>(m_ui->presenteesView), static_cast<QTableView*>(m_ui->usersView) }) {
        // Several people can be moved at once; marking as given, in contrast, needs exactly one
        // selected row, see selectedPresentee().
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    // Sets the buttons' icons and disables both.
    m_lists = std::make_unique<UserLists>(m_ui->presenteesView, m_ui->addPresenteeButton, m_ui->usersView,
                                          m_ui->removePresenteeButton);
    setEnabled(false);

    // Called from the constructor, this runs this class's own setMedium(), not an override in a
    // subclass.
    setMedium(nullptr);
}

// Defined here because the header only forward declares Ui_MediumGiftWidget, and unique_ptr cannot
// delete an incomplete type.
MediumGiftWidget::~MediumGiftWidget() = default;

// Whatever belongs to the former medium is dropped before the new one is looked at, so both early
// returns leave empty lists and a disabled widget. Only a medium with a row gets as far as reading
// the database.
void MediumGiftWidget::setMedium(Medium* medium)
{
    setEnabled(false);
    setModified(false);
    m_medium = medium;
    // Raised for a null medium and for a reload of the same one too. A callback that captured 4
    // and finds 5 leaves the lists and the baseline alone.
    ++m_loads;
    m_loaded = false;
    m_currentUser = 0;
    m_baseline = GiftsAndOwners();
    m_users.clear();

    m_lists->clear();
    m_given.clear();

    if (!medium)
        return;

    // Ticking the box writes the same value back and marks the widget
    // modified; the load ends unmodified all the same.
    m_ui->giftOnlyEdit->setChecked(medium->giftOnly());
    setModified(false);

    // Gift rows need the medium's row: a medium not stored yet is shown but
    // cannot be given away before its first save.
    if (medium->id() == 0)
        return;

    setEnabled(true);
    m_lists->create(this);
    m_loaded = load();
    // Empty lists after a failed load would withdraw every pending gift on
    // the next store, so the widget stays out of reach.
    if (!m_loaded)
        setEnabled(false);
    setModified(false);
}

// Fills `stored` with the gift rows first, then the ownership rows. With `lock` the rows are read
// FOR UPDATE, so that others cannot change them before the transaction ends. After a false return
// the gifts may be filled and the owners not, so the result must not be used.
bool MediumGiftWidget::readStored(QSqlQuery& query, unsigned int materialsId, bool lock, GiftsAndOwners* stored)
{
    stored->gifts.clear();
    if (!query.exec(QStringLiteral("SELECT id, donerId, presenteeId, finished<>0000-00-00 AS given FROM sorvanite_gifts "
                                   "WHERE materialsId=%1%2")
                        .arg(materialsId)
                        .arg(lock ? QStringLiteral(" FOR UPDATE") : QString())))
        return false;
    while (query.next()) {
        GiftRow gift;
        gift.donor = query.value(1).toUInt();
        gift.presentee = query.value(2).toUInt();
        gift.given = query.value(3).toBool();
        // Keyed by the row's own id, not by presentee: gifts 7 and 9 to the same user stay two
        // entries, and a plan can name the exact rows to finish or withdraw.
        stored->gifts.insert(query.value(0).toUInt(), gift);
    }
    // Reuses the query, so the gifts have to be copied out completely before this.
    return Ownership::read(query, materialsId, lock, &stored->owners);
}

// The order matters: while the lists load they call placeOf(), which looks at m_currentUser and
// m_baseline, so both have to be set by then.
bool MediumGiftWidget::load()
{
    VConnectionScope connection;
    QSqlQuery query(connection.db());

    m_currentUser = CurrentUser::id(connection.db(), query);
    if (!readStored(query, m_medium->id(), false, &m_baseline))
        return false;
    // The users are kept in m_users as well, so that showStored() can list them again without a
    // query.
    m_lists->load(query, [this](unsigned int id) { return placeOf(id); }, &m_users);
    // Finished before the connection is released, so that no open result stays behind on it.
    query.finish();
    connection.release();
    return true;
}

QString MediumGiftWidget::ownRowsName() const
{
    return tr("the gifts");
}

// Owners and those who received the medium are not offered, nor is the
// current user.
UserLists::Place MediumGiftWidget::placeOf(unsigned int id) const
{
    // Tested before the pending gifts: if user 5 is logged in and a gift to 5 is pending, the
    // answer is Unlisted, although namesPresentee() would match.
    if (id == m_currentUser || receivedMedium(m_baseline, id))
        return UserLists::Unlisted;
    return namesPresentee(m_baseline.gifts, id) ? UserLists::InChosen : UserLists::InOthers;
}

// A snapshot of the lists and marks. storeTry() takes one to plan from, and showStored() takes
// another to find out what the user changed in between.
PresenteeChoice MediumGiftWidget::choice() const
{
    PresenteeChoice mine;
    if (PersonsModel* presentees = m_lists->chosen()) {
        for (const Person* person : presentees->personList()) {
            if (!receivedMedium(m_baseline, person->id()))
                mine.presentees << person->id();
        }
    }
    // Keeps the given ones a subset of the presentees: with presentees 3 and 8 and marks on 8 and
    // 4, only 8 is taken.
    for (unsigned int id : m_given) {
        if (mine.presentees.contains(id))
            mine.given << id;
    }
    return mine;
}

// Merges the new baseline with later edits. If presentee 8 was chosen in `atStore` and has been
// moved away since, 8 goes to the others even though the baseline now holds a gift to 8. Someone
// not moved since goes where placeOf() says.
void MediumGiftWidget::showStored(const PresenteeChoice& atStore)
{
    // Has to be taken before relist() changes the list that choice() reads.
    const PresenteeChoice now = choice();
    m_lists->relist(this, m_users, [&](unsigned int id) {
        const UserLists::Place stored = placeOf(id);
        // Owners, those who received the medium and the current user stay out of both lists,
        // whatever was moved meanwhile.
        if (stored == UserLists::Unlisted)
            return stored;
        const bool listed = now.presentees.contains(id);
        if (listed != atStore.presentees.contains(id))
            return listed ? UserLists::InChosen : UserLists::InOthers;
        return stored;
    });
    // Marks set since the store began stay; the others were handed over.
    QList<unsigned int> given;
    for (unsigned int id : now.given) {
        if (!atStore.given.contains(id))
            given << id;
    }
    m_given.clear();
    for (Person* person : m_lists->chosen()->personList()) {
        if (!given.contains(person->id()))
            continue;
        // The mark on the person and the id in m_given are set together: the context menu reads
        // the first, choice() the second.
        person->setMarkForRemovel(true);
        m_given << person->id();
    }
}

bool MediumGiftWidget::store(bool inTransaction)
{
    // Comes ahead of the modified test, so a missing medium is an error even when nothing was
    // changed.
    if (!m_medium) {
        emit error(tr("Could not store the gifts. (No medium)"));
        return false;
    }
    if (!modified())
        return true;
    // Nothing was shown, so there is nothing to hand over or withdraw.
    if (!m_loaded)
        return true;

    // An unanswered commit is settled before anything is stored again, and
    // what it stored (the baseline, the hand-overs, the donor who left)
    // comes into the widget once it proves stored.
    VStoreAttempt attempt([this](const QString& m) { emit error(m); }, &m_unsureCommit,
                          [this](const QString& m) { emit information(m); });
    // Inside a caller's transaction the attempt starts none of its own; the rows then depend on
    // the caller's commit.
    attempt.setCommitFailedText(tr("Could not store gift changes. (Commit failed)")).setOwnTransaction(!inTransaction);
    return attempt.run([&](VStoreAttempt& a) { return storeTry(a); });
}

// Stored rows read -> plan against the baseline -> hand-overs ->
// withdrawals -> new gifts -> the donor of a gift-only medium leaves ->
// stored rows and users read again for the lists.
bool MediumGiftWidget::storeTry(VStoreAttempt& a)
{
    // The donor is the medium's user, not necessarily the one logged in, which is why planGifts()
    // gets both ids.
    const unsigned int materialsId = m_medium->id();
    const unsigned int donor = m_medium->user();
    QSqlQuery query(a.db());
    // Closes the query before the attempt handles the failure, so that no result is still open
    // then.
    auto fail = [&](const QString& message) {
        query.finish();
        return a.fail(message);
    };

    GiftsAndOwners now;
    // The medium is locked before its rows are read, so two stores of the same medium take turns
    // here and the plan rests on rows that hold still.
    if (!Ownership::lockMedium(query, materialsId) || !readStored(query, materialsId, true, &now))
        return fail(tr("Could not store gift changes. (Could not add presentee)"));
    // Taken within the try: an earlier store settled just before may have
    // changed the baseline and the lists.
    const PresenteeChoice mine = choice();
    // The baseline is what tells the changes apart: a gift in `now` but not in the baseline was
    // added by someone else since the load and is not one this user withdrew.
    const GiftPlan plan = planGifts(m_baseline, now, mine, donor, m_currentUser);
    // Holds the presentee's id, with 0 for no conflict. The return comes before the first write.
    if (plan.conflict != 0) {
        query.finish();
        return conflict(a, plan.conflict);
    }

    // handOver() has already reported its failure through the attempt.
    if (!handOver(a, query, plan, donor))
        return false;

    // The empty case is skipped because `IN ()` is not valid SQL.
    if (!plan.withdrawn.isEmpty()
        && !query.exec(QStringLiteral("DELETE FROM sorvanite_gifts WHERE materialsId=%1 AND id IN (%2)")
                           .arg(materialsId)
                           .arg(Ownership::idList(plan.withdrawn))))
        return fail(tr("Could not store gift changes. (Could not remove presentee)"));

    // `finished` is left to the column's default here; handOver() is where a date is written.
    for (unsigned int presentee : plan.added) {
        query.prepare(QStringLiteral("INSERT INTO sorvanite_gifts (materialsId, donerId, presenteeId) "
                                     "VALUES(:materialsId, :donerId, :presenteeId)"));
        query.bindValue(QStringLiteral(":materialsId"), materialsId);
        query.bindValue(QStringLiteral(":donerId"), donor);
        query.bindValue(QStringLiteral(":presenteeId"), presentee);
        if (!query.exec())
            return fail(tr("Could not store gift changes. (Could not add presentee)"));
    }

    GiftsAndOwners after;
    UserLists::Users users;
    // Read back from the database, because the new baseline needs the ids the server gave to the
    // inserted rows.
    if (!readStored(query, materialsId, false, &after) || !UserLists::readUsers(query, &users))
        return fail(tr("Could not store gift changes. (Could not add presentee)"));

    // A medium bought only as a present leaves its donor once nobody is
    // waiting for it any more, as the list will show it.
    const bool donorLeaves = m_medium->giftOnly() && !stillAwaited(after, m_currentUser);
    if (donorLeaves) {
        query.prepare(QStringLiteral("DELETE FROM sorvanite_userownmaterials WHERE materialsId=:materialsId AND "
                                     "usersId=:usersId"));
        query.bindValue(QStringLiteral(":materialsId"), materialsId);
        query.bindValue(QStringLiteral(":usersId"), donor);
        if (!query.exec())
            return fail(tr("Could not store gift changes. (Could not remove owner from the list)"));
        // The rows were read before the donor's was deleted, so it is taken out by hand. With
        // owners 4 and 6 and donor 4, only the row of 6 remains. erase() returns the next
        // position, hence no step forward in that case.
        for (auto row = after.owners.begin(); row != after.owners.end();)
            row = row->user == donor ? after.owners.erase(row) : row + 1;
    }
    query.finish();

    // The callback may run after the widget or the medium is gone; a QPointer is null by then,
    // where a plain pointer would dangle.
    QPointer<MediumGiftWidget> self(this);
    QPointer<Medium> medium(m_medium);
    const int loads = m_loads;
    VTransactionScope::whenCommitted([self, medium, loads, after, users, mine, donorLeaves]() {
        // Stands before the widget check: the medium loses its user even if the widget was
        // destroyed or has loaded another medium meanwhile.
        if (donorLeaves && medium)
            medium->setUser(0);
        if (!self || self->m_loads != loads)
            return;
        // Baseline and users have to be replaced before showStored(), which places people by them.
        self->m_baseline = after;
        self->m_users = users;
        self->showStored(mine);
    });
    // Says that the statements went through, not that they are committed.
    return true;
}

// The gift is finished and its presentee owns the medium, bought at the
// donor's price.
bool MediumGiftWidget::handOver(VStoreAttempt& a, QSqlQuery& query, const GiftPlan& plan, unsigned int donor)
{
    const unsigned int materialsId = m_medium->id();
    unsigned int currency = m_medium->boughtPriceCurrency();
    // A currency of 0 counts as none set; the default is looked up only if there is a hand-over to
    // use it.
    if (currency == 0 && !plan.handOvers.isEmpty())
        currency = Ownership::defaultCurrency(a.db());
    for (const GiftPlan::HandOver& step : plan.handOvers) {
        unsigned int newGift = 0;
        // The presentee has no row to finish, for example when user 8 was added and marked as
        // given before any store. The new row is written as finished at once.
        if (step.rows.isEmpty()) {
            query.prepare(QStringLiteral("INSERT INTO sorvanite_gifts (materialsId, donerId, presenteeId, finished) "
                                         "VALUES(:materialsId, :donerId, :presenteeId, :finished)"));
            query.bindValue(QStringLiteral(":materialsId"), materialsId);
            query.bindValue(QStringLiteral(":donerId"), donor);
            query.bindValue(QStringLiteral(":presenteeId"), step.presentee);
            query.bindValue(QStringLiteral(":finished"), QDate::currentDate());
            if (!query.exec()) {
                query.finish();
                return a.fail(tr("Could not store gift changes. (Could not mark gift as given)"));
            }
            // Fetched before the query is prepared for the next statement, which would discard it.
            newGift = query.lastInsertId().toUInt();
        }
        // If the same presentee has two rows, say 7 and 9, both are finished and neither stays
        // pending.
        for (unsigned int row : step.rows) {
            query.prepare(QStringLiteral("UPDATE sorvanite_gifts SET finished=:finished  WHERE id=:id"));
            query.bindValue(QStringLiteral(":finished"), QDate::currentDate());
            query.bindValue(QStringLiteral(":id"), row);
            if (!query.exec()) {
                query.finish();
                return a.fail(tr("Could not store gift changes. (Could not mark gift as given)"));
            }
        }
        unsigned int newOwnership = 0;
        // The plan decides this; without it the gift is finished but no ownership row is added.
        if (step.ownership) {
            query.prepare(QStringLiteral("INSERT INTO sorvanite_userownmaterials  (materialsId, usersId, boughtPrice, "
                                         "boughtPriceCurrenciesId)  VALUES(:materialsId, :usersId, :boughtPrice, "
                                         ":boughtPriceCurrenciesId)"));
            query.bindValue(QStringLiteral(":materialsId"), materialsId);
            query.bindValue(QStringLiteral(":usersId"), step.presentee);
            query.bindValue(QStringLiteral(":boughtPrice"), m_medium->boughtPrice());
            query.bindValue(QStringLiteral(":boughtPriceCurrenciesId"), currency);
            if (!query.exec()) {
                query.finish();
                return a.fail(tr("Could not store gift changes. (Could not mark gift as given)"));
            }
            newOwnership = query.lastInsertId().toUInt();
        }
        // Once this hand-over is stored, the presentee is no presentee here
        // any more, even when a later step of this store fails outside a
        // transaction of its own.
        QPointer<MediumGiftWidget> self(this);
        const int loads = m_loads;
        // Copied because `step` refers into the plan, a local of storeTry() that is gone when the
        // callback runs after the try.
        const unsigned int presentee = step.presentee;
        const QList<unsigned int> rows = step.rows;
        VTransactionScope::whenCommitted([self, loads, presentee, rows, newGift, newOwnership, donor]() {
            if (!self || self->m_loads != loads)
                return;
            for (unsigned int row : rows)
                self->m_baseline.gifts[row].given = true;
            if (newGift != 0)
                self->m_baseline.gifts.insert(newGift, GiftRow { donor, presentee, true });
            if (newOwnership != 0)
                self->m_baseline.owners.insert(newOwnership, OwnershipRow { presentee, QVariantList() });
            // Mark and list entry go together, so the next store does not plan this hand-over
            // again.
            self->m_given.removeAll(presentee);
            self->m_lists->dropChosen(presentee);
        });
    }
    return true;
}

// Fails the try before anything is written. The presentee's name is taken from the users read with
// the lists, so no further query is needed.
bool MediumGiftWidget::conflict(VStoreAttempt& a, unsigned int presentee)
{
    return a.fail(tr("Could not store the gifts of \"%1\": another user has changed the gift to \"%2\" since it was "
                     "loaded here. Nothing of this save was stored; reload the medium and enter your changes again.")
                      .arg(m_medium->title(), UserLists::nameOf(m_users, presentee)));
}

// The medium gets the flag at once, not at the store; storeTry() reads it back from there to
// decide whether the donor leaves.
void MediumGiftWidget::setGiftOnly()
{
    if (!m_medium)
        return;
    m_medium->setGiftOnly(m_ui->giftOnlyEdit->isChecked());
    setModified();
}

void MediumGiftWidget::addPresentees()
{
    // If nothing moved, the widget is not marked modified.
    if (!m_lists->move(UserLists::Others))
        return;
    m_lists->disarm();
    setModified();
}

void MediumGiftWidget::removePresentees()
{
    QList<Person*> moved;
    if (!m_lists->move(UserLists::Chosen, &moved))
        return;
    for (Person* person : moved) {
        // Back among the users it is no presentee, so nothing is handed over.
        m_given.removeAll(person->id());
        // The mark sits on the person itself and would otherwise outlast the id removed from
        // m_given, showing a gift as given that choice() no longer reports.
        if (person->markForRemovel())
            person->setMarkForRemovel(false);
    }
    m_lists->disarm();
    setModified();
}

void MediumGiftWidget::presenteeContextMenu(const QPoint& pos)
{
    if (!m_lists->chosen())
        return;
    // A click on the empty part of the view yields an invalid index, thus no person and no menu.
    const Person* person = m_lists->chosen()->personFromIndex(m_ui->presenteesView->indexAt(pos));
    if (!person)
        return;
    QMenu menu(this);
    QAction* given = menu.addAction(tr("Already given"), this, &MediumGiftWidget::giftGiven);
    given->setEnabled(!person->markForRemovel());
    QAction* notGiven = menu.addAction(tr("Not given"), this, &MediumGiftWidget::giftNotGiven);
    notGiven->setEnabled(person->markForRemovel());
    menu.addAction(tr("Remove"), this, &MediumGiftWidget::removePresentees);
    menu.exec(QCursor::pos());
}

// Just notes the mark; rows are written by handOver() at the next store. An id already noted is
// not added twice.
void MediumGiftWidget::giftGiven()
{
    Person* person = selectedPresentee();
    if (!person || m_given.contains(person->id()))
        return;
    m_given.append(person->id());
    person->setMarkForRemovel(true);
    setModified();
}

// Takes back a mark that is not stored yet. A gift already handed over cannot be reached here,
// since its presentee has left the list.
void MediumGiftWidget::giftNotGiven()
{
    Person* person = selectedPresentee();
    if (!person)
        return;
    m_given.removeAll(person->id());
    person->setMarkForRemovel(false);
    setModified();
}

void MediumGiftWidget::userSelected(const QModelIndex& index)
{
    m_lists->setClicked(UserLists::Others, index);
}

void MediumGiftWidget::userDoubleClicked(const QModelIndex& index)
{
    // Sets the row itself, so the move does not depend on an earlier clicked signal.
    userSelected(index);
    addPresentees();
}

void MediumGiftWidget::presenteeSelected(const QModelIndex& index)
{
    m_lists->setClicked(UserLists::Chosen, index);
}

void MediumGiftWidget::presenteeDoubleClicked(const QModelIndex& index)
{
    presenteeSelected(index);
    removePresentees();
}

Person* MediumGiftWidget::selectedPresentee() const
{
    // Null as long as the view has no model, that is, before lists were created.
    QItemSelectionModel* selection = m_ui->presenteesView->selectionModel();
    PersonsModel* presentees = m_lists->chosen();
    if (!presentees || !selection)
        return nullptr;
    const QModelIndexList rows = selection->selectedRows(0);
    // With no row or with two rows selected the answer is null, and the marking slots then do
    // nothing.
    return rows.size() == 1 ? presentees->personFromIndex(rows.first()) : nullptr;
}
