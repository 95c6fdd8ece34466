#ifndef MEDIUMPARENTSWIDGET_H
#define MEDIUMPARENTSWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QPointer>

class Medium;
namespace Ui {
class MediumParentsWidget;
}

// Every other medium that contains the medium or one of its children, read
// once per medium and never written.
class LIBSORVANITE_EXPORT MediumParentsWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumParentsWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MediumParentsWidget() override;

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

private:
    QPointer<Medium> m_medium;
    Ui::MediumParentsWidget* m_ui;
};

#endif
