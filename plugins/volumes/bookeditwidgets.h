#ifndef BOOKEDITWIDGETS_H
#define BOOKEDITWIDGETS_H

#include "editor/mediumsimpleeditwidget.h"

class QSqlQueryModel;

// The edition of a book.
class BookEditionEditWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit BookEditionEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

// The place of publication, completed from the places already stored.
class BookPubPlaceEditWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit BookPubPlaceEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

private:
    QSqlQueryModel* m_places = nullptr;
};

// The number of pages.
class BookPageEditWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit BookPageEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
