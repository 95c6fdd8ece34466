/*
 * Shows plug-in rows in titled sections and lets the user load or unload the current row.
 * addModuleState builds a section and connects it; from then on a change of row or a click ends in
 * updateSection, which works out the text and the buttons from the row's own state. The click
 * handlers call the target's slots by name, so the target needs no common base class. The sections
 * hold guarded pointers, and the rows are only borrowed, so they have to leave the lists before
 * the lists are destroyed.
 */
#include "vmodulestatedialog.h"
#include "vlibrary.h"
#include "vmodulelistwidgetitem.h"
#include "vpart.h"
#include "vpushbutton.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

VModuleStateDialog::VModuleStateDialog(QWidget* parent, Qt::WindowFlags f)
    : VDialog(parent, f)
    , m_sections(new QVBoxLayout)
{
    setObjectName(QStringLiteral("vModuleStateDialog"));
    setWindowTitle(tr("Plugins"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &VModuleStateDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_sections, 1);
    layout->addWidget(buttons);
    loadGeometry();
}

VModuleStateDialog::~VModuleStateDialog()
{
    // The lists would delete their rows with them; the rows belong to the
    // protocols that handed them in.
    for (const Section& section : qAsConst(m_sectionList)) {
        if (!section.list)
            continue;
        // Taking rows out changes the current row, and without the blocker that would run
        // updateSection in the middle of the destruction.
        const QSignalBlocker blocker(section.list);
        while (section.list->count() > 0)
            section.list->takeItem(section.list->count() - 1);
    }
}

// Null rows are skipped. The flags are tested bit by bit: 3 gives both buttons, 2 only Unload, and
// 0 a section that merely shows its rows. A button that was not asked for stays a null pointer in
// the section, which the code below tests for.
void VModuleStateDialog::addModuleState(const QList<VModuleListWidgetItem*>& rows, const QString& title, int buttonFlags)
{
    auto* box = new QGroupBox(title, this);
    auto* list = new QListWidget(box);
    list->setObjectName(QStringLiteral("moduleList"));
    auto* details = new QLabel(box);
    details->setObjectName(QStringLiteral("moduleDetails"));
    details->setTextFormat(Qt::PlainText);
    details->setWordWrap(true);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Section section;
    section.list = list;
    section.details = details;

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    if (buttonFlags & LoadButton) {
        section.load = new VPushButton(tr("Load"), box);
        section.load->setObjectName(QStringLiteral("loadButton"));
        buttonRow->addWidget(section.load);
    }
    if (buttonFlags & UnloadButton) {
        section.unload = new VPushButton(tr("Unload"), box);
        section.unload->setObjectName(QStringLiteral("unloadButton"));
        buttonRow->addWidget(section.unload);
    }

    auto* layout = new QVBoxLayout(box);
    layout->addWidget(list, 1);
    layout->addWidget(details);
    // Without a button the row layout is not added anywhere, so no parent would delete it.
    if (buttonFlags & (LoadButton | UnloadButton))
        layout->addLayout(buttonRow);
    else
        delete buttonRow;
    m_sections->addWidget(box, 1);

    for (VModuleListWidgetItem* row : rows) {
        if (!row)
            continue;
        // A row can sit in one list only; a second section showing it takes it over.
        if (QListWidget* other = row->listWidget())
            other->takeItem(other->row(row));
        list->addItem(row);
    }

    // The handlers capture copies of the section, so they do not depend on its place in
    // m_sectionList. They are connected after the list is filled, so filling it triggers none of
    // them; the call at the end sets the first state.
    m_sectionList.append(section);
    connect(list, &QListWidget::currentItemChanged, this, [this, section] { updateSection(section); });
    if (section.load)
        connect(section.load, &QAbstractButton::clicked, this, [this, section] { loadCurrent(section); });
    if (section.unload)
        connect(section.unload, &QAbstractButton::clicked, this, [this, section] { unloadCurrent(section); });
    updateSection(section);
}

void VModuleStateDialog::setTarget(QObject* target)
{
    m_target = target;
}

// A target that has been destroyed reads as null here, so the part takes over again. The result
// can still be null, which both click handlers check.
QObject* VModuleStateDialog::target() const
{
    if (m_target)
        return m_target;
    return VLibrary::part();
}

bool VModuleStateDialog::holds(const QListWidget* list, const QListWidgetItem* item)
{
    // Compares addresses only: a row the target deleted must not be touched.
    if (!list || !item)
        return false;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i) == item)
            return true;
    }
    return false;
}

VModuleListWidgetItem* VModuleStateDialog::currentRow(const Section& section) const
{
    if (!section.list)
        return nullptr;
    // No current item, or one that is not a module row, gives null.
    return dynamic_cast<VModuleListWidgetItem*>(section.list->currentItem());
}

void VModuleStateDialog::updateSection(const Section& section)
{
    VModuleListWidgetItem* row = currentRow(section);
    if (section.details) {
        QString text;
        if (row) {
            // A file a.so that failed to load with the message x reads "a.so - not loaded - x".
            text = tr("%1 - %2").arg(row->file(), row->status() ? tr("loaded") : tr("not loaded"));
            if (!row->errorMessage().isEmpty())
                text += QStringLiteral(" - ") + row->errorMessage();
        }
        section.details->setText(text);
    }
    // Without a current row both buttons are off; with one, its status enables exactly one of the
    // two.
    if (section.load)
        section.load->setEnabled(row && !row->status());
    if (section.unload)
        section.unload->setEnabled(row && row->status());
    if (section.list)
        section.list->viewport()->update();
}

void VModuleStateDialog::loadCurrent(const Section& section)
{
    VModuleListWidgetItem* row = currentRow(section);
    QObject* receiver = target();
    if (!row || row->status() || !receiver)
        return;
    bool ok = false;
    // The slot is looked up by name and argument types at run time, and false means that no such
    // slot was called. The connection has to be direct, because a queued call could not bring back
    // a return value.
    if (!QMetaObject::invokeMethod(receiver, "loadPlugin", Qt::DirectConnection, Q_RETURN_ARG(bool, ok),
                                   Q_ARG(VModuleListWidgetItem*, row), Q_ARG(bool, true))) {
        qWarning("VModuleStateDialog: %s has no slot loadPlugin(VModuleListWidgetItem*,bool)",
                 receiver->metaObject()->className());
        return;
    }
    // The slot may have deleted the row, so the list is asked before the pointer is used again.
    if (holds(section.list, row))
        row->setStatus(ok);
    updateSection(section);
}

void VModuleStateDialog::unloadCurrent(const Section& section)
{
    VModuleListWidgetItem* row = currentRow(section);
    QObject* receiver = target();
    if (!row || !row->status() || !receiver)
        return;
    bool ok = false;
    // The target deletes the row of an unloaded plug-in, which takes it out
    // of the list; it is not touched afterwards.
    if (!QMetaObject::invokeMethod(receiver, "unloadPlugin", Qt::DirectConnection, Q_RETURN_ARG(bool, ok),
                                   Q_ARG(VModuleListWidgetItem*, row))) {
        qWarning("VModuleStateDialog: %s has no slot unloadPlugin(VModuleListWidgetItem*)",
                 receiver->metaObject()->className());
        return;
    }
    // The answer in ok is not needed: a row that is still there shows its own status, and one that
    // has gone leaves another current row or none.
    updateSection(section);
}
