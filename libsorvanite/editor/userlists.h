#ifndef USERLISTS_H
#define USERLISTS_H

#include <QList>
#include <QModelIndex>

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
    // shows both lists.
    void load(QSqlQuery& query, const std::function<Place(unsigned int)>& place);

    // Moves the rows selected on one side to the other and disarms when any
    // moved; false, moving nothing, while either model or the side's
    // selection is missing. The persons moved are added to moved.
    bool move(Side from, QList<Person*>* moved = nullptr);

private:
    void updateButtons();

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
