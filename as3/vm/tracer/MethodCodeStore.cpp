// Body records of a file and the run of the tracer on a body's first call.
#include "as3/vm/tracer/MethodCodeStore.h"

#include <cstdio>

#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcRecords.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/Traits.h"
#include "as3/vm/tracer/Tracer.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

// Holds the word code of one ABC file and fills it body by body. The constructor sizes one slot
// per body in five parallel arrays and links every record to the shared table. TranslateMethodBody
// then runs a Tracer over a body, appends its handlers to the file-wide tables, copies code, side
// table and defaults into the body's slots, and points the record at them. The owner lookups tell
// the tracer what class its this has, from a scan of the file made once. The line, bound name and
// description queries read what translation kept and the ABC file itself, to put errors into
// words.
MethodCodeStore::MethodCodeStore(VMAbcFile& file) : file_(file) {
    uint32_t count = file.GetAbcFile() ? file.GetAbcFile()->GetMethodBodyCount() : 0;
    if (!bodies_.Resize(count) || !code_.Resize(count) || !sites_.Resize(count) || !notes_.Resize(count) ||
        !defaults_.Resize(count)) {
        Log::LogError(nullptr, "Out of memory for the method records of a script file");
        // All five arrays are emptied together, since one body index is used for each of them.
        // With no bodies left, the bounds check in TranslateMethodBody refuses every index.
        bodies_.Clear();
        code_.Clear();
        sites_.Clear();
        notes_.Clear();
        defaults_.Clear();
    }
    table_.abcFile = &file;
    table_.translator = this;
    // The records keep the address of table_, a member of this store. That address holds because
    // the store can be neither copied nor assigned.
    for (MethodBodyRecord& body : bodies_)
        body.table = &table_;
    PublishTables();
}

MethodCodeStore::~MethodCodeStore() = default;

// The table holds raw pointers and counts, not the arrays, so this must run again after
// exceptions_ or catchTypes_ grows: growth can move their storage. bodies_ keeps its size after
// construction, so a reference to a record stays valid through a translation.
void MethodCodeStore::PublishTables() {
    table_.bodies = bodies_.GetData();
    table_.bodyCount = uint32_t(bodies_.GetSize());
    table_.exceptions = exceptions_.GetData();
    table_.exceptionCount = uint32_t(exceptions_.GetSize());
    table_.catchTypes = catchTypes_.GetData();
    table_.catchTypeCount = uint32_t(catchTypes_.GetSize());
}

