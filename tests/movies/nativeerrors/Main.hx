// Errors raised by native methods reach script with their own class, id and message: each is
// caught by a clause of its class (a wrong class would fall through to the last clause), then
// by its base class, and from a function a few frames down.
import flash.utils.ByteArray;

class Main {
	static function className(e:Dynamic):String {
		return untyped __global__["flash.utils.getQualifiedClassName"](e);
	}

	static function show(what:String, e:Dynamic):Void {
		Out.p(what + ": " + className(e) + " " + e.errorID + " [" + e.message + "]");
	}

	static function cls(name:String):Dynamic {
		return untyped __global__["flash.utils.getDefinitionByName"](name);
	}

	static function readPastEnd():Int {
		var b = new ByteArray();
		b.writeShort(7);
		b.position = 0;
		return b.readInt();
	}

	static function deeper(n:Int):Int {
		return n == 0 ? readPastEnd() : deeper(n - 1) + 1;
	}

	static function main() {
		try {
			readPastEnd();
			Out.p("not reached");
		} catch (e:flash.errors.EOFError) {
			show("readInt", e);
			Out.p(Std.string(e));
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}

		var b = new ByteArray();
		try {
			b.readByte();
		} catch (e:flash.errors.IOError) {
			show("readByte as IOError", e);
			Out.p(Std.isOfType(e, flash.errors.EOFError));
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		try {
			b.writeUTFBytes("abc");
			b.position = 1;
			b.readUTFBytes(5);
		} catch (e:flash.errors.EOFError) {
			show("readUTFBytes", e);
			Out.p(b.position);
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		try {
			var into = new ByteArray();
			b.position = 0;
			b.readBytes(into, 0, 10);
		} catch (e:flash.errors.EOFError) {
			show("readBytes", e);
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		try {
			deeper(3);
		} catch (e:flash.errors.Error) {
			show("three frames down", e);
		}

		try {
			var src = new ByteArray();
			src.writeInt(1);
			b.writeBytes(src, 0, 100);
		} catch (e:flash.errors.RangeError) {
			show("writeBytes", e);
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		try {
			var a:Dynamic = untyped __new__(Array, -1);
			Out.p("not reached " + a);
		} catch (e:flash.errors.RangeError) {
			show("new Array(-1)", e);
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		try {
			var loose:Dynamic = b;
			loose.endian = "middle";
		} catch (e:flash.errors.ArgumentError) {
			show("endian", e);
			Out.p(b.endian);
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		try {
			b.readBytes(null);
		} catch (e:flash.errors.TypeError) {
			show("readBytes(null)", e);
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		try {
			var byteArrayClass:Dynamic = ByteArray;
			byteArrayClass.readFile("/no/such/folder/outside");
		} catch (e:flash.errors.SecurityError) {
			show("readFile", e);
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		try {
			var s:Dynamic = untyped __new__(cls("flash.filesystem.FileStream"));
			s.writeByte(1);
		} catch (e:flash.errors.EOFError) {
			show("wrong clause", e);
		} catch (e:flash.errors.IOError) {
			show("write on a closed stream", e);
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		try {
			var s:Dynamic = untyped __new__(cls("flash.filesystem.FileStream"));
			s.readUTF();
		} catch (e:flash.errors.EOFError) {
			show("readUTF on a closed stream", e);
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		try {
			var c = new Counter();
			Reflect.callMethod(c, c.add, []);
			Out.p("not reached");
		} catch (e:flash.errors.ArgumentError) {
			show("a method called with too few arguments", e);
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		try {
			var proto:Dynamic = untyped __global__["Number"].prototype;
			proto.toString.call("five");
		} catch (e:flash.errors.TypeError) {
			show("Number.prototype.toString on a String", e);
		} catch (e:Dynamic) {
			show("wrong clause", e);
		}
		Out.p("done");
	}
}

class Counter {
	public function new() {}

	public function add(x:Int):Int {
		return x + 1;
	}
}
