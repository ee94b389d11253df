// The buffering file: read and write modes over one heap buffer, switched on demand.
#include "kernel/file/BufferedFile.h"

#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {

// Uses one buffer either as a read window or as a store of pending writes, and flushes it when the
// direction changes. In read mode the wrapped file stands at the window's end, so the caller's
// position is filePosition_ - count_ + position_. In write mode the wrapped file stands where the
// first pending byte will go, and position_ counts the pending bytes. Positions, lengths and seeks
// are corrected for that gap, which holds only while nobody else moves the wrapped file.
BufferedFile::BufferedFile(File* file) : file_(file) {
    buffer_ = static_cast<uint8_t*>(Memory::Alloc(kBufferSize, 2));
    filePosition_ = file_ ? file_->Position64() : 0;
}

BufferedFile::~BufferedFile() {
    // In read mode this also moves the wrapped file back to the caller's position, which matters
    // to other holders of it.
    if (file_)
        FlushBuffer();
    Memory::Free(buffer_);
}

void BufferedFile::FlushBuffer() {
    if (mode_ == kModeRead) {
        if (position_ < count_) {
            // With 8184 bytes held and 100 consumed, this seeks back 8084, so a following write
            // lands where the caller stopped reading.
            int64_t moved = file_->SeekTo64(-int64_t(count_ - position_), Seek_Cur);
            filePosition_ = moved >= 0 ? moved : file_->Position64();
        }
        position_ = count_ = 0;
    } else if (mode_ == kModeWrite) {
        if (position_ > 0) {
            int32_t written = file_->WriteBytes(buffer_, int32_t(position_));
            if (written > 0)
                filePosition_ += written;
        }
        position_ = 0;
    }
}

int32_t BufferedFile::ReadBytes(void* destination, int32_t count) {
    if (!file_ || count < 0 || (!destination && count > 0))
        return -1;
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (mode_ != kModeRead) {
        if (!buffer_) {
            int32_t read = file_->ReadBytes(out, count);
            if (read > 0)
                filePosition_ += read;
            return read;
        }
        FlushBuffer();
        mode_ = kModeRead;
        position_ = count_ = 0;
    }
    uint32_t held = count_ - position_;
    if (held >= uint32_t(count)) {
        memcpy(out, buffer_ + position_, size_t(count));
        position_ += uint32_t(count);
        return count;
    }
    memcpy(out, buffer_ + position_, held);
    position_ = count_;
    int32_t total = int32_t(held);
    int32_t wanted = count - total;
    // What the window held is already copied, and a large remainder bypasses the buffer. A failure
    // after a partial copy still returns the bytes copied. At end of file the used-up window
    // stays, and Position64 still gives its end.
    if (wanted > kDirectThreshold) {
        int32_t read = file_->ReadBytes(out + total, wanted);
        if (read > 0) {
            filePosition_ += read;
            total += read;
            position_ = count_ = 0;
        } else if (read < 0 && total == 0) {
            return -1;
        }
        return total;
    }
    // A small remainder refills the whole buffer: with 100 bytes held and 300 requested, 200 come
    // from the new window and position_ becomes 200, if the file gives that many.
    int32_t read = file_->ReadBytes(buffer_, int32_t(kBufferSize));
    if (read < 0 && total == 0)
        return -1;
    if (read < 0)
        read = 0;
    filePosition_ += read;
    count_ = uint32_t(read);
    position_ = 0;
    uint32_t take = uint32_t(wanted) < count_ ? uint32_t(wanted) : count_;
    memcpy(out + total, buffer_, take);
    position_ = take;
    return total + int32_t(take);
}

int32_t BufferedFile::WriteBytes(const void* bytes, int32_t count) {
    if (!file_ || count < 0 || (!bytes && count > 0))
        return -1;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (mode_ != kModeWrite) {
        // Gives unread bytes back, so the write starts at the caller's position and not at the
        // window's end.
        if (buffer_)
            FlushBuffer();
        if (!buffer_ || !file_->IsWritable()) {
            int32_t written = file_->WriteBytes(in, count);
            if (written > 0)
                filePosition_ += written;
            return written;
        }
        mode_ = kModeWrite;
        position_ = count_ = 0;
    }
    if (uint32_t(count) <= kBufferSize - position_) {
        memcpy(buffer_ + position_, in, size_t(count));
        position_ += uint32_t(count);
        return count;
    }
    // With 8000 bytes pending only 184 more fit, so a 300-byte write first sends the 8000 out and
    // then starts the buffer afresh. The pending bytes must go first because they precede the new
    // ones in the file.
    FlushBuffer();
    if (count <= kDirectThreshold) {
        memcpy(buffer_, in, size_t(count));
        position_ = uint32_t(count);
        return count;
    }
    int32_t written = file_->WriteBytes(in, count);
    if (written > 0)
        filePosition_ += written;
    return written;
}

