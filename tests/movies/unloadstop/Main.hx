// Loads unloadchild, lets it run, unloads it with unloadAndStop a frame after "running" and
// checks that its stage listener, its Timer and its interval stopped with it: the counters it
// keeps stand still over the following frames (its sound the test watches itself).
import flash.display.Loader;
import flash.events.Event;
import flash.net.URLRequest;

class Main {
	static function main() {
		var l = new Loader();
		flash.Lib.current.addChild(l);
		var frames = 0;
		var counts:Dynamic = null;
		var at:Array<Int> = null;
		l.contentLoaderInfo.addEventListener(Event.COMPLETE, function(_) {
			// The child runs in a domain of its own: its classes are found through its info.
			counts = l.contentLoaderInfo.applicationDomain.getDefinition("UnloadChild");
			Out.p("complete " + (counts != null));
		});
		flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
			if (counts == null)
				return;
			frames++;
			if (frames == 3) {
				Out.p("running " + (counts.frames > 0) + " " + (counts.ticks > 0) + " " + (counts.intervals > 0));
			} else if (frames == 4) {
				l.unloadAndStop();
				at = [counts.frames, counts.ticks, counts.intervals];
				Out.p("unloaded " + l.numChildren);
			} else if (frames == 9) {
				Out.p("stopped " + (counts.frames == at[0]) + " " + (counts.ticks == at[1]) + " "
					+ (counts.intervals == at[2]));
				Out.p("done");
			}
		});
		l.load(new URLRequest("unloadchild.swf"));
	}
}
