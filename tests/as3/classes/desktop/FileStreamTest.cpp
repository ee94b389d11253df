// FileStream on temporary files: each mode on new and existing files, the events of an
// asynchronous stream in order (none when synchronous), the end-of-file rules, strings in their
// character sets, the refused opens, and writeUTF's length limit.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/desktop/AS3File.h"
#include "as3/classes/desktop/FileStream.h"
#include "as3/classes/system/StaticClass.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "support/script/EventFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

namespace fs = std::filesystem;

class FileStreamTest : public Test::EventFixture {
protected:
    FileStreamTest() {
        root = fs::temp_directory_path() /
               ("stream-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A tree left behind by an aborted run would turn the "new file" cases into "existing
        // file" cases. Removing a path that does not exist is no error.
        fs::remove_all(root);
        fs::create_directories(root / "game");
        fs::create_directories(root / "save");
        // Lies beside both roots and inside neither, so an open that reaches it has left the
        // permitted folders.
        Write(root / "outside.bin", "secret");
        vm->SetScriptFileRoots(String((root / "game").string().c_str()),
                               String((root / "save").string().c_str()));
        GCPtr<AS3Object> made;
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(vm->ConstructByClassName(made, "flash.filesystem.FileStream", 0, nullptr));
        stream.SetObject(made.Get());
        SetName(stream, "stream");
    }
    // remove_all deletes a symbolic link itself and not its target, so the links planted by the
    // link test are cleaned up the same way as plain files.
    ~FileStreamTest() override { fs::remove_all(root); }

    // Replaces an existing file. The temporary stream closes at the end of the statement, so the
    // bytes are in the file before the next line runs. Binary mode keeps line ends untouched.
    static void Write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so a test that must tell missing from empty asks
    // fs::exists as well.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path Game(const char* name) { return root / "game" / name; }
    AS3Value NewFile(const std::string& url) {
        AS3Value arg(Str(url.c_str()));
        GCPtr<AS3Object> made;
        EXPECT_TRUE(vm->ConstructByClassName(made, "flash.filesystem.File", 1, &arg)) << url;
        AS3Value out;
        out.SetObject(made.Get());
        return out;
    }
    // Calls a stream method; false when it raised (the error number is kept in lastError).
    bool Do(const char* name, std::vector<AS3Value> args = {}, AS3Value* result = nullptr) {
        AS3Value out;
        // A call can return true and still leave an exception pending, so success needs both
        // checks.
        const bool ok = Invoke(stream, name, std::move(args), out) && !vm->IsExceptionPending();
        lastError = vm->IsExceptionPending() ? vm->GetPendingErrorNumber() : 0;
        // The number and the class name have to be read before ClearException drops the exception.
        // Without that clear, the exception would still be pending at the next call, which would
        // then count as failed too.
        lastErrorClass = vm->IsExceptionPending() ? Text(Get(vm->GetPendingException(), "name")) : "";
        vm->ClearException();
        if (result)
            *result = out;
        return ok;
    }
    // Opens through app-storage:/, which the tests expect to land in the game folder: "mode.bin"
    // is the same file as Game("mode.bin").
    bool Open(const char* file, const char* mode, bool async = false) {
        return Do(async ? "openAsync" : "open",
                  {NewFile(std::string("app-storage:/") + file), AS3Value(Str(mode))});
    }
    FileStream* S() { return FileStream::FromValue(stream); }
    // Empties the record as it reads it, so a second call lists just the events that came after
    // the first.
    std::vector<std::string> Heard() {
        std::vector<std::string> out;
        for (const auto& c : calls)
            out.push_back(c.listener);
        calls.clear();
        return out;
    }
    void Listen() {
        // The type is passed a second time as the listener's name, which is what Heard returns, so
        // the expected lists can be written as event types.
        for (const char* type : {"open", "progress", "complete", "close", "ioError"})
            Add(S(), type, type);
    }
    AS3Value Str8(const char* text) { return AS3Value(Str(text)); }

    fs::path root;
    // The same object serves the whole test, so settings such as endian carry over from one open
    // to the next.
    AS3Value stream;
    // Overwritten by each Do, and 0 after a call that raised nothing; read it before the next
    // call.
    int32_t lastError = 0;
    std::string lastErrorClass;
};

TEST_F(FileStreamTest, ModesOnNewAndExistingFiles) {
    // On an existing "hello", write empties the file first and leaves "AB"; update starts at
    // position 0 and overwrites two bytes, giving "ABllo"; append starts at byte 5, giving
    // "helloAB". On a new file these three modes create it, while read is refused.
    const struct {
        const char* mode;
        bool existing;
        bool opens;
        const char* after; // the file after writing "AB" right after the open
    } cases[] = {
        {"write", false, true, "AB"},    {"write", true, true, "AB"},   {"update", false, true, "AB"},
        {"update", true, true, "ABllo"}, {"append", false, true, "AB"}, {"append", true, true, "helloAB"},
        {"read", false, false, nullptr},
    };
    for (const auto& c : cases) {
        const fs::path path = Game("mode.bin");
        // The cases share one path, so the file of the previous case has to go first.
        fs::remove(path);
        if (c.existing)
            Write(path, "hello");
        ASSERT_EQ(Open("mode.bin", c.mode), c.opens) << c.mode;
        if (!c.opens) {
            EXPECT_EQ(lastError, 3003);
            // The refused read must not have created an empty file on the way.
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        EXPECT_TRUE(Do("writeUTFBytes", {Str8("AB")})) << c.mode;
        Do("close");
        EXPECT_EQ(Read(path), c.after) << c.mode << (c.existing ? " existing" : " new");
    }
}

TEST_F(FileStreamTest, AsynchronousEventsInOrderAndNoneWhenSynchronous) {
    Write(Game("data.bin"), "0123456789");
    Listen();
    ASSERT_TRUE(Open("data.bin", "read", true));
    // The events are already there when openAsync returns, with no waiting in between. "open" has
    // a listener too but is not expected, and the ten bytes give a single "progress".
    EXPECT_EQ(Heard(), (std::vector<std::string>{"progress", "complete"}));
    // Opening again closes the first file first.
    ASSERT_TRUE(Open("data.bin", "update", true));
    EXPECT_EQ(Heard(), (std::vector<std::string>{"close", "progress", "complete"}));
    Do("close");
    EXPECT_EQ(Heard(), (std::vector<std::string>{"close"}));
    // Closing a stream that is already closed raises nothing and dispatches no second "close".
    Do("close");
    EXPECT_TRUE(Heard().empty());

    // A failed open reports once and stops: no progress, no complete.
    EXPECT_FALSE(Open("missing.bin", "read", true));
    EXPECT_EQ(lastError, 3003);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"ioError"}));

    // Synchronous: no events, and a read on the closed stream fails quietly.
    ASSERT_TRUE(Open("data.bin", "read", false));
    Do("close");
    AS3Value v;
    // The way the stream was last opened still counts after close: following a synchronous open
    // the read yields 0 without an event, following an asynchronous one it dispatches "ioError".
    // In both cases the call itself raises nothing.
    EXPECT_TRUE(Do("readByte", {}, &v));
    EXPECT_EQ(v.AsInt(), 0);
    EXPECT_TRUE(Heard().empty());
    // Asynchronous, the same read reports "ioError".
    ASSERT_TRUE(Open("data.bin", "read", true));
    // Drops the "progress" and "complete" of the reopening, so that the last list starts at
    // "close".
    Heard();
    Do("close");
    EXPECT_TRUE(Do("readByte"));
    EXPECT_EQ(Heard(), (std::vector<std::string>{"close", "ioError"}));
}

