#ifndef SORVTEST_MANUFACTURERREPLIES_H
#define SORVTEST_MANUFACTURERREPLIES_H

// Valid replies of the manufacturer server at real sizes: `prefixes` EAN
// prefixes of ten digits, a hundred to a manufacturer, some 41 bytes each on
// the wire (200,000 make 8.2 MB).

#include <QByteArray>

namespace SorvTest {

inline QByteArray prefixReply(int prefixes)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manuserver><response><result>true</result>"
                      "<message>found</message>";
    body.reserve(prefixes * 42 + 4096);
    for (int i = 0; i < prefixes; ++i) {
        if (i % 100 == 0) {
            if (i > 0)
                body += "\n</manufacturer>";
            body += "\n<manufacturer><name>Publisher " + QByteArray::number(i / 100) + "</name>";
        }
        body += "\n  <prefix type=\"EAN\">" + QByteArray::number(9780000000LL + i) + "</prefix>";
    }
    if (prefixes > 0)
        body += "\n</manufacturer>";
    return body + "</response></manuserver>\n";
}

}

#endif
