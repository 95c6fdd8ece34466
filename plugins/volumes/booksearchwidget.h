#ifndef BOOKSEARCHWIDGET_H
#define BOOKSEARCHWIDGET_H

#include "model/searchdetailswidget.h"

#include <QDate>

namespace Ui {
class BookSearchWidget;
}

// The book conditions of a search: edition, pages, place and date of
// publication.
class BookSearchWidget : public SearchDetailsWidget
{
    Q_OBJECT

public:
    explicit BookSearchWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~BookSearchWidget() override;

    QString searchTable() override;
    QList<SqlConstraint> constraints() override;
    static QString condition(int index);

private slots:
    void dateChanged(QDate date);

private:
    Ui::BookSearchWidget* ui;
    QDate m_date;
};

#endif
