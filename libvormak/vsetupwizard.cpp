/*
 * Turns the widgets of the given objects into wizard pages and hands the leaving of a page to the
 * object behind it. checkNewer is static, so a caller can ask it before building the wizard.
 * Messages are kept in one list for the whole run and also shown on the page current at that
 * moment; validateCurrentPage clears that page's text before each try to finish it.
 */
#include "vsetupwizard.h"
#include "vdbsettings.h"
#include "vsetupwizarddb.h"
#include "vsetupwizardobject.h"
#include "vsetupwizardwidget.h"
#include "vsqlinit.h"

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>
#include <QWizardPage>

namespace {

// Hosts one wizard widget and the messages that arrive while it is current.
class WizardPage : public QWizardPage
{
public:
    WizardPage(VSetupWizardObject* object, VSetupWizardWidget* widget)
        : m_object(object)
        , m_widget(widget)
        , m_messages(new QLabel(this))
    {
        setTitle(object->title());
        setSubTitle(widget->name());
        m_messages->setWordWrap(true);
        m_messages->setTextFormat(Qt::PlainText);
        m_messages->hide();
        auto* layout = new QVBoxLayout(this);
        // The layout makes this page the widget's parent, so the widget is destroyed with the
        // page.
        layout->addWidget(widget, 1);
        layout->addWidget(m_messages);
        widget->show();
    }

    VSetupWizardObject* object() const { return m_object.data(); }
    VSetupWizardWidget* widget() const { return m_widget.data(); }

    void addMessage(const QString& text)
    {
        const QString old = m_messages->text();
        m_messages->setText(old.isEmpty() ? text : old + QLatin1Char('\n') + text);
        m_messages->show();
    }
    void clearMessages()
    {
        m_messages->clear();
        m_messages->hide();
    }

private:
    // Guarded: the object is the caller's and may be gone before the page; the accessor then
    // returns null.
    QPointer<VSetupWizardObject> m_object;
    QPointer<VSetupWizardWidget> m_widget;
    QLabel* m_messages;
};

bool isDatabasePage(QObject* widget)
{
    return qobject_cast<VDBSettings*>(widget) != nullptr;
}

}

VSetupWizard::VSetupWizard(const QList<VSetupWizardObject*>& objects, QWidget* parent)
    : QWizard(parent)
{
    setObjectName(QStringLiteral("vSetupWizard"));
    setWindowTitle(tr("Set-up"));
    setOption(QWizard::NoBackButtonOnStartPage);
    // A finished step cannot be undone by going back.
    setOption(QWizard::NoBackButtonOnLastPage);

    bool databasePageShown = false;
    for (VSetupWizardObject* object : objects) {
        if (!object)
            continue;
        VObject::connectByPass(this, object);
        for (VSetupWizardWidget* widget : object->widgets()) {
            // Two objects that each bring a database page and a report give three pages, not four;
            // the wizard does not call finish for the skipped one.
            if (isDatabasePage(widget)) {
                // One connection for the whole run: later steps reuse it.
                if (databasePageShown)
                    continue;
                databasePageShown = true;
            }
            VObject::connectByPass(this, widget);
            addPage(new WizardPage(object, widget));
            ++m_pageCount;
        }
    }
}

bool VSetupWizard::checkNewer(const QList<VSetupWizardObject*>& objects, QString* refusal)
{
    // Every schema is asked before the first page: no earlier step may write
    // when a later one is refused.
    QStringList texts;
    for (VSetupWizardObject* object : objects) {
        auto* step = qobject_cast<VSetupWizardDB*>(object);
        // Steps without a schema have nothing to refuse and are passed over.
        VSqlInit* schema = step ? step->schema() : nullptr;
        if (!schema)
            continue;
        QString text;
        const VSqlInit::Status status = schema->status(&text);
        // Every module of a database nobody may set up says the same.
        if ((status == VSqlInit::Newer || status == VSqlInit::Refused) && !texts.contains(text))
            texts.append(text);
    }
    if (refusal)
        *refusal = texts.join(QLatin1String("\n\n"));
    // A refusal with an empty text counts too, since the list then has an entry.
    return texts.isEmpty();
}

bool VSetupWizard::hasPages() const
{
    return m_pageCount > 0;
}

QList<QPair<int, QString>> VSetupWizard::messages() const
{
    return m_messages;
}

void VSetupWizard::errorByPass(const QString& text)
{
    addMessage(Vormak::Error, text);
}

void VSetupWizard::warningByPass(const QString& text)
{
    addMessage(Vormak::Warning, text);
}

void VSetupWizard::informationByPass(const QString& text)
{
    addMessage(Vormak::Information, text);
}

void VSetupWizard::addMessage(int type, const QString& text)
{
    m_messages.append(qMakePair(type, text));
    // Before the wizard starts there is no current page, and the message is only recorded.
    // WizardPage has no Q_OBJECT, hence dynamic_cast rather than qobject_cast.
    if (auto* page = dynamic_cast<WizardPage*>(currentPage()))
        page->addMessage(text);
}

bool VSetupWizard::validateCurrentPage()
{
    auto* page = dynamic_cast<WizardPage*>(currentPage());
    if (!page)
        return QWizard::validateCurrentPage();
    // Messages of the last try go first; those that arrive during finish land here, as this page
    // stays current until it returns.
    page->clearMessages();
    VSetupWizardObject* object = page->object();
    VSetupWizardWidget* widget = page->widget();
    // With its object or widget gone there is nothing left to finish, and the user may go on.
    if (!object || !widget)
        return true;
    return object->finish(widget);
}
