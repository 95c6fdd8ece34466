#ifndef TESTPART_H
#define TESTPART_H

#include <vpart.h>

// A small application part for the loader and launcher tests. Its start-up
// answer comes from the environment:
//   VTESTPART_INIT       result of init(): 0, 1 or 2 (default 2)
//   VTESTPART_EXIT       with 2, the code the event loop is ended with
//                        right after it starts (default 7)
//   VTESTPART_RESOURCE_DIR, VTESTPART_TRANSLATION_DIR  override ./rcc, ./lang
// init() prints "user=<value>" so a caller can see what reached the part; the
// ending event loop prints "window visible=<0|1>" for the main window.
class TestPart : public VPart
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VPart_iid)
    Q_INTERFACES(VPart)
public:
    explicit TestPart(QObject* parent = nullptr);

    QString translationDir() const override;
    QString resourceDir() const override;
    QList<VCmdLineOption*> cmdLineArgs() const override;
    int init(VCmdLineArgs* args, bool standalone) override;
    QString name() const override;
    QString shortName() const override;
    QIcon icon() const override;
    QString description() const override;
    QUrl website() const override;
    QString versionString() const override;
    VHelpSetup helpSetup() override;
    VDependencyItem* dependencies() override;
    QList<VSetupWizardObject*> setupWizardObjects() override;
    QList<VAboutPerson*> aboutPersons() override;
    VSettingsModelItem* settingsModelItem() override;

public slots:
    void show() override;

signals:
    void showSetupWizard() override;
};

#endif
