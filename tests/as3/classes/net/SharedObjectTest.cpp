// SharedObject over a memory storage and over the file storage in a temporary save folder: one
// object per key, the name check, flush storing exactly ByteArray.writeObject's bytes, a new
// machine reading them back (long names too), and the failures.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/net/FileSharedObjectStorage.h"
#include "as3/classes/net/SharedObject.h"
#include "as3/classes/system/StaticClass.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/toplevel/ToplevelFixture.h"
#include "kernel/log/Log.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Keeps shared objects in a map keyed "localPath|name", so a call without a path shows up as
// "|name". Tests plant bytes in stored before getLocal loads them, read there what flush handed to
// Save, and find in asides each report about damaged bytes. The class object reaches it through
// the SharedObjectStorage interface, the same one the file storage implements.
class MemoryStorage : public SharedObjectStorage {
public:
    // False means that no entry exists under the key. An entry of zero bytes still answers true
    // with an empty array, which is why the "empty" case below is reported as damaged while a new
    // name is not.
    bool Load(const char* name, const char* localPath, RIr::State*, Array<uint8_t>& out) override {
        auto it = stored.find(std::string(localPath) + "|" + name);
        if (it == stored.end())
            return false;
        out.Resize(it->second.size());
        for (size_t i = 0; i < it->second.size(); ++i)
            out[i] = it->second[i];
        return true;
    }
    // A refusal returns before the map is touched, so bytes from an earlier save stay as they
    // were. An accepted save replaces the whole entry instead of adding to it.
    bool Save(const char* name, const char* localPath, RIr::State*, const uint8_t* bytes,
              size_t size) override {
        ++saves;
        if (refuse)
            return false;
        stored[std::string(localPath) + "|" + name].assign(bytes, bytes + size);
        return true;
    }
    // Only the wording is recorded, as "localPath|name: what"; the entry itself stays in stored.
    void SetAside(const char* name, const char* localPath, RIr::State*, const char* what) override {
        asides.push_back(std::string(localPath) + "|" + name + ": " + what);
    }
    std::map<std::string, std::vector<uint8_t>> stored;
    std::vector<std::string> asides;
    int saves = 0;
    bool refuse = false;
};

// A script machine with the event classes loaded. It serves as the base of a fixture and also as a
// plain local object, so that one test can build several machines one after the other.
class SharedObjectMachine : public Test::ToplevelFixture {
public:
    // Loading happens in the constructor because a machine built as a local variable gets no SetUp
    // call from gtest.
    SharedObjectMachine() { EXPECT_TRUE(LoadEventClasses(*vm)); }
    // gtest leaves TestBody pure virtual; without this empty body the class would be abstract and
    // could not be created as a local.
    void TestBody() override {}

    // Dynamic properties of a data object.
    void Put(const AS3Value& object, const char* name, const AS3Value& v) {
        // The cast is unchecked: object must hold a non-null AS3Object, so callers make sure of
        // the data object first where that is in doubt.
        EXPECT_TRUE(static_cast<AS3Object*>(object.AsObject())->SetProperty(Name(name), v)) << name;
    }
    // The result of GetProperty is ignored. A property that is not there leaves out as it was
    // constructed, and the damaged-bytes test counts an undefined value as level 0.
    AS3Value Field(const AS3Value& object, const char* name) {
        AS3Value out;
        static_cast<AS3Object*>(object.AsObject())->GetProperty(Name(name), out);
        return out;
    }