int32_t BufferedFile::Skip(int32_t count) {
    if (!file_)
        return -1;
    // A backward skip becomes a relative seek, and its result is the negative distance moved.
    if (count < 0) {
        int64_t before = Position64();
        int64_t after = SeekTo64(count, Seek_Cur);
        return before < 0 || after < 0 ? -1 : int32_t(after - before);
    }
    int32_t skipped = 0;
    if (mode_ == kModeRead) {
        uint32_t held = count_ - position_;
        uint32_t take = uint32_t(count) < held ? uint32_t(count) : held;
        position_ += take;
        skipped = int32_t(take);
        if (skipped == count)
            return skipped;
    } else if (mode_ == kModeWrite) {
        FlushBuffer();
    }
    // In read mode the wrapped file already stands at the window's end, so it skips only the rest:
    // with 100 bytes unread, a skip of 250 passes on 150.
    int32_t more = file_->Skip(count - skipped);
    if (more < 0)
        return skipped > 0 ? skipped : -1;
    if (mode_ == kModeRead)
        position_ = count_ = 0;
    filePosition_ += more;
    return skipped + more;
}

int64_t BufferedFile::BytesLeft() {
    if (!file_)
        return 0;
    int64_t left = file_->BytesLeft();
    if (mode_ == kModeRead)
        return left + (count_ - position_);
    // Pending bytes will cover part of what the wrapped file still counts: 100 left and 30 pending
    // give 70, and pending bytes that reach past the end give 0.
    if (mode_ == kModeWrite)
        return left > position_ ? left - position_ : 0;
    return left;
}

bool BufferedFile::FlushBuffers() {
    if (!file_)
        return false;
    FlushBuffer();
    return file_->FlushBuffers();
}

int64_t BufferedFile::Position64() {
    if (!file_)
        return -1;
    if (mode_ == kModeRead)
        return filePosition_ - count_ + position_;
    int64_t position = file_->Position64();
    if (mode_ == kModeWrite && position >= 0)
        return position + position_;
    return position;
}

int64_t BufferedFile::Length64() {
    if (!file_)
        return -1;
    int64_t length = file_->Length64();
    // Pending bytes can reach past the current end: length 1000, wrapped position 990 and 50
    // pending give 1040.
    if (mode_ == kModeWrite && length >= 0) {
        int64_t position = file_->Position64();
        if (position < 0)
            return -1;
        if (position + position_ > length)
            length = position + position_;
    }
    return length;
}

int64_t BufferedFile::SeekTo64(int64_t offset, int32_t origin) {
    if (!file_)
        return -1;
    int64_t current = -1;
    if (mode_ == kModeRead) {
        int64_t windowStart = filePosition_ - count_;
        current = windowStart + position_;
        if (origin == Seek_Set || origin == Seek_Cur) {
            int64_t target = origin == Seek_Set ? offset : current + offset;
            // The window's end counts as inside: position_ then equals count_ and the next read
            // goes to the wrapped file. In a window from 8184 to 16368, target 9000 sets position_
            // to 816.
            if (target >= windowStart && target <= filePosition_) {
                position_ = uint32_t(target - windowStart);
                return target;
            }
            // Returns before the window is dropped, so a negative target leaves the reader
            // untouched.
            if (target < 0)
                return -1;
            // The wrapped file stands at the window's end, not at this file's position.
            offset = target;
            origin = Seek_Set;
        }
        position_ = count_ = 0;
    } else if (mode_ == kModeWrite) {
        FlushBuffer();
    }
    int64_t result = file_->SeekTo64(offset, origin);
    if (result < 0 && current >= 0)
        file_->SeekTo64(current, Seek_Set); // a failed seek keeps the reader where it was
    filePosition_ = result >= 0 ? result : file_->Position64();
    return result;
}

bool BufferedFile::Resize(int64_t length) {
    if (!file_)
        return false;
    // Pending bytes must reach the file before its length changes, and a window read before the
    // change must not outlive it.
    FlushBuffer();
    return file_->Resize(length);
}

bool BufferedFile::Close() {
    if (!file_)
        return false;
    // A read window is just dropped, since its position no longer matters. The mode reset below
    // leaves the destructor's flush nothing to do.
    if (mode_ == kModeWrite)
        FlushBuffer();
    mode_ = kModeNone;
    position_ = count_ = 0;
    return file_->Close();
}

} // namespace Rediduduv
