#ifndef MEDIUMEDITWIDGET_H
#define MEDIUMEDITWIDGET_H

#include "model/sorvanite_global.h"

#include <vwidget.h>

class Medium;

// One field or list of the medium editor. It shows a medium, tracks whether
// the user changed it and writes the change back into the medium on store.
// Plug-ins derive from it, so the order of the virtuals is part of the ABI.
class LIBSORVANITE_EXPORT MediumEditWidget : public VWidget
{
    Q_OBJECT
public:
    explicit MediumEditWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    virtual void setMedium(Medium* medium) = 0;
    // The flag matters only to widgets that write the database themselves:
    // false asks them for a transaction of their own.
    virtual bool store(bool inTransaction) = 0;
    virtual void setModified(bool modified);

    bool modified() const { return m_modified; }

    // What the widget writes into the catalogue by itself when stored, ahead
    // of the medium (as "the owners"); empty for one that only fills the
    // medium. A save that fails later names what was stored already.
    virtual QString ownRowsName() const;

protected slots:
    void setModified();

private:
    bool m_modified = false;
};

#endif
