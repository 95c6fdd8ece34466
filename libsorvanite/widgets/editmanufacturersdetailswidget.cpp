/*
 * Shows one manufacturer in the form, saves it through m_entry and can fill the form from a server
 * lookup by name. setItem() and setEnabled() both go through clear(), which starts a new entry and
 * raises shownSerial. loadData() stamps that number on its request, and loadDataRequestFinished()
 * drops an answer whose stamp no longer matches. The lookup signals are connected only in the
 * constructor, and only if the exchange is allowed by then.
 */
#include "widgets/editmanufacturersdetailswidget.h"
#include "min/manufacturer.h"
#include "min/manufacturermodel.h"
#include "model/sqlsupport_p.h"

#include <QCompleter>
#include <QInputDialog>
#include <QMap>
#include <QMessageBox>
#include <QMovie>
#include <QSettings>
#include <QSqlError>
#include <QSqlQueryModel>

#include <algorithm>

namespace {

// Whether this key exists decides if the question is asked; a stored "no" counts as an answer too.
const char* const consentKey = "sendMINRanges";

}

EditManufacturersDetailsWidget::EditManufacturersDetailsWidget(QSqlQueryModel* model, QWidget* parent,
                                                               Qt::WindowFlags f)
    : DetailsWidget(parent, f)
{
    setupUi(this);

    sendMINRanges = false;
    QSettings settings;
    if (!settings.contains(QLatin1String(consentKey)))
        showSendMINRangesMessage();
    else
        sendMINRanges = ManufacturerModel::exchangeAllowed();

    // Decided once per pane: without consent the lookup controls stay hidden and no signal leads
    // to loadData().
    if (!sendMINRanges) {
        loadDataLabel->hide();
        loadDataButton->hide();
    } else {
        // A label does not own its movie, so the movie gets the label as parent to be freed with
        // it.
        loadDataLabel->setMovie(new QMovie(QStringLiteral(":/icons/load.gif"), QByteArray(), loadDataLabel));
        loadDataLabel->hide();
        loadDataButton->setIcon(QStringLiteral("view-refresh"), QStringLiteral(":/icons/reload.png"));
        connect(nameEdit, &QLineEdit::editingFinished, this, &EditManufacturersDetailsWidget::autoLoadData);
        connect(loadDataButton, &QAbstractButton::clicked, this, &EditManufacturersDetailsWidget::loadData);
    }

    listModel = model;
    connect(websiteEdit, &QLineEdit::editingFinished, this, &EditManufacturersDetailsWidget::websiteFinished);

    VConnectionScope connection;
    // Without a connection the two edits simply offer no completion.
    if (connection.isOpen()) {
        const struct {
            QLineEdit* edit;
            const char* statement;
        } completions[] = {
            { cityEdit, "SELECT city FROM sorvanite_manufacturers GROUP BY city" },
            { countryEdit, "SELECT country FROM sorvanite_manufacturers GROUP BY country" },
        };
        for (const auto& completion : completions) {
            auto* values = new QSqlQueryModel(this);
            values->setQuery(QLatin1String(completion.statement), connection.db());
            // A failed query costs only its own edit the completer; the unused model stays a child
            // of the pane.
            if (values->lastError().isValid())
                continue;
            auto* completer = new QCompleter(values, this);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
            completion.edit->setCompleter(completer);
        }
    }
}

EditManufacturersDetailsWidget::~EditManufacturersDetailsWidget()
{
    // The prefix model is created without a parent, so it has to be deleted here, while prefixView
    // still exists; child widgets go later, in the base destructor.
    setPrefixModel(nullptr, QModelIndex());
}

QString EditManufacturersDetailsWidget::name() const
{
    return nameEdit->text();
}

bool EditManufacturersDetailsWidget::isNewManufacturer() const
{
    return m_entry.id() == 0;
}