TEST_F(FileStreamTest, EndOfFileRules) {
    Write(Game("ten.bin"), "0123456789");
    ASSERT_TRUE(Open("ten.bin", "read"));
    AS3Value v;
    EXPECT_EQ(Get(stream, "bytesAvailable").AsUInt(), 10u);
    // position at the length is past the end.
    EXPECT_FALSE(static_cast<AS3Object*>(stream.AsObject())->SetProperty(Name("position"), AS3Value(10.0)) &&
                 !vm->IsExceptionPending());
    // Properties are set here without Do, so the test has to inspect and clear the exception
    // itself.
    EXPECT_EQ(Text(Get(vm->GetPendingException(), "name")), "EOFError");
    vm->ClearException();
    // From position 8 two bytes remain, so the reads of 5 bytes below and the 4 bytes of readInt
    // all overrun the end.
    ASSERT_TRUE(static_cast<AS3Object*>(stream.AsObject())->SetProperty(Name("position"), AS3Value(8.0)));
    // readUTFBytes past the end: the empty string, no error, position unchanged.
    ASSERT_TRUE(Do("readUTFBytes", {AS3Value(5)}, &v));
    EXPECT_EQ(Text(v), "");
    // The failed read consumed nothing; the later cases rely on starting from the same two
    // remaining bytes.
    EXPECT_EQ(Get(stream, "position").AsNumber(), 8.0);
    // readMultiByte and readBytes past the end raise EOFError.
    EXPECT_FALSE(Do("readMultiByte", {AS3Value(5), Str8("utf-8")}));
    EXPECT_EQ(lastErrorClass, "EOFError");
    GCPtr<AS3Object> bytes;
    ASSERT_TRUE(vm->ConstructByClassName(bytes, "flash.utils.ByteArray", 0, nullptr));
    AS3Value array;
    array.SetObject(bytes.Get());
    EXPECT_FALSE(Do("readBytes", {array, AS3Value(0), AS3Value(5)}));
    EXPECT_EQ(lastErrorClass, "EOFError");
    // A short typed read leaves the position at the length.
    EXPECT_FALSE(Do("readInt"));
    EXPECT_EQ(lastErrorClass, "EOFError");
    EXPECT_EQ(Get(stream, "position").AsNumber(), 10.0);
    EXPECT_EQ(Get(stream, "bytesAvailable").AsUInt(), 0u);
    Do("close");
    // readUTF on a closed stream: its length read bypasses the closed check.
    EXPECT_FALSE(Do("readUTF"));
    EXPECT_EQ(lastErrorClass, "EOFError");
    // Other reads on a closed stream fail quietly.
    EXPECT_TRUE(Do("readByte", {}, &v));
    EXPECT_EQ(v.AsInt(), 0);
}

