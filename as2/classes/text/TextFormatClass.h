// The TextFormat class of script-2 movies: one script object holding a character and a paragraph
// format of the text engine. Assigning a known member converts and clamps the value into the
// held formats; text-field code reads the held formats, never the members. Script thread only.
#pragma once

#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "text/engine/ParagraphFormat.h"
#include "text/engine/TextFormat.h"

namespace Rediduduv {
namespace AS2 {

class TextFormatObject : public Object {
public:
    // Empty formats, TextFormat's prototype and the members of the string context's version
    // (and the extensions switch), each null and not deletable.
    explicit TextFormatObject(Environment* env);

    ObjectType GetObjectType() const override { return ObjectType::kTextFormat; }
    // Known names change the held formats first, then the converted value is stored.
    bool SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) override;

    TextFormat& GetTextFormat() { return textFormat_; }
    const TextFormat& GetTextFormat() const { return textFormat_; }
    ParagraphFormat& GetParagraphFormat() { return paragraphFormat_; }
    const ParagraphFormat& GetParagraphFormat() const { return paragraphFormat_; }

    // Copy the format into the object and set the members it covers (null where the presence
    // bit is off).
    static void SetFromTextFormat(TextFormatObject* object, const StringContext& st,
                                  const TextFormat& format);
    static void SetFromParagraphFormat(TextFormatObject* object, const StringContext& st,
                                       const ParagraphFormat& format);

    // new TextFormat() through the class (count 1 for the caller); null when it cannot be made.
    static TextFormatObject* Create(Environment* env);
    // The TextFormat object a value holds, else null (not counted).
    static TextFormatObject* FromValue(Environment* env, const Value& value);

private:
    TextFormat textFormat_;
    ParagraphFormat paragraphFormat_;
};

// Registers "TextFormat" (class id 32, built on first use).
bool RegisterTextFormatClass(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
