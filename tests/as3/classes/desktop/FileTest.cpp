// File and FileReference over a temporary game folder: url and nativePath forms, name, parent,
// extension and type, the status query (confined to the game and save folders), the dates, the
// standard directories and the user directory.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/desktop/AS3File.h"
#include "as3/classes/system/StaticClass.h"
#include "support/script/EventFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

namespace fs = std::filesystem;

// A temporary tree: game/ (the game folder, with data/present.txt), save/, and outside.txt
// beside them.
class FileFixture : public Test::EventFixture {
protected:
    FileFixture() {
        root = fs::temp_directory_path() /
               ("file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A tree left by an aborted run could hold files that the tests expect to be missing.
        fs::remove_all(root);
        fs::create_directories(root / "game" / "data");
        fs::create_directories(root / "save");
        // Five bytes long, which is the size the status test expects.
        Write(root / "game" / "data" / "present.txt", "12345");
        Write(root / "outside.txt", "secret");
        game = (root / "game").string();
        vm->SetScriptFileRoots(String(game.c_str()), String((root / "save").string().c_str()));
    }
    // Runs after a failed test as well, so its tree does not stay in the temporary folder.
    ~FileFixture() override { fs::remove_all(root); }

    static void Write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Yields an empty string for a file that cannot be opened.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    AS3Value NewFile(const std::string& url) {
        AS3Value arg(Str(url.c_str()));
        GCPtr<AS3Object> made;
        EXPECT_TRUE(vm->ConstructByClassName(made, "flash.filesystem.File", 1, &arg)) << url;
        AS3Value out;
        out.SetObject(made.Get());
        return out;
    }
    // The standard directories, separator and lineEnding are read from the class object, not from
    // a File instance.
    AS3Value FileClass() {
        return AS3Value(static_cast<GCObject*>(FindSystemClassObject(*vm, "flash.filesystem.File")));
    }
    // Looks at the result of SetProperty and not at a pending exception, so it suits values that
    // are meant to be accepted.
    void SetProp(const AS3Value& self, const char* name, const AS3Value& v) {
        EXPECT_TRUE(static_cast<AS3Object*>(self.AsObject())->SetProperty(Name(name), v)) << name;
    }
    // Keeps a null property apart from an empty string, which the extension and type table depends
    // on.
    std::string S(const AS3Value& v) { return v.IsNull() ? "<null>" : Text(v); }
    // The game folder as script sees it joined with a path.
    std::string InGame(const std::string& path) { return game + "\\" + path; }

    fs::path root;
    // Expected script paths start with this text as the host writes it and go on with "\", so on a
    // host that uses "/" one path holds both separators.
    std::string game;
};

TEST_F(FileFixture, UrlAndPathForms) {
    const struct {
        const char* url;
        int32_t kind;
        std::string nativePath;
        const char* name;
        const char* urlBack;
    } cases[] = {
        {"app:/data/x%20y.txt", AS3::AS3File::kApplication, InGame("data\\x y.txt"), "x y.txt",
         "app:/data/x%20y.txt"},
        {"app-storage:/prefs.dat", AS3::AS3File::kApplicationStorage, InGame("prefs.dat"), "prefs.dat",
         "app-storage:/prefs.dat"},
        {"C:/games/save.dat", AS3::AS3File::kPlain, "C:\\games\\save.dat", "save.dat",
         "file:///C:/games/save.dat"},
        {"file:///C:/a%20b/c.txt", AS3::AS3File::kPlain, "C:\\a b\\c.txt", "c.txt", "file:///C:/a%20b/c.txt"},
        // A leading "/" is replaced like any other.
        {"/abs/x", AS3::AS3File::kPlain, "\\abs\\x", "x", "file:////abs/x"},
        // Shorter than a prefix, and a prefix in other letter case: plain paths.
        {"app:", AS3::AS3File::kPlain, "app:", "app:", "file:///app:"},
        {"APP:/x", AS3::AS3File::kPlain, "APP:\\x", "x", "file:///APP:/x"},
    };
    for (const auto& c : cases) {
        AS3Value f = NewFile(c.url);
        AS3::AS3File* file = AS3::AS3File::FromValue(f);
        // Fatal, because the pointer is used on the next line.
        ASSERT_TRUE(file) << c.url;
        EXPECT_EQ(file->GetKind(), c.kind) << c.url;
        EXPECT_EQ(Text(Get(f, "nativePath")), c.nativePath) << c.url;
        EXPECT_EQ(Text(Get(f, "name")), c.name) << c.url;
        EXPECT_EQ(Text(Get(f, "url")), c.urlBack) << c.url;
    }
    // A malformed escape after a prefix: ArgumentError 1052.
    AS3Value f = NewFile("app:/ok");
    // Set on an existing object rather than passed to NewFile, which expects the construction to
    // succeed. "zz" are not hexadecimal digits, so the escape cannot be decoded.
    EXPECT_FALSE(
        static_cast<AS3Object*>(f.AsObject())->SetProperty(Name("url"), AS3Value(Str("app:/bad%zz"))) &&
        !vm->IsExceptionPending());
    ASSERT_TRUE(vm->IsExceptionPending());
    EXPECT_EQ(vm->GetPendingErrorNumber(), 1052);
    vm->ClearException();
}

TEST_F(FileFixture, NameParentAndSymbolicLinks) {
    AS3Value f = NewFile("app:/data/x%20y.txt");
    AS3Value parent = Get(f, "parent");
    ASSERT_TRUE(AS3::AS3File::FromValue(parent));
    EXPECT_EQ(Text(Get(parent, "nativePath")), InGame("data"));
    EXPECT_EQ(AS3::AS3File::FromValue(parent)->GetKind(), AS3::AS3File::kApplication);
    // The data folder is on disk, yet the object returned by parent reports false, so this value
    // does not tell whether the folder is there.
    EXPECT_FALSE(Get(parent, "exists").ToBoolean());

    // A name without a separator still has a parent, with an empty path. The parent of that one is
    // null, which ends a walk upwards.
    AS3Value bare = NewFile("name.txt");
    AS3Value bareParent = Get(bare, "parent");
    ASSERT_TRUE(AS3::AS3File::FromValue(bareParent));
    EXPECT_EQ(Text(Get(bareParent, "nativePath")), "");
    EXPECT_TRUE(Get(bareParent, "parent").IsNull());

    // nativePath keeps everything after the last "\" even when a "/" follows it.
    AS3Value mixed = NewFile("");
    // SetLocation stores the text as given. Going through the url would have turned "/" into "\",
    // and the mixed path could not be tested.
    AS3::AS3File::FromValue(mixed)->SetLocation(AS3::AS3File::kPlain, Str("a\\b/c"));
    EXPECT_EQ(Text(Get(mixed, "name")), "b/c");

    // Decided from the text alone, as none of these files exist: the path has to end in ".lnk" in
    // lower case with something in front of it.
    const struct {
        const char* path;
        bool link;
    } links[] = {{".lnk", false},
                 {"dir.lnk\\file", false},
                 {"shortcut.lnk", true},
                 {"x.LNK", false},
                 {"a.lnk.txt", false}};
    for (const auto& l : links) {
        AS3::AS3File::FromValue(mixed)->SetLocation(AS3::AS3File::kPlain, Str(l.path));
        EXPECT_EQ(Get(mixed, "isSymbolicLink").ToBoolean(), l.link) << l.path;
    }
}

TEST_F(FileFixture, ExtensionAndTypeFollowTheLastDot) {
    // The last dot is looked for in the whole path, so in "dir.d\file" the folder's dot counts and
    // the extension is "d\file". A dot at the very start does not count. Without an extension,
    // extension is empty but type is null; "name." differs, since its dot is found and type is
    // ".".
    const struct {
        const char* path;
        const char* extension;
        const char* type;
    } cases[] = {{"report.txt", "txt", ".txt"},
                 {"archive.tar.gz", "gz", ".gz"},
                 {".profile", "", "<null>"},
                 {"README", "", "<null>"},
                 {"name.", "", "."},
                 {"dir.d\\file", "d\\file", ".d\\file"}};
    AS3Value f = NewFile("");
    for (const auto& c : cases) {
        AS3::AS3File::FromValue(f)->SetLocation(AS3::AS3File::kPlain, Str(c.path));
        EXPECT_EQ(S(Get(f, "extension")), c.extension) << c.path;
        EXPECT_EQ(S(Get(f, "type")), c.type) << c.path;
        EXPECT_TRUE(Get(f, "creator").IsNull());
    }
}

TEST_F(FileFixture, StatusQueryAndDates) {
    const fs::path present = root / "game" / "data" / "present.txt";
    // The epoch of the file clock is not fixed by the standard, so the time is converted from the
    // system clock. 1000000000 seconds since 1970 must come back from getTime as 1000000000000
    // milliseconds.
    fs::last_write_time(present, std::chrono::file_clock::from_sys(
                                     std::chrono::sys_seconds{std::chrono::seconds{1000000000}}));
    AS3Value f = NewFile("app:/data/present.txt");
    EXPECT_TRUE(Get(f, "exists").ToBoolean());
    EXPECT_EQ(Get(f, "size").AsNumber(), 5.0);
    // Both dates are expected to equal the write time set above, although the file was created
    // just now.
    for (const char* date : {"modificationDate", "creationDate"}) {
        AS3Value d = Get(f, date);
        ASSERT_TRUE(d.AsObject()) << date;
        AS3Value time;
        ASSERT_TRUE(Invoke(d, "getTime", {}, time));
        EXPECT_EQ(time.AsNumber(), 1000000000000.0) << date;
    }
    // nativePath does not query again: exists stays as it was.
    SetProp(f, "nativePath", AS3Value(Str("nothing/here")));
    EXPECT_TRUE(Get(f, "exists").ToBoolean());
    EXPECT_EQ(Text(Get(f, "nativePath")), "nothing\\here");

    AS3Value missing = NewFile("app:/data/missing.txt");
    EXPECT_FALSE(Get(missing, "exists").ToBoolean());
    AS3Value size;
    // exists answers false for a missing file, while size raises an error. GetProperty may return
    // true with an exception pending, so both are checked.
    EXPECT_FALSE(static_cast<AS3Object*>(missing.AsObject())->GetProperty(Name("size"), size) &&
                 !vm->IsExceptionPending());
    EXPECT_EQ(vm->GetPendingErrorNumber(), 3003);
    vm->ClearException();

    // A file outside the game and save folders does not exist for script.
    AS3Value outside = NewFile((root / "outside.txt").string());
    EXPECT_FALSE(Get(outside, "exists").ToBoolean());
    // The path climbs from the game folder to outside.txt, which does exist, so false comes from
    // the confinement and not from a missing file.
    AS3Value escaping = NewFile("app:/../outside.txt");
    EXPECT_FALSE(Get(escaping, "exists").ToBoolean());
}

TEST_F(FileFixture, StandardDirectories) {
    AS3Value klass = FileClass();
    AS3Value app = Get(klass, "applicationDirectory");
    EXPECT_EQ(Text(Get(app, "url")), "app:/");
    EXPECT_EQ(Text(Get(app, "nativePath")), game);
    EXPECT_EQ(Text(Get(Get(klass, "applicationStorageDirectory"), "url")), "app-storage:/");
    // The documents directory is the game folder as well, not a folder of the user.
    EXPECT_EQ(Text(Get(Get(klass, "documentsDirectory"), "nativePath")), game);
    EXPECT_EQ(Text(Get(klass, "separator")), "\\");
    EXPECT_EQ(Text(Get(klass, "lineEnding")), "\r\n");
    // Reading the property again makes a new File, so changing one does not alter what a later
    // read returns.
    EXPECT_NE(Get(klass, "applicationDirectory").AsObject(), app.AsObject());
}

TEST_F(FileFixture, UserDirectoryFromTheEnvironment) {
    // present tells an unset variable from an empty one. value is a copy, because the pointer from
    // getenv may not survive the setenv calls below.
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    } saved[] = {{"HOMEDRIVE", "", false}, {"HOMEPATH", "", false}, {"HOME", "", false}};
    for (auto& s : saved) {
        if (const char* v = std::getenv(s.name)) {
            s.value = v;
            s.present = true;
        }
    }
    // Drive and path are joined: "C:" and "\Users\ada" give "C:\Users\ada". With the drive unset
    // the path stands alone, HOME is used once both are unset, and with nothing set the path is
    // empty.
    const struct {
        const char* drive;
        const char* path;
        const char* home;
        const char* expected;
    } cases[] = {{"C:", "\\Users\\ada", "/home/ada", "C:\\Users\\ada"},
                 {nullptr, "\\Users\\ada", "/home/ada", "\\Users\\ada"},
                 {nullptr, nullptr, "/home/ada", "/home/ada"},
                 {nullptr, nullptr, nullptr, ""}};
    for (const auto& c : cases) {
        // A null value stands for an unset variable, which setenv could not express.
        for (auto [name, value] : {std::pair{"HOMEDRIVE", c.drive}, {"HOMEPATH", c.path}, {"HOME", c.home}}) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        // The expected path changes from case to case within one process, so the environment has
        // to be read anew for each case. Two reads in a row give equal paths in separate objects.
        AS3Value first = Get(FileClass(), "userDirectory");
        AS3Value second = Get(FileClass(), "userDirectory");
        EXPECT_EQ(Text(Get(first, "nativePath")), c.expected);
        EXPECT_NE(first.AsObject(), second.AsObject());
        EXPECT_EQ(Text(Get(second, "nativePath")), c.expected);
    }
    // The environment belongs to the whole process, so later tests would see the changes. The
    // checks in the loop above are EXPECT, which lets a failing case still reach this point.
    for (const auto& s : saved) {
        if (s.present)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
}

} // namespace
