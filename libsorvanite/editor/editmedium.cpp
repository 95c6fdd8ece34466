#include "editor/editmedium.h"

#include "editor/mediumpersonswidget.h"
#include "editor/mediumpricewidget.h"
#include "editor/mediumsimpleeditwidget.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "ui_editmedium.h"

#include <vconnectionscope.h>
#include <vobject.h>
#include <vsqldatabase.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSqlQuery>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTimer>

namespace {
// Room kept on the screen for the window manager's decorations.
const int TitleBar = 40;
const int WindowFrame = 8;

// The focus chain is traced at debug level, off unless the category is enabled
// (QT_LOGGING_RULES="sorvanite.editor.debug=true").
Q_LOGGING_CATEGORY(editorLog, "sorvanite.editor", QtInfoMsg)
}

EditMedium::EditMedium(QWidget* parent, Qt::WindowFlags flags)
    : VDialog(parent, flags)
    , m_ui(new Ui::EditMedium)
{
    m_ui->setupUi(this);
    m_ui->upperTabWidget->setCurrentIndex(0);
    m_ui->lowerTabWidget->setCurrentIndex(0);
    setHelp(QStringLiteral("keyword:Edit Medium"), m_ui->helpButton);
    setWindowTitle(tr("Medium"));
    connect(m_ui->okButton, SIGNAL(clicked()), this, SLOT(save()));
    connect(m_ui->cancelButton, SIGNAL(clicked()), this, SLOT(cancel()));

    for (MediumEditWidget* widget :
         { static_cast<MediumEditWidget*>(m_ui->titleWidget), static_cast<MediumEditWidget*>(m_ui->manufacturerWidget),
           static_cast<MediumEditWidget*>(m_ui->genreWidget), static_cast<MediumEditWidget*>(m_ui->personsWidget),
           static_cast<MediumEditWidget*>(m_ui->descriptionWidget), static_cast<MediumEditWidget*>(m_ui->minWidget),
           static_cast<MediumEditWidget*>(m_ui->wishWidget), static_cast<MediumEditWidget*>(m_ui->literatureWidget),
           static_cast<MediumEditWidget*>(m_ui->evaluationWidget),
           static_cast<MediumEditWidget*>(m_ui->boughtPriceWidget),
           static_cast<MediumEditWidget*>(m_ui->listPriceWidget), static_cast<MediumEditWidget*>(m_ui->giftWidget),
           static_cast<MediumEditWidget*>(m_ui->ownerWidget), static_cast<MediumEditWidget*>(m_ui->loanWidget),
           static_cast<MediumEditWidget*>(m_ui->imageWidget), static_cast<MediumEditWidget*>(m_ui->keywordWidget),
           static_cast<MediumEditWidget*>(m_ui->filesWidget) })
        appendWidget(widget);
}

EditMedium::~EditMedium()
{
    delete m_ui;
}

void EditMedium::appendWidget(MediumEditWidget* widget)
{
    m_widgets << widget;
    VObject::connectByPass(this, widget);
}

void EditMedium::showMedium(Medium* medium)
{
    if (!medium)
        return;
    m_shown = medium->editState();
    m_saved = false;
    m_widgetRowsStored = false;
    for (MediumEditWidget* widget : qAsConst(m_widgets))
        widget->setMedium(medium);
    m_medium = medium;
}

QVariant EditMedium::shownValue(const char* property) const
{
    for (MediumEditWidget* widget : m_widgets) {
        const auto* field = qobject_cast<const MediumSimpleEditWidget*>(widget);
        if (field && field->propertyName() && qstrcmp(field->propertyName(), property) == 0)
            return field->shownValue();
    }
    return QVariant();
}

void EditMedium::setEditMode(Medium* medium, bool useTransaction)
{
    m_mode = Edit;
    setWindowTitle(tr("Edit Medium"));
    m_useTransaction = useTransaction;
    showMedium(medium);
}

void EditMedium::setAddMode(Medium* medium, bool useTransaction)
{
    m_mode = Add;
    setWindowTitle(tr("Add Medium to Database"));
    m_useTransaction = useTransaction;
    showMedium(medium);
}

void EditMedium::setNewMode(MediaModel* model, Medium* medium, bool useTransaction)
{
    m_mode = New;
    if (!model)
        return;
    m_model = model;
    setWindowTitle(tr("Add Medium to Database"));
    setMedium(medium, useTransaction);
}

void EditMedium::setMedium(Medium* medium, bool useTransaction)
{
    m_useTransaction = useTransaction;
    showMedium(medium);
}

