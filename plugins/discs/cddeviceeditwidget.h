/*
 * Lets the user give a CD one of the stored devices. setMedium() selects the disc's present
 * device, newDevice() refills the list after the picker, and store() looks up the chosen name and
 * fails while the disc has no device.
 */
#ifndef CDDEVICEEDITWIDGET_H
#define CDDEVICEEDITWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QSqlError>

class CD;
class QSqlQueryModel;

namespace Ui {
class CDDeviceEditWidget;
}

class CDDeviceEditWidget : public MediumEditWidget
{
    Q_OBJECT

public:
    explicit CDDeviceEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CDDeviceEditWidget() override;

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

private slots:
    void newDevice();

private:
    // False when the devices could not be read (m_loadFailure says why).
    bool loadModel();
    void selectName(const QString& name);

    Ui::CDDeviceEditWidget* m_ui;
    QSqlQueryModel* m_model = nullptr;
    QSqlError m_loadFailure;
    Medium* m_medium = nullptr;
    // Stays null for a medium that is no CD; the widget is then disabled and store() refuses.
    CD* m_cd = nullptr;
};

#endif
