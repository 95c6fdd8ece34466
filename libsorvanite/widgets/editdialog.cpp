/*
 * Lets the user filter a list, pick a row and create or change entries in a details pane. The
 * object name, sourceModel and filterColumn must be set before setupUi(), which puts a sorting
 * filter between model and view. The view works with proxy indexes, while currentIndex is kept in
 * source terms; selectionChanged() does the mapping and resets pane and buttons. New or Edit opens
 * the pane, Save runs store(), and showStore() reloads the list afterwards. Messages without an
 * outside listener collect in unheard and appear in hintLabel.
 */
#include "widgets/editdialog.h"
#include <QSqlQueryModel>
#include <QSqlRecord>
#include "widgets/detailswidget.h"

#include "vconnectionscope.h"
#include "vobject.h"
#include "vpushbutton.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QVBoxLayout>

EditDialog::EditDialog(QWidget* parent, Qt::WindowFlags f)
    : VDialog(parent, f)
{
}

void EditDialog::setEditMode()
{
    editMode = true;
}

bool EditDialog::isValidIndex(const QModelIndex& index)
{
    return index.row() >= 0 && index.column() >= 0 && index.model();
}

QVariant EditDialog::selectedField(const QSqlQueryModel* model, const QString& field) const
{
    if (!model || !isValidIndex(currentIndex))
        return QVariant();
    return model->record(currentIndex.row()).value(field);
}

QString EditDialog::splitterKey() const
{
    return splitter ? splitter->objectName() : QString();
}

