// The expat parser's events for inline documents, its file entry through a real opener and
// through stubs, feeding in pieces, and a seeded mutation run under the sanitizers.
#include "as2/xml/ParserExpat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/fakes/RecordingParseEvents.h"
#include "kernel/file/MemoryFile.h"
#include "kernel/string/String.h"
#include "rir/load/stream/FileOpener.h"

namespace Rediduduv {
namespace {

using RIr::XML::ParserExpat;
using Test::RecordingParseEvents;
using Events = std::vector<std::string>;

// One inline document with what ParseString must return for it and the event lines the recorder
// must hold.
struct DocumentCase {
    const char* name;
    std::string text;
    bool result;
    Events events; // after "Locator", "StartDocument"
};

// Builds one empty element whose attribute names are numbered, since XML rejects a repeated
// attribute name. A count of 2 gives <a n0="v0" n1="v1"/>.
std::string ManyAttributes(int count) {
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    return text + "/>";
}

// The line the recorder writes for ManyAttributes with the same count, so the two must change
// together. A count of 2 gives Start(,a){n0=v0;n1=v1}; the separator goes before each pair except
// the first.
std::string ManyAttributesStart(int count) {
    std::string line = "Start(,a){";
    for (int i = 0; i < count; ++i)
        line += (i ? ";n" : "n") + std::to_string(i) + "=v" + std::to_string(i);
    return line + "}";
}

// Two tests read this table: one compares the listed events exactly, the other feeds the same
// texts in small pieces, so a new row has to hold for both. Rows that fail end in a Fatal line and
// have no EndDocument, and they keep the events reported before the fault.
std::vector<DocumentCase> DocumentCases() {
    return {
        {"PrefixesAndDefaultNamespace",
         "<p:a xmlns:p=\"u\" xmlnsx=\"v\" xmlns=\"d\"><b/></p:a>",
         true,
         {"Map(p=u)", "Map(=d)", "Start(p,a){xmlns:p=u;xmlnsx=v;xmlns=d}", "Start(,b){}", "End(,b)", "End(p,a)",
          "EndDocument"}},
        {"NameSplitAtFirstColon", "<a:b:c x:y:z=\"1\"/>", true,
         {"Start(a,b:c){x:y:z=1}", "End(a,b:c)", "EndDocument"}},
        {"ThirtyThreeAttributesInOrder", ManyAttributes(33), true,
         {ManyAttributesStart(33), "End(,a)", "EndDocument"}},
        {"ThirtyTwoAttributesInOrder", ManyAttributes(32), true,
         {ManyAttributesStart(32), "End(,a)", "EndDocument"}},
        {"ReferencesArriveAsCharacters", "<a>x&lt;&#65;&#x42;&amp;y</a>", true,
         {"Start(,a){}", "Chars(x)", "Chars(<)", "Chars(A)", "Chars(B)", "Chars(&)", "Chars(y)", "End(,a)",
          "EndDocument"}},
        {"DeclaredEntityIsDefaultText", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", true,
         {"Default(<!DOCTYPE a [<!ENTITY e \"x\">]>)", "Start(,a){}", "Default(&e;)", "End(,a)", "EndDocument"}},
        {"CommentsInstructionsAndCdataDelimiters", "<a><!--c--><?pi d?><![CDATA[<t>]]></a>\n", true,
         {"Start(,a){}", "Comment(c)", "Default(<?pi d?><![CDATA[)", "Chars(<t>)", "Default(]]>)", "End(,a)",
          "Default(\n)", "EndDocument"}},
        {"DeclarationOnlyFails", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", false,
         {"Fatal(no element found)"}},
        {"ZeroBytesFail", "", false, {"Fatal(no element found)"}},
        {"UnclosedElementKeepsEventsSoFar", "<a><b>t", false,
         {"Start(,a){}", "Start(,b){}", "Chars(t)", "Fatal(no element found)"}},
        {"MismatchedTagStops", "<a><b></a><c/>", false,
         {"Start(,a){}", "Start(,b){}", "Fatal(mismatched tag)"}},
    };
}

// Puts the two events that open a parse in front of a case's own. Files refused before parsing
// begins report only "Locator", so their cases spell out the whole list instead of using this.
Events Prefixed(const Events& tail) {
    Events all = {"Locator", "StartDocument"};
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

TEST(ParserExpat, ReportsInlineDocumentsAsEvents) {
    // One parser takes the cases in turn, so state left over from one document would show up in
    // the events of the next.
    ParserExpat parser;
    for (const DocumentCase& c : DocumentCases()) {
        SCOPED_TRACE(c.name);
        RecordingParseEvents sink;
        EXPECT_EQ(parser.ParseString(c.text.data(), uint32_t(c.text.size()), &sink), c.result);
        EXPECT_EQ(sink.events, Prefixed(c.events));
        // The locator as it was when handed to the sink: the total length is already known, but
        // nothing has been read. Even the case that declares version 1.0 and standalone "yes" must
        // therefore show an empty version and -1 here.
        EXPECT_EQ(sink.locatorAtSet.totalLength, int64_t(c.text.size()));
        EXPECT_EQ(sink.locatorAtSet.byteIndex, 0);
        EXPECT_EQ(sink.locatorAtSet.standalone, -1);
        EXPECT_EQ(sink.locatorAtSet.version.length, 0u);
    }
}

// None of these texts is a complete document, so every parse fails, and what the sink kept at that
// moment is compared with the declaration.
TEST(ParserExpat, DeclarationFillsLocatorWithoutEvent) {
    struct Case {
        std::string text;
        std::string version, encoding;
        // 1 for "yes", 0 for "no", -1 when the declaration leaves it out or there is no
        // declaration.
        int32_t standalone;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", "1.0", "UTF-8", 1},
        {"<?xml version=\"1.1\" standalone='no'?><a>", "1.1", "", 0},
        {"<?xml version=\"1.0\"?><a><", "1.0", "", -1},
        {"<a>", "", "", -1},
    };
    ParserExpat parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingParseEvents sink;
        EXPECT_FALSE(parser.ParseString(c.text.data(), uint32_t(c.text.size()), &sink));
        // The declaration outlives its handler: read back at the failure, after expat moved on.
        EXPECT_EQ(sink.version, c.version);
        EXPECT_EQ(sink.encoding, c.encoding);
        EXPECT_EQ(sink.standalone, c.standalone);
        // The declaration must not leak out as default text either, so every recorded event is
        // searched for it.
        for (const std::string& e : sink.events)
            EXPECT_EQ(e.find("xml version"), std::string::npos) << e;
    }
}

TEST(ParserExpat, MappingComesBeforeStartWithThePreviousPosition) {
    const std::string text = "<r>\n  <p:a xmlns:p=\"u\"/></r>";
    RecordingParseEvents sink;
    ParserExpat parser;
    ASSERT_TRUE(parser.ParseString(text.data(), uint32_t(text.size()), &sink));
    using P = RecordingParseEvents::Position;
    // Stops the test on a mismatch, because the positions below are matched to these events by
    // index and would mean nothing against another list.
    ASSERT_EQ(sink.events, Prefixed({"Start(,r){}", "Chars(\n)", "Chars(  )", "Map(p=u)", "Start(p,a){xmlns:p=u}",
                                     "End(p,a)", "End(,r)", "EndDocument"}));
    // Columns are 1-based; line 2 starts at byte 4. "<p:a" is at byte 6; the end of an empty
    // element is reported where the tag ends (byte 24, where "</r>" starts).
    std::vector<P> expected = {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 4, 3}, {2, 1, 4}, {2, 1, 4},
                               {2, 3, 6}, {2, 21, 24}, {2, 21, 24}, {2, 25, 28}};
    // The sixth entry belongs to the mapping and repeats the {2, 1, 4} of the two spaces before
    // it; only the start event after it moves on to {2, 3, 6}. The last entry is the end of the
    // input, byte 28.
    EXPECT_EQ(sink.positions, expected);
}

TEST(ParserExpat, FailureLeavesThePositionOfTheFault) {
    const std::string text = "<a>\n<b></c>";
    RecordingParseEvents sink;
    ParserExpat parser;
    EXPECT_FALSE(parser.ParseString(text.data(), uint32_t(text.size()), &sink));
    ASSERT_EQ(sink.events.back(), "Fatal(mismatched tag)");
    EXPECT_EQ(sink.positions.back(), (RecordingParseEvents::Position{2, 6, 9}));
}

TEST(ParserExpat, PiecesGiveTheSameDocument) {
    ParserExpat parser;
    for (const DocumentCase& c : DocumentCases()) {
        // The baseline run, with the largest piece size. Both recorders are built with the same
        // argument so that their lists can be compared with each other; the lists in the table
        // belong to a recorder built without it.
        RecordingParseEvents whole(true);
        ParserExpat::ParseBuffer(c.text.data(), c.text.size(), &whole, ParserExpat::kMaxPiece);
        // Size 1 puts a boundary between every two bytes, and so inside tags, references and the
        // CDATA delimiters; 2 and 7 move the boundaries elsewhere.
        for (uint64_t piece : {1u, 2u, 7u}) {
            SCOPED_TRACE(std::string(c.name) + " piece " + std::to_string(piece));
            RecordingParseEvents pieces(true);
            EXPECT_EQ(ParserExpat::ParseBuffer(c.text.data(), c.text.size(), &pieces, piece), c.result);
            EXPECT_EQ(pieces.events, whole.events);
            // Byte indexes count from the start of the whole input, not of the piece.
            EXPECT_EQ(pieces.positions.back().byteIndex, whole.positions.back().byteIndex);
        }
    }
}

TEST(ParserExpat, NullSinkAndNullDataAreRefused) {
    ParserExpat parser;
    EXPECT_FALSE(parser.ParseString("<a/>", 4, nullptr));
    EXPECT_FALSE(parser.ParseFile("x.xml", nullptr, nullptr));
    RecordingParseEvents sink;
    // Null data counts as an empty document whatever length is passed: the 10 is dropped, the
    // locator reports 0, and the parse fails as it does for zero bytes.
    EXPECT_FALSE(parser.ParseString(nullptr, 10, &sink));
    EXPECT_EQ(sink.events, Prefixed({"Fatal(no element found)"}));
    EXPECT_EQ(sink.locatorAtSet.totalLength, 0);
}

// ---- Files ----------------------------------------------------------------------------------

class TempDir {
public:
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array. If it fails, the path stays empty and the test has to check for that.
    TempDir() {
        char pattern[] = "/tmp/xmlparserXXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
    }
    // The files go first because rmdir removes only an empty directory. A file created in it
    // without Write would keep the directory from being removed.
    ~TempDir() {
        for (const std::string& f : files)
            remove(f.c_str());
        rmdir(path.c_str());
    }
    std::string Write(const char* name, const std::string& content) {
        std::string full = path + "/" + name;
        FILE* f = fopen(full.c_str(), "wb");
        if (f) {
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
        }
        // Recorded even if the file could not be opened; the later remove then fails and its
        // result is ignored.
        files.push_back(full);
        return full;
    }
    std::string path;
    std::vector<std::string> files;
};

TEST(ParserExpat, FilesThroughTheRealOpener) {
    TempDir dir;
    // With an empty path the files below would be written to the root directory.
    ASSERT_FALSE(dir.path.empty());
    std::string ordinary = dir.Write("doc.xml", "<a k=\"v\">t</a>");
    std::string empty = dir.Write("empty.xml", "");
    std::string missing = dir.path + "/missing.xml";
    Ptr<RIr::FileOpener> opener = MakePtr<RIr::FileOpener>();
    ParserExpat parser;
    struct Case {
        std::string path;
        bool result;
        Events events;
    } cases[] = {
        {ordinary, true, Prefixed({"Start(,a){k=v}", "Chars(t)", "End(,a)", "EndDocument"})},
        {empty, false, {"Locator", "Warning(File " + empty + " is empty!)"}},
        {missing, false, {"Locator", "Fatal(File " + missing + " does not exist!)"}},
    };
    // The empty file gives a warning and the missing one a fatal error, yet both return false, and
    // both are reported before StartDocument.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingParseEvents sink;
        EXPECT_EQ(parser.ParseFile(c.path.c_str(), opener.Get(), &sink), c.result);
        EXPECT_EQ(sink.events, c.events);
        // 14 is the byte count of the ordinary document; the two refused files leave the length at
        // 0.
        EXPECT_EQ(sink.locatorAtSet.totalLength, c.result ? 14 : 0);
        EXPECT_EQ(sink.locatorAtSet.standalone, -1);
    }
}

