// AMF3 through ByteArray.writeObject and readObject: the bytes of chosen values in hex, and
// values read back: aliased and plain classes, dates, dictionaries and cycles.
import flash.utils.ByteArray;

class Pt {
	public var x:Int;
	public var name:String;

	public function new() {
		x = 0;
		name = "";
	}
}

class Plain {
	public var v:Int;

	public function new() {
		v = 0;
	}
}

class Ext implements flash.utils.IExternalizable {
	public var v:Int;

	public function new() {
		v = 0;
	}

	public function writeExternal(output:flash.utils.IDataOutput):Void {
		output.writeInt(v);
	}

	public function readExternal(input:flash.utils.IDataInput):Void {
		v = input.readInt() + 1;
	}
}

class Main {
	static function hex(b:ByteArray):String {
		var s = "";
		for (i in 0...b.length) {
			var v:Int = b[i];
			s += (i > 0 ? " " : "") + (v < 16 ? "0" : "") + StringTools.hex(v);
		}
		return s;
	}

	static function write(v:Dynamic):ByteArray {
		var b = new ByteArray();
		b.writeObject(v);
		return b;
	}

	static function back(v:Dynamic):Dynamic {
		var b = write(v);
		b.position = 0;
		return b.readObject();
	}

	static function main() {
		Out.p(hex(write(268435455)));
		Out.p(hex(write(268435456)));
		Out.p(hex(write(-1)));
		Out.p(hex(write("")));
		Out.p(hex(write(["ab", "ab"])));
		Out.p(hex(write({a: 1})));
		Out.p(hex(write(null)));
		Out.p(hex(write(true)));
		Out.p(hex(write(1.5)));

		untyped __global__["flash.net.registerClassAlias"]("pt", Pt);
		var p = new Pt();
		p.x = 7;
		p.name = "n";
		var pb:Dynamic = back(p);
		Out.p(Std.is(pb, Pt) + " " + pb.x + " " + pb.name);

		var q = new Plain();
		q.v = 3;
		var qb:Dynamic = back(q);
		Out.p(Std.is(qb, Plain) + " " + qb.v);

		// No member names for an externalizable class: its own methods carry the data.
		untyped __global__["flash.net.registerClassAlias"]("ext", Ext);
		var e = new Ext();
		e.v = 5;
		Out.p(hex(write(e)));
		var eb:Dynamic = back(e);
		Out.p(Std.is(eb, Ext) + " " + eb.v);

		var d = Date.fromTime(86400000.0);
		var db:Date = back(d);
		Out.p(db.getTime());

		var dict = new flash.utils.Dictionary();
		var key = {k: 1};
		untyped dict[key] = "obj";
		untyped dict["s"] = 2;
		var dictBack:Dynamic = back(dict);
		Out.p(untyped dictBack["s"]);

		var self:Array<Dynamic> = [];
		self.push(self);
		var selfBack:Array<Dynamic> = back(self);
		Out.p(selfBack[0] == selfBack);

		var sparse:Array<Dynamic> = [];
		sparse[0] = 1;
		sparse[5] = 2;
		Out.p(hex(write(sparse)));
		var sparseBack:Array<Dynamic> = back(sparse);
		Out.p(sparseBack.length + " " + sparseBack[5]);

		var bytes = new ByteArray();
		bytes.writeByte(1);
		bytes.writeByte(2);
		Out.p(hex(write(bytes)));

		var bad = new ByteArray();
		bad.writeByte(0x12);
		bad.position = 0;
		try {
			bad.readObject();
			Out.p("read");
		} catch (e:Dynamic) {
			Out.p(e.errorID);
		}
	}
}
