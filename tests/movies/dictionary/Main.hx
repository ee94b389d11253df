// Dictionary: object keys by identity, numeric keys as numbers, delete, enumeration, weak keys.
class Main {
	static function main() {
		var K:Dynamic = flash.utils.Dictionary;
		var d:Dynamic = untyped __new__(K);
		var a = {name: "a"};
		var b = {name: "a"};
		untyped d[a] = 1;
		untyped d[b] = 2;
		Out.p(untyped d[a] + " " + untyped d[b]);
		untyped d[1] = "one";
		Out.p(untyped d["1"]);
		Out.p(untyped d["1.0"]);
		Out.p(untyped d["1.5"]);
		Out.p(untyped __in__(a, d));
		untyped __delete__(d, a);
		Out.p(untyped __in__(a, d));
		var keys:Array<Dynamic> = untyped __keys__(d);
		Out.p(keys.length);
		untyped d[b] += 5;
		Out.p(untyped d[b]);
		var w:Dynamic = untyped __new__(K, true);
		untyped w[b] = "kept";
		Out.p(untyped w[b]);
	}
}
