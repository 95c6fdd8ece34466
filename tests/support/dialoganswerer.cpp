/*
 * Answers the dialogs a test runs into from a queue of prepared answers and records what they
 * showed. A 10 ms timer runs while answers wait or unexpected dialogs are to be rejected; a tick
 * takes at most one new dialog, pairs it with the first answer and leaves the pressing to a queued
 * event. Answers must be queued before the call that opens a modal dialog, since exec() does not
 * return until it is closed.
 */
#include "dialoganswerer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace SorvTest {

namespace {

// "&Save" shows as "Save"; "&&" is a literal ampersand.
QString withoutMnemonic(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // Skips the ampersand and takes the next character as it is: "Save && &Exit" gives "Save &
        // Exit". A lone one at the end is kept.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out.append(text.at(i));
    }
    return out;
}

QList<QAbstractButton*> dialogButtons(QWidget* dialog)
{
    QList<QAbstractButton*> list;
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        list = box->buttons();
    } else {
        // Hidden buttons are left out, as the user would not see them.
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isVisibleTo(dialog))
                list.append(b);
    }
    return list;
}

QAbstractButton* buttonWithRole(QWidget* dialog, QDialogButtonBox::ButtonRole role)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        // QMessageBox and QDialogButtonBox have separate role enums with equal values, hence the
        // comparison as int.
        for (QAbstractButton* b : box->buttons())
            if (int(box->buttonRole(b)) == int(role))
                return b;
        return nullptr;
    }
    for (QDialogButtonBox* bb : dialog->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : bb->buttons())
            if (bb->buttonRole(b) == role)
                return b;
    return nullptr;
}

// `which` serves both enums, whose values agree: Ok is 0x400 in either.
QAbstractButton* standardButton(QWidget* dialog, int which)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        return box->button(QMessageBox::StandardButton(which));
    for (QDialogButtonBox* bb : dialog->findChildren<QDialogButtonBox*>())
        if (QAbstractButton* b = bb->button(QDialogButtonBox::StandardButton(which)))
            return b;
    return nullptr;
}

void closeRejected(QWidget* dialog)
{
    if (auto* d = qobject_cast<QDialog*>(dialog))
        d->reject();
    else
        dialog->close();
}

}

DialogAnswerer::DialogAnswerer(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::poll);
}

DialogAnswerer::~DialogAnswerer() = default;

void DialogAnswerer::answer(QMessageBox::StandardButton button)
{
    enqueue({ Kind::Standard, int(button), {} });
}

void DialogAnswerer::answer(QDialogButtonBox::StandardButton button)
{
    enqueue({ Kind::Standard, int(button), {} });
}

void DialogAnswerer::answerRole(QDialogButtonBox::ButtonRole role)
{
    enqueue({ Kind::Role, int(role), {} });
}

void DialogAnswerer::accept()
{
    enqueue({ Kind::Accept, 0, {} });
}

void DialogAnswerer::reject()
{
    enqueue({ Kind::Reject, 0, {} });
}

void DialogAnswerer::answerWith(Callback callback)
{
    enqueue({ Kind::Callback, 0, std::move(callback) });
}

// Switching this on starts the timer even with an empty queue.
void DialogAnswerer::setRejectUnexpected(bool on)
{
    m_rejectUnexpected = on;
    updateTimer();
}

// m_handled stays, so a dialog already taken is not answered twice. A press already queued still
// runs and adds its record afterwards.
void DialogAnswerer::clear()
{
    m_queue.clear();
    m_records.clear();
    updateTimer();
}

// The count is of records since the last clear(), not since this call. Waiting processes events,
// which lets the timer tick.
bool DialogAnswerer::waitForAnswered(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_records.size() >= count; }, timeoutMs);
}

void DialogAnswerer::enqueue(Answer answer)
{
    m_queue.append(std::move(answer));
    updateTimer();
}

void DialogAnswerer::updateTimer()
{
    if (!m_queue.isEmpty() || m_rejectUnexpected) {
        // Starting a running timer would begin its interval anew, so frequent calls could put the
        // tick off.
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        m_timer.stop();
    }
}

QWidget* DialogAnswerer::findDialog() const
{
    auto fresh = [this](QWidget* w) {
        return w && w->isVisible() && !m_handled.contains(QPointer<QWidget>(w));
    };
    // The active modal widget comes first, as it is what blocks the user; the search below finds
    // those behind it and modeless message boxes.
    QWidget* modal = QApplication::activeModalWidget();
    if (fresh(modal))
        return modal;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!fresh(w) || !qobject_cast<QDialog*>(w))
            continue;
        // Message boxes count even when shown modeless: they are still questions.
        if (w->isModal() || qobject_cast<QMessageBox*>(w))
            return w;
    }
    return nullptr;
}

