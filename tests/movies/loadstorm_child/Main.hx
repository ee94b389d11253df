// The movie the corpus program loadstorm loads a thousand times (as Child.swf): classes of its own
// in its own domain, and a few objects its static holds. It prints nothing.
class Main {
	static var data:Array<Dynamic> = [];

	static function main() {
		for (i in 0...50)
			data.push({index: i, text: "item " + i});
	}
}