// A file whose length and reads are the test's to choose.
class StubFile : public MemoryFile {
public:
    // The claimed length is independent of the content. The read limit is a budget for all reads
    // together, and a negative one makes every read fail.
    StubFile(const std::string& content, int64_t claimedLength, int32_t readLimit)
        : MemoryFile(String("stub.xml"), reinterpret_cast<const uint8_t*>(content.data()), int32_t(content.size())),
          claimedLength_(claimedLength), readLimit_(readLimit) {}
    int64_t Length64() override { return claimedLength_; }
    // A length that does not fit 32 bits is answered with -1, so a claim of 4 GiB can be told from
    // having no length only through Length64.
    int32_t Length() override { return claimedLength_ > INT32_MAX ? -1 : int32_t(claimedLength_); }
    int32_t ReadBytes(void* destination, int32_t count) override {
        if (readLimit_ < 0)
            return -1;
        int32_t n = MemoryFile::ReadBytes(destination, count < readLimit_ ? count : readLimit_);
        // Only bytes really delivered use up the budget; subtracting an error result of -1 would
        // raise it. With a limit of 4, a read of 11 bytes gets 4 and later reads ask for 0.
        readLimit_ -= n > 0 ? n : 0;
        ++reads;
        return n;
    }
    int reads = 0;

private:
    int64_t claimedLength_;
    int32_t readLimit_;
};

