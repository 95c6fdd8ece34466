#ifndef MOVIEEDIT_H
#define MOVIEEDIT_H

#include "editor/editmedium.h"

// The medium editor for movies: the studio as manufacturer, actors as the
// role of new persons, and the publication date and device fields.
class MovieEdit : public EditMedium
{
    Q_OBJECT

public:
    explicit MovieEdit(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
