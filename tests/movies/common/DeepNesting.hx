// Display lists as deep as a script builds them: a chain of the given levels goes together both
// ways (each new sprite under the deepest one, each above the chain so far) and wherever it is
// put, a sprite under itself is refused, and a button's state may hold neither the button nor one
// of its ancestors. The chain on the stage answers every walk: bounds, point tests, transforms, an
// event through all its levels, the stage's arrival and departure, and focus. It stays on the
// stage for the first frame's picture: the deepest sprite's square at (136, 20).
import flash.display.SimpleButton;
import flash.display.Sprite;
import flash.events.Event;
import flash.geom.Point;

class DeepNesting {
	static function error(f:Void->Void):String {
		try {
			f();
			return "added";
		} catch (e:flash.errors.Error) {
			return e.errorID != 0 ? "Error #" + e.errorID : "Error: " + e.message;
		}
	}

	public static function run(levels:Int) {
		var root = flash.Lib.current;

		// Top-down: each new sprite under the deepest one. The chain's top is level 1.
		var top = new Sprite();
		var leaf = top;
		var added = 0;
		var stop = "added";
		for (i in 1...levels) {
			var c = new Sprite();
			c.x = 1;
			stop = error(function() leaf.addChild(c));
			if (stop != "added")
				break;
			leaf = c;
			added++;
		}
		Out.p("top-down: " + added + " children, the last " + stop);

		// Bottom-up: each new sprite above the chain so far, then the whole on the stage and off.
		var bottom = new Sprite();
		var deepestBelow = bottom;
		var above = 0;
		for (i in 1...levels) {
			var p = new Sprite();
			stop = error(function() p.addChild(bottom));
			if (stop != "added")
				break;
			bottom = p;
			above++;
		}
		var arrived = 0;
		deepestBelow.addEventListener(Event.ADDED_TO_STAGE, function(_) arrived++);
		root.addChild(bottom);
		root.removeChild(bottom);
		Out.p("bottom-up: " + above + " parents, the last " + stop + ", its deepest on the stage " + arrived
			+ " time, now " + (deepestBelow.stage == null ? "off" : "on"));

		// The whole top-down chain goes under the movie's root; the top goes under none of its own.
		var staged = 0;
		leaf.addEventListener(Event.ADDED_TO_STAGE, function(_) staged++);
		Out.p("the chain under the root: " + error(function() root.addChild(top)) + ", addedToStage " + staged);
		Out.p("the top under the deepest: " + error(function() leaf.addChild(top)));
		var more = new Sprite();
		var atStart = new Sprite();
		Out.p("under the deepest: " + error(function() leaf.addChild(more)) + " "
			+ error(function() leaf.addChildAt(atStart, 0)) + ", " + leaf.numChildren + " children");
		leaf.removeChild(more);
		leaf.removeChild(atStart);

		// A button's states.
		var holder = new Sprite();
		var button = new SimpleButton();
		holder.addChild(button);
		Out.p("button holding its parent: " + error(function() button.upState = holder));
		Out.p("button holding itself: " + error(function() button.overState = button));
		Out.p("button holding a sprite: " + error(function() button.downState = new Sprite()));

		// The walks, each level 1 to the right of its parent and the chain's top placed so that the
		// deepest sprite is at (136, 20).
		top.x = 136 - (levels - 1);
		top.y = 20;
		leaf.graphics.beginFill(0xFF0000);
		leaf.graphics.drawRect(0, 0, 10, 10);
		leaf.graphics.endFill();
		var b = top.getBounds(top);
		Out.p("bounds in the top: " + b.x + " " + b.y + " " + b.width + " " + b.height);
		b = top.getBounds(root);
		Out.p("bounds in the root: " + b.x + " " + b.y + " " + b.width + " " + b.height);
		var p = leaf.localToGlobal(new Point(5, 5));
		Out.p("deepest to global: " + p.x + " " + p.y);
		p = top.globalToLocal(new Point(141, 25));
		Out.p("global to the top: " + p.x + " " + p.y);
		Out.p("hit: " + root.hitTestPoint(141, 25, true) + " " + root.hitTestPoint(141, 25, false) + " "
			+ root.hitTestPoint(150, 25, true) + " " + top.hitTestPoint(141, 31, false));
		top.alpha = 0.5;
		leaf.alpha = 0.5;
		Out.p("concatenated: tx " + leaf.transform.concatenatedMatrix.tx + ", alpha "
			+ leaf.transform.concatenatedColorTransform.alphaMultiplier);
		Out.p("stage: " + (leaf.stage == root.stage) + " " + (leaf.root == root));

		var order = [];
		top.addEventListener("ping", function(e:Event) order.push("capture " + (e.currentTarget == top)), true);
		top.addEventListener("ping", function(e:Event) order.push("bubble " + (e.currentTarget == top)));
		leaf.addEventListener("ping", function(e:Event) order.push("target " + (e.eventPhase == flash.events.EventPhase.AT_TARGET)));
		leaf.dispatchEvent(new Event("ping", true));
		Out.p("event: " + order.join(", "));

		root.stage.focus = leaf;
		Out.p("focus on the deepest: " + (root.stage.focus == leaf));
		var left = 0;
		leaf.addEventListener(Event.REMOVED_FROM_STAGE, function(_) left++);
		root.removeChild(top);
		Out.p("off the stage: removedFromStage " + left + ", focus " + (root.stage.focus == null) + ", stage "
			+ (leaf.stage == null));
		root.addChild(top);
		top.alpha = 1;
		leaf.alpha = 1;
		Out.p("back on the stage: addedToStage " + staged);
		// The objects under the deepest square's middle: the deepest sprite alone (it draws; the
		// levels above draw nothing).
		var under = root.getObjectsUnderPoint(new Point(141, 25));
		Out.p("under the point: " + under.length + " " + (under.length == 1 && under[0] == leaf));

		// Whether an object is on the stage is remembered along a chain: each answer must follow
		// the chain's moves on and off the stage.
		var a = new Sprite();
		var a1 = new Sprite();
		a.addChild(a1);
		var a2 = new Sprite();
		a1.addChild(a2);
		var onStage = 0;
		var counted = function(s:Sprite) {
			s.addEventListener(Event.ADDED_TO_STAGE, function(_) onStage++);
			return s;
		};
		root.addChild(a);
		a2.addChild(counted(new Sprite()));
		var first = onStage;
		root.removeChild(a);
		onStage = 0;
		a2.addChild(counted(new Sprite()));
		var second = onStage;
		// A middle part moved from the chain off the stage to one on it, and back.
		var b = new Sprite();
		top.addChild(b);
		b.addChild(a1);
		onStage = 0;
		a2.addChild(counted(new Sprite()));
		var third = onStage;
		a.addChild(a1);
		onStage = 0;
		a2.addChild(counted(new Sprite()));
		Out.p("memo: a new leaf on the stage " + first + ", off it " + second + ", after a move " + third + " " + onStage);

		// Listeners of the list's events on ancestors still hear every level.
		var heard = [0, 0, 0];
		a.addEventListener(Event.ADDED, function(_) heard[0]++, true);
		a.addEventListener(Event.ADDED, function(_) heard[1]++);
		a2.addChild(new Sprite());
		var c = new Sprite();
		c.addChild(new Sprite());
		a2.addChild(c);
		root.stage.addEventListener(Event.ADDED_TO_STAGE, function(_) heard[2]++, true);
		root.addChild(a);
		Out.p("listeners: capture added " + heard[0] + ", bubble added " + heard[1] + ", capture addedToStage "
			+ heard[2]);
		Out.p("deepnesting done");
	}
}
