#ifndef VFORWARDING_P_H
#define VFORWARDING_P_H

// Bodies of the forwarding slots shared by VObject-like bases: each one only
// re-emits its signal with the same arguments.
#define VORMAK_FORWARDING_SLOTS(Class) \
    void Class::reloadSettings() { emit doReloadSettings(); } \
    void Class::errorByPass(const QString& text) { emit error(text); } \
    void Class::warningByPass(const QString& text) { emit warning(text); } \
    void Class::informationByPass(const QString& text) { emit information(text); } \
    void Class::addMenuByPass(QMenu* menu, const QString& menuName, QString before) { emit addMenu(menu, menuName, before); } \
    void Class::addActionByPass(QAction* action, const QString& menuName, QString before) { emit addAction(action, menuName, before); } \
    void Class::addToolBarByPass(QToolBar* toolBar, Qt::ToolBarArea area) { emit addToolBar(toolBar, area); } \
    void Class::addNewDockWidgetByPass(QDockWidget* dock, const Qt::DockWidgetArea& area) { emit addNewDockWidget(dock, area); } \
    void Class::setCentralWidgetByPass(QWidget* widget) { emit setCentralWidget(widget); } \
    void Class::showSettingsByPass() { emit showSettings(); } \
    void Class::showHelpByPass(const QString& page) { emit showHelp(page); } \
    void Class::showStatusWidgetByPass(QWidget* widget) { emit showStatusWidget(widget); } \
    void Class::reloadSettingsRequestByPass() { emit reloadSettingsRequest(); }

#endif
