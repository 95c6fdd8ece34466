#ifndef MEDIUMEVALUATIONWIDGET_H
#define MEDIUMEVALUATIONWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QPointer>

class QComboBox;

// The owner's evaluation of a medium, a whole number from 0 to 5.
class LIBSORVANITE_EXPORT MediumEvaluationWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumEvaluationWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit MediumEvaluationWidget(Medium* medium, QWidget* parent = nullptr,
                                    Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    // Writes only when the selection was changed.
    bool store(bool inTransaction) override;

private slots:
    void setEvaluationFromMedium();

private:
    void build();

    QComboBox* m_edit = nullptr;
    QPointer<Medium> m_medium;
};

#endif
