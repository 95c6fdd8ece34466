/*
 * Declares the input widgets for single fields of discs and tracks. Each takes its medium through
 * the shared editor base classes; the LP and device widgets also override setMedium() and keep a
 * CD pointer of their own. The device widget, built on the fuller base class, adds a query model
 * and its own store().
 */
#ifndef DISCSEDITWIDGETS_H
#define DISCSEDITWIDGETS_H

#include "editor/mediumeditwidget.h"
#include "editor/mediumsimpleeditwidget.h"

class CD;
class QCheckBox;
class QSqlQueryModel;

namespace Ui {
class CDDeviceEditWidget;
}

class CDDiscsEditWidget : public MediumSimpleEditWidget
{
    Q_OBJECT

public:
    explicit CDDiscsEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

class TrackLengthEditWidget : public MediumSimpleEditWidget
{
    Q_OBJECT

public:
    explicit TrackLengthEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

// The LP flag switches the disc's track list at once, while the user edits.
class CDIsLPEditWidget : public MediumSimpleEditWidget
{
    Q_OBJECT

public:
    explicit CDIsLPEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CDIsLPEditWidget() override;

    void setMedium(Medium* medium) override;
    void setModified(bool modified) override;

private:
    QCheckBox* m_checkBox = nullptr;
    CD* m_cd = nullptr;
    bool m_wasLP = false;
};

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
    void loadModel();
    void selectName(const QString& name);

    // Ui::CDDeviceEditWidget is only declared above, so code that creates or deletes this object
    // must stand where the full class is known.
    Ui::CDDeviceEditWidget* m_ui;
    QSqlQueryModel* m_model = nullptr;
    Medium* m_medium = nullptr;
    CD* m_cd = nullptr;
};

#endif
