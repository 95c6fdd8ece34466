/*
 * Counts the stored media by material type and by user, and draws each count as a pie chart with a
 * legend. The constructor does all the work: it queries the database into typeCounts and
 * userCounts, then hands two finished images to the chart widgets. drawPie() reads the margin, pi
 * and the colours from members, so these must be set before it is called. Later changes to the
 * data, font or palette do not reach the charts, as nothing here draws them again.
 */
#include "views/statisticssummary.h"

#include "model/mediaplugin.h"

#include <vconnectionscope.h>
#include <vscaledimage.h>

#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace {

// Fixed drawing size in pixels, whatever the widget's size. The margin and font size are absolute
// too, so the three must change together.
const QSize ChartSize(2500, 1000);

}

StatisticsSummary::StatisticsSummary(QList<MediaPlugin*> plugins, QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
{
    setObjectName(QStringLiteral("statisticsSummaryWidget"));
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setMinimumSize(200, 200);

    {
        // Both queries run while this scope lives. When the connection is not open the lists stay
        // empty and each chart shows just its background and a total of 0.
        VConnectionScope connection;
        if (connection.isOpen()) {
            countTypes(plugins);
            countUsers();
        }
    }

    pi = 3.141592653589793;
    chartMargin = 100;
    // One colour per slice and legend line, by index; the number of names also caps the entries of
    // a chart.
    sliceColors = QStringList{ QStringLiteral("darkRed"),     QStringLiteral("darkGreen"), QStringLiteral("darkBlue"),
                               QStringLiteral("red"),         QStringLiteral("green"),     QStringLiteral("blue"),
                               QStringLiteral("yellow"),      QStringLiteral("black"),     QStringLiteral("darkCyan"),
                               QStringLiteral("darkMagenta"), QStringLiteral("darkGrey"),  QStringLiteral("cyan"),
                               QStringLiteral("magenta") };

    auto* grid = new QGridLayout(this);
    setLayout(grid);
    typeChart = new VScaledImage(this, Qt::WindowFlags());
    grid->addWidget(typeChart, 0, 0);
    userChart = new VScaledImage(this, Qt::WindowFlags());
    grid->addWidget(userChart);

    typeChart->setImage(drawPie(typeCounts));
    userChart->setImage(drawPie(userCounts));
}

StatisticsSummary::~StatisticsSummary() = default;

void StatisticsSummary::countTypes(const QList<MediaPlugin*>& plugins)
{
    QSqlQuery query(VSqlDatabase::database());
    // The largest counts come first, so the groups that drawPie() folds into "Others" are the
    // smallest ones.
    if (!query.exec(QStringLiteral("SELECT COUNT(mats.id), types.name   FROM viewmaterials mats, "
                                   "sorvanite_materialtypes types  WHERE mats.materialtypesId=types.id  "
                                   "GROUP BY materialtypesId  ORDER BY COUNT(mats.id) DESC, types.name ASC")))
        return;
    while (query.next()) {
        const QString key = query.value(1).toString();
        QString label;
        // Every plug-in is asked; the last one that knows the type names it.
        for (MediaPlugin* plugin : plugins) {
            const QStringList names = plugin->translateMaterialType(key);
            if (names.size() == 2 && !names.first().isEmpty())
                label = names.first();
        }
        // A type that no plug-in names is left out, so its media are missing from the chart's
        // total and percentages too.
        if (!label.isEmpty())
            typeCounts.append(ValuePair(label, float(query.value(0).toInt())));
    }
}

void StatisticsSummary::countUsers()
{
    QSqlQuery query(VSqlDatabase::database());
    if (!query.exec(QStringLiteral("SELECT COUNT(mats.id), users.name, users.givenName  FROM viewmaterials mats, "
                                   "sorvanite_users users  WHERE mats.usersId=users.id  GROUP BY mats.usersId  "
                                   "ORDER BY COUNT(mats.id) DESC, users.name ASC")))
        return;
    while (query.next()) {
        QString label = query.value(1).toString();
        const QString givenName = query.value(2).toString();
        if (!givenName.isEmpty())
            label += QStringLiteral(", ") + givenName.left(1);
        userCounts.append(ValuePair(label, float(query.value(0).toInt())));
    }
}

// Keeps the first max - 1 entries and sums the rest into one. With max 3, the amounts 5, 4, 2, 1
// become 5, 4 and "Others" 3.
QList<ValuePair> StatisticsSummary::restrictNumberOfEntries(QList<ValuePair> entries, int max)
{
    // A limit below one would leave no place for "Others"; it folds everything.
    max = qMax(1, max);
    QList<ValuePair> result;
    for (int i = 0; i < entries.size(); ++i) {
        if (i < max - 1) {
            result.append(entries.at(i));
            continue;
        }
        if (i == max - 1)
            result.append(ValuePair(tr("Others"), 0));
        result[max - 1].amount += entries.at(i).amount;
    }
    return result;
}

QImage StatisticsSummary::drawPie(QList<ValuePair> entries)
{
    QPixmap pixmap(ChartSize);
    QPainter painter(&pixmap);

    QFont chartFont = font();
    chartFont.setPointSize(75);
    chartFont.setWeight(75);
    painter.setFont(chartFont);
    const int h = painter.fontMetrics().height();
    const float lineHeight = h * 0.3f + h;

    const int m = chartMargin;
    // The rows that fit between the margins, less one line for the total. At a font height of 100
    // a line takes 130, so (1000 - 200 - 130) / 130 gives 5.
    const int legendRows = int(std::floor((pixmap.height() - 2 * m - lineHeight) / lineHeight));
    // Bounded by the colours as well, since both drawing loops index sliceColors by entry.
    entries = restrictNumberOfEntries(entries, qMin(legendRows, sliceColors.size()));

    const QRect area = pixmap.rect();
    const int d = qMin(area.height() - 2 * m, area.width() - 3 * m);
    const QRect pie(area.left() + m, area.top() + m, d, d);

    float total = 0;
    for (const ValuePair& entry : entries)
        total += entry.amount;

    // Each share of the circle's area turned back into an angle, in the
    // sixteenths of a degree that drawPie takes; every slice starts where the
    // previous one ended.
    const double r2 = (d * 0.5) * (d * 0.5);
    const double circle = r2 * pi;
    QList<int> starts;
    QList<int> spans;
    double start = 0;
    for (const ValuePair& entry : entries) {
        // This reduces to amount / total * 5760: 1 of 4 media gives 1440, a quarter turn. The test
        // on total avoids a division by zero.
        const double exact = total > 0 ? circle * entry.amount / total * 16 * 360 / pi / r2 : 0;
        starts.append(int(start));
        spans.append(int(exact));
        // Truncated just as the span is, so the next slice begins exactly on this one's edge.
        start = int(start + exact);
    }

    // A new pixmap has undefined content, so the background must be filled before anything is
    // drawn.
    painter.fillRect(pixmap.rect(), palette().brush(QPalette::Current, QPalette::Window));

    for (int i = 0; i < entries.size(); ++i) {
        painter.setBrush(QBrush(QColor(sliceColors.at(i))));
        painter.drawPie(pie, starts.at(i), spans.at(i));
    }

    const int x = pie.right() + 2 * m;
    int y = area.top() + m + h;
    for (int i = 0; i < entries.size(); ++i) {
        painter.setPen(QColor(sliceColors.at(i)));
        const ValuePair& entry = entries.at(i);
        const QString percent = QString::number(entry.amount / total * 100, 'f', 0);
        painter.drawText(QPoint(x, y), entry.label + QStringLiteral(" - ") + percent + QStringLiteral("%"));
        y = int(y + lineHeight);
    }

    painter.setPen(palette().color(QPalette::Current, QPalette::WindowText));
    painter.drawText(QPoint(x, area.bottom() - m), tr("Total: %1").arg(double(total)));

    painter.end();
    return pixmap.toImage();
}
