/*
 * Keeps a tree of titled items whose parent pointers and child lists are changed together;
 * deleting an item takes everything below it along.
 */
#include "vsettingsmodelitem.h"
#include "vsettingswidget.h"

VSettingsModelItem::VSettingsModelItem(const QString& title, VSettingsWidget* page, VSettingsModelItem* parent)
    : m_title(title)
    , m_page(page)
{
    if (parent)
        parent->addChild(this);
}

VSettingsModelItem::~VSettingsModelItem()
{
    if (m_parent)
        m_parent->m_children.removeAll(this);
    // Works on a copy with the parent links cut, so that no child's destructor changes the list
    // being walked.
    const QList<VSettingsModelItem*> children = m_children;
    m_children.clear();
    for (VSettingsModelItem* child : children) {
        child->m_parent = nullptr;
        delete child;
    }
    delete m_page.data();
}

void VSettingsModelItem::addChild(VSettingsModelItem* child)
{
    if (!child || child == this || child->m_parent == this)
        return;
    // An item has one parent at most: a move takes it off the old list, so that two parents never
    // delete it.
    if (child->m_parent)
        child->m_parent->m_children.removeAll(child);
    child->m_parent = this;
    m_children.append(child);
}

void VSettingsModelItem::addWidget(VSettingsWidget* page)
{
    if (page)
        addChild(page->toModelItem());
}

QString VSettingsModelItem::title() const
{
    return m_title;
}

VSettingsWidget* VSettingsModelItem::page() const
{
    return m_page.data();
}

QList<VSettingsModelItem*> VSettingsModelItem::children() const
{
    return m_children;
}

VSettingsModelItem* VSettingsModelItem::parent() const
{
    return m_parent;
}
