/*
 * Shows the loans of a medium in a table and changes their state through a column of buttons. The
 * constructor makes one button per row of sorvanite_loanstati and remembers the logged-in user;
 * setMedium then gives the table a new LoanModel for the medium and that user. A click in the
 * table decides which buttons are enabled, and a click on a button puts its state on the loan
 * clicked last. The model is asked to write the changes only in store.
 */
#include "editor/mediumloanwidget.h"

#include "editor/loanitem.h"
#include "editor/loanmodel.h"
#include "model/currentuser.h"

#include <vconnectionscope.h>
#include <vtableview.h>

#include <QBoxLayout>
#include <QPushButton>
#include <QSqlQuery>

namespace {
// Holds untranslated source strings; statiMap matches on the name and translates all three.
struct StateTexts
{
    const char* name;
    const char* action;
    const char* description;
};

// The context in each entry has to stay the class name, because the tr calls in statiMap look the
// texts up under it. Entries are found by name, so their order here does not decide which button
// sets which state.
const StateTexts States[] = {
    { QT_TRANSLATE_NOOP("MediumLoanWidget", "Loan Requested"), QT_TRANSLATE_NOOP("MediumLoanWidget", "Request Loan"),
      QT_TRANSLATE_NOOP("MediumLoanWidget", "The medium is requested for loaning") },
    { QT_TRANSLATE_NOOP("MediumLoanWidget", "Loan Denied"), QT_TRANSLATE_NOOP("MediumLoanWidget", "Denie Loan"),
      QT_TRANSLATE_NOOP("MediumLoanWidget", "The loan request was denied") },
    { QT_TRANSLATE_NOOP("MediumLoanWidget", "Loaned"), QT_TRANSLATE_NOOP("MediumLoanWidget", "Loan"),
      QT_TRANSLATE_NOOP("MediumLoanWidget", "The medium is loaned to the user") },
    { QT_TRANSLATE_NOOP("MediumLoanWidget", "Return Requested"), QT_TRANSLATE_NOOP("MediumLoanWidget", "Request Return"),
      QT_TRANSLATE_NOOP("MediumLoanWidget", "The owner requested the recipient, to give the medium back") },
    { QT_TRANSLATE_NOOP("MediumLoanWidget", "Returned"), QT_TRANSLATE_NOOP("MediumLoanWidget", "Returned"),
      QT_TRANSLATE_NOOP("MediumLoanWidget", "The medium was given back to owner") },
    { QT_TRANSLATE_NOOP("MediumLoanWidget", "Request Canceled"), QT_TRANSLATE_NOOP("MediumLoanWidget", "Cancel Request"),
      QT_TRANSLATE_NOOP("MediumLoanWidget", "The request was canceled") },
};
}

QStringList MediumLoanWidget::statiMap(const QString& name)
{
    for (const StateTexts& state : States) {
        if (name == QLatin1String(state.name))
            return { tr(state.name), tr(state.action), tr(state.description) };
    }
    return {};
}

MediumLoanWidget::MediumLoanWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
    QVBoxLayout* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout* row = new QHBoxLayout();
    outer->addLayout(row);
    m_view = new VTableView(this);
    m_view->setObjectName(QStringLiteral("loanView"));
    row->addWidget(m_view);
    connect(m_view, &QAbstractItemView::clicked, this, &MediumLoanWidget::selectionChanged);
    QVBoxLayout* buttons = new QVBoxLayout();
    row->addLayout(buttons);

    {
        // If the connection is not open, no button is made and m_loggedInUser stays 0, and
        // selectionChanged then enables nothing.
        VConnectionScope connection;
        if (connection.isOpen()) {
            QSqlQuery query(connection.db());
            // The order by id matters: selectionChanged and changeState turn a button's position
            // into a state number.
            query.exec(QStringLiteral("SELECT * FROM sorvanite_loanstati ORDER BY id"));
            while (query.next()) {
                const QString name = query.value(QStringLiteral("name")).toString();
                QStringList texts = statiMap(name);
                // A state without an entry in States still gets a button, captioned with its plain
                // name, so the positions of the later ones do not shift.
                if (texts.size() != 3)
                    texts = QStringList{ name, name, name };
                QPushButton* button = new QPushButton(texts.at(1), this);
                m_buttons.append(button);
                buttons->addWidget(button);
                connect(button, &QPushButton::clicked, this, &MediumLoanWidget::changeState);
                button->setToolTip(texts.at(2));
                button->setObjectName(QStringLiteral("status") + query.value(QStringLiteral("id")).toString());
            }
            m_loggedInUser = CurrentUser::id();
        }
    }
    buttons->addStretch();
}

void MediumLoanWidget::setMedium(Medium* medium)
{
    m_medium = medium;
    // The delegates of the previous model would pile up in the view.
    m_view->deleteDelegates();
    // The view lets go of the old model before it is deleted. On the first call m_model is null
    // and the delete does nothing.
    m_view->setModel(nullptr);
    delete m_model;

    m_model = new LoanModel(medium, m_loggedInUser, this);
    connect(m_model, &VAbstractItemModel::error, this, &VWidget::errorByPass);
    connect(m_model, &VAbstractItemModel::warning, this, &VWidget::warningByPass);
    connect(m_model, &VAbstractItemModel::information, this, &VWidget::informationByPass);
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { setModified(true); });

    m_view->setModel(m_model);
    m_model->addItemDelegates(m_view);
    m_model->hideAndResizeColumns(m_view);

    setEnabled(medium != nullptr);
    // Drops the index into the old model and leaves every button disabled until a loan is clicked.
    selectionChanged(QModelIndex());
    // Comes last, so that a dataChanged emitted during the setup above does not leave the page
    // modified.
    setModified(false);
}

void MediumLoanWidget::selectionChanged(const QModelIndex& index)
{
    m_current = index;
    for (QPushButton* button : qAsConst(m_buttons))
        button->setEnabled(false);
    const LoanItem* item = m_model ? m_model->loanItemFromIndex(index) : nullptr;
    // Button n sets state n: with a state row missing they would not match.
    if (m_buttons.size() < 6 || m_loggedInUser == 0 || !item)
        return;
    // States count from 1 and list positions from 0: a loan that may go to states 3 and 5 enables
    // the buttons at positions 2 and 4. Numbers beyond the buttons are skipped.
    for (unsigned int state : item->validStatis()) {
        if (state >= 1 && state <= unsigned(m_buttons.size()))
            m_buttons.at(int(state) - 1)->setEnabled(true);
    }
}

void MediumLoanWidget::changeState()
{
    // sender() is set only while a signal is being delivered, so a direct call of this slot
    // changes nothing.
    QPushButton* button = qobject_cast<QPushButton*>(sender());
    LoanItem* item = m_model ? m_model->loanItemFromIndex(m_current) : nullptr;
    if (!button || !item)
        return;
    // The third button has position 2 and so sets state 3.
    item->setStatus(unsigned(m_buttons.indexOf(button) + 1), false);
    setModified(true);
}

QString MediumLoanWidget::ownRowsName() const
{
    return tr("the loans");
}

bool MediumLoanWidget::store(bool)
{
    if (!m_model) {
        emit error(tr("Could not store loan changes. (No loan model)"));
        return false;
    }
    // On failure the modified flag stays set, so the changes still count as unsaved.
    const bool ok = m_model->store();
    if (ok)
        setModified(false);
    return ok;
}
