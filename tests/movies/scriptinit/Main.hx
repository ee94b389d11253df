// Classes in several scripts of one block, each script initialised when one of its definitions
// is first reached: a static initialiser that reads another class's statics finds them set, a
// class found by name has its script run first, and each static initialiser runs once.
class Early {
	public static var base = 41;
	public static var runs = count();

	static function count():Int {
		Out.p("Early init");
		return 1;
	}
}

class Late {
	public static var value = Early.base + 1;
	public static var twice = Early.base * 2;
}

class ByName {
	public static var ready = "ready";

	public function new() {
		Out.p("ByName.new " + ready);
	}
}

class Main {
	static function main() {
		Out.p(Late.value);
		Out.p(Late.twice);
		Out.p(Early.runs);
		var c = Type.resolveClass("ByName");
		Out.p(c != null);
		Type.createInstance(c, []);
		Out.p(Type.getClassName(c));
		Out.p(Type.resolveClass("NoSuchClass") == null);
	}
}
