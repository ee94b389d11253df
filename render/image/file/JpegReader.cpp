// JpegReader: start-of-image test, sources over files with or without tables, and
// decode-on-demand images.
#include "render/image/file/JpegReader.h"

#include <cstring>

#include "kernel/file/File.h"
#include "kernel/file/MemoryFile.h"
#include "render/image/ImageFormat.h"
#include "render/image/file/JpegInput.h"

namespace Rediduduv {
namespace Render {

namespace {

// Deletes an input that did not come up; otherwise hands it back.
JpegInput* JpegCheckedInput(JpegInput* input) {
    // The constructed flag alone is not enough: ReadHeader may set it and a later StartImage still
    // fail, which shows only in the error flag.
    if (input && (!input->IsConstructed() || input->HasError())) {
        delete input;
        return nullptr;
    }
    return input;
}

} // namespace

const JpegReader* JpegReader::GetInstance() {
    static const JpegReader reader;
    return &reader;
}

bool JpegReader::MatchFormat(File* file, const uint8_t* header, uint32_t headerSize) const {
    uint8_t scratch[2];
    // Header bytes FF D8 FF with size 3 are used directly, while size 1 forces a two-byte read
    // from the file. PeekHeader wants an open file even when the header suffices.
    const uint8_t* bytes = PeekHeader(file, header, headerSize, 2, scratch);
    return bytes && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

ImageSource* JpegReader::ReadImageSource(File* file, const ImageCreateArgs& args) const {
    return ReadImageSourceWithTables(file, args, nullptr, 0, 0, false);
}

ImageSource* JpegReader::ReadImageSourceWithTables(File* file, const ImageCreateArgs& args,
                                                   const uint8_t* tables, uint32_t tableSize, uint64_t length,
                                                   bool tablesFirst) const {
    if (!file || !file->IsOpen())
        return nullptr;
    auto* source = new JpegImageSource(file, args.format, length, tablesFirst);
    if (!source)
        return nullptr;
    // Tables go in before the header is read, because OpenInput picks its path by whether tables_
    // is empty. On failure the source is released, not deleted, as its destructor is protected.
    if ((tables && tableSize && !source->SetTables(tables, tableSize)) || !source->ReadHeader()) {
        source->Release();
        return nullptr;
    }
    return source;
}

JpegInput* JpegReader::CreateFileInput(File* file, uint64_t limit) const {
    if (!file || !file->IsOpen())
        return nullptr;
    auto* input = new JpegInput(file, limit);
    // ReadHeader(true) rejects a stream that holds only tables, so this path suits data that
    // carries its own image header.
    if (input && input->ReadHeader(true) && input->StartImage())
        input->SetConstructed();
    return JpegCheckedInput(input);
}

JpegInput* JpegReader::CreateMemoryInput(const uint8_t* data, size_t size) const {
    auto* input = new JpegInput(data, size);
    // A tables-only stream leaves the image header still to be read. The tables stay in the
    // decompression, and StartImage reads the next header from whatever source is installed by
    // then.
    if (input)
        input->ReadHeader(false);
    return JpegCheckedInput(input);
}

JpegInput* JpegReader::CreateFileInputTablesFirst(File* file, uint64_t limit) const {
    if (!file || !file->IsOpen())
        return nullptr;
    // One source feeds both streams, so limit counts the tables and the image together.
    auto* input = new JpegInput(file, limit);
    if (input)
        input->ReadHeader(false);
    return JpegCheckedInput(input);
}

// An input is still held here only if no Decode took it over.
JpegImageSource::~JpegImageSource() {
    delete input_;
}

bool JpegImageSource::SetTables(const uint8_t* tables, uint32_t size) {
    if (!tables_.Resize(size))
        return false;
    memcpy(tables_.GetData(), tables, size);
    return true;
}

// Reads from the file's current position, so the caller must have it at the start of the data;
// Decode seeks there before calling.
JpegInput* JpegImageSource::OpenInput() {
    const JpegReader* reader = JpegReader::GetInstance();
    if (tables_.GetSize()) {
        JpegInput* input = reader->CreateMemoryInput(tables_.GetData(), tables_.GetSize());
        if (!input)
            return nullptr;
        // The image data follows in the file, read with the tables just taken.
        if (input->ReplaceSourceWithFile(file_.Get(), dataLength_))
            input->StartImage();
        // Returned even when the start failed: the error flag stays on the input, and
        // JpegDecodeRows checks it.
        return input;
    }
    if (tablesFirst_) {
        JpegInput* input = reader->CreateFileInputTablesFirst(file_.Get(), dataLength_);
        if (input)
            input->StartImage();
        return input;
    }
    return reader->CreateFileInput(file_.Get(), dataLength_);
}

bool JpegImageSource::ReadHeader() {
    // The old input goes first, along with its reference to the file.
    delete input_;
    input_ = OpenInput();
    if (!input_)
        return false;
    // A failed start still makes the source; its first decode fails on the input's error.
    ImageSize size = input_->GetSize();
    width_ = size.width;
    height_ = size.height;
    // A format of 0 means none was asked for; RGB8 matches the rows the decompression delivers.
    if (format_ == 0)
        format_ = ImageFormat_RGB8;
    return true;
}

// The first call uses up the input opened by ReadHeader, saving a second header read; each later
// call opens a new one from the start of the data.
bool JpegImageSource::Decode(ImageData* destination, ScanlineConverter converter, void* arg) {
    JpegInput* input = input_;
    // JpegDecodeRows deletes the input whether or not it succeeds, so the member must be cleared
    // first or the destructor would delete it again.
    input_ = nullptr;
    if (!input) {
        if (!SeekToStart())
            return false;
        input = OpenInput();
        if (!input)
            return false;
    }
    return JpegDecodeRows(format_, input, destination, converter, arg);
}

Image* JpegImageSource::CreateImage(const ImageCreateParams& params) {
    if (!IsDecodeOnlyImageCompatible(this, params))
        return CreateImageFromSource(this, params);
    ImageSize size{width_, height_};
    // A format of 0 in the request falls back to the source's own, which ReadHeader has made
    // nonzero.
    uint32_t format = params.format ? params.format : format_;
    Heap* heap = params.heap;
    auto* image = heap ? new (heap)
                             JpegEncodedImage(format, size, params.usage, params.updateQueue, file_.Get(),
                                              startPosition_, dataLength_, tables_, tablesFirst_)
                       : new JpegEncodedImage(format, size, params.usage, params.updateQueue, file_.Get(),
                                              startPosition_, dataLength_, tables_, tablesFirst_);
    // Format 0 doubles as the failure mark; the JpegEncodedImage constructor sets it when the
    // tables cannot be copied.
    if (image && image->GetFormat() == 0) {
        // The bytes could not be copied: such an image would never draw.
        image->Release();
        return nullptr;
    }
    return image;
}

JpegEncodedImage::JpegEncodedImage(uint32_t format, ImageSize size, uint32_t use, ImageUpdateQueue* queue,
                                   File* file, int64_t position, uint64_t length,
                                   const Array<uint8_t>& tables, bool tablesFirst)
    : EncodedImage(format, size, use, queue, file, position, length), tablesFirst_(tablesFirst) {
    // The image takes its own copy of the tables, since it may outlive the source that held them.
    if (tables.GetSize() && tables_.Resize(tables.GetSize()))
        memcpy(tables_.GetData(), tables.GetData(), tables.GetSize());
    else if (tables.GetSize())
        format_ = 0; // without its tables the data cannot decode
}

bool JpegEncodedImage::Decode(ImageData* destination, ScanlineConverter converter, void* arg) const {
    if (format_ == 0)
        return false;
    size_t count = GetByteCount();
    // The count is cast to int32_t below, so 0x7FFFFFFF bytes is the most that can be passed on.
    if (count > 0x7FFFFFFFu)
        return false;
    // A new MemoryFile for each call starts its own read position, so decodes of one image do not
    // share one. The input adds its own reference and is deleted before this one is dropped.
    Ptr<MemoryFile> file = AdoptRef(new MemoryFile(GetPath(), GetBytes(), int32_t(count)));
    if (!file || !file->IsOpen())
        return false;
    const JpegReader* reader = JpegReader::GetInstance();
    JpegInput* input = nullptr;
    if (tables_.GetSize()) {
        input = reader->CreateMemoryInput(tables_.GetData(), tables_.GetSize());
        if (input && input->ReplaceSourceWithFile(file.Get()))
            input->StartImage();
    } else {
        // Serves data with or without a leading tables stream: if the first header already belongs
        // to an image, StartImage does not read another.
        input = reader->CreateFileInputTablesFirst(file.Get());
        if (input)
            input->StartImage();
    }
    // JpegDecodeRows deletes the input and returns false if the start above failed.
    return input && JpegDecodeRows(format_, input, destination, converter, arg);
}

} // namespace Render
} // namespace Rediduduv
