#ifndef MEDIUMPERSONSWIDGET_H
#define MEDIUMPERSONSWIDGET_H

#include "editor/mediumeditwidget.h"

// Placeholder until the widget is built: shows nothing and stores nothing.
class LIBSORVANITE_EXPORT MediumPersonsWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumPersonsWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

    void setDefaultRole(unsigned int role) { m_defaultRole = role; }

private:
    unsigned int m_defaultRole = 0;
};

#endif
