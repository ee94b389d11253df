// Constructors whose frames lie over the new object's place on the caller's stack: fields set
// from arguments and from locals past them, a constructor that throws half-way (alone and in
// the middle of a longer expression), recursion through a constructor deep enough to need a
// second chunk, super constructors with arguments, and constructors run from native code (a
// sort comparator, Type.createInstance).
class Point {
	public var x:Int;
	public var y:Int;

	public function new(x:Int, y:Int) {
		var s = x + y;
		this.x = x;
		this.y = s - x;
	}
}

class Checked {
	public static var made:Int = 0;

	public var v:Int;

	public function new(v:Int) {
		this.v = 1;
		if (v < 0)
			throw "neg " + v;
		this.v = v;
		made++;
	}
}

class Node {
	public var v:Int;
	public var next:Node;

	public function new(n:Int) {
		var a = n;
		var b = n * 2;
		v = b - a;
		next = n > 0 ? new Node(n - 1) : null;
	}

	public function sum():Int {
		var s = 0;
		var p = this;
		while (p != null) {
			s += p.v;
			p = p.next;
		}
		return s;
	}
}

class Base {
	public var a:Int;
	public var tag:String;

	public function new(a:Int, tag:String) {
		this.a = a;
		this.tag = tag;
	}
}

class Mid extends Base {
	public var b:Int;

	public function new(a:Int, b:Int) {
		var t = a * 10;
		super(t + b, "mid");
		this.b = b;
	}
}

class Leaf extends Mid {
	public var c:Int;

	public function new(c:Int) {
		super(c + 1, c + 2);
		this.c = c;
	}
}

class Main {
	static function main() {
		// Fields from arguments and a local: x + y over 1,000 points is 3 * (0 + ... + 999).
		var sum = 0;
		for (i in 0...1000) {
			var p = new Point(i, 2 * i);
			sum += p.x + p.y;
		}
		Out.p(sum);

		// A throw half-way: the caller's handler sees no object; the others count.
		var caught = "";
		var total = 0;
		for (round in 0...6) {
			try {
				total += new Checked(round - 2).v;
			} catch (e:String) {
				caught += e + ";";
			}
		}
		Out.p(caught);
		Out.p(total);
		Out.p(Checked.made);
		try {
			total = 100 + new Point(1, 2).x * new Checked(-5).v;
		} catch (e:String) {
			Out.p(e);
		}
		Out.p(total);

		// A list of 301 nodes made by recursion through the constructor: 0 + ... + 300.
		Out.p(new Node(300).sum());
		Out.p(new Node(300).sum() - new Node(2).sum());

		// Super constructors with arguments, two levels: Leaf(4) is Mid(5, 6), Base(56, "mid").
		var leaf = new Leaf(4);
		Out.p(leaf.a + "," + leaf.b + "," + leaf.c + "," + leaf.tag);
		var as = 0;
		for (i in 0...100)
			as += new Leaf(i).a;
		Out.p(as);

		// From native code: a comparator that makes points (descending order), and a class made
		// by Type.createInstance, which constructs a class value.
		var arr = [3, 1, 2, 5, 4];
		arr.sort(function(p:Int, q:Int):Int {
			return new Point(p, q).y - new Point(q, p).y;
		});
		Out.p(arr.join(","));
		var made:Point = Type.createInstance(Point, [7, 8]);
		Out.p(made.x * 100 + made.y);
		try {
			Type.createInstance(Checked, [-9]);
		} catch (e:String) {
			Out.p(e);
		}
		Out.p(Checked.made);
	}
}
