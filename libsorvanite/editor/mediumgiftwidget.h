#ifndef MEDIUMGIFTWIDGET_H
#define MEDIUMGIFTWIDGET_H

#include "editor/mediumeditwidget.h"
#include "editor/ownershiprows.h"
#include "editor/userlists.h"
#include "model/giftdecision.h"

#include <vunsurecommit.h>

#include <QList>
#include <QModelIndex>

#include <memory>

class Medium;
class Person;
class QPoint;
class QSqlQuery;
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
    static bool readStored(QSqlQuery& query, unsigned int materialsId, bool lock, GiftsAndOwners* stored);

    bool load();
    // The one person selected in the presentee list, or null.
    Person* selectedPresentee() const;
    // The user's choice; a person the baseline has as having received the
    // medium is no presentee any more.
    PresenteeChoice choice() const;
    UserLists::Place placeOf(unsigned int id) const;
    // Lists what the baseline holds, except where the user moved or marked
    // someone since `atStore` was taken.
    void showStored(const PresenteeChoice& atStore);

    // The steps of one try of a store.
    bool storeTry(VStoreAttempt& attempt);
    bool handOver(VStoreAttempt& attempt, QSqlQuery& query, const GiftPlan& plan, unsigned int donor);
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
    GiftsAndOwners m_baseline;
    UserLists::Users m_users;
    // Counts the loads: what a store learns is for the medium it stored.
    int m_loads = 0;
    // A store whose commit went unanswered, until the server tells.
    VUnsureCommit m_unsureCommit;
};

#endif
