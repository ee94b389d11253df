// TextField: text, format and clipboard natives, removeTextField, getFontList and the class.
#include "as2/classes/text/TextFieldClass.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/movie/MovieClipClass.h"
#include "as2/classes/text/TextFieldNatives.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/DisplayGlue.h"
#include "as2/object/FontNameCollector.h"
#include "as2/object/Object.h"
#include "as2/root/AvmTextField.h"
#include "as2/value/Value.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/Utf8.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/font/FontLib.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDefVisitor.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/StateSetImpl.h"
#include "rir/text/TextField.h"
#include "rir/text/TextFieldScriptPart.h"
#include "text/engine/HtmlImageTagInfo.h"
#include "text/engine/ParagraphFormat.h"
#include "text/engine/StyledText.h"
#include "text/engine/TextFormat.h"
#include "text/field/EditorKit.h"
#include "text/fonts/FontProvider.h"
#include "text/layout/DocView.h"

namespace Rediduduv {
namespace AS2 {

namespace TextFieldNatives {

// Carries out the calls by which scripts edit a text field's content, use the clipboard on it,
// take the field off the stage, or list fonts. A native first finds the field behind the call's
// this and leaves quietly without one; the replacing and appending calls also leave it alone while
// a style sheet controls it. Arguments are then converted, text goes to UTF-16 in a buffer that
// lives as long as the native runs, and the document is changed through the field, its view or its
// editor kit. Edits end by marking the text changed. The tables near the end tie script names to
// natives, including those defined elsewhere, and feed the class builder.
constexpr int32_t kScriptDepthZero = 16384;

// A script string as UTF-16: short texts in place, longer ones in a heap block.
class WideText {
public:
    // The byte count plus one is enough room for the result and its terminator: a UTF-8 sequence
    // of one to three bytes becomes one UTF-16 unit and one of four bytes becomes two. A text of
    // 1023 bytes gives a capacity of 1024 and stays in place; 1024 bytes give 1025 and go to a
    // heap block of 2050 bytes.
    explicit WideText(const RIr::ASString& text) {
        const size_t capacity = text.GetSize() + 1;
        char16_t* target = inline_;
        if (capacity > kInline) {
            heap_ = static_cast<char16_t*>(Memory::Alloc(capacity * sizeof(char16_t)));
            target = heap_;
        }
        // The target is null when the heap block could not be had. The length then stays 0, so
        // callers test Get() and not the length, because an empty text is valid and has a non-null
        // pointer.
        if (target)
            length_ = Utf8ToWide(target, capacity > kInline ? capacity : kInline, text.ToCStr(),
                                 ptrdiff_t(text.GetSize()));
        data_ = target;
    }
    ~WideText() {
        if (heap_)
            Memory::Free(heap_);
    }
    // A copy would point into the other object's in-place buffer, or free the same heap block
    // twice.
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    // Null when no block could be had.
    const char16_t* Get() const { return data_; }
    size_t GetLength() const { return length_; }

private:
    static constexpr size_t kInline = 1024;
    char16_t inline_[kInline];
    char16_t* heap_ = nullptr;
    const char16_t* data_ = nullptr;
    size_t length_ = 0;
};

// The type is checked before the object is asked for its display object. The cast of a null
// pointer yields null, so a script object whose field is gone gives the same answer as a this of
// the wrong type.
Rediduduv::TextField* FieldOf(const FnCall& call) {
    if (!call.thisObject || call.thisObject->GetObjectType() != ObjectType::kTextField)
        return nullptr;
    RIr::DisplayObjectBase* bound = Object::FromInterface(call.thisObject)->GetBoundDisplayObject();
    return dynamic_cast<Rediduduv::TextField*>(bound);
}

AvmTextField* GlueOf(Rediduduv::TextField* field) {
    return dynamic_cast<AvmTextField*>(DisplayGlue::FromDisplayObject(field));
}

bool HasStyleSheet(Rediduduv::TextField* field) {
    const TextFieldScriptPart* part = field->GetScriptPart();
    return part && part->HasStyleSheet();
}

uint32_t IndexOf(double number) {
    return Value(number).ToUInt32(nullptr);
}

// The arguments pass through a C variable argument list, so strings must be handed over as C
// strings, not as string objects.
void WarnThroughField(Rediduduv::TextField* field, const char* format, ...) {
    Log* log = field->GetLog();
    if (!log || !field->ReportsActionErrors())
        return;
    va_list args;
    va_start(args, format);
    log->LogMessageVarg(LogMessageId{kLogTypeScriptWarning}, format, args);
    va_end(args);
}

// --- text ---

// Replaces [begin, end) by text and gives the new text the formats held.
void ReplaceWithFormats(Rediduduv::TextField* field, const WideText& text, size_t begin, size_t end,
                        const Ptr<TextFormat>& textFormat, const Ptr<ParagraphFormat>& paragraphFormat) {
    // The start is worked out before the replacement, because the length changes with it. With 10
    // units of text, a begin of 25 and 4 new units, the formats cover 10 to 14; taken afterwards,
    // the start would come out as 14.
    DocView* view = field->GetDocView();
    // A begin past the text's end inserts at the end: the formats go where the text went.
    const size_t at = std::min(begin, size_t(view->GetDocument()->GetLength()));
    field->ReplaceText(text.Get(), text.GetLength(), begin, end);
    // Either format may be null when the document had no default to give; the new text then keeps
    // what the replacement itself gave it.
    if (paragraphFormat)
        view->SetParagraphFormat(*paragraphFormat, at, at + text.GetLength());
    if (textFormat)
        view->SetTextFormat(*textFormat, at, at + text.GetLength());
    field->MarkTextChanged();
}

// Replaces the selection and gives the new text the document's default formats, where ReplaceText
// takes those found at the start of the range. The editor kit is required because the caret is set
// through it at the end.
void ReplaceSel(const FnCall& call) {
    Rediduduv::TextField* field = FieldOf(call);
    if (!field || HasStyleSheet(field) || call.argCount < 1 || !field->GetEditorKit())
        return;
    // The conversion may run a script's own toString, so it comes before the document, formats and
    // selection are read. Read earlier, they could be out of date by the time of the replacement.
    const RIr::ASString s = call.Arg(0)->ToString(call.env);
    StyledText* doc = field->GetDocView()->GetDocument();
    // Counted references keep the default formats alive through the replacement. The const_cast is
    // there because counting changes the object.
    Ptr<TextFormat> textFormat(const_cast<TextFormat*>(doc->GetDefaultTextFormat()));
    Ptr<ParagraphFormat> paragraphFormat(const_cast<ParagraphFormat*>(doc->GetDefaultParagraphFormat()));
    const size_t begin = size_t(field->GetBeginIndex());
    const size_t end = size_t(field->GetEndIndex());
    const WideText wide(s);
    if (!wide.Get())
        return;
    ReplaceWithFormats(field, wide, begin, end, textFormat, paragraphFormat);
    // The kit is fetched again after the replacement instead of reusing the result of the first
    // check. The caret goes behind the new text: a selection starting at 5 replaced by 3 units
    // leaves it at 8.
    if (EditorKit* kit = field->GetEditorKit())
        kit->SetCursorPos(begin + wide.GetLength(), false);
}

// Replaces a range given by the script, without needing an editor kit. All three arguments are
// converted before the first range check, so their conversions run even when the range is then
// refused.
void ReplaceText(const FnCall& call) {
    Rediduduv::TextField* field = FieldOf(call);
    if (!field || HasStyleSheet(field) || call.argCount < 3)
        return;
    const double b = call.Arg(0)->ToNumber(call.env);
    const double e = call.Arg(1)->ToNumber(call.env);
    const RIr::ASString s = call.Arg(2)->ToString(call.env);
    // Written as a negated test so that NaN, which fails every comparison, is refused together
    // with negative numbers.
    if (!(b >= 0 && e >= 0))
        return;
    const uint32_t begin = IndexOf(b);
    const uint32_t end = IndexOf(e);
    // Equal ends are let through: they replace nothing and insert the text at that point.
    if (begin > end)
        return;
    StyledText* doc = field->GetDocView()->GetDocument();
    // The defaults serve when the range starts at or past the end, where there is no character to
    // take formats from. In a text of 5 units, a begin of 2 takes the formats at unit 2, while a
    // begin of 5 takes the defaults.
    const TextFormat* tf = doc->GetDefaultTextFormat();
    const ParagraphFormat* pf = doc->GetDefaultParagraphFormat();
    if (begin < doc->GetLength())
        doc->GetTextAndParagraphFormat(begin, &tf, &pf);
    // Held: the formats may go with the replaced text.
    Ptr<TextFormat> textFormat(const_cast<TextFormat*>(tf));
    Ptr<ParagraphFormat> paragraphFormat(const_cast<ParagraphFormat*>(pf));
    const WideText wide(s);
    if (!wide.Get())
        return;
    ReplaceWithFormats(field, wide, begin, end, textFormat, paragraphFormat);
    // The field moved a caret that lay past the new end already.
}

void RemoveTextField(const FnCall& call) {
    Rediduduv::TextField* field = FieldOf(call);
    if (!field)
        return;
    // The field's own depth is offset from the one scripts see: 16384 is depth 0 in the warning's
    // terms. A field at 16383 is refused and one at 16384 can be removed.
    if (field->GetDepth() < kScriptDepthZero) {
        WarnThroughField(field, "%s.removeMovieClip() failed - depth must be >= 0",
                         field->GetName().ToCStr());
        return;
    }
    // The removal comes last because it may drop the last reference to the field, which must not
    // be touched afterwards.
    RIr::DisplayObjectBase* parent = field->GetParent();
    if (parent && parent->IsContainer())
        static_cast<RIr::DisplayObjContainer*>(parent)->RemoveDisplayObjectAtDepth(field->GetDepth(),
                                                                                   field->GetId());
}

// Hands the first argument as UTF-16 to append; nothing without a field, under a style sheet or
// without the text.
template <class Append> void AppendArgument(const FnCall& call, Append append) {
    Rediduduv::TextField* field = FieldOf(call);
    if (!field || HasStyleSheet(field) || call.argCount < 1)
        return;
    // The buffer belongs to this frame, so append may use it during its call but must not keep the
    // pointer.
    const WideText wide(call.Arg(0)->ToString(call.env));
    if (wide.Get())
        append(field, wide);
}

void AppendText(const FnCall& call) {
    AppendArgument(call, [](Rediduduv::TextField* field, const WideText& wide) {
        field->GetDocView()->AppendText(wide.Get(), ptrdiff_t(wide.GetLength()));
        // The flag is set here because the text goes straight into the view's document and not
        // through the field's own ReplaceText.
        field->SetFieldFlags(Rediduduv::TextField::kTextChanged);
        field->MarkTextChanged();
    });
}

void AppendHtml(const FnCall& call) {
    AppendArgument(call, [](Rediduduv::TextField* field, const WideText& wide) {
        // The parser collects the image tags it meets in this list, and the field deals with them
        // once the text is in the document and before the text is marked changed.
        HtmlImageTagList images;
        field->GetDocView()->AppendHtml(wide.Get(), ptrdiff_t(wide.GetLength()), nullptr, false, &images);
        field->SetFieldFlags(Rediduduv::TextField::kTextChanged);
        if (images.GetSize() > 0)
            field->ProcessImageTags(images);
        field->MarkTextChanged();
    });
}

// --- clipboard ---

enum class ClipboardOp { kCopy, kCut, kPaste };

// Shared by the three clipboard natives. The selection and the field's rich-clipboard flag are the
// defaults, and the arguments override them from the left: (false, 2) with a selection of 4 to 9
// works on plain text from 2 to 9.
void ClipboardCall(const FnCall& call, ClipboardOp op) {
    Rediduduv::TextField* field = FieldOf(call);
    EditorKit* kit = field ? field->GetEditorKit() : nullptr;
    if (!kit)
        return;
    bool rich = (field->GetFieldFlags() & Rediduduv::TextField::kRichClipboard) != 0;
    uint64_t begin = uint32_t(field->GetBeginIndex());
    uint64_t end = uint32_t(field->GetEndIndex());
    if (call.argCount >= 1)
        rich = call.Arg(0)->ToBool(call.env);
    if (call.argCount >= 2)
        begin = call.Arg(1)->ToUInt32(call.env);
    if (call.argCount >= 3)
        end = call.Arg(2)->ToUInt32(call.env);
    switch (op) {
    case ClipboardOp::kCopy:
        // Copying leaves the text as it was, so it returns before the change mark that cutting and
        // pasting need.
        kit->CopyToClipboard(begin, end, rich);
        return;
    case ClipboardOp::kCut:
        kit->CutToClipboard(begin, end, rich);
        break;
    case ClipboardOp::kPaste:
        kit->PasteFromClipboard(begin, end, rich);
        break;
    }
    field->MarkTextChanged();
}

void CopyToClipboard(const FnCall& call) {
    ClipboardCall(call, ClipboardOp::kCopy);
}

void CutToClipboard(const FnCall& call) {
    ClipboardCall(call, ClipboardOp::kCut);
}

void PasteFromClipboard(const FnCall& call) {
    ClipboardCall(call, ClipboardOp::kPaste);
}

// --- fonts ---

void GetFontList(const FnCall& call) {
    Environment* env = call.env;
    // Being a function of the class itself, this has no field to work on and finds the movie
    // through the calling environment.
    if (!env->GetTarget())
        return;
    RIr::DisplayObjectMovie* objectMovie = env->GetMovie();
    RIr::MovieImpl* movie = objectMovie ? RIr::MovieImpl::FromObjectMovie(objectMovie) : nullptr;
    if (!movie)
        return;
    // Names are gathered from the movie's own fonts, then the font library, then the system's font
    // provider. A source that is not there is passed over, so the list may be empty but is still
    // returned as an array.
    FontNameCollector names;
    if (auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie->GetMovieDef()))
        def->VisitResources(&names, RIr::MovieDefResourceVisitor::kVisitFonts);
    if (RIr::StateSetImpl* states = movie->GetImpl()) {
        if (Ptr<RIr::FontLib> lib = states->GetStateAs<RIr::FontLib>()) {
            RIr::FontLibNameSet libraryNames;
            lib->CollectFontNames(&libraryNames);
            for (const auto& entry : libraryNames)
                names.Add(entry.key.ToCStr());
        }
        if (Ptr<RIr::FontProvider> provider = states->GetStateAs<RIr::FontProvider>()) {
            HashSet<String> systemNames;
            provider->LoadFontNames(&systemNames);
            for (const String& name : systemNames)
                names.Add(name.ToCStr());
        }
    }
    GlobalContext* global = env->GetGlobalContext();
    auto* array = new (global->GetHeap()) ArrayObject(env);
    if (!array)
        return;
    for (const String& name : names.GetNames())
        array->PushBack(Value::String(global->CreateString(name).GetEntry()));
    call.result->SetObject(array);
    // The result holds the array by now, so the reference from its creation is given up. Without
    // this the array would leak.
    ReleaseObject(array);
}

// --- the class ---

// The first table, then the second, in their order.
const MethodEntry kTextFieldMethods[] = {
    {"getDepth", GetDisplayObjectDepth},
    {"getTextFormat", GetTextFormat},
    {"getNewTextFormat", GetNewTextFormat},
    {"setTextFormat", SetTextFormat},
    {"setNewTextFormat", SetNewTextFormat},
    {"replaceSel", ReplaceSel},
    {"replaceText", ReplaceText},
    {"removeTextField", RemoveTextField},
    {"appendText", AppendText},
    {"appendHtml", AppendHtml},
    {"copyToClipboard", CopyToClipboard},
    {"cutToClipboard", CutToClipboard},
    {"getCharBoundaries", GetCharBoundaries},
    {"getCharIndexAtPoint", GetCharIndexAtPoint},
    {"getExactCharBoundaries", GetExactCharBoundaries},
    {"getFirstCharInParagraph", GetFirstCharInParagraph},
    {"getIMECompositionStringStyle", GetIMECompositionStringStyle},
    {"getLineIndexAtPoint", GetLineIndexAtPoint},
    {"getLineIndexOfChar", GetLineIndexOfChar},
    {"getLineOffset", GetLineOffset},
    {"getLineMetrics", GetLineMetrics},
    {"getLineText", GetLineText},
    {"getLineLength", GetLineLength},
    {"pasteFromClipboard", PasteFromClipboard},
    {"setIMECompositionStringStyle", SetIMECompositionStringStyle},
    {"setImageSubstitutions", SetImageSubstitutions},
    {"updateImageSubstitution", UpdateImageSubstitution},
    {nullptr, nullptr},
};

// The null pair marks the end, as no count is passed along with the table; new entries go above
// it.
const MethodEntry kTextFieldStatics[] = {
    {"getFontList", GetFontList},
    {nullptr, nullptr},
};

// Text fields come from the timeline or createTextField, never from the new operator.
void TextFieldConstructor(const FnCall&) {}

FunctionRef BuildTextFieldClass(GlobalContext* global) {
    FunctionRef ctor = BuildBuiltinClass<PrototypeOf<Object>>(
        global, {BuiltinNames::kTextField, TextFieldConstructor, nullptr, kTextFieldMethods});
    // These go on the class function and not on its prototype, so scripts call
    // TextField.getFontList() and not a method of a field. They are hidden from for..in loops.
    if (!ctor.IsEmpty())
        global->InstallMethods(ctor.function, kTextFieldStatics, Value::kDontEnum);
    return ctor;
}

} // namespace TextFieldNatives

bool RegisterTextFieldClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("TextField"),
                                        TextFieldNatives::BuildTextFieldClass);
}

} // namespace AS2
} // namespace Rediduduv
