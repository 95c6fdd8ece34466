/*
 * Builds a two-column grid, with the labels on the left and the editors for name and description
 * on the right. setupUi() must run before anything else uses the members, and it ends by calling
 * retranslateUi() for the visible texts. The widgets are children of the passed form, so deleting
 * this object frees none of them.
 */
#ifndef DETAILSWIDGETNAMEDESCFORM_H
#define DETAILSWIDGETNAMEDESCFORM_H

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

// Form of the name-and-description pane.
class Ui_DetailsWidgetNameDesc
{
public:
    QGridLayout* gridLayout = nullptr;
    QLabel* nameLabel = nullptr;
    QLineEdit* nameEdit = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* descriptionLabel = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QPlainTextEdit* descriptionEdit = nullptr;

    void setupUi(QWidget* form)
    {
        // A name that the caller gave the form is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("DetailsWidgetNameDesc"));
        form->resize(196, 139);

        gridLayout = new QGridLayout(form);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));

        nameLabel = new QLabel(form);
        nameLabel->setObjectName(QStringLiteral("nameLabel"));
        nameLabel->setMaximumSize(150, 30);
        gridLayout->addWidget(nameLabel, 0, 0);

        nameEdit = new QLineEdit(form);
        nameEdit->setObjectName(QStringLiteral("nameEdit"));
        nameEdit->setMaximumHeight(30);
        gridLayout->addWidget(nameEdit, 0, 1);

        verticalLayout = new QVBoxLayout();
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        descriptionLabel = new QLabel(form);
        descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
        descriptionLabel->setMaximumSize(150, 30);
        verticalLayout->addWidget(descriptionLabel);
        // Takes up the spare height below the label, so that the label stays level with the top of
        // the description editor.
        verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
        verticalLayout->addItem(verticalSpacer);
        gridLayout->addLayout(verticalLayout, 1, 0);

        descriptionEdit = new QPlainTextEdit(form);
        descriptionEdit->setObjectName(QStringLiteral("descriptionEdit"));
        gridLayout->addWidget(descriptionEdit, 1, 1);

        // Comes after both labels exist, as it sets their texts through the member pointers.
        retranslateUi(form);
    }

    void retranslateUi(QWidget* form)
    {
        // The first argument is the translation context; a changed context or source text no
        // longer finds its existing translation.
        form->setWindowTitle(QCoreApplication::translate("DetailsWidgetNameDesc", "Details Widget for Items with a name and a description"));
        nameLabel->setText(QCoreApplication::translate("DetailsWidgetNameDesc", "Name:"));
        descriptionLabel->setText(QCoreApplication::translate("DetailsWidgetNameDesc", "Description:"));
    }
};

#endif
