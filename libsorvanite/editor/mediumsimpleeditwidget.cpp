/*
 * Binds one control to one Qt property of a medium, found by name at run time. The type given to
 * the constructor fixes the class behind m_edit, and setMedium and controlValue cast by that type,
 * so a new type needs a case in all three switches. Changes in the control mark the field
 * modified, setMedium loads the value and clears the mark, and store puts a modified value back
 * into the medium object. Two local helpers add a date edit that can be empty and a completer list
 * that lets the focus follow a click.
 */
#include "editor/mediumsimpleeditwidget.h"

#include "model/medium.h"

#include <vconnectionscope.h>
#include <vsearchbutton.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSqlQueryModel>
#include <QTimeEdit>

namespace {

// A date edit that can hold no date. Its minimum stands for none and shows
// as an empty field; a plain QDateEdit cannot be empty and showed its
// default date instead. Typing or stepping into the empty field starts at
// the current month.
class OptionalDateEdit : public QDateEdit
{
public:
    explicit OptionalDateEdit(QWidget* parent)
        : QDateEdit(parent)
    {
        setMinimumDate(QDate(100, 1, 1));
        // An empty special text would switch the special value off.
        setSpecialValueText(QStringLiteral(" "));
        // Without this a new field would hold QDateEdit's default date instead of starting empty.
        setDate(minimumDate());
    }

    // value and setValue translate between the minimum and an invalid QDate, so callers never see
    // the year 100 as the value of an empty field.
    QDate value() const { return isEmpty() ? QDate() : date(); }
    void setValue(const QDate& value) { setDate(value.isValid() ? value : minimumDate()); }

    void stepBy(int steps) override
    {
        // The first step only fills the field and its size is ignored: stepping up in May 2024
        // shows 05/2024, not 06/2024.
        if (isEmpty()) {
            startEntry();
            return;
        }
        QDateEdit::stepBy(steps);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Keys such as Shift carry no text, hence the test before at(0). After startEntry the
        // digit still goes on to QDateEdit below, which enters it into the section just selected.
        if (isEmpty() && !event->text().isEmpty() && event->text().at(0).isDigit()) {
            startEntry();
        } else if (!isEmpty() && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)
                   && lineEdit()->selectedText() == lineEdit()->text()) {
            // Reached only when the whole text is selected. With less selected, Delete and
            // Backspace keep QDateEdit's own behaviour.
            setDate(minimumDate());
            return;
        }
        QDateEdit::keyPressEvent(event);
    }

private:
    bool isEmpty() const { return date() == minimumDate(); }

    void startEntry()
    {
        // The day is set to 1 because the display format has no day: 17 May 2024 becomes 1 May
        // 2024. Selecting the first section makes the next digit replace it.
        const QDate today = QDate::currentDate();
        setDate(QDate(today.year(), today.month(), 1));
        setCurrentSectionIndex(0);
        setSelectedSection(sectionAt(0));
    }
};

// A completer's list takes every click while it is open, and the completer
// closes it on a click outside without passing the click on: the focus
// stayed in the field, and what the user typed next for the clicked field
// was appended here. This watches the list first: a press outside closes
// the list and moves the focus to where the user clicked.
class ClickThrough : public QObject
{
public:
    // The completer is the parent and deletes this object, so creators need not keep a pointer to
    // it.
    explicit ClickThrough(QCompleter* completer)
        : QObject(completer)
    {
        // Qt asks the filter installed last first. popup() has already set up the completer's own
        // filter, so this one sees the press before it.
        completer->popup()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* popup = qobject_cast<QWidget*>(watched);
        if (!popup || event->type() != QEvent::MouseButtonPress)
            return false;
        // Compared in global coordinates, since the list receives presses that lie outside its own
        // area. A press inside is left to the list.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPos();
        if (popup->rect().contains(popup->mapFromGlobal(at)))
            return false;
        popup->hide();
        QWidget* target = QApplication::widgetAt(at);
        // The widget under the pointer may take no focus by click itself, so its parents are tried
        // up to the window. A press outside the application finds no widget and moves no focus.
        while (target && !(target->focusPolicy() & Qt::ClickFocus) && !target->isWindow())
            target = target->parentWidget();
        if (target && target->isEnabled() && (target->focusPolicy() & Qt::ClickFocus))
            target->setFocus(Qt::MouseFocusReason);
        // Ends the handling here, so the completer's filter does not see the press.
        return true;
    }
};

}

