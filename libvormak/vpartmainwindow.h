#ifndef VPARTMAINWINDOW_H
#define VPARTMAINWINDOW_H

#include "vormak.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>

class QAction;
class QMenu;
class QMessageBox;
class QDockWidget;
class QToolBar;
class VCmdLineArgs;
class VPart;
class VWidget;

// The window that hosts one application part. It is the end of the
// forwarding chain: it carries out the requests and shows the messages that
// reach its by-pass slots instead of passing them on.
class LIBVORMAK_EXPORT VPartMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit VPartMainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~VPartMainWindow() override;

    // 0 and 1 mean the part declines to start; 1 also for a null part.
    int init(VPart* part, VCmdLineArgs* args);

    VPart* part() const;
    // Also finds menus that have no parent, such as a part's own sub-menu.
    QMenu* menu(const QString& objectName) const;
    // Every message shown so far: (Vormak::MessageType, text).
    QList<QPair<int, QString>> messages() const;

signals:
    void messageShown(int type, const QString& text);

public slots:
    void errorByPass(const QString& text);
    void warningByPass(const QString& text);
    void informationByPass(const QString& text);
    void addMenuByPass(QMenu* menu, const QString& menuName, QString before);
    void addActionByPass(QAction* action, const QString& menuName, QString before);
    void addToolBarByPass(QToolBar* toolBar, Qt::ToolBarArea area);
    void addNewDockWidgetByPass(QDockWidget* dock, const Qt::DockWidgetArea& area);
    void setCentralWidgetByPass(QWidget* widget);
    void showSettingsByPass();
    void showHelpByPass(const QString& page);
    void showStatusWidgetByPass(QWidget* widget);
    void reloadSettingsRequestByPass();

    // True when the wizard ran to its end or had nothing to do.
    bool runSetupWizard(bool onlyNeeded = true);
    void showAbout();
    void showDependencies();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void refreshActions();
    void partRequestsSetupWizard();
    void applicationQuits();

private:
    void buildMenus();
    QMenu* addStandardMenu(const QString& title, const QString& objectName);
    QAction* addStandardAction(QMenu* menu, const QString& text, const QString& objectName,
                               const QString& themeIcon = QString(),
                               QKeySequence::StandardKey key = QKeySequence::UnknownKey);
    void addSeparator(QMenu* menu, const QString& objectName);
    void registerMenu(QMenu* menu);
    void showMessage(int type, const QString& text);
    VWidget* documentWidget() const;
    int documentActions() const;
    void runDocumentAction(Vormak::Action action);
    void storeWindowState();
    void keepDockSizes();
    void tearDown();
    void warnUnwritableSettings();
    void refuseNewerCatalogue(const QString& refusal);
    void openHeldBoxes();

    QPointer<VPart> m_part;
    QHash<QString, QPointer<QMenu>> m_menus;
    QHash<int, QAction*> m_documentActions;
    QList<QPair<int, QString>> m_messages;
    bool m_tornDown = false;
    bool m_wizardRunning = false;
    // While init() runs: a refused catalogue ends the start instead of
    // being reported in passing.
    bool m_starting = false;
    QString m_refusal;
    // Message boxes that arrived before the window was first shown.
    QList<QPointer<QMessageBox>> m_heldBoxes;
    bool m_shown = false;
};

#endif
