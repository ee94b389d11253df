// The frame cycle on a movie written by the C++ test (FrameCycleMovieTest): a main timeline of
// three frames placing clip "a" on frame 1 and clip "b" on frame 2 and removing "b" on frame 3,
// both clips three empty frames long. Logs every frame event, frame script, added and removed,
// with a goto from a frame script. Played alone (one frame) it only says so.
import flash.display.MovieClip;
import flash.events.Event;

class Main {
	static var root:MovieClip;
	static var started = false;

	static function at(o:MovieClip):String {
		return o.name + "@" + o.currentFrame;
	}

	static function on(o:MovieClip, type:String) {
		o.addEventListener(type, function(_:Event) Out.p(type + " " + at(o)));
	}

	static function watch(o:MovieClip) {
		on(o, Event.ENTER_FRAME);
		on(o, Event.FRAME_CONSTRUCTED);
		on(o, Event.EXIT_FRAME);
	}

	static function child(name:String):MovieClip {
		return cast root.getChildByName(name);
	}

	static function script1() {
		if (started) {
			Out.p("script1 again");
			return;
		}
		started = true;
		var a = child("a");
		Out.p("script1 " + at(root) + " " + at(a));
		watch(a);
		a.addFrameScript(0, function() Out.p("a script1"), 1, function() Out.p("a script2"), 2,
			function() Out.p("a script3"));
	}

	static function script2() {
		var b = child("b");
		b.addFrameScript(2, function() Out.p("b script3"));
		b.addEventListener(Event.REMOVED, function(e:Event) Out.p("b removed " + e.eventPhase));
		b.gotoAndStop(3);
		Out.p("script2 " + at(b));
	}

	static function script3() {
		Out.p("script3 " + root.numChildren);
	}

	static function main() {
		root = flash.Lib.current;
		if (root.totalFrames == 1) {
			Out.p("standalone");
			return;
		}
		Out.p("main " + root.numChildren);
		watch(root);
		root.addEventListener(Event.ADDED, function(e:Event) Out.p("added " + (e.target : Dynamic).name + " " + e.eventPhase));
		root.addEventListener(Event.REMOVED, function(e:Event) Out.p("removed " + (e.target : Dynamic).name));
		root.addFrameScript(0, script1, 1, script2, 2, script3);
	}
}
