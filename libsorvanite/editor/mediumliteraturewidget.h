#ifndef MEDIUMLITERATUREWIDGET_H
#define MEDIUMLITERATUREWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

// Whether the medium counts as literature only.
class LIBSORVANITE_EXPORT MediumLiteratureWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit MediumLiteratureWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
