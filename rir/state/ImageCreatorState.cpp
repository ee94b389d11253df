// ImageCreatorState: finds an image file (probing texture-file extensions when the name has
// none), opens it and decodes it through the registered readers.
#include "rir/state/ImageCreatorState.h"

#include "kernel/file/File.h"
#include "kernel/log/Log.h"
#include "kernel/string/String.h"
#include "render/image/file/ImageFileHandlerRegistry.h"
#include "render/image/ImageFormat.h"
#include "rir/state/ImageFileHandlerRegistry.h"
#include "rir/state/ImageFileHandlerRegistryState.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/image/ImageLoad.h"
#include "rir/load/LoadStates.h"
#include "rir/load/http/URLBuilder.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Turns an image URL into a decoded render image. LoadImageWithDdsFallback drives LoadImageFile,
// which settles the name through ResolveImagePath, opens it with the request's opener and passes
// the open file to LoadImageFromFile. There a detected reader yields an image source that
// CreateImage turns into the result, or else the handler registry reads the file directly.
// DecodeArgsOf gives both routes the same arguments. The opener and registry arrive as plain State
// pointers, so their type is checked before they are cast.
constexpr int32_t kImageCreatorOpenFlags = 33;
constexpr int32_t kImageCreatorOpenMode = 0666;

// Offset of the '.' that starts url's extension (after its last '/' or '\'), or -1.
ptrdiff_t ImageCreatorExtensionStart(const char* url, size_t length) {
    // Scanning backwards makes the last dot win and stops at the file name: "dir/x.tar.gz" gives
    // 9, while "a.b/c" meets the slash first and gives -1.
    for (size_t i = length; i > 0; --i) {
        char c = url[i - 1];
        if (c == '/' || c == '\\')
            return -1;
        if (c == '.')
            return ptrdiff_t(i - 1);
    }
    return -1;
}

// A state of another type counts as missing, because the static_cast is only valid once the type
// code matches.
FileOpenerBase* ImageCreatorOpenerOf(State* state) {
    return state && state->GetStateType() == kStateFileOpener ? static_cast<FileOpenerBase*>(state) : nullptr;
}

// Null also comes back for a registry that only answers GetReader and has no handler list.
const Render::ImageFileHandlerRegistry* ImageCreatorHandlersOf(State* state) {
    return state && state->GetStateType() == kStateImageFileHandlerRegistry
               ? static_cast<ImageFileHandlerRegistry*>(state)->GetHandlers()
               : nullptr;
}

// Existence is tested by really opening the file; the reference is dropped on return, so
// LoadImageFile opens the chosen path again.
bool ImageCreatorFileExists(FileOpenerBase* opener, const String& path) {
    Ptr<File> file = AdoptRef(opener->OpenFile(path.ToCStr(), kImageCreatorOpenFlags, kImageCreatorOpenMode));
    return file && file->IsOpen();
}

} // namespace

Render::Image* ImageCreatorState::LoadProtocolImage(const ImageLoadParams&, const String&) {
    return nullptr;
}

Render::ImageCreateArgs ImageCreatorState::DecodeArgsOf(const Render::ImageCreateParams& params) const {
    Render::ImageCreateArgs args = params;
    if (renderCreator_)
        args.textureManager = renderCreator_->GetTextureManager();
    // The format is set in both cases: A8 for use 3 (font textures), 0 for any other use.
    args.format = params.use == kUseFontTexture ? uint32_t(Render::ImageFormat_A8) : 0;
    return args;
}

String ImageCreatorState::ResolveImagePath(const String& url, State* fileOpener) const {
    const char* text = url.ToCStr();
    // A name with an extension is returned without checking that the file exists. Whatever follows
    // the last dot counts, so "img/v1.2" is left unchanged.
    if (ImageCreatorExtensionStart(text, url.GetSize()) >= 0)
        return url;
    FileOpenerBase* opener = ImageCreatorOpenerOf(fileOpener);
    if (renderCreator_ && opener) {
        static const struct {
            const char* extension;
            uint32_t flag;
        } kProbes[] = {{".dds", Render::RenderImageCreator::kFileFormatDds},
                       {".sif", Render::RenderImageCreator::kFileFormatSif},
                       {".pvr", Render::RenderImageCreator::kFileFormatPvr}};
        uint32_t formats = renderCreator_->GetSupportedFileFormats();
        // Table order is the priority. For "hero" with only the DDS and PVR bits set, "hero.dds"
        // is tried, then "hero.pvr"; ".sif" is skipped without touching the opener.
        for (const auto& probe : kProbes) {
            if (!(formats & probe.flag))
                continue;
            String candidate = url.ConcatCString(probe.extension);
            if (ImageCreatorFileExists(opener, candidate))
                return candidate;
        }
    }
    // Also reached without a render creator or opener. The name is not probed here, so a missing
    // file only shows when LoadImageFile opens it.
    return url.ConcatCString(".tga");
}

