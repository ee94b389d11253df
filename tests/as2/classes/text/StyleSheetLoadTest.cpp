// StyleSheet.load on a played movie, through the movie's load queue with and without a task
// manager: the load state while pending and after, the sheet's own "onLoad" with the result,
// the styles of the file (after its byte-order mark), a missing file, and a newer load of the
// same sheet replacing a queued one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/classes/text/StyleSheetClass.h"
#include "as2/support/AS2LoadFixture.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

class AS2StyleSheetLoad : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_TRUE(f.Play(8, GetParam())) << f.host.LogText(); }
    Value NewSheet() {
        Value sheet = f.calls.New(*f.env, "StyleSheet");
        if (sheet.GetKind() == Value::kObject)
            f.SetMethod(sheet.GetObject(), "onLoad", RecordArgs<kOnLoad>);
        return sheet;
    }
    static StyleSheetObject* Of(const Value& v) {
        Object* o = v.GetKind() == Value::kObject ? v.GetObject() : nullptr;
        return o && o->GetObjectType() == ObjectType::kStyleSheet ? static_cast<StyleSheetObject*>(o)
                                                                  : nullptr;
    }
    Value Load(const Value& sheet, const std::string& url) {
        return f.calls.Call(*f.env, sheet.GetObject(), "load", {f.calls.Str(url.c_str())});
    }

    AS2LoadFixture f;
};

TEST_P(AS2StyleSheetLoad, CssFileThroughTheQueue) {
    const std::string path =
        f.Write("styles.css", std::string("\xEF\xBB\xBF.warn { color: #ff0000; }\nh1 { font-size: 20; }"));
    Value sheet = NewSheet();
    ASSERT_NE(Of(sheet), nullptr);
    Value queued = Load(sheet, path);
    EXPECT_EQ(queued.GetKind(), Value::kBoolean);
    EXPECT_TRUE(queued.GetBoolean());
    EXPECT_EQ(Of(sheet)->GetLoadState(), StyleSheetObject::kLoadPending);
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad true"});
    EXPECT_EQ(Of(sheet)->GetLoadState(), StyleSheetObject::kLoadDone);
    Value warn = f.calls.Call(*f.env, sheet.GetObject(), "getStyle", {f.calls.Str(".warn")});
    ASSERT_EQ(warn.GetKind(), Value::kObject);
    Value color;
    warn.GetObject()->GetMember(f.env.get(), f.calls.Name("color"), &color);
    EXPECT_EQ(f.calls.Text(*f.env, color), "#FF0000");
    EXPECT_NE(Of(sheet)->GetStyleSheet()->GetStyle(StyleSheet::kTag, "h1", -1), nullptr);

    // A file that is not there: load state 3 and onLoad false; the styles already parsed stay.
    HeardEvents().clear();
    EXPECT_TRUE(Load(sheet, f.dir + "/missing.css").GetBoolean());
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad false"});
    EXPECT_EQ(Of(sheet)->GetLoadState(), StyleSheetObject::kLoadFailed);
    EXPECT_NE(Of(sheet)->GetStyleSheet()->GetStyle(StyleSheet::kClass, "warn", -1), nullptr);
}

TEST_P(AS2StyleSheetLoad, OnlyTheLastLoadNotifies) {
    const std::string first = f.Write("first.css", std::string("p { color: #000001; }"));
    const std::string second = f.Write("second.css", std::string("em { color: #000002; }"));
    Value sheet = NewSheet();
    ASSERT_NE(Of(sheet), nullptr);
    EXPECT_TRUE(Load(sheet, first).GetBoolean());
    EXPECT_TRUE(Load(sheet, second).GetBoolean());
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoad true"});
    EXPECT_NE(Of(sheet)->GetStyleSheet()->GetStyle(StyleSheet::kTag, "em", -1), nullptr);
    EXPECT_EQ(Of(sheet)->GetStyleSheet()->GetStyle(StyleSheet::kTag, "p", -1), nullptr);
}

TEST_P(AS2StyleSheetLoad, NoUrlQueuesNothing) {
    Value sheet = NewSheet();
    Value refused = f.calls.Call(*f.env, sheet.GetObject(), "load");
    EXPECT_EQ(refused.GetKind(), Value::kBoolean);
    EXPECT_FALSE(refused.GetBoolean());
    EXPECT_EQ(Of(sheet)->GetLoadState(), StyleSheetObject::kLoadNone);
    EXPECT_TRUE(f.movie.movie->GetLoadQueue().IsEmpty());
    EXPECT_TRUE(HeardEvents().empty());
}

INSTANTIATE_TEST_SUITE_P(Tasks, AS2StyleSheetLoad, ::testing::Bool());

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
