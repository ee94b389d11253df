// The StyleSheet class of script-2 movies: a CSS style sheet of the text engine that scripts fill
// from CSS text, a CSS file or style objects, read back as style objects and turn into
// TextFormat objects. Script thread only.
#pragma once

#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "as2/root/LoadRequests.h"
#include "kernel/string/StringBuilder.h"
#include "text/engine/StyleSheet.h"

namespace Rediduduv {
namespace AS2 {

class TextFormatObject;

class StyleSheetObject : public Object, public StyleSheetHolder {
public:
    enum LoadState : int32_t { kLoadNone = 0, kLoadPending = 1, kLoadDone = 2, kLoadFailed = 3 };

    explicit StyleSheetObject(Environment* env);

    ObjectType GetObjectType() const override { return ObjectType::kStyleSheet; }

    // StyleSheetHolder: the sheet a file load parses into and the object that hears "onLoad".
    Rediduduv::StyleSheet* GetStyleSheet() override { return &sheet_; }
    void SetLoadState(int32_t state) override { loadState_ = state; }
    ObjectInterface* GetListenerSource() override { return GetInterface(); }

    int32_t GetLoadState() const { return loadState_; }
    // The end of a file load: load state 2 or 3, then the object's "onLoad" called with success.
    static void CompleteLoad(StyleSheetObject* object, Environment* env, bool success);

private:
    Rediduduv::StyleSheet sheet_;
    int32_t loadState_ = kLoadNone;
};

// Turns each member of a style object into a CSS declaration ("fontSize" becomes
// "font-size:<value>;"), appended to the text.
class StyleSheetCssWriter : public MemberVisitor {
public:
    StyleSheetCssWriter(Environment* env, StringBuilder* text) : env_(env), text_(text) {}
    void Visit(const RIr::ASString& name, const Value& value, uint8_t flags) override;

private:
    Environment* env_;
    StringBuilder* text_;
};

// Applies each member of a style object to the held formats of a TextFormat object.
class StyleSheetTransformVisitor : public MemberVisitor {
public:
    StyleSheetTransformVisitor(Environment* env, TextFormatObject* target) : env_(env), target_(target) {}
    void Visit(const RIr::ASString& name, const Value& value, uint8_t flags) override;

private:
    Environment* env_;
    TextFormatObject* target_;
};

// Registers "StyleSheet" (class id 33, built on first use).
bool RegisterStyleSheetClass(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
