// A movie that loadtwins loads: it defines the class Twin, as twinb does, with its own
// value; its main prints the value of the Twin its code finds.
class TwinAMain {
	static function main() {
		Out.p("twin a main sees " + Twin.which);
	}
}

@:keep class Twin {
	public static var which = "a";
}
