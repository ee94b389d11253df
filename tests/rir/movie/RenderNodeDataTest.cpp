// The node data the movie core builds its tree with (made through the render context), and the
// simple packed shape the focus and image rectangles use.
#include <gtest/gtest.h>

#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeShape.h"
#include "render/tess/ShapePathBuilder.h"
#include "support/render/FakeMeshProvider.h"
#include "support/render/RecordingRenderNotifier.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using Rediduduv::RIr::ComplexFill;
using Rediduduv::RIr::ShapeData;
using Rediduduv::RIr::ShapeFillStyle;
using Rediduduv::RIr::ShapeLineStyle;
using Rediduduv::RIr::ShapePathBuilder;
using Rediduduv::RIr::ShapePathCursor;

namespace {

// Members are destroyed in reverse order of declaration, so the context goes before the notifier
// it displays to.
struct NodeDataFixture : ::testing::Test {
    Rediduduv::Test::RecordingRenderNotifier notify;
    Context context{nullptr};

    // Takes a snapshot of the tree, then displays it through the notifier; the capture has to come
    // first, or the latest changes are not among what is displayed. Tests call it last, after
    // releasing their nodes, so the releases also pass through a capture before the context is
    // destroyed.
    void CaptureAndShow() {
        context.Capture();
        context.DisplayAllCaptures(&notify, 0);
    }
};

} // namespace

TEST_F(NodeDataFixture, NewNodesStartVisibleWithIdentityTransformsAndNoChildren) {
    TreeRoot* root = context.CreateRootNode();
    TreeContainer* container = context.CreateContainerNode();
    TreeShape* shape = context.CreateShapeNode();
    // Fatal on failure, because all three pointers are dereferenced below.
    ASSERT_TRUE(root && container && shape);

    const TreeRootData* rootData = root->GetReadOnlyData();
    EXPECT_EQ(rootData->kind, kNodeRoot);
    EXPECT_EQ(rootData->flags, kNodeVisible);
    // The default viewport is 1 by 1, not empty, while its buffer size, offset, scissor and flags
    // are all 0.
    EXPECT_EQ(rootData->viewport.Width, 1);
    EXPECT_EQ(rootData->viewport.Height, 1);
    EXPECT_EQ(rootData->viewport.BufferWidth, 0);
    EXPECT_EQ(rootData->viewport.Left, 0);
    EXPECT_EQ(rootData->viewport.ScissorHeight, 0);
    EXPECT_EQ(rootData->viewport.Flags, 0u);
    EXPECT_EQ(rootData->backgroundColor, 0u);

    const TreeContainerData* data = container->GetReadOnlyData();
    EXPECT_EQ(data->kind, kNodeContainer);
    EXPECT_EQ(data->flags, kNodeVisible);
    EXPECT_TRUE(data->matrix.IsIdentity());
    EXPECT_EQ(data->GetChildCount(), 0u);
    // With no children nothing is allocated: the list only turns into a block when the inline
    // slots run out.
    EXPECT_FALSE(data->children.IsBlock());
    EXPECT_EQ(data->bounds, RectF());

    const TreeShapeData* shapeData = shape->GetReadOnlyData();
    EXPECT_EQ(shapeData->kind, kNodeShape);
    EXPECT_EQ(shapeData->provider, nullptr);
    EXPECT_EQ(shapeData->morphRatio, 0.0f);

    // The nodes are held by raw pointers here, so the references that came from the create calls
    // are given back by hand.
    shape->Release();
    container->Release();
    root->Release();
    CaptureAndShow();
}

TEST_F(NodeDataFixture, ChildrenGoInlineThenIntoAnArrayAndCopiesShareIt) {
    TreeContainer* parent = context.CreateContainerNode();
    TreeContainer* kids[3];
    for (auto& k : kids)
        k = context.CreateContainerNode();
    // Two children fit in the inline slots, so IsBlock stays false at a count of 2; the third
    // moves the list into an array.
    parent->AddChild(kids[0]);
    parent->AddChild(kids[1]);
    EXPECT_FALSE(parent->GetReadOnlyData()->children.IsBlock());
    EXPECT_EQ(parent->GetChildCount(), 2u);
    parent->AddChild(kids[2]);
    EXPECT_TRUE(parent->GetReadOnlyData()->children.IsBlock());
    EXPECT_EQ(parent->GetChildCount(), 3u);

    // The snapshot copy shares the block: the copy's capacity word is 0.
    CaptureAndShow();
    // The clone belongs to the test, which deletes it below; the node keeps its own data.
    NodeData* copy = parent->GetReadOnlyData()->CloneForSnapshot(context.GetHeap());
    ASSERT_NE(copy, nullptr);
    auto* containerCopy = static_cast<TreeContainerData*>(copy);
    EXPECT_TRUE(containerCopy->children.IsBlock());
    EXPECT_EQ(containerCopy->children.GetCapacity(), 0u);
    // Index 2 is the child that forced the move to an array, so this reads through the shared
    // block and not through an inline slot.
    EXPECT_EQ(containerCopy->GetChild(2), kids[2]);
    delete copy; // the original still reads its children
    EXPECT_EQ(parent->GetChild(2), kids[2]);

    // The test's references to the children go first, then the parent's, and the final capture
    // handles them together.
    for (auto* k : kids)
        k->Release();
    parent->Release();
    CaptureAndShow();
}

