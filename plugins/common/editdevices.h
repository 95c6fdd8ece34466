#ifndef EDITDEVICES_H
#define EDITDEVICES_H

#include "widgets/namedesceditor.h"

// The carrier devices of one plug-in group ("cds", "movies"): its table
// is the group followed by "_devices".
class EditDevices : public NameDescEditor
{
    Q_OBJECT

public:
    EditDevices(const QString& group, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    EditDevices(const QString& group, const QString& preset, QWidget* parent = nullptr,
                Qt::WindowFlags flags = Qt::WindowFlags());

private:
    Catalogue catalogue(const QString& group) const;
};

#endif
