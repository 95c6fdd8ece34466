#ifndef SETUPUSER_H
#define SETUPUSER_H

#include <vsetupwizardobject.h>

// The wizard step that makes sure the login running the program has its row
// in the users table, with a name and a given name.
class SetupUser : public VSetupWizardObject
{
    Q_OBJECT

public:
    explicit SetupUser(QObject* parent);

public slots:
    bool needed() override;
    bool finish(VSetupWizardWidget* page) override;
};

#endif