void DialogAnswerer::poll()
{
    // Forgets dialogs that were destroyed or hidden, so one shown again counts as a new question.
    for (int i = m_handled.size() - 1; i >= 0; --i)
        if (!m_handled.at(i) || !m_handled.at(i)->isVisible())
            m_handled.removeAt(i);

    if (m_queue.isEmpty() && !m_rejectUnexpected) {
        updateTimer();
        return;
    }
    QWidget* dialog = findDialog();
    if (!dialog)
        return;

    const bool expected = !m_queue.isEmpty();
    Answer answer = expected ? m_queue.takeFirst() : Answer{ Kind::Reject, 0, {} };
    // Marked before the press is queued, or the next tick could take the same dialog and spend a
    // second answer on it.
    m_handled.append(dialog);
    updateTimer();

    // Pressed from a fresh event, not inside this timer's slot: a dialog that
    // the press opens runs its own exec(), and a timer does not fire again
    // while its own slot is still on the stack.
    QPointer<QWidget> guard(dialog);
    QMetaObject::invokeMethod(this, [this, guard, answer, expected] {
        // The answer is used up all the same; the record keeps waitForAnswered() from missing it.
        if (!guard) {
            Record gone;
            gone.failure = QStringLiteral("dialog destroyed before it was answered");
            m_records.append(gone);
            emit dialogAnswered(m_records.size() - 1);
            return;
        }
        handle(guard, answer, expected);
    }, Qt::QueuedConnection);
}

void DialogAnswerer::handle(QWidget* dialog, const Answer& answer, bool expected)
{
    Record rec;
    if (!expected)
        rec.failure = QStringLiteral("unexpected dialog");
    rec.className = QString::fromLatin1(dialog->metaObject()->className());
    rec.objectName = dialog->objectName();
    rec.title = dialog->windowTitle();
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (box) {
        rec.text = box->text();
        rec.informativeText = box->informativeText();
    } else {
        QStringList lines;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisibleTo(dialog) && !label->text().isEmpty())
                lines.append(label->text());
        rec.text = lines.join(QLatin1Char('\n'));
    }
    for (QAbstractButton* b : dialogButtons(dialog))
        rec.buttons.append(withoutMnemonic(b->text()));

    // Stays null where no button fits. A missing standard button or role is noted as a failure and
    // the dialog is then rejected, so that the test does not hang in exec().
    QAbstractButton* press = nullptr;
    switch (answer.kind) {
    case Kind::Standard:
        press = standardButton(dialog, answer.value);
        if (!press)
            rec.failure = QStringLiteral("no standard button 0x%1").arg(answer.value, 0, 16);
        break;
    case Kind::Role:
        press = buttonWithRole(dialog, QDialogButtonBox::ButtonRole(answer.value));
        if (!press)
            rec.failure = QStringLiteral("no button with role %1").arg(answer.value);
        break;
    case Kind::Accept:
        // The default button is what Enter would press; without one, an accepting button is tried
        // and then a "Yes" one. Other dialogs are accepted directly below.
        if (box) {
            press = box->defaultButton();
            if (!press)
                press = buttonWithRole(dialog, QDialogButtonBox::AcceptRole);
            if (!press)
                press = buttonWithRole(dialog, QDialogButtonBox::YesRole);
        }
        break;
    case Kind::Reject:
        if (box)
            press = box->escapeButton();
        break;
    case Kind::Callback:
        break;
    }
    if (press)
        rec.pressed = withoutMnemonic(press->text());

    // Recorded before the press: a dialog the press opens comes after this one.
    m_records.append(rec);
    // Kept because dialogs opened by the press append records of their own, after which this one
    // is no longer the last.
    const int index = m_records.size() - 1;

    QPointer<QMessageBox> boxGuard(box);
    if (press) {
        // Returns only after the connected slots have, including any exec() they run.
        press->click();
    } else if (answer.kind == Kind::Callback) {
        answer.callback(dialog);
    } else if (answer.kind == Kind::Accept) {
        if (auto* d = qobject_cast<QDialog*>(dialog))
            d->accept();
    } else if (box) {
        // Escape lets the box pick its own escape button, as for a user.
        QTest::keyClick(box, Qt::Key_Escape);
        // A box without an escape button ignores the key and would stay open.
        if (box->isVisible())
            box->reject();
    } else {
        closeRejected(dialog);
    }
    // Escape and callbacks press buttons of the box's own choosing.
    if (boxGuard && rec.pressed.isEmpty() && boxGuard->clickedButton())
        m_records[index].pressed = withoutMnemonic(boxGuard->clickedButton()->text());
    // With nested dialogs the inner one is reported first: outer record 0 and inner record 1 are
    // emitted as 1, then 0.
    emit dialogAnswered(index);
}

}
