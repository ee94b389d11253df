// Proxy without overrides: every routed operation on a name the instance does not declare
// reaches the unoverridden native and raises its error; isAttribute only warns; the flash_proxy
// methods live in the machine's proxy namespace, which flash.utils.flash_proxy names.
#include <gtest/gtest.h>

#include "tests/as3/classes/toplevel/ToplevelFixture.h"
#include "as3/classes/toplevel/utils/Proxy.h"
#include "kernel/log/Log.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class ProxyTest : public Test::ToplevelFixture {
public:
    AS3Value New() {
        ClassTraits* ct = vm->GetClassTraits(Name("Proxy", Ns(0, "flash.utils")), vm->GetSystemDomain());
        EXPECT_TRUE(ct);
        AS3Value out;
        if (ct)
            static_cast<AS3Object*>(ct->GetInstanceTraits()->GetConstructor())->Construct(out, 0, nullptr);
        return out;
    }
    static Proxy* P(const AS3Value& v) { return Proxy::FromValue(v); }
};

TEST_F(ProxyTest, UnoverriddenOperationsRaiseTheirErrors) {
    AS3Value p = New();
    ASSERT_TRUE(P(p));
    EXPECT_EQ(P(p)->GetTraits()->GetTypeCode(), kTypeProxy);
    AS3Value out;
    EXPECT_FALSE(P(p)->GetProperty(Name("x"), out));
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kError);
    EXPECT_EQ(TakeError(), 2088);
    EXPECT_FALSE(P(p)->SetProperty(Name("x"), I(1)));
    EXPECT_EQ(TakeError(), 2089);
    AS3Value args[2] = {I(1), I(2)};
    EXPECT_FALSE(P(p)->CallProperty(Name("f"), out, 2, args));
    EXPECT_EQ(TakeError(), 2090);
    EXPECT_FALSE(P(p)->HasProperty(Name("x"), true));
    EXPECT_EQ(TakeError(), 2091);
    EXPECT_FALSE(P(p)->DeleteProperty(Name("x")));
    EXPECT_EQ(TakeError(), 2092);
    EXPECT_EQ(P(p)->GetNextPropertyIndex(0), 0u);
    EXPECT_EQ(TakeError(), 2105);
    P(p)->GetNextPropertyName(out, 1);
    EXPECT_EQ(TakeError(), 2106);
    P(p)->GetNextPropertyValue(out, 1);
    EXPECT_EQ(TakeError(), 2107);
    // Without the XML classes the `..` operator is a verify error; with them, getDescendants's.
    const bool xml = vm->FindClassByName("XMLList", 7, nullptr) != nullptr;
    EXPECT_FALSE(P(p)->GetDescendants(Name("x"), out));
    EXPECT_EQ(TakeError(), xml ? 2093 : 1001);
    // An own-property test asks no method: a proxy has no own dynamic names.
    EXPECT_FALSE(P(p)->HasProperty(Name("x"), false));
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ProxyTest, DeclaredMembersAnswerFirst) {
    // The flash_proxy names are declared on Proxy's traits: reading one gives its method, not a
    // getProperty call.
    AS3Value p = New();
    AS3Value out;
    EXPECT_TRUE(P(p)->GetProperty(Name("getProperty", vm->GetStandardNamespace(VM::kNsProxy)), out));
    EXPECT_EQ(TakeError(), 0);
    EXPECT_FALSE(out.IsNullOrUndefined());
    // A declared member cannot be deleted and asks no deleteProperty.
    EXPECT_FALSE(P(p)->DeleteProperty(Name("getProperty", vm->GetStandardNamespace(VM::kNsProxy))));
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ProxyTest, IsAttributeWarnsAndTheNamespaceConstantNamesTheMethods) {
    AS3Value p = New();
    AS3Value ns = Get(vm->GetGlobalValue(), "flash_proxy", Ns(0, "flash.utils"));
    ASSERT_EQ(ns.GetKind(), AS3Value::kNamespace);
    EXPECT_EQ(ns.AsObject(), vm->GetStandardNamespace(VM::kNsProxy));
    Rediduduv::Test::RecordingLog log;
    SetGlobalLog(&log);
    AS3Value r = Call(p, "isAttribute", {S("a")}, vm->GetStandardNamespace(VM::kNsProxy));
    SetGlobalLog(nullptr);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_TRUE(r.IsUndefined());
    auto messages = log.GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The method instance::Proxy::flash_proxyisAttribute() is not implemented\n");
    EXPECT_EQ(messages[0].type, kLogTypeScriptWarning);
    // Called directly, the natives raise too.
    Call(p, "nextName", {I(1)}, vm->GetStandardNamespace(VM::kNsProxy));
    EXPECT_EQ(TakeError(), 2106);
}

} // namespace
