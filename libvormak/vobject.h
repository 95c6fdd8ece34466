#ifndef VOBJECT_H
#define VOBJECT_H

#include "vormak.h"

#include <QObject>

class QMenu;
class QAction;
class QToolBar;
class QDockWidget;
class QWidget;

class LIBVORMAK_EXPORT VObject : public QObject
{
    Q_OBJECT
public:
    explicit VObject(QObject* parent = nullptr);

    // Joins each message and request signal of child to the forwarding slot
    // of the same name on owner. Returns the number of connections made.
    static int connectByPass(QObject* owner, QObject* child);

signals:
    void error(const QString& text);
    void warning(const QString& text);
    void information(const QString& text);
    void addMenu(QMenu* menu, const QString& menuName, QString before);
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
};

namespace Vormak {
// Connects every signal in `signatures` (normalised, without return type) that
// child has to the owner's slot "<name>ByPass(<same args>)" when owner has it.
LIBVORMAK_EXPORT int connectForwarding(QObject* owner, QObject* child, const QList<QByteArray>& signatures);
// The twelve forwarded signatures, messages first.
LIBVORMAK_EXPORT const QList<QByteArray>& forwardedSignals();
LIBVORMAK_EXPORT const QList<QByteArray>& messageSignals();
}

#endif
