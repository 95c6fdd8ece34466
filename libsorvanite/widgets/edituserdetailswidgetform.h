/*
 * Builds the user pane's form: four labels and four line edits on a grid, with a spacer beneath
 * them. setupUi() creates the widgets as children of the form, then calls retranslateUi() for the
 * texts, which needs the labels to exist. The form owns the widgets through Qt's parent mechanism,
 * so deleting this object leaves them alive.
 */
#ifndef EDITUSERDETAILSWIDGETFORM_H
#define EDITUSERDETAILSWIDGETFORM_H

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QWidget>

// Form of the user pane: four labelled line edits.
class Ui_EditUserDetailsWidget
{
public:
    QGridLayout* gridLayout = nullptr;
    QLabel* nameLabel = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLabel* givenNameLabel = nullptr;
    QLineEdit* givenNameEdit = nullptr;
    QLabel* userNameLabel = nullptr;
    QLineEdit* userNameEdit = nullptr;
    QLabel* emailLabel = nullptr;
    QLineEdit* emailEdit = nullptr;
    QSpacerItem* verticalSpacer = nullptr;

    void setupUi(QWidget* form)
    {
        // A name the caller gave the form beforehand is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("EditUserDetailsWidget"));
        form->resize(133, 126);
        form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

        gridLayout = new QGridLayout(form);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));

        nameLabel = label(form, "nameLabel");
        gridLayout->addWidget(nameLabel, 0, 0);
        nameEdit = edit(form, "nameEdit");
        gridLayout->addWidget(nameEdit, 0, 2);

        givenNameLabel = label(form, "givenNameLabel");
        // This label spans columns 0 and 1; the others sit in column 0 alone. The edits all start
        // in column 2, so they stay aligned.
        gridLayout->addWidget(givenNameLabel, 1, 0, 1, 2);
        givenNameEdit = edit(form, "givenNameEdit");
        gridLayout->addWidget(givenNameEdit, 1, 2);

        userNameLabel = label(form, "userNameLabel");
        gridLayout->addWidget(userNameLabel, 2, 0);
        userNameEdit = edit(form, "userNameEdit");
        gridLayout->addWidget(userNameEdit, 2, 2);

        emailLabel = label(form, "emailLabel");
        gridLayout->addWidget(emailLabel, 3, 0);
        emailEdit = edit(form, "emailEdit");
        gridLayout->addWidget(emailEdit, 3, 2);

        // Takes up the height left over once the rows have reached their maximum, which keeps them
        // together at the top. The layout owns it after addItem().
        verticalSpacer = new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Expanding);
        gridLayout->addItem(verticalSpacer, 4, 1, 1, 2);

        retranslateUi(form);
    }

    // Sets only the title and the label texts, so it can run again after a language change without
    // touching what was typed into the edits.
    void retranslateUi(QWidget* form)
    {
        form->setWindowTitle(QCoreApplication::translate("EditUserDetailsWidget", "Create User"));
        nameLabel->setText(QCoreApplication::translate("EditUserDetailsWidget", "Name:"));
        givenNameLabel->setText(QCoreApplication::translate("EditUserDetailsWidget", "Given Name:"));
        userNameLabel->setText(QCoreApplication::translate("EditUserDetailsWidget", "Username:"));
        emailLabel->setText(QCoreApplication::translate("EditUserDetailsWidget", "E-Mail:"));
    }

private:
    static QLabel* label(QWidget* form, const char* name)
    {
        QLabel* l = new QLabel(form);
        l->setObjectName(QLatin1String(name));
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        l->setMaximumHeight(30);
        return l;
    }
    static QLineEdit* edit(QWidget* form, const char* name)
    {
        QLineEdit* e = new QLineEdit(form);
        e->setObjectName(QLatin1String(name));
        e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Caps the vertically expanding policy set above; without it the edits would share the
        // spare height with the spacer.
        e->setMaximumHeight(30);
        return e;
    }
};

#endif
