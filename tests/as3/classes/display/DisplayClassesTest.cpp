// The declared display classes: their chain of parents, and a class the library already has
// (the event classes' EventDispatcher) is kept rather than declared twice.
#include <gtest/gtest.h>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Loads the display classes into the fixture's machine, then looks up their traits in the system
// domain and checks which parent each one was given. Find sees only what has been declared there,
// so LoadDisplayClasses has to run before the lookups of display classes. Parents are compared by
// name along the chain, and by pointer where it matters which EventDispatcher was used. The last
// test puts its own class under that name first, so the load meets a name already taken.
class DisplayClassesTest : public Test::VMFixture {
protected:
    ClassTraits* Find(const char* package, const char* name) {
        GCPtr<Namespace> ns;
        ns.Adopt(vm->MakeInternedNamespace(0, Str(package)));
        return vm->GetSystemDomain()->FindClassTraitsByName(Str(name).GetEntry(), ns.Get());
    }
};

// Takes the name and package of the library's dispatcher but has only the size of a plain Instance
// and the Object class type as its parent, so its traits can be told from the library's by
// pointer.
const NativeTypeDesc kOwnDispatcherType = {NativeTypeDesc::kFlagPresent,
                                           uint16_t(sizeof(Instance)),
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           "EventDispatcher",
                                           "flash.events",
                                           &kObjectClassType,
                                           kToplevelNoInterfaces};
const NativeClassDesc kOwnDispatcherDesc = {
    &kOwnDispatcherType, MakeNativeClass, nullptr, nullptr, nullptr, nullptr};

TEST_F(DisplayClassesTest, TheChainFromEventDispatcherToMovieClipAndStage) {
    ASSERT_TRUE(LoadDisplayClasses(*vm));
    // Each row names a direct parent only. The rows link up, so MovieClip is followed through
    // Sprite, DisplayObjectContainer, InteractiveObject, DisplayObject and EventDispatcher to
    // Object.
    const struct {
        const char* package;
        const char* name;
        const char* parent;
    } chain[] = {
        {"flash.display", "MovieClip", "Sprite"},
        {"flash.display", "Sprite", "DisplayObjectContainer"},
        {"flash.display", "Stage", "DisplayObjectContainer"},
        {"flash.display", "DisplayObjectContainer", "InteractiveObject"},
        {"flash.display", "InteractiveObject", "DisplayObject"},
        {"flash.display", "Shape", "DisplayObject"},
        {"flash.display", "DisplayObject", "EventDispatcher"},
        {"flash.display", "LoaderInfo", "EventDispatcher"},
        {"flash.text", "TextField", "InteractiveObject"},
        {"flash.events", "EventDispatcher", "Object"},
    };
    for (const auto& c : chain) {
        ClassTraits* traits = Find(c.package, c.name);
        ASSERT_NE(traits, nullptr) << c.name;
        Traits* parent = traits->GetInstanceTraits()->GetParent();
        ASSERT_NE(parent, nullptr) << c.name;
        EXPECT_STREQ(parent->GetName().ToCStr(), c.parent) << c.name;
    }
}

TEST_F(DisplayClassesTest, DisplayInstancesAreTheEventClassesDispatchers) {
    ASSERT_TRUE(LoadDisplayClasses(*vm));
    ClassTraits* dispatcher = FindEventClass(*vm, "EventDispatcher");
    ASSERT_NE(dispatcher, nullptr);
    // Compares traits pointers, because a second class that was also called EventDispatcher would
    // pass a check by name.
    EXPECT_EQ(Find("flash.display", "DisplayObject")->GetInstanceTraits()->GetParent(),
              dispatcher->GetInstanceTraits());
    for (const char* name : {"MovieClip", "Shape", "Stage", "LoaderInfo"}) {
        AS3Value made;
        ASSERT_TRUE(Find("flash.display", name)->GetInstanceTraits()->MakeInstance(made)) << name;
        EventDispatcher* d = EventDispatcher::FromObject(made.AsObject());
        ASSERT_NE(d, nullptr) << name;
        // Made by script alone: no display object behind it.
        EXPECT_EQ(d->GetDisplayNode(), nullptr) << name;
    }
}

TEST_F(DisplayClassesTest, AClassTheMachineAlreadyHasIsKept) {
    // Has to come before LoadDisplayClasses: loaded afterwards, it would not be there for the load
    // to find and keep.
    ClassTraits* own = Load(kOwnDispatcherDesc);
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(LoadDisplayClasses(*vm));
    EXPECT_EQ(Find("flash.events", "EventDispatcher"), own);
    // Keeping the class is not enough: DisplayObject must also derive from it, not from a second
    // dispatcher.
    EXPECT_EQ(Find("flash.display", "DisplayObject")->GetInstanceTraits()->GetParent(),
              own->GetInstanceTraits());
}

} // namespace