QList<RowField> EditManufacturersDetailsWidget::fields() const
{
    // setItem() passes this list as the shown state and storeEntry() as the values to write, so
    // both use the same conversions. A new column needs an entry here as well as a line in
    // setItem() and in clear().
    return { CatalogueEntry::field(QStringLiteral("name"), boundText(nameEdit->text()), nameLabel),
             CatalogueEntry::field(QStringLiteral("street"), boundText(streetEdit->text()), streetLabel),
             CatalogueEntry::field(QStringLiteral("number"), boundText(numberEdit->text()), numberLabel),
             CatalogueEntry::field(QStringLiteral("city"), boundText(cityEdit->text()), cityLabel),
             CatalogueEntry::field(QStringLiteral("postalCode"), boundText(postalCodeEdit->text()), postalCodeLabel),
             CatalogueEntry::field(QStringLiteral("postOfficeBox"), postOfficeBoxEdit->value(), postOfficeBoxLabel),
             CatalogueEntry::field(QStringLiteral("country"), boundText(countryEdit->text()), countryLabel),
             CatalogueEntry::field(QStringLiteral("website"), boundText(websiteEdit->text()), websiteLabel),
             CatalogueEntry::field(QStringLiteral("email"), boundText(emailEdit->text()), emailLabel),
             CatalogueEntry::field(QStringLiteral("phone"), boundText(phoneEdit->text()), phoneLabel),
             CatalogueEntry::field(QStringLiteral("fax"), boundText(faxEdit->text()), faxLabel) };
}

