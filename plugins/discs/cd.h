#ifndef CD_H
#define CD_H

#include "model/medium.h"

#include <QDate>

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
    unsigned int discs() const { return ownField(m_discs); }
    void setDiscs(unsigned int discs) { setOwnField(m_discs, discs); }
    QDate publicationDate() const { return ownField(m_publicationDate); }
    void setPublicationDate(QDate date) { setOwnField(m_publicationDate, date); }
    bool isLP() const { return ownField(m_isLP); }
    void setIsLP(bool isLP);
    unsigned int device() const { return ownField(m_device); }
    QString deviceName() const { return ownField(m_deviceName); }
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

private:
    bool addTrack(const QStringList& entries);
    bool askForDevice();

    unsigned int m_discs = 0;
    unsigned int m_device = 0;
    QString m_deviceName;
    QDate m_publicationDate;
    bool m_isLP = false;
};

#endif
