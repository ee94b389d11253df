// Native bridges through the game application: a dynamic object bound to "JSON" serializes and
// deserializes, one bound to "Platform" names its platform, and a class name in the wrong case
// binds nothing. Needs the game application's bridge manager; played alone the calls do nothing.
import flash.external.ExternalInterface;

class Main {
	static function main() {
		var o:Dynamic = {};
		ExternalInterface.call("InitializeNativeOverride", "JSON", o);
		Out.p(o.serializeNative({b: 1, a: true}));
		var list:Dynamic = o.deserializeNative("[1,2.5,\"x\"]");
		Out.p(list.length);
		Out.p(list[0] + 1);
		Out.p(list[1]);
		Out.p(list[2]);
		var p:Dynamic = {};
		ExternalInterface.call("InitializeNativeOverride", "Platform", p);
		Out.p(p.getPlatformIdNative());
		Out.p(p.needsUserNative());
		var j:Dynamic = {};
		var r:Dynamic = ExternalInterface.call("InitializeNativeOverride", "json", j);
		Out.p(r);
		Out.p(untyped j.hasOwnProperty("serializeNative"));
	}
}