void EditMedium::save()
{
    if (!m_medium)
        return;
    Medium* medium = m_medium;
    // A session the server ended since the last operation is opened again
    // first: a server found silent later in this save is then silent to it,
    // and the save ends there, since each further step would wait for the
    // server once more.
    VConnectionScope connection;
    // Detached for the widgets and the medium's own store alike: a look-up
    // queued on the thread would answer too late and make the store ask the
    // user for persons and MIN types the catalogue knows.
    medium->disableThread();
    QStringList widgetRows;
    bool stored = storeWidgets(widgetRows);
    m_widgetRowsStored = m_widgetRowsStored || !widgetRows.isEmpty();
    // A look-up of a field's entry that the server left unanswered.
    const bool unanswered = stored && VSqlDatabase::serverUnreachable();
    if (stored && !unanswered) {
        // A refusal of the medium must not deny what the widgets stored.
        medium->setStoredBefore(widgetRows);
        medium->setSavedByEditor(true);
        stored = storeMedium(medium);
        medium->setSavedByEditor(false);
        medium->setStoredBefore(QStringList());
    } else if (unanswered) {
        stored = false;
        QString text = VSqlDatabase::serverUnreachableText();
        if (!widgetRows.isEmpty())
            text += QLatin1Char('\n') + Medium::storedBeforeText(widgetRows);
        emit error(text);
    } else if (!widgetRows.isEmpty()) {
        emit error(Medium::storedBeforeText(widgetRows));
    }
    medium->enableThread();
    // The widgets count their input as done once it is in the medium, so
    // after a failed store only this tells that the catalogue lacks it.
    m_storeFailed = !stored;
    if (!stored)
        return;
    if (m_mode == Add || m_mode == New) {
        medium->setSource(Medium::Local);
        medium->setSourceIcon(QIcon(QStringLiteral(":icons/128x128/sorvanite.png")));
    }
    m_saved = true;
    accept();
}

bool EditMedium::storeWidgets(QStringList& stored)
{
    for (MediumEditWidget* widget : qAsConst(m_widgets)) {
        const bool writes = widget->modified() && !widget->ownRowsName().isEmpty();
        if (!widget->store(!m_useTransaction))
            return false;
        if (writes)
            stored << widget->ownRowsName();
    }
    return true;
}

bool EditMedium::storeMedium(Medium* medium)
{
    switch (m_mode) {
    case Add:
        return medium->store(true, m_useTransaction);
    case New:
        if (!m_model)
            return false;
        if (!m_addedToModel) {
            m_model->addMedium(medium);
            m_addedToModel = true;
        }
        return medium->store(true, m_useTransaction);
    default:
        return medium->store(false, m_useTransaction);
    }
}

// Escape and the close box end the editor here too, so that no way out
// drops changes without the question or ends it as refused.
void EditMedium::cancel()
{
    if (m_mode == Add && !m_storeFailed) {
        VDialog::reject();
        return;
    }
    if (!m_storeFailed && !anyWidgetModified()) {
        accept();
        return;
    }
    QMessageBox box;
    box.setText(tr("The medium has been modified."));
    box.setInformativeText(tr("Do you want to save your changes?"));
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        save();
        break;
    case QMessageBox::Discard:
        if (m_mode == Add)
            VDialog::reject();
        else
            accept();
        break;
    case QMessageBox::Cancel:
        break;
    default:
        VDialog::reject();
        break;
    }
}

void EditMedium::setVisible(bool visible)
{
    if (visible && !isVisible())
        fitIntoScreen();
    VDialog::setVisible(visible);
}

// The form is taller than small screens: shrunk down to its layout's minimum,
// it keeps Ok and Cancel on the screen, with room for a title bar.
void EditMedium::fitIntoScreen()
{
    const QWidget* near = parentWidget() ? parentWidget()->window() : this;
    const QScreen* shownOn = near->screen();
    if (!shownOn)
        return;
    const QRect free = shownOn->availableGeometry();
    const QSize room(free.width() - 2 * WindowFrame, free.height() - TitleBar - WindowFrame);
    const QSize fitted = size().boundedTo(room).expandedTo(minimumSizeHint());
    if (fitted != size())
        resize(fitted);
}

bool EditMedium::anyWidgetModified() const
{
    for (MediumEditWidget* widget : qAsConst(m_widgets)) {
        if (widget->modified())
            return true;
    }
    return false;
}

namespace {

// What the program quits with: the main window's action of the quit role.
QAction* quitAction()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->menuRole() == QAction::QuitRole && action->isEnabled())
                return action;
        }
    }
    return nullptr;
}

bool pressed(const QKeyEvent* event, const QAction* action)
{
    const QKeySequence keys(event->key() | int(event->modifiers() & ~Qt::KeypadModifier));
    for (const QKeySequence& shortcut : action->shortcuts()) {
        if (shortcut == keys)
            return true;
    }
    return false;
}

}

void EditMedium::keyPressEvent(QKeyEvent* event)
{
    // The program's quit belongs to the main window, which this modal editor
    // blocks: pressed here, or while a save held the window, it is taken
    // here, as Cancel first, so that no input goes without the question.
    QAction* quit = quitAction();
    if (quit && pressed(event, quit)) {
        event->accept();
        if (isVisible())
            cancel();
        if (!isVisible())
            quitOnceGone(quit);
        return;
    }
    VDialog::keyPressEvent(event);
}

