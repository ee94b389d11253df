// FileReference answers its getters from the fields File fills; its transfer members only warn.
#include "as3/classes/net/FileReference.h"

#include "as3/classes/system/DeclaredClass.h"
#include "as3/classes/system/StaticClass.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

// Gives scripts the FileReference class: getters that read a stored path and file status, and
// transfer methods that log a warning. A native subclass sets the path and calls QueryStatus; the
// getters later find the object through FromValue and answer from those fields without touching
// the disk. Size and dates pass through FRExisting first, which throws while the file is not known
// to exist. The tables at the end bind the script names to these functions and link the class to
// its parent, EventDispatcher.
FileReference::FileReference(InstanceTraits* traits)
    : EventDispatcher(traits), path_(traits->GetVM().GetStringManager().GetEmptyString()) {}

FileReference::~FileReference() = default;

// Null for a non-object, for a null object and, through dynamic_cast, for an object of another
// class. The getters built on it then leave their result as it was.
FileReference* FileReference::FromValue(const AS3Value& v) {
    if (!v.IsObject() || !v.AsObject())
        return nullptr;
    return dynamic_cast<FileReference*>(static_cast<AS3Object*>(v.AsObject()));
}

// "docs/a.txt" gives ".txt", and "name." gives just ".". A dot at index 0, as in ".profile",
// counts as no extension. The slice points into the path's own characters, so it must be used
// before that string changes or goes away.
StringSlice FileReference::GetDottedExtension(const RIr::ASString& path) {
    const StringSlice all(path.ToCStr(), path.GetSize());
    const ptrdiff_t dot = all.FindLastChar('.');
    if (dot <= 0)
        return {};
    return StringSlice(all.data + dot, all.size - size_t(dot));
}

// An empty path fails without a file system query. The query fills a local record, so a failure
// clears exists_ but leaves the previous stat_ in place; that is why readers must check Exists
// before GetStat.
void FileReference::QueryStatus(const String& kernelPath) {
    FileStat stat = {};
    exists_ = !kernelPath.IsEmpty() && SystemFile::GetFileStat(&stat, kernelPath);
    if (exists_)
        stat_ = stat;
}

bool FileReferenceInstanceTraits::MakeInstance(AS3Value& out) {
    // Placement new below builds a whole FileReference in the block, so the instance size has to
    // cover it before the block is allocated.
    if (GetInstanceSize() < sizeof(FileReference))
        SetInstanceSize(sizeof(FileReference));
    void* block = AllocInstance();
    if (!block)
        return false;
    // The value takes over the reference the new object starts with; adding another would leave a
    // count nobody releases.
    out.SetObjectNoAddRef(::new (block) FileReference(this));
    return true;
}

// The script subclass supplies its own layout, while the native part of the object is still a
// FileReference.
bool FileReferenceInstanceTraits::MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) {
    return MakeNativeSubclassInstance<FileReference>(layout, out);
}

namespace {

// The member text goes into the log as given, so a getter passes its accessor name, such as
// "dataGet", and not the property name.
void FRWarn(const char* member) {
    Log::LogMessageById(&kLogTypeScriptWarning,
                        "The method instance::FileReference::%s() is not implemented\n", member);
}

FileReference* FRSelf(const AS3Value& self) {
    return FileReference::FromValue(self);
}

void FRNameGet(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (FileReference* f = FRSelf(self))
        result.SetString(f->GetPath());
}

// Skips the dot: ".txt" becomes "txt", and a lone "." becomes a text of length 0. A path without
// an extension gives the empty string, where the type getter gives null.
void FRExtensionGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FileReference* f = FRSelf(self);
    if (!f)
        return;
    StringSlice ext = FileReference::GetDottedExtension(f->GetPath());
    result.SetString(ext.IsEmpty() ? vm.GetStringManager().GetEmptyString()
                                   : vm.GetStringManager().CreateFromChars(ext.data + 1, ext.size - 1));
}

// Unlike the extension getter, this one keeps the dot, so "a.txt" answers ".txt".
void FRTypeGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FileReference* f = FRSelf(self);
    if (!f)
        return;
    StringSlice ext = FileReference::GetDottedExtension(f->GetPath());
    if (ext.IsEmpty())
        result.SetNull();
    else
        result.SetString(vm.GetStringManager().CreateFromChars(ext.data, ext.size));
}

// Error 3003 while the file is not known to exist.
FileReference* FRExisting(VM& vm, const AS3Value& self) {
    // Null has two meanings here: the receiver is no FileReference, which is silent, or the file
    // is not known to exist, which has already raised the error. Callers return at once in both
    // cases.
    FileReference* f = FRSelf(self);
    if (f && !f->Exists()) {
        vm.ThrowError(ErrorClass::kError, 3003);
        return nullptr;
    }
    return f;
}

void FRSizeGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // A Number holds whole byte counts exactly up to 2^53.
    if (FileReference* f = FRExisting(vm, self))
        result.SetNumber(double(f->GetStat().fileSize));
}

// The stored time is in seconds and Date takes milliseconds, so 86400 becomes 86400000, one day
// after the epoch. If the construction fails, the result is left alone.
void FRDateGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FileReference* f = FRExisting(vm, self);
    if (!f)
        return;
    // The Date constructor clips the time value as the time setter does.
    AS3Value ms(double(f->GetStat().modifyTime) * 1000.0);
    GCPtr<AS3Object> date;
    if (vm.ConstructByClassName(date, "Date", 1, &ms))
        result.SetObject(date.Get());
}

// Answers null without looking at the receiver and without logging, unlike the data getter.
void FRCreatorGet(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
}

void FRDataGet(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    FRWarn("dataGet");
    result.SetNull();
}

// False tells the script that no file dialog was opened.
void FRBrowse(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    FRWarn("browse");
    result.SetBool(false);
}

// The name is used twice: pasted into the function's name and turned into the text of the warning.
// The result is not written, so these methods return nothing of their own.
#define RD_FR(name)                                                                                          \
    void FileReference_##name(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {                        \
        FRWarn(#name);                                                                                       \
    }
RD_FR(cancel)
RD_FR(load)
RD_FR(uploadUnencoded)
RD_FR(download)
RD_FR(save)
RD_FR(upload)
#undef RD_FR

constexpr uint32_t kFileRefGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
// Builds the table row for a function made by RD_FR, so the name must match one given there. lo
// and hi are the smallest and largest argument counts.
#define RD_FRM(name, lo, hi)                                                                                 \
    { FileReference_##name, nullptr, #name, nullptr, PackMethod(NativeMethodDesc::kMethod, lo, hi), nullptr }
const NativeMethodDesc kFileReferenceMethods[] = {
    {FRNameGet, nullptr, "name", nullptr, kFileRefGet, nullptr},
    {FRExtensionGet, nullptr, "extension", nullptr, kFileRefGet, nullptr},
    {FRTypeGet, nullptr, "type", nullptr, kFileRefGet, nullptr},
    {FRSizeGet, nullptr, "size", nullptr, kFileRefGet, nullptr},
    {FRDateGet, nullptr, "modificationDate", nullptr, kFileRefGet, nullptr},
    {FRDateGet, nullptr, "creationDate", nullptr, kFileRefGet, nullptr},
    {FRCreatorGet, nullptr, "creator", nullptr, kFileRefGet, nullptr},
    {FRDataGet, nullptr, "data", nullptr, kFileRefGet, nullptr},
    {FRBrowse, nullptr, "browse", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 1), nullptr},
    RD_FRM(cancel, 0, 0),
    RD_FRM(load, 0, 0),
    RD_FRM(uploadUnencoded, 1, 1),
    RD_FRM(download, 1, 2),
    RD_FRM(save, 1, 2),
    RD_FRM(upload, 1, 3),
};
#undef RD_FRM

// Describes the parent by name and package so that it can be looked up; its own method table is
// not repeated here, hence the zero counts and null pointers.
const NativeTypeDesc kFileReferenceDispatcherParent = {NativeTypeDesc::kFlagPresent,
                                                       uint16_t(sizeof(EventDispatcher)),
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       "EventDispatcher",
                                                       "flash.events",
                                                       nullptr,
                                                       nullptr};

// The parent class is loaded first, so that it is there when the derived class is made.
ClassTraits* FRMakeFileReferenceClass(VM& vm, const NativeClassDesc& desc) {
    LoadParentClass(vm, desc.type->parent);
    return MakeNativeClassOf<NativeClass, FileReferenceInstanceTraits>(vm, desc);
}

} // namespace

// The size is stored in 16 bits, so FileReference must stay below 65536 bytes. The method count
// comes from the table itself and follows when a row is added.
const NativeTypeDesc kFileReferenceType = {NativeTypeDesc::kFlagPresent,
                                           uint16_t(sizeof(FileReference)),
                                           0,
                                           0,
                                           RD_COUNT_OF(kFileReferenceMethods),
                                           0,
                                           0,
                                           "FileReference",
                                           "flash.net",
                                           &kFileReferenceDispatcherParent,
                                           kToplevelNoInterfaces};

const NativeClassDesc kFileReferenceClassDesc = {
    &kFileReferenceType, FRMakeFileReferenceClass, nullptr, nullptr, kFileReferenceMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
