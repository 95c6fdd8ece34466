#ifndef DETAILSWIDGET_H
#define DETAILSWIDGET_H

#include "model/sorvanite_global.h"

#include "vwidget.h"

#include <QModelIndex>
#include <QString>

// The details pane of a list-and-details editor: shows one row of the
// editor's source model and is enabled while that row is edited.
class LIBSORVANITE_EXPORT DetailsWidget : public VWidget
{
    Q_OBJECT
public:
    explicit DetailsWidget(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

public slots:
    // Empties every field, puts a non-empty defaultString into the name
    // field, enables or disables the pane and focuses the name field.
    virtual void setEnabled(bool show, QString defaultString) = 0;
    // Shows a row of the source model; index is a source index or invalid.
    virtual void setItem(QModelIndex index) = 0;
    virtual void clear() = 0;
    // Hides QWidget::setEnabled(bool) for callers that hold a pane.
    void setEnabled(bool show);
};

#endif
