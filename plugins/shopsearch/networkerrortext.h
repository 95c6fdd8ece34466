#ifndef NETWORKERRORTEXT_H
#define NETWORKERRORTEXT_H

#include <QNetworkReply>
#include <QString>

// The translated name of a network error as the shop plug-in's log shows it;
// "Unknown" for an error it does not name.
QString networkErrorText(QNetworkReply::NetworkError error);

#endif
