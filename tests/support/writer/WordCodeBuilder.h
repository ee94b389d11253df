// Hand-built word code for interpreter tests and benchmarks: an instruction writer with branch
// fix-ups, and a one-file method table that runs bodies through an Interpreter.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/SiteTable.h"
#include "as3/vm/interp/WordCode.h"

namespace Rediduduv {
namespace Test {

class WordCodeBuilder {
public:
    WordCodeBuilder& Op(uint8_t op, uint8_t kind = 0) {
        words.push_back(AS3::MakeOpcodeWord(op, kind));
        return *this;
    }
    WordCodeBuilder& U(uint64_t w) {
        words.push_back(w);
        return *this;
    }
    WordCodeBuilder& I(int32_t v) { return U(uint32_t(v)); }
    WordCodeBuilder& D(double d) {
        uint64_t bits;
        static_assert(sizeof bits == sizeof d);
        __builtin_memcpy(&bits, &d, sizeof d);
        return U(bits);
    }
    WordCodeBuilder& P(const void* p) { return U(uint64_t(uintptr_t(p))); }
    // The site operand of a remembering instruction of op: a new record of the body's side table.
    WordCodeBuilder& Site(uint8_t op) {
        if (siteBytes == 0)
            siteBytes = uint32_t((AS3::kSiteRecordMax + 7) & ~size_t(7));
        words.push_back(siteBytes);
        siteBytes += uint32_t((AS3::SiteRecordSize(op) + 7) & ~size_t(7));
        return *this;
    }
    size_t Here() const { return words.size(); }
    // Writes a branch and answers the place of its offset word, for Bind.
    size_t Branch(uint8_t op, uint8_t kind = 0) {
        Op(op, kind);
        words.push_back(0);
        return words.size() - 1;
    }
    void Bind(size_t offsetWord, size_t target) {
        words[offsetWord] = uint32_t(int32_t(int64_t(target) - int64_t(offsetWord + 1)));
    }

    std::vector<AS3::CodeWord> words;
    uint32_t siteBytes = 0; // the side table's size, 0 without sites
};

struct TestMethod {
    std::vector<AS3::CodeWord> code;
    std::vector<uint64_t> sites;
    AS3::MethodBodyRecord body;
};

// One ABC file's worth of method bodies. Add every body and exception before the first run.
class TestCodeFile {
public:
    uint32_t Add(const WordCodeBuilder& b, uint16_t maxStack, uint16_t localCount = 1, uint16_t maxScope = 0,
                 uint32_t paramCount = 0) {
        methods_.push_back({b.words, std::vector<uint64_t>((b.siteBytes + 7) / 8, 0), {}});
        TestMethod& m = methods_.back();
        if (b.siteBytes) {
            m.body.sites = reinterpret_cast<uint8_t*>(m.sites.data());
            m.body.siteBytes = b.siteBytes;
        }
        m.body.maxStack = maxStack;
        m.body.localCount = localCount;
        m.body.maxScopeDepth = maxScope;
        m.body.paramCount = paramCount;
        m.body.needsTranslation = 0;
        m.body.wordCode = m.code.data();
        m.body.wordCount = uint32_t(m.code.size());
        AS3::SetEntryWindow(m.body);
        return uint32_t(methods_.size() - 1);
    }
    // Exceptions are added per method, in order, after the method itself.
    void AddHandler(uint32_t method, uint32_t from, uint32_t to, uint32_t target, uint32_t typeName = 0) {
        AS3::MethodBodyRecord& body = methods_[method].body;
        if (body.exceptionCount == 0)
            body.firstException = uint32_t(exceptions_.size());
        ++body.exceptionCount;
        catchTypes_.push_back({typeName, nullptr});
        exceptions_.push_back({from, to, target, catchTypes_.size() - 1});
    }
    AS3::MethodCodeTable* Table() {
        bodies_.clear();
        for (TestMethod& m : methods_) {
            bodies_.push_back(m.body);
            bodies_.back().table = &table_;
        }
        table_.bodies = bodies_.data();
        table_.bodyCount = uint32_t(bodies_.size());
        table_.exceptions = exceptions_.data();
        table_.exceptionCount = uint32_t(exceptions_.size());
        table_.catchTypes = catchTypes_.data();
        table_.catchTypeCount = uint32_t(catchTypes_.size());
        return &table_;
    }
    AS3::MethodBodyRecord& Body(uint32_t method) { return bodies_[method]; }
    // The record a site operand of a method names (usable before the first run).
    template <class Record> Record& SiteAt(uint32_t method, uint64_t operand) {
        return AS3::SiteRecordAt<Record>(reinterpret_cast<uint8_t*>(methods_[method].sites.data()), operand);
    }

private:
    std::deque<TestMethod> methods_;
    std::vector<AS3::MethodBodyRecord> bodies_;
    std::vector<AS3::ExceptionRecord> exceptions_;
    std::vector<AS3::CatchTypeRecord> catchTypes_;
    AS3::MethodCodeTable table_;
};

} // namespace Test
} // namespace Rediduduv