TEST_F(FileStreamTest, TypedValuesInBothByteOrdersAndStrings) {
    ASSERT_TRUE(Open("typed.bin", "write"));
    // endian has not been set yet, so this also pins the default: the highest byte, 0x01, goes
    // first.
    EXPECT_TRUE(Do("writeInt", {AS3Value(0x01020304)}));
    // Applies to the writes that follow and leaves the four bytes already written alone; 0x0506
    // now goes out as 06 05.
    static_cast<AS3Object*>(stream.AsObject())->SetProperty(Name("endian"), Str8("littleEndian"));
    EXPECT_TRUE(Do("writeShort", {AS3Value(0x0506)}));
    EXPECT_TRUE(Do("writeDouble", {AS3Value(1.5)}));
    // The text is three bytes in UTF-8. The two-byte length in front counts bytes, not characters,
    // and follows the stream's byte order, so it is written as 03 00.
    EXPECT_TRUE(Do("writeUTF", {Str8("h\xC3\xA9")}));
    EXPECT_TRUE(Do("writeMultiByte", {Str8("AB"), Str8("unicode")}));
    // The accented letter has no place in us-ascii and is replaced by a single "?", giving two
    // bytes for two characters.
    EXPECT_TRUE(Do("writeMultiByte", {Str8("A\xC3\xA9"), Str8("us-ascii")}));
    // After writing to a fresh file, everything written is available from position 0.
    EXPECT_EQ(Get(stream, "bytesAvailable").AsUInt(), 4u + 2u + 8u + 2u + 3u + 4u + 2u);
    EXPECT_EQ(Get(stream, "position").AsNumber(), 0.0);
    Do("close");
    // The explicit lengths are needed because these pieces contain zero bytes, at which a plain
    // literal would end. 1.5 is 3F F8 followed by six zeros, here in reverse order.
    const std::string expected = std::string("\x01\x02\x03\x04", 4) + std::string("\x06\x05", 2) +
                                 std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8) +
                                 std::string("\x03\x00", 2) + "h\xC3\xA9" + std::string("A\0B\0", 4) + "A?";
    EXPECT_EQ(Read(Game("typed.bin")), expected);

    // The stream was last set to little-endian, but the integer at the start of the file was
    // written in big-endian order.
    static_cast<AS3Object*>(stream.AsObject())->SetProperty(Name("endian"), Str8("bigEndian"));
    ASSERT_TRUE(Open("typed.bin", "read"));
    AS3Value v;
    ASSERT_TRUE(Do("readInt", {}, &v));
    EXPECT_EQ(v.AsInt(), 0x01020304);
    static_cast<AS3Object*>(stream.AsObject())->SetProperty(Name("endian"), Str8("littleEndian"));
    ASSERT_TRUE(Do("readShort", {}, &v));
    EXPECT_EQ(v.AsInt(), 0x0506);
    ASSERT_TRUE(Do("readDouble", {}, &v));
    EXPECT_EQ(v.AsNumber(), 1.5);
    ASSERT_TRUE(Do("readUTF", {}, &v));
    EXPECT_EQ(Text(v), "h\xC3\xA9");
    // The length is in bytes: four bytes of "unicode", two for each letter, become "AB".
    ASSERT_TRUE(Do("readMultiByte", {AS3Value(4), Str8("unicode")}, &v));
    EXPECT_EQ(Text(v), "AB");
    // The unknown character set is refused before a byte is consumed, since the next read still
    // gets both remaining bytes, "A?".
    EXPECT_FALSE(Do("readMultiByte", {AS3Value(1), Str8("latin-9")}));
    EXPECT_EQ(lastError, 1508);
    ASSERT_TRUE(Do("readMultiByte", {AS3Value(2), Str8("us-ascii")}, &v));
    EXPECT_EQ(Text(v), "A?");

    // Names are exact: another letter case is refused.
    EXPECT_FALSE(
        static_cast<AS3Object*>(stream.AsObject())->SetProperty(Name("endian"), Str8("LittleEndian")) &&
        !vm->IsExceptionPending());
    EXPECT_EQ(vm->GetPendingErrorNumber(), 1508);
    vm->ClearException();
    EXPECT_FALSE(Do("writeMultiByte", {Str8("x"), Str8("latin-9")}));
    EXPECT_EQ(lastError, 1508);
}

