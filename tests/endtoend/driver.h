#ifndef ENDTOEND_DRIVER_H
#define ENDTOEND_DRIVER_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The child side of the end-to-end test: the program itself (the launcher's
// function) with a driver that plays the user. Each phase is a list of steps;
// a step waits for its condition (polled), then acts on the real widgets. A
// failed step prints why and ends the process with exit code 3.
namespace EndToEnd {

// What the orchestrator and the child share.
const QString BookTitle = QStringLiteral("Dune Chronicle E2E");
const QString BookIsbn = QStringLiteral("316148410X");
const QString AuthorName = QStringLiteral("Herbertson");
const QString AuthorGivenName = QStringLiteral("Franka");
const QString PublisherName = QStringLiteral("E2E Press");
const QString GenreName = QStringLiteral("E2E Epics");
const QString BorrowerName = QStringLiteral("Borrowman");
const QString BorrowerGivenName = QStringLiteral("Bea");
const QString OwnerName = QStringLiteral("Testrunner");
const QString OwnerGivenName = QStringLiteral("Tina");
const QString ShopOnlyTitle = QStringLiteral("Only In The Shop");
const QString ShopItemTitle = QStringLiteral("Shop Found Book");
// Printed by the child right after the shop was unloaded.
const QString UnloadedMarker = QStringLiteral("E2E shop unloaded");
// Printed by the child when the page beside the docks has no room.
const QString CrampedMarker = QStringLiteral("E2E cramped");
// Printed by the child when every step of its phase ran.
const QString StepsDoneMarker = QStringLiteral("E2E all steps done");

// Runs one phase as the program: argv[0] is this test, argv[1] "--phase",
// argv[2] the phase, the rest the launcher's command line.
int runChild(int argc, char** argv);

class Driver : public QObject
{
    Q_OBJECT
public:
    using Ready = std::function<bool()>;
    using Act = std::function<void()>;

    explicit Driver(QObject* parent = nullptr);

    // Waits until ready() holds (at most timeoutMs), then runs act() from a
    // fresh event, so that an act which opens a modal dialog does not stop
    // the polling of the steps after it.
    void step(const QString& name, Ready ready, Act act, int timeoutMs = 30000);
    // A step that acts at once.
    void now(const QString& name, Act act);
    // Checked on every poll; fails the phase when it returns a text.
    void forbid(std::function<QString()> check);
    void start();

private:
    struct Step
    {
        QString name;
        Ready ready;
        Act act;
        int timeoutMs;
    };
    void poll();

    QList<Step> m_steps;
    QList<std::function<QString()>> m_forbidden;
    int m_next = 0;
    bool m_pending = false;
    QTimer m_timer;
    QElapsedTimer m_waiting;
};

}

#endif
