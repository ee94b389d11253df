// A movie that loads itself through two Loaders each time it runs: its main class resolves to the
// one already loaded, so every load runs this again and the loads never end, twice as many each
// round. The host plays it as its loader movie and is asked to quit while they run; the quit
// must end it in order however many loads are under way. Each run also counts for a while, so a
// frame that delivers a round of loads takes seconds. It prints its run count at each power of
// two.
import flash.display.Loader;
import flash.net.URLRequest;

class Main {
	static var runs = 0;
	static var work = 0;

	static function main() {
		runs++;
		if (runs & (runs - 1) == 0)
			Out.p("selfload " + runs);
		for (i in 0...200000)
			work += i & 7;
		for (i in 0...2)
			new Loader().load(new URLRequest("KeloLoader.swf"));
	}
}
