/*
 * Lets item models pass error, warning and information messages along a chain of objects. The
 * static overloads hand both ends to one shared helper with the list of message signals, and the
 * slots send a received text on as the model's own signal.
 */
#include "vabstractitemmodel.h"

VAbstractItemModel::VAbstractItemModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    Vormak::registerMetaTypes();
}

int VAbstractItemModel::connectByPass(VAbstractItemModel* owner, QObject* child)
{
    return Vormak::connectForwarding(owner, child, Vormak::messageSignals());
}

int VAbstractItemModel::connectByPass(QObject* owner, VAbstractItemModel* child)
{
    return Vormak::connectForwarding(owner, child, Vormak::messageSignals());
}

int VAbstractItemModel::connectByPass(VAbstractItemModel* owner, VAbstractItemModel* child)
{
    return Vormak::connectForwarding(owner, child, Vormak::messageSignals());
}

void VAbstractItemModel::errorByPass(const QString& text) { emit error(text); }
void VAbstractItemModel::warningByPass(const QString& text) { emit warning(text); }
void VAbstractItemModel::informationByPass(const QString& text) { emit information(text); }
