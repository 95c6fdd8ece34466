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

private:
    // The table of the tracks' places in this mode; empty when they have none.
    QString placeTable() const;
    void applyPlace(Track* track, const QSqlRecord& place) const;

    Track::Mode m_mode = Track::Alone;
};

#endif
