#ifndef VSETUPWIZARDOBJECT_H
#define VSETUPWIZARDOBJECT_H

#include "vobject.h"

#include <QList>
#include <QPointer>

class VSetupWizardWidget;

// One step of the set-up wizard: a title and the pages that belong to it.
class LIBVORMAK_EXPORT VSetupWizardObject : public VObject
{
    Q_OBJECT
public:
    explicit VSetupWizardObject(QObject* parent = nullptr);
    ~VSetupWizardObject() override;

    void setTitle(const QString& title);
    QString title() const;
    void addWidget(VSetupWizardWidget* page);
    QList<VSetupWizardWidget*> widgets() const;

public slots:
    // Whether an automatic run has to show this step.
    virtual bool needed();
    // Called when the wizard leaves page; false keeps the page.
    virtual bool finish(VSetupWizardWidget* page);

private:
    QString m_title;
    QList<QPointer<VSetupWizardWidget>> m_widgets;
};

#endif
