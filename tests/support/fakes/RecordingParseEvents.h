// An XML::ParseEvents sink that writes each event as one line of text, with the locator's
// position at the time of the event. Consecutive DefaultText pieces are joined: how expat cuts
// markup into pieces is its own business. Optionally joins Characters pieces too.
#pragma once

#include <string>
#include <vector>

#include "rir/script/XMLParseEvents.h"

namespace Rediduduv {
namespace Test {

// Turns the parser's callbacks into a flat list of strings that a test can compare with an
// expected list. Nearly every callback formats one line and hands it to Add, which appends to
// events and positions together, so index i in one belongs to index i in the other. Text pieces
// may instead be merged into the last line, which adds to neither list. SetLocator supplies the
// position source; events before it are recorded at 0,0,0.
class RecordingParseEvents : public RIr::XML::ParseEvents {
public:
    using TextView = RIr::XML::TextView;

    struct Position {
        int32_t line;
        int32_t column;
        int64_t byteIndex;
        bool operator==(const Position&) const = default;
    };

    explicit RecordingParseEvents(bool joinCharacters = false) : joinCharacters_(joinCharacters) {}

    void StartDocument() override { Add("StartDocument"); }
    void EndDocument() override { Add("EndDocument"); }
    void StartElement(const TextView& prefix, const TextView& localName,
                      const RIr::XML::AttributeList& attributes) override {
        // Two attributes a=1 and b=2 on an element n with prefix p give "Start(p,n){a=1;b=2}";
        // without attributes the braces stay empty.
        std::string line = "Start(" + Text(prefix) + "," + Text(localName) + "){";
        for (uint64_t i = 0; i < attributes.count; ++i)
            line += (i ? ";" : "") + Text(attributes.items[i].name) + "=" + Text(attributes.items[i].value);
        Add(line + "}");
    }
    void EndElement(const TextView& prefix, const TextView& localName) override {
        Add("End(" + Text(prefix) + "," + Text(localName) + ")");
    }
    void PrefixMapping(const TextView& prefix, const TextView& uri) override {
        Add("Map(" + Text(prefix) + "=" + Text(uri) + ")");
    }
    void Characters(const TextView& text) override {
        // Only the last event is looked at, so any other event in between starts a new Chars line.
        // The rfind from position 0 is a plain prefix test.
        if (joinCharacters_ && !events.empty() && events.back().rfind("Chars(", 0) == 0) {
            // Inserts before the closing parenthesis: "Chars(ab)" and "c" become "Chars(abc)". No
            // position is added, so the line keeps the position of its first piece.
            events.back().insert(events.back().size() - 1, Text(text));
            return;
        }
        Add("Chars(" + Text(text) + ")");
    }
    void DefaultText(const TextView& text) override {
        if (!events.empty() && events.back().rfind("Default(", 0) == 0) {
            events.back().insert(events.back().size() - 1, Text(text));
            return;
        }
        Add("Default(" + Text(text) + ")");
    }
    void SetLocator(const RIr::XML::ParseLocator* l) override {
        // Set before Add, so the Locator event itself already carries the locator's position. The
        // pointer must not be null, as the next line copies what it points to.
        locator = l;
        locatorAtSet = *l;
        Add("Locator");
    }
    void Comment(const TextView& text) override { Add("Comment(" + Text(text) + ")"); }
    void Error(const TextView& message) override { Add("Error(" + Text(message) + ")"); }
    void FatalError(const TextView& message) override {
        // Copies the declaration fields while the callback is running, so a test can read them
        // afterwards without going through the locator.
        KeepDeclaration();
        Add("Fatal(" + Text(message) + ")");
    }
    void Warning(const TextView& message) override { Add("Warning(" + Text(message) + ")"); }

    static std::string Text(const TextView& view) {
        // A view of length 0 never has its data pointer read.
        return view.length ? std::string(view.data, size_t(view.length)) : std::string();
    }

    std::vector<std::string> events;
    std::vector<Position> positions; // one per event
    const RIr::XML::ParseLocator* locator = nullptr;
    RIr::XML::ParseLocator locatorAtSet;
    // The declaration as the locator held it at the last FatalError.
    std::string version, encoding;
    // Keeps this starting value until a FatalError arrives with a locator set.
    int32_t standalone = -2;

private:
    void KeepDeclaration() {
        if (!locator)
            return;
        version = Text(locator->version);
        encoding = Text(locator->encoding);
        standalone = locator->standalone;
    }
    void Add(std::string line) {
        events.push_back(std::move(line));
        positions.push_back(locator ? Position{locator->line, locator->column, locator->byteIndex}
                                    : Position{0, 0, 0});
    }

    bool joinCharacters_;
};

} // namespace Test
} // namespace Rediduduv
