// Masks set by script on the white 400 x 300 stage: in each cell a red 60 x 60 square whose mask,
// a blue 60 x 60 square, lies 30 pixels right of and below it, so that only their 30 x 30 overlap
// shows, in red, and no blue anywhere. The cells: plain maskee and mask; cached maskee; cached
// mask; both cached; a masked child inside a masked container (only the overlap of all three);
// a mask whose cached child is a triangle (the lower left half of its square), which clips by the
// triangle and not by the child's rectangle.
import flash.display.Sprite;

class Main {
	static function box(parent:Sprite, color:Int, x:Float, y:Float):Sprite {
		var s = new Sprite();
		s.graphics.beginFill(color);
		s.graphics.drawRect(x, y, 60, 60);
		s.graphics.endFill();
		parent.addChild(s);
		return s;
	}

	static function cell(x:Float, y:Float, cachedContent:Bool, cachedMask:Bool) {
		var root:Sprite = flash.Lib.current;
		var content = box(root, 0xFF0000, x, y);
		var mask = box(root, 0x0000FF, x + 30, y + 30);
		content.cacheAsBitmap = cachedContent;
		mask.cacheAsBitmap = cachedMask;
		content.mask = mask;
		return content.mask == mask;
	}

	static function main() {
		var plain = cell(20, 20, false, false);
		var cachedContent = cell(120, 20, true, false);
		var cachedMask = cell(220, 20, false, true);
		var both = cell(20, 120, true, true);
		// Nested: the child's overlap with its mask (150..180 square) cut by the container's mask
		// (105..165 square): only 150..165 shows.
		var root:Sprite = flash.Lib.current;
		var outer = new Sprite();
		root.addChild(outer);
		var inner = box(outer, 0xFF0000, 120, 120);
		var innerMask = box(outer, 0x0000FF, 150, 150);
		inner.mask = innerMask;
		var outerMask = box(root, 0x0000FF, 105, 105);
		outer.mask = outerMask;
		var triContent = box(root, 0xFF0000, 250, 150);
		var triMask = new Sprite();
		var tri = new Sprite();
		tri.graphics.beginFill(0x0000FF);
		tri.graphics.moveTo(280, 180);
		tri.graphics.lineTo(280, 240);
		tri.graphics.lineTo(340, 240);
		tri.graphics.lineTo(280, 180);
		tri.graphics.endFill();
		tri.cacheAsBitmap = true;
		triMask.addChild(tri);
		root.addChild(triMask);
		triContent.mask = triMask;
		Out.p(plain + " " + cachedContent + " " + cachedMask + " " + both + " " + (outer.mask == outerMask) + " "
			+ (triContent.mask == triMask));
	}
}
