#ifndef MEDIUMKEYWORDWIDGET_H
#define MEDIUMKEYWORDWIDGET_H

#include "editor/mediumeditwidget.h"

// Placeholder until the widget is built: shows nothing and stores nothing.
class LIBSORVANITE_EXPORT MediumKeywordWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumKeywordWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;
};

#endif
