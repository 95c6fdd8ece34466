/*
 * Builds the widgets of a small dialog on a form passed in. setupUi() must run first, as it
 * creates the objects and then calls retranslateUi(), which only sets texts and so can run again
 * after a language change. Entries of the combo box are left to the user of the form.
 */
#ifndef SELECTEXPORTFORMATFORM_H
#define SELECTEXPORTFORMATFORM_H

#include <vpushbutton.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

// Form of the export format chooser: a labelled combo box above Accept and Cancel.
class Ui_SelectExportFormat
{
public:
    // These pointers are null until setupUi() has run. Qt's parent ownership deletes the objects
    // along with the form, so nobody deletes them through here.
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* formatLabel = nullptr;
    QComboBox* formatEdit = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    VPushButton* acceptButton = nullptr;
    VPushButton* cancelButton = nullptr;

    void setupUi(QWidget* form)
    {
        // A name the caller has already given the form is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("SelectExportFormat"));
        form->resize(182, 74);

        verticalLayout = new QVBoxLayout(form);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

        // Created without a parent; addLayout() below hands it to verticalLayout.
        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        formatLabel = new QLabel(form);
        formatLabel->setObjectName(QStringLiteral("formatLabel"));
        formatLabel->setMaximumSize(200, 30);
        horizontalLayout_2->addWidget(formatLabel);
        formatEdit = new QComboBox(form);
        formatEdit->setObjectName(QStringLiteral("formatEdit"));
        formatEdit->setMaximumHeight(30);
        horizontalLayout_2->addWidget(formatEdit);
        verticalLayout->addLayout(horizontalLayout_2);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        // The expanding spacer takes the spare width and so pushes both buttons to the right.
        horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout->addItem(horizontalSpacer);
        acceptButton = new VPushButton(form);
        acceptButton->setObjectName(QStringLiteral("acceptButton"));
        acceptButton->setMaximumHeight(30);
        horizontalLayout->addWidget(acceptButton);
        cancelButton = new VPushButton(form);
        cancelButton->setObjectName(QStringLiteral("cancelButton"));
        cancelButton->setMaximumHeight(30);
        horizontalLayout->addWidget(cancelButton);
        verticalLayout->addLayout(horizontalLayout);

        // Comes last because it uses the label and the buttons created above.
        retranslateUi(form);
    }

    void retranslateUi(QWidget* form)
    {
        // The context and the source text together are the key of a translation; changing either
        // loses it.
        form->setWindowTitle(QCoreApplication::translate("SelectExportFormat", "Select Export Format"));
        formatLabel->setText(QCoreApplication::translate("SelectExportFormat", "Format:"));
        acceptButton->setText(QCoreApplication::translate("SelectExportFormat", "Accept"));
        cancelButton->setText(QCoreApplication::translate("SelectExportFormat", "Cancel"));
    }
};

namespace Ui {
class SelectExportFormat : public Ui_SelectExportFormat
{
};
}

#endif