TEST_F(FileStreamTest, ByteOrderMarkAndOversizedUtf) {
    Write(Game("bom.txt"), "\xEF\xBB\xBFhi there");
    ASSERT_TRUE(Open("bom.txt", "read"));
    AS3Value v;
    // The length includes the byte order mark: three bytes of mark and two of text make five, and
    // the mark is left out of the result.
    ASSERT_TRUE(Do("readUTFBytes", {AS3Value(5)}, &v));
    EXPECT_EQ(Text(v), "hi");
    Do("close");

    ASSERT_TRUE(Open("long.txt", "write"));
    // One byte more than the two-byte length in front of the text can express; 65535 is the
    // largest.
    const std::string big(65536, 'x');
    EXPECT_FALSE(Do("writeUTF", {Str8(big.c_str())}));
    EXPECT_EQ(lastError, 1001);
    // The refused write left nothing behind, neither a length nor part of the text.
    EXPECT_EQ(Get(stream, "bytesAvailable").AsUInt(), 0u);
    const std::string fits(65535, 'y');
    EXPECT_TRUE(Do("writeUTF", {Str8(fits.c_str())}));
    Do("close");
    const std::string onDisk = Read(Game("long.txt"));
    // Two bytes of length and 65535 of text. FF FF is the same in both byte orders, so endian does
    // not matter here.
    ASSERT_EQ(onDisk.size(), 65537u);
    EXPECT_EQ(onDisk.substr(0, 2), "\xFF\xFF");
}

TEST_F(FileStreamTest, RefusedOpens) {
    Write(Game("app.bin"), "abc");
    Listen();
    AS3Value app = NewFile("app:/app.bin");
    // Open reaches the same folder through app-storage:/ and may write there. Through app:/ the
    // file can be read but not opened for update.
    EXPECT_FALSE(Do("openAsync", {app, Str8("update")}));
    EXPECT_EQ(lastError, 1500);
    EXPECT_EQ(lastErrorClass, "SecurityError");
    EXPECT_EQ(Heard(), (std::vector<std::string>{"ioError"}));
    EXPECT_EQ(Read(Game("app.bin")), "abc");
    EXPECT_TRUE(Do("open", {app, Str8("read")}));
    Do("close");
    Heard();

    // Outside the game and save folders: refused like the application directory.
    AS3Value outside = NewFile((root / "outside.bin").string());
    EXPECT_FALSE(Do("open", {outside, Str8("read")}));
    EXPECT_EQ(lastError, 1500);
    EXPECT_FALSE(Do("open", {outside, Str8("write")}));
    // The refusal has to come before write mode empties the file.
    EXPECT_EQ(Read(root / "outside.bin"), "secret");

    AS3Value none;
    none.SetNull();
    EXPECT_FALSE(Do("open", {none, Str8("read")}));
    EXPECT_EQ(lastError, 1507);
    // The same file opened with "read" above, so the error is about the mode name, which must
    // match in letter case. A null file gives 1507 instead.
    EXPECT_FALSE(Do("open", {app, Str8("READ")}));
    EXPECT_EQ(lastError, 1508);
}

