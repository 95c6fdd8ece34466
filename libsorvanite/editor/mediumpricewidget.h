#ifndef MEDIUMPRICEWIDGET_H
#define MEDIUMPRICEWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QMap>
#include <QPointer>
#include <QSqlError>

class QSqlQueryModel;

namespace Ui {
class MediumPriceWidget;
}

// One price of a medium with its currency: the list price of the medium or
// what the current owner paid for it.
class LIBSORVANITE_EXPORT MediumPriceWidget : public MediumEditWidget
{
    Q_OBJECT
    Q_PROPERTY(Price price READ price WRITE setPrice)
public:
    enum Price { ListPrice = 0, BoughtPrice = 1 };
    Q_ENUM(Price)

    explicit MediumPriceWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MediumPriceWidget() override;

    void setMedium(Medium* medium) override;
    // Writes amount and currency whether modified or not; a currency text
    // that names no currency is written as 0.
    bool store(bool inTransaction) override;

    void setPrice(Price price);
    Price price() const { return m_price; }

private:
    // False when the currencies could not be read (m_loadFailure says why).
    bool loadCurrencies();
    unsigned int currencyId(const QString& shortName) const;

    Ui::MediumPriceWidget* m_ui;
    Price m_price = ListPrice;
    // Currency id to short name.
    QMap<unsigned int, QString> m_currencies;
    // Whether m_currencies was read: an editor opened while the server was
    // away has no names to show, which says nothing of the medium.
    bool m_currenciesRead = false;
    QSqlError m_loadFailure;
    // The medium's currency while no name could be shown for it: what an
    // untouched field stands for.
    unsigned int m_unnamedCurrency = 0;
    QSqlQueryModel* m_completerModel = nullptr;
    QPointer<Medium> m_medium;
};

#endif
