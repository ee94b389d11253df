// DoABC (both forms) and SymbolClass. A tag's declared length is not trusted: the block is read in pieces,
// so memory follows the bytes really there, and a short block is dropped whole.
#include "rir/load/tags/AbcTagLoaders.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/container/Array.h"
#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"
#include "rir/script/MovieRoot.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/SwfStream.h"

namespace Rediduduv {
namespace RIr {

namespace {
// Turns byte-code tags into frame records and binds script class names to characters. Both DoABC
// forms end in LoadAbcBlock, which gathers the bytes, copies them into a reference-counted AbcData
// and adds an AbcExecuteTag to the frame being loaded. When that frame's tags run, Execute passes
// the block to the movie root. SymbolClass makes no frame record: it adds the names it can resolve
// to the movie's exports.
constexpr uint32_t kAbcLogErrorType = 0x31000;
constexpr int32_t kAbcReadPiece = 0x10000;
} // namespace

AbcData* AbcData::Create(const String& name, uint32_t length, uint32_t flags, const String& fileUrl) {
    // An empty block still asks for one byte, so a null result is left to mean that memory ran
    // out.
    auto* bytes = static_cast<uint8_t*>(Memory::Alloc(length ? length : 1, kStatMemoryGeneral));
    if (!bytes)
        return nullptr;
    AbcData* data = new AbcData(name, length, flags, fileUrl, bytes);
    // The record's destructor frees the bytes; without a record nobody owns them, so they are
    // released here.
    if (!data)
        Memory::Free(bytes);
    return data;
}

AbcData::~AbcData() {
    Memory::Free(bytes_);
}

void AbcExecuteTag::Execute(DisplayObjectBase* target) {
    if (!target || !data_)
        return;
    MovieRoot* root = target->GetMovieImpl() ? target->GetMovieImpl()->GetMovieRoot() : nullptr;
    // A target without a movie root and a root that refuses the block both fall through to the log
    // message.
    if (root && root->ExecuteAbc(data_.Get(), target))
        return;
    MovieDefImpl* def = target->GetResourceMovieDef();
    Log::LogMessage(target->GetLog(), &kAbcLogErrorType, "Can't execute ABC from %s",
                    def ? def->GetFileURL() : data_->GetFileURL().ToCStr());
}

namespace {

// The block from the stream's position to the tag's end, kept for the frame being loaded.
void LoadAbcBlock(LoadProcess* process, const TagInfo* info, uint32_t flags, String name) {
    SwfStream* stream = process->GetStream();
    // Counted from the stream's position, so fields already read are left out: a 50-byte body at
    // 100 with flags and the name "a" leaves the stream at 106 and 44 bytes to load. Fields that
    // ran past the tag's end give a negative count, taken as an empty block.
    int64_t remaining = int64_t(info->TagDataOffset) + info->TagLength - stream->GetPosition();
    if (remaining < 0)
        remaining = 0;
    const uint32_t loaded = process->GetLoadedAbcCount();
    // Only an unnamed block after the first gets a number: with two blocks loaded, the next is
    // called "2".
    if (name.IsEmpty() && loaded > 0) {
        char text[16];
        snprintf(text, sizeof text, "%u", loaded);
        name = String(text);
    }
    LoadProcess::LogParse("  DoABC: name = '%s', length = %lld\n", name.ToCStr(), (long long)remaining);

    Array<uint8_t> bytes;
    int64_t got = 0;
    while (got < remaining) {
        const int32_t piece = remaining - got < kAbcReadPiece ? int32_t(remaining - got) : kAbcReadPiece;
        if (!bytes.Resize(size_t(got) + size_t(piece)))
            break;
        // The data pointer is fetched again for each piece because Resize may have moved the
        // array.
        const int32_t read = stream->ReadBytes(bytes.GetData() + got, piece);
        got += read > 0 ? read : 0;
        if (read < piece || stream->HasReadPastEnd())
            break;
    }
    // A failed Resize and data that ends early both arrive here, before anything is added to the
    // frame or counted.
    if (got < remaining) {
        process->LogError("Can't read completely ABCData at offset %d", info->TagOffset);
        return;
    }
    Ptr<AbcData> data =
        AdoptRef(AbcData::Create(name, uint32_t(remaining), flags, process->GetContent()->GetURL()));
    if (!data) {
        process->LogError("Can't read completely ABCData at offset %d", info->TagOffset);
        return;
    }
    if (remaining > 0)
        memcpy(data->GetBytes(), bytes.GetData(), size_t(remaining));
    void* memory = process->AllocTagData(sizeof(AbcExecuteTag));
    if (!memory)
        return;
    // The record takes its own reference to the block, which therefore outlives the local Ptr.
    process->AddFrameTag(new (memory) AbcExecuteTag(data.Get()));
    process->CountLoadedAbc();
}

} // namespace

void LoadDoABC(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    const uint32_t flags = stream->ReadU32();
    String name;
    stream->ReadString(&name);
    LoadAbcBlock(process, info, flags, name);
}

void LoadDoABC1(LoadProcess* process, const TagInfo* info) {
    // The older form: the block alone, run like a DoABC block without flags.
    LoadAbcBlock(process, info, 0, String());
}

void SymbolClassLoader(LoadProcess* process, const TagInfo* info) {
    (void)info;
    SwfStream* stream = process->GetStream();
    MovieLoadData* content = process->GetContent();
    // The flag stays set until cleared, so an overrun in an earlier tag would otherwise stop the
    // first entry.
    stream->ClearReadPastEnd();
    const uint32_t count = stream->ReadU16();
    LoadProcess::LogParse("  SymbolClassLoader: num = %d\n", int(count));
    for (uint32_t i = 0; i < count; ++i) {
        // An id and at least the name's terminator.
        if (stream->GetTagBytesLeft() < 3) {
            process->LogError("SymbolClass declares %u entries but its tag ends after %u", count, i);
            break;
        }
        const int32_t id = stream->ReadU16();
        String name;
        stream->ReadString(&name);
        // The tag's declared length can exceed the real data. The zeros read there would look like
        // id 0 and bind a name to the main timeline.
        if (stream->HasReadPastEnd()) {
            process->LogError("SymbolClass declares %u entries but its data ends after %u", count, i);
            break;
        }
        LoadProcess::LogParse("       id = %d, symbol = '%s'\n", id, name.ToCStr());
        if (id == 0) {
            // The main timeline's class.
            content->AddExport(name, 0, ResourceHandle());
            continue;
        }
        ResourceHandle handle;
        if (content->GetResourceHandle(id, &handle))
            content->AddExport(name, id, handle);
        else
            process->LogError("SymbolClassLoader can't find Resource with id = %d, name = '%s'", id,
                              name.ToCStr());
    }
}

} // namespace RIr
} // namespace Rediduduv
