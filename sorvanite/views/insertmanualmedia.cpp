/*
 * Offers media that were never stored for saving. setupMedia copies each medium with id 0 and an
 * accepted source into the dialog's own model, exec shows the table, and ok stores the selected
 * copies one after the other. The caller's media stay untouched until their copy is stored; then
 * they take over its id and user. setUnsavedOrigins has to come before setupMedia, which filters
 * while it fills the model.
 */
#include "views/insertmanualmedia.h"

#include "model/mediamodel.h"

#include <vobject.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMessageBox>

InsertManualMedia::InsertManualMedia(QWidget* parent, Qt::WindowFlags flags)
    : VDialog(parent, flags)
    , unsavedOrigins(Medium::New)
{
    setupUi(this);
    connect(okButton, SIGNAL(clicked()), this, SLOT(ok()));
    connect(cancelButton, SIGNAL(clicked()), this, SLOT(reject()));
}

InsertManualMedia::~InsertManualMedia() = default;

void InsertManualMedia::setUnsavedOrigins(QFlags<Medium::Origin> origins)
{
    unsavedOrigins = origins;
}

// As for any flag set: the origin 0 passes only an empty set.
bool InsertManualMedia::passes(Medium::Origin origin) const
{
    return unsavedOrigins.testFlag(origin);
}

void InsertManualMedia::setupMedia(QList<Medium*> media)
{
    // When called from the overload below, the model is already there, so the kind that
    // createNewModel gave is kept.
    if (!model) {
        model = new MediaModel(static_cast<VQueryThread*>(nullptr), this);
        VObject::connectByPass(this, model);
    }
    for (Medium* medium : media) {
        // An id other than 0 means the medium is stored already.
        if (!medium || medium->id() != 0 || !passes(medium->source()))
            continue;
        Medium* copy = medium->copyMedium();
        if (!copy)
            continue;
        originals.insert(copy, medium);
        model->addMedium(copy);
    }
    model->configureView(tableView);
}

void InsertManualMedia::setupMedia(MediaModel* given)
{
    if (!given)
        return;
    // The table lets go of the old model before it is deleted, and the remembered pairs go too,
    // since their keys are copies listed in that model.
    if (model) {
        tableView->setModel(nullptr);
        originals.clear();
        delete model;
    }
    model = given->createNewModel();
    model->setParent(this);
    VObject::connectByPass(this, model);
    QList<Medium*> media;
    for (int row = 0; row < given->rowCount(); ++row)
        media << given->mediumFromIndex(given->index(row, 0));
    setupMedia(media);
}

int InsertManualMedia::exec()
{
    // With nothing to store the dialog is never shown and counts as accepted.
    if (!model || model->rowCount() == 0)
        return QDialog::Accepted;
    setStoring(false);
    return VDialog::exec();
}

void InsertManualMedia::setStoring(bool storing)
{
    okButton->setEnabled(!storing);
    cancelButton->setEnabled(!storing);
}

void InsertManualMedia::ok()
{
    QModelIndexList rows;
    if (model && tableView->selectionModel())
        rows = tableView->selectionModel()->selectedRows(0);

    // Without a selection, Apply closes the dialog and stores nothing, while Cancel leaves it
    // open.
    if (rows.isEmpty()) {
        QMessageBox box;
        box.setText(tr("Don't save changed media"));
        box.setInformativeText(tr("No changes will be saved!\nAre you sure?"));
        box.setStandardButtons(QMessageBox::Apply | QMessageBox::Cancel);
        if (box.exec() == QMessageBox::Apply)
            accept();
        return;
    }

    progressBar->setRange(0, rows.size());
    progressBar->setValue(0);
    // Stored rows leave the model, so the rows are resolved before the first store.
    QList<QPointer<Medium>> media;
    for (const QModelIndex& row : qAsConst(rows))
        media << QPointer<Medium>(model->mediumFromIndex(row));

    // The events processed after each store must not start a second run.
    setStoring(true);
    for (const QPointer<Medium>& medium : qAsConst(media)) {
        if (!medium) {
            emit error(tr("No medium found!"));
            setStoring(false);
            return;
        }
        // A failure ends the run, but media stored before it stay stored and have left the table,
        // so another OK deals with the rest only.
        if (!medium->store(false, true)) {
            emit error(tr("Failed to store medium:\n%1").arg(medium->title()));
            setStoring(false);
            return;
        }
        // take() also drops the pair, so no key is left pointing at the copy deleted below. The
        // result is null when the original is gone by now.
        if (Medium* original = originals.take(medium)) {
            original->setId(medium->id());
            original->setUser(medium->user());
            original->setSource(Medium::Local);
        }
        model->removeMedium(medium.data());
        delete medium.data();
        progressBar->setValue(progressBar->value() + 1);
        QCoreApplication::processEvents();
    }
    // The buttons stay off: a click still queued must not ask about a dialog
    // that has closed.
    accept();
}
