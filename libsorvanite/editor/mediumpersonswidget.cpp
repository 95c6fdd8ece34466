/*
 * Puts a table and three buttons over the persons model that belongs to the medium. setMedium
 * detaches the old model and attaches the new one. The buttons then change that model or the list
 * of roles through modal dialogs, and changes in the model's data mark the widget modified. store
 * writes nothing itself and only clears that mark.
 */
#include "editor/mediumpersonswidget.h"

#include "model/materialperson.h"
#include "model/materialpersonsmodel.h"
#include "model/medium.h"
#include "widgets/editmaterialpersons.h"
#include "widgets/editroles.h"

#include <vlistaddbutton.h>
#include <vlistremovebutton.h>
#include <vobject.h>
#include <vpushbutton.h>
#include <vtableview.h>

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QVBoxLayout>

MediumPersonsWidget::MediumPersonsWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_view = new VTableView(this);
    m_view->setObjectName(QStringLiteral("personsView"));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_view);

    auto* buttons = new QVBoxLayout;
    m_addButton = new VListAddButton(this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_removeButton = new VListRemoveButton(this);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    m_removeButton->setEnabled(false);
    m_newRoleButton = new VPushButton(tr("New Role"), this);
    m_newRoleButton->setObjectName(QStringLiteral("newRoleButton"));
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addWidget(m_newRoleButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    setTabOrder(m_view, m_addButton);
    setTabOrder(m_addButton, m_removeButton);
    setTabOrder(m_removeButton, m_newRoleButton);

    connect(m_addButton, &QAbstractButton::clicked, this, &MediumPersonsWidget::addPerson);
    connect(m_removeButton, &QAbstractButton::clicked, this, &MediumPersonsWidget::removePerson);
    connect(m_newRoleButton, &QAbstractButton::clicked, this, &MediumPersonsWidget::newRole);
    connect(m_view, &QAbstractItemView::clicked, this, &MediumPersonsWidget::clicked);
}

// Called when the medium changes and after each removal, so that Remove stays off until the user
// clicks a row again.
void MediumPersonsWidget::forgetClicked()
{
    m_clicked = QModelIndex();
    m_removeButton->setEnabled(false);
}

void MediumPersonsWidget::setMedium(Medium* medium)
{
    // Stays disabled unless the medium supplies a persons model.
    setEnabled(false);
    m_medium = medium;
    forgetClicked();
    // The previous medium's model must no longer mark this widget modified,
    // and its role selector goes with it.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = nullptr;
    // The delegates were put on the view for the previous model, so they go before another model
    // adds its own.
    m_view->deleteDelegates();
    m_view->setModel(nullptr);

    if (!medium)
        return;
    if (MaterialPersonsModel* model = medium->materialPersons()) {
        m_model = model;
        m_view->setModel(model);
        model->addItemDelegates(m_view);
        model->hideColumns(m_view);
        setEnabled(true);
        // The signal's arguments are dropped: qOverload<> picks the setModified that takes none.
        connect(model, &QAbstractItemModel::dataChanged, this, qOverload<>(&MediumPersonsWidget::setModified));
    }
    setModified(false);
}

// A click only decides whether Remove is enabled. What gets removed is taken from the view's
// selection.
void MediumPersonsWidget::clicked(QModelIndex index)
{
    m_clicked = index;
    m_removeButton->setEnabled(index.isValid());
}

void MediumPersonsWidget::addPerson()
{
    if (!m_medium)
        return;
    auto* dialog = new EditMaterialPersons(this);
    VObject::connectByPass(this, dialog);
    // exec() runs its own event loop, in which the medium can be deleted or replaced. The pointer
    // is therefore tested again, and the person goes to the medium that is set by then.
    if (dialog->exec() == QDialog::Accepted && m_medium && m_medium->materialPersons()) {
        auto* person = qobject_cast<MaterialPerson*>(m_medium->materialPersons()->addPerson());
        if (person) {
            person->setId(dialog->selectedId(), false);
            person->setName(dialog->selectedName(), false);
            person->setGivenName(dialog->selectedGivenName());
            person->setRole(m_defaultRole, true);
        }
    }
    // The dialog is a child of this widget, so without the delete each use would leave one behind
    // until the widget itself goes.
    delete dialog;
}

void MediumPersonsWidget::removePerson()
{
    // A view without a model has no selection model.
    if (!m_medium || !m_view->selectionModel())
        return;
    // Taken before marking: marking repaints the rows.
    const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    // The list holds one index per selected cell, not per row, so removeMaterialPerson is called
    // several times for the same row when it has several columns.
    for (const QModelIndex& index : selected) {
        m_medium->removeMaterialPerson(index);
        forgetClicked();
    }
}

void MediumPersonsWidget::newRole()
{
    auto* dialog = new EditRoles(this);
    VObject::connectByPass(this, dialog);
    // Roles may have changed, so the delegates are reloaded; a cancelled dialog leaves them as
    // they are.
    if (dialog->exec() == QDialog::Accepted)
        m_view->reloadDelegates();
    delete dialog;
}

// True means only that a medium is set, not that anything has reached the database.
bool MediumPersonsWidget::store(bool)
{
    if (!m_medium) {
        emit error(tr("Could not store the material persons. (No medium)"));
        return false;
    }
    // The persons are written by the medium's own store.
    setModified(false);
    return true;
}
