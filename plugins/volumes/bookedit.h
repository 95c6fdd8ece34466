#ifndef BOOKEDIT_H
#define BOOKEDIT_H

#include "editor/editmedium.h"

// The medium editor with the fields of a book.
class BookEdit : public EditMedium
{
    Q_OBJECT

public:
    explicit BookEdit(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