class StubOpener : public RIr::FileOpener {
public:
    StubOpener(std::string content, int64_t claimedLength, int32_t readLimit)
        : content_(std::move(content)), claimedLength_(claimedLength), readLimit_(readLimit) {}
    // Ignores the path, so any name opens, and gives each file the full read budget. The flags and
    // mode are kept for the test to inspect.
    File* OpenFile(const char*, int32_t flags, int32_t mode) override {
        seenFlags = flags;
        seenMode = mode;
        return new StubFile(content_, claimedLength_, readLimit_);
    }
    int32_t seenFlags = 0, seenMode = 0;

private:
    std::string content_;
    int64_t claimedLength_;
    int32_t readLimit_;
};

// The document has 11 bytes. ShortRead delivers 4 of them, while LengthAboveContent claims 16 and
// runs out of content although its limit is ample. The messages name "s.xml", the path given to
// ParseFile, and not the "stub.xml" that the file itself carries.
TEST(ParserExpat, FileReadsAreChecked) {
    const std::string doc = "<a>text</a>";
    struct Case {
        const char* name;
        int64_t claimedLength;
        int32_t readLimit;
        bool result;
        Events events;
    } cases[] = {
        {"WholeRead", int64_t(doc.size()), 1000, true,
         Prefixed({"Start(,a){}", "Chars(text)", "End(,a)", "EndDocument"})},
        {"ShortRead", int64_t(doc.size()), 4, false, {"Locator", "Fatal(File s.xml could not be read!)"}},
        {"FailedRead", int64_t(doc.size()), -1, false, {"Locator", "Fatal(File s.xml could not be read!)"}},
        {"LengthAboveContent", int64_t(doc.size()) + 5, 1000, false,
         {"Locator", "Fatal(File s.xml could not be read!)"}},
        {"AboveFourGiB", int64_t(1) << 32, 1000, false,
         {"Locator", "Fatal(File s.xml is too large or has no length!)"}},
        {"NoLength", -1, 1000, false, {"Locator", "Fatal(File s.xml is too large or has no length!)"}},
    };
    ParserExpat parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<StubOpener> opener = MakePtr<StubOpener>(doc, c.claimedLength, c.readLimit);
        RecordingParseEvents sink;
        EXPECT_EQ(parser.ParseFile("s.xml", opener.Get(), &sink), c.result);
        EXPECT_EQ(sink.events, c.events);
        // Checked for refused lengths too, since the file has to be opened before its length can
        // be asked for.
        EXPECT_EQ(opener->seenFlags, 0x21);
        EXPECT_EQ(opener->seenMode, 438);
    }
}