    // The cast gives null if the class object is not found or has another type. Callers use the
    // result without a check, so such a failure ends the test run at once.
    SharedObjectClass* Klass() {
        return dynamic_cast<SharedObjectClass*>(FindSystemClassObject(*vm, "flash.net.SharedObject"));
    }
    // Goes through the script method on the class object, so the name check, the lookup by key and
    // the load from storage run as they do for a script. The args are the name and, if given, the
    // path.
    AS3Value GetLocal(std::vector<AS3Value> args) {
        return Call(AS3Value(static_cast<GCObject*>(Klass())), "getLocal", std::move(args));
    }
    // What ByteArray.writeObject writes for value, computed by the ByteArray class itself.
    std::vector<uint8_t> WriteObjectBytes(const AS3Value& value) {
        GCPtr<AS3Object> holder;
        EXPECT_TRUE(vm->ConstructByClassName(holder, "flash.utils.ByteArray", 0, nullptr));
        AS3Value array;
        array.SetObject(holder.Get());
        Call(array, "writeObject", {value});
        ByteArray* a = ByteArray::FromValue(array);
        // The bytes are copied out from the start up to the full length, so the result stays valid
        // after the machine that owns the ByteArray is gone.
        return std::vector<uint8_t>(a->GetData(), a->GetData() + a->GetLength());
    }
};

// Gives each test its own empty MemoryStorage, installed before the test body can call getLocal.
// The fixture keeps a reference so that tests can plant, inspect and refuse data behind the
// class's back.
class SharedObjectTest : public SharedObjectMachine {
protected:
    void SetUp() override {
        storage = new MemoryStorage;
        Klass()->SetStorage(storage.Get());
    }
    Ptr<MemoryStorage> storage;
};

