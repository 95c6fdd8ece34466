#include "book.h"

#include "bookedit.h"
#include "books.h"
#include "model/materialpersonsmodel.h"
#include "model/mediumrowstore.h"
#include "model/exporttablerow.h"

#include <vconnectionscope.h>
#include <vsqldatabase.h>
#include <vwidget.h>
#include <vtransactionscope.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCursor>
#include <QTextTable>

Book::Book(VQueryThread* thread, Medium* parent)
    : Medium(tr("Book"), QStringLiteral("book"), Books::group() + QStringLiteral("_viewbooks"), thread, parent)
{
}

bool Book::select(QSqlRecord record)
{
    if (!Medium::select(record))
        return false;
    // A row of another view (the core's mixed view) lacks the book columns.
    if (!record.contains(QStringLiteral("pages")))
        return selectOwnRow(Books::group() + QStringLiteral("_books"));
    takeOwnRow(record);
    return true;
}

const OwnColumns<BookValues>& Book::columns()
{
    static const OwnColumns<BookValues> columns{
        { QStringLiteral("pages"), QStringLiteral("pages"), [](const BookValues& v) { return QVariant(v.pages); },
          [](BookValues& v, const QVariant& stored) { v.pages = stored.toUInt(); } },
        { QStringLiteral("edition"), QStringLiteral("edition"), [](const BookValues& v) { return QVariant(v.edition); },
          [](BookValues& v, const QVariant& stored) { v.edition = stored.toUInt(); } },
        { QStringLiteral("publicationPlace"), QStringLiteral("pubPlace"),
          [](const BookValues& v) { return QVariant(v.publicationPlace); },
          [](BookValues& v, const QVariant& stored) { v.publicationPlace = stored.toString(); } },
        { QStringLiteral("publicationDate"), QStringLiteral("pubDate"),
          [](const BookValues& v) {
              return v.publicationDate.isValid() ? QVariant(v.publicationDate.toString(QStringLiteral("yyyy-MM-dd")))
                                                 : QVariant(QVariant::String);
          },
          [](BookValues& v, const QVariant& stored) { v.publicationDate = stored.toDate(); } },
    };
    return columns;
}

void Book::applyOwnRow(const QSqlRecord& record)
{
    takeOwnColumns(columns(), m_own, record);
}

QList<RowField> Book::ownFields() const
{
    return ownRowFields(columns(), m_own);
}

std::any Book::ownEditState() const
{
    return ownValuesState(m_own);
}

void Book::restoreOwnEditState(const std::any& state)
{
    if (const auto* values = std::any_cast<BookValues>(&state))
        m_own = *values;
}

bool Book::store(bool addOwnership, bool useTransaction)
{
    // What has not been read yet must not be written.
    if (!ensureOwnRowForStore())
        return false;
    MediumRowStore rowStore;
    rowStore.table = Books::group() + QStringLiteral("_books");
    return rowStore.store(this, addOwnership, useTransaction);
}

bool Book::setValue(QString key, QVariant value)
{
    ensureOwnRow();
    if (key == QLatin1String("edition"))
        m_own.edition = value.toUInt();
    else if (key == QLatin1String("pubPlace"))
        m_own.publicationPlace = value.toString();
    else if (key == QLatin1String("pubDate"))
        m_own.publicationDate = value.toDate();
    else if (key == QLatin1String("pages"))
        m_own.pages = value.toUInt();
    else
        return Medium::setValue(key, value);
    return true;
}

QVariant Book::value(QString key, int role) const
{
    if (role == 0) {
        ensureOwnRow();
        if (key == QLatin1String("edition"))
            return m_own.edition;
        if (key == QLatin1String("pubPlace"))
            return m_own.publicationPlace;
        if (key == QLatin1String("pubDate"))
            return m_own.publicationDate;
        if (key == QLatin1String("pages"))
            return m_own.pages;
    }
    return Medium::value(key, role);
}

QList<ColKeyTrans> Book::supportedAttrs() const
{
    if (compatibilityMode())
        return Medium::supportedAttrs();
    auto core = [this](int column, const char* key) { return attrs(QLatin1String(key), column); };
    // attrs() with a column gives the core entry with that column.
    return {
        core(0, "source"),
        core(1, "title"),
        core(2, "persons"),
        ColKeyTrans(3, QStringLiteral("edition"), tr("Edition")),
        ColKeyTrans(4, QStringLiteral("manufacturer"), tr("Publisher")),
        core(5, "genre"),
        ColKeyTrans(6, QStringLiteral("pubPlace"), tr("Pub. Place")),
        ColKeyTrans(7, QStringLiteral("pubDate"), tr("Pub. Date")),
        core(8, "min"),
        ColKeyTrans(9, QStringLiteral("pages"), tr("Pages")),
        core(10, "listPrice"),
        core(11, "listPriceCurrency"),
        core(12, "description"),
        core(13, "owner"),
    };
}

EditMedium* Book::editWidget(VWidget* parent)
{
    return new BookEdit(parent);
}

Medium* Book::copyMedium()
{
    ensureOwnRow();
    auto* copy = qobject_cast<Book*>(Medium::copyMedium());
    if (!copy)
        return nullptr;
    copy->m_own = m_own;
    return copy;
}

bool Book::exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header)
{
    ensureOwnRow();
    if (!table || format == Bibtex)
        return false;
    if (compatibilityMode() && format == Table)
        return Medium::exportTextTable(table, Table, header);

    QStringList cells;
    if (header) {
        for (const char* key : { "title", "persons", "edition", "manufacturer", "min", "pages" })
            cells << attrs(QLatin1String(key), -1).trans;
        cells << tr("Wish");
    } else {
        cells << title() << materialPersonsCombined() << QString::number(m_own.edition) << manufacturerName()
              << minsCombined() << QString::number(m_own.pages) << (wish() ? tr("Yes") : QString());
    }
    appendExportRow(table, cells, header, false);
    return true;
}

QString Book::exportPlainText(Medium::ExportFormat format)
{
    ensureOwnRow();
    if (format != Bibtex)
        return QString();
    const QStringList persons = materialPersons() ? materialPersons()->persons() : QStringList();
    const QString year = m_own.publicationDate.isValid() ? m_own.publicationDate.toString(QStringLiteral("yyyy")) : QString();
    const QString key = persons.isEmpty() ? year : bibtexKey(persons.first().left(3).toUpper()) + year;
    return QLatin1String("@book{") + key + QLatin1String(",\n")
        + QLatin1String("\ttitle = {") + bibtexStrip(title()) + QLatin1String("},\n")
        + QLatin1String("\tauthor = {") + bibtexStrip(persons.join(QLatin1String(" and "))) + QLatin1String("},\n")
        + QLatin1String("\tpublisher = {") + bibtexStrip(manufacturerName()) + QLatin1String("},\n")
        + QLatin1String("\tyear = {") + year + QLatin1String("}\n")
        + QLatin1String("}\n");
}
