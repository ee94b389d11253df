// Element reads by number names on arrays: int, uint and whole Number indexes, holes,
// reads past the end, fractional and negative numbers (which name no element), and a number name
// on an object that is neither.
class Main {
	static function read(o:Dynamic, i:Dynamic):Dynamic {
		return o[i];
	}

	static function main() {
		var a:Array<Dynamic> = ["x", 2, null];
		a[5] = "five";
		var u:UInt = 1;
		Out.p(read(a, 0));
		Out.p(read(a, u));
		Out.p(read(a, 2.0));
		Out.p(read(a, 3));
		Out.p(read(a, 5));
		Out.p(read(a, 99));
		Out.p(read(a, 1.5));
		Out.p(read(a, -1));
		var sum = 0;
		var ints = [for (i in 0...100) i * 3];
		for (i in 0...ints.length)
			sum += ints[i];
		Out.p(sum);
		var o:Dynamic = {};
		o[3] = "three";
		Out.p(read(o, 3));
		Out.p(read(o, "3"));
		Out.p(read(o, 4));
	}
}
