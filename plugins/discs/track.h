#ifndef TRACK_H
#define TRACK_H

#include "model/medium.h"
#include "model/owncolumns.h"

#include <QTime>

// What a track's own row stores.
struct TrackValues
{
    QTime length;
};

class Track : public Medium
{
    Q_OBJECT
    Q_PROPERTY(QTime length READ length WRITE setLength)

public:
    enum Mode { Alone = 1, OnCD = 2, OnLP = 4, InTrack = 8 };
    Q_ENUM(Mode)
    enum Side { NoSide = 0, SideA = 1, SideB = 2 };
    Q_ENUM(Side)

    Q_INVOKABLE explicit Track(VQueryThread* thread = nullptr, Medium* parent = nullptr);
    ~Track() override;

    // The track's own column may still be on its way from a search.
    QTime length() const { return ownField(m_own).length; }
    void setLength(QTime length) { setOwnField(m_own.length, length); }
    unsigned int disc() const { return m_disc; }
    void setDisc(unsigned int disc) { m_disc = disc; }
    unsigned int trackNumber() const { return m_number; }
    void setTrackNumber(unsigned int number) { m_number = number; }
    Side side() const { return m_side; }
    void setSide(Side side) { m_side = side; }
    void setSide(QString letter);
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    bool select(QSqlRecord record) override;
    bool store(bool addOwnership, bool useTransaction) override;
    bool storeChild(const QSqlDatabase& db, Medium* container) override;
    bool setValue(QString key, QVariant value) override;
    QVariant value(QString key, int role) const override;
    QList<ColKeyTrans> supportedAttrs() const override;
    EditMedium* editWidget(VWidget* parent) override;
    Medium* copyMedium() override;
    bool exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header) override;
    MediaModel* childs() override;

    using Medium::setValue;
    using Medium::value;

protected:
    void applyOwnRow(const QSqlRecord& record) override;
    QList<RowField> ownFields() const override;
    // The place on the disc besides the length: the tracks list edits it.
    std::any ownEditState() const override;
    void restoreOwnEditState(const std::any& state) override;

private:
    struct KeptState;
    static const OwnColumns<TrackValues>& columns();
    // newLink: the link row was made by this store, so no position row
    // names it yet.
    bool storePosition(const QSqlDatabase& db, bool newLink);

    TrackValues m_own;
    Mode m_mode = Alone;
    unsigned int m_disc = 0;
    unsigned int m_number = 0;
    Side m_side = NoSide;
};

#endif
