// Tables of member calls for the top-level classes: one row names a call and the answer worked
// out by hand (a text, a number with its zero sign, a Boolean, null, undefined or an error id);
// the fixture runs every row and reports each mismatch with the row's label.
#pragma once

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/as3/classes/toplevel/ToplevelFixture.h"

namespace Rediduduv {
namespace Test {

struct Want {
    enum Kind { kText, kNumber, kBool, kError, kUndefined, kNull } kind = kUndefined;
    std::string text;
    double number = 0;
    int32_t error = 0;
};
inline Want WText(std::string t) {
    Want w;
    w.kind = Want::kText;
    w.text = std::move(t);
    return w;
}
inline Want WNum(double d) {
    Want w;
    w.kind = Want::kNumber;
    w.number = d;
    return w;
}
inline Want WBool(bool b) {
    Want w;
    w.kind = Want::kBool;
    w.number = b ? 1 : 0;
    return w;
}
inline Want WErr(int32_t id) {
    Want w;
    w.kind = Want::kError;
    w.error = id;
    return w;
}
inline Want WUndef() {
    return Want{};
}
inline Want WNull() {
    Want w;
    w.kind = Want::kNull;
    return w;
}

class MemberTableFixture : public ToplevelFixture {
public:
    struct Row {
        std::string label;
        std::function<AS3::AS3Value()> call;
        Want want;
    };

    // What is wrong with the answer of one call, or the empty text. Takes the pending error.
    std::string Mismatch(const AS3::AS3Value& got, const Want& want) {
        const int32_t error = TakeError();
        if (want.kind == Want::kError)
            return error == want.error
                       ? ""
                       : "error " + std::to_string(error) + ", want " + std::to_string(want.error);
        if (error != 0)
            return "raised error " + std::to_string(error);
        switch (want.kind) {
        case Want::kText:
            if (!got.IsString() || got.IsNull())
                return "not a string (kind " + std::to_string(int(got.GetKind())) + ")";
            return Text(got) == want.text ? "" : "\"" + Text(got) + "\", want \"" + want.text + "\"";
        case Want::kNumber: {
            if (!got.IsNumeric())
                return "not a number (kind " + std::to_string(int(got.GetKind())) + ")";
            double d = NAN;
            got.ToNumber(d);
            const bool same = std::isnan(want.number)
                                  ? std::isnan(d)
                                  : std::bit_cast<uint64_t>(d) == std::bit_cast<uint64_t>(want.number);
            return same ? "" : Describe(d) + ", want " + Describe(want.number);
        }
        case Want::kBool:
            if (got.GetKind() != AS3::AS3Value::kBoolean)
                return "not a Boolean";
            return got.AsBool() == (want.number != 0) ? "" : "wrong Boolean";
        case Want::kNull:
            return got.IsNull() ? "" : "not null";
        case Want::kUndefined:
            return got.IsUndefined() ? "" : "not undefined";
        default:
            return "";
        }
    }
    static std::string Describe(double d) {
        char text[40];
        snprintf(text, sizeof text, "%.17g", d);
        return text;
    }
    // Runs every row; the number of rows that failed.
    int Run(const std::vector<Row>& rows) {
        int failed = 0;
        for (const Row& row : rows) {
            const std::string problem = Mismatch(row.call(), row.want);
            if (!problem.empty()) {
                ++failed;
                ADD_FAILURE() << row.label << ": " << problem;
            }
        }
        return failed;
    }
    // A row calling a method of a value.
    Row M(std::string label, AS3::AS3Value self, const char* method, std::vector<AS3::AS3Value> args,
          Want want) {
        return {std::move(label), [this, self, method, args] { return Call(self, method, args); },
                std::move(want)};
    }
    // A row calling a global function.
    Row G(std::string label, const char* function, std::vector<AS3::AS3Value> args, Want want) {
        return {std::move(label), [this, function, args] { return Global(function, args); }, std::move(want)};
    }
};

} // namespace Test
} // namespace Rediduduv
