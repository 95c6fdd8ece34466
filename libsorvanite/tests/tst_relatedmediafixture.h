#ifndef TST_RELATEDMEDIAFIXTURE_H
#define TST_RELATEDMEDIAFIXTURE_H

// Media that contain media, for the add-medium dialog and the child and
// parent lists: the media catalogue plus the editor test plug-in (discs
// holding tracks, and sleeves without an editor) in the runtime tree, and
// helpers that drive the add-medium dialog like a user.

#include "tst_editorhelpers.h"
#include <mediamodelfixture.h>

#include "editor/addmedium.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "testpaths.h"

#include <QAbstractProxyModel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace RelatedMedia {

enum Type { Disc = 4, Track = 5 };

const QString PluginFile = SorvTest::testPluginPath("/editor/libeditortest_media.so");

// Call from initTestCase.
inline void setUp(MediaTest::Catalogue& catalogue, const QString& tag)
{
    catalogue.setUp(tag);
    QVERIFY(catalogue.tree);
    QVERIFY(!catalogue.tree->addPlugin(PluginFile).isEmpty());
}

// Call from init: the empty catalogue with the editor's tables and the types
// of discs and tracks.
inline void reset(MediaTest::Catalogue& catalogue)
{
    catalogue.reset();
    catalogue.resetEditorTables();
    QVERIFY(catalogue.db->exec(
        QStringLiteral("INSERT INTO sorvanite_materialtypes (id, name) VALUES (4, 'disc'), (5, 'track')")));
}

// A stored medium with manufacturer "Acme", genre "Rock" and prices in the
// first currency, so that storing it again asks nothing.
inline bool addMedium(const MediaTest::Catalogue& catalogue, unsigned id, int type, const QString& title,
                      unsigned owner)
{
    return catalogue.addMaterial(id, type, title, owner) && catalogue.completeMaterial(id);
}

inline bool link(const MediaTest::Catalogue& catalogue, unsigned parent, unsigned child)
{
    return catalogue.db->exec(
        QStringLiteral("INSERT INTO sorvanite_materialhasmaterials (materialsId, hasMaterialsId) VALUES (%1, %2)")
            .arg(parent).arg(child));
}

// "parent>child" for every link row, sorted.
inline QStringList links(const MediaTest::Catalogue& catalogue)
{
    QSqlQuery query(catalogue.db->admin());
    query.exec(QStringLiteral("SELECT materialsId, hasMaterialsId FROM sorvanite_materialhasmaterials"));
    QStringList out;
    while (query.next())
        out << query.value(0).toString() + QLatin1Char('>') + query.value(1).toString();
    out.sort();
    return out;
}

inline MediaPlugin* plugin()
{
    return VPluginLoader<MediaPlugin>::doLoadPlugin(QStringLiteral("plugins/libeditortest_media.so"), nullptr);
}

// A medium of the plug-in, loaded from its row with its children.
inline Medium* loaded(const QString& type, unsigned id)
{
    MediaPlugin* mediaPlugin = plugin();
    if (!mediaPlugin)
        return nullptr;
    Medium* medium = mediaPlugin->newMedium(type, nullptr);
    if (medium && !medium->load(id, 0)) {
        delete medium;
        return nullptr;
    }
    return medium;
}

inline QStringList titles(MediaModel* model)
{
    QStringList out;
    for (int row = 0; model && row < model->rowCount(); ++row)
        out << model->mediumFromIndex(model->index(row, 0))->title();
    return out;
}

// The add-medium dialog seen from outside.
struct Dialog
{
    QWidget* dialog;

    QTableView* view() const { return dialog->findChild<QTableView*>(QStringLiteral("mediumView")); }
    QAbstractProxyModel* proxy() const { return qobject_cast<QAbstractProxyModel*>(view()->model()); }
    MediaModel* results() const { return proxy() ? qobject_cast<MediaModel*>(proxy()->sourceModel()) : nullptr; }
    void press(const char* button) const { dialog->findChild<QPushButton*>(QLatin1String(button))->click(); }

    // Until every step of the running search has delivered its rows.
    bool waitForSearch() const
    {
        MediaModel* model = results();
        return model && model->queryThread() && MediaTest::flush(model->queryThread(), 2);
    }

    // Shows the dialog, at size when one is given, with the rows of its
    // first search.
    bool open(const QSize& size = QSize()) const { return EditorTest::showExposed(dialog, size) && waitForSearch(); }

    // The listed titles, top to bottom.
    QStringList shown() const
    {
        QStringList out;
        for (int row = 0; row < proxy()->rowCount(); ++row)
            out << results()->mediumFromIndex(proxy()->mapToSource(proxy()->index(row, 0)))->title();
        return out;
    }

    QModelIndex rowOf(const QString& title) const
    {
        int column = 0;
        while (column < proxy()->columnCount() && view()->isColumnHidden(column))
            ++column;
        for (int row = 0; row < proxy()->rowCount(); ++row) {
            const QModelIndex index = proxy()->index(row, column);
            if (results()->mediumFromIndex(proxy()->mapToSource(index))->title() == title)
                return index;
        }
        return QModelIndex();
    }

    // A mouse click on the row's first visible cell.
    bool click(const QString& title) const { return EditorTest::clickCell(view(), rowOf(title)); }
};

}

#endif
