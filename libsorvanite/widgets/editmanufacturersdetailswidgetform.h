/*
 * Creates the widgets of the manufacturer pane and arranges them on two tabs. The pointers are
 * null until setupUi() has run, so it has to come before any other use of the form. It ends with
 * retranslateUi(), which sets the visible texts and can be called again on its own when the
 * language changes. The widgets belong to their Qt parents, so the class deletes nothing itself.
 */
#ifndef EDITMANUFACTURERSDETAILSWIDGETFORM_H
#define EDITMANUFACTURERSDETAILSWIDGETFORM_H

#include "vpushbutton.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

// Form of the manufacturer pane: the address on "Basics", the MIN prefixes
// on "Prefixes".
class Ui_EditManufacturersDetailsWidget
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    QTabWidget* tabWidget = nullptr;
    QWidget* tab = nullptr;
    // Grid of the first tab, four columns wide: labels in column 0, edits from column 1 on, with
    // the lookup controls in row 1.
    QGridLayout* gridLayout_2 = nullptr;
    QLabel* nameLabel = nullptr;
    QLineEdit* nameEdit = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    // Read when the answer of a lookup arrives, not when the lookup starts, so it can still be
    // changed in between.
    QCheckBox* overloadDataEdit = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    // Takes turns with loadDataLabel: the button is hidden while a lookup runs, and both are
    // hidden without consent.
    VPushButton* loadDataButton = nullptr;
    QLabel* loadDataLabel = nullptr;
    QLabel* streetLabel = nullptr;
    QLineEdit* streetEdit = nullptr;
    QLabel* numberLabel = nullptr;
    // Free text, so a house number such as "12a" is possible.
    QLineEdit* numberEdit = nullptr;
    QLabel* postalCodeLabel = nullptr;
    QLineEdit* postalCodeEdit = nullptr;
    QLabel* cityLabel = nullptr;
    QLineEdit* cityEdit = nullptr;
    QLabel* postOfficeBoxLabel = nullptr;
    // Holds a number, unlike the other fields; 0 is the value of a cleared pane.
    QSpinBox* postOfficeBoxEdit = nullptr;
    QLabel* countryLabel = nullptr;
    QLineEdit* countryEdit = nullptr;
    QLabel* websiteLabel = nullptr;
    QLineEdit* websiteEdit = nullptr;
    QLabel* emailLabel = nullptr;
    QLineEdit* emailEdit = nullptr;
    QLabel* phoneLabel = nullptr;
    QLineEdit* phoneEdit = nullptr;
    QLabel* faxLabel = nullptr;
    QLineEdit* faxEdit = nullptr;
    QWidget* tab_2 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    // Gets its model from the pane, which also deletes it; the form only creates the view.
    QTableView* prefixView = nullptr;

    void setupUi(QWidget* form)
    {
        // A name given by the caller is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("EditManufacturersDetailsWidget"));
        // Only the starting size; a layout around the form may change it.
        form->resize(621, 490);

        verticalLayout = new QVBoxLayout(form);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        tabWidget = new QTabWidget(form);
        tabWidget->setObjectName(QStringLiteral("tabWidget"));

        // Has no parent yet; addTab() below makes the tab widget its owner.
        tab = new QWidget();
        tab->setObjectName(QStringLiteral("tab"));
        gridLayout_2 = new QGridLayout(tab);
        gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));

        nameLabel = formLabel(tab, "nameLabel");
        gridLayout_2->addWidget(nameLabel, 0, 0);
        nameEdit = formLineEdit(tab, "nameEdit");
        // Spans columns 1 to 3, as the edits of the other single-field rows do, so they line up
        // with the end of the street row.
        gridLayout_2->addWidget(nameEdit, 0, 1, 1, 3);

        // Created without a parent and adopted by the grid in addLayout() below.
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        overloadDataEdit = new QCheckBox(tab);
        overloadDataEdit->setObjectName(QStringLiteral("overloadDataEdit"));
        // Ticked at first, so loaded data replaces what was typed unless the user unticks it.
        overloadDataEdit->setChecked(true);
        horizontalLayout->addWidget(overloadDataEdit);
        // Takes up the free width and so pushes the button and the busy label to the right edge;
        // the layout owns it once added.
        horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout->addItem(horizontalSpacer);
        loadDataButton = new VPushButton(tab);
        loadDataButton->setObjectName(QStringLiteral("loadDataButton"));
        loadDataButton->setBaseSize(42, 25);
        horizontalLayout->addWidget(loadDataButton);
        // Sits right beside the button. A hidden widget takes no room in the layout, so the
        // animation appears where the button was.
        loadDataLabel = new QLabel(tab);
        loadDataLabel->setObjectName(QStringLiteral("loadDataLabel"));
        horizontalLayout->addWidget(loadDataLabel);
        gridLayout_2->addLayout(horizontalLayout, 1, 1, 1, 3);

        // The one row with two fields: the street in column 1, the number label in column 2 and
        // its edit in column 3.
        streetLabel = formLabel(tab, "streetLabel");
        gridLayout_2->addWidget(streetLabel, 2, 0);
        streetEdit = formLineEdit(tab, "streetEdit");
        gridLayout_2->addWidget(streetEdit, 2, 1);
        numberLabel = formLabel(tab, "numberLabel");
        // Narrower than the 150 set by formLabel(); together with the limit on the edit it leaves
        // the remaining width to the street.
        numberLabel->setMaximumWidth(100);
        gridLayout_2->addWidget(numberLabel, 2, 2);
        numberEdit = formLineEdit(tab, "numberEdit");
        numberEdit->setMaximumWidth(80);
        gridLayout_2->addWidget(numberEdit, 2, 3);

        postalCodeLabel = formLabel(tab, "postalCodeLabel");
        gridLayout_2->addWidget(postalCodeLabel, 3, 0);
        postalCodeEdit = formLineEdit(tab, "postalCodeEdit");
        // The limit holds for text set by code as well as for typing: anything after the 20th
        // character is cut off.
        postalCodeEdit->setMaxLength(20);
        gridLayout_2->addWidget(postalCodeEdit, 3, 1, 1, 3);

        cityLabel = formLabel(tab, "cityLabel");
        gridLayout_2->addWidget(cityLabel, 4, 0);
        cityEdit = formLineEdit(tab, "cityEdit");
        gridLayout_2->addWidget(cityEdit, 4, 1, 1, 3);

        postOfficeBoxLabel = formLabel(tab, "postOfficeBoxLabel");
        gridLayout_2->addWidget(postOfficeBoxLabel, 5, 0);
        postOfficeBoxEdit = formSpinBox(tab, "postOfficeBoxEdit");
        gridLayout_2->addWidget(postOfficeBoxEdit, 5, 1, 1, 3);

        countryLabel = formLabel(tab, "countryLabel");
        gridLayout_2->addWidget(countryLabel, 6, 0);
        countryEdit = formLineEdit(tab, "countryEdit");
        gridLayout_2->addWidget(countryEdit, 6, 1, 1, 3);

        websiteLabel = formLabel(tab, "websiteLabel");
        gridLayout_2->addWidget(websiteLabel, 7, 0);
        websiteEdit = formLineEdit(tab, "websiteEdit");
        gridLayout_2->addWidget(websiteEdit, 7, 1, 1, 3);

        emailLabel = formLabel(tab, "emailLabel");
        gridLayout_2->addWidget(emailLabel, 8, 0);
        emailEdit = formLineEdit(tab, "emailEdit");
        gridLayout_2->addWidget(emailEdit, 8, 1, 1, 3);

        phoneLabel = formLabel(tab, "phoneLabel");
        gridLayout_2->addWidget(phoneLabel, 9, 0);
        phoneEdit = formLineEdit(tab, "phoneEdit");
        gridLayout_2->addWidget(phoneEdit, 9, 1, 1, 3);

        faxLabel = formLabel(tab, "faxLabel");
        gridLayout_2->addWidget(faxLabel, 10, 0);
        faxEdit = formLineEdit(tab, "faxEdit");
        gridLayout_2->addWidget(faxEdit, 10, 1, 1, 3);

        // The title stays empty here, because retranslateUi() sets it.
        tabWidget->addTab(tab, QString());

        // Like the first page, owned by the tab widget only from addTab() on.
        tab_2 = new QWidget();
        tab_2->setObjectName(QStringLiteral("tab_2"));
        horizontalLayout_2 = new QHBoxLayout(tab_2);
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        prefixView = new QTableView(tab_2);
        prefixView->setObjectName(QStringLiteral("prefixView"));
        horizontalLayout_2->addWidget(prefixView);
        tabWidget->addTab(tab_2, QString());

        verticalLayout->addWidget(tabWidget);

        // Has to follow both addTab() calls, since it finds the tabs by their pages to give them
        // titles.
        retranslateUi(form);
        // The pane opens on the address page.
        tabWidget->setCurrentIndex(0);
    }

    // Touches texts only and keeps the user's input, but needs every widget to exist. The context
    // string and the English texts are the keys of the translations: changing either one leaves
    // that text untranslated until the translation files follow.
    void retranslateUi(QWidget* form)
    {
        form->setWindowTitle(QCoreApplication::translate("EditManufacturersDetailsWidget", "Manufacturer Details"));
        nameLabel->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "Name:"));
        overloadDataEdit->setToolTip(QCoreApplication::translate("EditManufacturersDetailsWidget", "If activated, all fields are replaced by the loaded data."));
        overloadDataEdit->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "Replace existing data"));
        streetLabel->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "Street:"));
        numberLabel->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "Number:"));
        postalCodeLabel->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "Postal Code:"));
        cityLabel->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "City:"));
        postOfficeBoxLabel->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "Post Office Box:"));
        countryLabel->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "Country:"));
        websiteLabel->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "Website:"));
        emailLabel->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "E-Mail:"));
        phoneLabel->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "Phone:"));
        faxLabel->setText(QCoreApplication::translate("EditManufacturersDetailsWidget", "Fax:"));
        // The tab is looked up by its page instead of a fixed number, so the titles stay right if
        // the order of the tabs changes.
        tabWidget->setTabText(tabWidget->indexOf(tab), QCoreApplication::translate("EditManufacturersDetailsWidget", "Basics"));
        tabWidget->setTabText(tabWidget->indexOf(tab_2), QCoreApplication::translate("EditManufacturersDetailsWidget", "Prefixes"));
    }

