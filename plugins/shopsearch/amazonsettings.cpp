/*
 * Stacks three settings pages in a tab widget, forwards their messages through connectByPass and
 * saves them one after another. The tab widget is the only list of the pages, so both saving and
 * destruction walk its tabs.
 */
#include "amazonsettings.h"
#include "amazonconntypesettings.h"
#include "amazongeneralsettings.h"

#include "widgets/connectmediasearchsettings.h"

#include <vobject.h>

#include <QTabWidget>
#include <QVBoxLayout>

AmazonSettings::AmazonSettings(SearchPlugin* plugin, QWidget* parent, Qt::WindowFlags f)
    : VSettingsWidget(parent, f)
    , m_tabs(new QTabWidget(this))
{
    setName(tr("Amazon Settings"));
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);

    auto addPage = [this](VSettingsWidget* page) {
        VObject::connectByPass(this, page);
        // The title is read once, here, so a page must have set its name in its constructor.
        m_tabs->addTab(page, page->name());
    };
    addPage(new AmazonGeneralSettings(nullptr, m_tabs));
    addPage(new AmazonConnTypeSettings(plugin, m_tabs));
    addPage(new ConnectMediaSearchSettings(plugin, m_tabs));
}

AmazonSettings::~AmazonSettings()
{
    // deleteLater only posts the deletion, so count and indexes stay valid during the loop.
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->widget(i)->deleteLater();
    m_tabs->deleteLater();
}

bool AmazonSettings::saveSettings(QString& error)
{
    bool saved = true;
    for (int i = 0; i < m_tabs->count(); ++i) {
        // The tab widget returns plain widgets; one that is no settings page would be skipped
        // without counting as a failure.
        if (auto* page = qobject_cast<VSettingsWidget*>(m_tabs->widget(i))) {
            if (!page->saveSettings(error))
                saved = false;
        }
    }
    return saved;
}
