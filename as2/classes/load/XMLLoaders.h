// The two loaders of XML.load: XMLFileLoader parses what arrives into the object's document and
// calls onLoad (the prototype's onData left in place); XMLTextLoader hands the text to the
// object's own onData. Both read the file on a task-manager thread and complete on the movie's.
#pragma once

#include <cstdint>

#include "as2/root/LoadRequests.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv {
namespace RIr {
namespace XML {
class SupportBase;
}
} // namespace RIr

namespace AS2 {

class XMLObject;

class XMLFileLoader final : public XMLLoader {
public:
    // support: the movie's XML support state (counted; null parses nothing).
    XMLFileLoader(RIr::XML::SupportBase* support, bool ignoreWhite);
    ~XMLFileLoader() override;

    void Load(const String& url, RIr::FileOpenerBase* opener) override;
    // The document replaces the object's; "loaded", the byte counts and onLoad follow. The movie's
    // document manager is taken (counted) for the parse here, on the movie's thread.
    void Complete(Environment* env, Object* xml) override;

private:
    Ptr<RIr::XML::SupportBase> support_;
    uint8_t* bytes_ = nullptr;
    int32_t count_ = 0;
    bool ignoreWhite_;
};

class XMLTextLoader final : public XMLLoader {
public:
    ~XMLTextLoader() override;
    void Load(const String& url, RIr::FileOpenerBase* opener) override;
    // onData with the text, or undefined when nothing was read.
    void Complete(Environment* env, Object* xml) override;

private:
    uint8_t* bytes_ = nullptr;
    int32_t count_ = 0;
};

// "loaded" = success, then onLoad(success).
void XMLOnLoaded(Environment* env, XMLObject* xml, bool success);

} // namespace AS2
} // namespace Rediduduv
