/*
 * Lets the user add, edit and mark for removal the MINs of a medium, working directly on the model
 * that medium->mins() returns. setMedium connects that model to the view and listens to the
 * delegate of column 0, which reports each number typed. The MINs reported are collected in
 * m_typed, and store refuses while one of them has a wrong check digit.
 */
#include "editor/mediumminwidget.h"

#include "min/delegatemin.h"
#include "min/mediummin.h"
#include "min/minmodel.h"
#include "min/minvalidator.h"
#include "model/medium.h"
#include "ui_mediumminwidget.h"
#include "widgets/editmintypes.h"

#include <vobject.h>

#include <QItemSelectionModel>

MediumMinWidget::MediumMinWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
    init();
    setEnabled(false);
    setModified(false);
}

// Defined here because the header only forward-declares Ui_MediumMinWidget, and unique_ptr needs
// the complete type to delete it.
MediumMinWidget::~MediumMinWidget() = default;

void MediumMinWidget::init()
{
    m_medium = nullptr;
    ui = std::make_unique<Ui_MediumMinWidget>();
    ui->setupUi(this);
    ui->removeButton->setEnabled(false);
    connect(ui->newButton, &QAbstractButton::clicked, this, &MediumMinWidget::newMIN);
    connect(ui->removeButton, &QAbstractButton::clicked, this, &MediumMinWidget::removeMIN);
    connect(ui->newTypeButton, &QAbstractButton::clicked, this, &MediumMinWidget::newMINType);
    connect(ui->view, &QAbstractItemView::clicked, this, &MediumMinWidget::selectionChanged);
}

void MediumMinWidget::setMedium(Medium* medium)
{
    m_medium = medium;
    // Numbers typed for the previous medium must not hold up the store of this one.
    m_typed.clear();
    setEnabled(medium != nullptr);
    if (medium) {
        // The previous medium's delegates would only pile up in the view.
        ui->view->deleteDelegates();
        medium->mins()->setupView(ui->view);
        if (auto* numbers = qobject_cast<DelegateMIN*>(ui->view->itemDelegateForColumn(0))) {
            connect(numbers, &DelegateMIN::numberTyped, this, &MediumMinWidget::numberTyped);
            connect(numbers, &DelegateMIN::warning, this, &MediumMinWidget::warning);
        }
    }
    setModified(false);
}

bool MediumMinWidget::store(bool)
{
    const QString wrong = wrongNumber();
    if (!wrong.isEmpty()) {
        emit warning(wrong);
        return false;
    }
    // The MINs are written by the medium's own store.
    setModified(false);
    // m_typed is kept, so a later store checks the same numbers again.
    return true;
}

void MediumMinWidget::numberTyped(const QModelIndex& index)
{
    if (!m_medium)
        return;
    MediumMIN* min = m_medium->mins()->minFromIndex(index);
    // A number edited twice is listed once, at the place of its first edit, which is also the
    // order wrongNumber checks in.
    if (min && !m_typed.contains(min))
        m_typed.append(min);
}

QString MediumMinWidget::wrongNumber() const
{
    // Numbers stored before are not judged here: only what the user typed.
    std::unique_ptr<MINValidator> validator;
    for (const QPointer<MediumMIN>& min : m_typed) {
        // The QPointer is null once a MIN has been deleted, and a MIN about to be removed need not
        // be correct.
        if (!min || min->markForRemovel())
            continue;
        if (!validator)
            validator = std::make_unique<MINValidator>();
        // An empty result lets the number pass; otherwise it is the check digit to show in the
        // warning.
        const QString expected = validator->expectedCheck(min->min(), min->typeName());
        if (!expected.isEmpty())
            return tr("The check digit of %1 is wrong; it would be %2.").arg(min->min(), expected);
    }
    return QString();
}

void MediumMinWidget::newMIN()
{
    if (!m_medium)
        return;
    m_medium->mins()->addMIN();
    setModified();
}

void MediumMinWidget::removeMIN()
{
    if (!m_medium)
        return;
    MINModel* model = m_medium->mins();
    if (QItemSelectionModel* selection = ui->view->selectionModel()) {
        // The selection is copied as a list of cells, so a MIN with several selected cells is
        // simply marked again.
        const QModelIndexList selected = selection->selectedIndexes();
        for (const QModelIndex& index : selected) {
            if (MediumMIN* min = model->minFromIndex(index))
                min->setMarkForRemovel(true);
        }
    }
    setModified();
}

void MediumMinWidget::newMINType()
{
    auto* dialog = new EditMinTypes(this);
    VObject::connectByPass(this, dialog);
    // The medium is tested after exec, since it may have been destroyed while the dialog ran its
    // own event loop.
    if (dialog->exec() == QDialog::Accepted && m_medium)
        m_medium->mins()->reloadDelegates();
    // Both directions joined by connectByPass are cut before the dialog is deleted.
    disconnect(dialog, nullptr, this, nullptr);
    disconnect(this, nullptr, dialog, nullptr);
    delete dialog;
}

void MediumMinWidget::selectionChanged(QModelIndex index)
{
    ui->removeButton->setEnabled(false);
    // Only a click on a valid index enables removal.
    if (index.isValid())
        ui->removeButton->setEnabled(true);
}
