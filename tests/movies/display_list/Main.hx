// The display list of a movie whose timeline places named children (tests/as3/classes/display/
// DisplayListMovieTest builds it around this program's byte code): child order and names, bounds
// in another object's space, point and object hit tests, the order of added and removed events
// over nested containers on the stage, moves without events, listeners that change the list, and
// a removed timeline child that the timeline no longer moves. Played alone it only says so.
import flash.display.DisplayObject;
import flash.display.DisplayObjectContainer;
import flash.events.Event;

class Main {
	static var root:flash.display.MovieClip;
	static var frame = 0;

	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function names():String {
		var s = [];
		for (i in 0...root.numChildren)
			s.push(root.getChildAt(i).name);
		return s.join(" ");
	}

	static function nameOf(o:Dynamic):String {
		return o == root ? "root" : (o == root.stage ? "stage" : o.name);
	}

	static function listen(o:DisplayObject, type:String) {
		o.addEventListener(type, function(e:Event) Out.p(e.type + " " + nameOf(e.currentTarget) + " " + nameOf(e.target)));
	}

	static function main() {
		root = flash.Lib.current;
		// The timeline's first frame is placed by the time its frame script runs.
		(root : Dynamic).addFrameScript(0, run);
	}

	static function run() {
		(root : Dynamic).addFrameScript(0, null);
		if (root.numChildren == 0) {
			Out.p("no timeline children");
			return;
		}
		var a = root.getChildByName("a");
		var b = root.getChildByName("b");
		var tri = root.getChildByName("tri");
		var clip:DisplayObjectContainer = cast root.getChildByName("clip");
		var inner = clip.getChildAt(0);
		Out.p(names() + " / " + inner.name + " " + (inner.parent == clip) + " " + clip.contains(inner) + " "
			+ root.contains(inner) + " " + clip.contains(root));
		err(function() a.name = "renamed");
		Out.p(a.getBounds(root) + " " + clip.getBounds(a) + " " + inner.getBounds(root));
		Out.p(tri.getBounds(tri) + " " + tri.getRect(root) + " " + tri.getBounds(null));
		Out.p(tri.hitTestPoint(290, 90, false) + " " + tri.hitTestPoint(210, 10) + " " + tri.hitTestPoint(350, 50, false)
			+ " " + tri.hitTestPoint(199, 50, false));
		Out.p(a.hitTestObject(b) + " " + a.hitTestObject(tri) + " " + a.hitTestObject(null));

		listen(root, Event.ADDED);
		listen(root, Event.REMOVED);
		listen(clip, Event.ADDED_TO_STAGE);
		listen(clip, Event.REMOVED_FROM_STAGE);
		listen(inner, Event.ADDED_TO_STAGE);
		listen(inner, Event.REMOVED_FROM_STAGE);
		Out.p("remove clip");
		Out.p(root.removeChild(clip) == clip);
		Out.p(names() + " " + (clip.parent == null) + " " + (clip.stage == null) + " " + (inner.stage == null));
		Out.p("add clip");
		root.addChild(clip);
		Out.p(names() + " " + root.getChildIndex(clip));
		Out.p("moves");
		root.addChild(clip);
		root.addChildAt(clip, 0);
		Out.p(names());
		root.addChildAt(clip, root.numChildren);
		Out.p(names());
		root.setChildIndex(clip, 3);
		root.swapChildrenAt(0, 1);
		Out.p(names());
		root.swapChildren(tri, a);
		root.swapChildrenAt(1, 1);
		Out.p(names());
		err(function() root.setChildIndex(clip, 4));
		err(function() root.addChild(root));
		err(function() clip.addChild(root));
		Out.p("into clip");
		clip.addChild(a);
		Out.p(names() + " / " + clip.numChildren + " " + (a.parent == clip));
		root.addChildAt(a, 0);
		Out.p(names() + " / " + clip.numChildren);

		Out.p("listeners change the list");
		var once = true;
		var moveOnAdd = function(e:Event) {
			if (once && e.target == b) {
				once = false;
				root.setChildIndex(a, root.numChildren - 1);
			}
		};
		root.addEventListener(Event.ADDED, moveOnAdd);
		root.removeChild(b);
		root.addChildAt(b, 1);
		Out.p(names());
		root.removeEventListener(Event.ADDED, moveOnAdd);
		Out.p(root.removeChildAt(0).name + " " + names());
		root.addChildAt(tri, 0);
		var removedEarly = function(e:Event) {
			if (e.target == tri)
				clip.addChild(tri);
		};
		root.addEventListener(Event.REMOVED, removedEarly);
		root.removeChild(tri);
		root.removeEventListener(Event.REMOVED, removedEarly);
		Out.p(names() + " / " + (tri.parent == clip) + " " + clip.numChildren);
		root.addChildAt(tri, 0);
		Out.p(names() + " / " + clip.numChildren);

		// From here the timeline moves a, b and c on frame 2 and places frame 1 again on the
		// fourth: only c, untouched by script, follows it; the removed children are script's.
		// A new clip's constructor places its own first frame, so inner's added precedes clip's.
		root.addEventListener(Event.EXIT_FRAME, function(_:Event) {
			frame++;
			var c = root.getChildByName("c");
			Out.p("frame " + frame + " a.x " + a.x + " b.y " + b.y + " c.x " + c.x + " " + root.numChildren);
		});
	}
}