void EditManufacturersDetailsWidget::showSendMINRangesMessage()
{
    QSettings settings;
    if (settings.contains(QLatin1String(consentKey)))
        return;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Send and load MIN ranges"),
        tr("To recieve data of manufacturers stored at our central database at %1, you must enable the sending "
           "and recieving of manufacturer data. The data is submitted anonymously to our server and contains only "
           "the details of manufacturers and their calculated prefix.\n You can change revoke your approval at the "
           "settings dialog at any time.\nDo you want to recieve and send the descriped data?")
            .arg(ManufacturerModel::serverBase()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Anything but Yes, including closing the box with Escape, counts as a refusal and is stored,
    // so the question does not come back.
    sendMINRanges = answer == QMessageBox::Yes;
    settings.setValue(QLatin1String(consentKey), sendMINRanges);
}

void EditManufacturersDetailsWidget::setEnabled(bool show, QString defaultString)
{
    // Clearing comes first because it would wipe the preset name. It also detaches the pane from
    // its row, so a row has to be shown with setItem() after this call, not before.
    clear();
    if (!defaultString.isEmpty())
        nameEdit->setText(defaultString);
    // The qualified name is needed: a plain setEnabled(show) would call this override again
    // without end.
    QWidget::setEnabled(show);
    nameEdit->setFocus(Qt::OtherFocusReason);
}

void EditManufacturersDetailsWidget::clear()
{
    // Makes running lookups stale: one started at serial 4 is ignored once another row has been
    // selected and the serial is 5.
    ++shownSerial;
    for (QLineEdit* edit : { nameEdit, streetEdit, numberEdit, postalCodeEdit, cityEdit, countryEdit, websiteEdit,
                             emailEdit, phoneEdit, faxEdit })
        edit->clear();
    postOfficeBoxEdit->setValue(0);
    setPrefixModel(nullptr, QModelIndex());
    // The entry lets go of its row, so a Save that follows adds a manufacturer instead of
    // overwriting the one shown before.
    m_entry.editNew();
}

void EditManufacturersDetailsWidget::setPrefixModel(ManufacturerModel* model, const QModelIndex& root)
{
    // Both are fetched before setModel(), which replaces them in the view.
    QAbstractItemModel* old = prefixView->model();
    QItemSelectionModel* oldSelection = prefixView->selectionModel();
    // Passing the current model again only moves the root; deleting it here would leave the view
    // with a dangling model.
    if (old != model) {
        prefixView->setModel(model);
        // The view makes a selection model per model and keeps the old ones.
        delete oldSelection;
        // The old model is deleted only after the view has left it. On the first call there is
        // none, and deleting null does nothing.
        delete qobject_cast<ManufacturerModel*>(old);
    }
    if (model)
        prefixView->setRootIndex(root);
}

void EditManufacturersDetailsWidget::setItem(QModelIndex index)
{
    if (!listModel)
        return;
    // Runs before the index is checked, so an invalid index leaves an empty pane with a new entry.
    clear();
    if (index.row() < 0 || index.column() < 0 || !index.model())
        return;
    // Only the row number of index is used, on the list model itself. An index of a sorting or
    // filtering proxy would therefore pick the wrong record.
    const QSqlRecord record = listModel->record(index.row());
    nameEdit->setText(record.value(QStringLiteral("name")).toString());
    streetEdit->setText(record.value(QStringLiteral("street")).toString());
    numberEdit->setText(record.value(QStringLiteral("number")).toString());
    cityEdit->setText(record.value(QStringLiteral("city")).toString());
    postalCodeEdit->setText(record.value(QStringLiteral("postalCode")).toString());
    postOfficeBoxEdit->setValue(record.value(QStringLiteral("postOfficeBox")).toInt());
    countryEdit->setText(record.value(QStringLiteral("country")).toString());
    websiteEdit->setText(record.value(QStringLiteral("website")).toString());
    emailEdit->setText(record.value(QStringLiteral("email")).toString());
    phoneEdit->setText(record.value(QStringLiteral("phone")).toString());
    faxEdit->setText(record.value(QStringLiteral("fax")).toString());
    // Comes after the edits are filled, since fields() reads them: the entry starts from what the
    // pane shows, not from the raw record. A post office box of -1, for example, is shown as 0 by
    // the spin box and is passed on as 0.
    m_entry.edit(record, fields());

    auto* prefixes = new ManufacturerModel(nullptr);
    auto* manufacturer = new Manufacturer;
    manufacturer->loadFromDatabase(record.value(QStringLiteral("id")).toUInt());
    prefixes->setRootItem(manufacturer);
    // The index can only be asked for once the item is the model's root. The view then shows the
    // prefixes below it, and the model belongs to the pane.
    setPrefixModel(prefixes, prefixes->indexFromItem(manufacturer));
}

bool EditManufacturersDetailsWidget::store()
{
    // A save refused because of another user's change and a failed one both give false; callers
    // that must tell them apart use storeEntry().
    return storeEntry() == CatalogueEntry::Stored;
}

CatalogueEntry::Outcome EditManufacturersDetailsWidget::storeEntry()
{
    const QString name = nameEdit->text();
    // Refused before the entry is touched, so the input stays for another try.
    if (name.isEmpty()) {
        emit error(tr("An empty name is not allowed!"));
        return CatalogueEntry::Failed;
    }
    CatalogueEntry::Save save;
    save.name = name;
    save.fields = fields();
    save.failed = [name](const QString& serverText) {
        // The two-argument arg() fills both places in one pass, so a name that itself contains
        // "%2" is shown as typed and not replaced by the error text.
        return tr("Could not insert or update manufacturer %1\nError: %2").arg(name, serverText);
    };
    save.connectFailedText = tr("Could not connect to database");
    save.report = [this](const QString& message) { emit error(message); };
    save.inform = [this](const QString& message) { emit information(message); };
    return m_entry.store(save);
}

void EditManufacturersDetailsWidget::websiteFinished()
{
    // Setting the text from code does not emit editingFinished, so this does not trigger itself.
    websiteEdit->setText(Manufacturer::prepareWebsite(websiteEdit->text()));
}

void EditManufacturersDetailsWidget::autoLoadData()
{
    // A row that is already stored is looked up only through the button, so leaving its name edit
    // does not overwrite its data.
    if (isNewManufacturer())
        loadData();
}

void EditManufacturersDetailsWidget::loadData()
{
    if (!sendMINRanges)
        return;
    // The key can have disappeared from the settings since the pane was built; the question is
    // then asked again, and a refusal ends the lookup here.
    if (!QSettings().contains(QLatin1String(consentKey))) {
        showSendMINRangesMessage();
        if (!sendMINRanges)
            return;
    }

    if (QMovie* movie = loadDataLabel->movie()) {
        // The size is read before the button is hidden, so the animation fills the place the
        // button had.
        movie->setScaledSize(loadDataButton->size());
        movie->start();
    }
    loadDataButton->hide();
    loadDataLabel->show();

    // The request is a small tree: "manuserver" at the top, "getmanufacturersbyname" below it, and
    // the name on that.
    auto* request = new ManufacturerModel(this);
    auto* root = new ManufacturerModelRootItem(QStringLiteral("manuserver"));
    request->setRootItem(root);
    auto* byName = new ManufacturerModelRootItem(QStringLiteral("getmanufacturersbyname"));
    root->addChild(root->rowCount(), byName);
    // At most 120 characters are sent; a name of 130 loses its last 10.
    byName->setName(nameEdit->text().left(120));

    // Travels with the request, so that the answer can be compared with what the pane shows by
    // then.
    request->setProperty("shownSerial", shownSerial);
    if (request->isValidXML()) {
        connect(request, &ManufacturerModel::sendFinished, this,
                &EditManufacturersDetailsWidget::loadDataRequestFinished);
        // Where no answer is to be expected, the request is deleted and the button restored right
        // here; otherwise loadDataRequestFinished() does both.
        if (!request->send()) {
            delete request;
            loadDataCleanup();
        }
    } else {
        delete request;
        loadDataCleanup();
    }
}

void EditManufacturersDetailsWidget::loadDataCleanup()
{
    if (QMovie* movie = loadDataLabel->movie())
        movie->stop();
    loadDataButton->show();
    loadDataLabel->hide();
}

void EditManufacturersDetailsWidget::loadDataRequestFinished(ManufacturerModel* resultModel)
{
    QObject* request = sender();
    // Deleted later because the request is still emitting the signal that called this slot.
    if (request)
        request->deleteLater();
    if (!resultModel) {
        loadDataCleanup();
        return;
    }
    // The pane was cleared or shows another row by now, so its edits stay untouched.
    if (request && request->property("shownSerial").toULongLong() != shownSerial) {
        delete resultModel;
        loadDataCleanup();
        return;
    }
    ManufacturerModelRootItem* response = resultModel->response();
    // No match is not reported to the user; the button just comes back.
    if (!resultModel->result() || !response || response->rowCount() == 0) {
        delete resultModel;
        loadDataCleanup();
        return;
    }

    Manufacturer* chosen = ManufacturerModel::chooseManufacturer(response, this, tr("Found more than one manufacturer."),
                                                                 tr("Choose:"));
    // Nothing was chosen, so the edits and the prefixes shown stay as they are.
    if (!chosen) {
        loadDataCleanup();
        delete resultModel;
        return;
    }

    const bool replace = overloadDataEdit->isChecked();
    // With replace on, an empty value from the server also empties the edit; with it off, a street
    // already typed is kept and only empty edits are filled.
    auto takeText = [replace](QLineEdit* edit, const QString& value) {
        if (replace || edit->text().isEmpty())
            edit->setText(value);
    };
    auto takeNumber = [replace](QSpinBox* edit, unsigned int value) {
        if (replace || edit->text().isEmpty())
            edit->setValue(static_cast<int>(value));
    };
    // Only the edits change. m_entry is left alone, so the loaded data reaches the database with
    // the next Save and not before.
    takeText(nameEdit, chosen->name());
    takeText(streetEdit, chosen->street());
    takeText(numberEdit, chosen->number());
    takeText(postalCodeEdit, chosen->zip());
    takeText(cityEdit, chosen->city());
    takeNumber(postOfficeBoxEdit, chosen->postOfficeBox());
    takeText(countryEdit, chosen->country());
    takeText(websiteEdit, chosen->website().toString());
    takeText(emailEdit, chosen->email());
    takeText(phoneEdit, chosen->phone());
    takeText(faxEdit, chosen->fax());

    // Ownership of resultModel passes on here, which is why this path, unlike the early returns,
    // does not delete it.
    setPrefixModel(resultModel, resultModel->indexFromItem(chosen));
    loadDataCleanup();
}
