// File: the url and nativePath forms of a location, its name and parent, the existence test made
// when the url is set, and the standard directories; browsing, copying and listing only warn.
#include "as3/classes/desktop/AS3File.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "as3/classes/system/DeclaredClass.h"
#include "as3/classes/system/StaticClass.h"
#include "as3/classes/toplevel/object/DomainClass.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringBuilder.h"
#include "rir/load/http/UriCodec.h"

namespace Rediduduv {
namespace AS3 {

namespace {

struct FIPrefix {
    const char* text;
    // Length without the closing zero, as "app:/" has 5; SetUrl uses it both for the comparison
    // and to skip the prefix.
    size_t size;
    int32_t kind;
};
// No prefix begins with another one ("app:/" and "app-storage:/" differ at the fourth character),
// so the order of the entries does not affect the match.
constexpr FIPrefix kFileUrlPrefixes[] = {{"file:///", 8, AS3File::kPlain},
                                         {"app:/", 5, AS3File::kApplication},
                                         {"app-storage:/", 13, AS3File::kApplicationStorage}};

const char* FIPrefixOf(int32_t kind) {
    return kind == AS3File::kApplication          ? "app:/"
           : kind == AS3File::kApplicationStorage ? "app-storage:/"
                                                  : "file:///";
}

std::string FIReplaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// Copies by size, so a zero character inside the script string does not cut it short.
std::string FIText(const RIr::ASString& s) {
    return std::string(s.ToCStr(), s.GetSize());
}

} // namespace

AS3File::AS3File(InstanceTraits* traits) : FileReference(traits) {}

// Gives null for a value that is no object, for a null object and for an object of another class.
// The native members below rely on this to check their receiver.
AS3File* AS3File::FromValue(const AS3Value& v) {
    if (!v.IsObject() || !v.AsObject())
        return nullptr;
    return dynamic_cast<AS3File*>(static_cast<AS3Object*>(v.AsObject()));
}

std::string AS3File::GetScriptDirectory(VM& vm) {
    // Loaded code carries no file name of its own here: the game folder stands for its directory.
    const String& game = vm.GetGameFolder();
    return game.IsEmpty() ? std::string("./") : std::string(game.ToCStr(), game.GetSize());
}

// Adds a backslash only when both parts have text and neither has one at the joint: "C:\game" and
// "img\a.png" give "C:\game\img\a.png". An empty path returns the directory unchanged.
std::string AS3File::JoinPath(const std::string& directory, const std::string& path) {
    std::string out = directory;
    if (!directory.empty() && directory.back() != '\\' && !path.empty() && path.front() != '\\')
        out += '\\';
    out += path;
    return out;
}

// Splits a url into a kind and a decoded path with backslashes: "app:/img/a%20b.png" becomes
// kApplication with "img\a b.png". Text without a known prefix is taken as a plain path and is not
// decoded, so a percent sign in it stays. The prefix match is case-sensitive.
bool AS3File::SetUrl(const RIr::ASString& url) {
    VM& vm = GetVM();
    kind_ = kPlain;
    // Stored before decoding, so a url that fails to decode remains here as it was given, and the
    // status query is not reached.
    path_ = url;
    const StringSlice text(url.ToCStr(), url.GetSize());
    const FIPrefix* matched = nullptr;
    for (const FIPrefix& p : kFileUrlPrefixes) {
        // The size test comes first so that memcmp does not read past the end of a short url.
        if (text.size >= p.size && memcmp(text.data, p.text, p.size) == 0) {
            matched = &p;
            break;
        }
    }
    std::string path = FIText(url);
    if (matched) {
        kind_ = matched->kind;
        StringBuilder decoded;
        if (!RIr::DecodeURI(text.data + matched->size, text.size - matched->size, decoded, false)) {
            vm.ThrowError(ErrorClass::kArgumentError, 1052);
            return false;
        }
        path.assign(decoded.ToCStr(), decoded.GetSize());
    }
    // path_ uses backslashes from here on, the separator that the name and parent getters look for
    // first.
    path = FIReplaced(path, '/', '\\');
    path_ = vm.GetStringManager().CreateFromChars(path.data(), path.size());
    // An empty string results when the location is outside the game and save folders, so
    // QueryStatus is then not given the path itself.
    const std::string kernel = GetKernelPath();
    QueryStatus(String(kernel.data(), kernel.size()));
    return true;
}

// Takes the text as it is, without a prefix or percent decoding, and makes the location plain even
// if it was an application one before. Unlike SetUrl it makes no status query.
void AS3File::SetNativePath(const RIr::ASString& path) {
    kind_ = kPlain;
    const std::string text = FIReplaced(FIText(path), '/', '\\');
    path_ = GetVM().GetStringManager().CreateFromChars(text.data(), text.size());
}

// A plain path is already native. Both application kinds store a path relative to their root, and
// both are resolved below the script directory.
std::string AS3File::GetNativePath() const {
    const std::string path = FIText(path_);
    if (kind_ == kPlain)
        return path;
    return JoinPath(GetScriptDirectory(GetVM()), path);
}

// The form used to reach the file: the native path with forward slashes, or an empty string when
// there is no path or it lies outside the game and save folders. Callers must treat empty as not
// reachable.
std::string AS3File::GetKernelPath() const {
    VM& vm = GetVM();
    const std::string path = FIReplaced(GetNativePath(), '\\', '/');
    if (path.empty() || !IsPathWithinRoots(path.c_str(), vm.GetGameFolder(), vm.GetSaveFolder()))
        return {};
    return path;
}

namespace {

class FIFileInstanceTraits : public FileReferenceInstanceTraits {
public:
    FIFileInstanceTraits(VM& vm, const NativeClassDesc& desc) : FileReferenceInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        // The object is built in place in the allocated block, so the block has to hold a whole
        // AS3File. The size is raised before AllocInstance reads it and is never lowered.
        if (GetInstanceSize() < sizeof(AS3File))
            SetInstanceSize(sizeof(AS3File));
        void* block = AllocInstance();
        if (!block)
            return false;
        // The new object's first reference passes to out, so adding another would keep the object
        // alive for good.
        out.SetObjectNoAddRef(::new (block) AS3File(this));
        return true;
    }
    // For a script class that extends File: the native part is still an AS3File, while layout
    // comes from the subclass.
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<AS3File>(layout, out);
    }
    // The base constructor runs first, and an exception it leaves pending stops the rest. Without
    // an argument the location stays unset. Otherwise the text goes through SetUrl, so both
    // "app:/a.txt" and a bare path are accepted, and the status query happens during construction.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        FileReferenceInstanceTraits::RunConstructor(object, argc, argv);
        AS3File* file = dynamic_cast<AS3File*>(object);
        if (!file || argc == 0 || GetVM().IsExceptionPending())
            return;
        RIr::ASString text = GetVM().GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(GetVM(), argv[0], text))
            return;
        file->SetPath(text);
        file->SetUrl(text);
    }
};