// Symbolic links in the game folder never lead a read or a write out of it: a link to a missing
// file (which an open would create), to an existing file outside, to a file inside, and a link
// to a missing folder on the way are all refused, for FileStream and ByteArray.writeFile alike;
// no target comes into being and none changes.
TEST_F(FileStreamTest, LinksNeverLeadOutOfTheFolders) {
    // The folder must exist so that following dangling.txt could really create a.txt; otherwise
    // the open would fail for want of a folder and the test would prove nothing.
    fs::create_directories(root / "elsewhere");
    Write(Game("real.txt"), "inside");
    fs::create_symlink(root / "elsewhere" / "a.txt", Game("dangling.txt"));
    fs::create_symlink(root / "outside.bin", Game("existing.txt"));
    fs::create_symlink(Game("real.txt"), Game("inside.txt"));
    fs::create_symlink(root / "missing-folder", Game("folder"));
    // path is what script asks for; target is the place the bytes would come from or go to if the
    // link were followed.
    struct Case {
        std::string path;
        fs::path target;
    };
    const Case cases[] = {
        {Game("dangling.txt").string(), root / "elsewhere" / "a.txt"},
        {Game("existing.txt").string(), root / "outside.bin"},
        {Game("inside.txt").string(), Game("real.txt")},
        {Game("folder").string() + "/a.txt", root / "missing-folder" / "a.txt"},
    };
    GCPtr<AS3Object> madeBytes;
    ASSERT_TRUE(vm->ConstructByClassName(madeBytes, "flash.utils.ByteArray", 0, nullptr));
    AS3Value bytes;
    bytes.SetObject(madeBytes.Get());
    AS3Value ignored;
    ASSERT_TRUE(Invoke(bytes, "writeUTFBytes", {Str8("written")}, ignored));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Recorded before the attempts, so that a target that was missing must stay missing and
        // one that existed must keep its bytes.
        const bool existed = fs::exists(c.target);
        const std::string before = existed ? Read(c.target) : std::string();
        for (const char* mode : {"read", "write", "update", "append"}) {
            SCOPED_TRACE(mode);
            EXPECT_FALSE(Do("open", {NewFile(c.path), Str8(mode)}));
            EXPECT_EQ(lastError, 1500);
            Do("close");
        }
        AS3Value out;
        EXPECT_FALSE(Invoke(bytes, "writeFile", {Str8(c.path.c_str())}, out) && !vm->IsExceptionPending());
        EXPECT_TRUE(vm->IsExceptionPending());
        vm->ClearException();
        EXPECT_EQ(fs::exists(c.target), existed);
        if (existed) {
            EXPECT_EQ(Read(c.target), before);
        }
    }
    EXPECT_FALSE(fs::exists(root / "missing-folder"));
    // A link planted under the name of writeFile's side file does not take the write either.
    fs::create_symlink(root / "elsewhere" / "b.txt", Game("plain.txt.writing"));
    AS3Value out;
    // plain.txt itself is neither a link nor present yet, so this refusal is due to the link under
    // the side file's name.
    EXPECT_FALSE(Invoke(bytes, "writeFile", {Str8(Game("plain.txt").string().c_str())}, out) &&
                 !vm->IsExceptionPending());
    vm->ClearException();
    EXPECT_FALSE(fs::exists(root / "elsewhere" / "b.txt"));
    // A plain file of the game folder is still written and read.
    fs::remove(Game("plain.txt.writing"));
    EXPECT_TRUE(Invoke(bytes, "writeFile", {Str8(Game("plain.txt").string().c_str())}, out) &&
                !vm->IsExceptionPending());
    vm->ClearException();
    EXPECT_EQ(Read(Game("plain.txt")), "written");
}

TEST_F(FileStreamTest, TruncateAndObjectEncoding) {
    Write(Game("cut.bin"), "abcdef");
    ASSERT_TRUE(Open("cut.bin", "update"));
    // truncate cuts at the current position: at 2, "abcdef" becomes "ab" and nothing is left to
    // read.
    static_cast<AS3Object*>(stream.AsObject())->SetProperty(Name("position"), AS3Value(2.0));
    EXPECT_TRUE(Do("truncate"));
    EXPECT_EQ(Get(stream, "bytesAvailable").AsUInt(), 0u);
    Do("close");
    EXPECT_EQ(Read(Game("cut.bin")), "ab");

    // Read without having been set, so 3 is the default. 0 is accepted as well, while 2 is refused
    // with error 1058.
    EXPECT_EQ(Get(stream, "objectEncoding").AsUInt(), 3u);
    EXPECT_TRUE(static_cast<AS3Object*>(stream.AsObject())->SetProperty(Name("objectEncoding"), AS3Value(0)));
    EXPECT_EQ(Get(stream, "objectEncoding").AsUInt(), 0u);
    EXPECT_FALSE(
        static_cast<AS3Object*>(stream.AsObject())->SetProperty(Name("objectEncoding"), AS3Value(2)) &&
        !vm->IsExceptionPending());
    EXPECT_EQ(vm->GetPendingErrorNumber(), 1058);
    vm->ClearException();
}

} // namespace
