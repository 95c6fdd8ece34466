/*
 * Fills two person models from one list of users, sorting each user by a callback, and moves
 * persons between them as the selection asks. create() has to come before load(), as filling
 * writes into both models; relist() does clearing, creating and filling in one go. The clicked
 * indexes decide which button is enabled, and they are dropped whenever rows move or models go.
 */
#include "editor/userlists.h"

#include "model/person.h"
#include "model/personsmodel.h"

#include <vpushbutton.h>

#include <QItemSelectionModel>
#include <QSqlQuery>
#include <QTableView>
#include <QVariant>

namespace {

// The view lets go of its selection model when it gets another model.
void setViewModel(QTableView* view, PersonsModel* model)
{
    // setModel() installs a new selection model without deleting the old one, so the old one is
    // fetched first. The comparison covers setting the same model again, which keeps the selection
    // model in use.
    QItemSelectionModel* old = view->selectionModel();
    view->setModel(model);
    if (old && old != view->selectionModel())
        old->deleteLater();
    if (model)
        model->hideColumns(view);
}

}

UserLists::UserLists(QTableView* chosenView, VPushButton* addButton, QTableView* othersView,
                     VPushButton* removeButton)
    : m_chosenView(chosenView)
    , m_othersView(othersView)
    , m_addButton(addButton)
    , m_removeButton(removeButton)
{
    m_addButton->setIcon(QStringLiteral("arrow-left"), QStringLiteral(":/icons/1left.png"));
    m_removeButton->setIcon(QStringLiteral("arrow-right"), QStringLiteral(":/icons/1right.png"));
    disarm();
}

void UserLists::setClicked(Side side, const QModelIndex& index)
{
    (side == Chosen ? m_chosenIndex : m_otherIndex) = index;
    updateButtons();
}

void UserLists::clear()
{
    // The indexes and the views refer to the models, so both let go before the models are deleted.
    // Without a create() before it, this deletes null pointers, which does nothing.
    disarm();
    setViewModel(m_chosenView, nullptr);
    setViewModel(m_othersView, nullptr);
    delete m_chosen;
    m_chosen = nullptr;
    delete m_others;
    m_others = nullptr;
}

void UserLists::create(QObject* parent)
{
    m_chosen = new PersonsModel(nullptr, parent);
    m_others = new PersonsModel(nullptr, parent);
}

bool UserLists::readUsers(QSqlQuery& query, Users* users)
{
    users->clear();
    if (!query.exec(QStringLiteral("SELECT * FROM sorvanite_users")))
        return false;
    while (query.next()) {
        User user;
        user.id = query.value(QStringLiteral("id")).toUInt();
        user.name = query.value(QStringLiteral("name")).toString();
        user.givenName = query.value(QStringLiteral("givenName")).toString();
        users->append(user);
    }
    return true;
}

QString UserLists::nameOf(const Users& users, unsigned int id)
{
    for (const User& user : users) {
        if (user.id != id)
            continue;
        return user.givenName.isEmpty() ? user.name : QStringLiteral("%1, %2").arg(user.name, user.givenName);
    }
    // A user missing from the list is named by the id, so a message still has something to show.
    return QString::number(id);
}

void UserLists::load(QSqlQuery& query, const std::function<Place(unsigned int)>& place, Users* users)
{
    Users read;
    readUsers(query, &read);
    fill(read, place);
    if (users)
        *users = read;
}

void UserLists::relist(QObject* parent, const Users& users, const std::function<Place(unsigned int)>& place)
{
    // The old models are gone before place() is asked, so place() must not look into them.
    clear();
    create(parent);
    fill(users, place);
}

void UserLists::fill(const Users& users, const std::function<Place(unsigned int)>& place)
{
    for (const User& user : users) {
        const Place where = place(user.id);
        if (where == Unlisted)
            continue;
        PersonsModel* target = where == InChosen ? m_chosen : m_others;
        target->addPerson(user.id, user.name, user.givenName);
    }
    // The views get the models only once these are filled, so they need not follow the rows one by
    // one.
    setViewModel(m_chosenView, m_chosen);
    setViewModel(m_othersView, m_others);
}

bool UserLists::dropChosen(unsigned int id)
{
    if (!m_chosen)
        return false;
    for (Person* person : m_chosen->personList()) {
        if (person->id() != id)
            continue;
        // Taken out first, so that the model holds no pointer to a deleted person. The return
        // below ends the loop before it could go on over the changed list.
        m_chosen->takePerson(person);
        delete person;
        disarm();
        return true;
    }
    return false;
}

bool UserLists::move(Side from, QList<Person*>* moved)
{
    QTableView* view = from == Chosen ? m_chosenView : m_othersView;
    PersonsModel* source = from == Chosen ? m_chosen : m_others;
    PersonsModel* target = from == Chosen ? m_others : m_chosen;
    QItemSelectionModel* selection = view->selectionModel();
    if (!source || !target || !selection)
        return false;
    // Collected before anything moves: the rows shift under each take.
    QList<Person*> persons;
    for (const QModelIndex& index : selection->selectedRows(0)) {
        if (Person* person = source->personFromIndex(index))
            persons << person;
    }
    for (Person* person : persons) {
        // The same Person object changes models; nothing is copied or deleted, so pointers to it
        // stay valid.
        source->takePerson(person);
        target->addPerson(person);
    }
    // After a take the stored indexes may name another row, so a new click is needed.
    if (!persons.isEmpty())
        disarm();
    if (moved)
        *moved << persons;
    return true;
}

void UserLists::disarm()
{
    m_chosenIndex = QModelIndex();
    m_otherIndex = QModelIndex();
    updateButtons();
}

void UserLists::updateButtons()
{
    // Crosswise: adding takes from the others' list, removing from the chosen one.
    m_addButton->setEnabled(m_otherIndex.isValid());
    m_removeButton->setEnabled(m_chosenIndex.isValid());
}
