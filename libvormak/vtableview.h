#ifndef VTABLEVIEW_H
#define VTABLEVIEW_H

#include "vormak_global.h"

#include <QTableView>

class LIBVORMAK_EXPORT VTableView : public QTableView
{
    Q_OBJECT
public:
    explicit VTableView(QWidget* parent = nullptr);

public slots:
    // Asks every delegate owned by the view to reload its foreign keys.
    void reloadDelegates();
    // Clears the row and column delegates and deletes the delegates owned by
    // the view, except the item delegate.
    void deleteDelegates();
};

#endif
