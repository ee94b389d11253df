// Font: the name, style and type of a wrapped font, the glyph test, the class's enumeration of the
// movie's fonts and the registration of a Font subclass's exported font.
#include "as3/classes/text/FontInstance.h"

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/rir/Extensions.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "kernel/string/Utf8.h"
#include "rir/font/FontLib.h"
#include "rir/font/FontResource.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDefVisitor.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

// Gives script a Font object that either wraps a player font or holds only text about a device
// font. A script subclass gets its font during construction, by looking up its class name among
// the exported symbols; enumerateFonts instead builds plain Font objects and sets the font
// afterwards. The getters ask the wrapped font first and fall back to the stored strings, which
// start empty. registerFont uses the same lookup as construction but hands the font to the movie,
// where a later enumeration collects it.
FontInstance::FontInstance(InstanceTraits* traits)
    : Instance(traits), name_(traits->GetVM().GetStringManager().GetEmptyString()),
      style_(traits->GetVM().GetStringManager().GetEmptyString()),
      type_(traits->GetVM().GetStringManager().GetEmptyString()) {}

FontInstance::~FontInstance() = default;

// The result doubles as a type test: a value that is not an object, a null object and an object of
// another class all give null.
FontInstance* FontInstance::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<FontInstance*>(static_cast<AS3Object*>(value.AsObject()));
}

// The two flags are tested independently, so a font with both set answers "boldItalic" and one
// with neither answers "regular".
const char* FontStyleName(uint32_t fontFlags) {
    const bool bold = (fontFlags & RIr::Font::kBold) != 0;
    const bool italic = (fontFlags & RIr::Font::kItalic) != 0;
    return bold ? (italic ? "boldItalic" : "bold") : (italic ? "italic" : "regular");
}

bool FontHasGlyphs(const RIr::Font* font, const char* utf8, size_t size) {
    if (!font)
        return false;
    const char* cursor = utf8;
    const char* end = utf8 + size;
    while (cursor < end) {
        // The decoder advances cursor itself, which is what moves the loop on, and it is given end
        // as its limit.
        const uint32_t c = Utf8DecodeNextBounded(cursor, end);
        // The test ends at a NUL, as the text's own end.
        if (c == 0)
            break;
        // Font codes are 16-bit: a character above U+FFFF is never in a font.
        if (c > 0xFFFF || font->GetGlyphIndex(uint16_t(c)) < 0)
            return false;
    }
    // Empty text gets here without entering the loop, so a font is reported to cover it.
    return true;
}

namespace {

// The movie definition whose ABC block holds a script class (a loaded movie's classes name that
// movie's symbols); the playing movie's own definition when no block is known for it.
RIr::MovieDef* FontDefOfClass(VM& vm, const Traits* traits) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    if (!movie)
        return nullptr;
    if (MovieRootServices* root = ScriptMovieRootOf(vm))
        if (RIr::MovieDefImpl* def = root->GetMovieDefOfAbcFile(traits ? traits->GetAbcFile() : nullptr))
            return def;
    // Also the answer for null traits whose null ABC block matches no loaded definition.
    return movie->GetMovieDef();
}

// The font exported under a class name by a movie definition (and the definitions importing it).
RIr::Font* FontFindExportedFont(VM& vm, RIr::MovieDef* def, const RIr::ASString& className) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    if (!movie || !def)
        return nullptr;
    Ptr<RIr::Resource> found;
    if (!movie->FindExportedResource(def, className.ToCStr(), &found))
        return nullptr;
    // The static cast below relies on this test, since an exported symbol can be a resource of
    // another kind.
    if (!RIr::FontResource::IsFontResource(found.Get()))
        return nullptr;
    // The pointer is borrowed: found drops its reference on return. The callers pass the font on
    // at once, to a Ptr member or to the movie.
    return static_cast<RIr::FontResource*>(found.Get())->GetFont();
}

} // namespace

void FontInstance::AttachFontByClassName() {
    // A font that is already set wins, so a repeated constructor run neither replaces it nor logs.
    if (font_)
        return;
    Traits* traits = GetTraits();
    // Only classes of script code name an exported symbol.
    if (!traits || !traits->GetAbcFile())
        return;
    VM& vm = GetVM();
    // The name is built with the same call as in FontRegisterFont, so both look for the same
    // symbol.
    const RIr::ASString name = traits->GetQualifiedName(true);
    if (RIr::Font* font = FontFindExportedFont(vm, FontDefOfClass(vm, traits), name)) {
        font_ = font;
        return;
    }
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    static const uint32_t kType = kLogTypeScriptWarning;
    // The failure is only logged. The object stays usable without a font: its name, style and type
    // then come from the stored strings.
    if (Log* log = movie ? movie->GetLog() : nullptr)
        Log::LogMessage(log, &kType, "Attaching a font with class '%s' failed\n", name.ToCStr());
}

