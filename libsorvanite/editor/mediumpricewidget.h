#ifndef MEDIUMPRICEWIDGET_H
#define MEDIUMPRICEWIDGET_H

#include "editor/mediumeditwidget.h"

// Placeholder until the widget is built: shows nothing and stores nothing.
class LIBSORVANITE_EXPORT MediumPriceWidget : public MediumEditWidget
{
    Q_OBJECT
    Q_PROPERTY(Price price READ price WRITE setPrice)
public:
    enum Price { ListPrice = 0, BoughtPrice = 1 };
    Q_ENUM(Price)

    explicit MediumPriceWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

    void setPrice(Price price) { m_price = price; }
    Price price() const { return m_price; }

private:
    Price m_price = ListPrice;
};

#endif
