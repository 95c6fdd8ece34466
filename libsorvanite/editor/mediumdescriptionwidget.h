#ifndef MEDIUMDESCRIPTIONWIDGET_H
#define MEDIUMDESCRIPTIONWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

// The free description; the label stays hidden so the text fills its page.
class LIBSORVANITE_EXPORT MediumDescriptionWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit MediumDescriptionWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