// Each return of false comes after an error was thrown on interp, so a caller has nothing to add.
// needsTranslation is cleared only once the code and the side table are in place; a failure before
// that leaves the flag as it was.
bool MethodCodeStore::TranslateMethodBody(Interpreter& interp, MethodCodeTable& table, uint32_t bodyIndex) {
    if (&table != &table_ || bodyIndex >= bodies_.GetSize() || !file_.GetAbcFile()) {
        interp.ThrowVerifyError(Tracer::kErrorVerify);
        return false;
    }
    ++translations_;
    MethodBodyRecord& body = bodies_[bodyIndex];
    Tracer tracer(*file_.GetAbcFile(), &file_, bodyIndex);
    const uint32_t method = file_.GetAbcFile()->GetBodyMethodIndex(bodyIndex);
    // The first of these two calls triggers the scan for owners; later translations read the
    // finished arrays. A name of 0 means the class of this is not known.
    tracer.SetThisClassName(GetInstanceOwner(method));
    tracer.SetStaticClassName(GetStaticOwner(method));
    if (!tracer.Run()) {
        Log::LogError(GetGlobalLog(), "Script method body %u refused at code offset %u: %s", bodyIndex,
                      tracer.GetErrorOffset(), tracer.GetErrorReason());
        uint32_t index = 0, range = 0;
        // Some errors carry an index and the range it had to lie in as message arguments; the
        // others are thrown with their class and id alone.
        if (tracer.GetErrorIndex(index, range))
            interp.ThrowErrorOfClass(tracer.GetErrorClass(), tracer.GetErrorId(),
                                     {ErrorArg::Number(index), ErrorArg::Number(range)});
        else
            interp.ThrowErrorOfClass(tracer.GetErrorClass(), tracer.GetErrorId());
        return false;
    }
    // The handlers go at the end of the file's tables; records of an earlier translation stay.
    uint32_t firstException = uint32_t(exceptions_.GetSize());
    // Each handler adds one exception record and one catch type. If the file already has 5 records
    // and this body brings 2, firstException is 5, exceptionCount becomes 2, and the body owns
    // records 5 and 6.
    for (const TracedHandler& h : tracer.GetHandlers()) {
        CatchTypeRecord type;
        type.typeName = h.typeIndex;
        ExceptionRecord rec;
        rec.from = h.from;
        rec.to = h.to;
        rec.target = h.target;
        // The size is read before the push below, so it is the index the new catch type is about
        // to get.
        rec.catchType = catchTypes_.GetSize();
        if (!catchTypes_.PushBack(type) || !exceptions_.PushBack(rec)) {
            // The pushes that did succeed may have moved the arrays, and bodies translated earlier
            // still use the table, so it is refreshed even on this way out.
            PublishTables();
            Log::LogError(nullptr, "Out of memory for the handlers of script method body %u", bodyIndex);
            interp.ThrowError(Interpreter::kErrorStackOverflow);
            return false;
        }
    }
    PublishTables();
    Array<CodeWord>& code = code_[bodyIndex];
    // These are zeroed ahead of the steps that can fail, so no values of an earlier translation
    // stay beside replaced code.
    body.entryRegisters = body.entryBlock = 0;
    code.Clear();
    // The words are copied because the tracer, and the code it holds, ends with this call.
    if (!code.Append(tracer.GetCode().GetData(), tracer.GetCode().GetSize())) {
        Log::LogError(nullptr, "Out of memory for the word code of script method body %u", bodyIndex);
        interp.ThrowError(Interpreter::kErrorStackOverflow);
        return false;
    }
    // The side table starts empty: every record's guard fails until its instruction fills it.
    Array<uint64_t>& sites = sites_[bodyIndex];
    sites.Clear();
    const uint32_t siteBytes = tracer.GetSiteBytes();
    // The table is made of 64-bit words to give its records 8-byte alignment, so the byte count is
    // rounded up: 20 bytes need (20 + 7) / 8 = 3 words, or 24 bytes.
    if (siteBytes && !sites.Resize((siteBytes + 7) / 8, 0)) {
        Log::LogError(nullptr, "Out of memory for the side table of script method body %u", bodyIndex);
        interp.ThrowError(Interpreter::kErrorStackOverflow);
        return false;
    }
    // A body without sites gets the shared empty table in place of the data pointer of an empty
    // array.
    body.sites = siteBytes ? reinterpret_cast<uint8_t*>(sites.GetData()) : EmptySiteTable();
    body.siteBytes = siteBytes;
    // The field has 16 bits. A plain cast would wrap a depth of 70000 to 4464; clamping gives
    // 65535. The scope depth is treated the same way.
    body.maxStack = uint16_t(tracer.GetMaxStack() > 0xFFFF ? 0xFFFF : tracer.GetMaxStack());
    body.localCount = uint16_t(tracer.GetLocalCount());
    body.maxScopeDepth = uint16_t(tracer.GetMaxScopeDepth() > 0xFFFF ? 0xFFFF : tracer.GetMaxScopeDepth());
    body.paramCount = tracer.GetParamCount();
    body.argumentFlags = tracer.GetArgumentFlags();
    body.takesExtras =
        (tracer.GetMethodFlags() & (kAbcMethodNeedArguments | kAbcMethodNeedRest | kAbcMethodIgnoreRest)) ? 1
                                                                                                          : 0;
    body.firstException = firstException;
    body.exceptionCount = uint32_t(tracer.GetHandlers().GetSize());
    // This points into the body's own array in code_, so it holds until that array is changed by
    // another translation of the same body.
    body.wordCode = code.GetData();
    body.wordCount = uint32_t(code.GetSize());
    body.entryKinds = tracer.GetEntryKinds();
    body.entryMask = tracer.GetEntryMask();
    body.typedEntry = tracer.GetTypedEntry();
    body.keepsReceiver = tracer.WritesReceiver() ? 0 : 1;
    body.keepsArguments = tracer.WritesArguments() ? 0 : 1;
    body.returnRegisters = tracer.GetReturnRegisters();
    body.frameReads = tracer.GetFrameReads();
    body.needsTranslation = 0;
    // Must follow the assignment of paramCount above: KeepDefaults compares the method's own count
    // with it and falls back to it for requiredParams.
    KeepDefaults(bodyIndex, body);
    SetEntryWindow(body);
    // Only the error log reads the notes: without memory for them the code still runs.
    BodyNotes& notes = notes_[bodyIndex];
    notes.lines.Clear();
    notes.boundNames.Clear();
    // If either copy fails both lists are dropped, and the lookups by position then answer 0.
    if (!notes.lines.Append(tracer.GetLines().GetData(), tracer.GetLines().GetSize()) ||
        !notes.boundNames.Append(tracer.GetBoundNames().GetData(), tracer.GetBoundNames().GetSize())) {
        notes.lines.Clear();
        notes.boundNames.Clear();
    }
    return true;
}

