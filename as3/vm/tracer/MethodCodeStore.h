// The word code of one machine ABC file: a record per method body, each waiting for its first
// call, the translated code, and the file's handler and catch-type tables. It is the file's
// translator: the interpreter asks it for a body's code on the body's first call. The file must
// outlive the store. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/interp/WordCode.h"
#include "as3/vm/tracer/Tracer.h"
#include "as3/vm/value/AS3Value.h"
#include "kernel/container/Array.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace AS3 {

class VMAbcFile;

class MethodCodeStore : public MethodTranslator {
public:
    explicit MethodCodeStore(VMAbcFile& file);
    ~MethodCodeStore() override;
    MethodCodeStore(const MethodCodeStore&) = delete;
    MethodCodeStore& operator=(const MethodCodeStore&) = delete;

    MethodCodeTable* GetTable() { return &table_; }

    bool TranslateMethodBody(Interpreter& interp, MethodCodeTable& table, uint32_t bodyIndex) override;

    // Translations run so far (refused ones included).
    uint32_t GetTranslationCount() const { return translations_; }

    // The instance name (multiname index) of the class whose instance method or constructor the
    // method is; 0 when it is none or more than one class's.
    uint32_t GetInstanceOwner(uint32_t methodIndex);
    // The instance name of the class whose static method or class initialiser the method is (this
    // is then that class object); 0 when it is none, more than one class's, or used elsewhere too.
    uint32_t GetStaticOwner(uint32_t methodIndex);

    // For the error log. The source line of a word position of a translated body (the last
    // debug line written at or before it), 0 when the code has none.
    uint32_t GetLineAt(uint32_t bodyIndex, uint32_t position) const;
    // The ABC multiname index of the bound property instruction whose words hold position, 0
    // when no such instruction does.
    uint32_t GetBoundNameAt(uint32_t bodyIndex, uint32_t position) const;
    // A readable name of a body's method, from the file's classes and scripts: "Class.name",
    // "Class.get name", "Class.set name", "Class constructor", "Class class initialiser",
    // "script initialiser", else the method's own name or "function #index".
    String DescribeMethodOfBody(uint32_t bodyIndex) const;

private:
    struct BodyNotes {
        Array<CodeNote> lines;
        Array<CodeNote> boundNames;
    };

    void PublishTables();
    void FindInstanceOwners();
    // Keeps the defaults of the body's optional parameters for call entries (MethodBodyRecord::
    // defaults) when each is a scalar or a String.
    void KeepDefaults(uint32_t bodyIndex, MethodBodyRecord& body);

    VMAbcFile& file_;
    Array<MethodBodyRecord> bodies_;
    Array<Array<CodeWord>> code_;
    Array<Array<uint64_t>> sites_; // per body, its side table (SiteTable.h)
    Array<BodyNotes> notes_; // per body, filled by its translation
    Array<Array<AS3Value>> defaults_; // per body, its optional parameters' defaults (or none)
    Array<ExceptionRecord> exceptions_;
    Array<CatchTypeRecord> catchTypes_;
    MethodCodeTable table_;
    uint32_t translations_ = 0;
    Array<uint32_t> owners_; // per method info, made on the first translation; ~0 for several
    Array<uint32_t> staticOwners_; // the same for static methods and class initialisers
    bool ownersFound_ = false;
};

} // namespace AS3
} // namespace Rediduduv
