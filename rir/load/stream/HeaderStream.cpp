// HeaderStream::ReadHeader: signature, compression, frame values, exporter information and the
// FileAttributes peek.
#include "rir/load/stream/HeaderStream.h"

#include "kernel/file/File.h"
#include "kernel/log/Log.h"
#include "rir/state/LogState.h"
#include "rir/load/stream/ParseControl.h"
#include "rir/load/stream/ZlibSupport.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Turns the start of a movie file into a stream that stands at the first tag. ReadHeader takes the
// 8 fixed bytes straight from the file, decides from the signature whether the body goes through
// an inflating file, and only then attaches the stream, from which the frame values and tags are
// read. Tags opened to look at exporter information and attributes are closed or discarded again,
// so the open-tag stack is empty when it succeeds.
constexpr uint32_t HeaderSignature(char a, char b, char c) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16);
}

int32_t HeaderClampPosition(int64_t position) {
    if (position > INT32_MAX)
        return INT32_MAX;
    if (position < INT32_MIN)
        return INT32_MIN;
    return int32_t(position);
}

uint32_t HeaderReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

void HeaderStream::PeekFileAttributes(const TagInfo& info) {
    // The flags word is 32 bits; its low 16 are the ones read. A shorter body gives what it has.
    if (info.TagLength >= 2)
        fileAttributes = ReadU16();
    else if (info.TagLength == 1)
        fileAttributes = ReadU8();
}

bool HeaderStream::ReadHeader(File* file, LogState* logState, ZlibSupport* zlibSupport,
                              ParseControl* parseControl, bool verbose) {
    // Keeps the file counted for the whole call, also on the early returns.
    Ptr<File> held(file);
    fileAttributes = 0;
    header.headerFlags = 0;
    if (!file)
        return false;
    int64_t start = file->Position64();
    if (start < 0)
        start = 0;
    uint8_t bytes[8] = {};
    file->ReadBytes(bytes, sizeof(bytes)); // a short file leaves zeros
    // The three letters fill the low 24 bits and the version the top byte: 'F', 'W', 'S', 9 reads
    // as 0x09535746, so version is 9.
    uint32_t signature = HeaderReadLE32(bytes);
    uint32_t length = HeaderReadLE32(bytes + 4);
    startPosition = HeaderClampPosition(start);
    endPosition = HeaderClampPosition(start + int64_t(length));
    header.fileLength = length;
    header.version = int32_t(signature >> 24);

    uint32_t letters = signature & 0xFFFFFF;
    if (letters != HeaderSignature('F', 'W', 'S') && letters != HeaderSignature('C', 'W', 'S') &&
        letters != HeaderSignature('R', 'I', 'X') && letters != HeaderSignature('C', 'I', 'X')) {
        if (logState)
            logState->LogMessage(kLogTypeError, "Loader read failed - file does not start with a SWF header");
        return false;
    }
    // The third letter marks the extended format and the first one compression, so the two flags
    // are independent of each other.
    if (((letters >> 16) & 0xFF) == 'X')
        header.headerFlags |= MovieHeaderInfo::kExtended;
    if ((letters & 0xFF) == 'C')
        header.headerFlags |= MovieHeaderInfo::kCompressed;

    bool verboseOn = logState && parseControl && verbose &&
                     (parseControl->GetParseFlags() & ParseControl::kParseVerbose) != 0;
    if (verboseOn) {
        logState->LogMessage(kLogTypeParse, "SWF File version = %d, File length = %d\n", header.version,
                             int32_t(length));
    }

    // The file that the stream will read: the given one, or the inflating file that replaces it
    // below.
    Ptr<File> source(file);
    if (header.IsCompressed()) {
        if (!zlibSupport) {
            if (logState) {
                logState->LogMessage(kLogTypeError, "Loader - unable to read compressed SWF data; "
                                                    "RIrZlibState is not set.");
            }
            return false;
        }
        if (verboseOn)
            logState->LogMessage(kLogTypeParse, "SWF file is compressed.\n");
        Ptr<File> inflating = AdoptRef(zlibSupport->CreateZlibFile(file));
        if (!inflating || !inflating->IsOpen()) {
            if (logState)
                logState->LogMessage(kLogTypeError, "Loader - unable to inflate the compressed SWF data");
            return false;
        }
        source = inflating;
        // Positions in the inflated data count from 0 at byte 8.
        endPosition = HeaderClampPosition(int64_t(length) - 8);
    }

    Log* log = nullptr;
    if (logState)
        log = logState->GetLog() ? logState->GetLog() : GetGlobalLog();
    // The stream takes its first position from the file. For a plain body that is just after the 8
    // bytes read above, so endPosition stays a position in the file.
    Initialize(source, log, parseControl);

    ReadRect(&header.frameRect);
    // The rate is 8.8 fixed point and the factor is 1/256: 0x1800 is 6144, which gives 24 frames
    // per second.
    header.frameRate = float(ReadU16()) * 0.00390625f;
    header.frameCount = ReadU16();

    TagInfo info;
    if (header.IsExtended()) {
        // An extended file whose tags end right here is accepted without exporter information; if
        // there is a tag, it has to be that one.
        if (GetPosition() < endPosition) {
            int32_t code = OpenTag(&info);
            if (code != ExporterInfo::kTagCode) {
                if (logState) {
                    logState->LogMessage(kLogTypeError,
                                         "Loader read failed - no mExporterInfo tag in RIR file header");
                }
                return false;
            }
            ExportInfo(&header.exporterInfo, this, code);
            CloseTag();
        }
        if (header.version >= 9 && GetPosition() < endPosition) {
            // Extension tags may come first; the flags are those of the first standard tag.
            int32_t resume = GetPosition();
            // Codes from ExporterInfo::kTagCode up are skipped as extension tags. The first lower
            // code ends the search whether or not it holds the attributes, and so does the end of
            // the tags.
            for (;;) {
                int32_t code = OpenTag(&info);
                if (code < ExporterInfo::kTagCode) {
                    if (code == kFileAttributesTag)
                        PeekFileAttributes(info);
                    DiscardTag();
                    break;
                }
                CloseTag();
                if (GetPosition() >= endPosition)
                    break;
            }
            // Back to the tag after the exporter information, so that the tag loop meets the
            // extension tags that were skipped here.
            SetPosition(resume);
        }
    } else if (header.version >= 9 && GetPosition() < endPosition) {
        int32_t code = OpenTag(&info);
        if (code == kFileAttributesTag)
            PeekFileAttributes(info);
        // Back to the tag's header without visiting its end: the tag loop reads it again.
        DiscardTag();
        SetPosition(info.TagOffset);
    }
    return true;
}

} // namespace RIr
} // namespace Rediduduv