namespace {

// The last note at or before position, or null.
const CodeNote* NoteAtOrBefore(const Array<CodeNote>& notes, uint32_t position) {
    // Binary search, so the notes must be in rising order of word. It ends with lo at the first
    // note past position. With notes at words 0, 4 and 9 and position 6, lo ends at 2 and the note
    // at word 4 is returned; a position before the first note leaves lo at 0.
    size_t lo = 0, hi = notes.GetSize();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (notes[mid].word <= position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? nullptr : &notes[lo - 1];
}

// The local name of a multiname entry; with qualified, a package namespace's URI and a dot
// before it.
String AbcNameText(const AbcFile& abc, uint32_t index, bool qualified) {
    const AbcConstPool& pool = abc.constPool;
    // Entry 0 of the pool names nothing, and an index past the end comes from the file's data, so
    // both give an empty text.
    if (index == 0 || index >= pool.multinames.GetSize())
        return String();
    const AbcMultiname& mn = pool.multinames[index];
    const AbcBytes local = pool.GetString(mn.nameIndex);
    String text;
    if (qualified && mn.kind == 0 && mn.namespaceIndex < pool.namespaces.GetSize()) {
        const AbcNamespace& ns = pool.namespaces[mn.namespaceIndex];
        // An unnamed package adds no dot: Sprite in flash.display reads "flash.display.Sprite",
        // while a class Main in the unnamed package reads just "Main". Names in other kinds of
        // namespace stay unqualified.
        if ((ns.kind == kAbcNamespacePublic || ns.kind == kAbcNamespacePackageInternal) && ns.name.length) {
            text.AppendBuffer(ns.name.data, ns.name.length);
            text += ".";
        }
    }
    text.AppendBuffer(local.data, local.length);
    return text;
}

// Looks for method among count traits at the cursor: the trait's name with "get " or "set "
// before an accessor's.
bool FindMethodTrait(const AbcFile& abc, AbcCursor& c, uint32_t method, String& name) {
    // The cursor must stand on the trait count. Without a match the whole list has been read,
    // which the script loop in DescribeMethodOfBody relies on to reach the next script.
    uint32_t count = c.ReadU30();
    for (uint32_t k = 0; k < count && !c.HasFailed(); ++k) {
        AbcTraitInfo trait;
        if (!DecodeTrait(c, trait))
            return false;
        const uint8_t kind = trait.GetKind();
        // Kinds 1, 2, 3 and 5 are method, getter, setter and function traits, whose index is a
        // method index. Slot, const and class traits are passed over because an equal number there
        // would not mean this method.
        if ((kind == 1 || kind == 2 || kind == 3 || kind == 5) && trait.index == method) {
            name = String(kind == 2 ? "get " : kind == 3 ? "set " : "");
            name += AbcNameText(abc, trait.nameIndex, false);
            return true;
        }
    }
    return false;
}

} // namespace

uint32_t MethodCodeStore::GetLineAt(uint32_t bodyIndex, uint32_t position) const {
    if (bodyIndex >= notes_.GetSize())
        return 0;
    const CodeNote* note = NoteAtOrBefore(notes_[bodyIndex].lines, position);
    return note ? note->value : 0;
}

uint32_t MethodCodeStore::GetBoundNameAt(uint32_t bodyIndex, uint32_t position) const {
    if (bodyIndex >= notes_.GetSize())
        return 0;
    const CodeNote* note = NoteAtOrBefore(notes_[bodyIndex].boundNames, position);
    const Array<CodeWord>& code = code_[bodyIndex];
    // The note's word is used as an index into the code below, so it is checked against the
    // present code first.
    if (!note || note->word >= code.GetSize())
        return 0;
    // The note names the instruction starting at its word; position must lie within it.
    const uint32_t operands = OpcodeOperandCount(uint8_t(code[note->word]));
    // A note at word 20 whose opcode takes 2 operands covers positions 20 to 22; position 23
    // belongs to the next instruction and gives 0.
    return position <= note->word + operands ? note->value : 0;
}

String MethodCodeStore::DescribeMethodOfBody(uint32_t bodyIndex) const {
    const AbcFile* abcFile = file_.GetAbcFile();
    if (!abcFile)
        return String();
    const AbcFile& abc = *abcFile;
    const uint32_t method = abc.GetBodyMethodIndex(bodyIndex);
    if (method >= abc.GetMethodCount())
        return String();
    String member;
    // The places are tried from the most telling name to the least: classes, then scripts, then
    // the method's own record. Each call walks the file again, with nothing cached.
    for (uint32_t i = 0; i < abc.instanceInfos.GetSize(); ++i) {
        AbcCursor c = abc.CursorAt(abc.instanceInfos[i]);
        AbcInstanceInfoHeader header;
        if (!DecodeInstanceInfoHeader(c, header) || !SkipU30List(c))
            continue;
        const uint32_t init = c.ReadU30();
        String cls = AbcNameText(abc, header.nameIndex, true);
        // A failed cursor gives no meaningful number, so the match counts only if the read
        // succeeded.
        if (!c.HasFailed() && init == method)
            return cls += " constructor";
        // After the constructor index the cursor stands on the instance's trait count, just where
        // FindMethodTrait starts reading.
        if (FindMethodTrait(abc, c, method, member))
            return (cls += ".") += member;
        if (i >= abc.classInfos.GetSize())
            continue;
        // Class record i holds the static side of instance i, so the name read from the instance
        // serves for both.
        AbcCursor k = abc.CursorAt(abc.classInfos[i]);
        if (k.ReadU30() == method && !k.HasFailed())
            return cls += " class initialiser";
        if (FindMethodTrait(abc, k, method, member))
            return (cls += ".") += member;
    }
    if (abc.scriptSectionPosition != kAbcNoPosition) {
        AbcCursor c = abc.CursorAt(abc.scriptSectionPosition);
        const uint32_t scripts = c.ReadU30();
        for (uint32_t i = 0; i < scripts && !c.HasFailed(); ++i) {
            if (c.ReadU30() == method)
                return String("script initialiser");
            if (FindMethodTrait(abc, c, method, member))
                return member;
        }
    }
    // A function closure: the name its method info gives, after the parameter types.
    AbcCursor m = abc.CursorAt(abc.methodInfos[method]);
    // The record is read in its stored order: parameter count, return type, one type per
    // parameter, then the name. With 2 parameters, three numbers are skipped after the count
    // before the name is reached.
    const uint32_t params = m.ReadU30();
    m.ReadU30(); // return type
    for (uint32_t i = 0; i < params && !m.HasFailed(); ++i)
        m.ReadU30();
    const AbcBytes own = abc.constPool.GetString(m.ReadU30());
    if (!m.HasFailed() && own.length) {
        String text;
        text.AppendBuffer(own.data, own.length);
        return text;
    }
    char number[32];
    // The longest result is 10 characters, 10 digits and the ending zero, 21 bytes in all, so the
    // buffer is large enough.
    snprintf(number, sizeof number, "function #%u", method);
    return String(number);
}

// One pass over the file's instances: each method named by an instance's constructor or its
// method, getter and setter traits records that instance's name.
void MethodCodeStore::FindInstanceOwners() {
    // Set before the allocations, so a failed scan is not tried again; the emptied arrays then
    // make both owner lookups answer 0. Callers check that the file has an AbcFile before they
    // come here.
    ownersFound_ = true;
    const AbcFile& abc = *file_.GetAbcFile();
    Array<uint32_t> instanceNames; // per class
    if (!owners_.Resize(abc.GetMethodCount(), 0) || !staticOwners_.Resize(abc.GetMethodCount(), 0) ||
        !instanceNames.Resize(abc.classInfos.GetSize(), 0)) {
        owners_.Clear();
        staticOwners_.Clear();
        return;
    }
    // An entry is 0 until marked, then a name, then ~0u once two marks disagree. Marks 7, 7 leave
    // 7; a further 9 makes it ~0u, and no later mark can bring a name back.
    auto mark = [](Array<uint32_t>& owners, uint32_t method, uint32_t name) {
        if (method < owners.GetSize())
            owners[method] = owners[method] == 0 || owners[method] == name ? name : ~0u;
    };
    // A method used by an instance can't also count as static, so its static entry is spoilt in
    // the same step.
    auto own = [&](uint32_t method, uint32_t name) {
        mark(owners_, method, name);
        mark(staticOwners_, method, ~0u);
    };
    for (uint32_t i = 0; i < abc.instanceInfos.GetSize(); ++i) {
        AbcCursor c = abc.CursorAt(abc.instanceInfos[i]);
        AbcInstanceInfoHeader header;
        if (!DecodeInstanceInfoHeader(c, header) || !SkipU30List(c))
            continue;
        uint32_t init = c.ReadU30();
        uint32_t count = c.ReadU30();
        // A skipped class keeps name 0 in instanceNames, which the class loop below turns into an
        // unknown owner for its static methods.
        if (c.HasFailed() || header.nameIndex == 0)
            continue;
        if (i < instanceNames.GetSize())
            instanceNames[i] = header.nameIndex;
        own(init, header.nameIndex);
        for (uint32_t k = 0; k < count; ++k) {
            AbcTraitInfo trait;
            if (!DecodeTrait(c, trait))
                break;
            uint8_t kind = trait.GetKind();
            if (kind == 1 || kind == 2 || kind == 3) // method, getter, setter
                own(trait.index, header.nameIndex);
        }
    }
    // Static methods and script functions have another this: a method used there too is no
    // instance method.
    // Static methods and class initialisers have the class object as this; script functions
    // (and everything of a class without a name) have no known this.
    auto markTraits = [&](AbcCursor& c, uint32_t staticName) {
        uint32_t count = c.ReadU30();
        for (uint32_t k = 0; k < count && !c.HasFailed(); ++k) {
            AbcTraitInfo trait;
            if (!DecodeTrait(c, trait))
                break;
            uint8_t kind = trait.GetKind();
            if (kind == 1 || kind == 2 || kind == 3 || kind == 5) { // and function traits
                mark(owners_, trait.index, ~0u);
                // For a class named by index 12, a static method or accessor gets 12. A function
                // trait gets ~0u even there, as does everything when staticName is 0.
                mark(staticOwners_, trait.index, kind == 5 || staticName == 0 ? ~0u : staticName);
            }
        }
    };
    // Runs after the instance loop because it needs the names gathered there, and so that static
    // use can cancel an instance owner.
    for (uint32_t i = 0; i < abc.classInfos.GetSize(); ++i) {
        AbcCursor c = abc.CursorAt(abc.classInfos[i]);
        const uint32_t name = i < instanceNames.GetSize() ? instanceNames[i] : 0;
        const uint32_t init = c.ReadU30();
        mark(owners_, init, ~0u);
        mark(staticOwners_, init, name == 0 ? ~0u : name);
        markTraits(c, name);
    }
    if (abc.scriptSectionPosition != kAbcNoPosition) {
        AbcCursor c = abc.CursorAt(abc.scriptSectionPosition);
        uint32_t scripts = c.ReadU30();
        for (uint32_t i = 0; i < scripts && !c.HasFailed(); ++i) {
            // Passing ~0u as the name marks the initialiser as unknown in both arrays at once.
            own(c.ReadU30(), ~0u);
            markTraits(c, 0);
        }
    }
}

// Keeps all the defaults or none. Until the last one is accepted the record says that there are
// none and that every parameter is required, so each early return leaves it consistent.
void MethodCodeStore::KeepDefaults(uint32_t bodyIndex, MethodBodyRecord& body) {
    body.defaults = nullptr;
    body.requiredParams = body.paramCount;
    Array<AS3Value>& kept = defaults_[bodyIndex];
    kept.Clear();
    AbcFile& abc = *file_.GetAbcFile();
    const uint32_t method = abc.GetBodyMethodIndex(bodyIndex);
    if (method >= abc.GetMethodCount())
        return;
    AbcCursor m = abc.CursorAt(abc.methodInfos[method]);
    AbcMethodInfo info;
    // The counts are checked against each other and against the traced body before anything is
    // stored, as the subtraction at the end must not go below zero.
    if (!DecodeMethodInfo(m, info) || !(info.flags & kAbcMethodHasOptional) || info.optionCount == 0 ||
        info.optionCount > info.paramCount || info.paramCount != body.paramCount || !kept.Resize(info.optionCount))
        return;
    AbcCursor options = abc.CursorAt(info.optionsPosition);
    for (AS3Value& value : kept) {
        AbcValueRef def;
        if (!DecodeValueRef(options, def)) {
            kept.Clear();
            return;
        }
        ReadAbcConstant(file_, def.kind, def.index, value);
        // Objects (namespaces) are left to the general set-up, which makes them per call.
        const bool plain = value.GetKind() < AS3Value::kString || value.GetKind() == AS3Value::kString ||
                           (value.GetFlags() == AS3Value::kObject && !value.AsObject());
        if (!plain) {
            kept.Clear();
            return;
        }
    }
    // The options belong to the last parameters. With 4 parameters and 1 option, requiredParams is
    // 3 and kept[0] is the value of the fourth.
    body.defaults = kept.GetData();
    body.requiredParams = info.paramCount - info.optionCount;
}

// Scans the file on first use. The mark ~0u for several owners is turned into 0 here, so callers
// have a single value for unknown.
uint32_t MethodCodeStore::GetInstanceOwner(uint32_t methodIndex) {
    if (!ownersFound_ && file_.GetAbcFile())
        FindInstanceOwners();
    uint32_t owner = methodIndex < owners_.GetSize() ? owners_[methodIndex] : 0;
    return owner == ~0u ? 0 : owner;
}

uint32_t MethodCodeStore::GetStaticOwner(uint32_t methodIndex) {
    if (!ownersFound_ && file_.GetAbcFile())
        FindInstanceOwners();
    uint32_t owner = methodIndex < staticOwners_.GetSize() ? staticOwners_[methodIndex] : 0;
    return owner == ~0u ? 0 : owner;
}

} // namespace AS3
} // namespace Rediduduv
