#ifndef EDITDEVICES_H
#define EDITDEVICES_H

#include "widgets/namedesceditor.h"

class QSqlError;

// The carrier devices of one plug-in group ("cds", "movies"): its table
// is the group followed by "_devices".
class EditDevices : public NameDescEditor
{
    Q_OBJECT

public:
    EditDevices(const QString& group, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    EditDevices(const QString& group, const QString& preset, QWidget* parent = nullptr,
                Qt::WindowFlags flags = Qt::WindowFlags());

    // What Ok says while no device is chosen, here or in the device field
    // of a medium editor: %1 names the button that aborts.
    static QString noDeviceText();
    // The same for the device field `field`, naming its editor's Cancel.
    static QString noDeviceText(const QWidget* field);
    // What a device field says when it could not read the devices: a
    // server away is told as such, not as a device to choose.
    static QString readFailureText(const QSqlError& failure);

private:
    Catalogue catalogue(const QString& group) const;
};

#endif
