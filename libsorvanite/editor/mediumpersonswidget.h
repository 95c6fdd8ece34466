#ifndef MEDIUMPERSONSWIDGET_H
#define MEDIUMPERSONSWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QModelIndex>
#include <QPointer>

class MaterialPersonsModel;
class VListAddButton;
class VListRemoveButton;
class VPushButton;
class VTableView;

// The persons who took part in a medium, each in a role. It edits the
// medium's own persons model in place: additions and removal marks go into
// that model at once and reach the database only with the medium's store.
class LIBSORVANITE_EXPORT MediumPersonsWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumPersonsWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

    // The role of every person added here. 0 names no role, which is what a
    // plain medium editor that never sets one gets.
    void setDefaultRole(unsigned int role) { m_defaultRole = role; }

private slots:
    void addPerson();
    void removePerson();
    void newRole();
    void clicked(QModelIndex index);

private:
    void forgetClicked();

    QPointer<Medium> m_medium;
    QPointer<MaterialPersonsModel> m_model;
    VTableView* m_view = nullptr;
    VListAddButton* m_addButton = nullptr;
    VListRemoveButton* m_removeButton = nullptr;
    VPushButton* m_newRoleButton = nullptr;
    QModelIndex m_clicked;
    unsigned int m_defaultRole = 0;
};

#endif
