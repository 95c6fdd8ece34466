#ifndef USERLISTS_H
#define USERLISTS_H

#include <QList>
#include <QModelIndex>
#include <QString>

#include <functional>

class Person;
class PersonsModel;
class QObject;
class QSqlQuery;
class QTableView;
class VPushButton;

// Two lists of users side by side: the chosen ones (owners, presentees) on
// the left and the others on the right, with "<<" to take users in and ">>"
// to put them back. A button is enabled while a row of the list it moves
// from was clicked and nothing moved since.
class UserLists
{
public:
    enum Side { Chosen, Others };
    enum Place { InChosen, InOthers, Unlisted };

    // A row of "sorvanite_users", as the lists show it.
    struct User
    {
        unsigned int id = 0;
        QString name;
        QString givenName;
    };
    using Users = QList<User>;

    // Every row of "sorvanite_users" in the order the database returns them;
    // false when the statement failed.
    static bool readUsers(QSqlQuery& query, Users* users);
    // How a message names a user: "Name, Given Name", or the name alone.
    static QString nameOf(const Users& users, unsigned int id);

    UserLists(QTableView* chosenView, VPushButton* addButton, QTableView* othersView, VPushButton* removeButton);

    PersonsModel* chosen() const { return m_chosen; }
    PersonsModel* others() const { return m_others; }

    // The row last clicked on a side.
    void setClicked(Side side, const QModelIndex& index);
    // Forgets the clicked rows and disables both buttons.
    void disarm();

    // Takes the models from the views, deletes them and disarms.
    void clear();
    // Two empty models, children of parent, for the next load().
    void create(QObject* parent);
    // Lists every row of "sorvanite_users" where place() puts its id, and
    // shows both lists; the rows read are kept in users when given.
    void load(QSqlQuery& query, const std::function<Place(unsigned int)>& place, Users* users = nullptr);
    // Lists these users anew in two new models, children of parent, where
    // place() puts them; the persons of the old models are deleted.
    void relist(QObject* parent, const Users& users, const std::function<Place(unsigned int)>& place);
    // Takes the person with this id out of the chosen list and deletes it;
    // false when none is listed there.
    bool dropChosen(unsigned int id);

    // Moves the rows selected on one side to the other and disarms when any
    // moved; false, moving nothing, while either model or the side's
    // selection is missing. The persons moved are added to moved.
    bool move(Side from, QList<Person*>* moved = nullptr);

private:
    void updateButtons();
    void fill(const Users& users, const std::function<Place(unsigned int)>& place);

    QTableView* m_chosenView;
    QTableView* m_othersView;
    VPushButton* m_addButton;
    VPushButton* m_removeButton;
    PersonsModel* m_chosen = nullptr;
    PersonsModel* m_others = nullptr;
    QModelIndex m_chosenIndex;
    QModelIndex m_otherIndex;
};

#endif
