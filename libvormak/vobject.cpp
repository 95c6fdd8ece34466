/*
 * Joins objects so that messages and requests travel upwards from child to owner. Each listed
 * signal is connected to the owner's slot of the same name with ByPass added, and a name missing
 * on either side is passed over. Signatures are compared as text, so they have to be in Qt's
 * normalised form.
 */
#include "vobject.h"
#include "vforwarding_p.h"

#include <QMetaMethod>

namespace Vormak {

const QList<QByteArray>& messageSignals()
{
    static const QList<QByteArray> list = {
        "error(QString)", "warning(QString)", "information(QString)"
    };
    return list;
}

const QList<QByteArray>& forwardedSignals()
{
    static const QList<QByteArray> list = messageSignals() + QList<QByteArray>{
        "addMenu(QMenu*,QString,QString)",
        "addAction(QAction*,QString,QString)",
        "addToolBar(QToolBar*,Qt::ToolBarArea)",
        "addNewDockWidget(QDockWidget*,Qt::DockWidgetArea)",
        "setCentralWidget(QWidget*)",
        "showSettings()",
        "showHelp(QString)",
        "showStatusWidget(QWidget*)",
        "reloadSettingsRequest()"
    };
    return list;
}

int connectForwarding(QObject* owner, QObject* child, const QList<QByteArray>& signatures)
{
    // An object joined to itself would forward each message forever.
    if (!owner || !child || owner == child)
        return 0;
    const QMetaObject* cm = child->metaObject();
    const QMetaObject* om = owner->metaObject();
    int made = 0;
    for (const QByteArray& sig : signatures) {
        const int si = cm->indexOfSignal(sig.constData());
        if (si < 0)
            continue;
        const int paren = sig.indexOf('(');
        // "error(QString)" becomes "errorByPass(QString)": the suffix goes in front of the
        // parenthesis.
        const QByteArray slot = sig.left(paren) + "ByPass" + sig.mid(paren);
        const int sl = om->indexOfSlot(slot.constData());
        if (sl < 0)
            continue;
        // Joining the same pair twice delivers every message twice, as the connection is not a
        // unique one.
        if (QObject::connect(child, cm->method(si), owner, om->method(sl), Qt::AutoConnection))
            ++made;
    }
    return made;
}

}

VObject::VObject(QObject* parent)
    : QObject(parent)
{
    // Connections between threads are queued, and those need the argument types registered.
    Vormak::registerMetaTypes();
}

int VObject::connectByPass(QObject* owner, QObject* child)
{
    return Vormak::connectForwarding(owner, child, Vormak::forwardedSignals());
}

VORMAK_FORWARDING_SLOTS(VObject)
