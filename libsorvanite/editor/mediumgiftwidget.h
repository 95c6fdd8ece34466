#ifndef MEDIUMGIFTWIDGET_H
#define MEDIUMGIFTWIDGET_H

#include "editor/mediumeditwidget.h"
#include "editor/ownershiprows.h"
#include "editor/userlists.h"

#include <vunsurecommit.h>

#include <QList>
#include <QMap>
#include <QModelIndex>

#include <memory>

class Medium;
class Person;
class QPoint;
class QSqlQuery;
class Side;
class Ui_MediumGiftWidget;
class VStoreAttempt;

// The users a medium is meant for as a present, and its hand-over. Unlike
// most editor widgets it writes its own rows ("sorvanite_gifts", and the
// ownership row of a presentee who received the medium) when stored: the
// gifts this user added, withdrew and handed over since the load, and
// nothing of what another user did meanwhile.
class LIBSORVANITE_EXPORT MediumGiftWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumGiftWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MediumGiftWidget() override;

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;
    QString ownRowsName() const override;

private slots:
    void setGiftOnly();
    void addPresentees();
    void removePresentees();
    void presenteeContextMenu(const QPoint& pos);
    void giftGiven();
    void giftNotGiven();
    void userSelected(const QModelIndex& index);
    void userDoubleClicked(const QModelIndex& index);
    void presenteeSelected(const QModelIndex& index);
    void presenteeDoubleClicked(const QModelIndex& index);

private:
    // One row of "sorvanite_gifts": who gives to whom, and whether it was
    // handed over.
    struct Gift
    {
        unsigned int donor = 0;
        unsigned int presentee = 0;
        bool given = false;
    };
    using Gifts = QMap<unsigned int, Gift>;
    // The gifts of the medium by row id, and its ownership rows.
    struct Stored
    {
        Gifts gifts;
        OwnershipRows owners;
    };
    // What the user chose: the presentees listed and those marked as given,
    // in marking order.
    struct Choice
    {
        QList<unsigned int> presentees;
        QList<unsigned int> given;
    };
    struct Plan;

    static bool readStored(QSqlQuery& query, unsigned int materialsId, bool lock, Stored* stored);
    static Side giftState(const Gifts& gifts, unsigned int rowId);
    static Side presenteeState(const Gifts& gifts, unsigned int presentee);
    static bool received(const Stored& stored, unsigned int user);

    bool load();
    // The one person selected in the presentee list, or null.
    Person* selectedPresentee() const;
    // The user's choice; a person the baseline has as having received the
    // medium is no presentee any more.
    Choice choice() const;
    UserLists::Place placeOf(unsigned int id) const;
    // Lists what the baseline holds, except where the user moved or marked
    // someone since `atStore` was taken.
    void showStored(const Choice& atStore);

    // The steps of one try of a store.
    bool storeTry(VStoreAttempt& attempt);
    // What this user's choice writes against the rows as they stand now;
    // false on a conflict, which plan names.
    bool planStore(const Stored& now, const Choice& mine, unsigned int donor, Plan* plan) const;
    bool handOver(VStoreAttempt& attempt, QSqlQuery& query, const Plan& plan, unsigned int donor);
    bool conflict(VStoreAttempt& attempt, unsigned int presentee);

    std::unique_ptr<Ui_MediumGiftWidget> m_ui;
    Medium* m_medium = nullptr;
    // The presentees are the chosen users.
    std::unique_ptr<UserLists> m_lists;
    // The presentees marked "Already given", by id, in marking order.
    QList<unsigned int> m_given;
    // The logged-in user, found at the load; never offered as a presentee,
    // so a pending gift to that user must survive a store.
    unsigned int m_currentUser = 0;
    // False until the lists were read for a stored medium: without them a
    // store could only withdraw gifts it never showed.
    bool m_loaded = false;
    // The gift and ownership rows as loaded or last stored: what this
    // user's changes are told from.
    Stored m_baseline;
    UserLists::Users m_users;
    // Counts the loads: what a store learns is for the medium it stored.
    int m_loads = 0;
    // A store whose commit went unanswered, until the server tells.
    VUnsureCommit m_unsureCommit;
};

#endif