TEST_F(SharedObjectTest, OneObjectPerKeyAndTheNameCheck) {
    AS3Value a = GetLocal({S("settings")});
    ASSERT_TRUE(SharedObject::FromValue(a));
    // Object identity is compared, not content: a second object with equal data would fail here.
    EXPECT_EQ(GetLocal({S("settings")}).AsObject(), a.AsObject());
    // A path is part of the key.
    AS3Value b = GetLocal({S("settings"), S("/game")});
    ASSERT_TRUE(b.AsObject());
    EXPECT_NE(b.AsObject(), a.AsObject());
    EXPECT_EQ(GetLocal({S("settings"), S("/game")}).AsObject(), b.AsObject());
    // A slash is accepted; the data starts as an empty object.
    AS3Value slashed = GetLocal({S("saves/slot1")});
    ASSERT_TRUE(slashed.AsObject());
    AS3Value data = Get(slashed, "data");
    ASSERT_TRUE(data.IsObject() && data.AsObject());

    // "tab\there" is a tab followed by "here". The last two names end in UTF-8 sequences, E3 80 80
    // for U+3000 (ideographic space) and E2 80 A8 for U+2028 (line separator), so the check has to
    // cover more than ASCII white space.
    const char* rejected[] = {"has space",
                              "a#b",
                              "a%b",
                              "a&b",
                              "a'b",
                              "a,b",
                              "a:b",
                              "a;b",
                              "a<b",
                              "a>b",
                              "a?b",
                              "a\\b",
                              "a~b",
                              "a\"b",
                              "tab\there",
                              "nbsp\xE3\x80\x80",
                              "line\xE2\x80\xA8"};
    for (const char* name : rejected)
        EXPECT_TRUE(GetLocal({S(name)}).IsNull()) << name;
    // A rejected name is answered with null alone; an exception left pending by one of the calls
    // above would show here.
    EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(SharedObjectTest, FlushStoresExactlyTheWriteObjectBytes) {
    AS3Value so = GetLocal({S("options"), S("/p")});
    AS3Value data = Get(so, "data");
    Put(data, "volume", N(0.5));
    Put(data, "name", S("Ada"));
    AS3Value result = Call(so, "flush");
    EXPECT_EQ(Text(result), "flushed");
    // The count is asserted first because operator[] on the map would create an empty entry for a
    // missing key and hide that nothing was saved.
    ASSERT_EQ(storage->stored.count("/p|options"), 1u);
    // The expected bytes are encoded afresh from the same data object, so any header or trailer
    // added by flush would break the equality.
    EXPECT_EQ(storage->stored["/p|options"], WriteObjectBytes(data));
    EXPECT_EQ(Text(Get(ClassValue("SharedObjectFlushStatus", "flash.net"), "FLUSHED")), "flushed");
    EXPECT_EQ(Text(Get(ClassValue("SharedObjectFlushStatus", "flash.net"), "PENDING")), "pending");

    // A refused save is Error 1501.
    storage->refuse = true;
    Call(so, "flush");
    ASSERT_TRUE(vm->IsExceptionPending());
    EXPECT_EQ(vm->GetPendingErrorNumber(), 1501);
    vm->ClearException();
}

TEST_F(SharedObjectTest, StoredValuesThatAreNoPlainObject) {
    // A number: the object starts with an empty data object.
    storage->stored["|number"] = WriteObjectBytes(N(42));
    // Damaged bytes: the same.
    storage->stored["|broken"] = {0x0A, 0x0B};
    EXPECT_TRUE(GetLocal({S("number")}).AsObject());
    // The second getLocal with this name gets the object made on the line before, so the data seen
    // here is the outcome of the first load.
    AS3Value data = Get(GetLocal({S("number")}), "data");
    ASSERT_TRUE(data.IsObject() && data.AsObject());
    AS3Value broken = GetLocal({S("broken")});
    ASSERT_TRUE(broken.AsObject());
    EXPECT_FALSE(vm->IsExceptionPending());
}

// Stored bytes that are no sound object are reported once each, with what was wrong; the game
// gets an empty data object, or the object when only bytes after it are extra.
TEST_F(SharedObjectTest, DamagedBytesAreReportedWithWhatWasWrong) {
    AS3Value plain = Construct("Object", {});
    Put(plain, "level", I(3));
    std::vector<uint8_t> withTail = WriteObjectBytes(plain);
    // Two bytes behind a complete object: the reader has to stop at the object's end, and the
    // report has to count exactly these 2.
    withTail.insert(withTail.end(), {0x04, 0x05});
    // AMF3: 0x0A an object marker, 0x0B a trait reference to a trait never defined.
    storage->stored["|broken"] = {0x0A, 0x0B};
    storage->stored["|number"] = WriteObjectBytes(N(42));
    storage->stored["|text"] = WriteObjectBytes(S("hello"));
    storage->stored["|tail"] = withTail;
    storage->stored["|sound"] = WriteObjectBytes(plain);
    // The key exists but holds nothing, so Load succeeds with 0 bytes and decoding stops at byte
    // 0.
    storage->stored["|empty"] = {};
    // The aside texts are compared in full, so a change to the wording of a report, including its
    // byte counts, has to be made here too.
    const struct {
        const char* name;
        const char* aside; // null: nothing reported
        int32_t level;     // the data's "level", 0 when empty
    } cases[] = {
        {"broken", "|broken: its 2 bytes do not decode as a stored value (stopped at byte 2); the object starts empty",
         0},
        {"number", "|number: it holds a number instead of an object; the object starts empty", 0},
        {"text", "|text: it holds a string instead of an object; the object starts empty", 0},
        {"tail", "|tail: 2 bytes follow the stored object, which is read", 3},
        {"sound", nullptr, 3},
        {"empty", "|empty: its 0 bytes do not decode as a stored value (stopped at byte 0); the object starts empty",
         0},
    };
    for (const auto& c : cases) {
        // Reports pile up in the storage, so the list is emptied to leave only those of the
        // current case.
        storage->asides.clear();
        AS3Value so = GetLocal({S(c.name)});
        ASSERT_TRUE(so.AsObject()) << c.name;
        AS3Value data = Get(so, "data");
        ASSERT_TRUE(data.IsObject() && data.AsObject()) << c.name;
        AS3Value level = Field(data, "level");
        EXPECT_EQ(level.IsUndefined() ? 0 : level.AsInt(), c.level) << c.name;
        if (c.aside) {
            // Comparing with a one-element list checks the text and also that loading and reading
            // data gave no second report.
            EXPECT_EQ(storage->asides, std::vector<std::string>{c.aside});
        } else {
            EXPECT_TRUE(storage->asides.empty()) << c.name;
        }
        EXPECT_FALSE(vm->IsExceptionPending()) << c.name;
    }
}

TEST_F(SharedObjectTest, WithoutStorageFlushFailsAndMembersWarn) {
    // Takes away the storage that SetUp installed. getLocal still hands out an object with a data
    // object, and only flush fails, with the same error number as a refused save.
    Klass()->SetStorage(nullptr);
    AS3Value so = GetLocal({S("memory")});
    ASSERT_TRUE(so.AsObject());
    ASSERT_TRUE(Get(so, "data").AsObject());
    Call(so, "flush");
    ASSERT_TRUE(vm->IsExceptionPending());
    EXPECT_EQ(vm->GetPendingErrorNumber(), 1501);
    vm->ClearException();

    Rediduduv::Test::RecordingLog log;
    // The recorder is a local object, so the global log is reset before it goes out of scope. No
    // ASSERT stands between the two SetGlobalLog calls, since its early return would leave the
    // recorder installed.
    SetGlobalLog(&log);
    AS3Value size = Get(so, "size");
    AS3Value remote = Call(AS3Value(static_cast<GCObject*>(Klass())), "getRemote", {S("x")});
    Call(so, "setDirty", {S("volume")});
    SetGlobalLog(nullptr);
    EXPECT_EQ(size.AsUInt(), 0u);
    EXPECT_TRUE(remote.IsNull());
    std::vector<std::string> texts;
    for (const auto& m : log.GetMessages())
        texts.push_back(m.text);
    // The list must match in call order, with the newline as part of each text; any further
    // message logged between the two SetGlobalLog calls would fail the test as well.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "The method instance::SharedObject::sizeGet() is not implemented\n",
                         "The method class_::SharedObject::getRemote() is not implemented\n",
                         "The method instance::SharedObject::setDirty() is not implemented\n"}));
}

