/*
 * Declares the disc editor, which is configured entirely in its constructor.
 */
#ifndef CDEDIT_H
#define CDEDIT_H

#include "editor/editmedium.h"

class CDEdit : public EditMedium
{
    Q_OBJECT

public:
    explicit CDEdit(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
