// Aims: building the web search address.
#include "velmora/app/WebSearch.h"

namespace velmora {

QString WebSearchAddress(const QString &query)
{
    QString q = query;
    q.replace(QLatin1Char('&'), QStringLiteral("%26"));
    q.replace(QLatin1Char(' '), QLatin1Char('+'));
    return WebSearchBase + q;
}

} // namespace velmora
