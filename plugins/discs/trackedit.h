/*
 * Declares the track editor, which is set up entirely in its constructor.
 */
#ifndef TRACKEDIT_H
#define TRACKEDIT_H

#include "editor/editmedium.h"

class TrackEdit : public EditMedium
{
    Q_OBJECT

public:
    explicit TrackEdit(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
