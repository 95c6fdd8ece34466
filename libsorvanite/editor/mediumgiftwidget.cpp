#include "editor/mediumgiftwidget.h"

#include "ui_mediumgiftwidget.h"

#include "editor/userlists.h"
#include "model/currentuser.h"
#include "model/medium.h"
#include "model/person.h"
#include "model/personsmodel.h"

#include <vconnectionscope.h>
#include <vstoreattempt.h>

#include <QCursor>
#include <QDate>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool collectIds(QSqlQuery& query, const QString& statement, const char* column, QSet<unsigned int>& ids)
{
    if (!query.exec(statement))
        return false;
    while (query.next())
        ids.insert(query.value(QLatin1String(column)).toUInt());
    return true;
}

}

MediumGiftWidget::MediumGiftWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
    , m_ui(new Ui_MediumGiftWidget)
{
    m_ui->setupUi(this);

    connect(m_ui->addPresenteeButton, &QAbstractButton::clicked, this, &MediumGiftWidget::addPresentees);
    connect(m_ui->removePresenteeButton, &QAbstractButton::clicked, this, &MediumGiftWidget::removePresentees);
    connect(m_ui->presenteesView, &QWidget::customContextMenuRequested, this, &MediumGiftWidget::presenteeContextMenu);
    connect(m_ui->presenteesView, &QAbstractItemView::clicked, this, &MediumGiftWidget::presenteeSelected);
    connect(m_ui->presenteesView, &QAbstractItemView::doubleClicked, this, &MediumGiftWidget::presenteeDoubleClicked);
    connect(m_ui->usersView, &QAbstractItemView::clicked, this, &MediumGiftWidget::userSelected);
    connect(m_ui->usersView, &QAbstractItemView::doubleClicked, this, &MediumGiftWidget::userDoubleClicked);
    connect(m_ui->giftOnlyEdit, &QCheckBox::stateChanged, this, &MediumGiftWidget::setGiftOnly);

    m_ui->presenteesView->setContextMenuPolicy(Qt::CustomContextMenu);
    for (QTableView* view : { static_cast<QTableView*>(m_ui->presenteesView), static_cast<QTableView*>(m_ui->usersView) }) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    // Sets the buttons' icons and disables both.
    m_lists = std::make_unique<UserLists>(m_ui->presenteesView, m_ui->addPresenteeButton, m_ui->usersView,
                                          m_ui->removePresenteeButton);
    setEnabled(false);

    setMedium(nullptr);
}

MediumGiftWidget::~MediumGiftWidget() = default;