namespace {

// Connects object creation to the font lookup. Native and subclass instances share the constructor
// below, and AttachFontByClassName decides by the ABC block which of them searches for a symbol.
class FontTraits : public InstanceTraits {
public:
    FontTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) FontInstance(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<FontInstance>(layout, out);
    }
    // Constructor arguments are ignored; the class of the object alone decides which font is
    // attached.
    void RunConstructor(AS3Object* object, uint32_t, AS3Value*) override {
        if (FontInstance* f = FontInstance::FromValue(AS3Value(object)))
            f->AttachFontByClassName();
    }
};

// Shared receiver check of the instance members. On null the TypeError is already pending, so
// callers just return.
FontInstance* FontReceiver(VM& vm, const AS3Value& self) {
    FontInstance* f = FontInstance::FromValue(self);
    if (!f)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return f;
}

// An unset text reaches script as null, not as an empty string.
void FontSetTextOrNull(AS3Value& result, const RIr::ASString& s) {
    if (s.IsEmpty())
        result.SetNull();
    else
        result.SetString(s);
}

void FontGetFontName(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FontInstance* f = FontReceiver(vm, self);
    if (!f)
        return;
    // An attached font answers with a string even when it has no name; null is possible only on
    // the fallback path below.
    if (RIr::Font* font = f->GetFont()) {
        const char* name = font->GetName();
        result.SetString(vm.GetStringManager().CreateCopyFromCString(name ? name : ""));
        return;
    }
    FontSetTextOrNull(result, f->GetDeviceName());
}

void FontGetFontStyle(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FontInstance* f = FontReceiver(vm, self);
    if (!f)
        return;
    // Without a font the stored style text answers. The constructor leaves it empty, so script
    // then reads null.
    if (RIr::Font* font = f->GetFont())
        result.SetString(vm.GetStringManager().CreateCopyFromCString(FontStyleName(font->GetFontFlags())));
    else
        FontSetTextOrNull(result, f->GetStyleText());
}

// The word comes from the font's own device test when one is attached, otherwise from the stored
// type text, with null for an empty one.
void FontGetFontType(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FontInstance* f = FontReceiver(vm, self);
    if (!f)
        return;
    if (RIr::Font* font = f->GetFont())
        result.SetString(vm.GetStringManager().CreateCopyFromCString(font->IsDevice() ? "device" : "embedded"));
    else
        FontSetTextOrNull(result, f->GetTypeText());
}

void FontHasGlyphsThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value* argv) {
    FontInstance* f = FontReceiver(vm, self);
    if (!f)
        return;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // Null and undefined count as empty text, so hasGlyphs(null) is true with a font attached and
    // false without one.
    if (!argv[0].IsNullOrUndefined()) {
        if (argv[0].IsString())
            argv[0].AsString(text);
        else if (!argv[0].ToString(text))
            return;
    }
    result.SetBool(FontHasGlyphs(f->GetFont(), text.ToCStr(), text.GetSize()));
}

// Keeps each font once, in the order first met.
class FontFontList : public RIr::MovieDefResourceVisitor {
public:
    // A linear search by pointer identity: two font objects with equal names both stay in the
    // list. The Ptr holds each font while the script objects are built from the list.
    void Add(RIr::Font* font) {
        if (!font)
            return;
        for (const Ptr<RIr::Font>& f : fonts)
            if (f.Get() == font)
                return;
        fonts.PushBack(Ptr<RIr::Font>(font));
    }
    void Visit(RIr::MovieDefImpl*, RIr::Resource* resource, int32_t, const char*) override {
        if (!resource)
            return;
        const uint32_t type = resource->GetResourceTypeCode();
        // The range check on the type code comes first, then the resource's own test; both must
        // pass before the cast.
        if (type >= 512 && type <= 767 && RIr::FontResource::IsFontResource(resource))
            Add(static_cast<RIr::FontResource*>(resource)->GetFont());
    }
    Array<Ptr<RIr::Font>> fonts;
};

