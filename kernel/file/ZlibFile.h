// ZlibFile: a read-only File whose bytes are the inflated content of a zlib stream read from
// another File, from that file's position when the ZlibFile is made. Seeks forward inflate and
// discard, seeks back within the last 4096 bytes are served from a history ring, and seeks
// further back restart the inflation. One thread at a time.
#pragma once

#include "kernel/file/File.h"

namespace Rediduduv {

class ZlibFile : public File {
public:
    // Over a missing or closed source the file is closed (IsOpen false, reads -1).
    explicit ZlibFile(File* source);
    // Gives unread compressed input back to the source, so it stands right after the stream.
    ~ZlibFile() override;

    const char* Path() override;
    bool IsOpen() override { return state_ != nullptr; }
    bool IsWritable() override { return false; }
    int32_t Position() override { return state_ ? ToPosition32(StatePosition()) : -1; }
    int64_t Position64() override { return state_ ? StatePosition() : -1; }
    // Inflates to the end of the stream to find it (at most 2^31 - 1 bytes); 0 after an error.
    int32_t Length() override { return ToPosition32(Length64()); }
    int64_t Length64() override;
    // 1 once the stream turned out corrupt, else 0.
    int32_t LastError() override;
    int32_t WriteBytes(const void*, int32_t) override { return 0; }
    int32_t ReadBytes(void* destination, int32_t count) override;
    // Bytes skipped (fewer at the end of the stream), or -1.
    int32_t Skip(int32_t count) override;
    int64_t BytesLeft() override;
    bool FlushBuffers() override { return true; }
    int32_t SeekTo(int32_t offset, int32_t origin) override { return ToPosition32(SeekTo64(offset, origin)); }
    // Origin 2 is relative to the end of the stream. With the error flag set the position is
    // returned unchanged; a negative target gives -1.
    int64_t SeekTo64(int64_t offset, int32_t origin) override;
    bool Resize(int64_t) override { return false; }
    int32_t CopyFrom(File*, int32_t) override { return 0; }
    // Gives unread input back to the source and closes it; true when zlib ended cleanly.
    bool Close() override;

private:
    struct InflateState;

    int64_t StatePosition() const;
    int64_t Inflate(uint8_t* destination, uint32_t count);
    void RememberHistory(const uint8_t* bytes, int64_t count);
    int64_t SeekAbsolute(int64_t target);
    bool Restart();
    // Unread compressed input goes back to the source; zlib ends; the state is freed.
    int EndState(bool closeSource);

    InflateState* state_ = nullptr;
};

} // namespace Rediduduv