void EditDialog::setupUi(QAbstractItemView* newView, DetailsWidget* newDetails, QString preset)
{
    view = newView;
    details = newDetails;
    if (!view || !details)
        return;

    VObject::connectByPass(this, details);

    QVBoxLayout* mainLayout = new QVBoxLayout(this);
    splitter = new QSplitter(this);
    // This name doubles as the settings key of the splitter, so a dialog called EditRole stores
    // its state under EditRoleSplitter. Renaming the dialog loses the stored state.
    splitter->setObjectName(objectName() + QLatin1String("Splitter"));
    mainLayout->addWidget(splitter);

    QWidget* listSide = new QWidget(splitter);
    QVBoxLayout* listLayout = new QVBoxLayout(listSide);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLabel = new QLabel(listCaption, listSide);
    listLabel->setObjectName(QStringLiteral("listLabel"));
    listLayout->addWidget(listLabel);
    QHBoxLayout* filterLayout = new QHBoxLayout();
    filterLabel = new QLabel(tr("Filter:"), listSide);
    filterLabel->setObjectName(QStringLiteral("filterLabel"));
    filterEdit = new QLineEdit(listSide);
    filterEdit->setObjectName(QStringLiteral("filterEdit"));
    filterLabel->setBuddy(filterEdit);
    filterLayout->addWidget(filterLabel);
    filterLayout->addWidget(filterEdit);
    listLayout->addLayout(filterLayout);
    view->setParent(listSide);
    listLayout->addWidget(view);
    splitter->addWidget(listSide);
    connect(filterEdit, &QLineEdit::textChanged, this, &EditDialog::filter);
    connect(view, &QAbstractItemView::clicked, this, &EditDialog::selectionChanged);

    QHBoxLayout* bottomLayout = new QHBoxLayout();
    helpButton = new VPushButton(tr("&Help"), this);
    helpButton->setObjectName(QStringLiteral("helpButton"));
    setHelp(QStringLiteral("keyword:Edit Dialog"), helpButton);
    okButton = new VPushButton(tr("Ok"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    cancelButton = new VPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    bottomLayout->addWidget(helpButton);
    bottomLayout->addStretch();
    bottomLayout->addWidget(okButton);
    bottomLayout->addWidget(cancelButton);
    hintLabel = new QLabel(this);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setWordWrap(true);
    hintLabel->setTextFormat(Qt::PlainText);
    hintLabel->hide();
    mainLayout->addWidget(hintLabel);
    // A picker opened while a medium is stored has nobody to pass its
    // messages on: then the dialog shows them itself.
    connect(this, &VDialog::error, this, [this](const QString& text) { keepUnheard(text, SIGNAL(error(QString))); });
    connect(this, &VDialog::warning, this, [this](const QString& text) { keepUnheard(text, SIGNAL(warning(QString))); });
    connect(this, &VDialog::information, this,
            [this](const QString& text) { keepUnheard(text, SIGNAL(information(QString))); });
    mainLayout->addLayout(bottomLayout);
    connect(okButton, &QAbstractButton::clicked, this, &EditDialog::finish);
    connect(cancelButton, &QAbstractButton::clicked, this, &EditDialog::cancel);

    QWidget* detailsSide = new QWidget(splitter);
    QVBoxLayout* detailsLayout = new QVBoxLayout(detailsSide);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLabel = new QLabel(tr("Details"), detailsSide);
    detailsLabel->setObjectName(QStringLiteral("detailsLabel"));
    detailsLayout->addWidget(detailsLabel);
    details->setParent(detailsSide);
    detailsLayout->addWidget(details);
    QHBoxLayout* buttonLayout = new QHBoxLayout();
    newButton = new VPushButton(tr("New"), detailsSide);
    newButton->setObjectName(QStringLiteral("newButton"));
    editButton = new VPushButton(tr("Edit"), detailsSide);
    editButton->setObjectName(QStringLiteral("editButton"));
    saveButton = new VPushButton(tr("Save"), detailsSide);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    buttonLayout->addStretch();
    buttonLayout->addWidget(newButton);
    buttonLayout->addWidget(editButton);
    buttonLayout->addWidget(saveButton);
    detailsLayout->addLayout(buttonLayout);
    splitter->addWidget(detailsSide);
    connect(newButton, &QAbstractButton::clicked, this, &EditDialog::addNew);
    connect(editButton, &QAbstractButton::clicked, this, &EditDialog::editSelected);
    // Each Save says anew what became of it.
    connect(saveButton, &QAbstractButton::clicked, this, [this]() { unheard.clear(); });
    // Connected after the clearing lambda, and Qt runs slots in the order of connection; messages
    // from store() would otherwise be wiped at once.
    connect(saveButton, &QAbstractButton::clicked, this, &EditDialog::store);
    details->setEnabled(false, QString());

    QSettings settings;
    settings.beginGroup(QStringLiteral("geometries"));
    // Both sides must be in the splitter by now, or the stored sizes have nothing to apply to. On
    // a first run the value is empty and the default sizes stay.
    splitter->restoreState(settings.value(splitterKey()).toByteArray());
    settings.endGroup();

    if (filterColumn < 0 || !sourceModel || filterColumn >= sourceModel->columnCount())
        filterEdit->setEnabled(false);

    proxyModel = new QSortFilterProxyModel(this);
    proxyModel->setDynamicSortFilter(true);
    proxyModel->setSourceModel(sourceModel);
    proxyModel->setFilterKeyColumn(filterColumn);
    proxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxyModel->sort(filterColumn, Qt::AscendingOrder);
    view->setModel(proxyModel);

    // Needs the proxy model, since selectionChanged() does nothing without it; it brings buttons
    // and pane into the state for no selection.
    selectionChanged(QModelIndex());
    if (!preset.isEmpty())
        filter(preset);

    // Each call places its second widget right after the first, so the chain has to be built from
    // front to back.
    setTabOrder(filterEdit, view);
    setTabOrder(view, details);
    setTabOrder(details, newButton);
    setTabOrder(newButton, editButton);
    setTabOrder(editButton, saveButton);
    setTabOrder(saveButton, helpButton);
    setTabOrder(helpButton, okButton);
    setTabOrder(okButton, cancelButton);
    filterEdit->setFocus(Qt::OtherFocusReason);
}

void EditDialog::selectionChanged(QModelIndex index)
{
    if (!proxyModel || !view || !details)
        return;
    // The index comes from the view and so belongs to the proxy; an invalid one clears
    // currentIndex.
    currentIndex = proxyModel->mapToSource(index);
    view->setCurrentIndex(index);
    if (hintLabel)
        hintLabel->hide();
    unheard.clear();
    editButton->setEnabled(false);
    saveButton->setEnabled(false);
    // Comes before setItem(), because this call also empties the fields. Save stays off until New
    // or Edit is pressed.
    details->setEnabled(false, QString());
    if (isValidIndex(currentIndex)) {
        editButton->setEnabled(true);
        details->setItem(currentIndex);
    }
}

void EditDialog::filter(QString string)
{
    if (!proxyModel)
        return;
    selectionChanged(QModelIndex());
    if (filterEdit->text() != string) {
        // Already handling this text; no second round through textChanged.
        const QSignalBlocker blocker(filterEdit);
        filterEdit->setText(string);
    }
    // Escaping makes the text match literally anywhere in the column: C++ finds C++ and is not
    // read as a pattern. An empty text shows all rows.
    proxyModel->setFilterRegularExpression(
        QRegularExpression(QRegularExpression::escape(string), QRegularExpression::CaseInsensitiveOption));
    if (proxyModel->rowCount() == 1) {
        const QModelIndex only = proxyModel->index(0, filterColumn);
        view->setCurrentIndex(only);
        selectionChanged(only);
    }
}

void EditDialog::addNew()
{
    if (!proxyModel)
        return;
    selectionChanged(QModelIndex());
    // setItem() goes first here, because it may empty the pane and so erase the name that
    // setEnabled() puts in from the filter text. Someone who filtered for Jazz in vain finds Jazz
    // already typed in.
    details->setItem(QModelIndex());
    details->setEnabled(true, filterEdit->text());
    saveButton->setEnabled(true);
}

void EditDialog::editSelected()
{
    if (!proxyModel)
        return;
    // The other way round from addNew(): setEnabled() empties the fields, so the row has to be
    // loaded after it.
    details->setEnabled(true, QString());
    details->setItem(currentIndex);
    saveButton->setEnabled(true);
}

void EditDialog::finish()
{
    if (editMode || isValidIndex(currentIndex)) {
        accept();
        return;
    }
    // An entry typed but not saved is no row to pick yet; it stays as typed.
    const bool unsaved = saveButton && saveButton->isEnabled() && okButton && cancelButton;
    // The labels are taken from the buttons, so the text keeps matching them in any language.
    const QString text = unsaved ? tr("The new entry is not saved yet. Press %1 to save it, then %2, or press %3 to abort.")
                                       .arg(saveButton->text(), okButton->text(), cancelButton->text())
                                 : noSelectionText;
    emit error(text);
}

void EditDialog::keepUnheard(const QString& text, const char* signal)
{
    // The dialog's own connection is one receiver.
    if (!hintLabel || receivers(signal) > 1)
        return;
    if (!unheard.contains(text))
        unheard << text;
    showUnheard();
}

void EditDialog::showUnheard()
{
    if (!hintLabel || unheard.isEmpty())
        return;
    hintLabel->setText(unheard.join(QLatin1Char('\n')));
    hintLabel->show();
}

void EditDialog::cancel()
{
    // With the selection gone, selectedField() returns an invalid value after a cancelled dialog.
    selectionChanged(QModelIndex());
    reject();
}

void EditDialog::postStore(QString name)
{
    filter(name);
    if (proxyModel && proxyModel->rowCount() == 1)
        selectionChanged(proxyModel->index(0, filterColumn));
}

void EditDialog::showStore(const CatalogueEntry& entry, CatalogueEntry::Outcome outcome, QSqlQueryModel* model)
{
    // After a failure the list, the pane and the typed text stay as they are, so the user can
    // correct the entry and save again.
    if (outcome == CatalogueEntry::Failed)
        return;
    // Showing the stored row must not take away what the Save was told.
    const QStringList told = unheard;
    reloadList(model, entry.id());
    if (outcome == CatalogueEntry::Stored)
        postStore(entry.stored(QStringLiteral("name")).toString());
    // postStore() runs through selectionChanged(), which empties unheard and hides the label, so
    // both are restored here.
    unheard = told;
    showUnheard();
}

void EditDialog::beginEditing(CatalogueEntry& entry, const QSqlQueryModel* model, const QList<RowField>& shown) const
{
    // New leaves currentIndex invalid and Edit needs a valid one, so this test tells a change from
    // a new entry. The model must be the source model, as the row number is used directly.
    if (model && isValidIndex(currentIndex))
        entry.edit(model->record(currentIndex.row()), shown);
    else
        entry.editNew();
}

void EditDialog::reloadList(QSqlQueryModel* model, unsigned int id)
{
    if (!model)
        return;
    {
        VConnectionScope connection;
        if (connection.isOpen())
            model->setQuery(model->query().lastQuery(), connection.db());
    }
    // The new query invalidates the old index. An id of 0 means no row to find, and the loop is
    // not entered.
    currentIndex = QModelIndex();
    for (int row = 0; id != 0; ++row) {
        // The SQL model may load its rows in portions. If 255 rows are loaded and the entry sits
        // in row 300, more are fetched when row reaches 255; searching the loaded rows alone would
        // miss it.
        while (row >= model->rowCount() && model->canFetchMore())
            model->fetchMore();
        if (row >= model->rowCount())
            break;
        if (model->record(row).value(QStringLiteral("id")).toUInt() == id) {
            // A filter column of -1 would give an invalid index, so column 0 stands in for it.
            currentIndex = model->index(row, qMax(filterColumn, 0));
            break;
        }
    }
    // If the filter hides the row, the mapped index is invalid and the view shows no current row,
    // while currentIndex still points to the entry.
    if (view && proxyModel)
        view->setCurrentIndex(proxyModel->mapFromSource(currentIndex));
}

void EditDialog::closeAndReleaseModels()
{
    close();
    // The source model is only forgotten here, not deleted. With proxyModel null, selecting,
    // filtering, New and Edit do nothing from then on.
    delete proxyModel;
    proxyModel = nullptr;
    sourceModel = nullptr;
}

void EditDialog::closeEvent(QCloseEvent* event)
{
    if (splitter) {
        QSettings settings;
        settings.beginGroup(QStringLiteral("geometries"));
        settings.setValue(splitterKey(), QVariant(splitter->saveState()));
        settings.endGroup();
    }
    VDialog::closeEvent(event);
}
