#ifndef VSETUPWIZARDDB_H
#define VSETUPWIZARDDB_H

#include "vsetupwizardobject.h"

#include <QPointer>
#include <QStringList>

class VDBSettings;
class VSqlInit;
class VSetupWizardDBReport;

// The database step of the set-up wizard: the login page, then a report page
// whose finish brings the database to the schema.
class LIBVORMAK_EXPORT VSetupWizardDB : public VSetupWizardObject
{
    Q_OBJECT
public:
    // A schema without a parent becomes this object's child.
    VSetupWizardDB(const QString& title, VSqlInit* schema, const QStringList& drivers, QObject* parent = nullptr);

    VSqlInit* schema() const;

public slots:
    bool needed() override;
    bool finish(VSetupWizardWidget* page) override;

private:
    bool applySchema(QString& error);

    QPointer<VSqlInit> m_schema;
    QPointer<VDBSettings> m_dbPage;
    QPointer<VSetupWizardDBReport> m_report;
};

#endif
