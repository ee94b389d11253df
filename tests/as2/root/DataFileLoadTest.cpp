// Style-sheet and XML files loaded for script-2 movies: the CSS loader's byte-order marks,
// empty, missing, short and over-long files (real files through the file opener, stub files, and
// over the loopback HTTP server), style sheets and XML documents loaded through the movie's queue
// with the base path of level 0, a newer load into one object replacing an older one, and
// XML.load's two paths (onLoad with the parsed document, onData with the text).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "as2/classes/Broadcaster.h"
#include "as2/classes/load/XMLNodeClass.h"
#include "as2/root/LoadRequests.h"
#include "as2/support/AS2LoadFixture.h"
#include "as2/xml/ParserExpat.h"
#include "kernel/file/MemoryFile.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/script/XMLSupport.h"
#include "support/net/LoopbackHttpServer.h"
#include "text/engine/StyleSheet.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

// A StyleSheet object as the class would make it: a broadcaster of "onLoad" with its sheet.
class TestStyleSheetObject final : public Object, public StyleSheetHolder {
public:
    using Object::Object;
    StyleSheet* GetStyleSheet() override { return &sheet; }
    void SetLoadState(int32_t s) override { state = s; }
    ObjectInterface* GetListenerSource() override { return this; }

    StyleSheet sheet;
    int32_t state = 0;
};

const char kCss[] = "p { color: #FF0000; }";

std::vector<uint8_t> Utf16(const char* text, bool bigEndian, bool mark) {
    std::vector<uint8_t> out;
    if (mark) {
        out.push_back(bigEndian ? 0xFE : 0xFF);
        out.push_back(bigEndian ? 0xFF : 0xFE);
    }
    for (const char* p = text; *p; ++p) {
        const uint8_t hi = 0, lo = uint8_t(*p);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
    return out;
}

std::vector<uint8_t> Bytes(const char* text, const char* prefix = "") {
    std::vector<uint8_t> out(prefix, prefix + std::strlen(prefix));
    out.insert(out.end(), text, text + std::strlen(text));
    return out;
}

// A file that says it is long but reads short (or is longer than 32 bits can say).
class StubFile final : public MemoryFile {
public:
    StubFile(const std::vector<uint8_t>& bytes, int64_t claimed)
        : MemoryFile(String("stub"), bytes.data(), int32_t(bytes.size())), claimed_(claimed) {}
    int32_t Length() override { return claimed_ > INT32_MAX ? -1 : int32_t(claimed_); }
    int64_t Length64() override { return claimed_; }

private:
    int64_t claimed_;
};

class StubOpener final : public RIr::FileOpener {
public:
    StubOpener(const std::vector<uint8_t>& bytes, int64_t claimed) : bytes_(bytes), claimed_(claimed) {}
    File* OpenFile(const char* path, int32_t flags, int32_t mode) override {
        (void)path, (void)flags, (void)mode;
        return new StubFile(bytes_, claimed_);
    }

private:
    std::vector<uint8_t> bytes_;
    int64_t claimed_;
};

class AS2DataFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(f.Play(6)); }

    // A style sheet with a listener that records "onLoad".
    TestStyleSheetObject* NewStyleSheet() {
        auto* sheet = new (f.global->GetHeap()) TestStyleSheetObject(f.env.get());
        InitializeBroadcaster(f.global, f.env->GetStringContext(), sheet);
        Object* listener = new (f.global->GetHeap()) Object(f.env.get());
        f.SetMethod(listener, "onLoad", RecordArgs<kOnLoad>);
        AddListener(f.env.get(), sheet, listener);
        ReleaseObject(listener);
        return sheet;
    }

    // Loads url into a new style sheet through the loader alone; whether it has a style "p".
    bool LoadCss(const std::string& url, RIr::FileOpenerBase* opener, int32_t* state) {
        HeardEvents().clear();
        TestStyleSheetObject* sheet = NewStyleSheet();
        Ptr<CSSFileLoader> loader = AdoptRef(new CSSFileLoader);
        loader->Load(String(url.c_str()), opener);
        loader->Complete(f.env.get(), sheet);
        EXPECT_FALSE(loader->HasBuffer()); // the loader keeps no text
        const bool styled = sheet->sheet.GetStyle(StyleSheet::kTag, "p", -1) != nullptr;
        *state = sheet->state;
        ReleaseObject(sheet);
        return styled;
    }

    AS2LoadFixture f;
};

