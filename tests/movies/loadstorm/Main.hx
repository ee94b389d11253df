// A load storm: the movie loads the corpus program loadstorm_child (as Child.swf beside it) a
// thousand times, twenty loads at a time, and keeps every Loader with its content, so the script
// of every copy (its own classes, in its own domain) reaches every other through this movie's
// static. The host plays it as its loader movie and is asked to quit once the storm is over: the
// quit must not depend on how much was loaded. Played alone (no Child.swf beside it) the first
// loads fail and nothing is printed.
import flash.display.Loader;
import flash.events.Event;
import flash.net.URLRequest;

class Main {
	static var keep:Array<Loader> = [];
	static var count = 0;
	static var started = false;

	static function next() {
		if (keep.length == 1000)
			return;
		var l = new Loader();
		keep.push(l);
		l.contentLoaderInfo.addEventListener(Event.INIT, function(_) {
			if (++count == 1000)
				Out.p("storm " + count);
			next();
		});
		l.load(new URLRequest("Child.swf"));
	}

	static function main() {
		// A copy whose main class resolves to this one runs this again: the storm starts once.
		if (started)
			return;
		started = true;
		for (i in 0...20)
			next();
	}
}
