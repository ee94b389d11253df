// E4X on a real machine over a generated level document of 1 MB and 4 MB (rooms of enemies and
// items, each element with attributes and text): parse it with the XML constructor, read every
// enemy through descendants, keep the bosses as a filter does (one attribute read and compare per
// element), and write the whole document back with toXMLString. Each step should grow linearly.
#include <benchmark/benchmark.h>

#include <string>

#include "as3/classes/xml/XML.h"
#include "as3/classes/xml/XMLList.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/value/AS3ValueCompare.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASStringPool.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Runs E4X operations on a complete script machine and times them over a generated document.
// BenchMachine owns the collector, string pool, string manager and VM, and reaches script classes
// and methods by name, as a script would. Each benchmark builds its own machine, gets its text
// from LevelDocument and, apart from the parse benchmark, parses it once before timing starts. The
// machine is declared before the script values in each benchmark, so it is destroyed after they
// have let go of their objects.
struct BenchMachine {
    Ptr<GCCollector> collector = AdoptRef(new GCCollector());
    Ptr<RIr::ASStringPool> pool = AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()));
    StringManager strings{pool.Get()};
    VM* vm = new VM(strings, *collector);
    // The VM goes first, then a collection runs while the collector, pool and strings still exist;
    // the members follow in reverse order of declaration.
    ~BenchMachine() {
        delete vm;
        collector->Collect(2, false, nullptr);
    }

    AS3Value Str(const std::string& text) { return AS3Value(strings.CreateFromChars(text.data(), text.size())); }
    Multiname Name(const char* name, bool attribute = false) {
        Multiname mn = Multiname::FromValue(vm->GetPublicNamespace(), Str(name));
        // Setting the attribute bit makes the name mean @type rather than a child element called
        // type.
        if (attribute)
            mn.SetKindWord(mn.GetKindWord() | Multiname::kAttributeBit);
        return mn;
    }
    // Looks the method up on self and calls it with self as the receiver. If the name isn't found
    // or can't be read, nothing is called and out keeps its default value.
    AS3Value Call(const AS3Value& self, const char* name, uint32_t argc = 0, AS3Value* argv = nullptr) {
        PropRef ref;
        vm->FindPropertyBinding(self, Name(name), AS3Object::kModeCall, ref);
        AS3Value fn, out;
        if (ref.IsFound() && ref.GetValue(*vm, fn, true))
            vm->CallFunction(fn, self, out, argc, argv);
        return out;
    }
    // Does what new XML(text) does in script: finds the class through its traits and runs its
    // constructor with the text as the one argument.
    AS3Value Parse(const std::string& text) {
        ClassTraits* ct = vm->GetClassTraits(Name("XML"), vm->GetSystemDomain());
        AS3Value klass(static_cast<GCObject*>(ct->GetInstanceTraits()->GetConstructor())), out, arg = Str(text);
        static_cast<AS3Object*>(klass.AsObject())->Construct(out, 1, &arg);
        return out;
    }
};

// About megabytes MB of rooms; one enemy in eight is a boss.
std::string LevelDocument(int megabytes) {
    const size_t target = size_t(megabytes) << 20;
    std::string text = "<level name=\"bench\" version=\"3\">";
    int enemy = 0;
    // The size is tested only before a room is added, so the text passes the target by at most one
    // room, plus the closing tag. For 1 MB the target is 1,048,576 bytes.
    for (int room = 0; text.size() < target; ++room) {
        text += "<room id=\"r" + std::to_string(room) + "\" width=\"640\" height=\"480\"><enemies>";
        // enemy counts on across rooms, and with eight per room each room gets exactly one boss:
        // enemies 3, 11, 19 and so on. Enemy 100 gets x = 700 % 640 = 60, y = 1300 % 480 = 340 and
        // hp = 10 + 10 = 20.
        for (int i = 0; i < 8; ++i, ++enemy) {
            text += "<enemy type=\"";
            text += enemy % 8 == 3 ? "boss" : "grunt";
            text += "\" x=\"" + std::to_string(enemy * 7 % 640) + "\" y=\"" + std::to_string(enemy * 13 % 480) +
                    "\"><name>foe " + std::to_string(enemy) + "</name><hp>" + std::to_string(10 + enemy % 90) +
                    "</hp></enemy>";
        }
        text += "</enemies><items><item kind=\"coin\" value=\"5\"/><item kind=\"key\">gold</item></items></room>";
    }
    return text + "</level>";
}

void BM_XmlParse(benchmark::State& state) {
    BenchMachine m;
    m.vm->GetXmlClassSettings().prettyPrinting = false;
    const std::string text = LevelDocument(int(state.range(0)));
    for (auto _ : state) {
        AS3Value doc = m.Parse(text);
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        // The old tree is dropped and collected off the clock; otherwise documents would pile up
        // and later parses could pay for earlier ones.
        doc = AS3Value();
        m.collector->Collect(2, false, nullptr);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_XmlDescendants(benchmark::State& state) {
    BenchMachine m;
    AS3Value doc = m.Parse(LevelDocument(int(state.range(0))));
    AS3Value name = m.Str("enemy");
    size_t found = 0;
    for (auto _ : state) {
        AS3Value list = m.Call(doc, "descendants", 1, &name);
        found = XMLList::FromValue(list)->GetLength();
    }
    state.counters["enemies"] = double(found);
}

void BM_XmlFilterByAttribute(benchmark::State& state) {
    BenchMachine m;
    AS3Value doc = m.Parse(LevelDocument(int(state.range(0))));
    AS3Value name = m.Str("enemy");
    AS3Value enemies = m.Call(doc, "descendants", 1, &name);
    // A plain pointer: enemies must stay in scope, as it keeps the list alive.
    XMLList* all = XMLList::FromValue(enemies);
    const Multiname type = m.Name("type", true);
    const RIr::ASString boss = m.strings.CreateFromCString("boss");
    size_t kept = 0;
    for (auto _ : state) {
        // What a compiled level.enemy.(@type == "boss") does for each item.
        XMLList* bosses = all->CreateSameTarget();
        for (size_t i = 0; i < all->GetLength(); ++i) {
            AS3Value value;
            // Reads @type of this item; value is new for each item, so nothing carries over from
            // the previous one.
            all->GetItem(i)->GetProperty(type, value);
            bool ok = false, equal = false;
            AbstractEquals(ok, equal, value, AS3Value(boss));
            if (equal)
                bosses->Append(all->GetItem(i));
        }
        // The length must be read before drop goes out of scope and releases the list. With one
        // boss per room it comes to an eighth of the enemies.
        kept = bosses->GetLength();
        AS3Value drop;
        // Hands the creation reference to drop without adding another, so the list is released at
        // the end of each iteration.
        drop.SetObjectNoAddRef(bosses);
    }
    state.counters["bosses"] = double(kept);
}

void BM_XmlWrite(benchmark::State& state) {
    BenchMachine m;
    AS3Value doc = m.Parse(LevelDocument(int(state.range(0))));
    size_t length = 0;
    for (auto _ : state) {
        AS3Value text = m.Call(doc, "toXMLString");
        RIr::ASString out = m.strings.GetEmptyString();
        text.ToString(out);
        length = out.GetSize();
    }
    // The rate counts the bytes written in the last iteration, not the size of the input text.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}

} // namespace

// The argument is the document size in megabytes, so a step that grows linearly takes about four
// times as long at 4 as at 1.
BENCHMARK(BM_XmlParse)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlDescendants)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlFilterByAttribute)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlWrite)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
