#ifndef EDITMANUFACTURERSDETAILSWIDGET_H
#define EDITMANUFACTURERSDETAILSWIDGET_H

#include "widgets/catalogueentry.h"
#include "widgets/detailswidget.h"
#include "widgets/editmanufacturersdetailswidgetform.h"

#include <QList>
#include <QModelIndex>

class ManufacturerModel;
class QSqlQueryModel;

// One row of "sorvanite_manufacturers" with its MIN prefixes. With the
// user's consent a new manufacturer's data can be looked up by name on the
// manufacturer server.
class LIBSORVANITE_EXPORT EditManufacturersDetailsWidget : public DetailsWidget,
                                                         protected Ui::EditManufacturersDetailsWidget
{
    Q_OBJECT
public:
    // The list model is the editor's; it is read, refreshed, never owned.
    explicit EditManufacturersDetailsWidget(QSqlQueryModel* model, QWidget* parent = nullptr,
                                            Qt::WindowFlags f = Qt::WindowFlags());
    ~EditManufacturersDetailsWidget() override;

    QString name() const;
    // Ends the busy display of a lookup.
    void loadDataCleanup();
    // Asks for the consent to the server exchange while none is stored.
    void showSendMINRangesMessage();
    // The row the pane's Save writes: the one shown last, or a new one.
    const CatalogueEntry& entry() const { return m_entry; }
    // store(), telling a save another user's change refused apart.
    CatalogueEntry::Outcome storeEntry();

public slots:
    bool store();
    void clear() override;
    // index is a row of the list model; invalid for a new manufacturer.
    void setItem(QModelIndex index) override;
    void setEnabled(bool show, QString defaultString = QString()) override;

private slots:
    void websiteFinished();
    void autoLoadData();
    void loadData();
    void loadDataRequestFinished(ManufacturerModel* resultModel);

private:
    bool isNewManufacturer() const;
    QList<RowField> fields() const;
    // Shows model (owned from now on) in the prefix table, rooted at root.
    void setPrefixModel(ManufacturerModel* model, const QModelIndex& root);

    QSqlQueryModel* listModel = nullptr;
    CatalogueEntry m_entry { QStringLiteral("sorvanite_manufacturers") };
    bool sendMINRanges = false;
    // Counts what the pane has shown, so that a late answer to a lookup made
    // for other contents is not written over the row now shown.
    quint64 shownSerial = 0;
};

#endif
