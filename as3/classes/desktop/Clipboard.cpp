// The clipboard members: every instance works on the one player clipboard, fetched from the
// script movie's states on each use. Only text is held; the other formats are named only.
#include "as3/classes/desktop/Clipboard.h"

#include <cstring>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "kernel/log/Log.h"
#include "rir/movie/MovieImpl.h"
#include "text/engine/TextConvert.h"
#include "text/field/TextClipboard.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Implements script's clipboard calls as free functions listed in constant method tables, from
// which the class records at the bottom are built. Script names a format by string, the format
// table turns the name into a bit, and that bit decides whether and how the player's text
// clipboard is touched. An unknown name gives 0 and leaves the clipboard alone. Nothing is stored
// here: the text lives in the movie's TextClipboard state, and the object script sees as the
// general clipboard lives in a holder on the VM.
struct ClipboardFormat {
    // Has to be non-zero, since 0 is the not-found answer of FindClipboardFormat and the callers
    // test for it.
    uint32_t bit;
    const char* name;
};

// The order of formats.
const ClipboardFormat kClipboardFormatTable[] = {
    {TextClipboard::kFormatText, "air:text"},
    {TextClipboard::kFormatRichText, "air:rtf"},
    {4, "air:bitmap"},
    {8, "air:file list"},
    {16, "air:file promise list"},
    {TextClipboard::kFormatHtml, "air:html"},
    {64, "air:url"},
};

// Null without a script movie or when the movie gives no such state, so each caller tests the
// pointer before use.
Ptr<TextClipboard> ClipboardState(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    return movie ? movie->GetStateAs<TextClipboard>() : Ptr<TextClipboard>();
}

// The bit of argument i; 0 for a name outside the table (or a conversion that raised).
uint32_t ClipboardFormatArg(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i) {
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    // Callers cannot tell a failed conversion from an unknown name: both arrive as 0, and neither
    // reaches the clipboard.
    if (!NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, i), name))
        return 0;
    return FindClipboardFormat(name.ToCStr(), name.GetSize());
}

// Builds the Clipboard object on the first read and keeps it in the VM's holder, so later reads
// give script the same object. The holder is taken by reference because the construction fills it
// in place.
void ClipboardGeneral(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    GCPtr<AS3Object>& held = vm.GetGeneralClipboardHolder();
    // A failed construction leaves the holder empty, so the next read tries again.
    if (!held)
        vm.ConstructByClassName(held, "flash.desktop.Clipboard", 0, nullptr);
    result.SetObject(held.Get());
}

// Walks the format table, not the clipboard, so the names come out in table order: with text and
// HTML held the result is "air:text", "air:html", whichever was stored first.
void ClipboardFormatList(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // Made before the clipboard is looked up, so a missing clipboard gives an empty array.
    ArrayInstance* array = NewArray(vm, result);
    if (!array)
        return;
    Ptr<TextClipboard> clipboard = ClipboardState(vm);
    const uint32_t held = clipboard ? clipboard->GetFormats() : 0;
    for (const ClipboardFormat& format : kClipboardFormatTable) {
        if (!(held & format.bit))
            continue;
        AS3Value name(vm.GetStringManager().CreateFromCString(format.name));
        // A failed append ends the walk; the names already added stay in the array.
        if (!array->GetStore().PushBack(name))
            return;
    }
}

void ClipboardClear(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    if (Ptr<TextClipboard> clipboard = ClipboardState(vm))
        clipboard->Clear();
}

void ClipboardClearData(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    const uint32_t format = ClipboardFormatArg(vm, argc, argv, 0);
    // The lookup is skipped for format 0, so ClearFormat is called only with a bit from the table.
    if (Ptr<TextClipboard> clipboard = format ? ClipboardState(vm) : Ptr<TextClipboard>())
        clipboard->ClearFormat(format);
}

// The early returns leave result as the caller set it. Otherwise the answer is the same stored
// text, whichever of the text formats was named.
void ClipboardGetData(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // The transfer mode does not matter: only text is held, and it is always a copy.
    if (!(ClipboardFormatArg(vm, argc, argv, 0) & TextClipboard::kTextFormats))
        return;
    // Without a clipboard every format answers as one outside the table.
    Ptr<TextClipboard> clipboard = ClipboardState(vm);
    if (!clipboard)
        return;
    String text;
    // The stored text is wide and comes with its own length. The script string takes its size from
    // the converted text, not from the wide length, as the two counts can differ.
    TextAppendWide(text, clipboard->GetText(), clipboard->GetTextLength());
    result.SetString(vm.GetStringManager().CreateFromChars(text.ToCStr(), text.GetSize()));
}

void ClipboardHasFormat(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    const uint32_t format = ClipboardFormatArg(vm, argc, argv, 0);
    Ptr<TextClipboard> clipboard = format ? ClipboardState(vm) : Ptr<TextClipboard>();
    // Unknown names and a missing clipboard both leave the pointer null, so the test stops there
    // and answers false.
    result.SetBool(clipboard && clipboard->HasFormat(format));
}

