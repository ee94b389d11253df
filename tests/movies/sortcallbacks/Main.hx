// Array and Vector sorts by a script comparator and the iteration methods with script callbacks:
// orders worked from the comparators, answers that are not ints, undefined values and holes, a
// comparator that throws, one that empties the array it sorts, and sorts inside a comparator.
class Item {
	public var id:Int;
	public var rank:Int;
	public var name:String;

	public function new(id:Int, rank:Int, name:String) {
		this.id = id;
		this.rank = rank;
		this.name = name;
	}
}

class Main {
	static var calls = 0;

	// Rank down, then id up.
	static function byRank(a:Item, b:Item):Int {
		if (a.rank != b.rank)
			return b.rank - a.rank;
		return a.id - b.id;
	}

	static function names(list:Array<Item>):String {
		var s = "";
		for (it in list)
			s += it.name;
		return s;
	}

	static function main() {
		var a = [5, 3, 9, 1, 7];
		a.sort(function(x:Int, y:Int) return y - x);
		Out.p(a);

		// A static method as the comparator: d9, b5 (id 2), e5 (id 5), a2 (id 1), c2 (id 3).
		var items = [
			new Item(1, 2, "a"), new Item(2, 5, "b"), new Item(3, 2, "c"), new Item(4, 9, "d"), new Item(5, 5, "e")
		];
		items.sort(byRank);
		Out.p(names(items));

		// Strings by length, then by text.
		var words = ["pear", "fig", "banana", "kiwi", "apple"];
		words.sort(function(x:String, y:String) return x.length != y.length ? x.length - y.length : (x < y ? -1 : 1));
		Out.p(words);

		// Numbers and ints under a Number comparator that puts NaN first.
		var f:Array<Float> = [2, Math.NaN, 1.5, 1, -0.5];
		f.sort(function(x:Float, y:Float) {
			if (Math.isNaN(x))
				return Math.isNaN(y) ? 0 : -1;
			if (Math.isNaN(y))
				return 1;
			return x < y ? -1 : (x > y ? 1 : 0);
		});
		Out.p(f);

		// Answers read as Numbers: a String, a fraction.
		var d:Array<Dynamic> = [3, 1, 2];
		var byText:Dynamic = function(x:Dynamic, y:Dynamic):Dynamic return x < y ? "-1" : "1";
		d.sort(byText);
		Out.p(d);
		var g:Array<Dynamic> = [30, 10, 20];
		var byFraction:Dynamic = function(x:Dynamic, y:Dynamic):Dynamic return (x - y) * 0.001;
		g.sort(byFraction);
		Out.p(g);

		// Undefined values sort after every value and holes after them; the comparator sees
		// neither. u = [3, hole, 1, undefined, hole, 2].
		var u:Array<Dynamic> = [];
		u[0] = 3;
		u[2] = 1;
		var nothing:Dynamic = function() {};
		u[3] = nothing();
		u[5] = 2;
		var sawEmpty = false;
		untyped u.sort(function(x:Dynamic, y:Dynamic) {
			if (x == null || y == null)
				sawEmpty = true;
			return x - y;
		});
		Out.p(u);
		Out.p(u.length);
		Out.p(Reflect.hasField(u, "3"));
		Out.p(Reflect.hasField(u, "4"));
		Out.p(sawEmpty);

		// A comparator that throws on its third call: no fourth call, the catch gets the value, and
		// every element is still there.
		calls = 0;
		var t = [4, 2, 5, 1, 3];
		try {
			t.sort(function(x:Int, y:Int) {
				calls++;
				if (calls == 3)
					throw "stop";
				return x - y;
			});
		} catch (e:String) {
			Out.p("caught " + e);
		}
		Out.p(calls);
		var sum = 0;
		for (v in t)
			sum += v;
		Out.p(t.length + " " + sum);

		// A comparator that empties the array it sorts: the values it compares keep their fields.
		var held = [new Item(1, 3, "x"), new Item(2, 1, "y"), new Item(3, 2, "z")];
		var ranks = 0;
		held.sort(function(p:Item, q:Item) {
			held.splice(0, held.length);
			ranks += p.rank * 10 + q.rank;
			return p.rank - q.rank;
		});
		Out.p(ranks > 0);

		// Each comparison of the outer sort sorts another array down and turns it around.
		var inner = [3, 1, 2];
		var outer = [2, 3, 1];
		outer.sort(function(x:Int, y:Int) {
			inner.sort(function(p:Int, q:Int) return q - p);
			inner.reverse();
			return x - y;
		});
		Out.p(outer);
		Out.p(inner);

		// A sort of the same array inside its own comparator: every element is still there.
		var same = [3, 1, 2];
		var depth = 0;
		same.sort(function(x:Int, y:Int) {
			if (depth == 0) {
				depth++;
				same.sort(function(p:Int, q:Int) return q - p);
				depth--;
			}
			return x - y;
		});
		var sameSum = 0;
		for (v in same)
			sameSum += v;
		Out.p(same.length + " " + sameSum);

		var v = new flash.Vector<Int>();
		for (x in [4, 8, 1, 6])
			v.push(x);
		v.sort(function(x:Int, y:Int) return x - y);
		Out.p(v);
		var vi = new flash.Vector<Item>();
		for (it in items)
			vi.push(it);
		vi.sort(function(p:Item, q:Item) return p.id - q.id);
		var vn = "";
		for (it in vi)
			vn += it.name;
		Out.p(vn);

		var n:Dynamic = [1, 2, 3, 4];
		Out.p(n.map(function(x:Int, i:Int, arr:Array<Int>) return x * 10 + i));
		Out.p(n.filter(function(x:Int, i:Int, arr:Array<Int>) return x % 2 == 0));
		Out.p(n.every(function(x:Int, i:Int, arr:Array<Int>) return x > 0));
		Out.p(n.some(function(x:Int, i:Int, arr:Array<Int>) return x > 3));
		var total = 0;
		n.forEach(function(x:Int, i:Int, arr:Array<Int>) total += x * i);
		Out.p(total);
	}
}
