#ifndef CONNECTMATERIALTYPEDIALOG_H
#define CONNECTMATERIALTYPEDIALOG_H

#include <vdialog.h>

class ConnectMaterialType;
class Medium;
class SearchPlugin;

// Asks once per material type which category of the search plug-in is
// searched; answers at once when the choice is stored.
class ConnectMaterialTypeDialog : public VDialog
{
    Q_OBJECT
public:
    ConnectMaterialTypeDialog(Medium* medium, SearchPlugin* plugin, QWidget* parent = nullptr,
                              Qt::WindowFlags f = Qt::WindowFlags());

    QString category();

public slots:
    // Use this in place of QDialog::exec(): 1 without showing anything when a
    // category is stored, otherwise the modal run's result.
    int exec() override;

private slots:
    void finish();

private:
    ConnectMaterialType* m_widget;
};

#endif
