// The movie that loadmovie and loadhttp load: its main runs inside the root's constructor, before
// "init" reaches the loading movie. Its main class has a name of its own: the loading movie's
// classes (and flash.Lib.current, which keeps the loading movie's root) come first.
class ChildMain {
	static function main() {
		Out.p("child main");
	}
}