private:
    // Builds a label limited to 150 by 30 pixels, so the width gained by a larger window goes to
    // the edits. The object name lets style sheets and findChild() reach the label.
    static QLabel* formLabel(QWidget* parent, const char* name)
    {
        QLabel* l = new QLabel(parent);
        l->setObjectName(QLatin1String(name));
        l->setMaximumSize(150, 30);
        return l;
    }
    static QLineEdit* formLineEdit(QWidget* parent, const char* name)
    {
        QLineEdit* e = new QLineEdit(parent);
        e->setObjectName(QLatin1String(name));
        // Only the height is limited; the width grows with the pane.
        e->setMaximumHeight(30);
        return e;
    }
    static QSpinBox* formSpinBox(QWidget* parent, const char* name)
    {
        QSpinBox* s = new QSpinBox(parent);
        s->setObjectName(QLatin1String(name));
        s->setMaximumHeight(30);
        // A spin box goes only from 0 to 99 by default and would turn 4711 into 99. The upper end
        // here still fits a 32-bit int.
        s->setRange(0, 1000000000);
        return s;
    }
};

namespace Ui {
// Gives the form the name of the pane class inside its own namespace, so the pane can inherit it
// without a clash.
class EditManufacturersDetailsWidget : public Ui_EditManufacturersDetailsWidget
{
};
}

#endif
