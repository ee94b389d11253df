// Trace lines through the player's own trace function: the value's text without a position.
class Out {
	public static function p(v:Dynamic):Void {
		untyped __global__["trace"](v);
	}
}
