#ifndef VSETTINGSMODELITEM_H
#define VSETTINGSMODELITEM_H

#include "vormak_global.h"

#include <QList>
#include <QPointer>
#include <QString>

class VSettingsWidget;

// A node of the settings tree. It owns its children and its page; the page is
// deleted only while it is still alive, because a dialog may have taken it.
class LIBVORMAK_EXPORT VSettingsModelItem
{
public:
    explicit VSettingsModelItem(const QString& title, VSettingsWidget* page = nullptr,
                                VSettingsModelItem* parent = nullptr);
    ~VSettingsModelItem();
    VSettingsModelItem(const VSettingsModelItem&) = delete;
    VSettingsModelItem& operator=(const VSettingsModelItem&) = delete;

    void addChild(VSettingsModelItem* child);
    void addWidget(VSettingsWidget* page);

    QString title() const;
    VSettingsWidget* page() const;
    QList<VSettingsModelItem*> children() const;
    VSettingsModelItem* parent() const;

private:
    QString m_title;
    QPointer<VSettingsWidget> m_page;
    VSettingsModelItem* m_parent = nullptr;
    QList<VSettingsModelItem*> m_children;
};

#endif