TEST_F(NodeDataFixture, ShapeDataCopyHoldsExactlyOneMoreProviderReference) {
    // The provider is a local object, so every reference the shape data takes must be gone before
    // the test returns.
    Rediduduv::Test::FakeMeshProvider provider(RectF(0, 0, 10, 10));
    TreeShape* shape = context.CreateShapeNode();
    shape->SetShape(&provider);
    // A count of 1 with the shape attached is the baseline: the clone raises it to 2 and deleting
    // the clone brings it back to 1.
    EXPECT_EQ(provider.GetRefCount(), 1);
    NodeData* copy = shape->GetReadOnlyData()->CloneForSnapshot(context.GetHeap());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(provider.GetRefCount(), 2);
    delete copy;
    EXPECT_EQ(provider.GetRefCount(), 1);
    // Detaches the provider before the shape is released, so no node data still points at the
    // local when it goes out of scope.
    shape->SetShape(nullptr);
    shape->Release();
    CaptureAndShow();
}

// Having no styles and no paths does not make a builder empty: IsEmpty is false from the start,
// and a reader finds the end at once.
TEST(ShapePathBuilder, FreshBuilderHasNoStylesAndIsNotEmpty) {
    Ptr<ShapePathBuilder> shape = AdoptRef(new ShapePathBuilder);
    EXPECT_EQ(shape->GetFillStyleCount(), 0u);
    EXPECT_EQ(shape->GetLineStyleCount(), 0u);
    EXPECT_EQ(shape->GetPathStart(), 0u);
    EXPECT_FALSE(shape->IsEmpty());
    ShapePathCursor cursor;
    float point[2];
    uint32_t styles[3];
    EXPECT_EQ(shape->NextPath(&cursor, point, styles), ShapeData::kPathEnd);
}

TEST(ShapePathBuilder, FillStyleLookUpCopiesColourAndSwapsTheComplexFill) {
    Ptr<ShapePathBuilder> shape = AdoptRef(new ShapePathBuilder);
    Ptr<ComplexFill> gradient = AdoptRef(new ComplexFill);
    // Style numbers start at 1 and are handed out in order; GetFillStyle takes the same numbers.
    EXPECT_EQ(shape->AddFillStyle(0xFF112233), 1u);
    EXPECT_EQ(shape->AddFillStyle(0x80000000, gradient), 2u);
    // One reference is the local pointer's, the other is held by style 2.
    EXPECT_EQ(gradient->GetRefCount(), 2);

    Ptr<ComplexFill> previous = AdoptRef(new ComplexFill);
    ShapeFillStyle out;
    // The output already holds a fill, which brings its count to 2; looking up a style without a
    // complex fill has to give that reference back and leave null.
    out.fill = previous;
    EXPECT_EQ(previous->GetRefCount(), 2);
    shape->GetFillStyle(1, &out);
    EXPECT_EQ(out.colour, 0xFF112233u);
    EXPECT_EQ(out.fill.Get(), nullptr);
    EXPECT_EQ(previous->GetRefCount(), 1); // the old fill was released
    shape->GetFillStyle(2, &out);
    EXPECT_EQ(out.fill.Get(), gradient.Get());
    // Three holders now: the local pointer, the style in the builder and the output.
    EXPECT_EQ(gradient->GetRefCount(), 3);
    // Only styles 1 and 2 exist. The output still shows the colour of style 2, from the previous
    // lookup.
    shape->GetFillStyle(3, &out); // out of range: untouched
    EXPECT_EQ(out.colour, 0x80000000u);

    // The arguments are the width and the miter limit; the unit scale of 1 and the colour
    // 0xFFFF0000 read back below are defaults.
    EXPECT_EQ(shape->AddLineStyle(2.0f, 3.0f), 1u);
    ShapeLineStyle line;
    shape->GetLineStyle(1, &line);
    EXPECT_EQ(line.width, 2.0f);
    EXPECT_EQ(line.unitScale, 1.0f);
    EXPECT_EQ(line.miterLimit, 3.0f);
    EXPECT_EQ(line.colour, 0xFFFF0000u);

    // The output's reference has to go first, so that the count falls from 3 to 2 here and to 1
    // once the builder is gone.
    out.fill = nullptr;
    // This clears the pointer and so destroys the builder; calling Clear through the arrow would
    // only empty it.
    shape.Clear(); // styles release their fills
    EXPECT_EQ(gradient->GetRefCount(), 1);
}

