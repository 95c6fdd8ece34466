/*
 * Shows a tree of settings items beside a stack of their pages and saves the pages together. The
 * constructor walks the item tree once through addItem, which stores each page's stack index in
 * its tree row; selecting a row later switches the stack by that number. OK and Apply both go
 * through saveAll, which gathers the failures for the red label and asks for a reload only when no
 * page failed.
 */
#include "vsettingsdialog.h"
#include "vsettingsmodelitem.h"
#include "vsettingswidget.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

VSettingsDialog::VSettingsDialog(VSettingsModelItem* root, QWidget* parent)
    : VDialog(parent)
    , m_root(root)
    , m_tree(new QTreeWidget(this))
    , m_stack(new QStackedWidget(this))
    , m_errors(new QLabel(this))
{
    setObjectName(QStringLiteral("vSettingsDialog"));
    setWindowTitle(tr("Settings"));

    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // Index 0 stands for nodes without a page of their own.
    m_stack->addWidget(new QWidget(m_stack));

    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_tree);
    splitter->addWidget(m_stack);
    splitter->setStretchFactor(1, 1);

    m_errors->setWordWrap(true);
    m_errors->setStyleSheet(QStringLiteral("color: red"));
    m_errors->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &VSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &VSettingsDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QAbstractButton::clicked, this, &VSettingsDialog::apply);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_errors);
    layout->addWidget(buttons);

    // A root without a page gets no row of its own; its children become the top-level rows
    // instead.
    if (m_root) {
        if (m_root->page()) {
            addItem(m_root, nullptr);
        } else {
            for (VSettingsModelItem* child : m_root->children())
                addItem(child, nullptr);
        }
    }
    m_tree->expandAll();
    // Connected before the first row is made current below, so that this selection already brings
    // up its page.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        m_stack->setCurrentIndex(current ? current->data(0, Qt::UserRole).toInt() : 0);
    });
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    loadGeometry();
}

VSettingsDialog::~VSettingsDialog()
{
    // Runs before the base class deletes the child widgets: the items delete the pages still
    // alive, and a deleted page leaves the stack by itself.
    delete m_root;
}

void VSettingsDialog::addItem(VSettingsModelItem* item, QTreeWidgetItem* parentItem)
{
    auto* treeItem = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(m_tree);
    treeItem->setText(0, item->title());
    // Stays 0, the blank page, for an item without a page; the first page added gets 1.
    int index = 0;
    if (VSettingsWidget* page = item->page()) {
        index = m_stack->addWidget(page);
        VObject::connectByPass(this, page);
        m_pages.append(page);
    }
    treeItem->setData(0, Qt::UserRole, index);
    for (VSettingsModelItem* child : item->children())
        addItem(child, treeItem);
}

QList<VSettingsWidget*> VSettingsDialog::pages() const
{
    QList<VSettingsWidget*> list;
    for (const QPointer<VSettingsWidget>& p : m_pages) {
        if (p)
            list.append(p.data());
    }
    return list;
}

bool VSettingsDialog::saveAll(QStringList* errors)
{
    QStringList collected;
    bool ok = true;
    // A failure does not end the loop: when the second of three pages fails, the third is still
    // saved.
    for (VSettingsWidget* page : pages()) {
        QString error;
        if (page->saveSettings(error))
            continue;
        ok = false;
        collected.append(error.isEmpty() ? tr("The settings of %1 could not be saved.").arg(page->name()) : error);
    }
    if (errors)
        *errors = collected;
    // An empty list hides the label, so a good save also clears the errors of an earlier try.
    showErrors(collected);
    if (ok)
        emit reloadSettingsRequest();
    return ok;
}

void VSettingsDialog::showErrors(const QStringList& errors)
{
    m_errors->setText(errors.join(QLatin1Char('\n')));
    m_errors->setVisible(!errors.isEmpty());
}

void VSettingsDialog::accept()
{
    // On failure the dialog stays open with the errors shown.
    if (saveAll())
        VDialog::accept();
}

void VSettingsDialog::apply()
{
    saveAll();
}
