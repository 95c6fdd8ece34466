/*
 * Builds the form for the shop's general options and moves its values between the editors and
 * QSettings, under the group that AmazonIdentity names. The constructor creates the editors with
 * their ranges and choices first and calls loadSettings last, because loading selects entries by
 * text and relies on the ranges. saveSettings writes the same keys back, and state() lets the
 * set-up step ask for the chosen country before it saves.
 */
#include "amazongeneralsettings.h"
#include "amazonidentity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSettings>
#include <QSpinBox>
#include <QStringList>

namespace {

const int defaultMaxPages = 10;

// Returns the editor in its own type, so that it can be created, placed and stored in one
// statement. The layout must already belong to a widget, which becomes the label's parent.
template <class Editor>
Editor* addRow(QGridLayout* layout, int row, const QString& label, Editor* editor, const QString& objectName)
{
    auto* text = new QLabel(label, layout->parentWidget());
    text->setBuddy(editor);
    editor->setObjectName(objectName);
    layout->addWidget(text, row, 0);
    layout->addWidget(editor, row, 1);
    return editor;
}

}

AmazonGeneralSettings::AmazonGeneralSettings(VSetupWizardObject* group, QWidget* parent, Qt::WindowFlags f)
    : VSetupWizardWidget(group, parent, f)
{
    setName(tr("General"));
    // The numbers 0 and 1 are what the settings store, so a stored choice does not depend on the
    // language of the texts.
    m_buyingModes.insert(0, tr("Only from amazon (Only new Items)"));
    m_buyingModes.insert(1, tr("All Merchants (New and used Items)"));

    m_layout = new QGridLayout(this);
    m_tokenEdit = addRow(m_layout, 0, tr("AWS Access Key:"), new QLineEdit(this), QStringLiteral("tokenEdit"));
    m_secretEdit = addRow(m_layout, 1, tr("AWS Secret:"), new QLineEdit(this), QStringLiteral("secretEdit"));
    m_secretEdit->setEchoMode(QLineEdit::Password);
    m_localeEdit = addRow(m_layout, 2, tr("State:"), new QComboBox(this), QStringLiteral("localeEdit"));
    m_maxPagesEdit = addRow(m_layout, 3, tr("Max. Pages per Search:\n(10 Items per Page)"), new QSpinBox(this),
                            QStringLiteral("maxPagesEdit"));
    // Has to come before loadSettings: a spin box starts with 0 to 99 and would cut a stored 250
    // down to 99.
    m_maxPagesEdit->setRange(1, 400);
    m_maxPagesEdit->setSingleStep(10);
    m_showLogsEdit = addRow(m_layout, 4, tr("Show Logs:"), new QCheckBox(this), QStringLiteral("showLogsEdit"));
    m_buyingModeEdit = addRow(m_layout, 5, tr("Buying mode:"), new QComboBox(this), QStringLiteral("buyingModeEdit"));
    m_ratingEdit = addRow(m_layout, 6, tr("Min. Feedback Rating:"), new QDoubleSpinBox(this),
                          QStringLiteral("ratingEdit"));
    m_ratingEdit->setRange(0.0, 5.0);
    m_ratingEdit->setSingleStep(0.1);
    m_layout->setRowStretch(m_layout->rowCount() - 1, 20);

    // QMap keeps its keys in ascending order, so do the boxes.
    m_localeEdit->addItems(AmazonIdentity::locales().keys());
    m_buyingModeEdit->addItems(m_buyingModes.values());

    loadSettings();
}

QString AmazonGeneralSettings::defaultState()
{
    // The country names the shop better than the language: en_US is "US",
    // not "EN". The shop calls Great Britain "UK".
    const QString name = QLocale().name();
    // "de_DE" gives "DE"; a name without an underscore, such as "C", gives an empty country.
    QString country = name.section(QLatin1Char('_'), 1, 1).toUpper();
    if (country == QLatin1String("GB"))
        country = QStringLiteral("UK");
    const QStringList states = AmazonIdentity::locales().keys();
    if (!country.isEmpty() && states.contains(country))
        return country;
    // A country that is no key falls back on the language: de_AT gives "AT", which is not in the
    // table, and so "DE".
    return name.left(2).toUpper();
}

QString AmazonGeneralSettings::state() const
{
    return m_localeEdit->currentText();
}

void AmazonGeneralSettings::loadSettings()
{
    QSettings settings;
    settings.beginGroup(AmazonIdentity::group());
    m_tokenEdit->setText(settings.value(QStringLiteral("token")).toString());
    m_secretEdit->setText(settings.value(QStringLiteral("secret")).toString());

    const QString locale = settings.value(QStringLiteral("locale"), defaultState()).toString();
    // A text that is no entry gives -1 and leaves the box without a selection, so state() is
    // empty. An en_NZ locale ends here with "EN".
    m_localeEdit->setCurrentIndex(m_localeEdit->findText(locale, Qt::MatchExactly | Qt::MatchCaseSensitive));

    const int maxPages = settings.value(QStringLiteral("maxPages")).toInt();
    // A missing or unreadable value reads as 0 and so becomes 10, like a negative one; a value
    // above 400 is held at 400 by the box.
    m_maxPagesEdit->setValue(maxPages < 1 ? defaultMaxPages : maxPages);

    m_showLogsEdit->setChecked(settings.value(QStringLiteral("showLogs"), false).toBool());

    // A stored number other than 0 or 1 gives an empty text, and the box then has no selection.
    const QString mode = m_buyingModes.value(settings.value(QStringLiteral("buyingMode"), 0).toInt());
    m_buyingModeEdit->setCurrentIndex(m_buyingModeEdit->findText(mode, Qt::MatchExactly | Qt::MatchCaseSensitive));

    // The box rounds to its default two decimals, which removes the error of the float: a stored
    // 4.7 is shown and saved as 4.7.
    m_ratingEdit->setValue(settings.value(QStringLiteral("minFeedbackRating"), 4.5).toFloat());
    settings.endGroup();
}

// Leaves the error text alone and returns true in every case, so a check of the input has to
// happen before the call, as the set-up step does for the State.
bool AmazonGeneralSettings::saveSettings(QString&)
{
    QSettings settings;
    settings.beginGroup(AmazonIdentity::group());
    settings.setValue(QStringLiteral("token"), m_tokenEdit->text());
    settings.setValue(QStringLiteral("secret"), m_secretEdit->text());
    // An empty State is stored too, and since the key then exists, defaultState() no longer
    // applies at the next load.
    settings.setValue(QStringLiteral("locale"), m_localeEdit->currentText());
    settings.setValue(QStringLiteral("maxPages"), m_maxPagesEdit->value());
    settings.setValue(QStringLiteral("showLogs"), m_showLogsEdit->isChecked());
    // A box without a selection matches no text and is stored as 0.
    settings.setValue(QStringLiteral("buyingMode"), m_buyingModes.key(m_buyingModeEdit->currentText(), 0));
    settings.setValue(QStringLiteral("minFeedbackRating"), m_ratingEdit->value());
    settings.endGroup();
    return true;
}
