/*
 * Builds the item tree of a server reply from a stream of XML tokens. read() pulls the tokens and
 * calls feed() for more bytes whenever the reader runs dry. startElement() either enters a place,
 * kept as a stack in m_places, or opens a text field; endElement() closes them again, and
 * endField() puts the collected text into the current item. finish() settles the error, and only
 * then does takeRoot() hand out the tree. All state lives in members, so read() can stop after any
 * token and go on later.
 */
#include "min/manufacturerreply.h"

#include "min/manufacturer.h"
#include "min/manufacturerxml.h"
#include "min/manufacturermodel.h"
#include "min/manufacturerprefix.h"

#include <QElapsedTimer>

namespace {

bool is(const QStringRef& name, const char* tag)
{
    return name.compare(QLatin1String(tag), Qt::CaseInsensitive) == 0;
}

}

ManufacturerReply::ManufacturerReply(const QByteArray& body)
    : m_body(body)
{
    m_reader.setNamespaceProcessing(false);
    m_places.append(Top);
    feed();
}

ManufacturerReply::ManufacturerReply(QIODevice* device)
    : m_device(device)
{
    m_reader.setNamespaceProcessing(false);
    m_places.append(Top);
    feed();
}

// Gives the reader its next piece; false means nothing is left. An empty read from the device
// counts as the end, so the device must already hold the whole body: one still receiving would be
// cut short here.
bool ManufacturerReply::feed()
{
    if (m_device) {
        const QByteArray bytes = m_device->read(VXmlGuard::feedPieceSize);
        if (bytes.isEmpty())
            return false;
        m_reader.addData(bytes);
        return true;
    }
    return VXmlGuard::feedPiece(m_reader, m_body, m_fed);
}

ManufacturerReply::~ManufacturerReply()
{
    delete m_root;
}

// Null before the reading is done and after an error, when the partial tree stays for the
// destructor to delete. A second call also gives null, since the first one gave the ownership
// away.
VXmlItem* ManufacturerReply::takeRoot()
{
    if (!m_done || !m_error.isEmpty())
        return nullptr;
    VXmlItem* root = m_root;
    m_root = nullptr;
    return root;
}

bool ManufacturerReply::read(int budgetMs)
{
    if (m_done)
        return true;
    QElapsedTimer clock;
    clock.start();
    int tokens = 0;
    for (;;) {
        // atEnd() is also true when the reader has merely used up its bytes. It reports that as a
        // premature end, from which it recovers once more data is added; other errors end the
        // loop.
        if (m_reader.atEnd()) {
            if (m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && feed())
                continue;
            break;
        }
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // Counted for refused documents too, so the limit holds whatever the structure is.
            // This way out skips finish(), which would replace the text set here.
            if (++m_depth > maximumDepth) {
                m_error = VXmlGuard::tooDeepText(maximumDepth);
                m_done = true;
                return true;
            }
            startElement();
            break;
        case QXmlStreamReader::EndElement:
            if (--m_depth == 0)
                m_rootClosed = true;
            endElement();
            break;
        case QXmlStreamReader::Characters:
            // The text of one element can arrive as several tokens, so it is appended and not
            // assigned.
            if (m_field != NoField)
                m_text += m_reader.text();
            break;
        default:
            break;
        }
        // The clock is looked at on each 256th token only, as asking it every time would cost more
        // than many tokens do. Even a budget of 0 therefore reads 256 tokens per call and gets on;
        // a negative one never stops here.
        if (budgetMs >= 0 && (++tokens & 255) == 0 && clock.elapsed() >= budgetMs)
            return false;
    }
    finish();
    return true;
}

void ManufacturerReply::refuse()
{
    // Read on all the same: a document too deep or not well-formed is told
    // as that, as before it is looked at.
    m_structureRefused = true;
    m_field = NoField;
}

