// EditTextDef: reading a DefineEditText body and the movie data's default definition.
#include "rir/load/tags/text/EditTextDef.h"

#include "rir/load/LoadProcess.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/SwfStream.h"

namespace Rediduduv {
namespace RIr {

// Fills text field definitions in two ways: CreateDefault makes one from constants, and Read takes
// one from the load's current stream. Read first gets the rectangle and sixteen flag bits, which
// decide which optional fields follow, then reads those fields in their fixed file order. Fields
// that are absent keep the initial values of the members, so Read expects a newly made object.
EditTextDef* EditTextDef::CreateDefault(Heap* heap) {
    EditTextDef* def = heap ? new (heap) EditTextDef : new EditTextDef;
    if (!def)
        return nullptr;
    // Text size, colour and flags are the only members set here; the rectangle, the strings and
    // the font handle stay as constructed.
    def->flags_ = kDefaultDefFlags;
    def->color_ = Render::Color(0, 0, 0, 255);
    def->textHeight_ = kDefaultDefHeight;
    return def;
}

void EditTextDef::Read(LoadProcess* process) {
    SwfStream* s = process->GetStream();
    s->ReadRect(&textRect_);
    LoadProcess::LogParse("  TextRect = { l: %f, t: %f, r: %f, b: %f }\n", double(textRect_.x1),
                          double(textRect_.y1), double(textRect_.x2), double(textRect_.y2));
    s->Align();
    // The sixteen bits must be read in exactly this order, including those that only announce a
    // later field. hasText comes first although the text itself is the last field of the body.
    const bool hasText = s->ReadBit();
    const bool wordWrap = s->ReadBit();
    const bool multiline = s->ReadBit();
    const bool password = s->ReadBit();
    const bool readOnly = s->ReadBit();
    const bool hasColor = s->ReadBit();
    const bool hasMaxLength = s->ReadBit();
    const bool hasFont = s->ReadBit();
    const bool hasFontClass = s->ReadBit();
    const bool autoSize = s->ReadBit();
    const bool hasLayout = s->ReadBit();
    const bool noSelect = s->ReadBit();
    const bool border = s->ReadBit();
    const bool wasStatic = s->ReadBit();
    const bool html = s->ReadBit();
    const bool useOutlines = s->ReadBit();

    // Repacks the file's bits into the Flags values. Two are stored inverted: noSelect clears
    // kSelectable and useOutlines clears kUseDeviceFont. With only wordWrap and multiline set in
    // the file, the result is 0x0001 | 0x0002 | 0x0020 | 0x0100 = 0x0123.
    uint16_t flags = 0;
    auto set = [&flags](bool on, uint16_t bit) {
        if (on)
            flags = uint16_t(flags | bit);
    };
    set(wordWrap, kWordWrap);
    set(multiline, kMultiline);
    set(password, kPassword);
    set(readOnly, kReadOnly);
    set(autoSize, kAutoSize);
    set(!noSelect, kSelectable);
    set(border, kBorder);
    set(html, kHtml);
    set(!useOutlines, kUseDeviceFont);
    set(wasStatic, kWasStatic);
    // Replaces the whole flag word, so kHasLayout has to be added after this point.
    flags_ = flags;
    LoadProcess::LogParse("  WordWrap = %d, Multiline = %d, Password = %d, ReadOnly = %d\n", int(wordWrap),
                          int(multiline), int(password), int(readOnly));
    LoadProcess::LogParse("  AutoSize = %d, Selectable = %d, Border = %d, Html = %d, UseDeviceFont = %d\n",
                          int(autoSize), int(!noSelect), int(border), int(html), int(!useOutlines));

    if (hasFont) {
        fontId_ = s->ReadU16();
        LoadProcess::LogParse("  HasFont: font id = %d\n", int(fontId_));
        ResourceHandle handle;
        // An id without a resource leaves the handle cleared, but fontId_ still keeps the number
        // from the file.
        if (process->GetContent()->GetResourceHandle(fontId_, &handle))
            font_ = std::move(handle);
        else
            font_.Clear();
    } else if (hasFontClass) {
        // Read only when the font id bit is off; if both bits are set, the id wins and no class
        // name is taken from the stream.
        s->ReadString(&fontClass_);
        LoadProcess::LogParse("  HasFontClass: font class = %s\n", fontClass_.ToCStr());
    }
    if (hasFont || hasFontClass) {
        // One height field follows either kind of font reference. Without a font the height stays
        // 1.
        textHeight_ = float(s->ReadU16());
        LoadProcess::LogParse("  FontHeight = %f\n", double(textHeight_));
    }
    if (hasColor) {
        color_ = s->ReadRgba();
        LoadProcess::LogParse("  HasColor\n");
    }
    if (hasMaxLength) {
        maxLength_ = s->ReadU16();
        LoadProcess::LogParse("  HasMaxLength: len = %d\n", maxLength_);
    }
    if (hasLayout) {
        flags_ = uint16_t(flags_ | kHasLayout);
        // Margins are unsigned, while indent and leading are signed, so a first line can hang to
        // the left: the bytes 38 FF give an indent of -200.
        alignment_ = s->ReadU8();
        leftMargin_ = float(s->ReadU16());
        rightMargin_ = float(s->ReadU16());
        indent_ = float(s->ReadS16());
        leading_ = float(s->ReadS16());
        LoadProcess::LogParse(
            "  HasLayout: alignment = %d, leftmarg = %f, rightmarg = %f, indent = %f, leading = %f\n",
            alignment_, double(leftMargin_), double(rightMargin_), double(indent_), double(leading_));
    }
    // The variable name has no flag bit and is read every time; skipping it would make the initial
    // text start at the wrong place.
    s->ReadString(&variableName_);
    if (hasText)
        s->ReadString(&initialText_);
    LoadProcess::LogParse("EditTextChar, varname = %s, text = %s\n", variableName_.ToCStr(),
                          initialText_.ToCStr());
}

} // namespace RIr
} // namespace Rediduduv
