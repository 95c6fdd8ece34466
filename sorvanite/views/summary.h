#ifndef SUMMARY_H
#define SUMMARY_H

#include <vwidget.h>

#include <QList>
#include <QSize>

class MediaPlugin;
class QScrollArea;

// The overview page: the loan panel and the statistics panel in a grid
// inside a scroll area, gathered once; a fresh page shows fresh figures.
class Summary : public VWidget
{
    Q_OBJECT
public:
    explicit Summary(QList<MediaPlugin*> plugins, QWidget* parent = nullptr,
                     Qt::WindowFlags flags = Qt::WindowFlags());
    ~Summary() override;

    // Columns (width) and rows (height) of the grid for a number of panels:
    // about four rows to three columns, filled column by column.
    static QSize gridShape(int panels);

private:
    void setupUi(QList<MediaPlugin*> plugins);

    QWidget* contentWidget = nullptr;
    QList<VWidget*> panels;
    QScrollArea* scrollArea = nullptr;
};

#endif
