// Aims: the web search address of the Help menu's plugin search, and the help addresses.
#pragma once

#include <QString>
#include <QUrl>

namespace velmora {

// The search service's address up to the query: …/search?as_q=
inline const QString WebSearchBase = QStringLiteral("https://www.google.com/search?as_q=");
inline const QString HomePageUrl = QStringLiteral("https://quorvane.example/velmora/");
inline const QString PrivacyPolicyUrl = QStringLiteral("https://quorvane.example/velmora/privacy-policy.html");

// The query with every "&" replaced by "%26", then every blank by "+", appended to WebSearchBase.
QString WebSearchAddress(const QString &query);

} // namespace velmora
