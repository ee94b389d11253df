// Writes the corpus movie e4x_bytecode.swf into a folder: a script assembled by hand with the E4X
// instructions no compiler of the corpus writes (descendants, attribute names, filters with a
// with-scope, delete and in on nodes and lists, names in a namespace, assignment through list
// items). Its trace lines are tests/movies/e4x_bytecode/expected.txt. Usage: make_e4x_movie FOLDER.
#include <cstdio>
#include <string>
#include <vector>

#include "corpus/CorpusFile.h"
#include "support/writer/AbcBuilder.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv::Test;

namespace {

std::vector<uint8_t> BuildProgram() {
    AbcBuilder b;
    const uint32_t pub = b.PackageNamespace("");
    const uint32_t open = b.NamespaceSet({pub});
    const uint32_t traceName = b.QName("", "trace"), xmlName = b.QName("", "XML");
    const uint32_t xmlListName = b.QName("", "XMLList");
    const uint32_t toXMLString = b.Multiname("toXMLString", open), length = b.Multiname("length", open);
    const uint32_t item = b.Multiname("item", open), sub = b.Multiname("sub", open);
    const uint32_t id = b.MultinameA("id", open), attrA = b.MultinameA("a", open);
    const uint32_t attrB = b.MultinameA("b", open), attrK = b.MultinameA("k", open);
    const uint32_t anyAttr = b.MultinameA("*", open);
    const uint32_t indexName = b.MultinameL(open);
    const uint32_t pItem = b.QName(b.Namespace(kAbcNsNamespace, "urn:p"), "item");

    AbcMethod main = b.Method();
    AbcCode& c = main.Code();
    c.GetLocal0().PushScope();
    // XML.prettyPrinting = false; register 1: the tree.
    c.GetLex(xmlName).PushFalse().SetProperty(b.QName("", "prettyPrinting"));
    c.FindPropStrict(xmlName)
        .PushString("<r a='1'><item id='1'>one</item><item id='2'>two<sub k='s'>s</sub></item>"
                    "<p:item xmlns:p='urn:p' id='3'/></r>")
        .ConstructProp(xmlName, 1)
        .SetLocal(1);
    auto traceTop = [&] { c.CallPropVoid(traceName, 1); };

    // trace(x..sub.toXMLString()); trace(x..@id.length()); trace(x..@*.length())
    c.FindPropStrict(traceName).GetLocal(1).GetDescendants(sub).CallProperty(toXMLString, 0);
    traceTop();
    c.FindPropStrict(traceName).GetLocal(1).GetDescendants(id).CallProperty(length, 0);
    traceTop();
    c.FindPropStrict(traceName).GetLocal(1).GetDescendants(anyAttr).CallProperty(length, 0);
    traceTop();
    // trace(x.@a); x.@b = "2"; trace(x.@b.toXMLString()); trace(x.item.@id.toXMLString())
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(attrA);
    traceTop();
    c.GetLocal(1).PushString("2").SetProperty(attrB);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(attrB).CallProperty(toXMLString, 0);
    traceTop();
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(item).GetProperty(id).CallProperty(toXMLString, 0);
    traceTop();

    // trace(x.item.(@id == "2").sub.@k); trace(x..sub.(@k == "s").length())
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(item).AttributeFilter(id, "2", xmlListName, indexName,
                                                                              2);
    c.GetProperty(sub).GetProperty(attrK);
    traceTop();
    c.FindPropStrict(traceName).GetLocal(1).GetDescendants(sub).AttributeFilter(attrK, "s", xmlListName,
                                                                                indexName, 2);
    c.CallProperty(length, 0);
    traceTop();

    // in: "item" in x, "@b" in x, 1 in x.item, 2 in x.item
    for (const char* name : {"item", "@b"}) {
        c.FindPropStrict(traceName).PushString(name).GetLocal(1).In();
        traceTop();
    }
    for (int index : {1, 2}) {
        c.FindPropStrict(traceName).PushByte(int8_t(index)).GetLocal(1).GetProperty(item).In();
        traceTop();
    }
    // trace(x.p::item.@id)
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(pItem).GetProperty(id);
    traceTop();

    // x.item[1].@id = "9"; trace(x.item.@id.toXMLString())
    c.GetLocal(1).GetProperty(item).PushByte(1).GetProperty(indexName).PushString("9").SetProperty(id);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(item).GetProperty(id).CallProperty(toXMLString, 0);
    traceTop();
    // x.item[2] = "three": past the end of the list, a new item after the last one it holds.
    c.GetLocal(1).GetProperty(item).PushByte(2).PushString("three").SetProperty(indexName);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(item).CallProperty(length, 0);
    traceTop();
    // trace(delete x.item[0]); trace(x.item.length()); trace(delete x.@a); trace(x.toXMLString())
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(item).PushByte(0).DeleteProperty(indexName);
    traceTop();
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(item).CallProperty(length, 0);
    traceTop();
    c.FindPropStrict(traceName).GetLocal(1).DeleteProperty(attrA);
    traceTop();
    c.FindPropStrict(traceName).GetLocal(1).CallProperty(toXMLString, 0);
    traceTop();
    c.ReturnVoid();
    b.Script(main);
    return b.Finish();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_e4x_movie FOLDER\n");
        return 2;
    }
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DoABC(0, "", BuildProgram());
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    const std::string path = std::string(argv[1]) + "/e4x_bytecode.swf";
    if (!WriteCorpusFile(path, BuildMovieFile(options, tags))) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
