#ifndef CD_H
#define CD_H

#include "model/medium.h"
#include "model/owncolumns.h"

#include <QDate>

// What a disc's own row stores, with the device's name beside its id: a
// disc put back to these shows its device without asking for its name.
struct DiscValues
{
    unsigned int discs = 0;
    unsigned int device = 0;
    QString deviceName;
    QDate publicationDate;
    bool isLP = false;
};

class CD : public Medium
{
    Q_OBJECT
    Q_PROPERTY(QDate publicationDate READ publicationDate WRITE setPublicationDate)
    Q_PROPERTY(bool isLP READ isLP WRITE setIsLP)
    Q_PROPERTY(uint discs READ discs WRITE setDiscs)

public:
    Q_INVOKABLE explicit CD(VQueryThread* thread = nullptr, Medium* parent = nullptr);
    ~CD() override;

    // The disc's own columns may still be on their way from a search.
    unsigned int discs() const { return ownField(m_own).discs; }
    void setDiscs(unsigned int discs) { setOwnField(m_own.discs, discs); }
    QDate publicationDate() const { return ownField(m_own).publicationDate; }
    void setPublicationDate(QDate date) { setOwnField(m_own.publicationDate, date); }
    bool isLP() const { return ownField(m_own).isLP; }
    void setIsLP(bool isLP);
    unsigned int device() const { return ownField(m_own).device; }
    QString deviceName() const { return ownField(m_own).deviceName; }
    void setDevice(unsigned int id, bool lookup);
    void setDevice(QString name, bool lookup);
    void setDevice(QSqlRecord row);

    bool select(QSqlRecord record) override;
    bool prepare() override;
    bool store(bool addOwnership, bool useTransaction) override;
    bool setValue(QString key, QVariant value) override;
    QVariant value(QString key, int role) const override;
    QList<ColKeyTrans> supportedAttrs() const override;
    EditMedium* editWidget(VWidget* parent) override;
    Medium* copyMedium() override;
    bool exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header) override;
    void customQueryResult(QVariant tag, int size, QSqlRecord row) override;

    using Medium::setValue;
    using Medium::value;

protected:
    void applyOwnRow(const QSqlRecord& record) override;
    QList<RowField> ownFields() const override;
    std::any ownEditState() const override;
    void restoreOwnEditState(const std::any& state) override;

private:
    static const OwnColumns<DiscValues>& columns();
    bool addTrack(const QStringList& entries);
    bool askForDevice();
    // Looks up at once a device named but not found yet (its look-up may
    // have failed); false when the server could not be asked.
    bool lookUpNamedDevice();
    // The tracks' columns follow the kind of disc.
    void showTracksAs(bool isLP);

    DiscValues m_own;
};

#endif
