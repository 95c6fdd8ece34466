#ifndef TST_SUMMARYFIXTURE_H
#define TST_SUMMARYFIXTURE_H

// A catalogue for the overview tests: the core schema on the private server,
// and a media-type plug-in that names the material types it is given.

#include <catalogue.h>
#include <testdatabase.h>

#include <stubmediaplugin.h>

#include <vsqldatabase.h>

#include <QMap>
#include <QPainter>
#include <QtTest>

#include <memory>

namespace SummaryTest {

// Answers translateMaterialType from a table; other keys get no names.
class Labeller : public SorvTest::StubMediaPlugin
{
public:
    explicit Labeller(const QMap<QString, QStringList>& names) : StubMediaPlugin(QStringLiteral("Labeller")), names(names) {}
    QMap<QString, QStringList> names;

    QStringList supportedMaterialTypes() override { return names.keys(); }
    bool isSupportedMaterialType(QString key) override { return names.contains(key); }
    QStringList translateMaterialType(QString key) override { return names.value(key); }
};

class Catalogue
{
public:
    std::unique_ptr<SorvTest::TestDatabase> db;

    void setUp(const QString& tag)
    {
        db = std::make_unique<SorvTest::TestDatabase>(tag);
        SORV_REQUIRE_CATALOGUE(*db);
        VSqlDatabase::database().close();
    }

    // No media, no types; the logged-in user 7 "Me, I" unless told otherwise.
    void reset(bool withCurrentUser = true)
    {
        db->configureDefault();
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
        for (const char* table : { "sorvanite_users", "sorvanite_materialtypes", "sorvanite_materials",
                                   "sorvanite_userownmaterials", "sorvanite_loanedmaterials" })
            QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
        if (withCurrentUser)
            QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                            " VALUES (7, 'Me', 'I', '%1', '')")
                                 .arg(VSqlDatabase::database().userName())));
    }

    bool addUser(unsigned id, const QString& name, const QString& givenName) const
    {
        return db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                       " VALUES (%1, '%2', '%3', 'user%1', '')")
                            .arg(id).arg(name, givenName));
    }

    bool addType(unsigned id, const QString& key) const
    {
        return db->exec(QStringLiteral("INSERT INTO sorvanite_materialtypes (id, name) VALUES (%1, '%2')").arg(id).arg(key));
    }

    // A medium with its owners (none: nobody owns it).
    bool addMedium(unsigned id, unsigned type, const QList<unsigned>& owners) const
    {
        if (!db->exec(QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, title)"
                                     " VALUES (%1, %2, 'Medium %1')").arg(id).arg(type)))
            return false;
        for (unsigned owner : owners)
            if (!db->exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, wish)"
                                         " VALUES (%1, %2, 0)").arg(id).arg(owner)))
                return false;
        return true;
    }
};

// Whether the chart's band of one text line, right of the pie, holds exactly
// that text: the band is drawn again on the chart's background and compared.
inline bool chartLineIs(const QImage& chart, const QWidget* panel, const QString& text, const QColor& colour,
                        int baseline)
{
    QPixmap pixmap(chart.size());
    QPainter painter(&pixmap);
    QFont font = panel->font();
    font.setPointSize(75);
    font.setWeight(75);
    painter.setFont(font);
    painter.fillRect(pixmap.rect(), panel->palette().brush(QPalette::Current, QPalette::Window));
    painter.setPen(colour);
    painter.drawText(QPoint(1099, baseline), text);
    const QFontMetrics metrics = painter.fontMetrics();
    painter.end();
    const QRect band(1000, baseline - metrics.ascent(), chart.width() - 1000, metrics.height());
    return pixmap.toImage().copy(band) == chart.copy(band);
}

}

#endif
