#include "editor/mediumpricewidget.h"

#include "model/medium.h"

#include "ui_mediumpricewidget.h"

#include <vconnectionscope.h>
#include <vsqldatabase.h>

#include <QCompleter>
#include <QSqlQueryModel>
#include <QSqlRecord>

MediumPriceWidget::MediumPriceWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
    , m_ui(new Ui::MediumPriceWidget)
{
    m_ui->setupUi(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    connect(m_ui->priceEdit, SIGNAL(editingFinished()), this, SLOT(setModified()));
    connect(m_ui->currencyEdit, SIGNAL(editingFinished()), this, SLOT(setModified()));
    loadCurrencies();
    setPrice(ListPrice);
    setEnabled(false);
}

MediumPriceWidget::~MediumPriceWidget()
{
    delete m_ui;
}

bool MediumPriceWidget::loadCurrencies()
{
    VConnectionScope connection;
    if (!connection.isOpen()) {
        m_loadFailure = connection.db().lastError();
        return false;
    }
    if (!m_completerModel) {
        m_completerModel = new QSqlQueryModel(this);
        auto* completer = new QCompleter(m_completerModel, this);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
        // The short names complete, not the ids in front of them.
        completer->setCompletionColumn(1);
        m_ui->currencyEdit->setCompleter(completer);
    }
    m_completerModel->setQuery(QStringLiteral("SELECT id, shortName FROM sorvanite_currencies ORDER BY shortName"),
                               connection.db());
    if (m_completerModel->lastError().isValid()) {
        m_loadFailure = m_completerModel->lastError();
        return false;
    }
    m_currenciesRead = true;
    m_currencies.clear();
    for (int row = 0; row < m_completerModel->rowCount(); ++row) {
        const QSqlRecord record = m_completerModel->record(row);
        m_currencies.insert(record.value(QStringLiteral("id")).toUInt(),
                            record.value(QStringLiteral("shortName")).toString());
    }
    return true;
}

void MediumPriceWidget::setPrice(Price price)
{
    m_price = price;
    m_ui->priceLabel->setText(price == BoughtPrice ? tr("Bought Price:") : tr("List Price:"));
}

void MediumPriceWidget::setMedium(Medium* medium)
{
    m_medium = medium;
    setEnabled(false);
    if (!medium)
        return;
    const bool bought = m_price == BoughtPrice;
    const unsigned int currency = bought ? medium->boughtPriceCurrency() : medium->listPriceCurrency();
    m_ui->priceEdit->setValue(bought ? medium->boughtPrice() : medium->listPrice());
    m_ui->currencyEdit->setText(m_currencies.value(currency));
    m_unnamedCurrency = m_currenciesRead ? 0 : currency;
    setModified(false);
    setEnabled(true);
}

unsigned int MediumPriceWidget::currencyId(const QString& shortName) const
{
    // The completer offers the names ignoring case, so typing "eur" means
    // "EUR". A name listed just as typed comes first; else the smallest id
    // (the map runs in id order).
    const QString wanted = shortName.trimmed();
    unsigned int found = 0;
    for (auto it = m_currencies.cbegin(); it != m_currencies.cend(); ++it) {
        if (it.value() == wanted)
            return it.key();
        if (found == 0 && it.value().compare(wanted, Qt::CaseInsensitive) == 0)
            found = it.key();
    }
    return found;
}

bool MediumPriceWidget::store(bool)
{
    if (!m_medium) {
        emit error(tr("Could not store price. (No medium given)"));
        return false;
    }
    // Without the currencies the field's text names nothing: they are read
    // now, and while they cannot be, nothing is stored that the server was
    // never asked about.
    if (!m_currenciesRead) {
        if (!loadCurrencies()) {
            emit error(!m_loadFailure.isValid() || VSqlDatabase::notAnswered(m_loadFailure)
                           ? VSqlDatabase::serverUnreachableText()
                           : tr("Could not read the currencies of the catalogue: %1").arg(m_loadFailure.text()));
            return false;
        }
        // A field left empty keeps the medium's currency, which it could
        // not name before.
        if (m_unnamedCurrency != 0 && m_ui->currencyEdit->text().trimmed().isEmpty())
            m_ui->currencyEdit->setText(m_currencies.value(m_unnamedCurrency));
    }
    const double amount = m_ui->priceEdit->value();
    unsigned int currency = currencyId(m_ui->currencyEdit->text());
    // An ownership row needs a currency: none chosen means the catalogue's
    // first (the map runs in id order).
    if (m_price == BoughtPrice && currency == 0 && m_ui->currencyEdit->text().trimmed().isEmpty()
        && !m_currencies.isEmpty())
        currency = m_currencies.firstKey();
    if (m_price == BoughtPrice) {
        m_medium->setBoughtPrice(amount);
        m_medium->setBoughtPriceCurrency(currency);
    } else {
        m_medium->setListPrice(amount);
        m_medium->setListPriceCurrency(currency);
    }
    return true;
}
