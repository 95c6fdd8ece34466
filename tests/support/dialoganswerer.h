#ifndef SORVTEST_DIALOGANSWERER_H
#define SORVTEST_DIALOGANSWERER_H

#include <QDialogButtonBox>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace SorvTest {

// Answers modal dialogs that code under test opens, so that a test can drive
// exec(), open() and the QMessageBox static functions without a user.
//
// Each answer*() call queues one answer; dialogs are answered in the order
// they appear, one queued answer each. A QTimer polls for the active modal
// widget (and for visible modal or open()ed top-level dialogs), so it also
// runs inside the nested event loop of exec(). Every dialog met is recorded.
//
//   SorvTest::DialogAnswerer answerer;
//   answerer.answer(QMessageBox::Ok);
//   QMessageBox::critical(nullptr, "Title", "Text");   // returns at once
//   QCOMPARE(answerer.answered().at(0).text, "Text");
class DialogAnswerer : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(QWidget* dialog)>;

    struct Record
    {
        QString className;       // e.g. "QMessageBox"
        QString objectName;
        QString title;           // window title
        QString text;            // QMessageBox::text(), else the visible labels, one a line
        QString informativeText; // message boxes only
        QStringList buttons;     // texts of the dialog's push buttons, "&" mnemonics removed
        QString pressed;         // text of the button pressed, when a button was pressed
        QString failure;         // set when the answer did not fit (the dialog was then
                                 // rejected) or the dialog was not expected
    };

    explicit DialogAnswerer(QObject* parent = nullptr);
    ~DialogAnswerer() override;

    // Presses this button of a message box or of a dialog's QDialogButtonBox.
    void answer(QMessageBox::StandardButton button);
    void answer(QDialogButtonBox::StandardButton button);
    // Presses the first button with this role.
    void answerRole(QDialogButtonBox::ButtonRole role);
    // QDialog::accept()/reject(); a message box gets Return/Escape instead, so
    // that its default/escape button decides as it would for a user.
    void accept();
    void reject();
    // Hands the dialog over; the callback decides how (and whether) it closes.
    void answerWith(Callback callback);

    // Rejects (and records) any dialog met while no answer is queued, so that
    // an unexpected dialog cannot hang a test. Off by default.
    void setRejectUnexpected(bool on);

    QList<Record> answered() const { return m_records; }
    // Queued answers not used yet.
    int pending() const { return m_queue.size(); }
    void clear();

    // Processes events until `count` dialogs have been recorded or the time is up.
    bool waitForAnswered(int count, int timeoutMs = 5000);

    // Poll interval, 10 ms by default.
    void setInterval(int ms) { m_timer.setInterval(ms); }

signals:
    void dialogAnswered(int index);

private:
    enum class Kind { Standard, Role, Accept, Reject, Callback };
    struct Answer
    {
        Kind kind;
        int value = 0;
        Callback callback;
    };

    void enqueue(Answer answer);
    void poll();
    QWidget* findDialog() const;
    void handle(QWidget* dialog, const Answer& answer, bool expected);
    void updateTimer();

    QTimer m_timer;
    QList<Answer> m_queue;
    QList<Record> m_records;
    // Dialogs already answered that are still visible: not answered again
    // until they have been hidden once.
    QList<QPointer<QWidget>> m_handled;
    bool m_rejectUnexpected = false;
};

}

#endif
