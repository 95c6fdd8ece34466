#ifndef AMAZONSETUPOBJECT_H
#define AMAZONSETUPOBJECT_H

#include <vsetupwizardobject.h>

// The shop's step of the first-run wizard: its general page, asked for while
// the shop cannot be reached with what is stored.
class AmazonSetupObject : public VSetupWizardObject
{
    Q_OBJECT
public:
    explicit AmazonSetupObject(QObject* parent = nullptr);

public slots:
    bool needed() override;
    bool finish(VSetupWizardWidget* page) override;
};

#endif