TEST(ShapePathBuilder, PathsReadBackAsWritten) {
    Ptr<ShapePathBuilder> shape = AdoptRef(new ShapePathBuilder);
    shape->AddFillStyle(0xFF808080);
    // A focus-rectangle side and a curve with a large style index (two-byte number).
    EXPECT_EQ(shape->BeginPath(1, 0, 0), 1u);
    shape->MoveTo(0, 0);
    shape->LineTo(100, 0);
    shape->LineTo(100, 20);
    shape->LineTo(0, 20);
    // Closes the rectangle by drawing back to the point the builder remembers from MoveTo, here
    // (0, 0). That makes the fourth line counted below.
    shape->LineTo(shape->GetPathStartX(), shape->GetPathStartY());
    shape->EndPath();
    // BeginPath returns the number of the path within the shape, so the second one gives 2. The
    // index 300 is above 255 and cannot fit in one byte.
    EXPECT_EQ(shape->BeginPath(0, 1, 300), 2u);
    shape->MoveTo(-1.5f, 2.5f);
    shape->QuadTo(1, 2, 3, 4);
    shape->EndShape(); // closes the open path first
    EXPECT_EQ(shape->GetState(), 6);

    ShapePathCursor cursor;
    // Reading starts at the offset the builder reports for its paths, not at an assumed 0.
    cursor.position = shape->GetPathStart();
    float point[2], c[4];
    uint32_t styles[3];
    // The first path is reported as kPathNewStyles and the one after it as kPathNext; a reader has
    // to accept both as the start of a path.
    ASSERT_EQ(shape->NextPath(&cursor, point, styles), ShapeData::kPathNewStyles);
    EXPECT_EQ(styles[0], 1u);
    EXPECT_EQ(point[0], 0.0f);
    int lines = 0;
    // The call that stops the loop also consumes the end of the path, which leaves the cursor
    // ready for NextPath.
    while (shape->NextEdge(&cursor, c) == ShapeData::kEdgeLine)
        ++lines;
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(c[0], 0.0f); // the closing line's end
    ASSERT_EQ(shape->NextPath(&cursor, point, styles), ShapeData::kPathNext);
    // The three styles come back in the order they were given to BeginPath: 0, 1 and 300.
    EXPECT_EQ(styles[1], 1u);
    EXPECT_EQ(styles[2], 300u);
    EXPECT_EQ(point[0], -1.5f);
    EXPECT_EQ(point[1], 2.5f);
    ASSERT_EQ(shape->NextEdge(&cursor, c), ShapeData::kEdgeQuad);
    // The four values are the control point and then the end point, so c[3] is the end's y from
    // QuadTo(1, 2, 3, 4).
    EXPECT_EQ(c[3], 4.0f);
    EXPECT_EQ(shape->NextEdge(&cursor, c), ShapeData::kEdgeEnd);
    EXPECT_EQ(shape->NextPath(&cursor, point, styles), ShapeData::kPathEnd);
}

TEST(ShapePathBuilder, ReadingAnUnterminatedPathStopsAtTheEndOfTheData) {
    Ptr<ShapePathBuilder> shape = AdoptRef(new ShapePathBuilder);
    // Names fill style 1 although none was added: the builder records the index without needing
    // the style to exist.
    shape->BeginPath(1, 0, 0);
    shape->MoveTo(1, 1);
    shape->LineTo(2, 2); // no end path, no end shape
    ShapePathCursor cursor;
    float point[2], c[4];
    uint32_t styles[3];
    ASSERT_EQ(shape->NextPath(&cursor, point, styles), ShapeData::kPathNewStyles);
    EXPECT_EQ(shape->NextEdge(&cursor, c), ShapeData::kEdgeLine);
    EXPECT_EQ(shape->NextEdge(&cursor, c), ShapeData::kEdgeEnd);
    // Asking again at the end of the data gives the end again, so a reader that calls once too
    // often does not run past the commands.
    EXPECT_EQ(shape->NextEdge(&cursor, c), ShapeData::kEdgeEnd);
    EXPECT_EQ(shape->NextPath(&cursor, point, styles), ShapeData::kPathEnd);
    // Empties the builder itself, which stays usable: the command length and the state return to 0
    // even with a path still open.
    shape->Clear();
    EXPECT_EQ(shape->GetCommandLength(), 0u);
    EXPECT_EQ(shape->GetState(), 0);
}
