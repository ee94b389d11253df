// Writes the save: the compact JSON text of the table and a line feed, to the store's cloud
// copy first, then to the local file, which is replaced whole or not at all. One thread at a
// time.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace Rediduduv {

namespace Platform {
class DurableFileOps;
}

class JSONSaveGameWriter {
public:
    class IResult {
    public:
        virtual ~IResult() = default;
        virtual void onWriteResult(int32_t result) = 0;
    };

    static constexpr int32_t kWritten = 0;
    static constexpr int32_t kOpenFailed = -2;
    static constexpr int32_t kWriteFailed = -3; // opened, but the new save did not reach the disk

    // Null ops: the operating system's.
    explicit JSONSaveGameWriter(Platform::DurableFileOps* ops = nullptr);

    // Calls listener's onWriteResult before returning.
    void write(const Json::Value& root, IResult* listener, const std::u16string& path);
    void setFileOps(Platform::DurableFileOps* ops);

    // Compact JSON, members in byte order, bytes from 0x80 up unescaped, then a line feed.
    static std::string toText(const Json::Value& value);

private:
    Platform::DurableFileOps* ops_;
    IResult* listener_ = nullptr;
};

} // namespace Rediduduv