// The members that lack an implementation report here, so a script that uses them leaves a trace
// in the log and goes on running.
void FIWarnInstance(const char* member) {
    Log::LogMessageById(&kLogTypeScriptWarning, "The method instance::File::%s() is not implemented\n",
                        member);
}
void FIWarnClass(const char* member) {
    Log::LogMessageById(&kLogTypeScriptWarning, "The method class_::File::%s() is not implemented\n", member);
}

AS3File* FISelf(const AS3Value& self) {
    return AS3File::FromValue(self);
}

void FISetText(VM& vm, AS3Value& result, const std::string& text) {
    result.SetString(vm.GetStringManager().CreateFromChars(text.data(), text.size()));
}

// A new File of the class object self (static members) with a location; no status query.
void FINewFile(VM& vm, const AS3Value& self, int32_t kind, const std::string& path, AS3Value& result) {
    // For a static member self is the class object. Going from it to its instance traits makes the
    // new object an instance of the class the member was called on. If any link is missing, result
    // stays untouched.
    auto* klass = self.IsObject() ? dynamic_cast<Class*>(static_cast<AS3Object*>(self.AsObject())) : nullptr;
    ClassTraits* ct = klass ? dynamic_cast<ClassTraits*>(klass->GetTraits()) : nullptr;
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    AS3Value made;
    if (!it || !it->MakeInstance(made))
        return;
    if (AS3File* f = AS3File::FromValue(made)) {
        // The kind and path are set directly, so no prefix parsing, slash conversion or
        // constructor takes part.
        f->SetLocation(kind, vm.GetStringManager().CreateFromChars(path.data(), path.size()));
        result = made;
    }
}

void FIApplicationDirectoryGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FIWarnClass("applicationDirectoryGet");
    // With an empty path the url reads "app:/" and nativePath reads the script directory itself.
    FINewFile(vm, self, AS3File::kApplication, std::string(), result);
}
void FIApplicationStorageDirectoryGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FIWarnClass("applicationStorageDirectoryGet");
    FINewFile(vm, self, AS3File::kApplicationStorage, std::string(), result);
}
// Gives the three directory getters one body: they warn and then answer with the script directory
// as a plain location. The macro argument is also the name shown in the warning.
#define RD_SCRIPT_DIR(fn)                                                                                    \
    void File_##fn(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {                    \
        FIWarnClass(#fn);                                                                                    \
        FINewFile(vm, self, AS3File::kPlain, AS3File::GetScriptDirectory(vm), result);                       \
    }
RD_SCRIPT_DIR(cacheDirectoryGet)
RD_SCRIPT_DIR(desktopDirectoryGet)
RD_SCRIPT_DIR(documentsDirectoryGet)
#undef RD_SCRIPT_DIR

void FIUserDirectoryGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // Either variable may be missing. Together they form the path, as "C:" and "\Users\me" give
    // "C:\Users\me". If HOME is missing as well, the File has an empty path.
    const char* drive = std::getenv("HOMEDRIVE");
    const char* path = std::getenv("HOMEPATH");
    std::string home;
    if (drive || path) {
        // A std::string must not be built from a null pointer, so a missing half becomes empty
        // text.
        home = std::string(drive ? drive : "") + (path ? path : "");
    } else if (const char* unixHome = std::getenv("HOME")) {
        // Without the two variables (every Linux session) the home folder stands in.
        home = unixHome;
    }
    FINewFile(vm, self, AS3File::kPlain, home, result);
}

// The same two characters on all platforms, as with the backslash that separator returns.
void FILineEndingGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    FISetText(vm, result, "\r\n");
}
void FISeparatorGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    FISetText(vm, result, "\\");
}
void FISystemCharsetGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    FIWarnClass("systemCharsetGet");
    result.SetString(vm.GetStringManager().GetEmptyString());
}
// For static members whose result would be an object or a list: null tells the script that there
// is none.
#define RD_CLASS_NULL(fn)                                                                                    \
    void File_##fn(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {                            \
        FIWarnClass(#fn);                                                                                    \
        result.SetNull();                                                                                    \
    }
RD_CLASS_NULL(createTempDirectory)
RD_CLASS_NULL(createTempFile)
RD_CLASS_NULL(getRootDirectories)
#undef RD_CLASS_NULL

// Instance members ---------------------------------------------------------------------------

void FINameGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3File* f = FISelf(self);
    if (!f)
        return;
    const std::string path = FIText(f->GetPath());
    // Paths from SetUrl hold backslashes, but a location set directly, such as the script
    // directory "./", may hold forward slashes, so those are tried second. "img\a.png" gives
    // "a.png", a path without a separator is returned whole, and one that ends in a separator
    // gives an empty name.
    size_t at = path.rfind('\\');
    if (at == std::string::npos)
        at = path.rfind('/');
    FISetText(vm, result, at == std::string::npos ? path : path.substr(at + 1));
}

