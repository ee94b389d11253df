// How numbers print: shortest round-trip digits, the exponent switch, radix and fixed forms.
class Main {
	static function fl(x:Float):Float {
		return x;
	}

	static function main() {
		Out.p(fl(0.1) + fl(0.2));
		Out.p(fl(1e21));
		Out.p(fl(1e20));
		Out.p(fl(123456789.125));
		Out.p(fl(-0.0));
		Out.p(fl(1) / fl(3));
		Out.p(fl(5e-7));
		Out.p(fl(0.000001));
		Out.p(fl(1.5e-10));
		Out.p(fl(2e300) * fl(1e10));
		Out.p(fl(4294967296));
		Out.p(fl(1e15) + fl(0.5));
		Out.p(Math.NaN);
		Out.p(2147483647);
		Out.p(Std.parseInt("0x1F"));
		Out.p(Std.parseFloat("3.5e2abc"));

		var n:Dynamic = 255;
		Out.p(n.toString(16));
		Out.p(n.toString(2));
		var z:Dynamic = 35;
		Out.p(z.toString(8));
		var pi:Dynamic = 3.14159;
		Out.p(pi.toFixed(2));
		var x:Dynamic = 123.456;
		Out.p(x.toExponential(2));
		Out.p(x.toPrecision(4));
		var small:Dynamic = 0.000123;
		Out.p(small.toPrecision(2));

		Out.p(Math.floor(fl(-2.5)));
		Out.p(Math.ceil(fl(-2.5)));
		Out.p(Math.round(fl(-2.5)));
		Out.p(Math.round(fl(2.5)));
		Out.p(Math.abs(fl(-3)));
		Out.p(Math.sqrt(fl(16)));
		Out.p(Math.pow(fl(2), fl(10)));
	}
}