// Gathers fonts from three sources into one list without repeats, then wraps each in a new Font
// object. The order is the definition's resources, the registered fonts, then the font library; a
// font found in two sources keeps its earlier place. Without a script movie the array is empty.
void FontEnumerateFonts(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    FontFontList list;
    if (RIr::MovieImpl* movie = vm.GetScriptMovie()) {
        // The fonts of the movie whose script asks: a loaded movie lists its own.
        MovieRootServices* root = ScriptMovieRootOf(vm);
        RIr::MovieDefImpl* def = root ? root->GetRunningScriptMovieDef() : nullptr;
        // With no definition known for the running script, the main movie's definition is listed
        // instead.
        if (!def)
            def = dynamic_cast<RIr::MovieDefImpl*>(movie->GetMovieDef());
        if (def)
            def->VisitResources(&list, RIr::MovieDefResourceVisitor::kVisitFonts);
        movie->CollectRegisteredFonts([&](RIr::Font* font) { list.Add(font); });
        if (Ptr<RIr::FontLib> lib = movie->GetStateAs<RIr::FontLib>()) {
            RIr::FontLibFontSet set;
            lib->CollectFonts(&set);
            for (const Ptr<RIr::Font>& font : set)
                list.Add(font.Get());
        }
    }
    // Device fonts come from a font provider that can list its names; none is installed, so an
    // enumeration with device fonts adds nothing.
    ArrayInstance* array = NewArray(vm, result);
    // From here on result already holds the array, so a later return answers with what has been
    // added so far.
    if (!array)
        return;
    // 15 is the length of the name in bytes and has to change together with it.
    Class* fontClass = vm.FindClassByName("flash.text.Font", 15, vm.GetSystemDomain());
    if (!fontClass)
        return;
    for (const Ptr<RIr::Font>& font : list.fonts) {
        GCPtr<AS3Object> made;
        // A font whose object cannot be constructed is left out and the loop goes on.
        if (!vm.ConstructInstance(made, fontClass, 0, nullptr) || !made)
            continue;
        FontInstance* f = FontInstance::FromValue(AS3Value(made.Get()));
        if (!f)
            continue;
        // The native class has no ABC block, so its constructor attached nothing and the font has
        // to be set here.
        f->SetFont(font.Get());
        AS3Value v;
        v.SetObject(made);
        array->GetStore().PushBack(v);
    }
}

// Checks that the argument is a class related to Font, finds the font exported under its name and
// registers it with the movie, together with the definition it came from.
void FontRegisterFont(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value* argv) {
    Class* klass = nullptr;
    if (argv[0].IsObject() && argv[0].AsObject())
        klass = dynamic_cast<Class*>(static_cast<AS3Object*>(argv[0].AsObject()));
    Class* fontClass = vm.FindClassByName("flash.text.Font", 15, vm.GetSystemDomain());
    InstanceTraits* given = klass && klass->GetClassTraits() ? klass->GetClassTraits()->GetInstanceTraits() : nullptr;
    InstanceTraits* fontTraits =
        fontClass && fontClass->GetClassTraits() ? fontClass->GetClassTraits()->GetInstanceTraits() : nullptr;
    // One test covers an argument that is no class, a Font class that was not found and a class
    // outside the Font family.
    if (!given || !fontTraits || !given->IsParentOrSame(fontTraits)) {
        // An exception already pending is kept instead of being replaced by the ArgumentError.
        if (!vm.IsExceptionPending())
            vm.ThrowError(ErrorClass::kArgumentError, 2136);
        return;
    }
    // Font itself passes the check above but has no ABC block, so registering it does nothing.
    if (!given->GetAbcFile())
        return;
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::MovieDef* def = FontDefOfClass(vm, given);
    // The lookup returns null without a movie, so movie is not null inside this branch. A class
    // with no exported font is passed over without an error.
    if (RIr::Font* font = FontFindExportedFont(vm, def, given->GetQualifiedName(true)))
        movie->RegisterFont(def, font);
}

constexpr uint32_t kFontGetter = PackMethod(NativeMethodDesc::kGetter, 0, 0);
// The packed numbers are the least and greatest argument counts. The hasGlyphs function reads
// argv[0] without looking at argc, so it depends on the minimum of 1 here.
const NativeMethodDesc kFontMethods[] = {
    {FontGetFontName, nullptr, "fontName", nullptr, kFontGetter, nullptr},
    {FontGetFontStyle, nullptr, "fontStyle", nullptr, kFontGetter, nullptr},
    {FontGetFontType, nullptr, "fontType", nullptr, kFontGetter, nullptr},
    {FontHasGlyphsThunk, nullptr, "hasGlyphs", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
};
// These belong to the class, not to an instance, so their functions ignore the receiver.
// enumerateFonts accepts one optional argument but does not read it.
const NativeMethodDesc kFontClassMethods[] = {
    {FontEnumerateFonts, nullptr, "enumerateFonts", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 1), nullptr},
    {FontRegisterFont, nullptr, "registerFont", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
};

const NativeTypeDesc kFontType = {NativeTypeDesc::kFlagPresent,
                                  uint16_t(sizeof(FontInstance)),
                                  uint16_t(sizeof kFontClassMethods / sizeof kFontClassMethods[0]),
                                  0,
                                  uint16_t(sizeof kFontMethods / sizeof kFontMethods[0]),
                                  0,
                                  0,
                                  "Font",
                                  "flash.text",
                                  &kObjectClassType,
                                  kToplevelNoInterfaces};

ClassTraits* MakeFontClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, FontTraits>(vm, desc);
}

} // namespace

// Class methods and instance methods sit in separate positions here, and each table must match the
// count given for it in the type descriptor.
const NativeClassDesc kFontClassDesc = {&kFontType, MakeFontClass, kFontClassMethods, nullptr, kFontMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
