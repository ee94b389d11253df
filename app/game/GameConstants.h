// The game's fixed names and sizes, and the small functions through which the engine reaches the
// save folder, the store's cloud copy of the save, achievements and the user's name.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace Rediduduv {

class RaReroriAppBase;

const char* getPickerMoviePath(); // "games\Mirthset\Picker.swf"
const char* getLoaderMovieName(); // "KeloLoader.swf"
const char* getPauseMovieName();  // "PauseDialog.swf"
// The window title and the name of the save folder.
const char* getProductTitle();

constexpr const char16_t* SaveFileName() {
    return u"UserData.sav";
}
constexpr int32_t SaveBufferSize() {
    return 0x40000;
}

// "CONSOLEUDID_PS3" until the room-service bridge replaces it. Game thread only.
std::string& getUserIdentifierString();
// The standard Base64 alphabet, for the bridge's Base64 decoder.
const std::string& getBase64Alphabet();

// <local application data>/Vostrel Games/<product title>, created when missing (the working
// directory stands in for the application data folder when there is none).
std::u16string getSaveFolder();
// The same folder, built and created again; the temporary storage appends "/Temp".
std::u16string getTemporaryStorageBase();
// getSaveFolder + "/" + SaveFileName.
std::u16string getSaveFilePath();

// The system information object with "System"."platformId" and "Store" set, both logged.
Json::Value getPlatformInformation(RaReroriAppBase* app);

// The store user's display name; "" while the store is down.
std::string getUserDisplayName();
// Reads the store's cloud copy of the save into buffer (malloc'd; grown with realloc, and
// capacity with it, when it cannot hold the file and a zero byte). Returns the byte count, the
// text then ending with a zero byte after it; 0 when there is no usable cloud copy.
int32_t readCloudSave(char*& buffer, int32_t& capacity);
// Writes the text up to its first zero byte as the store's cloud copy of the save, when the
// store's cloud storage is available.
void writeCloudSave(const std::string& text);
void unlockAchievementById(const std::string& name);

} // namespace Rediduduv
