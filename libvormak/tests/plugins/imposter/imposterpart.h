#ifndef IMPOSTERPART_H
#define IMPOSTERPART_H

#include <vpart.h>

// Is a VPart in C++ and carries the part's id in its metadata, but does not
// declare the interface, so it does not answer the part's id.
class ImposterPart : public VPart
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VPart_iid)
public:
    explicit ImposterPart(QObject* parent = nullptr) : VPart(parent) {}

    QString translationDir() const override { return QString(); }
    QString resourceDir() const override { return QString(); }
    QList<VCmdLineOption*> cmdLineArgs() const override { return {}; }
    int init(VCmdLineArgs*, bool) override { return 2; }
    QString name() const override { return shortName(); }
    QString shortName() const override { return QStringLiteral("Imposter"); }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QString(); }
    QUrl website() const override { return QUrl(); }
    QString versionString() const override { return QString(); }
    VHelpSetup helpSetup() override { return VHelpSetup(); }
    VDependencyItem* dependencies() override { return nullptr; }
    QList<VSetupWizardObject*> setupWizardObjects() override { return {}; }
    QList<VAboutPerson*> aboutPersons() override { return {}; }
    VSettingsModelItem* settingsModelItem() override { return nullptr; }

public slots:
    void show() override {}

signals:
    void showSetupWizard() override;
};

#endif