MediumSimpleEditWidget::MediumSimpleEditWidget(EditWidgetType type, const QString& label, const char* property,
                                               QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
    , m_property(property)
    , m_type(type)
{
    // These signals also fire when code sets a value, not only when the user does. That is why the
    // constructor and setMedium clear the modified mark at their end.
    switch (type) {
    case SpinBox: {
        auto* edit = new QSpinBox(this);
        connect(edit, SIGNAL(valueChanged(int)), this, SLOT(setModified()));
        m_edit = edit;
        break;
    }
    case DateEdit: {
        auto* edit = new OptionalDateEdit(this);
        edit->setDisplayFormat(tr("MM/yyyy"));
        connect(edit, SIGNAL(dateChanged(QDate)), this, SLOT(setModified()));
        m_edit = edit;
        break;
    }
    case TimeEdit: {
        auto* edit = new QTimeEdit(this);
        edit->setDisplayFormat(tr("HH:mm:ss"));
        connect(edit, SIGNAL(timeChanged(QTime)), this, SLOT(setModified()));
        m_edit = edit;
        break;
    }
    case LineEdit: {
        auto* edit = new QLineEdit(this);
        connect(edit, SIGNAL(textChanged(QString)), this, SLOT(setModified()));
        m_edit = edit;
        break;
    }
    case PlainTextEdit: {
        auto* edit = new QPlainTextEdit(this);
        connect(edit, SIGNAL(textChanged()), this, SLOT(setModified()));
        m_edit = edit;
        break;
    }
    case CheckBox: {
        auto* edit = new QCheckBox(this);
        connect(edit, SIGNAL(stateChanged(int)), this, SLOT(setModified()));
        m_edit = edit;
        break;
    }
    }
    // The names are built from the property: "title" gives "titleWidget" and "titleEdit". A null
    // property counts as an empty name.
    const QString name = QString::fromLatin1(m_property ? m_property : "");
    setObjectName(name + QStringLiteral("Widget"));

    // One line high, except the text area: the form's spacers take the rest.
    if (type != PlainTextEdit)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_label->setMinimumSize(150, 23);
    layout->addWidget(m_label);
    setLabelText(label);
    if (m_edit) {
        m_edit->setObjectName(name + QStringLiteral("Edit"));
        m_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_edit->setMinimumSize(150, 23);
        m_edit->setMaximumHeight(type == PlainTextEdit ? 5000 : 30);
        layout->addWidget(m_edit);
    }
    // The constructor's own signals leave a fresh field unmodified.
    MediumEditWidget::setModified(false);
}

bool MediumSimpleEditWidget::hasProperty() const
{
    // Only properties declared in the medium's class count. For an undeclared name setProperty
    // would add a dynamic property to the medium and return false.
    return m_medium && m_property && *m_property && m_medium->metaObject()->indexOfProperty(m_property) >= 0;
}

void MediumSimpleEditWidget::setMedium(Medium* medium)
{
    setEnabled(false);
    m_medium = medium;
    // A medium whose class lacks the property leaves the field disabled.
    if (!hasProperty() || !m_edit)
        return;
    const QVariant value = m_medium->property(m_property);
    switch (m_type) {
    case SpinBox:
        static_cast<QSpinBox*>(m_edit)->setValue(value.toInt());
        break;
    case DateEdit:
        static_cast<OptionalDateEdit*>(m_edit)->setValue(value.toDate());
        break;
    case TimeEdit:
        static_cast<QTimeEdit*>(m_edit)->setTime(value.toTime());
        break;
    case LineEdit:
        static_cast<QLineEdit*>(m_edit)->setText(value.toString());
        break;
    case PlainTextEdit:
        static_cast<QPlainTextEdit*>(m_edit)->setPlainText(value.toString());
        break;
    case CheckBox:
        static_cast<QCheckBox*>(m_edit)->setChecked(value.toBool());
        break;
    }
    // Must follow the switch, because loading the value has just fired the change signals.
    setModified(false);
    setEnabled(true);
}

// The counterpart of the switch in setMedium. It uses m_edit unchecked, so store tests that
// pointer first.
QVariant MediumSimpleEditWidget::controlValue() const
{
    switch (m_type) {
    case SpinBox:
        return static_cast<QSpinBox*>(m_edit)->value();
    case DateEdit:
        // Uses value(), not date(): an empty field must yield an invalid date instead of the
        // minimum that stands for it.
        return static_cast<OptionalDateEdit*>(m_edit)->value();
    case TimeEdit:
        return static_cast<QTimeEdit*>(m_edit)->time();
    case LineEdit:
        return static_cast<QLineEdit*>(m_edit)->text();
    case PlainTextEdit:
        return static_cast<QPlainTextEdit*>(m_edit)->toPlainText();
    case CheckBox:
        return static_cast<QCheckBox*>(m_edit)->isChecked();
    }
    return QVariant();
}

// The value goes only into the medium object; no database is involved here. A missing property,
// medium or declaration is reported even if the field was never touched.
bool MediumSimpleEditWidget::store(bool)
{
    const QString name = QString::fromLatin1(m_property ? m_property : "");
    if (name.isEmpty()) {
        emit error(tr("Could not store data. (No property specified)"));
        return false;
    }
    if (!m_medium) {
        emit error(tr("Could not store %1. (No medium given)").arg(name));
        return false;
    }
    if (!hasProperty()) {
        emit error(tr("Could not store %1. (Property does not exist)").arg(name));
        return false;
    }
    if (!modified())
        return true;
    // setProperty returns false for a read-only property or a value it cannot convert. The
    // modified mark then stays, so the next store tries again.
    if (m_edit && m_medium->setProperty(m_property, controlValue())) {
        setModified(false);
        return true;
    }
    emit error(tr("Could not store %1. (The property could not be set)").arg(name));
    return false;
}

QString MediumSimpleEditWidget::labelText() const
{
    return m_label->text();
}

// "Title" becomes "Title:", "Pub. Date:" stays as it is, and blank text hides the label. labelText
// returns the shown form, colon included.
void MediumSimpleEditWidget::setLabelText(const QString& text)
{
    QString shown = text.trimmed();
    // A hidden label holds no lone colon either.
    m_label->setVisible(!shown.isEmpty());
    if (!shown.isEmpty() && !shown.endsWith(QLatin1Char(':')))
        shown += QLatin1Char(':');
    m_label->setText(shown);
}

// member is a SLOT() string naming a slot of this object; the result is false if there is no such
// slot. A second call reuses the button but adds a connection, so both slots run on a click.
bool MediumSimpleEditWidget::addSearchButton(const char* member)
{
    VSearchButton* button = findChild<VSearchButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (!button) {
        button = new VSearchButton(this);
        button->setObjectName(QString::fromLatin1(m_property ? m_property : "") + QStringLiteral("SearchButton"));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        button->setMinimumSize(100, 23);
        button->setMaximumHeight(30);
        layout()->addWidget(button);
    }
    return connect(button, SIGNAL(clicked()), this, member);
}

void MediumSimpleEditWidget::loadLineCompleter(QSqlQueryModel*& model, const QString& statement)
{
    auto* edit = qobject_cast<QLineEdit*>(m_edit);
    if (!edit)
        return;
    VConnectionScope connection;
    if (!connection.isOpen())
        return;
    // model belongs to the caller and comes back set after the first successful call. While it is
    // null no completer has been installed; later calls only run the statement again.
    if (!model) {
        model = new QSqlQueryModel(this);
        auto* completer = new QCompleter(model, this);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
        edit->setCompleter(completer);
        new ClickThrough(completer);
    }
    // Refills the same model in place, so the completer stays attached to it.
    model->setQuery(statement, connection.db());
}
