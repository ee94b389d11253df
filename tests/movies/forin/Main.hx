// for-in and for-each over dynamic objects, arrays and an enumerable Object.prototype entry.
// Keys are sorted before printing: the enumeration order of dynamic properties is not defined.
class Main {
	static function keys(o:Dynamic):String {
		var out:Array<String> = [];
		var i = 0;
		while (untyped __has_next__(o, i))
			out.push(untyped __forin__(o, i));
		out.sort(function(a, b) return a < b ? -1 : a > b ? 1 : 0);
		return out.join(",");
	}

	static function sum(o:Dynamic):Float {
		var total = 0.0;
		var i = 0;
		while (untyped __has_next__(o, i))
			total += untyped __foreach__(o, i);
		return total;
	}

	static function main() {
		var o:Dynamic = {b: 2, a: 1};
		Out.p(keys(o));
		Out.p(sum(o));

		var proto:Dynamic = untyped __global__["Object"].prototype;
		proto.z = 26;
		Out.p(keys(o));
		Out.p(sum(o));
		proto.setPropertyIsEnumerable("z", false);
		Out.p(keys(o));
		untyped __delete__(proto, "z");
		Out.p(o.z == null);

		var arr:Dynamic = [5, 6];
		arr.x = 1;
		Out.p(keys(arr));
		Out.p(sum(arr));

		Out.p(keys(null));
		Out.p(keys("ab"));
		Out.p(keys({}));
	}
}
