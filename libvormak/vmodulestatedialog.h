#ifndef VMODULESTATEDIALOG_H
#define VMODULESTATEDIALOG_H

#include "vdialog.h"

#include <QList>
#include <QPointer>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QVBoxLayout;
class VModuleListWidgetItem;
class VPushButton;

// Shows load protocols, one titled section each. The rows stay their
// protocol's: the dialog only borrows them while it lives.
class LIBVORMAK_EXPORT VModuleStateDialog : public VDialog
{
    Q_OBJECT
public:
    enum Button { LoadButton = 1, UnloadButton = 2 };

    explicit VModuleStateDialog(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~VModuleStateDialog() override;

    // Load and Unload are offered as buttonFlags says (a combination of Button).
    void addModuleState(const QList<VModuleListWidgetItem*>& rows, const QString& title, int buttonFlags);
    // The object whose loadPlugin/unloadPlugin slots the buttons call;
    // without one (or null), the loaded application part.
    void setTarget(QObject* target);
    QObject* target() const;

private:
    struct Section
    {
        QPointer<QListWidget> list;
        QPointer<QLabel> details;
        QPointer<VPushButton> load;
        QPointer<VPushButton> unload;
    };

    void updateSection(const Section& section);
    void loadCurrent(const Section& section);
    void unloadCurrent(const Section& section);
    VModuleListWidgetItem* currentRow(const Section& section) const;
    static bool holds(const QListWidget* list, const QListWidgetItem* item);

    QVBoxLayout* m_sections;
    QList<Section> m_sectionList;
    QPointer<QObject> m_target;
};

#endif
