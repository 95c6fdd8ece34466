#include "views/resultsummary.h"

#include "model/mediamodel.h"
#include "views/shoppingcart.h"

#include <QSortFilterProxyModel>

// PLACEHOLDER: shows the model it is given and owns it; nothing else yet.

ResultSummary::ResultSummary(QList<MediaPlugin*> plugins, QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
    , mediaPlugins(plugins)
{
    setupUi(this);
}

ResultSummary::~ResultSummary()
{
    delete model;
}

void ResultSummary::init(ShoppingCart* newCart)
{
    cart = newCart;
    proxy = new QSortFilterProxyModel(tableView);
    proxy->setDynamicSortFilter(true);
    tableView->setModel(proxy);
}

void ResultSummary::setResultset(MediaModel* newModel)
{
    if (proxy)
        proxy->setSourceModel(nullptr);
    delete model;
    model = newModel;
    if (model && proxy)
        proxy->setSourceModel(model);
}

int ResultSummary::enableActions() { return 0x1025; }
bool ResultSummary::save(QFile*, QString&) { save(); return true; }
void ResultSummary::save() {}
bool ResultSummary::fileNew(QString&) { return true; }
void ResultSummary::addNew(QString) {}
void ResultSummary::addSelected() {}
void ResultSummary::edit() {}
void ResultSummary::buy() {}
void ResultSummary::indexChanged(QModelIndex) {}
void ResultSummary::doubleClicked(QModelIndex) {}
void ResultSummary::contextMenu(QPoint) {}
void ResultSummary::exportMedias() {}
void ResultSummary::loanManager() {}
void ResultSummary::ownerManager() {}
void ResultSummary::startCheckManufacturer() {}
void ResultSummary::stopCheckManufacturer() {}
void ResultSummary::openFile(QString) {}
void ResultSummary::closeEvent(QCloseEvent* event) { VWidget::closeEvent(event); }
void ResultSummary::startCheckManufacturerTimer() {}
