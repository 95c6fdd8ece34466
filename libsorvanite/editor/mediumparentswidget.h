#ifndef MEDIUMPARENTSWIDGET_H
#define MEDIUMPARENTSWIDGET_H

#include "editor/mediumeditwidget.h"

// Placeholder until the widget is built: shows nothing and stores nothing.
class LIBSORVANITE_EXPORT MediumParentsWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumParentsWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;
};

#endif
