/*
 * Declares the disc list model; both constructors are invokable through Qt's meta-object system
 * and share init() for their setup.
 */
#ifndef CDSMODEL_H
#define CDSMODEL_H

#include "model/mediamodel.h"

class CDsModel : public MediaModel
{
    Q_OBJECT

public:
    Q_INVOKABLE CDsModel(VQueryThread* thread, QObject* parent);
    Q_INVOKABLE explicit CDsModel(VQueryThread* thread);

    Medium* newMedium() const override;
    void addItemDelegates(QAbstractItemView* view) override;

private:
    void init(VQueryThread* thread);
};

#endif
