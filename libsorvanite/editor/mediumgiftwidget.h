#ifndef MEDIUMGIFTWIDGET_H
#define MEDIUMGIFTWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QList>
#include <QModelIndex>

#include <memory>

class Medium;
class Person;
class QPoint;
class Ui_MediumGiftWidget;
class UserLists;

// The users a medium is meant for as a present, and its hand-over. Unlike
// most editor widgets it writes its own rows ("sorvanite_gifts", and the
// ownership row of a presentee who received the medium) when stored.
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
    bool load();
    // The one person selected in the presentee list, or null.
    Person* selectedPresentee() const;

    std::unique_ptr<Ui_MediumGiftWidget> m_ui;
    Medium* m_medium = nullptr;
    // The presentees are the chosen users.
    std::unique_ptr<UserLists> m_lists;
    QList<Person*> m_given;
    // The logged-in user, found at the load; never offered as a presentee,
    // so a pending gift to that user must survive a store.
    unsigned int m_currentUser = 0;
    // False until the lists were read for a stored medium: without them a
    // store could only withdraw gifts it never showed.
    bool m_loaded = false;
};

#endif
