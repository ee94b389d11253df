// Element reads of typed vectors held in fields and in locals, by register and by computed
// indexes, and comparisons of numbers kept as Booleans: each element has its vector's kind, a
// read past the end raises RangeError 1125, a null vector TypeError 1009, and a uint above the
// int range, a Number and an int compare by value; NaN is unordered and equal to nothing. A
// String name reads the vector's property as it is.
import flash.Vector;

class Holder {
	public var ints:Vector<Int>;
	public var uints:Vector<UInt>;
	public var nums:Vector<Float>;
	public var objs:Array<Dynamic>;

	public function new() {
		ints = new Vector<Int>();
		uints = new Vector<UInt>();
		nums = new Vector<Float>();
		objs = ["a", null, 5];
	}
}

class Main {
	static function sumFields(h:Holder, n:Int):Int {
		var s = 0;
		for (i in 0...n)
			s += h.ints[i];
		return s;
	}

	static function sumLocal(h:Holder, n:Int):Float {
		var v = h.nums;
		var s = 0.0;
		for (i in 0...n)
			s += v[i];
		return s;
	}

	static function readInt(h:Holder, i:Int):Dynamic {
		try {
			return h.ints[i];
		} catch (e:Dynamic) {
			return untyped e.errorID;
		}
	}

	static function readComputed(h:Holder, row:Int, col:Int):Int {
		return h.ints[row * 2 + col];
	}

	static function lessThan(a:Float, b:Float):Bool {
		var r = a < b;
		return r;
	}

	static function main() {
		var h = new Holder();
		h.ints.push(-1);
		h.ints.push(2147483647);
		h.ints.push(7);
		h.ints.push(3);
		h.uints.push(0xEE6B2800); // 4000000000
		h.uints.push(3);
		h.nums.push(0.5);
		h.nums.push(Math.NaN);
		h.nums.push(3.0);
		Out.p(sumFields(h, 1) + sumFields(h, 1));
		Out.p(sumFields(h, 4) - 2147483647);
		Out.p(h.ints[0] / 2);
		Out.p(sumLocal(h, 1) + sumLocal(h, 1));
		Out.p(sumLocal(h, 2));
		Out.p(readInt(h, 2));
		Out.p(readInt(h, 4));
		Out.p(readComputed(h, 1, 1));
		var hu = h.uints[0] > h.nums[2];
		var hn = h.nums[2] == h.ints[3];
		var hx = h.uints[1] == h.nums[2];
		var nan1 = h.nums[1] < h.ints[2];
		var nan2 = h.nums[1] >= h.ints[2];
		var nan3 = h.nums[1] == h.nums[1];
		var le = h.ints[3] <= h.nums[2];
		Out.p(hu);
		Out.p(hn);
		Out.p(hx);
		Out.p(nan1);
		Out.p(nan2);
		Out.p(nan3);
		Out.p(le);
		Out.p(lessThan(h.ints[0], h.nums[0]));
		Out.p(h.uints[0] + h.uints[1]);
		Out.p(h.objs[2]);
		Out.p(h.objs[1]);
		Out.p(h.objs[7]);
		var nm = "fixed";
		Out.p(untyped h.ints[nm]); // a name, not an element: no element kind
		h.ints = null;
		Out.p(readInt(h, 0));
	}
}
