#ifndef STATISTICSSUMMARY_H
#define STATISTICSSUMMARY_H

#include "views/valuepair.h"

#include <vwidget.h>

#include <QImage>
#include <QList>
#include <QStringList>

class MediaPlugin;
class VScaledImage;

// The statistics panel of the overview page: the stored media by material
// type and by user, counted once at construction and drawn once as two pie
// charts, which the image widgets only scale.
class StatisticsSummary : public VWidget
{
    Q_OBJECT
    friend class TestStatisticsSummary;

public:
    explicit StatisticsSummary(QList<MediaPlugin*> plugins, QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());
    ~StatisticsSummary() override;

private:
    void countTypes(const QList<MediaPlugin*>& plugins);
    void countUsers();
    QList<ValuePair> restrictNumberOfEntries(QList<ValuePair> entries, int max);
    QImage drawPie(QList<ValuePair> entries);

    QList<ValuePair> typeCounts;
    QList<ValuePair> userCounts;
    double pi = 0;
    int chartMargin = 0;
    QStringList sliceColors;
    VScaledImage* typeChart = nullptr;
    VScaledImage* userChart = nullptr;
};

#endif