TEST_F(AS2DataFiles, CssFilesByTheirMarks) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool styled;
        const char* event;
    };
    const Case cases[] = {
        {"plain", Bytes(kCss), true, "onLoad true"},
        {"utf8 mark", Bytes(kCss, "\xEF\xBB\xBF"), true, "onLoad true"},
        {"utf16 big-endian", Utf16(kCss, true, true), true, "onLoad true"},
        {"utf16 little-endian", Utf16(kCss, false, true), true, "onLoad true"},
        {"empty", {}, false, "onLoad false"},
    };
    Ptr<RIr::FileOpener> opener = MakePtr<RIr::FileOpener>();
    for (const Case& c : cases) {
        const std::string path = f.Write(std::string(c.name) + ".css", c.bytes);
        int32_t state = 0;
        EXPECT_EQ(LoadCss(path, opener.Get(), &state), c.styled) << c.name;
        EXPECT_EQ(HeardEvents(), std::vector<std::string>{c.event}) << c.name;
        EXPECT_EQ(state, c.styled ? 2 : 3) << c.name;
    }
    // Two bytes of a UTF-8 mark alone: read as UTF-8 as they are (no text after a mark to skip).
    int32_t state = 0;
    EXPECT_FALSE(LoadCss(f.Write("partial.css", std::vector<uint8_t>{0xEF, 0xBB}), opener.Get(), &state));
    EXPECT_EQ(HeardEvents().size(), 1u);
    // A file that is not there.
    EXPECT_FALSE(LoadCss(f.dir + "/missing.css", opener.Get(), &state));
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad false"});
    EXPECT_EQ(state, 3);
}

TEST_F(AS2DataFiles, ShortReadsAndOverlongFilesAreFailedLoads) {
    const std::vector<uint8_t> css = Bytes(kCss);
    struct Case {
        const char* name;
        int64_t claimed;
    };
    // The stub reads its real bytes, fewer than it claims: nothing of them is parsed.
    const Case cases[] = {{"short", int64_t(css.size()) + 40}, {"past 32 bits", int64_t(5) << 30}};
    for (const Case& c : cases) {
        Ptr<StubOpener> opener = AdoptRef(new StubOpener(css, c.claimed));
        int32_t state = 0;
        EXPECT_FALSE(LoadCss("any.css", opener.Get(), &state)) << c.name;
        EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad false"}) << c.name;
        EXPECT_EQ(state, 3) << c.name;
    }
    uint8_t* bytes = nullptr;
    int32_t length = -1;
    Ptr<StubOpener> exact = AdoptRef(new StubOpener(css, int64_t(css.size())));
    ASSERT_TRUE(ReadWholeDataFile(String("any.css"), exact.Get(), &bytes, &length));
    EXPECT_EQ(length, int32_t(css.size()));
    EXPECT_EQ(bytes[length], 0);
    EXPECT_EQ(bytes[length + 1], 0);
    Memory::Free(bytes);
}

TEST_F(AS2DataFiles, CssOverHttp) {
    Rediduduv::Test::LoopbackHttpServer server(
        [](const Rediduduv::Test::LoopbackHttpServer::Request& request) {
            Rediduduv::Test::LoopbackHttpServer::Response response;
            if (request.target == "/sheet.css") {
                const std::vector<uint8_t> bytes = Utf16(kCss, true, true);
                response.body.assign(bytes.begin(), bytes.end());
            } else if (request.target == "/empty.css") {
                response.body.clear();
            } else {
                response.status = 404;
            }
            return response;
        });
    ASSERT_TRUE(server.Start());
    Ptr<RIr::FileOpener> opener = MakePtr<RIr::FileOpener>();
    int32_t state = 0;
    EXPECT_TRUE(LoadCss(server.Url("/sheet.css"), opener.Get(), &state));
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad true"});
    EXPECT_FALSE(LoadCss(server.Url("/empty.css"), opener.Get(), &state));
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad false"});
    EXPECT_FALSE(LoadCss(server.Url("/none.css"), opener.Get(), &state));
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad false"});
}