void MediumGiftWidget::setMedium(Medium* medium)
{
    setEnabled(false);
    setModified(false);
    m_medium = medium;
    m_loaded = false;
    m_currentUser = 0;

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

bool MediumGiftWidget::load()
{
    VConnectionScope connection;
    QSqlQuery query(connection.db());

    m_currentUser = CurrentUser::id(connection.db(), query);

    const QString materialsId = QString::number(m_medium->id());
    QSet<unsigned int> presenteeIds;
    QSet<unsigned int> givenIds;
    QSet<unsigned int> ownerIds;
    if (!collectIds(query, QStringLiteral("SELECT presenteeId FROM sorvanite_gifts WHERE materialsId=%1").arg(materialsId),
                    "presenteeId", presenteeIds)
        || !collectIds(query,
                       QStringLiteral("SELECT presenteeId FROM sorvanite_gifts WHERE materialsId=%1 AND "
                                      "finished<>0000-00-00")
                           .arg(materialsId),
                       "presenteeId", givenIds)
        || !collectIds(query,
                       QStringLiteral("SELECT usersId FROM sorvanite_userownmaterials WHERE materialsId=%1").arg(materialsId),
                       "usersId", ownerIds))
        return false;

    m_lists->load(query, [&](unsigned int id) {
        if (id == m_currentUser || givenIds.contains(id) || ownerIds.contains(id))
            return UserLists::Unlisted;
        return presenteeIds.contains(id) ? UserLists::InChosen : UserLists::InOthers;
    });
    query.finish();
    connection.release();
    return true;
}

QString MediumGiftWidget::ownRowsName() const
{
    return tr("the gifts");
}

bool MediumGiftWidget::store(bool inTransaction)
{
    if (!m_medium) {
        emit error(tr("Could not store the gifts. (No medium)"));
        return false;
    }
    if (!modified())
        return true;
    // Nothing was shown, so there is nothing to hand over or withdraw.
    if (!m_loaded)
        return true;

    PersonsModel* presenteesModel = m_lists->chosen();
    const unsigned int materialsId = m_medium->id();
    // Persons handed over leave the lists only once the try is over: one
    // that was rolled back leaves the widget as it was, for the next try or
    // the next save.
    QList<Person*> handedOver;

    VStoreAttempt attempt([this](const QString& message) { emit error(message); });
    // A try that is rolled back hands nothing over and leaves the medium
    // with its donor.
    attempt.setSnapshot([this, &handedOver]() {
        const unsigned int donor = m_medium->user();
        return [this, &handedOver, donor]() {
            handedOver.clear();
            if (m_medium->user() != donor)
                m_medium->setUser(donor);
        };
    });
    attempt.setCommitFailedText(tr("Could not store gift changes. (Commit failed)"));
    const bool written = attempt.run([&](VStoreAttempt& a) {
        handedOver.clear();
        const unsigned int donor = m_medium->user();
        if (!a.start(!inTransaction))
            return false;
        QSqlQuery query(a.db());
        auto fail = [&](const QString& message) {
            query.finish();
            return a.fail(message);
        };

        // Hand-over: the gift is finished and its presentee owns the medium,
        // bought at the donor's price.
        for (Person* person : qAsConst(m_given)) {
            query.prepare(QStringLiteral("UPDATE sorvanite_gifts SET finished=:finished  WHERE materialsId=:materialsId AND "
                                         "donerId=:donerId     AND presenteeId=:presenteeId"));
            query.bindValue(QStringLiteral(":finished"), QDate::currentDate());
            query.bindValue(QStringLiteral(":materialsId"), materialsId);
            query.bindValue(QStringLiteral(":donerId"), donor);
            query.bindValue(QStringLiteral(":presenteeId"), person->id());
            if (!query.exec())
                return fail(tr("Could not store gift changes. (Could not mark gift as given)"));

            query.prepare(QStringLiteral("INSERT INTO sorvanite_userownmaterials  (materialsId, usersId, boughtPrice, "
                                         "boughtPriceCurrenciesId)  VALUES(:materialsId, :usersId, :boughtPrice, "
                                         ":boughtPriceCurrenciesId)"));
            query.bindValue(QStringLiteral(":materialsId"), materialsId);
            query.bindValue(QStringLiteral(":usersId"), person->id());
            query.bindValue(QStringLiteral(":boughtPrice"), m_medium->boughtPrice());
            query.bindValue(QStringLiteral(":boughtPriceCurrenciesId"), m_medium->boughtPriceCurrency());
            if (!query.exec())
                return fail(tr("Could not store gift changes. (Could not mark gift as given)"));
            handedOver << person;
        }

        // Those handed over count as gone from the presentees from here on.
        QList<Person*> presentees = presenteesModel->personList();
        for (Person* person : qAsConst(handedOver))
            presentees.removeAll(person);

        // Withdraw the pending gifts whose presentee left the list. The current
        // user is never listed, so a gift to the current user is not withdrawn.
        QStringList conditions;
        conditions << QStringLiteral("materialsId=%1").arg(materialsId) << QStringLiteral("finished=0000-00-00")
                   << QStringLiteral("presenteeId<>%1").arg(m_currentUser);
        for (Person* person : qAsConst(presentees))
            conditions << QStringLiteral("presenteeId<>%1").arg(person->id());
        if (!query.exec(QStringLiteral("DELETE FROM sorvanite_gifts WHERE %1").arg(conditions.join(QStringLiteral(" AND ")))))
            return fail(tr("Could not store gift changes. (Could not remove presentee)"));

        QSet<unsigned int> stored;
        if (!collectIds(query, QStringLiteral("SELECT * FROM sorvanite_gifts WHERE materialsId=%1").arg(materialsId),
                        "presenteeId", stored))
            return fail(tr("Could not store gift changes. (Could not add presentee)"));
        for (Person* person : qAsConst(presentees)) {
            if (stored.contains(person->id()))
                continue;
            query.prepare(QStringLiteral("INSERT INTO sorvanite_gifts (materialsId, donerId, presenteeId) "
                                         "VALUES(:materialsId, :donerId, :presenteeId)"));
            query.bindValue(QStringLiteral(":materialsId"), materialsId);
            query.bindValue(QStringLiteral(":donerId"), donor);
            query.bindValue(QStringLiteral(":presenteeId"), person->id());
            if (!query.exec())
                return fail(tr("Could not store gift changes. (Could not add presentee)"));
        }

        // A medium bought only as a present leaves its donor once nobody is
        // waiting for it any more.
        if (m_medium->giftOnly() && presentees.isEmpty()) {
            query.prepare(QStringLiteral("DELETE FROM sorvanite_userownmaterials WHERE materialsId=:materialsId AND "
                                         "usersId=:usersId"));
            query.bindValue(QStringLiteral(":materialsId"), materialsId);
            query.bindValue(QStringLiteral(":usersId"), donor);
            if (!query.exec())
                return fail(tr("Could not store gift changes. (Could not remove owner from the list)"));
            m_medium->setUser(0);
        }
        query.finish();
        return true;
    });

    for (Person* person : qAsConst(handedOver)) {
        m_given.removeAll(person);
        if (presenteesModel->takePerson(person))
            delete person;
    }
    return written;
}

void MediumGiftWidget::setGiftOnly()
{
    if (!m_medium)
        return;
    m_medium->setGiftOnly(m_ui->giftOnlyEdit->isChecked());
    setModified();
}

void MediumGiftWidget::addPresentees()
{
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
        m_given.removeAll(person);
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

void MediumGiftWidget::giftGiven()
{
    Person* person = selectedPresentee();
    if (!person || m_given.contains(person))
        return;
    m_given.append(person);
    person->setMarkForRemovel(true);
    setModified();
}

void MediumGiftWidget::giftNotGiven()
{
    Person* person = selectedPresentee();
    if (!person)
        return;
    m_given.removeAll(person);
    person->setMarkForRemovel(false);
    setModified();
}

void MediumGiftWidget::userSelected(const QModelIndex& index)
{
    m_lists->setClicked(UserLists::Others, index);
}

void MediumGiftWidget::userDoubleClicked(const QModelIndex& index)
{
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
    QItemSelectionModel* selection = m_ui->presenteesView->selectionModel();
    PersonsModel* presentees = m_lists->chosen();
    if (!presentees || !selection)
        return nullptr;
    const QModelIndexList rows = selection->selectedRows(0);
    return rows.size() == 1 ? presentees->personFromIndex(rows.first()) : nullptr;
}
