/*
 * Declares an item model base that can report messages and relay those of other objects.
 */
#ifndef VABSTRACTITEMMODEL_H
#define VABSTRACTITEMMODEL_H

#include "vobject.h"

#include <QAbstractItemModel>

class LIBVORMAK_EXPORT VAbstractItemModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit VAbstractItemModel(QObject* parent = nullptr);

    // Join only the three message signals.
    static int connectByPass(VAbstractItemModel* owner, QObject* child);
    static int connectByPass(QObject* owner, VAbstractItemModel* child);
    // Needed when both ends are such models: the two overloads above would then match equally well
    // and the call would be ambiguous.
    static int connectByPass(VAbstractItemModel* owner, VAbstractItemModel* child);

signals:
    void error(QString text);
    void warning(QString text);
    void information(QString text);

public slots:
    void errorByPass(const QString& text);
    void warningByPass(const QString& text);
    void informationByPass(const QString& text);
};

#endif
