#ifndef VSETTINGSWIDGET_H
#define VSETTINGSWIDGET_H

#include "vwidget.h"

class VSettingsModelItem;

// A page of the settings tree; its name is the tree title and the tab text.
class LIBVORMAK_EXPORT VSettingsWidget : public VWidget
{
    Q_OBJECT
public:
    explicit VSettingsWidget(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    void setName(const QString& name);
    QString name() const;
    // A new tree item titled name() that owns this page from then on.
    VSettingsModelItem* toModelItem();

public slots:
    virtual bool saveSettings(QString& error);

private:
    QString m_name;
};

#endif