Render::Image* ImageCreatorState::LoadImageFile(const ImageLoadParams& params, const FileLoadInfo&,
                                                const String& url) {
    FileOpenerBase* opener = ImageCreatorOpenerOf(params.fileOpener);
    // The handler list is checked here because LoadImageFromFile uses it without a null test.
    if (!opener || !ImageCreatorHandlersOf(params.imageFileHandlers)) {
        Log::LogError(params.log,
                      "Image file handler registry or file opener is not installed - can't load '%s'",
                      url.ToCStr());
        return nullptr;
    }
    String path = ResolveImagePath(url, params.fileOpener);
    if (URLHasNetworkOrFileProtocol(path)) {
        // Fetching goes through the movie's network layer, which this creator is not given.
        Log::LogError(params.log, "Can't load image '%s': no fetch for this protocol", path.ToCStr());
        return nullptr;
    }
    Ptr<File> file = AdoptRef(opener->OpenFile(path.ToCStr(), kImageCreatorOpenFlags, kImageCreatorOpenMode));
    if (!file || !file->IsOpen())
        return nullptr;
    return LoadImageFromFile(params, file.Get());
}

Render::Image* ImageCreatorState::LoadImageFromFile(const ImageLoadParams& params, File* file) {
    const Render::ImageFileHandlerRegistry* handlers = ImageCreatorHandlersOf(params.imageFileHandlers);
    Render::ImageCreateArgs args = DecodeArgsOf(params);
    const Render::ImageFileReader* reader = nullptr;
    uint32_t format = handlers->GetReaderForFile(&reader, file, nullptr, 0);
    // With no recognised format or no reader for it, the registry's own ReadImage gets the file;
    // the same happens below when the reader yields no source.
    if (format == Render::ImageFile_None || !reader)
        return handlers->ReadImage(file, args);
    Render::ImageSource* source = reader->ReadImageSource(file, args);
    if (!source)
        return handlers->ReadImage(file, args);
    Render::Image* image = CreateImage(params, source);
    // The local reference can go now, since CreateImage returns either a separate image or the
    // same object with a reference of its own.
    source->Release();
    return image;
}

Render::Image* ImageCreatorState::LoadImageWithDdsFallback(const ImageLoadParams& params,
                                                           const FileLoadInfo& info, const String& url) {
    Render::Image* image = LoadImageFile(params, info, url);
    if (image)
        return image;
    const char* text = url.ToCStr();
    ptrdiff_t dot = ImageCreatorExtensionStart(text, url.GetSize());
    if (dot < 0)
        return nullptr;
    const char* extension = text + dot;
    static const char kDds[] = ".dds";
    // The length test comes first so that the loop reads exactly four characters. "a/b.DDS" has
    // size 7 and its dot at 3, so it matches after lower-casing and is not tried a second time.
    bool isDds = url.GetSize() - size_t(dot) == 4;
    for (size_t i = 0; isDds && i < 4; ++i) {
        char c = extension[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        isDds = c == kDds[i];
    }
    if (isDds)
        return nullptr;
    // Keeps the part before the dot: "ui/icon.png" has its dot at 7 and becomes "ui/icon.dds".
    String ddsUrl(text, size_t(dot));
    ddsUrl += kDds;
    return LoadImageFile(params, info, ddsUrl);
}

Render::Image* ImageCreatorState::CreateImage(const Render::ImageCreateParams& params,
                                              Render::Image* source) {
    if (!source)
        return nullptr;
    // The extra reference lets the caller release the result the same way whether it was passed
    // through or newly made.
    if (source->GetImageType() != Render::Image::kImageTypeSource) {
        source->AddRef();
        return source;
    }
    return static_cast<Render::ImageSource*>(source)->CreateImage(DecodeArgsOf(params));
}

} // namespace RIr
} // namespace Rediduduv
