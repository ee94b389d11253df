// Proxy: names its instances do not declare go to the flash_proxy overrides (a dotted name as a
// QName, a bracketed one as it stands); declared members answer first; the `in` operator always
// asks hasProperty; for-in walks nextNameIndex and nextName; unoverridden operations raise.
class Rec extends flash.utils.Proxy {
	public var declared:String;
	public var seen:Array<String>;

	public function new() {
		super();
		declared = "field";
		seen = [];
	}

	public function hello(a:Int):Int {
		return a + 1;
	}

	static function describe(name:Dynamic):String {
		if (Std.isOfType(name, flash.utils.QName)) {
			var q:flash.utils.QName = name;
			return "Q:" + q.localName;
		}
		return untyped __typeof__(name) + ":" + name;
	}

	override function getProperty(name:Dynamic):Dynamic {
		return "get " + describe(name);
	}

	override function setProperty(name:Dynamic, value:Dynamic):Void {
		seen.push("set " + describe(name) + "=" + value);
	}

	override function callProperty(name:Dynamic, rest:haxe.extern.Rest<Dynamic>):Dynamic {
		var args:Array<Dynamic> = cast rest;
		return "call " + describe(name) + " " + args.length + " " + args.join(",");
	}

	override function hasProperty(name:Dynamic):Bool {
		seen.push("has " + describe(name));
		return name == "k";
	}

	override function deleteProperty(name:Dynamic):Bool {
		seen.push("delete " + describe(name));
		return name != "keep";
	}

	override function nextNameIndex(index:Int):Int {
		return index < 3 ? index + 1 : 0;
	}

	override function nextName(index:Int):String {
		return "n" + index;
	}
}

class Bare extends flash.utils.Proxy {
	public function new() {
		super();
	}
}

class Main {
	static function errorOf(f:Void->Dynamic):Dynamic {
		try {
			f();
		} catch (e:Dynamic) {
			return e.errorID;
		}
		return "no error";
	}

	static function main() {
		var p:Dynamic = new Rec();
		Out.p(p.declared);
		Out.p(p.missing);
		var k:String = "bracket";
		Out.p(untyped p[k]);
		var i:Int = 3;
		Out.p(untyped p[i]);
		p.x = 5;
		p.declared = "changed";
		Out.p(p.declared);
		Out.p(p.hello(1));
		Out.p(p.greet(1, 2));
		Out.p(p.none());
		Out.p(untyped __in__("k", p));
		Out.p(untyped __in__("z", p));
		Out.p(untyped __delete__(p, "gone"));
		Out.p(untyped __delete__(p, "keep"));
		Out.p(untyped __delete__(p, "declared"));
		var keys:Array<Dynamic> = untyped __keys__(p);
		Out.p(keys.join(","));
		Out.p(p.seen.join("|"));
		var b:Dynamic = new Bare();
		Out.p(errorOf(function() return b.x));
		Out.p(errorOf(function() {
			b.x = 1;
			return null;
		}));
		Out.p(errorOf(function() return b.f(1)));
		Out.p(errorOf(function() return untyped __in__("x", b)));
		Out.p(errorOf(function() return untyped __delete__(b, "x")));
		Out.p(errorOf(function() return untyped __keys__(b)));
	}
}
