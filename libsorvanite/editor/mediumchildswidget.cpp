/*
 * Shows the child model of a medium in a table and lets the user add children or mark them for
 * removal. setMedium() ties the view and the change tracking to the model, and a click on a cell
 * picks the child that removeMedium() works on. updateButtons() has to follow each change of the
 * model or of the picked cell. The widget writes nothing itself: the changes are made on the child
 * model and its media.
 */
#include "editor/mediumchildswidget.h"

#include "editor/addmedium.h"
#include "model/mediamodel.h"
#include "model/medium.h"

#include <vlistaddbutton.h>
#include <vlistremovebutton.h>
#include <vtableview.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

MediumChildsWidget::MediumChildsWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
    auto* layout = new QHBoxLayout(this);
    m_view = new VTableView(this);
    layout->addWidget(m_view);
    auto* buttons = new QVBoxLayout;
    m_addButton = new VListAddButton(this);
    m_removeButton = new VListRemoveButton(this);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_view, &QAbstractItemView::clicked, this, &MediumChildsWidget::selectMedium);
    // addMedium is overloaded; the empty QOverload picks the form that opens the dialog.
    connect(m_addButton, &QAbstractButton::clicked, this, QOverload<>::of(&MediumChildsWidget::addMedium));
    connect(m_removeButton, &QAbstractButton::clicked, this, &MediumChildsWidget::removeMedium);
    updateButtons();
}

void MediumChildsWidget::updateButtons()
{
    m_addButton->setEnabled(false);
    m_removeButton->setEnabled(false);
    if (!m_childs)
        return;
    m_addButton->setEnabled(true);
    m_removeButton->setEnabled(m_selected.isValid());
}

// The old medium is taken down completely before the new one is looked at, so the early returns
// for a null medium or a missing child model leave the widget empty and disabled. The old model's
// connections go first, or its later changes would still mark this widget as modified.
void MediumChildsWidget::setMedium(Medium* medium)
{
    setEnabled(false);
    setModified(false);
    if (m_childs) {
        disconnect(m_childs, nullptr, this, nullptr);
        disconnect(this, nullptr, m_childs, nullptr);
    }
    m_childs = nullptr;
    m_selected = QModelIndex();
    updateButtons();
    m_view->setModel(nullptr);

    m_medium = medium;
    if (!medium)
        return;
    m_childs = medium->childs();
    if (!m_childs)
        return;

    // Connected to the model's dataChanged, so a change made outside this widget marks it as
    // modified too.
    connect(m_childs, &QAbstractItemModel::dataChanged, this, QOverload<>::of(&MediumChildsWidget::setModified));
    m_childs->configureView(m_view);
    // One cell at a time: the remove button works on the clicked one.
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Measured after configureView(), when the view has been set up for the new model.
    m_view->resizeColumnsToContents();

    m_selected = QModelIndex();
    updateButtons();
    setEnabled(true);
    setModified(false);
}

// The children already carry their changes, so only the flag is reset here; the transaction flag
// makes no difference.
bool MediumChildsWidget::store(bool)
{
    if (!m_medium) {
        emit error(tr("Could not store the childs. (No medium)"));
        return false;
    }
    setModified(false);
    return true;
}

void MediumChildsWidget::addMedium()
{
    if (!m_childs)
        return;
    // The dialog adds a copy of the chosen medium to the child model itself.
    AddMedium dialog(m_medium.data(), this);
    // exec() returns only once the dialog is closed, so the connection has to stand before it.
    VObject::connectByPass(this, &dialog);
    dialog.exec();
}

void MediumChildsWidget::addMedium(uint mediumId)
{
    if (!m_childs)
        return;
    m_childs->addMedium(static_cast<unsigned int>(mediumId));
}

void MediumChildsWidget::removeMedium()
{
    if (!m_selected.isValid())
        return;
    // The child model may have gone since the click, which counts as a failed lookup and is
    // reported.
    Medium* child = m_childs ? m_childs->mediumFromIndex(m_selected) : nullptr;
    if (!child) {
        emit error(tr("Could not remove medium!"));
        return;
    }
    // The row stays until the parent is stored, which deletes the link.
    child->setMarkForRemovel();
}

void MediumChildsWidget::selectMedium(QModelIndex index)
{
    m_selected = index;
    updateButtons();
}
