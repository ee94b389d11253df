// Temporary storage: numbered files, clearing, concurrent stores, failures, and the folder's
// place under the save folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/services/TemporaryStorageManager.h"
#include "app/shell/WideText.h"

using namespace Rediduduv;
namespace fs = std::filesystem;

namespace {

// Each test works under its own root, which TearDown removes. SetUp only works out the folder's
// path and does not create it, so tests can also cover a missing folder.
class TemporaryStorage : public testing::Test {
protected:
    void SetUp() override {
        root = testing::TempDir() + "tempstore_" + std::to_string(getpid());
        fs::remove_all(root);
        folder = root + "/Temp";
    }
    void TearDown() override { fs::remove_all(root); }

    // Reads a stored file back byte for byte. A missing file also gives an empty string, so a test
    // of an empty file must check its existence separately.
    std::string Stored(const std::u16string& path) {
        std::ifstream in(WideText::ToUtf8(path), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::u16string Store(TemporaryStorageManager& manager, const std::string& bytes,
                         bool* written = nullptr) {
        // A marker that no store reports. It tells a completion that never ran from a failed store
        // that reports an empty path.
        std::u16string reported = u"(none)";
        bool reportedWritten = false;
        bool ok = manager.store(bytes.data(), static_cast<int32_t>(bytes.size()),
                                [&](const std::u16string& path, bool written) {
                                    // The results are read as soon as store() returns, so the
                                    // completion has to run within that call, on the calling
                                    // thread.
                                    reported = path;
                                    reportedWritten = written;
                                });
        // The completion hears what the caller hears.
        EXPECT_EQ(reportedWritten, ok);
        if (written)
            *written = ok;
        return reported;
    }

    std::string root;
    std::string folder;
};

TEST_F(TemporaryStorage, NumbersFilesFromZeroInAnEmptiedFolder) {
    fs::create_directories(folder);
    // A file whose name is itself a number must neither survive init nor push the numbering to 8.
    std::ofstream(folder + "/7") << "left by an earlier run";
    TemporaryStorageManager manager;
    manager.initAt(WideText::FromUtf8(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    std::u16string first = Store(manager, "abc");
    EXPECT_EQ(WideText::ToUtf8(first), folder + "/0");
    EXPECT_EQ(Stored(first), "abc");
    // Storing no bytes is valid: it uses up a number and leaves a file of length zero.
    std::u16string empty = Store(manager, "");
    EXPECT_EQ(WideText::ToUtf8(empty), folder + "/1");
    EXPECT_TRUE(fs::exists(folder + "/1"));
    EXPECT_EQ(fs::file_size(folder + "/1"), 0u);
    // The explicit length keeps the byte after the zero. This store takes number 2, which is why
    // the one after clearing gets 3.
    EXPECT_EQ(Stored(Store(manager, std::string("a\0b", 3))), std::string("a\0b", 3));

    // Clearing empties the folder and the numbers go on.
    manager.clearFolder();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(WideText::ToUtf8(Store(manager, "x")), folder + "/3");
    // A new start-up starts again at 0.
    manager.initAt(WideText::FromUtf8(folder));
    EXPECT_EQ(WideText::ToUtf8(Store(manager, "y")), folder + "/0");
}

TEST_F(TemporaryStorage, ConcurrentStoresGetTheirOwnFiles) {
    TemporaryStorageManager manager;
    manager.initAt(WideText::FromUtf8(folder));
    constexpr int kThreads = 4;
    constexpr int kStores = 25;
    // Sized before the threads start, so each thread appends to its own inner vector and no lock
    // is needed.
    std::vector<std::vector<std::pair<std::u16string, std::string>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kStores; ++i) {
                // Each text is unique, so a file written by the wrong store or by two at once
                // would not match.
                std::string bytes = "thread " + std::to_string(t) + " store " + std::to_string(i);
                results[t].emplace_back(Store(manager, bytes), bytes);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::u16string> paths;
    for (const auto& perThread : results) {
        for (const auto& [path, bytes] : perThread) {
            paths.insert(path);
            EXPECT_EQ(Stored(path), bytes);
        }
    }
    // The set drops duplicates, so 4 threads with 25 stores each must leave 100 different paths.
    EXPECT_EQ(paths.size(), size_t(kThreads * kStores));
}

TEST_F(TemporaryStorage, FailedStoreStillCompletes) {
    TemporaryStorageManager fresh; // no folder yet
    bool written = true;
    // Without a folder there is no path to report, yet the completion must still run.
    EXPECT_EQ(Store(fresh, "data", &written), u"");
    EXPECT_FALSE(written);

    TemporaryStorageManager manager;
    manager.initAt(WideText::FromUtf8(folder));
    // Taking the folder away after init makes the write itself fail. The path is still reported,
    // and number 0 is used up.
    fs::remove_all(folder);
    std::u16string path = Store(manager, "data", &written);
    EXPECT_FALSE(written);
    EXPECT_EQ(WideText::ToUtf8(path), folder + "/0");
    EXPECT_FALSE(fs::exists(folder + "/0"));

    // Clearing also brings back the removed folder, so the store at the end of the test can
    // succeed.
    manager.clearFolder();
    EXPECT_FALSE(manager.store(nullptr, 5, nullptr)); // bad input, no completion asked for
    EXPECT_FALSE(fs::exists(folder + "/1"));
    // The refused call took number 1 although it wrote nothing, so this one gets 2.
    EXPECT_EQ(WideText::ToUtf8(Store(manager, "ok", &written)), folder + "/2");
    EXPECT_TRUE(written);
}

TEST_F(TemporaryStorage, InitPutsTheFolderInTheSaveFolder) {
    const char* previous = getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer that getenv returned; afterwards previous
    // only tells whether the variable was set.
    std::string saved = previous ? previous : "";
    // Has to be in place before init(), which derives the folder from it.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    TemporaryStorageManager manager;
    manager.init();
    // Restored right after init() so that later tests see the real environment. A variable that
    // was not set is removed again, since an empty value is not the same as none.
    if (previous)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    std::string expected = root + "/Vostrel Games/DE Vizezode ZazOvad/Temp";
    EXPECT_EQ(WideText::ToUtf8(manager.getFolder()), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(&TemporaryStorageManager::getInstance(), &TemporaryStorageManager::getInstance());
}

} // namespace
