/*
 * Declares the search form for discs, which takes its input fields from the generated form class
 * by inheritance.
 */
#ifndef CDSEARCHWIDGET_H
#define CDSEARCHWIDGET_H

#include "model/searchdetailswidget.h"

#include "ui_cdsearchwidget.h"

#include <QDate>

class CDSearchWidget : public SearchDetailsWidget, public Ui::CDSearchWidget
{
    Q_OBJECT

public:
    explicit CDSearchWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QString searchTable() override;
    QList<SqlConstraint> constraints() override;

private slots:
    void dateChanged(QDate date);

private:
    /* Invalid until the date field changes, and constraints() skips it until then. */
    QDate m_date;
};

#endif
