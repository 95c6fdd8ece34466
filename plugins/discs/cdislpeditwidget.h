#ifndef CDISLPEDITWIDGET_H
#define CDISLPEDITWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

class CD;
class QCheckBox;

// The LP flag switches the disc's track list at once, while the user edits.
class CDIsLPEditWidget : public MediumSimpleEditWidget
{
    Q_OBJECT

public:
    explicit CDIsLPEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CDIsLPEditWidget() override;

    void setMedium(Medium* medium) override;
    void setModified(bool modified) override;

private:
    QCheckBox* m_checkBox = nullptr;
    CD* m_cd = nullptr;
    bool m_wasLP = false;
};

#endif