void FIDownloadedGet(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (AS3File* f = FISelf(self))
        result.SetBool(f->IsDownloaded());
}
void FIDownloadedSet(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (AS3File* f = FISelf(self))
        f->SetDownloaded(NativeArgs::Get(argc, argv, 0).ToBoolean());
}
void FIExistsGet(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (AS3File* f = FISelf(self))
        result.SetBool(f->Exists());
}
void FIIsDirectoryGet(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    FIWarnInstance("isDirectoryGet");
    result.SetBool(false);
}
// The answer is false in either case; the warning is limited to files that exist, where the answer
// could matter.
void FIIsHiddenGet(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3File* f = FISelf(self);
    if (f && f->Exists())
        FIWarnInstance("isHiddenGet");
    result.SetBool(false);
}
void FIIsPackageGet(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    FIWarnInstance("isPackageGet");
    result.SetBool(false);
}
// Judged by the extension alone; the file itself is not opened. A wrong receiver gives false.
void FIIsSymbolicLinkGet(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3File* f = FISelf(self);
    result.SetBool(f && FileReference::GetDottedExtension(f->GetPath()) == ".lnk");
}
void FINativePathGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (AS3File* f = FISelf(self))
        FISetText(vm, result, f->GetNativePath());
}
// The receiver is tested first, so the argument is not converted to text when there is no File to
// take it.
void FINativePathSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    AS3File* f = FISelf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (f && NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text))
        f->SetNativePath(text);
}
void FIParentGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3File* f = FISelf(self);
    if (!f)
        return;
    const std::string path = FIText(f->GetPath());
    size_t at = path.rfind('\\');
    if (at == std::string::npos)
        at = path.rfind('/');
    // Only an empty path has no parent. "img\a.png" leads to "img", then to an empty path, which
    // is the root of its kind, and then to null, so a script that climbs by parent comes to an
    // end.
    if (at == std::string::npos && path.empty()) {
        result.SetNull();
        return;
    }
    const std::string parent = at == std::string::npos ? std::string() : path.substr(0, at);
    // A new instance of the receiver's own class, its script constructor not run.
    auto* traits = static_cast<InstanceTraits*>(f->GetTraits());
    // Filled first and copied to result only at the end, so a failed creation leaves result as it
    // was.
    AS3Value made;
    if (!traits || !traits->MakeInstance(made))
        return;
    if (AS3File* p = AS3File::FromValue(made)) {
        p->SetDownloaded(f->IsDownloaded());
        // The kind has to go along, because the shortened path is relative to the same root as the
        // original.
        p->SetLocation(f->GetKind(), vm.GetStringManager().CreateFromChars(parent.data(), parent.size()));
        result = made;
    }
}
void FIPreventBackupGet(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    FIWarnInstance("preventBackupGet");
    result.SetBool(false);
}
void FIPreventBackupSet(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    FIWarnInstance("preventBackupSet");
}
void FISpaceAvailableGet(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    FIWarnInstance("spaceAvailableGet");
    // NaN marks the amount as unknown, where 0 would read as a full disk.
    result.SetNumber(NAN);
}
// Reverses SetUrl: an application file with path "img\a b.png" gives "app:/img/a%20b.png". If
// encoding fails, an ArgumentError is thrown and result is not set.
void FIUrlGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3File* f = FISelf(self);
    if (!f)
        return;
    const std::string path = FIReplaced(FIText(f->GetPath()), '\\', '/');
    StringBuilder out;
    // The prefix is added before encoding and apart from the path, so its own characters are not
    // escaped.
    out.AppendBuffer(FIPrefixOf(f->GetKind()), ptrdiff_t(strlen(FIPrefixOf(f->GetKind()))));
    if (!RIr::EncodeURI(path.data(), path.size(), out, false)) {
        vm.ThrowError(ErrorClass::kArgumentError, 1052);
        return;
    }
    result.SetString(vm.GetStringManager().CreateFromChars(out.ToCStr(), out.GetSize()));
}
// Goes through SetUrl, so assigning the url also renews the file's status, which assigning
// nativePath does not.
void FIUrlSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    AS3File* f = FISelf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (f && NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text))
        f->SetUrl(text);
}

