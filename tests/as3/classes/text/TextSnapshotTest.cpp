// TextSnapshot over an empty snapshot: the counts and "not found" answers, and the selection
// colour made opaque whatever alpha script gives.
#include <gtest/gtest.h>

#include <vector>

#include "as3/classes/ClassTestSupport.h"
#include "as3/classes/text/TextSnapshotInstance.h"
#include "as3/classes/toplevel/array/ArrayClass.h"

namespace Rediduduv {
namespace Test {
namespace {

using AS3::AS3Value;

class TextSnapshotClassTest : public ClassFixture {
public:
    AS3Value Call(AS3::AS3Object* o, const char* name, std::vector<AS3Value> args) {
        AS3Value result;
        EXPECT_TRUE(o->CallProperty(Name(name), result, uint32_t(args.size()), args.empty() ? nullptr : args.data()))
            << name;
        return result;
    }
    static AS3Value Num(double d) {
        AS3Value v;
        v.SetNumber(d);
        return v;
    }
};

TEST_F(TextSnapshotClassTest, EmptySnapshotAndSelectColor) {
    AS3Value made;
    AS3::TextSnapshotInstance* s = AS3::TextSnapshotInstance::Create(*vm, nullptr, made);
    ASSERT_NE(s, nullptr);
    AS3::AS3Object* o = Obj(made);
    EXPECT_EQ(Text(Get(o, "charCount")), "0");
    EXPECT_EQ(Text(Call(o, "getText", {Num(0), Num(0)})), "");
    EXPECT_EQ(Text(Call(o, "getSelectedText", {})), "");
    EXPECT_EQ(Text(Call(o, "getSelected", {Num(0), Num(5)})), "false");
    EXPECT_EQ(Text(Call(o, "hitTestTextNearPos", {Num(100), Num(100), Num(0)})), "-1");
    AS3Value runs = Call(o, "getTextRunInfo", {Num(0), Num(10)});
    AS3::ArrayInstance* array = AS3::ArrayInstance::FromValue(runs);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetStore().GetLength(), 0u);

    // Alpha 0 with red 0xFF selects in opaque red; no argument gives opaque yellow.
    Call(o, "setSelectColor", {Num(double(0x00FF0000u))});
    EXPECT_EQ(s->GetData().GetSelectColor(), 0xFFFF0000u);
    Call(o, "setSelectColor", {});
    EXPECT_EQ(s->GetData().GetSelectColor(), 0xFFFFFF00u);
}

} // namespace
} // namespace Test
} // namespace Rediduduv