void ManufacturerReply::startElement()
{
    if (m_structureRefused)
        return;
    const QStringRef name = m_reader.name();
    if (m_field != NoField) {
        // Text fields take the text of what they hold; a prefix holds text only.
        if (m_field == Prefix)
            return refuse();
        // Counts nested elements so that only the field's own end tag closes it:
        // <name>A<b>B</b></name> goes 1, 2, 1, 0 and yields "AB".
        ++m_fieldDepth;
        return;
    }
    auto field = [this](Field which) {
        m_field = which;
        m_fieldDepth = 1;
        m_text.clear();
    };
    switch (m_places.last()) {
    case Top:
        if (!is(name, "manuserver"))
            return refuse();
        m_root = new ManufacturerModelRootItem(QStringLiteral("manuserver"));
        m_places.append(Server);
        return;
    case Server:
        if (!is(name, "response") || m_response)
            return refuse();
        m_response = new ManufacturerModelRootItem(QStringLiteral("response"), m_root);
        m_root->addChild(m_root->rowCount(), m_response);
        m_places.append(Response);
        return;
    case Response:
        if (is(name, "result"))
            return field(Result);
        if (is(name, "message"))
            return field(Message);
        if (!is(name, "manufacturer"))
            return refuse();
        m_manufacturer = new Manufacturer(m_response);
        m_response->addChild(m_response->rowCount(), m_manufacturer);
        m_places.append(InManufacturer);
        return;
    case InManufacturer: {
        static const struct
        {
            const char* tag;
            Field field;
        } fields[] = { { "name", Name },       { "city", City },     { "country", Country },
                       { "email", Email },     { "phone", Phone },   { "fax", Fax },
                       { "id", Id },           { "relevance", Relevance }, { "zip", Zip },
                       { "postofficebox", PostOfficeBox }, { "website", Website } };
        for (const auto& f : fields) {
            if (is(name, f.tag))
                return field(f.field);
        }
        if (is(name, "prefix")) {
            // The attributes belong to the start tag and are gone when endField() creates the
            // item, so the type is kept until then.
            m_prefixType = m_reader.attributes().value(QLatin1String("type")).toString();
            return field(Prefix);
        }
        if (!is(name, "street"))
            return refuse();
        // A second street in the same manufacturer replaces the first. Clearing both values keeps
        // the old house number from joining the new street.
        m_streetNamed = false;
        m_streetNumbered = false;
        m_manufacturer->setStreet(QString());
        m_manufacturer->setNumber(QString());
        m_places.append(Street);
        return;
    }
    case Street:
        // The first "name" is the street, the element right after it the
        // house number; anything else is passed over.
        if (!m_streetNamed && is(name, "name"))
            return field(StreetName);
        // Any tag will do here, even a second "name": <name>Elm</name><name>5</name> gives street
        // "Elm" and number "5".
        if (m_streetNamed && !m_streetNumbered)
            return field(StreetNumber);
        return field(Ignored);
    }
}

void ManufacturerReply::endElement()
{
    if (m_structureRefused)
        return;
    if (m_field != NoField) {
        if (--m_fieldDepth == 0)
            endField();
        return;
    }
    // Each place entered by a start tag is left by its end tag. Top is never taken off, so last()
    // in startElement() has an entry to look at.
    const Place place = m_places.takeLast();
    if (place == Street && !m_streetNamed)
        refuse();
    else if (place == InManufacturer)
        m_manufacturer = nullptr;
}

void ManufacturerReply::endField()
{
    // Result and Message can close while m_manufacturer is null; the fields that use m open only
    // inside a manufacturer. A repeated field overwrites the earlier value, while prefixes add up.
    const Field field = m_field;
    m_field = NoField;
    Manufacturer* m = m_manufacturer;
    switch (field) {
    case Result:
        m_response->setResult(m_text);
        break;
    case Message:
        m_response->setMessage(m_text);
        break;
    case Name:
        m->setName(m_text);
        break;
    case City:
        m->setCity(m_text);
        break;
    case Country:
        m->setCountry(m_text);
        break;
    case Email:
        m->setEmail(m_text);
        break;
    case Phone:
        m->setPhone(m_text);
        break;
    case Fax:
        m->setFax(m_text);
        break;
    case Id:
        m->setId(ManufacturerXml::readUnsigned(m_text));
        break;
    case Relevance:
        m->setScore(ManufacturerXml::readUnsigned(m_text));
        break;
    case Zip:
        m->setZIP(m_text.trimmed());
        break;
    case PostOfficeBox:
        m->setPostOfficeBox(ManufacturerXml::readUnsigned(m_text));
        break;
    case Website:
        m->setWebsite(m_text);
        break;
    case Prefix: {
        auto* prefix = new ManufacturerPrefix(m);
        auto type = m_types.constFind(m_prefixType);
        if (type == m_types.constEnd())
            type = m_types.insert(m_prefixType, m_prefixType);
        // QString shares its data between copies, so the value from the hash is passed on and not
        // m_prefixType, which has a buffer of its own for each prefix.
        prefix->setType(type.value());
        prefix->setPrefix(m_text);
        m->addChild(m->rowCount(), prefix);
        break;
    }
    case StreetName:
        m->setStreet(m_text);
        m_streetNamed = true;
        break;
    case StreetNumber:
        m->setNumber(m_text);
        m_streetNumbered = true;
        break;
    case Ignored:
    case NoField:
        break;
    }
    m_text.clear();
}

void ManufacturerReply::finish()
{
    m_done = true;
    // Given in pieces, the reader cannot know that nothing follows the root.
    const bool complete = m_rootClosed && m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError;
    // A document that is not well-formed is reported before its structure is judged. A well-formed
    // <manuserver/> without a response ends in the second branch.
    if (m_reader.hasError() && !complete)
        m_error = tr("Line %1, column %2: %3")
                      .arg(m_reader.lineNumber())
                      .arg(m_reader.columnNumber())
                      .arg(m_reader.errorString());
    else if (m_structureRefused || !m_response)
        m_error = tr("The document does not have the expected elements.");
}
