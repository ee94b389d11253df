// Object slots written with null, undefined, an object of their class, of a subclass, through an
// interface type and of a wrong type; equality with null against every kind of value; objects
// dying with counted slots of every kind, and cycles left for the collector.
interface Named {
	function name():String;
}

class Cell {
	public var next:Cell;
	public var named:Named;
	public var any:Dynamic;
	public var text:String;
	public var n:Int;

	public function new(n:Int, next:Cell) {
		this.n = n;
		this.next = next;
	}

	public function length():Int {
		var k = 0;
		var p = this;
		while (p != null) {
			k++;
			p = p.next;
		}
		return k;
	}
}

class SubCell extends Cell implements Named {
	public function new(n:Int, next:Cell) {
		super(n, next);
	}

	public function name():String {
		return "sub" + n;
	}
}

class Main {
	static function build(depth:Int):Cell {
		return depth == 0 ? new Cell(0, null) : new Cell(depth, build(depth - 1));
	}

	static function link(c:Cell, s:SubCell):Void {
		c.next = s;
		c.named = s;
	}

	static function show(c:Cell):String {
		return (c.next == null ? "next=null" : "next=" + c.next.n) + "," + (c.named == null ? "named=null" : "named=" + c.named.name()) + ","
			+ (c.any == null ? "any=null" : "any=" + c.any) + "," + (c.text == null ? "text=null" : "text=" + c.text) + ",n=" + c.n;
	}

	static function main() {
		// A class-typed slot takes an object of its class, of a subclass and null; an interface-typed
		// slot an object implementing it.
		var a = new Cell(1, null);
		var s = new SubCell(2, null);
		link(a, s);
		a.any = s;
		a.text = "t";
		Out.p(show(a));
		a.next = new Cell(3, null);
		Out.p(show(a));
		a.next = null;
		a.named = null;
		Out.p(show(a));

		// Null and undefined into every kind of slot: the class, interface and String slots hold
		// null, the untyped one keeps what it was given, the int one takes 0.
		var bag:Dynamic = {};
		var undef:Dynamic = bag.missing;
		var nul:Dynamic = null;
		var b = new Cell(5, a);
		b.any = 7;
		b.text = "x";
		b.next = undef;
		b.named = undef;
		b.any = undef;
		b.text = undef;
		b.n = undef;
		Out.p(show(b) + "," + (b.any == null) + "," + Std.string(untyped __typeof__(b.any)));
		b.next = a;
		b.any = 7;
		b.text = "x";
		b.n = 5;
		b.next = nul;
		b.named = nul;
		b.any = nul;
		b.text = nul;
		b.n = nul;
		Out.p(show(b) + "," + Std.string(untyped __typeof__(b.any)));

		// A value of the wrong type raises TypeError 1034 and leaves the slot as it was.
		b.next = a;
		var d:Dynamic = b;
		try {
			d.next = "text";
		} catch (e:Dynamic) {
			Out.p(Std.string(e));
		}
		try {
			d.named = a;
		} catch (e:Dynamic) {
			// The object's text names its address: only the rest is compared.
			var m = Std.string(e);
			Out.p(m.substr(0, m.indexOf("convert ")) + "... to Named: " + (m.indexOf(" to Named.") > 0));
		}
		Out.p(show(b));
		d.named = s;
		Out.p(show(b));

		// == and != with null against undefined, null, 0, "", an object and false.
		var values:Array<Dynamic> = [undef, nul, 0, "", a, false];
		var line = "";
		for (v in values)
			line += (v == null ? "T" : "F") + (v != null ? "t" : "f") + (null == v ? "T" : "F") + " ";
		Out.p(line);
		var c:Cell = null;
		var hits = 0;
		for (i in 0...10) {
			if (c == null)
				hits++;
			c = i % 2 == 0 ? a : null;
			if (c != null)
				hits += 10;
		}
		Out.p(hits);

		// Lists made and dropped: each cell holds an object, an interface value, an untyped value
		// and a String; the sums worked out as 0 + 1 + ... + 200 per list.
		var total = 0;
		for (round in 0...20) {
			var list = build(200);
			var p = list;
			while (p != null) {
				p.any = p.next;
				p.text = "c" + p.n;
				p.named = s;
				total += p.n;
				p = p.next;
			}
			total += list.length() - 201;
		}
		Out.p(total);

		// Cycles: pairs and a ring of ten pointing at each other, dropped with nothing else holding
		// them; the collector takes them while more are made.
		var kept = 0;
		for (round in 0...50) {
			var x = new Cell(round, null);
			var y = new SubCell(round + 1, x);
			x.next = y;
			x.any = y;
			y.named = y;
			var ring = new Cell(0, null);
			var q = ring;
			for (i in 1...10) {
				q.next = new Cell(i, null);
				q = q.next;
			}
			q.next = ring;
			kept += x.next.next.n + ring.next.next.next.n;
		}
		Out.p(kept);
		Out.p(a.length() + "," + b.length());
	}
}