// Body for members that warn and do nothing else. The result is left as the caller prepared it,
// unlike the variant further down that sets null.
#define RD_WARN(fn)                                                                                          \
    void File_##fn(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {                                   \
        FIWarnInstance(#fn);                                                                                 \
    }
RD_WARN(browseForDirectory)
RD_WARN(browseForOpen)
RD_WARN(browseForOpenMultiple)
RD_WARN(browseForSave)
RD_WARN(cancel)
RD_WARN(canonicalize)
RD_WARN(createDirectory)
RD_WARN(deleteFile)
RD_WARN(deleteFileAsync)
RD_WARN(getDirectoryListingAsync)
RD_WARN(moveToTrash)
RD_WARN(moveToTrashAsync)
RD_WARN(openWithDefaultApplication)
RD_WARN(copyTo)
RD_WARN(copyToAsync)
RD_WARN(moveTo)
RD_WARN(moveToAsync)
RD_WARN(deleteDirectory)
RD_WARN(deleteDirectoryAsync)
#undef RD_WARN
#define RD_WARN_NULL(fn)                                                                                     \
    void File_##fn(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {                            \
        FIWarnInstance(#fn);                                                                                 \
        result.SetNull();                                                                                    \
    }
RD_WARN_NULL(clone)
RD_WARN_NULL(getDirectoryListing)
RD_WARN_NULL(resolvePath)
#undef RD_WARN_NULL
void FIGetRelativePath(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // The declared result is text, so an empty string is returned instead of null.
    FIWarnInstance("getRelativePath");
    result.SetString(vm.GetStringManager().GetEmptyString());
}

// The packed numbers are the fewest and the most arguments: a getter takes none and a setter
// exactly one.
constexpr uint32_t kFileGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kFileSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);
// lo and hi bound the argument count, so copyTo with 1 and 2 has one required and one optional
// argument.
#define RD_M(fn, name, lo, hi)                                                                               \
    { fn, nullptr, name, nullptr, PackMethod(NativeMethodDesc::kMethod, lo, hi), nullptr }
// Uses one word for both the native function and the script name, so a function generated by the
// macros above has to be named exactly as script calls it.
#define RD_W(fn, lo, hi) RD_M(File_##fn, #fn, lo, hi)

// Members of the class object itself. The table's length is counted in the type record below, so a
// new row needs no other change.
const NativeMethodDesc kFileStaticMethods[] = {
    {FIApplicationDirectoryGet, nullptr, "applicationDirectory", nullptr, kFileGet, nullptr},
    {FIApplicationStorageDirectoryGet, nullptr, "applicationStorageDirectory", nullptr, kFileGet, nullptr},
    {File_cacheDirectoryGet, nullptr, "cacheDirectory", nullptr, kFileGet, nullptr},
    {File_desktopDirectoryGet, nullptr, "desktopDirectory", nullptr, kFileGet, nullptr},
    {File_documentsDirectoryGet, nullptr, "documentsDirectory", nullptr, kFileGet, nullptr},
    {FIUserDirectoryGet, nullptr, "userDirectory", nullptr, kFileGet, nullptr},
    {FILineEndingGet, nullptr, "lineEnding", nullptr, kFileGet, nullptr},
    {FISeparatorGet, nullptr, "separator", nullptr, kFileGet, nullptr},
    {FISystemCharsetGet, nullptr, "systemCharset", nullptr, kFileGet, nullptr},
    RD_W(createTempDirectory, 0, 0),
    RD_W(createTempFile, 0, 0),
    RD_W(getRootDirectories, 0, 0),
};