void EditMedium::quitOnceGone(QAction* quit)
{
    if (m_quitAsked)
        return;
    m_quitAsked = true;
    // Not while the opener still runs this editor, nor under another dialog:
    // the main window's close takes down what those callers still use.
    const QPointer<QAction> action(quit);
    connect(this, &QObject::destroyed, quit, [action] {
        QTimer::singleShot(0, action, [action] {
            if (action && !QApplication::activeModalWidget())
                action->trigger();
        });
    });
}

void EditMedium::reject()
{
    cancel();
}

void EditMedium::done(int result)
{
    if (!m_saved && m_shown && m_medium) {
        m_medium->restoreEditState(*m_shown);
        // A refused save may have met another user's change, and the owners
        // or gifts stored meanwhile this user's ownership: the medium reads
        // itself again, so that the next editor shows what the catalogue
        // holds. Queued on its thread, it never holds the window.
        if (m_storeFailed || m_widgetRowsStored)
            m_medium->reload();
    }
    m_shown.reset();
    VDialog::done(result);
}

void EditMedium::closeEvent(QCloseEvent* event)
{
    if (isVisible())
        cancel();
    // Answered Cancel, or a chosen Save failed: the editor keeps the input.
    if (isVisible()) {
        event->ignore();
        return;
    }
    VDialog::closeEvent(event);
}

void EditMedium::insertWidget(MediumEditWidget* widget, QString tabName, QString afterWidgetName)
{
    if (!widget)
        return;
    QWidget* page = findChild<QWidget*>(tabName);
    if (!page)
        return;
    QWidget* after = afterWidgetName.isEmpty() ? nullptr : findChild<QWidget*>(afterWidgetName);
    QLayout* layout = page->layout();
    if (tabName == QLatin1String("metaDataTab"))
        layout = findChild<QLayout*>(QStringLiteral("metaDataLayout"));
    if (!layout)
        return;

    int position = 0;
    if (after) {
        const int at = layout->indexOf(after);
        position = at < 0 ? 0 : at + 1;
    } else {
        position = layout->count();
        if (position > 0 && layout->itemAt(position - 1)->spacerItem())
            --position;
    }
    if (auto* box = qobject_cast<QBoxLayout*>(layout))
        box->insertWidget(position, widget);
    appendWidget(widget);
}

void EditMedium::addTab(MediumEditWidget* widget, QString label, QString tabWidgetName)
{
    if (!widget || label.isEmpty() || tabWidgetName.isEmpty())
        return;
    auto* tabs = findChild<QTabWidget*>(tabWidgetName);
    if (!tabs)
        return;
    tabs->addTab(widget, label);
    appendWidget(widget);
    tabOrder(nullptr, layout());
}

void EditMedium::removeTab(QString tabWidgetName, QString pageName)
{
    if (tabWidgetName.isEmpty() || pageName.isEmpty())
        return;
    auto* tabs = findChild<QTabWidget*>(tabWidgetName);
    if (!tabs)
        return;
    QWidget* page = tabs->findChild<QWidget*>(pageName);
    if (!page)
        return;
    const int index = tabs->indexOf(page);
    if (index >= 0)
        tabs->removeTab(index);
}

void EditMedium::setManufacturerText(QString text)
{
    m_ui->manufacturerWidget->setLabelText(text);
}

void EditMedium::setPersonsDefaultRole(QString roleName)
{
    if (roleName.isEmpty())
        return;
    VConnectionScope connection;
    if (!connection.isOpen())
        return;
    QSqlQuery query(connection.db());
    query.prepare(QStringLiteral("SELECT id FROM sorvanite_materialpersonsroles WHERE name=:name"));
    query.bindValue(QStringLiteral(":name"), roleName);
    if (!query.exec()) {
        emit information(tr("Could not execute default role statement."));
        return;
    }
    if (!query.first()) {
        emit information(tr("Default role %1 not found.").arg(roleName));
        return;
    }
    m_ui->personsWidget->setDefaultRole(query.value(QStringLiteral("id")).toUInt());
}

QWidget* EditMedium::tabOrder(QWidget* previous, QLayout* layout)
{
    if (!layout)
        return previous;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* sub = item->layout()) {
            previous = tabOrder(previous, sub);
            continue;
        }
        QWidget* widget = item->widget();
        if (!widget || qobject_cast<QLabel*>(widget))
            continue;
        if (previous) {
            QWidget::setTabOrder(previous, widget);
            qCDebug(editorLog, "\"%s\" to \"%s\"", qUtf8Printable(previous->objectName()),
                    qUtf8Printable(widget->objectName()));
        }
        previous = widget;
        if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int page = 0; page < tabs->count(); ++page)
                previous = tabOrder(previous, tabs->widget(page)->layout());
        }
    }
    return previous;
}
