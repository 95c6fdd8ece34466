#ifndef VSETTINGSDIALOG_H
#define VSETTINGSDIALOG_H

#include "vdialog.h"

#include <QList>
#include <QPointer>

class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class VSettingsModelItem;
class VSettingsWidget;

// The settings tree on the left and its pages on the right. Owns the tree.
class LIBVORMAK_EXPORT VSettingsDialog : public VDialog
{
    Q_OBJECT
public:
    explicit VSettingsDialog(VSettingsModelItem* root, QWidget* parent = nullptr);
    ~VSettingsDialog() override;

    // Saves every page in tree order; true when all of them succeeded.
    // A successful save asks for a settings reload.
    bool saveAll(QStringList* errors = nullptr);
    QList<VSettingsWidget*> pages() const;

public slots:
    void accept() override;
    void apply();

private:
    void addItem(VSettingsModelItem* item, QTreeWidgetItem* parentItem);
    void showErrors(const QStringList& errors);

    VSettingsModelItem* m_root;
    QTreeWidget* m_tree;
    QStackedWidget* m_stack;
    QLabel* m_errors;
    QList<QPointer<VSettingsWidget>> m_pages;
};

#endif