// A property that can be written has two rows with the same name, one for the getter and one for
// the setter; a property with only a getter row is read-only to script.
const NativeMethodDesc kFileInstanceMethods[] = {
    {FINameGet, nullptr, "name", nullptr, kFileGet, nullptr},
    {FIDownloadedGet, nullptr, "downloaded", nullptr, kFileGet, nullptr},
    {FIDownloadedSet, nullptr, "downloaded", nullptr, kFileSet, nullptr},
    {FIExistsGet, nullptr, "exists", nullptr, kFileGet, nullptr},
    {FIIsDirectoryGet, nullptr, "isDirectory", nullptr, kFileGet, nullptr},
    {FIIsHiddenGet, nullptr, "isHidden", nullptr, kFileGet, nullptr},
    {FIIsPackageGet, nullptr, "isPackage", nullptr, kFileGet, nullptr},
    {FIIsSymbolicLinkGet, nullptr, "isSymbolicLink", nullptr, kFileGet, nullptr},
    {FINativePathGet, nullptr, "nativePath", nullptr, kFileGet, nullptr},
    {FINativePathSet, nullptr, "nativePath", nullptr, kFileSet, nullptr},
    {FIParentGet, nullptr, "parent", nullptr, kFileGet, nullptr},
    {FIPreventBackupGet, nullptr, "preventBackup", nullptr, kFileGet, nullptr},
    {FIPreventBackupSet, nullptr, "preventBackup", nullptr, kFileSet, nullptr},
    {FISpaceAvailableGet, nullptr, "spaceAvailable", nullptr, kFileGet, nullptr},
    {FIUrlGet, nullptr, "url", nullptr, kFileGet, nullptr},
    {FIUrlSet, nullptr, "url", nullptr, kFileSet, nullptr},
    RD_W(browseForDirectory, 1, 1),
    RD_W(browseForOpen, 1, 2),
    RD_W(browseForOpenMultiple, 1, 2),
    RD_W(browseForSave, 1, 1),
    RD_W(cancel, 0, 0),
    RD_W(canonicalize, 0, 0),
    RD_W(createDirectory, 0, 0),
    RD_W(deleteFile, 0, 0),
    RD_W(deleteFileAsync, 0, 0),
    RD_W(getDirectoryListingAsync, 0, 0),
    RD_W(moveToTrash, 0, 0),
    RD_W(moveToTrashAsync, 0, 0),
    RD_W(openWithDefaultApplication, 0, 0),
    RD_W(clone, 0, 0),
    RD_W(copyTo, 1, 2),
    RD_W(copyToAsync, 1, 2),
    RD_W(moveTo, 1, 2),
    RD_W(moveToAsync, 1, 2),
    RD_W(deleteDirectory, 0, 1),
    RD_W(deleteDirectoryAsync, 0, 1),
    RD_W(getDirectoryListing, 0, 0),
    RD_M(FIGetRelativePath, "getRelativePath", 1, 2),
    RD_W(resolvePath, 1, 1),
};
#undef RD_W
#undef RD_M

// The parent class is loaded first, since File's instance traits build on those of FileReference.
ClassTraits* FIMakeFileClass(VM& vm, const NativeClassDesc& desc) {
    LoadParentClass(vm, desc.type->parent);
    return MakeNativeClassOf<NativeClass, FIFileInstanceTraits>(vm, desc);
}

// The fields are positional, so the two method counts must stay in their places, static before
// instance. The instance size is stored in 16 bits, which limits AS3File to 65535 bytes.
const NativeTypeDesc kFileClassType = {NativeTypeDesc::kFlagPresent,
                                       uint16_t(sizeof(AS3File)),
                                       RD_COUNT_OF(kFileStaticMethods),
                                       0,
                                       RD_COUNT_OF(kFileInstanceMethods),
                                       0,
                                       0,
                                       "File",
                                       "flash.filesystem",
                                       &kFileReferenceType,
                                       kToplevelNoInterfaces};

} // namespace

// Joins the type record, the function that makes the class and the two method tables; the
// on-demand class list refers to File through this record.
const NativeClassDesc kFileClassDesc = {&kFileClassType, FIMakeFileClass,      kFileStaticMethods,
                                        nullptr,         kFileInstanceMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
