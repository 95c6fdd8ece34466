#ifndef MEDIUMGENREWIDGET_H
#define MEDIUMGENREWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

// Placeholder until the field gets its completer and picker.
class LIBSORVANITE_EXPORT MediumGenreWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit MediumGenreWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
