#ifndef MOVIEDEVICEEDITWIDGET_H
#define MOVIEDEVICEEDITWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QSqlError>
#include "ui_moviedeviceeditwidget.h"

class Movie;
class QSqlQueryModel;

// The editor field for the device a movie is kept on, chosen from the
// plug-in's device catalogue.
class MovieDeviceEditWidget : public MediumEditWidget, private Ui::MovieDeviceEditWidget
{
    Q_OBJECT

public:
    explicit MovieDeviceEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

private slots:
    void newDevice();

private:
    // False when the devices could not be read (m_loadFailure says why).
    bool loadDevices();

    QSqlQueryModel* m_devices = nullptr;
    QSqlError m_loadFailure;
    Movie* m_movie = nullptr;
};

#endif
