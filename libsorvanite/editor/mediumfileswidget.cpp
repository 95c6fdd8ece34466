/*
 * Lists the files of a medium by name and lets the user attach, open and detach them. setMedium()
 * copies the medium's files into a map keyed by name, and a row's text is the key back to its
 * file. Adding and removing change only the map, the list of detached files and the rows; store()
 * then compares both with the medium by file id and applies the differences. Adding and opening
 * need a loaded file service and send the user to the settings when there is none.
 */
#include "editor/mediumfileswidget.h"

#include "model/medium.h"
#include "ui_mediumfileswidget.h"

#include <vfiledialog.h>
#include <vfileservice.h>

#include <QFileInfo>
#include <QSettings>

namespace {

const QString LastFileDirKey = QStringLiteral("lastFileDir");

}

MediumFilesWidget::MediumFilesWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
    ui = std::make_unique<Ui_MediumFilesWidget>();
    ui->setupUi(this);
    connect(ui->addButton, &QAbstractButton::clicked, this, &MediumFilesWidget::addFile);
    connect(ui->removeButton, &QAbstractButton::clicked, this, &MediumFilesWidget::removeFile);
    // openFile is overloaded: a double click passes its item, while the button uses the form that
    // takes the current row.
    connect(ui->filesView, &QListWidget::itemDoubleClicked, this,
            qOverload<QListWidgetItem*>(&MediumFilesWidget::openFile));
    connect(ui->openButton, &QAbstractButton::clicked, this, qOverload<>(&MediumFilesWidget::openFile));
}

// Defined here because the header only declares the Ui class, and unique_ptr needs the complete
// type to delete it.
MediumFilesWidget::~MediumFilesWidget() = default;

void MediumFilesWidget::setMedium(Medium* medium)
{
    setEnabled(false);
    setModified(false);
    m_files.clear();
    // A detachment belongs to the medium it was made on.
    m_removed.clear();
    ui->filesView->clear();
    m_medium = medium;
    if (!medium)
        return;
    const QList<VFileInfo> files = medium->files();
    // Files are keyed by name, so two files called "cover.jpg" end up as one row that stands for
    // the later one.
    for (const VFileInfo& file : files)
        m_files.insert(file.name(), file);
    ui->filesView->addItems(m_files.keys());
    setEnabled(true);
    setModified(false);
}

void MediumFilesWidget::askForService()
{
    emit warning(tr("You have no file service selected right now. Please do that now and add a file again."));
    emit showSettings();
}

void MediumFilesWidget::addFile()
{
    VFileService service;
    if (!service.serviceLoaded()) {
        askForService();
        return;
    }
    QSettings settings;
    const QString startDir = settings.value(LastFileDirKey, QString()).toString();
    const QString chosen = VFileDialog::getOpenFileName(this, tr("Select a file to add"), startDir, QString(),
                                                        nullptr, QFileDialog::Options());
    if (chosen.isEmpty())
        return;
    // Before the service is asked, so the next dialog starts there even when
    // the service refuses the file.
    const QFileInfo file(chosen);
    settings.setValue(LastFileDirKey, file.absolutePath());

    const VFileInfo added = service.add(file, false);
    // Without a valid file from the service, neither the map, the rows nor the modified flag
    // change.
    if (!added.isValid())
        return;
    // A name already listed keeps its one row, which now stands for this file.
    const bool listed = m_files.contains(added.name());
    m_files.insert(added.name(), added);
    // The name was looked up before the insert; afterwards contains() would be true in every case
    // and a new file would get no row.
    if (!listed)
        ui->filesView->addItem(added.name());
    setModified();
}

void MediumFilesWidget::openFile(QListWidgetItem* item)
{
    if (!item)
        return;
    // The row holds nothing but its text, so the row text and the map key must stay equal.
    const auto found = m_files.constFind(item->text());
    if (found == m_files.constEnd() || !found->isValid())
        return;
    VFileService service;
    if (!service.serviceLoaded()) {
        askForService();
        return;
    }
    // A refused file says why.
    VObject::connectByPass(this, &service);
    if (service.open(*found))
        emit information(tr("Opened %1").arg(item->text()));
    else
        emit error(tr("Could not open the file %1.").arg(item->text()));
}

void MediumFilesWidget::openFile()
{
    openFile(ui->filesView->currentItem());
}

void MediumFilesWidget::removeFile()
{
    QListWidgetItem* item = ui->filesView->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    const auto found = m_files.constFind(name);
    if (found == m_files.constEnd() || !found->isValid())
        return;
    // The file itself is left alone; only the link goes.
    m_removed.append(*found);
    // The iterator points into the map and the entry ends here, so the file had to be copied to
    // m_removed first.
    m_files.remove(name);
    ui->filesView->removeItemWidget(item);
    // Deleting a QListWidgetItem also takes its row out of the list.
    delete item;
    setModified();
}

// Removals run before additions. A file that was detached and then attached again stands in both
// lists: it is first taken out and then added back. In the other order the addition would be
// skipped as already listed, and the removal would then drop the file.
bool MediumFilesWidget::store(bool)
{
    if (!m_medium) {
        emit error(tr("Could not store the files. (No medium)"));
        return false;
    }
    if (!modified())
        return true;

    for (const VFileInfo& file : qAsConst(m_removed)) {
        // Attached and detached again, or taken out by an earlier store.
        if (!m_medium->fileListed(file.id()))
            continue;
        if (!m_medium->removeFile(file.id())) {
            emit error(tr("Could not store the files. (Could not remove file %1)").arg(file.name()));
            // The modified flag stays set after a failure, so the next store tries again; the id
            // checks skip the steps that already took effect.
            return false;
        }
    }
    for (auto it = m_files.constBegin(); it != m_files.constEnd(); ++it) {
        // A file the medium already lists is skipped, so storing again does not attach it twice.
        if (m_medium->fileListed(it->id()))
            continue;
        if (!m_medium->addFile(*it)) {
            emit error(tr("Could not store the files. (Could not add file %1)").arg(it->name()));
            return false;
        }
    }
    setModified(false);
    return true;
}
