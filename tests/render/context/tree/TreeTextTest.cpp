// Text nodes: the layout is rebuilt from the document view once per capture when marked, carried
// to the render side through the snapshot, and gives the node its bounds; static text sets its
// layout directly.
#include <gtest/gtest.h>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeText.h"
#include "support/fakes/FakeFont.h"
#include "support/fakes/TestFontManager.h"
#include "support/render/RecordingRenderNotifier.h"
#include "text/engine/TextAllocator.h"
#include "text/layout/DocView.h"
#include "text/layout/DocumentListener.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using Rediduduv::Test::RecordingRenderNotifier;

namespace {

struct TreeTextFixture : ::testing::Test {
    TreeTextFixture() {
        font = AdoptRef<RIr::Font>(new Rediduduv::Test::BoxFont());
        manager = AdoptRef(new Rediduduv::Test::TestFontManager());
        manager->AddFont("Box", font.Get());
        view = AdoptRef(new DocView(nullptr, manager.Get(), nullptr));
        TextFormat tf;
        tf.SetFontList("Box", -1);
        tf.SetFontSize(12.0f);
        view->GetDocument()->SetDefaultTextFormat(tf);
        view->SetViewRect(RectF(0, 0, 1080, 1080), DocView::kViewRectStore);
        view->SetText(u"ab\ncd", -1);
        text = TreeText::Create(&context);
        root->AddChild(text);
    }
    ~TreeTextFixture() override {
        text->Release();
        handle->Release();
        root->Release();
    }

    // Captures and shows the capture on the test thread.
    void CaptureAndShow() {
        context.Capture();
        handle->NextCapture(&notify);
    }

    RecordingRenderNotifier notify{nullptr, true};
    Context context{nullptr};
    TreeRoot* root = context.CreateRootNode();
    DisplayHandle* handle = DisplayHandle::Create(root);
    Ptr<RIr::Font> font;
    Ptr<Rediduduv::Test::TestFontManager> manager;
    Ptr<DocView> view;
    TreeText* text = nullptr;
};

} // namespace

TEST_F(TreeTextFixture, LayoutIsRebuiltOncePerCaptureAndReachesTheRenderSide) {
    text->SetDocView(view.Get());
    text->NotifyLayoutChanged();
    text->NotifyLayoutChanged();
    CaptureAndShow();
    const TreeTextData* data = text->GetReadOnlyData();
    ASSERT_NE(data->GetLayout(), nullptr);
    TextLayout* first = data->GetLayout();
    EXPECT_FALSE(data->textFlags & TreeTextData::kRebuildLayout);
    EXPECT_FLOAT_EQ(data->bounds.x2, 1080.0f);
    EXPECT_FLOAT_EQ(data->parentBounds.y2, 1080.0f);
    const TreeTextData* shown = text->GetRenderData();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetLayout(), first);
    EXPECT_GT(first->GetRecordsLength(), 0u);

    // Unmarked, the next capture keeps the layout.
    CaptureAndShow();
    EXPECT_EQ(text->GetReadOnlyData()->GetLayout(), first);

    // A selection change marks the node; the new layout has the selection, without a format.
    uint16_t formats = view->GetFormatCount();
    view->SetSelection(0, 2);
    text->NotifyLayoutChanged();
    CaptureAndShow();
    TextLayout* second = text->GetReadOnlyData()->GetLayout();
    ASSERT_NE(second, first);
    EXPECT_EQ(view->GetFormatCount(), formats);
    bool selection = false;
    TextRecord r;
    for (ptrdiff_t at = 0; at >= 0;) {
        at = second->ReadRecord(size_t(at), &r);
        if (at >= 0 && r.kind == kTextRecordSelection)
            selection = true;
    }
    EXPECT_TRUE(selection);
    EXPECT_EQ(text->GetRenderData()->GetLayout(), second);
}

TEST_F(TreeTextFixture, ViewChangesMoveTheBounds) {
    text->SetDocView(view.Get());
    text->NotifyLayoutChanged();
    CaptureAndShow();
    view->SetViewRect(RectF(0, 0, 500, 300), DocView::kViewRectStore);
    text->NotifyLayoutChanged();
    CaptureAndShow();
    EXPECT_FLOAT_EQ(text->GetReadOnlyData()->bounds.x2, 500.0f);
    EXPECT_FLOAT_EQ(text->GetReadOnlyData()->bounds.y2, 300.0f);
}

TEST_F(TreeTextFixture, StaticTextSetsItsLayoutAndFiltersComeFromTheView) {
    TextLayout::Builder builder;
    builder.bounds = RectF(0, 0, 100, 50);
    builder.AddGlyph(1, 10.0f, false, false, false);
    ASSERT_TRUE(text->SetLayout(builder));
    CaptureAndShow();
    EXPECT_FLOAT_EQ(text->GetReadOnlyData()->bounds.x2, 100.0f);
    EXPECT_EQ(text->GetReadOnlyData()->GetLayout()->GetRecordsLength(), 8u);

    text->SetDocView(view.Get());
    view->GetTextFilter().blurX = 40.0f;
    TextRenderFilterDesc filters[2];
    ASSERT_EQ(text->GetTextFilters(filters, 2), 1u);
    EXPECT_FLOAT_EQ(filters[0].blurX, 2.0f);
}

namespace {

// Marks its node whenever the view reformats, as a text field does.
class MarkingListener : public DocumentListener {
public:
    explicit MarkingListener(TreeText* node) : DocumentListener(kViewChangedNotifications), node_(node) {}
    void OnViewChanged(DocView*) override {
        ++changes;
        node_->NotifyLayoutChanged();
    }
    int changes = 0;

private:
    TreeText* node_;
};

// The visible glyphs a layout draws.
uint32_t VisibleGlyphs(const TextLayout* layout) {
    uint32_t glyphs = 0;
    TextRecord r;
    for (ptrdiff_t at = 0; layout && at >= 0;) {
        at = layout->ReadRecord(size_t(at), &r);
        if (at >= 0 && r.kind == kTextRecordGlyph && !(r.glyph.flags & TextGlyphRecord::kInvisible))
            ++glyphs;
    }
    return glyphs;
}

} // namespace

// A reformat inside the capture marks the node again: the node must stay able to take later
// changes (it used to stay listed in the captured snapshot and never update again).
TEST_F(TreeTextFixture, ChangesAfterAReformatDuringCaptureStillReachTheLayout) {
    auto listener = AdoptRef(new MarkingListener(text));
    view->SetListener(listener.Get());
    text->SetDocView(view.Get());
    text->NotifyLayoutChanged();
    CaptureAndShow();
    ASSERT_GT(listener->changes, 0);
    EXPECT_FALSE(text->IsOnPropagateList());
    TextLayout* first = text->GetReadOnlyData()->GetLayout();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(VisibleGlyphs(first), 4u);

    for (int frame = 0; frame < 3; ++frame) {
        std::u16string next = frame == 1 ? u"abcdefg" : u"xy";
        view->SetText(next.c_str(), -1);
        text->NotifyLayoutChanged();
        EXPECT_TRUE(context.HasChanges());
        CaptureAndShow();
        EXPECT_FALSE(text->IsOnPropagateList());
        TextLayout* shown = text->GetRenderData()->GetLayout();
        EXPECT_NE(shown, first) << "frame " << frame;
        EXPECT_EQ(VisibleGlyphs(shown), uint32_t(next.size())) << "frame " << frame;
        first = shown;
    }
    // Released while marked: nothing of it is left on a list of a freed snapshot.
    text->NotifyLayoutChanged();
    view->SetListener(nullptr);
}
