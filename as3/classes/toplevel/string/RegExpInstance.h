// RegExp instances: a compiled expression with its flags and lastIndex, made by the RegExp
// class's instance traits and initialised by its constructor; exec and the match array.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "as3/classes/toplevel/string/RegExpMatcher.h"
#include "as3/vm/object/AS3Object.h"

namespace Rediduduv {
namespace AS3 {

class RegExpInstance : public Instance {
public:
    explicit RegExpInstance(InstanceTraits* traits) : Instance(traits) {}
    ~RegExpInstance() override;

    // A new source and flags text; a pattern that does not compile never matches.
    void Init(const std::string& source, const std::string& flagsText);
    // No pattern: the source is empty and nothing ever matches.
    void InitWithoutPattern();
    // An instance without a pattern matches nothing.
    const RegExpMatcher* GetMatcher() const { return matcher_; }
    const std::string& GetSource() const;
    bool HasFlag(RegExpMatcher::Flag flag) const { return matcher_ && matcher_->HasFlag(flag); }
    // "/" + source + "/" + flags.
    std::string ToText() const;

    int32_t GetLastIndex() const { return lastIndex_; }
    void SetLastIndex(int32_t value) { lastIndex_ = value; }
    int32_t& LastIndex() { return lastIndex_; }

    // exec on subject: the match array (groups, "index", "input", named groups) or null; false
    // with an Error raised when the matcher gave up (see RaiseIfGaveUp).
    bool Exec(const RIr::ASString& subject, AS3Value& result);
    // When a search since the last look reached the matcher's depth limit (Error 1023) or step
    // limit (Error 1502), raises that Error and answers true: script must not take the give-up
    // for "no match".
    bool RaiseIfGaveUp(VM& vm) const;

    // The instance a value holds, or null.
    static RegExpInstance* FromValue(const AS3Value& value);
    // A new instance as the RegExp constructor makes it from one pattern text.
    static bool Make(VM& vm, const RIr::ASString& source, AS3Value& out);

private:
    // The position map of the text exec ran on last: a loop of global execs over one long text
    // maps it once, and each call starts at lastIndex without a pass over what lies before.
    const RegExpSubject& SubjectOf(const RIr::ASString& subject);

    RegExpMatcher* matcher_ = nullptr;
    int32_t lastIndex_ = 0;
    std::optional<RIr::ASString> mappedInput_;
    std::unique_ptr<RegExpSubject> mappedSubject_;
};

// The match array of one match (captures as RegExpMatcher::Search gives them).
bool MakeMatchArray(VM& vm, const RegExpMatcher& matcher, const RegExpSubject& subject,
                    const RIr::ASString& input, const std::vector<int>& captures, AS3Value& out);

} // namespace AS3
} // namespace Rediduduv
