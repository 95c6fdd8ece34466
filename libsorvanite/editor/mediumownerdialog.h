#ifndef MEDIUMOWNERDIALOG_H
#define MEDIUMOWNERDIALOG_H

#include "model/sorvanite_global.h"

#include <vdialog.h>

class Medium;
class MediumOwnerWidget;

// "Medium Owner Manager": the owners of one medium outside the medium
// editor. Ok stores the changes at once and closes only when they are stored.
class LIBSORVANITE_EXPORT MediumOwnerDialog : public VDialog
{
    Q_OBJECT
public:
    explicit MediumOwnerDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit MediumOwnerDialog(Medium* medium, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium);

private slots:
    void finish();

private:
    void setupUi();

    MediumOwnerWidget* m_ownerWidget = nullptr;
};

#endif
