#ifndef MOVIESEARCHWIDGET_H
#define MOVIESEARCHWIDGET_H

#include "model/searchdetailswidget.h"
#include "ui_moviesearchwidget.h"

#include <QDate>

// The movie page of the search dock: publication date compared by the
// chosen mode, and the device catalogue to choose from.
class MovieSearchWidget : public SearchDetailsWidget, private Ui::MovieSearchWidget
{
    Q_OBJECT

public:
    explicit MovieSearchWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QString searchTable() override;
    QList<SqlConstraint> constraints() override;

private slots:
    void dateChanged(QDate date);

private:
    QDate m_date;
};

#endif
