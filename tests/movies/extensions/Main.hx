// The extension switch: its constants, the flag a movie starts with and keeps, and the class-side
// classes of the package with their native parents.
import rediduduv.rir.Extensions;

class Main {
	static function main() {
		Out.p(Extensions.isRediduduv);
		Out.p(Extensions.EDGEAA_INHERIT + " " + Extensions.EDGEAA_ON + " " + Extensions.EDGEAA_OFF + " "
			+ Extensions.EDGEAA_DISABLE);
		Out.p(Extensions.enabled);
		Extensions.enabled = true;
		Out.p(Extensions.enabled);
		Extensions.enabled = false;
		Out.p(Extensions.enabled);
		var get:String->Dynamic = untyped __global__["flash.utils.getDefinitionByName"];
		var parentOf:Dynamic->String = untyped __global__["flash.utils.getQualifiedSuperclassName"];
		Out.p(parentOf(get("rediduduv.rir.InteractiveObjectEx")));
		Out.p(parentOf(get("rediduduv.rir.DisplayObjectEx")));
		Out.p(parentOf(get("rediduduv.rir.Extensions")));
	}
}