// ---- Mutations ------------------------------------------------------------------------------

// Checks what every parse must keep, whatever the input: every view readable, the document
// events in order, and the result told by exactly one closing event.
class CheckingEvents : public RecordingParseEvents {
public:
    // None of these overrides calls the base class, so the events are counted and their views
    // read, but not recorded as lines.
    void StartElement(const TextView& prefix, const TextView& localName,
                      const RIr::XML::AttributeList& attributes) override {
        Touch(prefix);
        Touch(localName);
        for (uint64_t i = 0; i < attributes.count; ++i) {
            Touch(attributes.items[i].name);
            Touch(attributes.items[i].value);
        }
        ++depth;
        ++starts;
    }
    void EndElement(const TextView& prefix, const TextView& localName) override {
        Touch(prefix);
        Touch(localName);
        --depth;
    }
    void PrefixMapping(const TextView& prefix, const TextView& uri) override {
        Touch(prefix);
        Touch(uri);
    }
    void Characters(const TextView& text) override { Touch(text); }
    void DefaultText(const TextView& text) override { Touch(text); }
    void Comment(const TextView& text) override { Touch(text); }
    void StartDocument() override { ++documentStarts; }
    // Shares its counter with FatalError, so a count of 1 rules out both a parse that ends twice
    // and one that ends without a word.
    void EndDocument() override { ++closings; }
    void FatalError(const TextView& message) override {
        Touch(message);
        ++closings;
    }
    // Reads every byte of a view so that a sanitizer can report one that reaches outside its
    // storage. The sum is never compared; it only gives the reads a use.
    void Touch(const TextView& view) {
        for (uint64_t i = 0; i < view.length; ++i)
            sum += uint8_t(view.data[i]);
    }
    uint64_t sum = 0;
    int depth = 0, starts = 0, closings = 0, documentStarts = 0;
};

