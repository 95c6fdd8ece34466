/*
 * Declares a dialog base class whose signals ask the surroundings for messages, menus, docks and
 * help. A slot ending in ByPass takes the arguments of the signal it is named after, so another
 * object's signal can be connected to it directly. Geometry is stored when the dialog ends but has
 * to be loaded by a call.
 */
#ifndef VDIALOG_H
#define VDIALOG_H

#include "vobject.h"

#include <QDialog>

class VPushButton;

class LIBVORMAK_EXPORT VDialog : public QDialog
{
    Q_OBJECT
public:
    explicit VDialog(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    using QWidget::addAction;

    // The button's clicked() asks for the help page or "keyword:..." key.
    void setHelp(const QString& key, VPushButton* button);
    // Needs the object name set before; without a name or a stored value it changes nothing.
    void loadGeometry();
    void storeGeometry();

signals:
    void error(const QString& text);
    void warning(const QString& text);
    void information(const QString& text);
    void addMenu(QMenu* menu, const QString& menuName, QString before);
    // This name hides QWidget::addAction(), which the using declaration above brings back.
    void addAction(QAction* action, const QString& menuName, QString before);
    void addToolBar(QToolBar* toolBar, Qt::ToolBarArea area);
    void addNewDockWidget(QDockWidget* dock, const Qt::DockWidgetArea& area);
    void setCentralWidget(QWidget* widget);
    void showSettings();
    void showHelp(const QString& page);
    void showStatusWidget(QWidget* widget);
    void reloadSettingsRequest();
    void doReloadSettings();

public slots:
    virtual void reloadSettings();
    virtual void errorByPass(const QString& text);
    virtual void warningByPass(const QString& text);
    virtual void informationByPass(const QString& text);
    virtual void addMenuByPass(QMenu* menu, const QString& menuName, QString before);
    virtual void addActionByPass(QAction* action, const QString& menuName, QString before);
    virtual void addToolBarByPass(QToolBar* toolBar, Qt::ToolBarArea area);
    virtual void addNewDockWidgetByPass(QDockWidget* dock, const Qt::DockWidgetArea& area);
    virtual void setCentralWidgetByPass(QWidget* widget);
    virtual void showSettingsByPass();
    virtual void showHelpByPass(const QString& page);
    virtual void showStatusWidgetByPass(QWidget* widget);
    virtual void reloadSettingsRequestByPass();
    // accept() and reject() end here, so an override has to call this one to keep the geometry
    // stored.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

#endif
