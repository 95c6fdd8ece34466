#ifndef MEDIUMOWNERWIDGET_H
#define MEDIUMOWNERWIDGET_H

#include "editor/mediumeditwidget.h"
#include "editor/ownershiprows.h"
#include "editor/userlists.h"

#include <vunsurecommit.h>

#include <QModelIndex>
#include <QSet>

#include <memory>

class Medium;
class Ui_MediumOwnerWidget;
class VStoreAttempt;

// Which users own a medium: the owners and all other users side by side.
// A store writes at once the owners this user added and removed since the
// load; owners another user added or removed meanwhile stay so, and rows
// that stay are left untouched.
class LIBSORVANITE_EXPORT MediumOwnerWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumOwnerWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit MediumOwnerWidget(Medium* medium, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MediumOwnerWidget() override;

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;
    QString ownRowsName() const override;

private slots:
    void ownerSelected(const QModelIndex& index);
    void ownerDoubleClicked(const QModelIndex& index);
    void userSelected(const QModelIndex& index);
    void userDoubleClicked(const QModelIndex& index);
    void addOwner();
    void removeOwner();

private:
    bool load();
    // Whether the current user's row holds a price, a rating, a wish or the
    // gift-only flag.
    bool ownValues() const;
    // True when the current user is among the owners selected to move out
    // and the user's row holds values that would go with it, and the user
    // does not confirm.
    bool keepsOwnValues();

    // The steps of one try of a store.
    bool storeTry(VStoreAttempt& attempt, const QSet<unsigned int>& listed);
    bool conflict(VStoreAttempt& attempt, unsigned int user);

    std::unique_ptr<Ui_MediumOwnerWidget> m_ui;
    Medium* m_medium = nullptr;
    // The owners are the chosen users.
    std::unique_ptr<UserLists> m_lists;
    unsigned int m_currentUser = 0;
    // The ownership rows as loaded or last stored: what this user's changes
    // are told from.
    OwnershipRows m_baseline;
    UserLists::Users m_users;
    // Counts the loads: what a store learns is for the medium it stored.
    int m_loads = 0;
    // A store whose commit went unanswered, until the server tells.
    VUnsureCommit m_unsureCommit;
};

#endif
