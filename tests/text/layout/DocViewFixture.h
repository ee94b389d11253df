// The document-view fixture of the layout tests: a view over the box font (12 points: 120 twips
// a character, lines 240 twips high with the baseline at 187), a recording log and listener,
// and helpers that read the lines back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "tests/support/fakes/FakeFont.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/fakes/TestFontManager.h"
#include "text/engine/TextAllocator.h"
#include "text/layout/DocView.h"

namespace Rediduduv {
namespace Test {

// 12 points in the box font.
inline constexpr int32_t kBoxAdvance = 120;
inline constexpr int32_t kBoxHeight = 240;    // round(187.5 + 52.5)
inline constexpr int32_t kBoxBaseline = 187;  // truncated ascent
inline constexpr int32_t kBoxEndAdvance = 60; // half a space for the newline and the end

class RecordingListener : public DocumentListener {
public:
    explicit RecordingListener(uint32_t flags = 0) : DocumentListener(flags) {}
    void OnHScrollChanged(DocView*, uint32_t v) override { hscroll.push_back(v); }
    void OnVScrollChanged(DocView*, uint32_t v) override { vscroll.push_back(v); }
    void OnMaxScrollChanged(DocView*) override { ++maxChanged; }
    void OnViewChanged(DocView*) override { ++viewChanged; }
    const char* GetNameForMessages() const override { return "field1"; }
    std::vector<uint32_t> hscroll;
    std::vector<uint32_t> vscroll;
    int maxChanged = 0;
    int viewChanged = 0;
};

class TestEditorKit : public EditorKitInterface {
public:
    bool IsReadOnly() const override { return readOnly; }
    const TextComposition* GetComposition() const override {
        return composition.length ? &composition : nullptr;
    }
    bool readOnly = false;
    TextComposition composition;
};

struct LineInfo {
    uint32_t textPos;
    uint32_t chars;
    int32_t x;
    int32_t y;
    int32_t width;
    std::u16string glyphs; // glyph indices as characters (0xFFFF none)
    std::vector<int32_t> advances;
};

class DocViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        box = AdoptRef(new BoxFont());
        manager = AdoptRef(new TestFontManager());
        manager->AddFont("Box", box.Get());
        allocator = AdoptRef(new TextAllocator());
        log = AdoptRef(new RecordingLog());
        view = AdoptRef(new DocView(allocator.Get(), manager.Get(), log.Get()));
        TextFormat tf;
        tf.SetFontList("Box", -1);
        tf.SetFontSize(12.0f);
        tf.SetColor(0x000000);
        tf.SetAlpha(0xFF);
        view->GetDocument()->SetDefaultTextFormat(tf);
        SetVisible(2000, 1000);
    }

    // The visible area becomes width x height twips at (40, 40).
    void SetVisible(float width, float height) {
        view->SetViewRect(Render::RectF(0, 0, width + 80, height + 80), DocView::kViewRectStore);
        view->RequestReformat(DocView::kRequestAll);
    }

    void SetParagraph(const ParagraphFormat& pf) {
        view->SetParagraphFormat(pf, 0, view->GetDocument()->GetLength() + 1);
    }

    std::vector<LineInfo> Lines() {
        view->ReformatIfNeeded();
        std::vector<LineInfo> out;
        const LineBuffer& lines = view->GetLineBuffer();
        for (size_t i = 0; i < lines.GetCount(); ++i) {
            const LineBuffer::Line* line = lines[i];
            LineInfo info{line->GetTextPos(),
                          line->GetCharCount(),
                          line->GetX(),
                          line->GetY(),
                          line->GetWidth(),
                          {},
                          {}};
            for (uint32_t g = 0; g < line->GetGlyphCount(); ++g) {
                info.glyphs.push_back(char16_t(line->GetGlyphs()[g].index));
                info.advances.push_back(line->GetGlyphs()[g].GetAdvance());
            }
            out.push_back(info);
        }
        return out;
    }

    // Line i after any pending format (null past the last line).
    const LineBuffer::Line* LineAt(size_t i) {
        view->ReformatIfNeeded();
        return view->GetLineBuffer().GetLine(i);
    }

    // The text each line stands for.
    std::vector<std::u16string> LineTexts() {
        std::u16string text;
        view->GetDocument()->GetText(text);
        std::vector<std::u16string> out;
        for (const LineInfo& l : Lines())
            out.push_back(text.substr(l.textPos, l.chars));
        return out;
    }

    Ptr<BoxFont> box;
    Ptr<TestFontManager> manager;
    Ptr<TextAllocator> allocator;
    Ptr<RecordingLog> log;
    Ptr<DocView> view;
};

} // namespace Test
} // namespace Rediduduv
