/*
 * Builds a page from a loan panel and a statistics panel and lays them out in a scrollable grid.
 * setupUi() first gathers the panels in a list, then gridShape() turns their number into columns
 * and rows, and the columns are filled top down from that list.
 */
#include "views/summary.h"

#include "views/loansummary.h"
#include "views/statisticssummary.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

Summary::Summary(QList<MediaPlugin*> plugins, QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
{
    setObjectName(QStringLiteral("summaryWidget"));
    setupUi(plugins);
}

Summary::~Summary()
{
    // The loan panel stores its table as it goes and tells the window what
    // failed: through this page, which must still be whole then.
    qDeleteAll(panels);
    panels.clear();
}

// Two panels give floor(sqrt(2 / 0.75)) = 1 column and 2 rows; twelve give 4 columns and 3 rows.
// Rows are rounded up, so every panel has a cell.
QSize Summary::gridShape(int panels)
{
    const int columns = int(std::floor(std::sqrt(panels / 0.75f)));
    // No panels: returning here avoids a division by zero below.
    if (columns == 0)
        return QSize(0, 0);
    const int rows = int(std::ceil(float(panels) / columns));
    return QSize(columns, rows);
}

void Summary::setupUi(QList<MediaPlugin*> plugins)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto* loans = new LoanSummary(this, Qt::WindowFlags());
    panels.append(loans);
    VObject::connectByPass(this, loans);

    auto* statistics = new StatisticsSummary(plugins, this, Qt::WindowFlags());
    panels.append(statistics);
    VObject::connectByPass(this, statistics);

    auto* pageLayout = new QHBoxLayout(this);
    setLayout(pageLayout);
    scrollArea = new QScrollArea(this);
    pageLayout->addWidget(scrollArea, 0);
    scrollArea->setWidgetResizable(true);

    contentWidget = new QWidget(scrollArea);
    auto* contentLayout = new QHBoxLayout(contentWidget);
    contentWidget->setLayout(contentLayout);

    const QSize grid = gridShape(panels.size());
    int next = 0;
    for (int column = 0; column < grid.width(); ++column) {
        auto* columnLayout = new QVBoxLayout();
        contentLayout->addLayout(columnLayout, 0);
        // The last column may stay short: five panels fill 3 rows, then 2.
        for (int row = 0; row < grid.height() && next < panels.size(); ++row)
            columnLayout->addWidget(panels.at(next++), 0);
    }

    scrollArea->setWidget(contentWidget);
}
