// URLVariables decoding (pairs, "+", escapes, UTF-8 runs, malformed escapes) and encoding (the
// name and value sets, %XX below 256, UTF-8 above), a round trip, and URLRequest's fields.
import flash.net.URLRequest;
import flash.net.URLRequestHeader;
import flash.net.URLVariables;

class Main {
	static function field(v:Dynamic, name:String):Dynamic {
		return Reflect.field(v, name);
	}

	static function main() {
		var v = new URLVariables("a=1&b=2&a=3");
		Out.p(field(v, "a"));
		Out.p(field(v, "b"));
		Out.p(field(new URLVariables("a+b=c+d"), "a+b"));
		Out.p(field(new URLVariables("name=x%41y"), "name"));
		Out.p(field(new URLVariables("name=a=b"), "name"));
		var e9:String = field(new URLVariables("name=%E9"), "name");
		Out.p(e9.length + " " + e9.charCodeAt(0));
		var euro:String = field(new URLVariables("name=%E2%82%AC"), "name");
		Out.p(euro.length + " " + euro.charCodeAt(0));
		Out.p(field(new URLVariables("name=%4Gz"), "name"));
		Out.p(field(new URLVariables("name=%00z"), "name"));
		Out.p("[" + field(new URLVariables("abc"), "abc") + "]");

		var a = new URLVariables();
		Reflect.setField(a, "a", "1 2");
		Out.p(a.toString());
		var b = new URLVariables();
		Reflect.setField(b, "x-y", "x-y");
		Out.p(b.toString());
		var c = new URLVariables();
		Reflect.setField(c, "k", "caf\u00e9 \u20ac");
		Out.p(c.toString());
		var back = new URLVariables(c.toString());
		Out.p(field(back, "k") == field(c, "k"));

		var r = new URLRequest();
		Out.p(r.method + "|" + r.url + "|" + r.contentType);
		r.method = "delete";
		Out.p(r.method);
		Out.p(r.requestHeaders == r.requestHeaders);
		var h = new URLRequestHeader("X", "1");
		r.requestHeaders = [h];
		Out.p(r.requestHeaders.length);
		var mixed:Array<Dynamic> = [h, "s"];
		r.requestHeaders = cast mixed;
		Out.p(r.requestHeaders.length);
		Out.p(new URLRequest(null).url);
	}
}