TEST(ParserExpat, SurvivesSeededMutations) {
    const std::vector<std::string> corpus = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a x=\"1\" xmlns:p=\"u\"><p:b>t&amp;&#x41;</p:b><!--c--></a>",
        "<!DOCTYPE r [<!ENTITY e \"v\"><!ELEMENT r ANY>]><r>&e;<![CDATA[x]]><?pi q?></r>",
        ManyAttributes(40),
        "<a:b:c xmlns=\"d\" xmlnsx=\"e\">\xC3\xA4\xE2\x82\xAC</a:b:c>",
    };
    // The fixed seed makes a build repeat the same texts, so the index printed on failure
    // identifies the input. Adding a draw or a corpus entry changes the texts that follow.
    std::mt19937 random(12345);
    ParserExpat parser;
    int accepted = 0;
    for (int i = 0; i < 10000; ++i) {
        std::string text = corpus[random() % corpus.size()];
        int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Drawn again for each edit because the length changes. Empty text gives 0, which
            // insert and erase accept, while the modulo by zero is avoided.
            size_t at = text.empty() ? 0 : random() % text.size();
            switch (random() % 4) {
            case 0:
                if (!text.empty())
                    text[at] = char(random());
                break;
            case 1:
                // The literal lists 12 characters, the last an explicit NUL, and the modulo must
                // match that number.
                text.insert(at, 1, "<>&;:\"'/=x \0"[random() % 12]);
                break;
            case 2:
                text.erase(at, random() % 8);
                break;
            default:
                // The + 1 allows a start at the very end, which gives an empty piece, and keeps
                // the modulo above zero for empty text. substr returns a copy, so inserting text
                // into itself does not disturb the source.
                text.insert(at, text.substr(random() % (text.size() + 1), random() % 16));
                break;
            }
        }
        CheckingEvents sink;
        bool ok = parser.ParseString(text.data(), uint32_t(text.size()), &sink);
        ASSERT_EQ(sink.documentStarts, 1) << i;
        ASSERT_EQ(sink.closings, 1) << i;
        // A failed parse may stop inside open elements, so balance is demanded only of accepted
        // documents, which must also have a root element.
        if (ok) {
            ASSERT_EQ(sink.depth, 0) << i;
            ASSERT_GE(sink.starts, 1) << i;
            ++accepted;
        }
    }
    // Some mutations keep the document well formed; most do not.
    EXPECT_GT(accepted, 0);
    // The bound is the number of iterations and has to change with the loop. Without both limits,
    // a parser that refused or accepted everything could pass.
    EXPECT_LT(accepted, 10000);
}

} // namespace
} // namespace Rediduduv
