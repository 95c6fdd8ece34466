#ifndef MINMODEL_H
#define MINMODEL_H

#include "model/sorvanite_global.h"
#include "model/linkrowsreceiver.h"

#include <vabstractitemmodel.h>

#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

class MediumMIN;
class QAbstractItemView;
class VDelegateForeignKey;
class VQueryThread;

// All MINs of one medium as a flat table with the columns MIN and type. It
// owns its MINs and repaints a row whenever its MIN changes.
class LIBSORVANITE_EXPORT MINModel : public VAbstractItemModel, public LinkRowsReceiver
{
    Q_OBJECT

public:
    explicit MINModel(VQueryThread* thread, QObject* parent = nullptr);
    ~MINModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    using QObject::parent;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Null runs the model's own statements at once; the MINs keep theirs.
    void setThread(VQueryThread* thread);
    VQueryThread* queryThread() const { return m_thread; }

    MediumMIN* addMIN();
    bool addMIN(MediumMIN* min);
    MediumMIN* addMIN(QString min, unsigned int type);
    MediumMIN* addMIN(QString min, QString typeName);
    bool addMIN(QString min, unsigned int type, unsigned int rowId);
    bool addMIN(QSqlRecord record);

    bool removeMIN(MediumMIN* min);
    bool removeMIN(const QModelIndex& index);
    MediumMIN* minFromIndex(const QModelIndex& index) const;

    MediumMIN* min(QString typeName);
    QStringList mins(QString type);
    QList<MediumMIN*> minList() const { return m_mins; }
    QString combineMINs();
    // A deep copy without parent and thread that the caller owns.
    MINModel* copyModel();
    // Puts the list back as saved (a copyModel() of it, with the MINs that
    // were copied, in the same order): a MIN still there takes its saved
    // values, one gone comes back as a copy, one added since goes.
    void restoreMINs(const MINModel& saved, const QList<QPointer<MediumMIN>>& originals);

    void setupView(QAbstractItemView* view);
    void reloadDelegates();

    bool loadAllMINs(unsigned int materialsId);
    // Alone, on the default connection; within a store, on its connection.
    bool store(unsigned int materialsId);
    bool store(const QSqlDatabase& db, unsigned int materialsId);
    // Why the last store failed, one line per MIN that failed.
    QString storeError() const { return m_storeError; }
    // Whether the last store failed on a MIN that another user changed too.
    bool storeConflict() const { return m_storeConflict; }

private slots:
    void queryResult(QObject* client, QVariant requestId, int querySize, QSqlRecord record);
    void itemChanged(MediumMIN* min);

private:
    bool receivesFrom(const VQueryThread* thread) const override;
    void linkResult(QObject* client, const QVariant& tag, int querySize, const QSqlRecord& record) override;
    void appendMIN(MediumMIN* min);

    QList<QPointer<VDelegateForeignKey>> m_delegates;
    QList<MediumMIN*> m_mins;
    QString m_storeError;
    bool m_storeConflict = false;
    VQueryThread* m_thread = nullptr;
};

#endif
