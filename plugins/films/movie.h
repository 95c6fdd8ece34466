#ifndef MOVIE_H
#define MOVIE_H

#include "model/medium.h"
#include "model/owncolumns.h"

#include <QDate>
#include <QString>

// What a movie's own row stores, with the device's name beside its id: a
// movie put back to these shows its device without asking for its name.
struct MovieValues
{
    QDate publicationDate;
    unsigned int device = 0;
    QString deviceName;
};

// A movie: a medium with a publication date and the device it is kept on,
// one row of the plug-in's device catalogue.
class Movie : public Medium
{
    Q_OBJECT
    Q_PROPERTY(QDate publicationDate READ publicationDate WRITE setPublicationDate)

public:
    Q_INVOKABLE explicit Movie(VQueryThread* thread = nullptr, Medium* parent = nullptr);

    bool select(QSqlRecord record) override;
    bool prepare() override;
    bool store(bool addOwnership, bool useTransaction) override;
    bool setValue(QString key, QVariant value) override;
    QVariant value(QString key, int role) const override;
    QList<ColKeyTrans> supportedAttrs() const override;
    EditMedium* editWidget(VWidget* parent) override;
    Medium* copyMedium() override;
    bool exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header) override;
    void customQueryResult(QVariant requestId, int querySize, QSqlRecord record) override;
    using Medium::setValue;
    using Medium::value;

    // Setting one half with lookup clears the other and fetches it.
    void setDevice(unsigned int id, bool lookup);
    void setDevice(QString name, bool lookup);
    void setDevice(QSqlRecord record);

    // The movie's own columns may still be on their way from a search.
    QDate publicationDate() const { return ownField(m_own).publicationDate; }
    void setPublicationDate(QDate date) { setOwnField(m_own.publicationDate, date); }
    unsigned int device() const { return ownField(m_own).device; }
    QString deviceName() const { return ownField(m_own).deviceName; }

protected:
    void applyOwnRow(const QSqlRecord& record) override;
    QList<RowField> ownFields() const override;
    std::any ownEditState() const override;
    void restoreOwnEditState(const std::any& state) override;

private:
    static const OwnColumns<MovieValues>& columns();
    // The user's chance to choose the device in the movie editor.
    bool askForDevice();
    // Looks up at once a device named but not found yet (its look-up may
    // have failed); false when the server could not be asked.
    bool lookUpNamedDevice();

    MovieValues m_own;
};

#endif
