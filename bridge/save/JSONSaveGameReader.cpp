// JSONSaveGameReader: the cloud copy first, then the local file, and the parse into a table.
#include "bridge/save/JSONSaveGameReader.h"

#include <json/reader.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/game/GameConstants.h"
#include "app/game/GameLog.h"
#include "app/shell/WideText.h"
#include "platform/sys/DurableFile.h"
#include "platform/sys/Folders.h"

namespace Rediduduv {

// Loads the save text from the cloud or the local file and reports it as a JSON table. read picks
// the source, and readDone parses the text and calls the listener. The capacity is at least 1; if
// the allocation fails it becomes 0, the cloud copy is skipped and the local file is still tried.
JSONSaveGameReader::JSONSaveGameReader(int32_t capacity)
    : capacity_(capacity > 0 ? capacity : 1), buffer_(static_cast<char*>(std::malloc(size_t(capacity_)))) {
    if (!buffer_)
        capacity_ = 0;
}

JSONSaveGameReader::~JSONSaveGameReader() {
    std::free(buffer_);
}

void JSONSaveGameReader::read(const std::u16string& path, IResult* listener) {
    std::string native = Platform::Folders::NativePath(WideText::ToUtf8(path).c_str());
    GameLog::print("JSONSaveGameReader::read from path => %s\n", native.c_str());
    listener_ = listener;
    int32_t count = buffer_ ? readCloudSave(buffer_, capacity_) : 0;
    // A positive count settles the source: if that text does not parse, the result is kNotAnObject
    // and the local file is not tried.
    if (count > 0) {
        // The text ends at the first zero byte within count: with 10 bytes and a zero at index 7,
        // the length is 7.
        readDone(kRead, buffer_, strnlen(buffer_, size_t(count)), "the cloud copy");
        return;
    }
    std::string text;
    std::string why;
    switch (Platform::ReadWholeFile(native, text, why)) {
    case Platform::WholeRead::kMissing:
        readDone(kMissing, "", 0, native);
        return;
    case Platform::WholeRead::kUnreadable:
        GameLog::warning("JSONSaveGameReader::read - the save %s cannot be read (%s); it is left as it is\n",
                         native.c_str(), why.c_str());
        readDone(kUnreadable, "", 0, native);
        return;
    case Platform::WholeRead::kRead:
        // The text ends at the first zero byte, as the cloud copy's does.
        readDone(kRead, text.c_str(), strnlen(text.c_str(), text.size()), native);
        return;
    }
}

void JSONSaveGameReader::readDone(int32_t result, const char* text, size_t length, const std::string& where) {
    Json::Value value;
    if (result == kRead) {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        // The array "[1]" parses but is refused too, because the save must be an object.
        if (!reader->parse(text, text + length, &value, &errors) || !value.isObject()) {
            GameLog::warning(
                "JSONSaveGameReader::read - the save in %s is not a JSON object; it is left as it is\n",
                where.c_str());
            result = kNotAnObject;
            // A failed parse can leave part of a table behind, so the listener gets a null value
            // instead.
            value = Json::Value();
        }
    }
    GameLog::print("JSONSaveGameReader::readDone with res => %d\n", result);
    IResult* listener = listener_;
    // Cleared before the callback, so a read started from inside it sets its own listener. The
    // value is a local, so the listener must copy what it wants to keep.
    listener_ = nullptr;
    if (listener)
        listener->onReadResult(result, value);
}

} // namespace Rediduduv
