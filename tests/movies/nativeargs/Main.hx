// Native methods of String, Array and Vector called from sites that see several receiver
// classes, with arguments of every kind: numbers of each kind, NaN, Infinity, negative and
// fractional positions as the declared parameter types take them; null, a String and a Boolean
// where a number is declared; left-out arguments; and a script class with methods of the same
// names at the same sites.
import flash.Vector;

class Own {
	public function new() {}

	public function charCodeAt(i:Dynamic):Dynamic {
		return "own " + i;
	}

	public function slice(a:Dynamic):Dynamic {
		return "own slice " + a;
	}

	public function indexOf(x:Dynamic):Dynamic {
		return -7;
	}
}

class Main {
	static function code(s:Dynamic, i:Dynamic):Dynamic {
		return s.charCodeAt(i);
	}

	static function char(s:Dynamic, i:Dynamic):Dynamic {
		return "[" + s.charAt(i) + "]";
	}

	static function charNone(s:Dynamic):Dynamic {
		return s.charAt();
	}

	static function cut(x:Dynamic, a:Dynamic):Dynamic {
		return x.slice(a);
	}

	static function cutNone(x:Dynamic):Dynamic {
		return x.slice();
	}

	static function cut2(x:Dynamic, a:Dynamic, b:Dynamic):Dynamic {
		// Haxe writes an Array inside a sum with its brackets.
		return "[" + x.slice(a, b) + "]";
	}

	static function find(x:Dynamic, v:Dynamic):Dynamic {
		return x.indexOf(v);
	}

	static function findFrom(x:Dynamic, v:Dynamic, from:Dynamic):Dynamic {
		return x.indexOf(v, from);
	}

	static function main() {
		var v = new Vector<Int>();
		v.push(10);
		v.push(20);
		v.push(30);
		var inf = Math.POSITIVE_INFINITY;
		var nan = Math.NaN;
		var own = new Own();
		var big:UInt = cast 4294967295.0;
		// Twice: the second round finds every site knowing its receivers' classes.
		for (round in 0...2) {
			Out.p("round " + round);
			Out.p(code("abc", 1));
			Out.p(code("abc", 1.9));
			Out.p(code("abc", nan));
			Out.p(code("abc", -0.5));
			Out.p(code("abc", null));
			Out.p(code("abc", "2"));
			Out.p(code("abc", true));
			Out.p(code("héllo", 1));
			Out.p(code(own, 5));
			Out.p(char("abc", 1.9));
			Out.p(char("abc", -1));
			Out.p(char("abc", 3));
			Out.p(char("abc", nan));
			Out.p(char("abc", inf));
			Out.p(char("abc", -inf));
			Out.p(char("abc", null));
			Out.p(char("abc", "2"));
			Out.p(char("abc", false));
			Out.p(charNone("abc"));
			Out.p(cut("abcde", -2));
			Out.p(cut([1, 2, 3, 4], -2));
			Out.p(cut([1, 2, 3, 4], 1.7));
			Out.p(cut([1, 2, 3, 4], -1.7));
			Out.p(cut([1, 2, 3, 4], nan));
			Out.p(cut([1, 2, 3, 4], null));
			Out.p(cut([1, 2, 3, 4], "2"));
			Out.p(cut([1, 2, 3, 4], big));
			Out.p(cut([1, 2, 3, 4], 4294967297.0));
			Out.p(cut(v, 1));
			Out.p(cut(own, 3));
			Out.p(cutNone([5, 6]));
			Out.p(cut2([1, 2, 3, 4, 5], 1, -1));
			Out.p(cut2([1, 2, 3, 4, 5], -3, inf));
			Out.p(cut2([1, 2, 3, 4, 5], 3, 1e10));
			Out.p(cut2([1, 2, 3, 4, 5], nan, 2));
			Out.p(cut2("abcdef", 1, -1));
			Out.p(find([1, 2, 3, 2], 2));
			Out.p(find("banana", "n"));
			Out.p(find(v, 30));
			Out.p(find(own, 1));
			Out.p(findFrom([1, 2, 3, 2], 2, 2));
			Out.p(findFrom([1, 2, 3, 2], 2, -1));
			Out.p(findFrom([1, 2, 3, 2], 2, 2.9));
			Out.p(findFrom([1, 2, 3, 2], 2, null));
			Out.p(findFrom(v, 20, -2));
		}
	}
}
