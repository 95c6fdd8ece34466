#ifndef MEDIUMEVALUATIONWIDGET_H
#define MEDIUMEVALUATIONWIDGET_H

#include "editor/mediumeditwidget.h"

// Placeholder until the widget is built: shows nothing and stores nothing.
class LIBSORVANITE_EXPORT MediumEvaluationWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumEvaluationWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;
};

#endif
