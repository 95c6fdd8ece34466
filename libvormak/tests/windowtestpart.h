/*
 * Gives the main window a part whose behaviour a test sets up front and reads back afterwards. The
 * window's calls raise counters, while public fields supply the answers it gets. Hooks left unset
 * give an empty list or null, so a test fills in just what it needs. The log and the tracked
 * person pointers show when objects are destroyed.
 */
#ifndef WINDOWTESTPART_H
#define WINDOWTESTPART_H

#include "vaboutperson.h"
#include "vpart.h"
#include "vsettingsmodelitem.h"
#include "vsetupwizardobject.h"

#include <QPointer>
#include <QStringList>

#include <functional>

// A part built in the test itself, for the main window to host.
class WindowTestPart : public VPart
{
    Q_OBJECT
public:
    WindowTestPart() = default;
    ~WindowTestPart() override
    {
        // The log is not owned and must outlive the part. The signal below goes out while the
        // QObject base still exists, so connections to this part still deliver it.
        if (log)
            log->append(QStringLiteral("part"));
        // As the application part does: its central widget goes with it.
        emit setCentralWidget(nullptr);
    }

    QString translationDir() const override { return QString(); }
    QString resourceDir() const override { return QString(); }
    QList<VCmdLineOption*> cmdLineArgs() const override { return {}; }
    int init(VCmdLineArgs*, bool standalone) override
    {
        ++initCalls;
        initStandalone = standalone;
        // The hook runs after the call is counted and before initResult is read, so it can still
        // change the result of this very call.
        if (duringInit)
            duringInit(this);
        return initResult;
    }
    QString name() const override { return QStringLiteral("Test Part - Window"); }
    QString shortName() const override { return QStringLiteral("TestPart"); }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QStringLiteral("A part for window tests."); }
    QUrl website() const override { return QUrl(QStringLiteral("https://example.org/testpart")); }
    QString versionString() const override { return QStringLiteral("1.0"); }
    VHelpSetup helpSetup() override { return help; }
    VDependencyItem* dependencies() override { return nullptr; }
    QList<VSetupWizardObject*> setupWizardObjects() override
    {
        ++wizardObjectCalls;
        return wizardObjects ? wizardObjects(this) : QList<VSetupWizardObject*>();
    }
    QList<VAboutPerson*> aboutPersons() override
    {
        // A new person without a parent on each call, so the part never frees it. The QPointer
        // kept here turns null once the person is deleted, which lets a test check that.
        auto* author = new VAboutPerson(QStringLiteral("Ada"), QStringLiteral("Quill"), VAboutPerson::Author);
        madePersons.append(author);
        return { author };
    }
    VSettingsModelItem* settingsModelItem() override { return settings ? settings() : nullptr; }
    void reloadSettings() override { ++reloadCalls; }

public slots:
    void show() override { ++showCalls; }

signals:
    void showSetupWizard() override;

public:
    int initResult = 2;
    int initCalls = 0;
    bool initStandalone = false;
    int showCalls = 0;
    int reloadCalls = 0;
    int wizardObjectCalls = 0;
    VHelpSetup help;
    QStringList* log = nullptr;
    QList<QPointer<VAboutPerson>> madePersons;
    std::function<QList<VSetupWizardObject*>(QObject* parent)> wizardObjects;
    std::function<VSettingsModelItem*()> settings;
    std::function<void(WindowTestPart*)> duringInit;
};

#endif
