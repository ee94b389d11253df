// SystemEx.printObjectsReport over a few objects: two nodes that refer to each other, one that
// does not, an anonymous object, and a cycle nobody reaches that only a collection frees (seen
// through a weak dictionary). Each report is preceded by a trace line naming its arguments.
import flash.utils.Dictionary;
import rediduduv.rir.SystemEx;

class Node {
	public var other:Node;

	public function new() {}
}

class Main {
	static var kept:Array<Dynamic>;
	static var watch:Dictionary;

	static function garbage():Int {
		var n = 0;
		for (k in (untyped __keys__(watch) : Array<Dynamic>))
			n++;
		return n;
	}

	static function main() {
		var a = new Node();
		var b = new Node();
		a.other = b;
		b.other = a;
		kept = [a, new Node(), {tag: "anonymous"}];
		watch = new Dictionary(true);
		var g = new Node();
		g.other = new Node();
		g.other.other = g;
		untyped watch[g] = true;
		g = null;
		var report:Dynamic = SystemEx.printObjectsReport;
		for (flags in [0, 1, 2, 4, 8]) {
			Out.p("flags " + flags);
			report(false, flags);
		}
		Out.p("filter movie.swf");
		report(false, 0, "movie.swf");
		Out.p("filter nothing");
		report(false, 0, "nothing");
		Out.p("defaults without collection");
		report(false);
		Out.p("garbage " + garbage());
		Out.p("defaults");
		report();
		Out.p("garbage " + garbage());
	}
}
