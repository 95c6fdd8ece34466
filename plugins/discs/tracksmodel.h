#ifndef TRACKSMODEL_H
#define TRACKSMODEL_H

#include "track.h"

#include "model/mediamodel.h"

class TracksModel : public MediaModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TracksModel(VQueryThread* thread, QObject* parent);
    Q_INVOKABLE explicit TracksModel(VQueryThread* thread);

    Track::Mode mode() const { return m_mode; }
    void setMode(Track::Mode mode);

    Medium* newMedium() const override;
    void addItemDelegates(QAbstractItemView* view) override;
    void doAddMedium(Medium* medium) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    // Each track's place on the disc comes with it.
    bool addChildLinks(const Medium* parent, const QList<QPair<unsigned int, unsigned int>>& links) override;
    void readChildDetailsLater(const QList<QPair<unsigned int, unsigned int>>& links) override;
    void childrenCompleted(int first, bool loaded) override;
    QVariant placeOf(const Medium* child) const override;
    bool readPlaces(QSqlDatabase& db, unsigned int parentId, QHash<unsigned int, QVariant>& places) override;
    QVariant normalPlace(const QVariant& place) const override;
    void takePlace(Medium* child, const QVariant& place) override;

private:
    // The table of the tracks' places in this mode; empty when they have none.
    QString placeTable() const;
    void applyPlace(Track* track, const QSqlRecord& place);
    static QVariant place(unsigned int disc, const QString& side, unsigned int number);
    // The place a stored position row holds.
    static QVariant place(const QSqlRecord& row);

    Track::Mode m_mode = Track::Alone;
};

#endif