// Gives each test a folder of its own on the real file system. The script machine is not part of
// the fixture, because these tests create one or more themselves.
class FileStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name separates tests of one run. The seed can repeat between runs, so a folder
        // left by a run that ended before TearDown is removed first.
        root = std::filesystem::temp_directory_path() /
               ("so-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        // Only "save" is made here; the storage creates the "SharedObjects" folder below it when
        // it first saves.
        std::filesystem::create_directories(root / "save");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

TEST_F(FileStorageTest, FileNamesNeverLeaveTheFolder) {
    // The file name is the path, a colon and the name, escaped byte by byte, though the arguments
    // come name first. For "slot1" with "/game/..", the slashes become %2F, the dots %2E and the
    // colon %3A, while letters, digits, '-' and '_' stay as they are.
    const struct {
        const char* name;
        const char* path;
        const char* file;
    } cases[] = {
        {"settings", "", "%3Asettings.sol"},
        {"../../escape", "", "%3A%2E%2E%2F%2E%2E%2Fescape.sol"},
        {"slot1", "/game/..", "%2Fgame%2F%2E%2E%3Aslot1.sol"},
        {"A-b_9", "x", "x%3AA-b_9.sol"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSharedObjectStorage::FileNameOf(c.name, c.path), c.file) << c.name;

    Ptr<FileSharedObjectStorage> storage(new FileSharedObjectStorage((root / "save").string()));
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(storage->Save("../../escape", "/..", nullptr, bytes, sizeof bytes));
    size_t files = 0;
    // The walk starts at root, two levels above "SharedObjects", so a file that climbed out by
    // "../.." would still be found and counted.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        EXPECT_EQ(entry.path().parent_path(), root / "save" / "SharedObjects") << entry.path();
    }
    // Exactly one file also means that the save left no temporary file behind.
    EXPECT_EQ(files, 1u);
    Array<uint8_t> back;
    ASSERT_TRUE(storage->Load("../../escape", "/..", nullptr, back));
    ASSERT_EQ(back.GetSize(), 3u);
    EXPECT_EQ(back[2], 3);
    EXPECT_FALSE(storage->Load("other", "", nullptr, back));
}

TEST_F(FileStorageTest, ANewMachineReadsWhatTheFirstFlushed) {
    Ptr<FileSharedObjectStorage> storage(new FileSharedObjectStorage((root / "save").string()));
    std::vector<uint8_t> written;
    {
        // The inner scope destroys the first machine before the second one is built, so the values
        // can reach the second only through the storage.
        SharedObjectMachine first;
        first.Klass()->SetStorage(storage.Get());
        AS3Value so = first.GetLocal({first.S("progress"), first.S("/")});
        AS3Value data = first.Get(so, "data");
        first.Put(data, "level", first.I(7));
        first.Put(data, "hero", first.S("Ada"));
        EXPECT_EQ(first.Text(first.Call(so, "flush")), "flushed");
        // Taken while the machine still lives, for comparison with the file after it is gone.
        written = first.WriteObjectBytes(data);
    }
    std::ifstream in(root / "save" / "SharedObjects" / FileSharedObjectStorage::FileNameOf("progress", "/"),
                     std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file holds the writeObject bytes and nothing else, with no header of its own.
    EXPECT_EQ(onDisk, written);

    SharedObjectMachine second;
    second.Klass()->SetStorage(storage.Get());
    AS3Value data = second.Get(second.GetLocal({second.S("progress"), second.S("/")}), "data");
    EXPECT_EQ(second.Field(data, "level").AsInt(), 7);
    EXPECT_EQ(second.Text(second.Field(data, "hero")), "Ada");
    EXPECT_FALSE(second.vm->IsExceptionPending());
}

// A damaged file gives one line naming it and what was wrong, and is kept beside its place under
// ".bad": the next flush writes a new file and leaves the damaged bytes where they were put.
TEST_F(FileStorageTest, ADamagedFileIsNamedAndKeptFromTheNextFlush) {
    const std::filesystem::path folder = root / "save" / "SharedObjects";
    // The damaged files are put in place before the storage has saved anything, so the folder has
    // to be made by hand.
    std::filesystem::create_directories(folder);
    // A size of 0 means that the file is just the bytes given. For "huge" the size is 64 * 1048576
    // + 1 = 67108865, one byte over the limit, so the file is turned down for its size.
    const struct {
        const char* name;
        std::string bytes; // written to the file, unless size is set
        uintmax_t size;    // a sparse file of this size
        const char* what;
    } cases[] = {
        {"cut", std::string("\x0A\x0B\x01", 3), 0, "its 3 bytes do not decode as a stored value"},
        {"number", std::string("\x04\x07", 2), 0, "it holds a number instead of an object"},
        {"huge", std::string(), (uintmax_t(64) << 20) + 1, "it is larger than 64 MB"},
    };
    Ptr<FileSharedObjectStorage> storage(new FileSharedObjectStorage((root / "save").string()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder / FileSharedObjectStorage::FileNameOf(c.name, "");
        {
            // The inner scope closes the stream, so the bytes are on disk before the file is
            // resized or loaded.
            std::ofstream out(file, std::ios::binary);
            out.write(c.bytes.data(), std::streamsize(c.bytes.size()));
        }
        // Extends the empty file to the wanted size without writing 64 MB of data.
        if (c.size)
            std::filesystem::resize_file(file, c.size);
        SharedObjectMachine machine;
        machine.Klass()->SetStorage(storage.Get());
        Rediduduv::Test::RecordingLog log;
        SetGlobalLog(&log);
        AS3Value so = machine.GetLocal({machine.S(c.name)});
        SetGlobalLog(nullptr);
        ASSERT_TRUE(so.AsObject());
        AS3Value data = machine.Get(so, "data");
        ASSERT_TRUE(data.IsObject() && data.AsObject());
        ASSERT_EQ(log.GetMessages().size(), 1u);
        const std::string line = log.GetMessages()[0].text;
        // rfind with position 0 can match only at the start of the line, so a result of 0 means
        // that the line begins with this text.
        EXPECT_EQ(line.rfind("The shared object file " + file.string() + " is damaged: " + c.what, 0), 0u) << line;
        EXPECT_NE(line.find("it is kept as " + file.string() + ".bad"), std::string::npos) << line;

        machine.Put(data, "fresh", machine.I(1));
        EXPECT_EQ(machine.Text(machine.Call(so, "flush")), "flushed");
        // Both files must exist after the flush: the new one under the usual name and the damaged
        // one beside it.
        EXPECT_TRUE(std::filesystem::exists(file));
        const std::filesystem::path aside = file.string() + ".bad";
        ASSERT_TRUE(std::filesystem::exists(aside));
        if (c.size) {
            // For the large file the size alone is compared, which spares reading 64 MB back.
            EXPECT_EQ(std::filesystem::file_size(aside), c.size);
        } else {
            std::ifstream in(aside, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                      c.bytes);
        }
        // The new file reads back without a word.
        SharedObjectMachine next;
        next.Klass()->SetStorage(storage.Get());
        SetGlobalLog(&log);
        AS3Value again = next.Get(next.GetLocal({next.S(c.name)}), "data");
        SetGlobalLog(nullptr);
        EXPECT_EQ(next.Field(again, "fresh").AsInt(), 1);
        // The same recorder is used again, so a count that is still 1 means the second load logged
        // nothing.
        EXPECT_EQ(log.GetMessages().size(), 1u);
    }
}

// 27 CJK characters (three bytes each, nine escaped characters).
std::string CjkName() {
    std::string name;
    for (int i = 0; i < 13; ++i)
        name += "\xE4\xBF\x9D\xE5\xAD\x98"; // U+4FDD U+5B58
    return name + "\xE4\xBF\x9D";
}

// Keys whose escaped file name passes the file system's limit of 255 bytes (with ".tmp") keep the
// escaped name's start and end in the 128-bit FNV-1a hash of the whole key; the others keep their
// whole escaped name. Expected hashes worked out apart from this code (FNV-1a of "a" is the
// published d228cb696f1a8caf78912b704e4a8964).
TEST_F(FileStorageTest, LongKeysGetAShortenedNameWithAHash) {
    // The shortened form has room for 251 - 37 = 214 characters before '+', 32 hash digits and
    // ".sol". Here 6 + 11 * 18 + 9 = 213 are used; one more escape would make 216, and an escape
    // is not cut in the middle.
    std::string cjkPrefix = "%2F%3A";
    for (int i = 0; i < 11; ++i)
        cjkPrefix += "%E4%BF%9D%E5%AD%98";
    cjkPrefix += "%E4%BF%9D"; // the next escape would pass the limit
    // 3 + 244 + 4 = 251 still fits. One more 'a' gives 252, so 3 + 211 characters are kept and the
    // hash follows, again 251 in all. The names of 245 and 300 letters keep the same start and
    // differ only in the hash.
    const struct {
        std::string name;
        const char* path;
        std::string file;
    } cases[] = {
        {std::string(244, 'a'), "", "%3A" + std::string(244, 'a') + ".sol"}, // 251 bytes: whole
        {std::string(245, 'a'), "", "%3A" + std::string(211, 'a') + "+673FEA45D7EA791E8D7E9D2EC6E91560.sol"},
        {std::string(300, 'a'), "", "%3A" + std::string(211, 'a') + "+77585C2D2CBC51CB9B4C9431709A1679.sol"},
        {CjkName(), "/", cjkPrefix + "+E4EE0B6C5CDF287BE19B295F573FCF8E.sol"},
    };
    Ptr<FileSharedObjectStorage> storage(new FileSharedObjectStorage((root / "save").string()));
    // The index is the single byte stored in each file, so every file has content that tells whose
    // it is.
    uint8_t index = 0;
    for (const auto& c : cases) {
        const std::string file = FileSharedObjectStorage::FileNameOf(c.name.c_str(), c.path);
        EXPECT_EQ(file, c.file) << c.name.size();
        EXPECT_LE(file.size(), 255u - 4u);
        // The real file system takes the name and its temporary file.
        const uint8_t bytes[] = {index};
        ASSERT_TRUE(storage->Save(c.name.c_str(), c.path, nullptr, bytes, 1)) << c.name.size();
        EXPECT_TRUE(std::filesystem::exists(root / "save" / "SharedObjects" / c.file));
        ++index;
    }
    // Reading starts only after all the saves, so two keys sharing a file would show as the later
    // index in place of the earlier one.
    for (uint8_t i = 0; i < index; ++i) {
        Array<uint8_t> back;
        ASSERT_TRUE(storage->Load(cases[i].name.c_str(), cases[i].path, nullptr, back));
        ASSERT_EQ(back.GetSize(), 1u);
        EXPECT_EQ(back[0], i);
    }
    // Names alike but for their last byte, far past the kept start, stay apart.
    const std::string a = std::string(400, 'x') + "1", b = std::string(400, 'x') + "2";
    EXPECT_NE(FileSharedObjectStorage::FileNameOf(a.c_str(), ""),
              FileSharedObjectStorage::FileNameOf(b.c_str(), ""));
}

TEST_F(FileStorageTest, LongNamesRoundTripThroughANewMachine) {
    const std::string ascii(300, 'q');
    // The twins differ in their last byte only. With the path "/", both keep "%2F%3A" and 208
    // letters p, so the hash alone separates their files.
    const std::string twinA = std::string(280, 'p') + "A", twinB = std::string(280, 'p') + "B";
    const struct {
        std::string name;
        const char* path; // null: no path given
        int32_t value;
    } cases[] = {
        {CjkName(), nullptr, 1}, {CjkName(), "/", 2}, {ascii, nullptr, 3}, {twinA, "/", 4}, {twinB, "/", 5},
    };
    // A null path leaves the argument out altogether, so getLocal is also tried with a single
    // argument. The machine is a parameter because the strings are made by the machine that
    // receives them.
    auto args = [](SharedObjectMachine& m, const std::string& name, const char* path) {
        std::vector<AS3Value> out{m.S(name.c_str())};
        if (path)
            out.push_back(m.S(path));
        return out;
    };
    {
        // The storage object lives in this scope too and is built anew below, so the second
        // machine can rely on nothing but the files.
        Ptr<FileSharedObjectStorage> storage(new FileSharedObjectStorage((root / "save").string()));
        SharedObjectMachine first;
        first.Klass()->SetStorage(storage.Get());
        for (const auto& c : cases) {
            AS3Value so = first.GetLocal(args(first, c.name, c.path));
            ASSERT_TRUE(so.AsObject()) << c.value;
            first.Put(first.Get(so, "data"), "value", first.I(c.value));
            EXPECT_EQ(first.Text(first.Call(so, "flush")), "flushed") << c.value;
            ASSERT_FALSE(first.vm->IsExceptionPending()) << c.value;
        }
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / "save" / "SharedObjects"))
        files += entry.is_regular_file() ? 1 : 0;
    // One file for each key: two keys sharing a file would make the count too small, and a
    // leftover temporary file would make it too large.
    EXPECT_EQ(files, std::size(cases));

    Ptr<FileSharedObjectStorage> storage(new FileSharedObjectStorage((root / "save").string()));
    SharedObjectMachine second;
    second.Klass()->SetStorage(storage.Get());
    for (const auto& c : cases) {
        AS3Value data = second.Get(second.GetLocal(args(second, c.name, c.path)), "data");
        EXPECT_EQ(second.Field(data, "value").AsInt(), c.value);
    }
    EXPECT_FALSE(second.vm->IsExceptionPending());
}

} // namespace
