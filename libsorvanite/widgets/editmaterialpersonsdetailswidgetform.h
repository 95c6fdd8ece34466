/*
 * Builds the widgets of the person pane: two rows of label and line edit in a grid, with a
 * stretching spacer below. setupUi() has to run once before a member is used, since the pointers
 * are null until then. The widgets become children of the form passed in and are destroyed with
 * it, so this class needs no destructor, and its pointers must not be used after the form is gone.
 */
#ifndef EDITMATERIALPERSONSDETAILSWIDGETFORM_H
#define EDITMATERIALPERSONSDETAILSWIDGETFORM_H

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QWidget>

// Form of the person pane: name and given name.
class Ui_EditMaterialPersonsDetailsWidget
{
public:
    QGridLayout* gridLayout = nullptr;
    QLabel* nameLabel = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLabel* givenNameLabel = nullptr;
    QLineEdit* givenNameEdit = nullptr;
    QSpacerItem* verticalSpacer = nullptr;

    void setupUi(QWidget* form)
    {
        // A name that the caller has already given to the form is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("EditMaterialPersonsDetailsWidget"));
        form->resize(133, 72);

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

        givenNameLabel = new QLabel(form);
        givenNameLabel->setObjectName(QStringLiteral("givenNameLabel"));
        givenNameLabel->setMaximumSize(150, 30);
        gridLayout->addWidget(givenNameLabel, 1, 0);
        givenNameEdit = new QLineEdit(form);
        givenNameEdit->setObjectName(QStringLiteral("givenNameEdit"));
        givenNameEdit->setMaximumHeight(30);
        gridLayout->addWidget(givenNameEdit, 1, 1);

        // Takes up spare height in row 2, so that the two input rows stay together at the top when
        // the pane grows.
        verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
        gridLayout->addItem(verticalSpacer, 2, 1);

        // Comes last because it writes to both labels, which must exist by then.
        retranslateUi(form);
    }

    void retranslateUi(QWidget* form)
    {
        // The first argument is the translation context. It has to match the context in the
        // translation files, otherwise the English source text is shown.
        form->setWindowTitle(QCoreApplication::translate("EditMaterialPersonsDetailsWidget", "Material Person Details"));
        nameLabel->setText(QCoreApplication::translate("EditMaterialPersonsDetailsWidget", "Name:"));
        givenNameLabel->setText(QCoreApplication::translate("EditMaterialPersonsDetailsWidget", "Given Name:"));
    }
};

#endif
