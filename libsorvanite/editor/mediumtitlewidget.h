#ifndef MEDIUMTITLEWIDGET_H
#define MEDIUMTITLEWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

// Placeholder until the field gets its completer and picker.
class LIBSORVANITE_EXPORT MediumTitleWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit MediumTitleWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