void ClipboardSetData(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Set first so that both early returns below answer false.
    result.SetBool(false);
    if (!(ClipboardFormatArg(vm, argc, argv, 0) & TextClipboard::kTextFormats))
        return;
    Ptr<TextClipboard> clipboard = ClipboardState(vm);
    if (!clipboard)
        return;
    // Data that is not a String stores nothing, yet the call still answers true.
    const AS3Value& data = NativeArgs::Get(argc, argv, 1);
    if (data.IsString()) {
        RIr::ASString text = vm.GetStringManager().GetEmptyString();
        data.AsString(text);
        // SetText gets the characters but not the format: the name only decides whether the call
        // goes ahead.
        clipboard->SetText(String(text.ToCStr(), text.GetSize()));
    }
    result.SetBool(true);
}

void ClipboardSetDataHandler(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kLogTypeScriptWarning, "%s",
                        "The method instance::Clipboard::setDataHandler() is not implemented\n");
    result.SetBool(false);
}

constexpr uint32_t kClipboardGetter = PackMethod(NativeMethodDesc::kGetter, 0, 0);

const NativeMethodDesc kClipboardClassMethods[] = {
    {ClipboardGeneral, nullptr, "generalClipboard", nullptr, kStaticGetter, nullptr},
};

// The two numbers of PackMethod are the fewest and most arguments: 1, 2 on getData means a
// required format and an optional transfer mode, and 2, 3 on setData leaves the third argument
// optional.
const NativeMethodDesc kClipboardMethods[] = {
    {ClipboardFormatList, nullptr, "formats", nullptr, kClipboardGetter, nullptr},
    {ClipboardClear, nullptr, "clear", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {ClipboardClearData, nullptr, "clearData", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {ClipboardGetData, nullptr, "getData", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 2), nullptr},
    {ClipboardHasFormat, nullptr, "hasFormat", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {ClipboardSetData, nullptr, "setData", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 3), nullptr},
    {ClipboardSetDataHandler, nullptr, "setDataHandler", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 3),
     nullptr},
};

const StaticClassDecl kClipboardDecl = {"Clipboard",
                                        "flash.desktop",
                                        0,
                                        nullptr,
                                        0,
                                        kClipboardClassMethods,
                                        RD_COUNT_OF(kClipboardClassMethods),
                                        kClipboardMethods,
                                        RD_COUNT_OF(kClipboardMethods)};

// Script hands these strings back to getData, setData and the others, so each must match its entry
// in kClipboardFormatTable byte for byte.
const ClassConstant kClipboardFormatsConstants[] = {
    StringConstant("BITMAP_FORMAT", "air:bitmap"),
    StringConstant("FILE_LIST_FORMAT", "air:file list"),
    StringConstant("FILE_PROMISE_LIST_FORMAT", "air:file promise list"),
    StringConstant("HTML_FORMAT", "air:html"),
    StringConstant("TEXT_FORMAT", "air:text"),
    StringConstant("URL_FORMAT", "air:url"),
};
const StaticClassDecl kClipboardFormatsDecl = {"ClipboardFormats",
                                               "flash.desktop",
                                               0,
                                               kClipboardFormatsConstants,
                                               RD_COUNT_OF(kClipboardFormatsConstants),
                                               nullptr,
                                               0,
                                               nullptr,
                                               0};

const ClassConstant kClipboardTransferModeConstants[] = {
    StringConstant("CLONE_ONLY", "cloneOnly"),
    StringConstant("CLONE_PREFERRED", "clonePreferred"),
    StringConstant("ORIGINAL_ONLY", "originalOnly"),
    StringConstant("ORIGINAL_PREFERRED", "originalPreferred"),
};
const StaticClassDecl kClipboardTransferModeDecl = {"ClipboardTransferMode",
                                                    "flash.desktop",
                                                    0,
                                                    kClipboardTransferModeConstants,
                                                    RD_COUNT_OF(kClipboardTransferModeConstants),
                                                    nullptr,
                                                    0,
                                                    nullptr,
                                                    0};

} // namespace

// Lengths are compared first, so memcmp stays within both strings: "air:tex" (7) fails against
// "air:text" (8) on length alone, and "AIR:TEXT" fails on its bytes.
uint32_t FindClipboardFormat(const char* name, size_t length) {
    for (const ClipboardFormat& format : kClipboardFormatTable) {
        if (strlen(format.name) == length && memcmp(format.name, name, length) == 0)
            return format.bit;
    }
    return 0;
}

// Each record is defined after the declaration it takes, so the tables are ready when it is
// constructed.
const StaticClassRecord kClipboardClass(kClipboardDecl);
const StaticClassRecord kClipboardFormatsClass(kClipboardFormatsDecl);
const StaticClassRecord kClipboardTransferModeClass(kClipboardTransferModeDecl);

} // namespace AS3
} // namespace Rediduduv