TEST_F(AS2DataFiles, StyleSheetsThroughTheQueueFromLevelZerosFolder) {
    // The base path is the folder of level 0's file with its separator.
    const std::string fixtureUrl = f.movie.def->GetFileURL();
    const std::string base = f.movie.root->GetBasePath().ToCStr();
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.back(), '/');
    EXPECT_EQ(fixtureUrl.rfind(base, 0), 0u);
    EXPECT_EQ(fixtureUrl.find('/', base.size()), std::string::npos);
    // Files beside the fixture may be read once that folder is a root.
    f.movie.root->SetFileRoots(String(f.dir.c_str()), String(base.c_str()));
    {
        FILE* file = std::fopen((base + "beside.css").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(kCss, 1, std::strlen(kCss), file);
        std::fclose(file);
    }
    TestStyleSheetObject* sheet = NewStyleSheet();
    Ptr<CSSFileLoader> loader = AdoptRef(new CSSFileLoader);
    f.movie.root->QueueCssLoad(sheet, loader.Get(), String("beside.css"));
    // An empty URL queues nothing.
    f.movie.root->QueueCssLoad(sheet, loader.Get(), String());
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad true"});
    EXPECT_NE(sheet->sheet.GetStyle(StyleSheet::kTag, "p", -1), nullptr);

    // A relative path that climbs out of every root is refused: a failed load, with a log line.
    HeardEvents().clear();
    TestStyleSheetObject* other = NewStyleSheet();
    Ptr<CSSFileLoader> second = AdoptRef(new CSSFileLoader);
    f.movie.root->QueueCssLoad(other, second.Get(), String("../../../../../../etc/hostname"));
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad false"});
    EXPECT_NE(f.host.LogText().find("outside the game and save folders"), std::string::npos);
    ReleaseObject(other);
    ReleaseObject(sheet);
    std::remove((base + "beside.css").c_str());
}

// A loader double: counts its loads and completions.
class CountingXMLLoader final : public XMLLoader {
public:
    void Load(const String& url, RIr::FileOpenerBase* opener) override {
        (void)opener;
        loadedUrl = url.ToCStr();
        ++loads;
    }
    void Complete(Environment* env, Object* xml) override {
        (void)env;
        completedFor = xml;
        ++completions;
    }
    std::string loadedUrl;
    int loads = 0;
    int completions = 0;
    Object* completedFor = nullptr;
};

TEST_F(AS2DataFiles, TwoLoadsIntoOneXmlObjectOnlyTheNewerIsDelivered) {
    const std::string base = f.movie.root->GetBasePath().ToCStr();
    f.movie.root->SetFileRoots(String(f.dir.c_str()), String(base.c_str()));
    Value xml = f.calls.New(*f.env, "XML");
    Object* object = xml.ToObject(f.env.get());
    ASSERT_NE(object, nullptr);
    Ptr<CountingXMLLoader> older = AdoptRef(new CountingXMLLoader);
    Ptr<CountingXMLLoader> newer = AdoptRef(new CountingXMLLoader);
    f.movie.root->QueueXmlLoad(object, older.Get(), String("a.xml"), 0);
    f.movie.root->QueueXmlLoad(object, newer.Get(), String("b.xml"), 0);
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(older->completions, 0);
    EXPECT_EQ(newer->completions, 1);
    EXPECT_EQ(newer->completedFor, object);
    // The loader saw the path joined to level 0's folder.
    EXPECT_EQ(newer->loadedUrl, base + "b.xml");
}

class AS2XmlLoads : public AS2DataFiles {
protected:
    void SetUp() override {
        AS2DataFiles::SetUp();
        Ptr<RIr::XML::ParserExpat> parser = MakePtr<RIr::XML::ParserExpat>();
        Ptr<RIr::XML::Support> support = MakePtr<RIr::XML::Support>(parser.Get());
        f.movie.movie->SetState(RIr::kStateXMLSupport, support.Get());
    }

    Object* NewXml(NativeFunction onLoad, NativeFunction onData = nullptr) {
        xml = f.calls.New(*f.env, "XML");
        Object* object = xml.ToObject(f.env.get());
        if (onLoad)
            f.SetMethod(object, "onLoad", onLoad);
        if (onData)
            f.SetMethod(object, "onData", onData);
        return object;
    }
    std::string Member(Object* object, const char* name) {
        Value v;
        object->GetMember(f.env.get(), f.calls.Name(name), &v);
        return f.calls.Text(*f.env, v);
    }
    Value xml;
};

const char kDocument[] = "<?xml version=\"1.0\"?><menu id=\"top\"><item>one</item></menu>";

