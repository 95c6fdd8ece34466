#ifndef MEDIUMOWNERWIDGET_H
#define MEDIUMOWNERWIDGET_H

#include "editor/mediumeditwidget.h"

// Placeholder until the widget is built: shows nothing and stores nothing.
class LIBSORVANITE_EXPORT MediumOwnerWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumOwnerWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;
};

#endif
