#ifndef SEARCHDETAILSWIDGET_H
#define SEARCHDETAILSWIDGET_H

#include "model/sorvanite_global.h"
#include "model/sqlconstraint.h"

#include <vwidget.h>

#include <QList>

// Base of the search forms of the media types: the form names the view its
// conditions refer to and hands the filled-in conditions to a media model.
class LIBSORVANITE_EXPORT SearchDetailsWidget : public VWidget
{
    Q_OBJECT

public:
    explicit SearchDetailsWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SearchDetailsWidget() override;

    virtual QString searchTable() = 0;
    virtual QList<SqlConstraint> constraints() = 0;

signals:
    void startSearch();

public slots:
    void startSearchByPass();
};

#endif
