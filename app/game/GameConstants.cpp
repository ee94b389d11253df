// The game's constants, the save folder and the store-backed save and user functions.
#include "app/game/GameConstants.h"

#include <cstring>
#include <limits>

#include "app/shell/AppBase.h"
#include "app/game/GameLog.h"
#include "app/services/SteamManager.h"
#include "app/shell/SystemSpecific.h"
#include "app/shell/WideText.h"

namespace Rediduduv {

namespace {

// Holds the game's fixed names, builds the save folder path and passes cloud save, achievement and
// user name requests to SteamManager. The save path and the temporary storage base both come from
// GameConstantsMakeSaveFolder, which creates the folder again on each call. The cloud copy is
// treated as text: writing stops at the first zero byte, and reading puts one after the data.
constexpr const char* kGameConstantsCloudSaveName = "UserData.sav";

std::u16string GameConstantsMakeSaveFolder() {
    std::u16string base = SystemSpecific::getLocalAppDataFolder();
    if (base.empty()) {
        GameLog::warning("getSaveFolder - no local application data folder, using the working directory\n");
        // The path then starts with "./", so saves land below the working directory instead of
        // failing outright.
        base = u".";
    }
    std::u16string folder = base + u"/Vostrel Games/" + WideText::FromUtf8(getProductTitle());
    SystemSpecific::mkdirPath(folder);
    return folder;
}

} // namespace

const char* getPickerMoviePath() {
    return "games\\Mirthset\\Picker.swf";
}

const char* getLoaderMovieName() {
    return "KeloLoader.swf";
}

const char* getPauseMovieName() {
    return "PauseDialog.swf";
}

const char* getProductTitle() {
    return Platform::AppBase::kDefaultTitle;
}

std::string& getUserIdentifierString() {
    // Allocated once and not deleted, so the reference stays valid during static destruction.
    // Callers replace the identifier by assigning through it.
    static std::string* identifier = new std::string("CONSOLEUDID_PS3");
    return *identifier;
}

const std::string& getBase64Alphabet() {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return alphabet;
}

std::u16string getSaveFolder() {
    return GameConstantsMakeSaveFolder();
}

std::u16string getTemporaryStorageBase() {
    return GameConstantsMakeSaveFolder();
}

std::u16string getSaveFilePath() {
    return getSaveFolder() + u"/" + SaveFileName();
}

Json::Value getPlatformInformation(RaReroriAppBase* /*app*/) {
    Json::Value info = SystemSpecific::getSystemInfo();
    std::string platformId = SystemSpecific::getPlatformId();
    info["System"]["platformId"] = platformId;
    GameLog::print("[Platform] platformId => %s (the value game content sees; the host runs on %s)\n",
                   platformId.c_str(), SystemSpecific::getRunningSystemName().c_str());
    info["Store"] = "Steam";
    GameLog::print("[Platform] Store => Steam\n");
    return info;
}

std::string getUserDisplayName() {
    return SteamManager::getInstance().getPersonaName();
}

int32_t readCloudSave(char*& buffer, int32_t& capacity) {
    // buffer and capacity are passed by reference and may both change here, so the check below
    // must use their new values.
    int32_t count = SteamManager::getInstance().cloudRead(kGameConstantsCloudSaveName, buffer, capacity);
    if (count <= 0)
        return 0;
    // cloudRead leaves room for the zero byte; never write past the buffer all the same.
    if (!buffer || count >= capacity) {
        GameLog::warning("readCloudSave - no room for the end of the text, cloud copy not used\n");
        return 0;
    }
    // With a capacity of 100, a count of 99 puts the zero at index 99, the last one; a count of
    // 100 was turned away above.
    buffer[count] = 0;
    return count;
}

void writeCloudSave(const std::string& text) {
    // The size bounds the search, so text without a zero byte gives its full length. For the 7
    // bytes "abc", zero, "def" the result is 3.
    size_t length = strnlen(text.c_str(), text.size());
    // The store takes a 32-bit signed length; the cast below would not preserve a larger value.
    if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        GameLog::warning("writeCloudSave - save of %zu bytes is too large for the cloud\n", length);
        return;
    }
    SteamManager::getInstance().cloudWrite(kGameConstantsCloudSaveName, text.data(),
                                           static_cast<int32_t>(length));
}

void unlockAchievementById(const std::string& name) {
    SteamManager::getInstance().unlockAchievement(name);
}

} // namespace Rediduduv
