// The natives of the TextField class of script-2 movies, shared between the files that define
// them and the class registration (text/TextFieldClass.h). Each works on the text field behind a this
// of object type 4 and does nothing, silently, for any other this. Script thread only.
#pragma once

#include <cstdint>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
class TextField;

namespace AS2 {

class AvmTextField;

namespace TextFieldNatives {

// The field behind this when this is a text field's script object; null otherwise.
Rediduduv::TextField* FieldOf(const FnCall& call);
AvmTextField* GlueOf(Rediduduv::TextField* field);
// Whether a style sheet controls the field's text.
bool HasStyleSheet(Rediduduv::TextField* field);
// A number truncated to an unsigned 32-bit index (the integer conversion's wrap).
uint32_t IndexOf(double number);
// A script warning through the field's log, when the field reports action errors.
void WarnThroughField(Rediduduv::TextField* field, const char* format, ...) RD_PRINTF_FORMAT(2, 3);
// The call's result as a new plain object whose members fill(object, global, strings) writes;
// the result is left alone when no object can be had.
template <class Fill> void SetObjectResult(const FnCall& call, Fill fill) {
    Environment* env = call.env;
    GlobalContext* global = env->GetGlobalContext();
    auto* out = new (global->GetHeap()) Object(env);
    if (!out)
        return;
    fill(out, global, env->GetStringContext());
    call.result->SetObject(out);
    ReleaseObject(out);
}

// Text, formats and the clipboard.
void GetTextFormat(const FnCall& call);
void GetNewTextFormat(const FnCall& call);
void SetTextFormat(const FnCall& call);
void SetNewTextFormat(const FnCall& call);
void ReplaceSel(const FnCall& call);
void ReplaceText(const FnCall& call);
void RemoveTextField(const FnCall& call);
void AppendText(const FnCall& call);
void AppendHtml(const FnCall& call);
void CopyToClipboard(const FnCall& call);
void CutToClipboard(const FnCall& call);
void PasteFromClipboard(const FnCall& call);
void GetFontList(const FnCall& call);

// Line and character queries.
void GetCharBoundaries(const FnCall& call);
void GetExactCharBoundaries(const FnCall& call);
void GetCharIndexAtPoint(const FnCall& call);
void GetLineIndexAtPoint(const FnCall& call);
void GetLineIndexOfChar(const FnCall& call);
void GetLineOffset(const FnCall& call);
void GetLineLength(const FnCall& call);
void GetFirstCharInParagraph(const FnCall& call);
void GetLineMetrics(const FnCall& call);
void GetLineText(const FnCall& call);

// Composition styles and image substitutions.
void SetIMECompositionStringStyle(const FnCall& call);
void GetIMECompositionStringStyle(const FnCall& call);
void SetImageSubstitutions(const FnCall& call);
void UpdateImageSubstitution(const FnCall& call);

} // namespace TextFieldNatives
} // namespace AS2
} // namespace Rediduduv
