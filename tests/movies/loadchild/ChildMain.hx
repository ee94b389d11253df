// The movie that loadmovie, loadhttp and loaddomains load: its main runs inside the root's
// constructor, before "init" reaches the loading movie. Its main class has a name of its own: the
// loading movie's classes (and flash.Lib.current, which keeps the loading movie's root) come
// first. ChildOnly is a class the loading movies do not define.
class ChildMain {
	static function main() {
		Out.p("child main");
		new ChildOnly();
	}
}

@:keep class ChildOnly {
	public function new() {}
}
