// Reads the save: the store's cloud copy when it holds one, else the local file, parsed as one
// JSON object. A save that is there but cannot be read or is not an object is reported as such
// (never as missing), so nobody replaces it. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace Rediduduv {

class JSONSaveGameReader {
public:
    class IResult {
    public:
        virtual ~IResult() = default;
        virtual void onReadResult(int32_t result, const Json::Value& value) = 0;
    };

    // Results: kRead, or why there is no table.
    static constexpr int32_t kRead = 0;
    static constexpr int32_t kNoMemory = -1;    // the buffer cannot grow to the file's length
    static constexpr int32_t kMissing = -2;     // no save at all
    static constexpr int32_t kUnreadable = -4;  // there, but not readable whole
    static constexpr int32_t kNotAnObject = -5; // read, but not the JSON text of an object

    explicit JSONSaveGameReader(int32_t capacity);
    ~JSONSaveGameReader();
    JSONSaveGameReader(const JSONSaveGameReader&) = delete;
    JSONSaveGameReader& operator=(const JSONSaveGameReader&) = delete;

    // Calls listener's onReadResult before returning.
    void read(const std::u16string& path, IResult* listener);
    int32_t getCapacity() const { return capacity_; }

private:
    void readDone(int32_t result, const char* text, size_t length, const std::string& where);

    int32_t capacity_;
    char* buffer_; // malloc'd: the store's cloud read grows it with realloc
    IResult* listener_ = nullptr;
};

} // namespace Rediduduv
