/*
 * Declares a base for widgets that reach the main window through signals and are driven by it
 * through virtual slots. Requests such as a message, a menu or a dock widget go out as signals,
 * while calls about the document come in through hooks that a subclass overrides. The ByPass slots
 * take the same parameters as the signals they are named after, so such a signal can be connected
 * straight to its slot.
 */
#ifndef VWIDGET_H
#define VWIDGET_H

#include "vobject.h"

#include <QWidget>

class QFile;

class LIBVORMAK_EXPORT VWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VWidget(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    using QWidget::addAction;

signals:
    void error(const QString& text);
    void warning(const QString& text);
    void information(const QString& text);
    void addMenu(QMenu* menu, const QString& menuName, QString before);
    // Without the using declaration above, this signal would hide QWidget::addAction from callers
    // of VWidget.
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
    // Document hooks the main window calls on its central widget.
    virtual int enableActions();
    virtual QString fileFilters(Vormak::FileFilter filter);
    virtual bool load(QFile* file, QString& error);
    virtual bool save(QFile* file, QString& error);
    virtual bool fileNew(QString& error);
    virtual bool print(QString& error);
    virtual bool undo(QString& error);
    virtual bool redo(QString& error);
    virtual bool cut(QString& error);
    virtual bool copy(QString& error);
    virtual bool paste(QString& error);
    virtual bool reload(QString& error);
    virtual void reloadSettings();
    // From here on each slot mirrors the signal of that name without ByPass; doReloadSettings has
    // no such slot.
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
};

#endif
