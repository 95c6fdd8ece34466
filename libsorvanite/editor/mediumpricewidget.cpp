#include "editor/mediumpricewidget.h"

#include "model/medium.h"

#include "ui_mediumpricewidget.h"

#include <vconnectionscope.h>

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

void MediumPriceWidget::loadCurrencies()
{
    VConnectionScope connection;
    if (!connection.isOpen())
        return;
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
    for (int row = 0; row < m_completerModel->rowCount(); ++row) {
        const QSqlRecord record = m_completerModel->record(row);
        m_currencies.insert(record.value(QStringLiteral("id")).toUInt(),
                            record.value(QStringLiteral("shortName")).toString());
    }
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
    m_ui->priceEdit->setValue(bought ? medium->boughtPrice() : medium->listPrice());
    m_ui->currencyEdit->setText(
        m_currencies.value(bought ? medium->boughtPriceCurrency() : medium->listPriceCurrency()));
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
