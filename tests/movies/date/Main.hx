// Dates under the zone UTC0: construction, fields, setters, parsing and the text forms.
class Main {
	static function main() {
		var D:Dynamic = untyped __global__["Date"];
		var d:Dynamic = untyped __new__(D, 0);
		Out.p(d.getTime());
		Out.p(d.getDay());
		Out.p(d.toUTCString());
		// A public call finds the prototype's toString, which Haxe's start-up replaces.
		Out.p(d.toString());
		Out.p(d.toDateString());
		Out.p(d.toTimeString());
		var e:Dynamic = untyped __new__(D, 2006, 3, 12, 15, 30, 17, 250);
		Out.p(e.getFullYear() + " " + e.getMonth() + " " + e.getDate() + " " + e.getDay());
		Out.p(e.getHours() + ":" + e.getMinutes() + ":" + e.getSeconds() + "." + e.getMilliseconds());
		Out.p(e.time);
		e.setMonth(12);
		Out.p(e.toUTCString());
		e.setHours(25);
		Out.p(e.getDate() + " " + e.getHours());
		e.fullYear = 2000;
		Out.p(e.fullYear);
		Out.p(D.UTC(2000, 0, 1));
		Out.p(D.UTC(99, 0));
		Out.p(D.parse("Thu Jan 1 00:00:00 GMT+0100 1970"));
		Out.p(D.parse("12:30 PM Jan 1 1970 UTC"));
		Out.p(D.parse("1970-01-02"));
		var bad:Dynamic = untyped __new__(D, Math.NaN);
		Out.p(bad.toUTCString());
		Out.p(bad.getMonth());
		Out.p(bad.setMonth(3));
		var neg:Dynamic = untyped __new__(D, -1);
		Out.p(neg.millisecondsUTC + " " + neg.secondsUTC + " " + neg.dayUTC);
		var big:Dynamic = untyped __new__(D, 8.64e15);
		Out.p(big.time);
		Out.p(big.setTime(8.64e15 + 1));
		Out.p(untyped __typeof__(D(0)));
		// Haxe's start-up gives Date's prototype its own toString.
		Out.p("" + d);
	}
}
