#ifndef LISTEDSEARCH_H
#define LISTEDSEARCH_H

// A search of the listed media through a media model, waited for until what
// a view paints of its rows is current. For tests that link the core.

#include "listedmedia.h"
#include "paintedcells.h"
#include "querythreads.h"

#include "model/mediamodel.h"
#include "model/sqlconstraint.h"
#include "hangbound.h"

#include <QtTest>

namespace SorvTest {

// Fails the calling test when the search does not end, finds another number
// of rows than were listed, or leaves a painted cell stale; the caller checks
// QTest::currentTestFailed().
inline void searchListed(MediaModel* model, VQueryThread* thread, const ListedMedia& listed, const PaintedCells& painted)
{
    SqlConstraint listedOnly;
    listedOnly.setConstraint(QStringLiteral("title LIKE ?"));
    listedOnly.addBindValue(QStringLiteral("Listed%"));
    QVERIFY(model->load({ listedOnly }, {}, -1, nullptr));
    // A hang bound: the sanitizers slow this search.
    QVERIFY(QTest::qWaitFor([&] { return !model->isLoading(); }, SorvTest::hangBound(60000)));
    // The links, then the persons' names and the numbers' types.
    QVERIFY(flushThread(thread, 3));
    QCOMPARE(model->rowCount(), listed.count);
    QTRY_VERIFY2(painted.staleCells().isEmpty(), qPrintable(painted.staleCells().join(QLatin1Char('\n'))));
}

}

#endif