TEST_F(AS2XmlLoads, FromAFileParsedThenOnLoad) {
    const std::string path = f.Write("menu.xml", std::string(kDocument));
    Object* object = NewXml(RecordArgs<kOnLoad>);
    EXPECT_TRUE(f.calls.Call(*f.env, object, "load", {f.calls.Str(path.c_str())}).ToBool(f.env.get()));
    EXPECT_EQ(Member(object, "loaded"), "false");
    EXPECT_EQ(f.calls.Call(*f.env, object, "getBytesLoaded").ToNumber(f.env.get()), 0.0);
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad true"});
    EXPECT_EQ(Member(object, "loaded"), "true");
    // The declaration, a line feed (ignoreWhite is false), then the elements.
    EXPECT_EQ(f.calls.Text(*f.env, f.calls.Call(*f.env, object, "toString")),
              "<?xml version=\"1.0\"?>\n<menu id=\"top\"><item>one</item></menu>");
    EXPECT_EQ(f.calls.Call(*f.env, object, "getBytesTotal").ToNumber(f.env.get()),
              double(std::strlen(kDocument)));
    // After a load the document's name is empty (parseXML names it "null").
    EXPECT_EQ(Member(object, "nodeName"), "");
}

TEST_F(AS2XmlLoads, AMissingFileIsOnLoadFalse) {
    Object* object = NewXml(RecordArgs<kOnLoad>);
    EXPECT_TRUE(f.calls.Call(*f.env, object, "load", {f.calls.Str((f.dir + "/none.xml").c_str())})
                    .ToBool(f.env.get()));
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad false"});
    EXPECT_EQ(Member(object, "loaded"), "false");
    EXPECT_EQ(f.calls.Call(*f.env, object, "getBytesTotal").GetKind(), Value::kUndefined);
    EXPECT_EQ(f.calls.Call(*f.env, object, "getBytesLoaded").ToNumber(f.env.get()), 0.0);
    // Without an argument: false, nothing queued.
    EXPECT_FALSE(f.calls.Call(*f.env, object, "load").ToBool(f.env.get()));
    EXPECT_TRUE(f.movie.movie->GetLoadQueue().IsEmpty());
}

TEST_F(AS2DataFiles, XmlWithoutAParserIsAFailedLoad) {
    const std::string path = f.Write("menu.xml", std::string(kDocument));
    Value xml = f.calls.New(*f.env, "XML");
    Object* object = xml.ToObject(f.env.get());
    f.SetMethod(object, "onLoad", RecordArgs<kOnLoad>);
    f.calls.Call(*f.env, object, "load", {f.calls.Str(path.c_str())});
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad false"});
    EXPECT_NE(f.host.LogText().find("No XML parser state set for movie!"), std::string::npos);
}

TEST_F(AS2XmlLoads, AnOwnOnDataGetsTheText) {
    const std::string path = f.Write("menu.xml", std::string(kDocument));
    Object* object = NewXml(RecordArgs<kOnLoad>, RecordArgs<kOnData>);
    f.calls.Call(*f.env, object, "load", {f.calls.Str(path.c_str())});
    f.calls.Call(*f.env, NewXml(nullptr, RecordArgs<kOnData>), "load",
                 {f.calls.Str((f.dir + "/none.xml").c_str())});
    ASSERT_TRUE(f.Pump());
    // Each load ends when its own file has been read: in either order.
    std::vector<std::string> heard = HeardEvents();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{std::string("onData ") + kDocument, "onData undefined"}));
}

TEST_F(AS2XmlLoads, OverHttp) {
    Rediduduv::Test::LoopbackHttpServer server(
        [](const Rediduduv::Test::LoopbackHttpServer::Request& request) {
            Rediduduv::Test::LoopbackHttpServer::Response response;
            response.body = request.target == "/menu.xml" ? std::string(kDocument) : std::string();
            response.status = request.target == "/menu.xml" ? 200 : 404;
            return response;
        });
    ASSERT_TRUE(server.Start());
    Object* object = NewXml(RecordArgs<kOnLoad>);
    f.calls.Call(*f.env, object, "load", {f.calls.Str(server.Url("/menu.xml").c_str())});
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad true"});
    Value first;
    object->GetMember(f.env.get(), f.calls.Name("firstChild"), &first);
    ASSERT_NE(first.ToObject(f.env.get()), nullptr);
    EXPECT_EQ(Member(first.ToObject(f.env.get()), "nodeName"), "menu");
    // A URL the server does not have (404, empty body): the failed load, as for a missing file.
    HeardEvents().clear();
    Object* missing = NewXml(RecordArgs<kOnLoad>);
    f.calls.Call(*f.env, missing, "load", {f.calls.Str(server.Url("/gone.xml").c_str())});
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad false"});
    EXPECT_EQ(Member(missing, "loaded"), "false");
    EXPECT_EQ(f.calls.Call(*f.env, missing, "getBytesTotal").GetKind(), Value::kUndefined);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
