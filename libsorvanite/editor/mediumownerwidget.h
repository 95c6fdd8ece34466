#ifndef MEDIUMOWNERWIDGET_H
#define MEDIUMOWNERWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QModelIndex>

#include <memory>

class Medium;
class Ui_MediumOwnerWidget;
class UserLists;

// Which users own a medium: the owners and all other users side by side.
// A store writes the difference to "sorvanite_userownmaterials" at once;
// owners who stay keep their rows untouched.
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
    // True when the current user is among the owners selected to move out
    // and the user's row holds values that would go with it, and the user
    // does not confirm.
    bool keepsOwnValues();

    std::unique_ptr<Ui_MediumOwnerWidget> m_ui;
    Medium* m_medium = nullptr;
    // The owners are the chosen users.
    std::unique_ptr<UserLists> m_lists;
    unsigned int m_currentUser = 0;
    // The current user's row holds a price, an evaluation, a wish or the
    // gift-only flag.
    bool m_ownValues = false;
};

#endif
