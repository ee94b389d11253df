// XML::ParserExpat: expat's handlers turned into XML::ParseEvents, the positions kept in the
// locator, and the file read that feeds a parse.
#include "as2/xml/ParserExpat.h"

#include <expat.h>

#include <cstring>

#include "rir/script/XMLParseEvents.h"
#include "kernel/file/File.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/log/Stat.h"
#include "kernel/string/MessageFormatter.h"
#include "kernel/string/String.h"
#include "rir/load/stream/FileOpener.h"

namespace Rediduduv {
namespace RIr {
namespace XML {

namespace {

constexpr uint32_t kInlineAttributes = 32;
constexpr size_t kMessageSize = 256;

// What one parse hands expat as user data. The declaration's texts are copied here: expat frees
// its own copies as soon as the declaration handler returns, while the locator must keep them
// until the parse ends.
struct ParseContext {
    XML_Parser expat = nullptr;
    ParseEvents* events = nullptr;
    ParseLocator* locator = nullptr;
    String version;
    String encoding;
    uint32_t depth = 0;
    bool tooDeep = false;
};

// The message of a document nested too deeply: the script-3 parser's malformed-element failure.
constexpr const char* kTooDeepMessage = "XML parser failure: element is malformed.";

void UpdatePosition(ParseContext* context) {
    context->locator->column = int32_t(XML_GetCurrentColumnNumber(context->expat) + 1);
    context->locator->line = int32_t(XML_GetCurrentLineNumber(context->expat));
    context->locator->byteIndex = int64_t(XML_GetCurrentByteIndex(context->expat));
}

// "a:b:c" gives prefix "a" and local name "b:c"; no colon, an empty prefix.
void SplitName(const char* name, TextView& prefix, TextView& localName) {
    const char* colon = strchr(name, ':');
    if (colon) {
        prefix = TextView(name, uint64_t(colon - name));
        localName = TextView::OfCString(colon + 1);
    } else {
        prefix = TextView();
        localName = TextView::OfCString(name);
    }
}

void OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto* context = static_cast<ParseContext*>(userData);
    // The tree's users walk it level by level; a bound here keeps every document they get sane.
    if (++context->depth > kMaxElementDepth) {
        context->tooDeep = true;
        XML_StopParser(context->expat, XML_FALSE);
        return;
    }
    uint32_t count = 0;
    while (attributes[2 * count])
        ++count;
    AttributeView inlineItems[kInlineAttributes];
    AttributeView* items = inlineItems;
    if (count > kInlineAttributes) {
        items = static_cast<AttributeView*>(RD_ALLOC(sizeof(AttributeView) * count, kStatMemoryGeneral));
        if (!items) {
            XML_StopParser(context->expat, XML_FALSE); // the parse ends with expat's "aborted"
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const char* attributeName = attributes[2 * i];
        items[i].name = TextView::OfCString(attributeName);
        items[i].value = TextView::OfCString(attributes[2 * i + 1]);
        // Declarations stay in the list too; their mapping comes before the element.
        if (strncmp(attributeName, "xmlns", 5) == 0) {
            if (attributeName[5] == ':')
                context->events->PrefixMapping(TextView::OfCString(attributeName + 6), items[i].value);
            else if (attributeName[5] == '\0')
                context->events->PrefixMapping(TextView(), items[i].value);
        }
    }
    TextView prefix, localName;
    SplitName(name, prefix, localName);
    UpdatePosition(context);
    context->events->StartElement(prefix, localName, AttributeList{items, count});
    if (items != inlineItems)
        RD_FREE(items);
}

void OnEndElement(void* userData, const XML_Char* name) {
    auto* context = static_cast<ParseContext*>(userData);
    --context->depth;
    TextView prefix, localName;
    SplitName(name, prefix, localName);
    UpdatePosition(context);
    context->events->EndElement(prefix, localName);
}

void OnCharacterData(void* userData, const XML_Char* text, int length) {
    auto* context = static_cast<ParseContext*>(userData);
    UpdatePosition(context);
    context->events->Characters(TextView(text, uint64_t(length)));
}

void OnComment(void* userData, const XML_Char* text) {
    auto* context = static_cast<ParseContext*>(userData);
    UpdatePosition(context);
    context->events->Comment(TextView::OfCString(text));
}

void OnDefault(void* userData, const XML_Char* text, int length) {
    auto* context = static_cast<ParseContext*>(userData);
    UpdatePosition(context);
    context->events->DefaultText(TextView(text, uint64_t(length)));
}

void OnXmlDecl(void* userData, const XML_Char* version, const XML_Char* encoding, int standalone) {
    auto* context = static_cast<ParseContext*>(userData);
    context->version = version ? String(version) : String();
    context->encoding = encoding ? String(encoding) : String();
    context->locator->version = TextView(context->version.ToCStr(), context->version.GetSize());
    context->locator->encoding = TextView(context->encoding.ToCStr(), context->encoding.GetSize());
    context->locator->standalone = standalone;
}

// The message with path as {0}, into buffer.
TextView FormatPathMessage(char (&buffer)[kMessageSize], const char* format, const char* path) {
    MessageFormatter formatter(MessageSink::ToBuffer(buffer, kMessageSize));
    formatter.Parse(format);
    formatter.BindCString(path);
    formatter.Finish();
    return TextView::OfCString(buffer);
}

// A file that gives no parse: an empty locator, then the message, then false.
bool ReportFileFailure(ParseEvents* events, const char* format, const char* path, bool fatal) {
    char buffer[kMessageSize];
    TextView message = FormatPathMessage(buffer, format, path);
    Log::LogError(nullptr, "XML: %s", buffer);
    ParseLocator locator;
    events->SetLocator(&locator);
    if (fatal)
        events->FatalError(message);
    else
        events->Warning(message);
    return false;
}

} // namespace

bool ParserExpat::ParseBuffer(const char* data, uint64_t length, ParseEvents* events, uint64_t pieceSize) {
    if (!events) {
        Log::LogError(nullptr, "XML: parse without an events sink");
        return false;
    }
    if (!data)
        length = 0;
    if (pieceSize == 0 || pieceSize > kMaxPiece)
        pieceSize = kMaxPiece;

    ParseLocator locator;
    locator.totalLength = int64_t(length);
    events->SetLocator(&locator);

    ParseContext context;
    context.events = events;
    context.locator = &locator;
    context.expat = XML_ParserCreate(nullptr);
    if (!context.expat) {
        events->FatalError(TextView::OfCString(XML_ErrorString(XML_ERROR_NO_MEMORY)));
        return false;
    }
    XML_SetStartElementHandler(context.expat, OnStartElement);
    XML_SetEndElementHandler(context.expat, OnEndElement);
    XML_SetCharacterDataHandler(context.expat, OnCharacterData);
    XML_SetCommentHandler(context.expat, OnComment);
    XML_SetXmlDeclHandler(context.expat, OnXmlDecl);
    XML_SetDefaultHandler(context.expat, OnDefault);
    XML_SetUserData(context.expat, &context);

    events->StartDocument();
    XML_Status status = XML_STATUS_OK;
    uint64_t offset = 0;
    while (status == XML_STATUS_OK && length - offset > pieceSize) {
        status = XML_Parse(context.expat, data + offset, int(pieceSize), XML_FALSE);
        offset += pieceSize;
    }
    if (status == XML_STATUS_OK)
        status = XML_Parse(context.expat, data + offset, int(length - offset), XML_TRUE);

    UpdatePosition(&context);
    bool ok = status == XML_STATUS_OK;
    if (ok)
        events->EndDocument();
    else if (context.tooDeep)
        events->FatalError(TextView::OfCString(kTooDeepMessage));
    else
        events->FatalError(TextView::OfCString(XML_ErrorString(XML_GetErrorCode(context.expat))));
    XML_ParserFree(context.expat);
    return ok;
}

bool ParserExpat::ParseString(const char* data, uint32_t length, ParseEvents* events) {
    return ParseBuffer(data, length, events, kMaxPiece);
}

bool ParserExpat::ParseFile(const char* path, FileOpener* opener, ParseEvents* events) {
    if (!events) {
        Log::LogError(nullptr, "XML: parse without an events sink");
        return false;
    }
    const char* shownPath = path ? path : "";
    Ptr<File> file;
    if (opener && path)
        file = AdoptRef(
            opener->OpenFile(path, FileOpenerBase::kReadBufferedFlags, FileOpenerBase::kDefaultMode));
    if (!file || !file->IsOpen())
        return ReportFileFailure(events, "File {0} does not exist!", shownPath, true);

    int64_t length = file->Length64();
    if (length == 0)
        return ReportFileFailure(events, "File {0} is empty!", shownPath, false);
    // The parse takes a 32-bit length: a longer file is refused rather than cut.
    if (length < 0 || uint64_t(length) > UINT32_MAX)
        return ReportFileFailure(events, "File {0} is too large or has no length!", shownPath, true);

    char* buffer = static_cast<char*>(RD_ALLOC(size_t(length), kStatMemoryGeneral));
    if (!buffer)
        return ReportFileFailure(events, "File {0} does not fit in memory!", shownPath, true);
    // Only what was read whole is parsed: a short or failed read fails the parse.
    uint64_t got = 0;
    while (got < uint64_t(length)) {
        uint64_t want = uint64_t(length) - got;
        int32_t n = file->ReadBytes(buffer + got, int32_t(want < 0x40000000u ? want : 0x40000000u));
        if (n <= 0)
            break;
        got += uint64_t(n);
    }
    bool ok = got == uint64_t(length)
                  ? ParseString(buffer, uint32_t(length), events)
                  : ReportFileFailure(events, "File {0} could not be read!", shownPath, true);
    RD_FREE(buffer);
    return ok;
}

} // namespace XML
} // namespace RIr
} // namespace Rediduduv
