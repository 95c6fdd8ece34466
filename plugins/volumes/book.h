#ifndef BOOK_H
#define BOOK_H

#include "model/medium.h"
#include "model/owncolumns.h"

#include <QDate>

// What a book's own row stores.
struct BookValues
{
    unsigned int pages = 0;
    unsigned int edition = 0;
    QString publicationPlace;
    QDate publicationDate;
};

// A book: a medium with pages, edition, place and date of publication, kept
// in the plug-in's own table beside the core rows.
class Book : public Medium
{
    Q_OBJECT
    Q_PROPERTY(uint edition READ edition WRITE setEdition STORED true SCRIPTABLE true DESIGNABLE true)
    Q_PROPERTY(uint pages READ pages WRITE setPages STORED true SCRIPTABLE true DESIGNABLE true)
    Q_PROPERTY(QDate publicationDate READ publicationDate WRITE setPublicationDate STORED true SCRIPTABLE true DESIGNABLE true)
    Q_PROPERTY(QString publicationPlace READ publicationPlace WRITE setPublicationPlace STORED true SCRIPTABLE true DESIGNABLE true)

public:
    Q_INVOKABLE explicit Book(VQueryThread* thread = nullptr, Medium* parent = nullptr);

    // The book's own columns may still be on their way from a search.
    unsigned int pages() const { return ownField(m_own).pages; }
    unsigned int edition() const { return ownField(m_own).edition; }
    QString publicationPlace() const { return ownField(m_own).publicationPlace; }
    QDate publicationDate() const { return ownField(m_own).publicationDate; }
    void setPages(unsigned int pages) { setOwnField(m_own.pages, pages); }
    void setEdition(unsigned int edition) { setOwnField(m_own.edition, edition); }
    void setPublicationPlace(const QString& place) { setOwnField(m_own.publicationPlace, place); }
    void setPublicationDate(const QDate& date) { setOwnField(m_own.publicationDate, date); }

    bool select(QSqlRecord record) override;
    bool store(bool addOwnership, bool useTransaction) override;
    bool setValue(QString key, QVariant value) override;
    QVariant value(QString key, int role) const override;
    QList<ColKeyTrans> supportedAttrs() const override;
    EditMedium* editWidget(VWidget* parent) override;
    Medium* copyMedium() override;
    bool exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header) override;
    QString exportPlainText(Medium::ExportFormat format) override;

    using Medium::setValue;
    using Medium::value;

protected:
    void applyOwnRow(const QSqlRecord& record) override;
    QList<RowField> ownFields() const override;
    std::any ownEditState() const override;
    void restoreOwnEditState(const std::any& state) override;

private:
    static const OwnColumns<BookValues>& columns();

    BookValues m_own;
};

#endif
