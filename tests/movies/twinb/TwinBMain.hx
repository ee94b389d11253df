// A movie that loadtwins loads: it defines the class Twin, as twina does, with its own
// value; its main prints the value of the Twin its code finds.
class TwinBMain {
	static function main() {
		Out.p("twin b main sees " + Twin.which);
	}
}

@:keep class Twin {
	public static var which = "b";
}
