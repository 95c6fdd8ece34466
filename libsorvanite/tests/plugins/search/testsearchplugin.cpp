/*
 * Fakes a search: the call is recorded at once, and a single hit reaches the model only when the
 * event loop runs again.
 */
#include "testsearchplugin.h"

#include "model/mediamodel.h"
#include "model/medium.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

QString TestSearchPlugin::name() const
{
    return QStringLiteral(TEST_SEARCH_NAME);
}

bool TestSearchPlugin::search(MediaModel* model, QList<SqlConstraint> constraints)
{
    // toStringList() gives a copy, so the extended list must be set again. Being on the
    // application, the log is shared by all plug-ins that write to it.
    QStringList log = qApp->property("testSearchLog").toStringList();
    log.append(name());
    qApp->setProperty("testSearchLog", log);
    QStringList texts;
    for (const SqlConstraint& constraint : constraints)
        texts.append(constraint.constraint());
    setProperty("lastConstraints", texts);

    // Turns null if the model is deleted before the timer fires; the hit is then dropped.
    QPointer<MediaModel> target(model);
    const QString title = name() + QStringLiteral(" hit");
    QTimer::singleShot(0, this, [target, title] {
        if (!target)
            return;
        Medium* medium = target->addEmptyMedium();
        medium->setTitle(title);
        medium->setSource(Medium::Found);
    });
    return true;
}
