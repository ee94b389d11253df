// Dictionary: object keys by identity, numeric keys as numbers, delete, enumeration, weak keys,
// undefined and null as keys.
class Main {
	// The values for-each gives, sorted. The loop's object is a copy: the enumeration clears it.
	static function values(o:Dynamic):String {
		var out:Array<String> = [];
		var i = 0;
		while (untyped __has_next__(o, i))
			out.push(untyped __foreach__(o, i));
		out.sort(function(x, y) return x < y ? -1 : 1);
		return out.join(",");
	}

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
		// undefined and null are keys like any other: stored, read, found, enumerated (names and
		// values), deleted.
		var e:Dynamic = untyped __new__(K);
		var n:Dynamic = null;
		var u:Dynamic = untyped __global__["undefined"];
		untyped e[n] = "N";
		untyped e[u] = "U";
		untyped e[n] += "!";
		Out.p(untyped e[n] + " " + untyped e[u]);
		Out.p(untyped __in__(n, e) + " " + untyped __in__(u, e));
		Out.p(e.hasOwnProperty(n) + " " + e.propertyIsEnumerable(u));
		var names:Array<String> = [];
		var found:Array<Dynamic> = untyped __keys__(e);
		for (k in found)
			names.push(Std.string(k));
		names.sort(function(x, y) return x < y ? -1 : 1);
		Out.p(names.join(","));
		Out.p(values(e));
		Out.p(untyped __delete__(e, n) + " " + untyped __delete__(e, u));
		Out.p(untyped __in__(n, e) + " " + untyped __in__(u, e));
		Out.p(untyped e[n]);
	}
}
